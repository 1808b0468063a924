// File: tests/gui_support/gui_test_support.cpp
#include "gui_support/gui_test_support.h"

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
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

    const wxRect rect = window.GetScreenRect();
    if (rect.IsEmpty()) {
        return {};
    }
    const std::string folder = ScreenshotFolder();
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const std::string path = folder + "/" + name + ".png";
    // The X server's own picture also holds the pop-up menus, which the toolkit's screen
    // copy leaves out; without ImageMagick's import the toolkit's copy has to do.
    const std::string import = "import -window root -crop " + std::to_string(rect.width) + "x" +
                               std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                               std::to_string(rect.y) + " +repage '" + path + "' 2>/dev/null";
    if (std::system(import.c_str()) == 0) {
        return path;
    }
    wxBitmap bitmap(rect.width, rect.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    if (!bitmap.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG)) {
        return {};
    }
    return path;
}

}  // namespace torvik::test
