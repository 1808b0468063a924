// The main frame's own commands (File, the tray's Exit, autorun, help, Open URL, web and
// language settings, pane switching, web write type) and the enabling of every command.
#include <wx/busyinfo.h>
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "app/document.h"
#include "platform/system/profile.h"
#include "platform/system/string_table.h"
#include "platform/text/format.h"
#include "ui/core/clipboard_records.h"
#include "ui/core/command_ids.h"
#include "ui/eventview/event_view.h"
#include "ui/frame/frame_menus.h"
#include "ui/frame/frame_strings.h"
#include "ui/frame/main_frame.h"
#include "ui/views/item_view.h"

namespace torvik::ui {
namespace {

// The commands of the menus, in two number ranges.
constexpr int kFirstToolCommand = kCmdNewServer;
// The ranges are bound with both ends included. A command numbered outside them never reaches
// OnUpdateCommand, so its enabling would not follow the program's state.
constexpr int kLastToolCommand = kCmdWebServer;
constexpr int kFirstFrameworkCommand = kCmdFileNew;
constexpr int kLastFrameworkCommand = kCmdPreviousPane;

// The loopback address of the web service on the port of `portIndex`.
wxString WebAddress(int portIndex) {
    static constexpr int kPorts[] = {0, 81, 8080, 8086, 8088};
    if (portIndex < 1 || portIndex > 4) {
        return "http://127.0.0.1";
    }
    return wxString::Format("http://127.0.0.1:%d", kPorts[portIndex]);
}

std::size_t SelectedItemsOf(const wxWindow* pane) {
    // A null pane, or one that does not offer IItemSelection, counts as having nothing selected.
    const auto* selection = dynamic_cast<const IItemSelection*>(pane);
    return selection != nullptr ? selection->SelectedItemCount() : 0;
}

std::size_t SelectedRowsOf(const CVEventView& view) {
    return static_cast<std::size_t>(view.GetSelectedItemCount());
}

}  // namespace

// Connects the commands to their handlers. Enabling is handled apart from this, by one handler
// over whole ranges, so a new command needs its entry here and a number inside those ranges.
void CMainFrame::BindCommands() {
    for (const auto& [first, last] : {std::pair{kFirstToolCommand, kLastToolCommand},
                                      {kFirstFrameworkCommand, kLastFrameworkCommand}}) {
        Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommand, this, first, last);
    }
    Bind(wxEVT_MENU_OPEN, &CMainFrame::OnMenuOpen, this);
    Bind(wxEVT_CLIPBOARD_CHANGED, [this](wxClipboardEvent& event) {
        RefreshClipboardContent();
        event.Skip();
    });

    // The inner lambda holds its own copy of the handler, as `on` itself is gone by the time a
    // command arrives.
    const auto on = [this](int command, auto handler) {
        Bind(
            wxEVT_MENU, [handler](wxCommandEvent&) { handler(); }, command);
    };
    on(kCmdFileNew, [this] { OnFileNew(); });
    on(kCmdFileOpen, [this] { OnFileOpen(); });
    on(kCmdFileSave, [this] { static_cast<void>(OnFileSave()); });
    on(kCmdFileSaveAs, [this] { static_cast<void>(OnFileSaveAs()); });
    // One handler serves the whole block of recent files; the distance from the first number is
    // the index into the list, so first + 2 means the third file.
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& event) { OnRecentFile(event.GetId() - kCmdFileRecentFirst); },
        kCmdFileRecentFirst, kCmdFileRecentLast);
    // The File menu's exit merely asks the frame to close, while the tray's puts the quit question
    // first and records the answer.
    on(kCmdAppExit, [this] { Close(); });
    on(kCmdTrayExit, [this] { ConfirmQuit(); });
    on(kCmdAppAbout, [this] { m_services.dialogs.about(this); });
    on(kCmdHelpContents, [this] { OnHelpContents(); });
    on(kCmdOpenUrl, [this] { OnOpenUrl(); });
    on(kCmdWebServer, [this] { OnWebServer(); });
    on(kCmdLanguageSetting, [this] { OnLanguageSetting(); });
    on(kCmdEnableAutoRun, [this] { SetAutoRun(true); });
    on(kCmdDisableAutoRun, [this] { SetAutoRun(false); });
    on(kCmdNextPane, [this] { ActivatePane(NextPane(m_activePane)); });
    on(kCmdPreviousPane, [this] { ActivatePane(PreviousPane(m_activePane)); });
    on(kCmdWebWriteAsync20,
       [this] { m_services.document->SetWebWriteMode(app::kWebWriteAsync20); });
    on(kCmdWebWriteSync, [this] { m_services.document->SetWebWriteMode(app::kWebWriteSync); });
}

