// File: app/event_log.h
//
// The one place every part of the hub reports to. `LogEvent` takes a string-table message
// number (15000-15999 information, 16000-16999 error) and printf-style arguments; `AddEvent`
// takes a kind and a fixed text. Both may be called from any thread: they only hand the
// event to the installed sink (the event view in the GUI, the console sink in the service),
// which queues it. With no sink installed events are dropped, as when the main window
// does not exist.
//
//   LogEvent(16000, serverName, hr);   // "... (HR = %08X)"
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/text/format.h"

namespace torvik::app {

enum EventKind : int {
    kEventInformation = 0,
    kEventError = 1,
};

// Longest event text; a longer formatted message is cut to this many characters.
inline constexpr std::size_t kMaxEventTextLength = 511;

// Receives events. Implementations must accept calls from any thread concurrently.
class IEventSink {
public:
    virtual ~IEventSink() = default;
    virtual void AddEvent(int kind, std::wstring_view text) = 0;
};

// Installs the process-wide sink (null removes it). The caller keeps the sink alive until
// it is removed; removal waits for calls in flight to finish, so a sink must never call
// SetEventSink from inside its own AddEvent.
void SetEventSink(IEventSink* sink);

// The kind a message number gives: information for 15000-15999, error for 16000-16999
// (and, as the hub logs only those two ranges, error for anything else).
int EventKindFromMessageId(unsigned messageId);

void AddEvent(int kind, std::wstring_view text);

// Loads message `messageId` from the string table, formats it with `args`, cuts it to
// kMaxEventTextLength characters and adds it with the kind of its number.
void LogEventV(unsigned messageId, std::span<const text::FormatArg> args);

template <class... Args>
void LogEvent(unsigned messageId, const Args&... args) {
    const text::FormatArg list[] = {text::FormatArg(args)..., text::FormatArg(0)};
    LogEventV(messageId, std::span<const text::FormatArg>(list, sizeof...(Args)));
}

}  // namespace torvik::app
