// The main frame's life: the first showing, its placement, the tray, the watchdog and the
// way out.
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "app/document.h"
#include "ui/core/command_ids.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/tray_icon.h"

namespace torvik::ui {
namespace {

// How soon a forced close that met a running connection request is tried again.
constexpr int kCloseRetryMs = 100;

}  // namespace

namespace {

// How often an ending session looks whether the dialog it closed has returned.
constexpr int kSessionEndRetryMs = 10;

class CallbackTimer final : public wxTimer {
public:
    explicit CallbackTimer(std::function<void()> notify) : m_notify(std::move(notify)) {}
    void Notify() override { m_notify(); }

private:
    std::function<void()> m_notify;
};

}  // namespace

void CMainFrame::ShowFirstTime() {
    if (m_firstShowDone) {
        return;
    }
    if (m_services.hub != nullptr) {
        m_services.hub->FirstShow();
    }
    RestorePlacement();
    m_firstShowDone = true;
}

void CMainFrame::RestorePlacement() {
    const wxSize screen = wxGetDisplaySize();
    const WindowPlacement placement = LoadPlacement(*m_services.profile, {screen.x, screen.y});
    SetSize(placement.x, placement.y, placement.cx, placement.cy);
    GetToolBar()->Show(placement.toolbar);
    GetStatusBar()->Show(placement.statusBar);
    Layout();
    m_innerSplitter->SetSashPosition(placement.groups);
    m_outerSplitter->SetSashPosition(placement.events);
    m_autoRunEnabled = m_autostart.IsEnabled();
    switch (placement.state) {
        case kStateMinimized:
            HideInTray();
            break;
        case kStateMaximized:
            Show();
            Maximize();
            break;
        default:
            Show();
    }
}

WindowPlacement CMainFrame::CurrentPlacement() const {
    const wxRect rect = GetRect();
    WindowPlacement placement{.x = rect.x,
                              .y = rect.y,
                              .cx = rect.width,
                              .cy = rect.height,
                              .state = kStateNormal,
                              .groups = m_innerSplitter->GetSashPosition(),
                              .events = m_outerSplitter->GetSashPosition(),
                              .toolbar = GetToolBar()->IsShown(),
                              .statusBar = GetStatusBar()->IsShown()};
    if (m_hiddenInTray || IsIconized()) {
        placement.state = kStateMinimized;
    } else if (IsMaximized()) {
        placement.state = kStateMaximized;
    }
    return placement;
}

void CMainFrame::HideInTray() {
    m_hiddenInTray = true;
    Hide();
}

void CMainFrame::ShowFromTray() {
    m_hiddenInTray = false;
    Show();
    Iconize(false);
    Maximize();
    Raise();
}

void CMainFrame::OnIconize(wxIconizeEvent& event) {
    if (event.IsIconized()) {
        HideInTray();
    }
}

void CMainFrame::OnTrayNotify(system::LPARAM mouseMessage) {
    if (mouseMessage != kTrayLeftDoubleClick) {
        return;
    }
    if (IsShown()) {
        HideInTray();
    } else {
        ShowFromTray();
    }
}

void CMainFrame::EndSession() {
    m_endingSession = true;
    m_quitConfirmed = true;
    if (m_services.hub != nullptr) {
        m_services.hub->QuitConfirmed();
    }
    // A modal dialog's loop runs on the stack below this call, with the dialog object
    // that owns it: destroying the frame under it would destroy the dialog twice. End
    // the dialog first and close once its loop has returned.
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog != nullptr && dialog->IsModal()) {
            dialog->EndModal(wxID_CANCEL);
            EndSessionOutside(wxEventLoopBase::GetActive());
            return;
        }
    }
    Close(true);
}

void CMainFrame::EndSessionOutside(const wxEventLoopBase* modalLoop) {
    // A timer, not CallAfter: a call posted again from a posted call runs before the
    // dialog's loop gets the chance to return. It calls back directly, past the frame's
    // event routing to its panes. One timer serves nested dialogs too, as it must not be
    // replaced while it calls back.
    m_endedModalLoop = modalLoop;
    if (!m_sessionEndRetry) {
        m_sessionEndRetry = std::make_unique<CallbackTimer>([this] {
            if (wxEventLoopBase::GetActive() == m_endedModalLoop) {
                m_sessionEndRetry->StartOnce(kSessionEndRetryMs);  // the loop still unwinds
            } else {
                EndSession();
            }
        });
    }
    m_sessionEndRetry->StartOnce(kSessionEndRetryMs);
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    if (m_shuttingDown) {
        return;
    }
    if (event.CanVeto() && !m_quitConfirmed && !m_services.trayAvailable()) {
        // Nothing would bring a hidden window back: ask as the tray's Exit does.
        event.Veto();
        ConfirmQuit();
        return;
    }
    if (!event.CanVeto() && m_services.document->IsBusy()) {
        // The session ends while a connection request runs on the worker thread: the
        // project must not go under it, so the close comes again once the request is done.
        m_closeRetry.StartOnce(kCloseRetryMs);
        return;
    }
    if (event.CanVeto() && (!m_quitConfirmed || m_services.document->IsBusy())) {
        // Closing only hides the window; the tray's Exit ends the program.
        // (No raising first: presenting a hidden window shows it again.)
        event.Veto();
        HideInTray();
        wxBell();
        return;
    }
    ShutDown();
}

void CMainFrame::ShutDown() {
    m_shuttingDown = true;
    if (m_services.hub != nullptr) {
        m_services.hub->StopWatchdogAndWeb();
    }
    static_cast<void>(SavePlacement(*m_services.profile, CurrentPlacement()));
    if (!SaveModified()) {
        // Cancelled: the program keeps running, without watchdog and web service until
        // the next start, as they stopped before the question.
        m_shuttingDown = false;
        m_quitConfirmed = false;
        return;
    }
    // Servers disconnected, groups removed from their servers, items and hub tags gone,
    // while the views still listen; then the views go, and the event view writes the run
    // log.
    m_services.document->DeleteContents();
    m_tray.reset();
    Destroy();
}

}  // namespace torvik::ui
