#include "app/event_log.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/system/string_table.h"

namespace torvik::app {
namespace {

constexpr unsigned kFirstInformationId = 15000;
constexpr unsigned kLastInformationId = 15999;

// Callers never hold a lock while inside the sink, so a slow sink cannot block
// SetEventSink's bookkeeping, and a removal only waits for the calls that started on the
// sink it removes. Calls are counted per generation of the sink: callers that arrive
// during a removal use the new sink and are not waited for, so a busy logger cannot
// starve the removal.
struct SinkState {
    // Serialises SetEventSink calls, so at most two generations are ever in flight.
    // Taken before `mutex`.
    std::mutex setMutex;
    // Guards sink, generation and inFlight; a leaf lock, held only for bookkeeping.
    std::mutex mutex;
    std::condition_variable drained;
    IEventSink* sink = nullptr;
    unsigned generation = 0;
    int inFlight[2] = {0, 0};
};

SinkState& State() {
    static SinkState s_state;
    return s_state;
}

}  // namespace

void SetEventSink(IEventSink* sink) {
    SinkState& state = State();
    std::lock_guard setLock(state.setMutex);
    std::unique_lock lock(state.mutex);
    const unsigned previous = state.generation & 1u;
    state.sink = sink;
    ++state.generation;
    state.drained.wait(lock, [&] { return state.inFlight[previous] == 0; });
}

int EventKindFromMessageId(unsigned messageId) {
    return messageId >= kFirstInformationId && messageId <= kLastInformationId ? kEventInformation
                                                                               : kEventError;
}

void AddEvent(int kind, std::wstring_view text) {
    SinkState& state = State();
    IEventSink* sink = nullptr;
    unsigned slot = 0;
    {
        std::lock_guard lock(state.mutex);
        sink = state.sink;
        if (sink == nullptr) {
            return;
        }
        slot = state.generation & 1u;
        ++state.inFlight[slot];
    }
    try {
        sink->AddEvent(kind, text);
    } catch (...) {
        // A sink that cannot take an event loses it; the caller must go on regardless.
    }
    std::lock_guard lock(state.mutex);
    if (--state.inFlight[slot] == 0) {
        state.drained.notify_all();
    }
}

void LogEventV(unsigned messageId, std::span<const text::FormatArg> args) {
    std::wstring message;
    try {
        message = text::FormatText(system::LoadString(messageId), args);
    } catch (const std::bad_alloc&) {
        return;  // out of memory: the event is lost quietly, the caller goes on
    }
    if (message.size() > kMaxEventTextLength) {
        message.resize(kMaxEventTextLength);
    }
    AddEvent(EventKindFromMessageId(messageId), message);
}

}  // namespace torvik::app
