/*
 * Takes the system time, which is UTC, and converts it to local time, giving nothing when that
 * fails.
 */
#include "ui/core/local_clock.h"

#include "platform/system/file_time.h"

namespace torvik::ui {

std::optional<com::SYSTEMTIME> SystemLocalClock::Now() const {
    com::SYSTEMTIME local;
    if (!system::FileTimeToLocalSystemTime(system::GetSystemTimeAsFileTime(), local)) {
        return std::nullopt;
    }
    return local;
}

}  // namespace torvik::ui
