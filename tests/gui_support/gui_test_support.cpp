// File: tests/gui_support/gui_test_support.cpp
#include "gui_support/gui_test_support.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/window.h>

#include <cstdlib>
#include <thread>

namespace torvik::test {

namespace {

void DispatchPending() {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop == nullptr) {
        return;
    }
    while (loop->Pending()) {
        loop->Dispatch();
    }
    // Timers and GTK sources need one short blocking turn; idle handlers run afterwards.
    loop->DispatchTimeout(5);
    loop->ProcessIdle();
    if (wxTheApp != nullptr) {
        wxTheApp->ProcessPendingEvents();
    }
}

std::string ScreenshotFolder() {
    const char* folder = std::getenv("TORVIK_SCREENSHOT_DIR");
    return folder != nullptr && *folder != '\0' ? folder : "screenshots";
}

}  // namespace

bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        DispatchPending();
    }
    return true;
}

void RunEventsFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        DispatchPending();
    }
}

std::string SaveScreenshot(wxWindow& window, const std::string& name) {
    window.Raise();
    window.Refresh();
    window.Update();
    return SaveScreenshotAsShown(window, name);
}

std::string SaveScreenshotAsShown(wxWindow& window, const std::string& name) {
    RunEventsFor(std::chrono::milliseconds(300));
    return CaptureScreen(window, name);
}

std::string CaptureScreen(const wxWindow& window, const std::string& name) {
    const wxRect rect = window.GetScreenRect();
    if (rect.IsEmpty()) {
        return {};
    }
    const std::string folder = ScreenshotFolder();
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const std::string path = folder + "/" + name + ".png";
    // Read back from the X server by a separate program: a screen DC blitted a second time
    // in one process gives the first picture again (the toolkit keeps a snapshot of the root
    // window's surface).
    const std::string command = "import -window root -crop " + std::to_string(rect.width) + "x" +
                                std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                                std::to_string(rect.y) + " +repage '" + path + "'";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return path;
}

}  // namespace torvik::test
