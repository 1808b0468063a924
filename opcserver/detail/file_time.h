// File: opcserver/detail/file_time.h
//
// The current UTC time as a FILETIME, for the server status and for timestamps the core
// makes itself.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/com/types.h"

namespace torvik::opcserver::detail {

// 100-ns intervals between 1601-01-01 and the Unix epoch.
inline constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

inline com::FILETIME FileTimeNow() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100;
    return com::FileTimeFromUInt64(kUnixEpochAsFileTime + static_cast<std::uint64_t>(ticks));
}

}  // namespace torvik::opcserver::detail
