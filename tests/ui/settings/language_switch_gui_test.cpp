// File: tests/ui/settings/language_switch_gui_test.cpp
//
// The main frame switching to German through its Language Setting command and back: the
// menus, the status bar and the dialogs opened afterwards come in the new language at once.
// The frame is photographed in both languages, and so is a dialog opened in German.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/weakref.h>

#include <filesystem>

#include "app/document.h"
#include "dialog_driving.h"
#include "gui_support/gui_test_support.h"
#include "platform/system/profile.h"
#include "platform/system/string_table.h"
#include "ui/core/command_ids.h"
#include "ui/core/date_time_formatter.h"
#include "ui/core/event_log_model.h"
#include "ui/core/language_startup.h"
#include "ui/event_log_fakes.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/wx_message_loop.h"
#include "ui/settings/language_setting_dialog.h"
#include "ui/settings/web_setting_dialog.h"
#include "ui/views/item_view.h"

namespace torvik::ui {
namespace {

using namespace std::chrono_literals;
using test::PressButton;
using test::RunEventsFor;
using test::RunEventsUntil;
using test::SaveScreenshot;
using test::WhenModalDialogShows;

// Runs a real main frame over an in-memory profile and a temporary language folder, and drives it
// by command events. The members that the frame is given by pointer must outlive it, so the
// destructor gets rid of the frame before they are destroyed.
class LanguageSwitchTest : public ::testing::Test {
protected:
    LanguageSwitchTest() {
        std::filesystem::create_directories(m_lang);
        // German is the only catalogue put in the folder, so the switch back to English works
        // without a catalogue file.
        std::filesystem::copy_file(std::filesystem::path(TORVIK_LANG_BUILD_DIR) / "de_DE.mo",
                                   m_lang / "de_DE.mo",
                                   std::filesystem::copy_options::overwrite_existing);
        // Comes before the frame is created, so that its first labels are already made in the
        // startup language.
        LoadStartupLanguage(m_languages, m_lang, system::kLanguageEnglish);
        // The message box is replaced by a fixed answer of No, so no question can block the test.
        // The web and language dialogs are the real ones.
        m_frame = new CMainFrame(
            {.document = &m_document,
             .profile = &m_profile,
             .loop = &m_loop,
             .eventLog = &m_model,
             .panes = StandardPanes(),
             .dialogs = {.messageBox = [](wxWindow*, const wxString&, long) { return wxNO; },
                         .openWithDesktop = [](const wxString&) { return true; },
                         .webSetting = ShowWebSettingDialog,
                         .languageSetting =
                             [this](wxWindow* parent) {
                                 // The dialog works on the fixture's own modules and profile,
                                 // which is where the test later looks for the stored choice.
                                 return ShowLanguageSettingDialog(parent, m_languages, m_profile);
                             }},
             .programFile = "/opt/torvik/torvik",
             .autostartFolder = m_folder.path() / "autostart",
             .trayAvailable = [] { return true; }});
        // The weak reference turns null when the frame is deleted, whereas m_frame would keep a
        // dangling address.
        m_alive = m_frame;
        m_frame->ShowFirstTime();
        EXPECT_TRUE(RunEventsUntil([&] { return m_frame->IsShownOnScreen(); }));
        RunEventsFor(200ms);
    }
    ~LanguageSwitchTest() override {
        // A test may have ended the session already, and then there is no frame left to destroy.
        if (m_alive) {
            m_alive->Destroy();
        }
        // Destroy only schedules the deletion of a top-level window; events must run until it has
        // really happened.
        RunEventsUntil([&] { return !m_alive; });
        // The language module is set for the whole process, so it is cleared before m_languages is
        // destroyed and before another test starts.
        system::SetLanguageModule(nullptr);
    }
    // The handler runs inside this call. If it opens a modal dialog, the call returns only after
    // that dialog has closed.
    void Command(int command) {
        wxCommandEvent event(wxEVT_MENU, MenuItemId(command));
        m_frame->ProcessWindowEvent(event);
    }
    wxString ItemColumnTitle(int column) const {
        auto* list = dynamic_cast<wxListCtrl*>(m_frame->PaneWindow(Pane::kItems));
        wxListItem heading;
        // The mask must be set first, since GetColumn fills in only the fields it asks for.
        heading.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(column, heading);
        return heading.GetText();
    }
    wxString MenuLabel(int command) const {
        // GetItemLabel keeps the ampersand of the mnemonic, so expected labels contain it, as in
        // "Co&nnect".
        return m_frame->GetMenuBar()->FindItem(MenuItemId(command))->GetItemLabel();
    }
    // Chooses `language` in the Language Setting dialog that the command opens.
    void SwitchTo(const wxString& language) {
        // Queued before the command is sent, because Command then blocks in the dialog's loop, and
        // that loop is what runs the queued work. The language is captured by value for that later
        // run.
        WhenModalDialogShows([language](wxDialog& dialog) {
            // The cast is unchecked and relies on the language dialog being the modal dialog on
            // the screen.
            static_cast<LanguageSettingDialog&>(dialog).LanguageList()->SetStringSelection(
                language);
            PressButton(dialog, wxID_OK);
        });
        Command(kCmdLanguageSetting);
        RunEventsFor(200ms);
    }