// Takes a fresh snapshot of what decides whether commands are enabled or checked. It runs for each
// update event, so clipboard and autorun come from remembered values instead of being queried
// here. Without a current server or group, their fields keep the defaults.
CommandState CMainFrame::GatherCommandState() const {
    const app::CVDocument& document = *m_services.document;
    CommandState state;
    state.busy = document.IsBusy();
    state.modified = document.IsModified();
    state.serverCount = document.ServerCount();
    if (const app::CVServer* server = document.CurrentServer()) {
        state.currentServer = true;
        state.currentServerConnected = IsConnected(*server);
    }
    if (const app::CVGroup* group = document.CurrentGroup()) {
        state.currentGroup = true;
        state.group = GroupAbilitiesOf(*group);
    }
    state.activePane = m_activePane;
    state.selectedItems = SelectedItemsOf(PaneWindow(Pane::kItems));
    state.selectedEvents = SelectedRowsOf(*m_eventView);
    state.clipboard = m_clipboard;
    state.displayedEvents = m_eventView->DisplayedCount();
    state.errorsOnly = m_eventView->ErrorsOnly();
    state.autoRun = m_autoRunEnabled;
    state.webEnabled = document.WebEnabled() != 0;
    state.webWriteAsync = document.WebWriteMode() == app::kWebWriteAsync20;
    return state;
}

void CMainFrame::RefreshClipboardContent() {
    // Emptied first, so a clipboard that cannot be opened counts as offering nothing instead of
    // keeping an outdated answer.
    m_clipboard = {};
    if (!wxTheClipboard->Open()) {
        return;
    }
    const auto offers = [](std::string_view name) {
        return wxTheClipboard->IsSupported(wxDataFormat(wxString(name.data(), name.size())));
    };
    m_clipboard.server = offers(kServerFormatName);
    m_clipboard.group = offers(kGroupFormatName);
    m_clipboard.items = offers(kItemFormatName);
    // Each successful Open needs its Close, or the clipboard stays held.
    wxTheClipboard->Close();
}

void CMainFrame::OnUpdateCommand(wxUpdateUIEvent& event) {
    const auto ui = CommandUiOf(event.GetId(), GatherCommandState());
    // Commands that CommandUiOf does not know are passed on, so another handler can still decide
    // about them.
    if (!ui) {
        event.Skip();
        return;
    }
    event.Enable(ui->enabled);
    // Only commands that carry a check mark have a value here; the others must not be given one.
    if (ui->checked) {
        event.Check(*ui->checked);
    }
}

void CMainFrame::OnMenuOpen(wxMenuEvent& event) {
    // Refreshed as the menu opens, so the Paste state rests on what the clipboard holds now.
    RefreshClipboardContent();
    if (event.GetMenu() != nullptr && GetMenuBar() != nullptr &&
        event.GetMenu() == GetMenuBar()->GetMenu(kFileMenuPosition)) {
        RebuildRecentFiles();
    }
    // Lets wx go on with its own handling of the opening menu.
    event.Skip();
}

