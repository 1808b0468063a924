#include "ui/core/local_clock.h"

#include <ctime>

namespace torvik::ui {

std::optional<com::SYSTEMTIME> SystemLocalClock::Now() const {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return std::nullopt;
    }
    std::tm local{};
    if (localtime_r(&now.tv_sec, &local) == nullptr) {
        return std::nullopt;
    }
    com::SYSTEMTIME time;
    time.wYear = static_cast<com::WORD>(local.tm_year + 1900);
    time.wMonth = static_cast<com::WORD>(local.tm_mon + 1);
    time.wDayOfWeek = static_cast<com::WORD>(local.tm_wday);
    time.wDay = static_cast<com::WORD>(local.tm_mday);
    time.wHour = static_cast<com::WORD>(local.tm_hour);
    time.wMinute = static_cast<com::WORD>(local.tm_min);
    time.wSecond = static_cast<com::WORD>(local.tm_sec);
    time.wMilliseconds = static_cast<com::WORD>(now.tv_nsec / 1000000);
    return time;
}

}  // namespace torvik::ui