    testing::TempFolder m_folder;
    // Built from m_folder, so it must stay declared after it.
    const std::filesystem::path m_lang = m_folder.path() / "Lang";
    // A constant locale name keeps the test independent of the machine's own setting.
    system::LanguageModules m_languages{[] { return std::string("en_US.UTF-8"); }};
    WxMessageLoop m_loop;
    app::CVDocument m_document{{.loop = &m_loop}};
    system::MemoryProfile m_profile;
    testing::FakeLocalClock m_clock{testing::MakeTime(2024, 3, 5, 14, 7, 9, 42)};
    EventLogModel m_model{DateTimeFormatter::Process(), m_clock};
    CMainFrame* m_frame = nullptr;
    wxWeakRef<CMainFrame> m_alive;
};

TEST_F(LanguageSwitchTest, GermanRelabelsTheMenusTheStatusBarAndLaterDialogs) {
    EXPECT_EQ(m_frame->GetMenuBar()->GetMenuLabel(0), "&File");
    EXPECT_EQ(MenuLabel(kCmdConnect), "Co&nnect");
    EXPECT_EQ(ItemColumnTitle(kItemIdColumn), "Item ID");
    EXPECT_FALSE(SaveScreenshot(*m_frame, "frame_en").empty());

    SwitchTo("Deutsch");
    // 0x0407 is the Windows language identifier of German (Germany). The default of 0 makes a
    // missing entry fail the check.
    EXPECT_EQ(m_profile.GetInt(kLanguageSection, kLanguageKey, 0), 0x0407);
    EXPECT_EQ(m_frame->GetMenuBar()->GetMenuLabel(0), "&Datei");
    EXPECT_EQ(m_frame->GetMenuBar()->GetMenuLabel(1), "&Bearbeiten");
    EXPECT_EQ(MenuLabel(kCmdConnect), "&Verbinden");
    EXPECT_EQ(MenuLabel(kCmdLanguageSetting), "Sprache...");
    EXPECT_EQ(ItemColumnTitle(kItemIdColumn), "Item-ID");
    EXPECT_EQ(ItemColumnTitle(kValueColumn), "Wert");
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0), "Bereit");
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(2), "OPC-Datenhub mit XML-DA-Webdienst");
    EXPECT_EQ(m_frame->GetToolBar()->GetToolShortHelp(MenuItemId(kCmdNewServer)), "Neuer Server");
    EXPECT_FALSE(SaveScreenshot(*m_frame, "frame_de").empty());

    wxString title;
    // Capturing title by reference works because Command returns only once the dialog has closed,
    // while title is still in scope.
    WhenModalDialogShows([&title](wxDialog& dialog) {
        title = dialog.GetTitle();
        EXPECT_FALSE(SaveScreenshot(dialog, "frame_web_setting_de").empty());
        PressButton(dialog, wxID_CANCEL);
    });
    Command(kCmdWebServer);
    EXPECT_EQ(title, "Webeinstellungen");
    // Neither switching the language nor cancelling Web Setting counts as a change to the
    // document.
    EXPECT_FALSE(m_document.IsModified());

    SwitchTo("English");
    EXPECT_EQ(m_frame->GetMenuBar()->GetMenuLabel(0), "&File");
    EXPECT_EQ(MenuLabel(kCmdConnect), "Co&nnect");
}

TEST_F(LanguageSwitchTest, AnEndingSessionClosesAnOpenSettingsDialogFirst) {
    // The session ends (SIGTERM, logout) while Web Setting is open: the dialog goes first,
    // then the frame, and each only once.
    WhenModalDialogShows([this](wxDialog&) { m_frame->EndSession(); });
    // EndSession is called from the dialog's loop, nested inside this call, so the handler must
    // still be able to unwind through the frame.
    Command(kCmdWebServer);
    // The frame's deletion may come after Command returns, so it is awaited through m_alive;
    // m_frame must not be used from here on.
    EXPECT_TRUE(RunEventsUntil([&] { return !m_alive; }));
    EXPECT_FALSE(m_document.IsModified());
}

}  // namespace
}  // namespace torvik::ui
