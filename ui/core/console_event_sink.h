// File: ui/core/console_event_sink.h
//
// The event log of the headless service: each event is written at once as one UTF-8 line
// "date time kind text" to a stream, and optionally handed on to a second sink (the event log
// model, which keeps the events for the run log).
//
//   ConsoleEventSink console(std::cout, DateTimeFormatter::Process(), clock, &model);
//   app::SetEventSink(&console);
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "app/event_log.h"
#include "ui/core/date_time_formatter.h"
#include "ui/core/local_clock.h"

namespace torvik::ui {

class ConsoleEventSink final : public app::IEventSink {
public:
    // All are borrowed and must outlive the sink; `next` may be null.
    ConsoleEventSink(std::ostream& stream, DateTimeFormatter& formatter, const ILocalClock& clock,
                     app::IEventSink* next = nullptr);

    // Writes the event's line and flushes it, then passes the event on. Free-threaded: lines
    // of concurrent events never interleave. Line breaks inside the text are written as
    // spaces, so that one event stays one line.
    void AddEvent(int kind, std::wstring_view text) override;

private:
    std::string EventLine(int kind, std::wstring_view text) const;

    std::ostream& m_stream;
    DateTimeFormatter& m_formatter;
    const ILocalClock& m_clock;
    app::IEventSink* m_next;
    // Guards writes to m_stream; taken by any logging thread, with no other lock held
    // inside it (the line is formatted before and the next sink called after).
    std::mutex m_streamMutex;
};

}  // namespace torvik::ui
