// Choosing the user-interface language: which modules the language folders offer, how the
// chosen language falls back to the system's and to English, and what a module that is
// damaged or incomplete gives.
#include "platform/system/language_modules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "mo_file_builder.h"
#include "platform/system/gettext_language_module.h"
#include "platform/system/string_table.h"

namespace torvik::system {
namespace {

using test::BuildMoFile;
using test::MoKey;

constexpr std::uint32_t kGerman = 0x0407;
constexpr std::uint32_t kFrench = 0x040C;

// Reduces the problems to their kinds, in the same order, so that a test can compare the whole
// list without spelling out files, reasons and ids.
std::vector<LanguageProblem::Kind> Kinds(const std::vector<LanguageProblem>& problems) {
    std::vector<LanguageProblem::Kind> kinds;
    for (const auto& problem : problems) {
        kinds.push_back(problem.kind);
    }
    return kinds;
}

// Gives each test two language folders of its own and a system locale it can change. A test writes
// modules into the folders and lets the languages member choose among them; LoadString takes no
// module argument, so the choice reaches it through state shared outside the fixture.
class LanguageModulesTest : public ::testing::Test {
protected:
    LanguageModulesTest() {
        // Files left by an earlier run under the same name would otherwise be offered as modules.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(beside);
        std::filesystem::create_directories(installed);
        // The order is a priority: a module in the first folder hides one for the same language in
        // the second. Both folders are still empty here, yet tests that write modules next find
        // them without calling Rescan, so the scan has to wait for the first query.
        languages.SetLanguageFolders({beside, installed});
    }
    ~LanguageModulesTest() override {
        // The module in use outlives the fixture's members, so it is taken out of use here;
        // otherwise the next test would start with this one's translations.
        SetLanguageModule(nullptr);
        std::filesystem::remove_all(root);
    }

