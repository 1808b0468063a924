// File: tests/gui_support/gui_test_support.h
//
// Helpers for tests that drive real wxWidgets windows on a virtual X server. The test main
// (gui_test_main.cpp) has started the application object and activated an event loop, so
// timers, idle events and posted events run while a test pumps.
#pragma once

#include <chrono>
#include <functional>
#include <string>

class wxWindow;

namespace torvik::test {

// Dispatches events until `done` answers true or `timeout` passes; returns `done()`.
bool RunEventsUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Dispatches events for `duration`, e.g. to let a window lay itself out and paint.
void RunEventsFor(std::chrono::milliseconds duration);

// Saves what the screen shows of `window` (with its frame's children) as
// <TORVIK_SCREENSHOT_DIR>/<name>.png, after raising it and letting it paint; returns the
// file's path, or an empty string when the picture could not be taken.
std::string SaveScreenshot(wxWindow& window, const std::string& name);

// The same without raising the window first, so that an open menu or pop-up over it stays
// open and is in the picture.
std::string SaveScreenshotAsShown(wxWindow& window, const std::string& name);

// The same picture of what the screen shows now, without asking the window to repaint
// first: for tests of what a window repaints by itself.
std::string CaptureScreen(const wxWindow& window, const std::string& name);

}  // namespace torvik::test