// Replaces the recent-file entries in place. The first entry marks where the block starts, so one
// item with that number must always remain; that is why an empty list still gets a placeholder.
void CMainFrame::RebuildRecentFiles() {
    wxMenu* file = GetMenuBar()->GetMenu(kFileMenuPosition);
    size_t position = 0;
    if (file->FindChildItem(MenuItemId(kCmdFileRecentFirst), &position) == nullptr) {
        return;
    }
    // Removes the whole number range and not just the current count, as the previous list may have
    // been longer.
    for (int command = kCmdFileRecentFirst; command <= kCmdFileRecentLast; ++command) {
        if (file->FindChildItem(MenuItemId(command)) != nullptr) {
            file->Destroy(MenuItemId(command));
        }
    }
    const auto recent = m_services.projectFiles != nullptr ? m_services.projectFiles->RecentFiles()
                                                           : std::vector<std::filesystem::path>{};
    if (recent.empty()) {
        file->Insert(position, MenuItemId(kCmdFileRecentFirst),
                     MenuText(kMainMenu, kCmdFileRecentFirst), CommandPrompt(kCmdFileRecentFirst));
        return;
    }
    // The limit keeps the numbers inside the range that the loop above removes and BindCommands
    // handles.
    for (std::size_t i = 0; i < recent.size() && i < kRecentFileCount; ++i) {
        const int command = kCmdFileRecentFirst + static_cast<int>(i);
        // "&" in a path would become a mnemonic.
        wxString path(recent[i].wstring());
        // For example, the second file "/a&b.o2w" ends up as "&2 /a&&b.o2w", is shown as "2
        // /a&b.o2w" and is picked with the key 2.
        path.Replace("&", "&&");
        file->Insert(position + i, MenuItemId(command), wxString::Format("&%zu %s", i + 1, path),
                     CommandPrompt(command));
    }
}

// Returns true when the caller may discard the document. Nothing is asked for an unmodified
// document, during the end of a session or without project files.
bool CMainFrame::SaveModified() {
    if (m_endingSession || !m_services.document->IsModified() ||
        m_services.projectFiles == nullptr) {
        return true;
    }
    const std::filesystem::path current = m_services.projectFiles->CurrentFile();
    const std::wstring name = current.empty() ? m_services.document->Title() : current.wstring();
    const int answer = m_services.dialogs.messageBox(
        this, wxString(text::Format(system::LoadString(kSaveQuestion), name)),
        wxYES_NO | wxCANCEL | wxICON_QUESTION);
    if (answer == wxCANCEL) {
        return false;
    }
    // No lets the caller go on. Yes does so only if the save succeeds, so a failed save or a
    // cancelled Save As keeps the document.
    return answer != wxYES || OnFileSave();
}

void CMainFrame::OnFileNew() {
    if (m_services.projectFiles != nullptr && SaveModified()) {
        m_services.projectFiles->New();
    }
}

void CMainFrame::OnFileOpen() {
    // The question about unsaved changes comes before the file dialog; cancelling either leaves
    // the project as it is.
    if (m_services.projectFiles == nullptr || !SaveModified()) {
        return;
    }
    if (const auto path = m_services.dialogs.chooseProjectFile(
            this, false, m_services.projectFiles->CurrentFile())) {
        m_services.projectFiles->Open(*path);
    }
}

bool CMainFrame::OnFileSave() {
    if (m_services.projectFiles == nullptr) {
        return false;
    }
    const std::filesystem::path current = m_services.projectFiles->CurrentFile();
    // A document that has never been saved has no path, and Save turns into Save As.
    return current.empty() ? OnFileSaveAs() : m_services.projectFiles->Save(current);
}

bool CMainFrame::OnFileSaveAs() {
    if (m_services.projectFiles == nullptr) {
        return false;
    }
    const auto path =
        m_services.dialogs.chooseProjectFile(this, true, m_services.projectFiles->CurrentFile());
    // False for a cancelled dialog as well as for a failed save, which is what SaveModified relies
    // on.
    return path && m_services.projectFiles->Save(*path);
}

