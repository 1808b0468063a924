/*
 * Brings messages to one handler on the user-interface thread by queueing them as wx events on a
 * private target. OnPosted counts the messages it hands over, and the pump methods compare that
 * count before and after pumping to learn whether some ran. The atomic quit and wake flags are the
 * state that threads share; PumpOne clears the wake flag when it reports it.
 */
#include "ui/frame/wx_message_loop.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include <algorithm>

namespace torvik::ui {
namespace {

wxDEFINE_EVENT(kPostedMessageEvent, wxThreadEvent);

struct PostedMessage {
    system::UINT message;
    system::WPARAM wParam;
    system::LPARAM lParam;
};

}  // namespace

class WxMessageLoop::Timer final : public wxTimer {
public:
    Timer(unsigned id, system::TimerCallback callback)
        : m_id(id), m_callback(std::move(callback)) {}
    void Notify() override {
        // The callback may kill or restart this very timer; keep what it needs alive.
        const system::TimerCallback callback = m_callback;
        callback(m_id);
    }

private:
    unsigned m_id;
    system::TimerCallback m_callback;
};

WxMessageLoop::WxMessageLoop() {
    m_target.Bind(kPostedMessageEvent, &WxMessageLoop::OnPosted, this);
}

WxMessageLoop::~WxMessageLoop() {
    // Destroying a wxTimer stops it, so no timer fires after this; messages still queued are then
    // discarded undelivered.
    m_timers.clear();
    m_target.DeletePendingEvents();
}

void WxMessageLoop::PostMessage(system::UINT message, system::WPARAM wParam,
                                system::LPARAM lParam) {
    if (m_quit.load()) {
        return;
    }
    auto* event = new wxThreadEvent(kPostedMessageEvent);
    event->SetPayload(PostedMessage{message, wParam, lParam});
    // QueueEvent takes ownership of the event and may be called from a worker thread.
    m_target.QueueEvent(event);
}

void WxMessageLoop::Wake() {
    // The flag is set before the wake-up, so a PumpOne roused by it finds it set. Several wakes
    // before the next pump merge into one kWoken.
    m_woken.store(true);
    wxWakeUpIdle();
}

void WxMessageLoop::RequestQuit() {
    m_quit.store(true);
    wxWakeUpIdle();
}

bool WxMessageLoop::QuitRequested() const {
    return m_quit.load();
}

void WxMessageLoop::SetMessageHandler(system::MessageHandler handler) {
    m_handler = std::move(handler);
}

void WxMessageLoop::SetTimer(unsigned timerId, system::DWORD intervalMs,
                             system::TimerCallback callback) {
    auto timer = std::make_unique<Timer>(timerId, std::move(callback));
    timer->Start(static_cast<int>(std::max(intervalMs, system::kMinTimerIntervalMs)));
    // Replacing a running timer from inside its own callback must not destroy it there.
    auto& slot = m_timers[timerId];
    if (slot) {
        slot->Stop();
        wxTheApp->CallAfter([old = slot.release()] { delete old; });
    }
    slot = std::move(timer);
}

bool WxMessageLoop::KillTimer(unsigned timerId) {
    const auto found = m_timers.find(timerId);
    if (found == m_timers.end()) {
        return false;
    }
    found->second->Stop();
    // The caller may be this timer's own callback, so the object leaves the map now and is deleted
    // through the pending-event queue.
    wxTheApp->CallAfter([old = found->second.release()] { delete old; });
    m_timers.erase(found);
    return true;
}

void WxMessageLoop::OnPosted(wxThreadEvent& event) {
    // PostMessage refuses only messages posted after the quit; those already queued are dropped
    // here, uncounted.
    if (m_quit.load() || !m_handler) {
        return;
    }
    ++m_dispatched;
    const auto posted = event.GetPayload<PostedMessage>();
    // A handler may replace itself (or pump again); call a copy.
    const system::MessageHandler handler = m_handler;
    handler(posted.message, posted.wParam, posted.lParam);
}

system::PumpResult WxMessageLoop::PumpOne(std::chrono::milliseconds timeout) {
    if (m_woken.exchange(false)) {
        return system::PumpResult::kWoken;
    }
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop == nullptr) {
        return system::PumpResult::kTimedOut;
    }
    const std::size_t before = m_dispatched;
    const int dispatched = loop->DispatchTimeout(static_cast<unsigned long>(timeout.count()));
    // Queued events (posted messages among them) run only when pending events are
    // processed, which the loop does when idle: do it here, as the loop is not idle now.
    if (wxTheApp != nullptr) {
        wxTheApp->ProcessPendingEvents();
    }
    // If a posted message ran during this call, that is reported first and the quit is left to a
    // later call.
    if (m_quit.load() && m_dispatched == before) {
        return system::PumpResult::kQuit;
    }
    if (m_woken.exchange(false)) {
        return system::PumpResult::kWoken;
    }
    // DispatchTimeout returns -1 on a timeout, so only a positive result counts as an event.
    return dispatched > 0 || m_dispatched != before ? system::PumpResult::kDispatched
                                                    : system::PumpResult::kTimedOut;
}

std::size_t WxMessageLoop::PumpPending() {
    const std::size_t before = m_dispatched;
    std::size_t count = 0;
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
        while (loop->Pending() && loop->Dispatch()) {
            ++count;
        }
    }
    if (wxTheApp != nullptr) {
        wxTheApp->ProcessPendingEvents();
    }
    // Two native events and three posted messages handled give 5.
    return count + (m_dispatched - before);
}

}  // namespace torvik::ui
