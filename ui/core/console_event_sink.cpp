/*
 * Each event becomes one finished UTF-8 line before the stream lock is taken, is written and
 * flushed under that lock, and is then handed on with its original arguments to the next sink, if
 * there is one. The hand-over stands outside the try block, so an event whose line could not be
 * formatted or written still reaches that sink.
 */
#include "ui/core/console_event_sink.h"

#include <algorithm>

#include "platform/text/utf.h"

namespace torvik::ui {
namespace {

std::wstring_view KindName(int kind) {
    return kind == app::kEventInformation ? L"information" : L"error";
}

}  // namespace

ConsoleEventSink::ConsoleEventSink(std::ostream& stream, DateTimeFormatter& formatter,
                                   const ILocalClock& clock, app::IEventSink* next)
    : m_stream(stream), m_formatter(formatter), m_clock(clock), m_next(next) {}

void ConsoleEventSink::AddEvent(int kind, std::wstring_view text) {
    try {
        const std::string line = EventLine(kind, text);
        {
            const std::lock_guard lock(m_streamMutex);
            m_stream << line << std::flush;
        }
    } catch (...) {
        // A failing stream or memory exhaustion loses the line, never the caller.
    }
    if (m_next != nullptr) {
        m_next->AddEvent(kind, text);
    }
}

std::string ConsoleEventSink::EventLine(int kind, std::wstring_view text) const {
    // Without a clock reading the line carries an all-zero time rather than being lost.
    const com::SYSTEMTIME time = m_clock.Now().value_or(com::SYSTEMTIME{});
    std::wstring line = m_formatter.FormatDate(time);
    line.append(L" ").append(m_formatter.FormatTime(time, true));
    line.append(L" ").append(KindName(kind)).append(L" ");
    // Only the event's own text is searched for line breaks, before the closing one is added; each
    // is replaced singly, so "\r\n" becomes two spaces.
    const std::size_t textStart = line.size();
    line.append(text);
    std::replace_if(
        line.begin() + static_cast<std::ptrdiff_t>(textStart), line.end(),
        [](wchar_t c) { return c == L'\r' || c == L'\n'; }, L' ');
    line.append(L"\n");
    return text::WideToUtf8(line);
}

}  // namespace torvik::ui
