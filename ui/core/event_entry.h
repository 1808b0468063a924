// File: ui/core/event_entry.h
//
// One event of the event log and the list the log keeps them in, oldest first.
#pragma once

#include <deque>
#include <string>

#include "platform/com/types.h"

namespace torvik::ui {

struct EventEntry {
    std::wstring text;     // as the caller gave it
    com::SYSTEMTIME time;  // local time at which the event was added
    int kind = 0;          // app::EventKind; any value but 0 counts as an error for display
};

using EventList = std::deque<EventEntry>;

}  // namespace torvik::ui