void CMainFrame::OnRecentFile(int index) {
    if (m_services.projectFiles == nullptr) {
        return;
    }
    // A copy of the list, so the chosen path stays valid while opening a project changes the list.
    const auto recent = m_services.projectFiles->RecentFiles();
    // The list may have changed since the menu was built, so the index is checked again, and
    // before the user is asked about saving.
    if (index < 0 || static_cast<std::size_t>(index) >= recent.size() || !SaveModified()) {
        return;
    }
    m_services.projectFiles->Open(recent[static_cast<std::size_t>(index)]);
}

void CMainFrame::ConfirmQuit() {
    const int answer =
        m_services.dialogs.messageBox(this, LoadText(kQuitQuestion), wxYES_NO | wxICON_QUESTION);
    if (answer == wxYES) {
        // Both the frame and the hub are told before the close is posted, so the confirmation is
        // in place when the close is handled.
        m_quitConfirmed = true;
        if (m_services.hub != nullptr) {
            m_services.hub->QuitConfirmed();
        }
        // Posted, as the tray's menu is still on the way out.
        CallAfter([this] { Close(); });
    }
}

void CMainFrame::OnHelpContents() {
    // The busy cursor lasts until the function returns.
    const wxBusyCursor wait;
    const std::filesystem::path help =
        m_services.programFile.parent_path() / "Help" / system::LoadString(kHelpFileName);
    // A missing help file or viewer is not reported.
    static_cast<void>(m_services.dialogs.openWithDesktop(wxString(help.wstring())));
}

void CMainFrame::OnOpenUrl() {
    const wxBusyCursor wait;
    static_cast<void>(
        m_services.dialogs.openWithDesktop(WebAddress(WebPortIndex(*m_services.profile))));
}

void CMainFrame::OnWebServer() {
    // Without a dialog in this slot the command does nothing.
    if (!m_services.dialogs.webSetting) {
        return;
    }
    // The setting in force now: the dialog starts from it, and ApplyWebSetting receives it
    // together with the choice.
    const WebSetting current{m_services.document->WebEnabled() != 0,
                             WebPortIndex(*m_services.profile)};
    const auto chosen = m_services.dialogs.webSetting(this, current);
    if (!chosen) {
        return;
    }
    // The running service moves at once instead of the program ending for a restart.
    ApplyWebSetting(current, *chosen,
                    {.document = m_services.document,
                     .profile = m_services.profile,
                     .web = m_services.webService});
}

void CMainFrame::OnLanguageSetting() {
    // The dialog's false means there is no new language to show, so menus and texts are left
    // alone.
    if (!m_services.dialogs.languageSetting || !m_services.dialogs.languageSetting(this)) {
        return;
    }
    // The frame detaches the menu bar it replaces but leaves it to its owner.
    const std::unique_ptr<wxMenuBar> old(GetMenuBar());
    // The menu bar, shortcuts, tools and column titles hold text or tables made earlier, so each
    // is built or titled again. `old` is deleted only on return, when the new bar is already in
    // place.
    SetMenuBar(CreateMainMenuBar());
    SetAcceleratorTable(MainAccelerators());
    ShowToolsAndFixedStatusText();
    m_eventView->RetitleColumns();
    if (auto* items = dynamic_cast<CVItemView*>(PaneWindow(Pane::kItems))) {
        items->RetitleItemColumns();
    }
    SetStatusText(LoadText(kReadyText), 0);
    // No real item count is -1, so the remembered count cannot pass for one already shown in the
    // new language.
    m_shownItemCount = -1;
    ShowItemCount();
}

void CMainFrame::SetAutoRun(bool enabled) {
    // Failures (a folder that cannot be written) are not reported.
    static_cast<void>(enabled ? m_autostart.Enable(m_services.programFile) : m_autostart.Disable());
    m_autoRunEnabled = enabled;
}

}  // namespace torvik::ui
