// File: ui/frame/main_frame.h
//
// CMainFrame: the single top-level window of the desktop program. Menu bar, toolbar and a
// three-pane status bar (message, item count, a fixed line) around two nested splitters:
// the server and group tree at the top left, the item list at the top right and the event
// log across the bottom. It routes commands so that a view's commands work while another
// pane has the focus (ui/core/pane.h), enables every command from one table
// (ui/core/command_enabling.h), handles the messages other threads post to the user-interface
// thread, lives in the tray, and hosts the running hub (ui/frame/frame_hub.h) from the
// first showing to the way out.
//
// Closing the window only hides it in the tray; the tray's Exit asks, then shuts down:
// watchdog and web service stopped, placement saved, a modified project offered for saving,
// the project emptied, the window destroyed (the event view writes the run log). The host
// ends the program when the window is gone. On a desktop without a notification area a
// hidden window could never come back, so there every close asks the tray Exit's question.
//
//   CMainFrame* frame = new CMainFrame({.document = &document, .profile = &profile,
//                                       .loop = &loop, .eventLog = &model, .hub = &hub,
//                                       .projectFiles = &files, .panes = StandardPanes()});
//   frame->ShowFirstTime();
//
// User-interface thread only.
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "ui/core/autostart.h"
#include "ui/core/command_enabling.h"
#include "ui/core/pane.h"
#include "ui/core/window_placement.h"
#include "ui/frame/frame_dialogs.h"
#include "ui/frame/frame_hub.h"
#include "ui/frame/frame_panes.h"
#include "ui/frame/project_files.h"

class wxEventLoopBase;
class wxSplitterWindow;
class wxUpdateUIEvent;

namespace torvik::ui {

class CVEventView;
class EventLogModel;
class TrayIcon;

struct MainFrameServices {
    app::CVDocument* document = nullptr;    // required
    system::IProfile* profile = nullptr;    // required: placement and the panes' settings
    system::IMessageLoop* loop = nullptr;   // required: the frame becomes its message handler
    EventLogModel* eventLog = nullptr;      // required: what the event view shows
    IFrameHub* hub = nullptr;               // null: a frame without a running hub
    IProjectFiles* projectFiles = nullptr;  // null: the File commands do nothing
    FramePanes panes{};                     // empty slots get placeholders
    FrameDialogs dialogs{};                 // empty slots get the standard ones
    // Moves the running web service when the web setting changes. Null: the setting is
    // only stored, and the service takes it at the next start.
    IWebServiceControl* webService = nullptr;
    // Where the event view writes the run log when it is destroyed; none: no run log.
    std::optional<std::filesystem::path> runLogFolder{};
    // The program folder (its "Help" holds the help file) and the program file that the
    // autostart entry starts.
    std::filesystem::path programFile{};
    // The autostart folder; empty: XdgAutostart::DefaultFolder().
    std::filesystem::path autostartFolder{};
    // Whether the desktop shows the tray icon. Empty: asks the desktop.
    std::function<bool()> trayAvailable{};
};

class CMainFrame final : public wxFrame {
public:
    explicit CMainFrame(MainFrameServices services);
    ~CMainFrame() override;

    // The first showing: the hub reports the start-up project and starts the watchdog and
    // the web service, then the placement is restored and the window shown in its state.
    void ShowFirstTime();

    wxWindow* PaneWindow(Pane pane) const;
    CVEventView* EventView() const { return m_eventView; }
    // The pane that has, or last had, the focus.
    Pane ActivePane() const { return m_activePane; }
    // Gives `pane` the focus.
    void ActivatePane(Pane pane);
    wxSplitterWindow* InnerSplitter() const { return m_innerSplitter; }
    wxSplitterWindow* OuterSplitter() const { return m_outerSplitter; }

    // A message posted to the user-interface thread (ui/core/command_ids.h); the hub's own
    // go to the hub.
    void HandleMessage(system::UINT message, system::WPARAM wParam, system::LPARAM lParam);

    // The state the command enabling reads, as it is now.
    CommandState GatherCommandState() const;
    // Reads the clipboard's record formats again (they are cached, as asking the clipboard
    // may wait for another program).
    void RefreshClipboardContent();

