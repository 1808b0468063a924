// File: tests/ui/settings/settings_dialogs_gui_test.cpp
//
// The three settings dialogs as real windows on the virtual display, driven by real clicks:
// switching to German relabels every dialog opened afterwards, Web Setting's switch governs
// its port list, and Interval refuses a period out of range and keeps its window open.
// Each dialog is photographed in English and in German.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <filesystem>

#include "dialog_driving.h"
#include "gui_support/gui_test_support.h"
#include "platform/system/profile.h"
#include "platform/system/string_table.h"
#include "ui/core/language_startup.h"
#include "ui/settings/interval_dialog.h"
#include "ui/settings/language_setting_dialog.h"
#include "ui/settings/web_setting_dialog.h"

namespace torvik::ui {
namespace {

using test::PressButton;
using test::RunEventsUntil;
using test::SaveScreenshot;
using test::WhenModalDialogShows;

constexpr std::uint32_t kGerman = 0x0407;

// A real mouse click at `point` of the screen.
void ClickAt(const wxPoint& point) {
    wxUIActionSimulator simulator;
    simulator.MouseMove(point);
    test::RunEventsFor(std::chrono::milliseconds(100));
    simulator.MouseClick();
}

// Shows `dialog` modeless, as a test can drive it then; OK and Cancel hide it.
void ShowAndWait(wxDialog* dialog) {
    dialog->Show();
    ASSERT_TRUE(RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
    test::RunEventsFor(std::chrono::milliseconds(150));
}

// Presses the button `id` of `dialog` and waits until it has closed.
void PressAndWaitForClose(wxDialog* dialog, int id) {
    PressButton(*dialog, id);
    ASSERT_TRUE(RunEventsUntil([&] { return !dialog->IsShown(); }));
}

// Destroys `dialog` and lets the display forget it, so that the next picture and click find
// only the next dialog there.
void DestroyAndWait(wxDialog* dialog) {
    dialog->Destroy();
    test::RunEventsFor(std::chrono::milliseconds(200));
}

wxString LabelOf(wxWindow* dialog, int id) {
    return dialog->FindWindow(id)->GetLabel();
}

class SettingsDialogsTest : public ::testing::Test {
protected:
    SettingsDialogsTest() {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(std::filesystem::path(TORVIK_LANG_BUILD_DIR) / "de_DE.mo",
                                   folder / "de_DE.mo",
                                   std::filesystem::copy_options::overwrite_existing);
        LoadStartupLanguage(languages, folder, system::kLanguageEnglish);
    }
    ~SettingsDialogsTest() override {
        system::SetLanguageModule(nullptr);
        std::filesystem::remove_all(folder);
    }
    // Switches the language through the Language Setting dialog: list entry and OK.
    void ChooseLanguage(const wxString& name) {
        auto* dialog = new LanguageSettingDialog(nullptr, languages, profile);
        ShowAndWait(dialog);
        dialog->LanguageList()->SetStringSelection(name);
        PressAndWaitForClose(dialog, wxID_OK);
        EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
        DestroyAndWait(dialog);
    }

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("torvik_gui_lang_" + std::to_string(::getpid()));
    system::LanguageModules languages{[] { return std::string("en_US.UTF-8"); }};
    system::MemoryProfile profile;
};

TEST_F(SettingsDialogsTest, SwitchingToGermanRelabelsTheDialogsOpenedAfterwards) {
    auto* english = new LanguageSettingDialog(nullptr, languages, profile);
    ShowAndWait(english);
    EXPECT_EQ(english->GetTitle(), "Setting");
    EXPECT_EQ(LabelOf(english, kLanguageDefaultId), "Default");
    ASSERT_EQ(english->LanguageList()->GetCount(), 2u);
    EXPECT_EQ(english->LanguageList()->GetStringSelection(), "English");
    EXPECT_FALSE(SaveScreenshot(*english, "language_setting_en").empty());
    // OK on the current language changes nothing and closes as Cancel.
    PressAndWaitForClose(english, wxID_OK);
    EXPECT_EQ(english->GetReturnCode(), wxID_CANCEL);
    DestroyAndWait(english);

    ChooseLanguage("Deutsch");
    EXPECT_EQ(languages.GetLanguage(), kGerman);
    EXPECT_EQ(profile.GetInt(kLanguageSection, kLanguageKey, 0), static_cast<int>(kGerman));

    auto* german = new LanguageSettingDialog(nullptr, languages, profile);
    ShowAndWait(german);
    EXPECT_EQ(german->GetTitle(), "Einstellungen");
    EXPECT_EQ(LabelOf(german, kLanguageDefaultId), "Standard");
    EXPECT_EQ(LabelOf(german, wxID_CANCEL), "Abbrechen");
    EXPECT_EQ(german->LanguageList()->GetStringSelection(), "Deutsch");
    EXPECT_FALSE(SaveScreenshot(*german, "language_setting_de").empty());
    // Default goes back to English.
    PressAndWaitForClose(german, kLanguageDefaultId);
    EXPECT_EQ(german->GetReturnCode(), wxID_OK);
    DestroyAndWait(german);
    EXPECT_EQ(languages.GetLanguage(), system::kLanguageEnglish);
    EXPECT_EQ(system::LoadString(system::MenuTextId(101, 32801)), L"Co&nnect");
}

TEST_F(SettingsDialogsTest, WebSettingEnablesItsPortListWithItsSwitch) {
    for (const char* language : {"English", "Deutsch"}) {
        SCOPED_TRACE(language);
        if (std::string(language) == "Deutsch") {
            ChooseLanguage("Deutsch");
        }
        auto* dialog = new WebSettingDialog(nullptr, {false, 0});
        ShowAndWait(dialog);
        EXPECT_EQ(dialog->GetTitle(),
                  language == std::string("English") ? "Web Setting" : "Webeinstellungen");
        EXPECT_FALSE(dialog->PortList()->IsEnabled());
        EXPECT_EQ(dialog->PortList()->GetStringSelection(), "80");
        // The box of this right-aligned check box is at its right end.
        const wxRect box = dialog->EnableBox()->GetScreenRect();
        ClickAt(wxPoint(box.GetRight() - box.height / 2, box.GetTop() + box.height / 2));
        ASSERT_TRUE(RunEventsUntil([&] { return dialog->PortList()->IsEnabled(); }));
        dialog->PortList()->SetStringSelection("8086");
        EXPECT_FALSE(SaveScreenshot(*dialog, std::string("web_setting_") +
                                                 (language == std::string("English") ? "en" : "de"))
                         .empty());
        PressAndWaitForClose(dialog, wxID_OK);
        EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
        EXPECT_EQ(dialog->Result(), (WebSetting{true, 3}));
        DestroyAndWait(dialog);
    }
}

TEST_F(SettingsDialogsTest, IntervalRefusesAPeriodOutOfRangeAndStaysOpen) {
    auto* dialog = new IntervalDialog(nullptr, 5);
    std::vector<wxString> prompts;
    dialog->SetPromptShower([&](const wxString& prompt) { prompts.push_back(prompt); });
    ShowAndWait(dialog);
    EXPECT_EQ(dialog->Field()->GetValue(), "10");

    dialog->Field()->ChangeValue("5");
    PressButton(*dialog, wxID_OK);
    ASSERT_TRUE(RunEventsUntil([&] { return !prompts.empty(); }));
    EXPECT_EQ(prompts[0], "Please enter an integer between 10 and 1800000.");
    EXPECT_TRUE(dialog->IsShown());

    dialog->Field()->ChangeValue("1800000");
    EXPECT_FALSE(SaveScreenshot(*dialog, "interval_en").empty());
    PressAndWaitForClose(dialog, wxID_OK);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    EXPECT_EQ(dialog->Value(), 1800000);
    DestroyAndWait(dialog);

    ChooseLanguage("Deutsch");
    auto* german = new IntervalDialog(nullptr, 250);
    german->SetPromptShower([&](const wxString& prompt) { prompts.push_back(prompt); });
    ShowAndWait(german);
    EXPECT_EQ(german->GetTitle(), "Intervall");
    german->Field()->ChangeValue("abc");
    PressButton(*german, wxID_OK);
    ASSERT_TRUE(RunEventsUntil([&] { return prompts.size() == 2; }));
    EXPECT_EQ(prompts[1], "Bitte eine ganze Zahl eingeben.");
    EXPECT_FALSE(SaveScreenshot(*german, "interval_de").empty());
    DestroyAndWait(german);
}

TEST_F(SettingsDialogsTest, ModalDialogsGiveWhatTheOperatorAccepted) {
    WhenModalDialogShows([](wxDialog& dialog) {
        static_cast<IntervalDialog&>(dialog).Field()->ChangeValue("1000");
        PressButton(dialog, wxID_OK);
    });
    EXPECT_EQ(ShowIntervalDialog(nullptr, 250), 1000);

    WhenModalDialogShows([](wxDialog& dialog) { PressButton(dialog, wxID_CANCEL); });
    EXPECT_EQ(ShowWebSettingDialog(nullptr, {true, 1}), std::nullopt);

    WhenModalDialogShows([](wxDialog& dialog) {
        static_cast<LanguageSettingDialog&>(dialog).LanguageList()->SetStringSelection("Deutsch");
        PressButton(dialog, wxID_OK);
    });
    EXPECT_TRUE(ShowLanguageSettingDialog(nullptr, languages, profile));
    EXPECT_EQ(languages.GetLanguage(), kGerman);
}

}  // namespace
}  // namespace torvik::ui
