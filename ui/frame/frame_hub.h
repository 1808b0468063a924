// File: ui/frame/frame_hub.h
//
// The running hub as the main frame hosts it: the frame decides when (its first showing, the
// messages other threads post, the confirmed Exit, the way out), the hub decides what. The
// desktop program hands the frame the hub's controller; tests hand it a recorder.
//
// User-interface thread only.
#pragma once

#include "platform/system/message_loop.h"

namespace torvik::ui {

class IFrameHub {
public:
    virtual ~IFrameHub() = default;
    // The frame is shown for the first time: report the start-up project, start the
    // 30-second watchdog (timer 2) and the web service.
    virtual void FirstShow() = 0;
    // A message posted to the user-interface thread that the frame does not handle itself
    // (a source server's shutdown request, an item's changed settings).
    virtual void HandleMessage(system::UINT message, system::WPARAM wParam,
                               system::LPARAM lParam) = 0;
    // The operator confirmed the Exit: the watchdog rests from now on.
    virtual void QuitConfirmed() = 0;
    // The way out, first step: stop the watchdog and the web service, waiting for the web
    // thread about two seconds.
    virtual void StopWatchdogAndWeb() = 0;
};

}  // namespace torvik::ui