    // Whether the window is hidden in the tray.
    bool HiddenInTray() const { return m_hiddenInTray; }
    // Hides the window in the tray (what minimising does).
    void HideInTray();
    // Brings the window back from the tray, maximised.
    void ShowFromTray();
    // The tray's Exit: asks, and on Yes closes for good (once the document is idle).
    void ConfirmQuit();
    bool QuitConfirmed() const { return m_quitConfirmed; }
    // The session ends (logout, a signal): closes for good without asking, leaving a
    // modified project unsaved.
    void EndSession();
    // The placement as it would be saved now.
    WindowPlacement CurrentPlacement() const;
    // The item count last shown in the status bar; -1 before the first.
    int ShownItemCount() const { return m_shownItemCount; }

protected:
    // Command routing: the active pane is offered a command or update before the frame,
    // the other panes after it.
    bool TryBefore(wxEvent& event) override;
    bool TryAfter(wxEvent& event) override;

private:
    // main_frame.cpp: creation, panes, routing, messages, status bar
    void CreateBars();
    void CreatePanes();
    std::optional<Pane> PaneOf(const wxWindow* window) const;
    bool OfferToPane(Pane pane, wxEvent& event);
    // False for a command that its enabling rule disables now.
    bool IsEnabledCommand(const wxEvent& event) const;
    void OnChildFocus(wxChildFocusEvent& event);
    void OnIdle(wxIdleEvent& event);
    void ShowItemCount();
    void FitStatusPane(int pane, const wxString& text);
    // The toolbar's buttons and the status bar's fixed line, in the current language.
    void ShowToolsAndFixedStatusText();
    void UpdateTitle();

    // frame_commands.cpp: the frame's own commands and the enabling of all
    void BindCommands();
    void OnUpdateCommand(wxUpdateUIEvent& event);
    void OnMenuOpen(wxMenuEvent& event);
    void RebuildRecentFiles();
    void OnFileNew();
    void OnFileOpen();
    bool OnFileSave();
    bool OnFileSaveAs();
    void OnRecentFile(int index);
    void OnHelpContents();
    void OnOpenUrl();
    void OnWebServer();
    void OnLanguageSetting();
    void SetAutoRun(bool enabled);
    // The save prompt for a modified project; false when the operator cancelled.
    bool SaveModified();

    // frame_lifecycle.cpp: placement, tray and the way out
    void RestorePlacement();
    void OnClose(wxCloseEvent& event);
    void OnIconize(wxIconizeEvent& event);
    void OnTrayNotify(system::LPARAM mouseMessage);
    void ShutDown();
    // EndSession again once the event loop `modalLoop` of an ended dialog has returned.
    void EndSessionOutside(const wxEventLoopBase* modalLoop);

    MainFrameServices m_services;
    wxSplitterWindow* m_outerSplitter = nullptr;  // row 0: m_innerSplitter, row 1: events
    wxSplitterWindow* m_innerSplitter = nullptr;  // column 0: tree, column 1: items
    std::array<wxWindow*, 3> m_panes{};           // by Pane
    CVEventView* m_eventView = nullptr;
    std::unique_ptr<TrayIcon> m_tray;
    XdgAutostart m_autostart;
    // Repeats a forced close (the session ends) that came while the document was busy.
    wxTimer m_closeRetry;
    Pane m_activePane = Pane::kTree;
    ClipboardContent m_clipboard;
    bool m_firstShowDone = false;
    bool m_autoRunEnabled = false;
    bool m_quitConfirmed = false;
    bool m_hiddenInTray = false;
    bool m_shuttingDown = false;
    // Waits for the loop of a dialog that an ending session closed (EndSessionOutside).
    std::unique_ptr<wxTimer> m_sessionEndRetry;
    const wxEventLoopBase* m_endedModalLoop = nullptr;
    bool m_endingSession = false;
    int m_shownItemCount = -1;
    // Set while a command is offered to a pane, so that its way back up to the frame does
    // not offer it again.
    bool m_routing = false;
};

}  // namespace torvik::ui