    void WriteModule(const std::filesystem::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // A module that translates just "Bad" and "Good".
    std::string SmallModule(const std::string& bad, const std::string& good) {
        // The key holds the English text as well as the id. Both must match the string table, or
        // the entry is rejected.
        return BuildMoFile({{MoKey("10009", "Bad"), bad}, {MoKey("10008", "Good"), good}});
    }

    // The process id and the test name keep tests that run at the same time out of each other's
    // folders. This member must stay ahead of the next two, whose initialisers use it.
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("torvik_lang_" + std::to_string(::getpid()) + "_" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::path beside = root / "bin" / "Lang";
    std::filesystem::path installed = root / "share" / "Lang";
    std::string systemLocale = "en_US.UTF-8";
    // The locale is asked for through a callback, so a test can assign systemLocale at a later
    // point and the next SetLanguage sees the new value.
    LanguageModules languages{[this] { return systemLocale; }};
};

TEST_F(LanguageModulesTest, OffersEnglishAndTheLanguagesWhoseModulesAreFound) {
    // English needs no module file, so it is offered even while both folders are empty.
    EXPECT_EQ(languages.ListAvailableLanguages(), std::vector<std::uint32_t>{0x0409});

    // The odd capitals check that file names are matched without regard to case, even on a file
    // system that tells them apart.
    WriteModule(beside / "DE_de.MO", SmallModule("Schlecht", "Gut"));
    WriteModule(installed / "fr_FR.mo", SmallModule("Mauvais", "Bon"));
    WriteModule(installed / "de_DE.mo", SmallModule("Installiert", "Gut"));
    WriteModule(installed / "xx_XX.mo", SmallModule("?", "?"));  // not a known language
    WriteModule(installed / "it_IT.po", "not a module");
    std::filesystem::create_directories(installed / "ru_RU.mo");  // a folder, not a file
    // Scanned once: files that appear later count only after a rescan.
    EXPECT_EQ(languages.ListAvailableLanguages(), std::vector<std::uint32_t>{0x0409});
    languages.Rescan();
    // Table order: de_DE before en_US before fr_FR.
    EXPECT_EQ(languages.ListAvailableLanguages(),
              (std::vector<std::uint32_t>{kGerman, 0x0409, kFrench}));
    // The folder beside the program wins over the installed one.
    EXPECT_EQ(languages.ModuleFile(kGerman), beside / "DE_de.MO");

    // The small modules lack most texts: that is said, and the module is used.
    EXPECT_EQ(Kinds(languages.SetLanguage(kGerman)),
              std::vector{LanguageProblem::Kind::kTextsMissing});
    EXPECT_EQ(languages.GetLanguage(), kGerman);
    EXPECT_EQ(LoadString(10009), L"Schlecht");
    // Texts the module lacks come in English.
    EXPECT_EQ(LoadString(10022), L"No Value");
    // A full locale identifier is matched by its language part.
    languages.SetLanguage(0x0000040C);
    EXPECT_EQ(LoadString(10009), L"Mauvais");
    EXPECT_TRUE(languages.SetLanguage(0x0409).empty());
    EXPECT_EQ(LoadString(10009), L"Bad");
}

// Only French has a module here. The chosen language is tried first, then the system's, then
// English. A chosen language that cannot be loaded is reported, while a system language without a
// module is passed over silently.
TEST_F(LanguageModulesTest, FallsBackToTheSystemLanguageThenToEnglish) {
    WriteModule(beside / "fr_FR.mo", SmallModule("Mauvais", "Bon"));
    struct Case {
        const char* why;
        std::uint32_t chosen;
        std::string systemLocale;
        std::uint32_t current;
        std::wstring bad;
        // Listed in the order the steps happen: the failed choice first, then what the fallback
        // module lacks.
        std::vector<LanguageProblem::Kind> problems;
    };
    const Case cases[] = {
        {"stored German without its module, English system",
         kGerman,
         "en_US.UTF-8",
         0x0409,
         L"Bad",
         {LanguageProblem::Kind::kNotFound}},
        {"stored German without its module, French system",
         kGerman,
         "fr_CA.UTF-8",
         kFrench,
         L"Mauvais",
         {LanguageProblem::Kind::kNotFound, LanguageProblem::Kind::kTextsMissing}},
        {"the system's language by default",
         kLanguageSystem,
         "fr_FR@euro",
         kFrench,
         L"Mauvais",
         {LanguageProblem::Kind::kTextsMissing}},
        {"a system language without a module is no problem",
         kLanguageSystem,
         "ja_JP.UTF-8",
         0x0409,
         L"Bad",
         {}},
        {"the C locale", kLanguageSystem, "C", 0x0409, L"Bad", {}},
        {"an id not in the table", 0x0C0A, "C", 0x0409, L"Bad", {LanguageProblem::Kind::kNotFound}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        systemLocale = c.systemLocale;
        const auto problems = languages.SetLanguage(c.chosen);
        // GetLanguage gives the language in effect, not the one asked for: the second case chooses
        // 0x0407 and gets 0x040C.
        EXPECT_EQ(languages.GetLanguage(), c.current);
        EXPECT_EQ(LoadString(10009), c.bad);
        EXPECT_EQ(Kinds(problems), c.problems);
    }
}

TEST_F(LanguageModulesTest, DamagedOrIncompleteModulesFallBackToEnglishPerText) {
    WriteModule(beside / "de_DE.mo", "this is no catalogue");
    // Only the first of these five entries can be served; ids 10008, 15006 and 10007 keep their
    // English texts.
    WriteModule(beside / "fr_FR.mo",
                BuildMoFile({
                    {MoKey("10009", "Bad"), "Mauvais"},
                    {MoKey("10008", "Old English text"), "Bon"},  // English changed
                    {MoKey("15006", "Added %d items to group '%s'."),
                     "Ajouté %s éléments au groupe '%d'."},  // arguments swapped
                    {MoKey("65000", "Nothing"), "Rien"},     // no such text
                    {"10007", "Incertain"},                  // no context
                }));
    // The only entry names a text that does not exist, so nothing usable remains and the whole
    // file is refused instead of being installed empty.
    WriteModule(beside / "it_IT.mo", BuildMoFile({{MoKey("menu:9:9", "Nothing"), "Niente"}}));

    auto problems = languages.SetLanguage(kGerman);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, LanguageProblem::Kind::kUnreadable);
    EXPECT_EQ(problems[0].file, beside / "de_DE.mo");
    EXPECT_EQ(problems[0].reason, "not a gettext catalogue");
    // The fixture's system locale is English, so the fallback ends there without a second problem.
    EXPECT_EQ(languages.GetLanguage(), 0x0409u);
    EXPECT_EQ(LoadString(10009), L"Bad");

    problems = languages.SetLanguage(0x0410);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, LanguageProblem::Kind::kUnreadable);
    EXPECT_EQ(problems[0].reason, "the catalogue holds no usable text");

    problems = languages.SetLanguage(kFrench);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, LanguageProblem::Kind::kTextsMissing);
    // One English text is translated, so all the others count as missing. Rejected entries are
    // among them, and the unknown id 65000 does not lower the number.
    EXPECT_EQ(problems[0].missingIds.size(), EnglishTextIds().size() - 1);
    EXPECT_EQ(languages.GetLanguage(), kFrench);
    EXPECT_EQ(LoadString(10009), L"Mauvais");
    EXPECT_EQ(LoadString(10008), L"Good");
    EXPECT_EQ(LoadString(15006), L"Added %d items to group '%s'.");
    EXPECT_EQ(LoadString(10007), L"Uncertain");

    // Loading the file directly gives the reason for each entry. An id that the string table lacks
    // goes to unknownIds and not to rejected.
    const auto french = LoadGettextLanguageModule(beside / "fr_FR.mo");
    EXPECT_EQ(french.rejected, (std::vector<std::string>{
                                   "10008: translated from an English text that has changed since",
                                   "15006: its placeholders differ from the English text's",
                                   "10007: no msgctxt naming the text"}));
    EXPECT_EQ(french.unknownIds, std::vector<std::string>{"65000"});
}

TEST(LanguageTable, HoldsThirtyNineLanguagesAndMatchesLocales) {
    ASSERT_EQ(LanguageTable().size(), 39u);
    // The position matters, because languages are offered in table order.
    EXPECT_EQ(LanguageTable()[8].baseName, L"en_US");
    EXPECT_EQ(LanguageTable().back().baseName, L"vi_VN");
    struct Row {
        const char* locale;
        std::uint32_t language;
    };
    // An exact language and country wins, so pt_PT gives 0x0816; otherwise the language part
    // decides, so de_AT gives German and a bare pt gives 0x0416. The part after the dot is
    // ignored, and 0 means no match.
    const Row rows[] = {
        {"de_DE.UTF-8", kGerman},
        {"de_AT", kGerman},
        {"pt_PT.UTF-8", 0x0816},
        {"pt", 0x0416},
        {"ja_JP.eucJP", 0x0411},
        {"uk_UA.UTF-8", 0x0422},
        {"C", 0},
        {"POSIX", 0},
        {"", 0},
        {"xx_YY", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale);
        EXPECT_EQ(LanguageFromLocaleName(row.locale), row.language);
    }
}

}  // namespace
}  // namespace torvik::system
