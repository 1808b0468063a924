// File: ui/core/local_clock.h
//
// The wall clock of the event log: the local date and time at which an event is added and at
// which the run log is written. A seam so that tests can pin the time.
#pragma once

#include <optional>

#include "platform/com/types.h"

namespace torvik::ui {

class ILocalClock {
public:
    virtual ~ILocalClock() = default;
    // Returns the local date and time now, or nothing when the system time cannot be taken or
    // converted to local time. Free-threaded; never blocks.
    virtual std::optional<com::SYSTEMTIME> Now() const = 0;
};

// The system's clock in the process's time zone.
class SystemLocalClock final : public ILocalClock {
public:
    std::optional<com::SYSTEMTIME> Now() const override;
};

}  // namespace torvik::ui
