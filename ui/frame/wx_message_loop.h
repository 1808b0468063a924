// File: ui/frame/wx_message_loop.h
//
// The user-interface thread's message loop (platform/system/message_loop.h) on wxWidgets:
// a posted message becomes a queued wx event, dispatched by the running wx event loop like
// any other event (no polling), and timers are wxTimers. PumpOne lets the document wait for
// its worker thread while windows keep painting and posted messages keep arriving.
//
//   WxMessageLoop loop;
//   loop.SetMessageHandler([&](UINT m, WPARAM w, LPARAM l) { frame->HandleMessage(m, w, l); });
//   worker = std::thread([&] { loop.PostMessage(1028, 0, serverIdentity); });
//
// PostMessage, Wake, RequestQuit and QuitRequested are free-threaded; everything else runs
// on the user-interface thread, while a wx event loop exists.
#pragma once

#include <wx/event.h>
#include <wx/timer.h>

#include <atomic>
#include <map>
#include <memory>

#include "platform/system/message_loop.h"

namespace torvik::ui {

class WxMessageLoop final : public system::IMessageLoop {
public:
    WxMessageLoop();
    ~WxMessageLoop() override;
    WxMessageLoop(const WxMessageLoop&) = delete;
    WxMessageLoop& operator=(const WxMessageLoop&) = delete;

    void PostMessage(system::UINT message, system::WPARAM wParam, system::LPARAM lParam) override;
    void Wake() override;
    // Once quitting, posted messages are dropped and timers are stopped; the wx loop itself
    // ends when its last window is gone.
    void RequestQuit() override;
    bool QuitRequested() const override;
    void SetMessageHandler(system::MessageHandler handler) override;
    void SetTimer(unsigned timerId, system::DWORD intervalMs,
                  system::TimerCallback callback) override;
    bool KillTimer(unsigned timerId) override;
    system::PumpResult PumpOne(std::chrono::milliseconds timeout) override;
    std::size_t PumpPending() override;

private:
    class Timer;
    void OnPosted(wxThreadEvent& event);

    // Receives the queued message events; lives as long as the loop.
    wxEvtHandler m_target;
    system::MessageHandler m_handler;
    std::map<unsigned, std::unique_ptr<Timer>> m_timers;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_woken{false};
    // Messages dispatched since the last PumpOne looked; UI thread only.
    std::size_t m_dispatched = 0;
};

}  // namespace torvik::ui
