/*
 * Writes short texts through UnicodeTextFile and compares the raw bytes left on disk. The tests
 * that expect a file follow one path: Create, WriteString, Close, then Contents reads it back.
 * With modeUnicode the bytes are little-endian UTF-16 behind a byte order mark; without it they
 * follow the code page set before Create.
 */
#include "ui/core/unicode_text_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "event_log_fakes.h"

namespace torvik::ui {
namespace {

class UnicodeTextFileTest : public ::testing::Test {
protected:
    std::string Contents() const { return testing::ReadBytes(m_path); }

    testing::TempFolder m_temp;
    const std::filesystem::path m_folder = m_temp.path();
    const std::filesystem::path m_path = m_folder / "out.txt";
};

TEST_F(UnicodeTextFileTest, WritesTheByteOrderMarkOnceAndLineEndsUnchanged) {
    UnicodeTextFile file;
    ASSERT_TRUE(file.Create(m_path, UnicodeTextFile::modeUnicode));
    ASSERT_TRUE(file.WriteString(L"A\r\n"));
    ASSERT_TRUE(file.WriteString(L"\u00e9\n\U0001F600"));
    ASSERT_TRUE(file.Close());
    // Two bytes of mark, six for A, CR and LF, four for the accented letter and LF, four for the
    // surrogate pair D83D DE00: 16. The length is passed because zeros would end the string.
    EXPECT_EQ(Contents(), std::string("\xFF\xFE"
                                      "A\0\r\0\n\0"
                                      "\xE9\0\n\0\x3D\xD8\x00\xDE",
                                      16));
}

TEST_F(UnicodeTextFileTest, TruncatesAnExistingFile) {
    std::ofstream(m_path) << "an older and longer text";
    UnicodeTextFile file;
    ASSERT_TRUE(file.Create(m_path, UnicodeTextFile::modeUnicode));
    ASSERT_TRUE(file.WriteString(L"x"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(Contents(), std::string("\xFF\xFEx\0", 4));
}

TEST_F(UnicodeTextFileTest, WritesTheCodePageWithoutUnicodeMode) {
    UnicodeTextFile file;
    file.SetCodePage(1252);
    ASSERT_TRUE(file.Create(m_path, 0));
    ASSERT_TRUE(file.WriteString(L"caf\u00e9\r\n"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(Contents(), "caf\xE9\r\n");
}

TEST_F(UnicodeTextFileTest, ReportsAFileThatCannotBeCreated) {
    UnicodeTextFile file;
    EXPECT_FALSE(file.Create(m_folder / "missing" / "out.txt", UnicodeTextFile::modeUnicode));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.WriteString(L"lost"));
    // Close succeeds though nothing was opened.
    EXPECT_TRUE(file.Close());
}

}  // namespace
}  // namespace torvik::ui
