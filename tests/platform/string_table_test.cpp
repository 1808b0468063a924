/*
 * Tests text lookup by numeric id: the parser that turns table text into entries and per-line
 * errors, the English texts that LoadString finds, and a language module laid over them. The
 * parser cases use small inline tables, while the first test reads the real English file from the
 * source tree. The installed module is state shared by the whole process, so the tests that
 * install one put nullptr back before they end; otherwise later lookups of English texts would see
 * its entries.
 */
#include "platform/system/string_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/system/string_table_text.h"

namespace torvik::system {
namespace {

// Binary mode keeps the line ends as they are stored. A file that cannot be opened gives an empty
// string, which the caller has to check.
std::string ReadSourceFile(const std::string& relativePath) {
    std::ifstream file(std::string(TORVIK_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(StringTable, EnglishFileParsesWithoutErrors) {
    const std::string text = ReadSourceFile("res/strings/en.txt");
    ASSERT_FALSE(text.empty());
    const ParsedStringTable table = ParseStringTableText(text);
    for (const auto& error : table.errors) {
        // A non-fatal failure for each error, so one run lists every bad line.
        ADD_FAILURE() << "en.txt line " << error.line << ": " << error.reason;
    }
    EXPECT_GT(table.texts.size(), 200u);
}

TEST(StringTable, KnownEnglishEntries) {
    struct Row {
        unsigned id;
        std::wstring expected;
    };
    const Row rows[] = {
        {10009, L"Bad"},
        {10016, L"Bad (Out of Service)"},
        {10023, L"N/A"},
        {16031, L"Invalid array data for item '%s'."},
        {16000, L"Failed to connect to server '%s' (HR = %08X)."},
        // The trailing blank and the double blanks are part of these texts.
        {16001, L"Failed to obtain a valid CLSID for server '%s'. "},
        {16012, L"Failed on item '%s'  for asynchronous 1.0 write transaction %08X (HR = %08X)."},
        {10058, L"Item validation for '%1' failed (%2)."},
        {10040, L"ProgID:\t\t\t%1\r\n"},
        {101, L"Torvik\n\n\nTorvik Files (*.o2w)\n.o2w\nTorvik.Document\nTorvik Document"},
        {32771, L"Create a new server connection\nNew Server"},
        {MenuTextId(101, 32801), L"Co&nnect"},
        {MenuTextId(101, 57664), L"&About Torvik..."},
        {MenuTextId(218, 57664), L"About Torvik..."},
        {MenuTextId(101, 32828), L"Enable AutoRun "},
        {DialogTextId(405, 1003), L"Default"},
        {DialogTextId(177, 1003), L"Web Enable:"},
        {DialogTextId(177, kDialogCaption), L"Web Setting"},
    };
    for (const Row& row : rows) {
        // Menu and dialog ids appear in the trace as the combined number that MenuTextId or
        // DialogTextId returns.
        SCOPED_TRACE(row.id);
        EXPECT_EQ(LoadString(row.id), row.expected);
    }
    // An id without an entry gives an empty text, not an error.
    EXPECT_EQ(LoadString(1), L"");
}

TEST(StringTable, ParserReportsBadLinesAndKeepsTheRest) {
    const ParsedStringTable table = ParseStringTableText(
        "# comment\n"
        "\n"
        "1\tone\r\n"
        "2 two\n"              // no tab
        "x\tbad\n"             // id is not a number
        "70000\ttoo big\n"     // beyond the 16-bit string ids
        "3\tbad \\q escape\n"  // unknown escape
        "1\tagain\n"           // id given twice
        "menu:101:5\tmenu text\n"
        "menu:101\tno command\n"  // a menu id needs menu and command
        "dialog:5000:1\tbig\n"    // dialog ids are at most 4095
        "dialog:7:0\tcaption\n"
        "4\ta\\tb\\\\c\\n\n"
        "5\tlast line without line end");
    std::vector<std::size_t> badLines;
    for (const auto& error : table.errors) {
        badLines.push_back(error.line);
    }
    EXPECT_EQ(badLines, (std::vector<std::size_t>{4, 5, 6, 7, 8, 10, 11}));
    EXPECT_EQ(table.texts.at(1), L"one");
    EXPECT_EQ(table.texts.at(4), L"a\tb\\c\n");
    EXPECT_EQ(table.texts.at(5), L"last line without line end");
    EXPECT_EQ(table.texts.at(MenuTextId(101, 5)), L"menu text");
    EXPECT_EQ(table.texts.at(DialogTextId(7, kDialogCaption)), L"caption");
    // Ids 1, 4 and 5, one menu and one dialog text; a rejected line leaves no entry behind.
    EXPECT_EQ(table.texts.size(), 5u);
}

TEST(StringTable, LanguageModuleReplacesTextsAndFallsBackToEnglish) {
    auto german = std::make_shared<StringTableLanguageModule>(
        ParseStringTableText("10009\tSchlecht\n10078\tDeutsch\n").texts);
    SetLanguageModule(german);
    EXPECT_EQ(LoadString(10009), L"Schlecht");
    EXPECT_EQ(LoadString(10008), L"Good");
    EXPECT_EQ(GetLanguageModule(), german);
    SetLanguageModule(nullptr);
    EXPECT_EQ(LoadString(10009), L"Bad");
    // Id 10078 came only from the module, so installing it must not have added to the English
    // table.
    EXPECT_EQ(FindEnglishText(10078), std::nullopt);
}

TEST(StringTable, LookupsRaceWithInstallation) {
    auto module =
        std::make_shared<StringTableLanguageModule>(ParseStringTableText("10009\tX\n").texts);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            const std::wstring text = LoadString(10009);
            // Either text is right, since a lookup may fall before or after a swap. A failed
            // ASSERT only returns from the lambda, so the loop and the join below still run.
            ASSERT_TRUE(text == L"X" || text == L"Bad");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        SetLanguageModule(i % 2 == 0 ? module : nullptr);
    }
    // Must come before join, as the reader loops until it sees the flag.
    stop = true;
    reader.join();
    SetLanguageModule(nullptr);
}

}  // namespace
}  // namespace torvik::system
