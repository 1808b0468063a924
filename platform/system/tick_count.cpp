/*
 * Supplies the machine's real clocks behind IClock, with the tick count taken from the steady
 * clock.
 */
#include "platform/system/tick_count.h"

#include <chrono>

#include "platform/system/file_time.h"

namespace torvik::system {

DWORD GetTickCount() {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    // Keeps the low 32 bits, so 4294967296 ms reads as 0.
    return static_cast<DWORD>(static_cast<std::uint64_t>(ms));
}

DWORD SystemClock::TickCount() const {
    return GetTickCount();
}

FILETIME SystemClock::SystemTimeAsFileTime() const {
    return GetSystemTimeAsFileTime();
}

}  // namespace torvik::system
