// The Language Setting dialog's choices and what OK and Default change.
#include "ui/core/language_setting_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/system/profile.h"
#include "platform/system/string_table.h"
#include "ui/core/language_startup.h"

namespace torvik::ui {
namespace {

// Drives the language dialog's model against a temporary module folder and an in-memory profile. A
// test first decides whether the folder holds the German catalogue, then sets the current language
// and builds the model, which takes its choices and selection from the modules. Accept and
// UseDefault change both the current language and the stored one, and loaded texts show whether
// the change took hold.
constexpr std::uint32_t kGerman = 0x0407;

class LanguageSettingModelTest : public ::testing::Test {
protected:
    // A folder left behind by an aborted run is removed first, so that each test starts without
    // any modules.
    LanguageSettingModelTest() {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        languages.SetLanguageFolders({folder});
    }
    // The language module is shared by the whole process; without the reset, tests that run later
    // would load German texts.
    ~LanguageSettingModelTest() override {
        system::SetLanguageModule(nullptr);
        std::filesystem::remove_all(folder);
    }
    void ShipGerman() {
        std::filesystem::copy_file(std::filesystem::path(TORVIK_LANG_BUILD_DIR) / "de_DE.mo",
                                   folder / "de_DE.mo");
        // The folder was empty when it was handed over in the constructor, so the new catalogue
        // has to be looked for again.
        languages.Rescan();
    }
    // Returns -1 when nothing is stored, which no language used here equals.
    int StoredLanguage() const { return profile.GetInt(kLanguageSection, kLanguageKey, -1); }

    // Process id and test name keep test programs running side by side out of each other's
    // folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("torvik_langset_" + std::to_string(::getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The fixed locale makes the default language English, whatever the machine running the test
    // is set to.
    system::LanguageModules languages{[] { return std::string("en_US.UTF-8"); }};
    system::MemoryProfile profile;
};

TEST_F(LanguageSettingModelTest, AnEmptyFolderOffersOnlyEnglishAndOkWithoutAChangeIsCancel) {
    languages.SetLanguage(system::kLanguageEnglish);
    LanguageSettingModel model(languages, profile);
    ASSERT_EQ(model.Choices().size(), 1u);
    EXPECT_EQ(model.Choices()[0].name, L"English");
    EXPECT_EQ(model.SelectedIndex(), 0);
    EXPECT_FALSE(model.Accept(0));
    EXPECT_FALSE(model.Accept(-1));
    EXPECT_FALSE(model.UseDefault());  // English already: nothing changes, nothing stored
    EXPECT_EQ(StoredLanguage(), -1);
}

TEST_F(LanguageSettingModelTest, ChoosingGermanMakesItCurrentAndStoresIt) {
    ShipGerman();
    languages.SetLanguage(0x00000409);
    LanguageSettingModel model(languages, profile);
    ASSERT_EQ(model.Choices().size(), 2u);
    EXPECT_EQ(model.Choices()[0].name, L"Deutsch");  // table order
    EXPECT_EQ(model.SelectedIndex(), 1);

    EXPECT_TRUE(model.Accept(0));
    EXPECT_TRUE(model.Problems().empty());
    EXPECT_EQ(languages.GetLanguage(), kGerman);
    EXPECT_EQ(StoredLanguage(), static_cast<int>(kGerman));
    EXPECT_EQ(system::LoadString(system::MenuTextId(101, 32801)), L"&Verbinden");
    EXPECT_EQ(system::LoadString(system::DialogTextId(405, 1003)), L"Standard");

    // A second model built on the same modules must select what the first one made current.
    LanguageSettingModel reopened(languages, profile);
    EXPECT_EQ(reopened.SelectedIndex(), 0);
    EXPECT_TRUE(reopened.UseDefault());
    // Going back to the default stores English explicitly; the entry is not removed.
    EXPECT_EQ(StoredLanguage(), 0x0409);
    EXPECT_EQ(system::LoadString(system::MenuTextId(101, 32801)), L"Co&nnect");
}

TEST_F(LanguageSettingModelTest, AStoredLanguageWithoutItsModuleStartsInEnglishAndStaysStored) {
    profile.WriteInt(kLanguageSection, kLanguageKey, static_cast<int>(kGerman));
    // No catalogue was copied in, so the load must fail with one problem and leave the stored
    // choice alone.
    const auto problems = LoadStartupLanguage(languages, folder, kGerman);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, system::LanguageProblem::Kind::kNotFound);
    EXPECT_EQ(languages.GetLanguage(), system::kLanguageEnglish);
    EXPECT_EQ(StoredLanguage(), static_cast<int>(kGerman));
}

}  // namespace
}  // namespace torvik::ui
