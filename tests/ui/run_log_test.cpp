/*
 * Checks the run log on real temporary folders: how its file is named and recognised, what is
 * written, which older files go, and which folder is chosen. The fixture gives each test a fresh
 * folder and a clock fixed at 2024-03-05 14:07:09.042, so the name and closing line of a written
 * log are known exactly. Logs are read back as raw bytes, which also checks encoding and line
 * ends.
 */
#include "ui/core/run_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "event_log_fakes.h"
#include "platform/text/utf.h"

namespace torvik::ui {
namespace {

using testing::FakeLocalClock;
using testing::MakeTime;
using testing::ReadBytes;
using testing::TempFolder;

// Lists files and subfolders alike, without descending. A set makes comparisons independent of the
// order in which the directory is read, which is unspecified.
std::set<std::string> FileNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The byte order mark FF FE comes once, at the start of the file, so callers pass the whole
// expected content in one call.
std::string Utf16LeWithMark(std::wstring_view text) {
    return "\xFF\xFE" + text::WideToUtf16Le(text);
}

TEST(RunLogFileName, NamesTheFileByTheLocalTime) {
    // Fields are padded to fixed widths: hour 7 would read 07, and 42 ms reads 042.
    EXPECT_EQ(RunLogFileName(MakeTime(2024, 3, 5, 14, 7, 9, 42)), "2024-03-05 14-07-09-042.log");
    EXPECT_EQ(RunLogFileName(std::nullopt), ".log");
}

TEST(RunLogFileName, RecognisesOnlyRunLogNames) {
    // The year may have three to five digits in the accepted names, while the other fields keep
    // their fixed widths.
    const struct {
        const char* name;
        bool isRunLog;
    } cases[] = {
        {"2024-03-05 14-07-09-042.log", true},
        {"987-12-31 23-59-59-999.log", true},
        {"65535-01-01 00-00-00-000.log", true},
        {"notes.log", false},
        {".log", false},                             // no date-time part at all
        {"2024-03-05 14-07-09-042.log.bak", false},  // not the extension
        {"2024-03-05 14-07-09-042.LOG", false},      // the extension is written in lower case
        {"2024-03-05 14-07-09-042.txt", false},
        {"2024-3-05 14-07-09-042.log", false},        // one-digit month
        {"2024-03-05 14-07-09-42.log", false},        // two-digit millisecond
        {"2024-03-05_14-07-09-042.log", false},       // wrong separator
        {"123456-03-05 14-07-09-042.log", false},     // a year of six digits
        {"x2024-03-05 14-07-09-042.log", false},      // prefix
        {"2024-03-05 14-07-09-042 copy.log", false},  // suffix
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsRunLogFileName(c.name), c.isRunLog);
    }
}

class RunLogTest : public ::testing::Test {
protected:
    TempFolder m_temp;
    // Initialised from m_temp, so it must stay declared after it.
    const std::filesystem::path m_folder = m_temp.path();
    DateTimeFormatter m_formatter;  // the regional defaults
    FakeLocalClock m_clock{MakeTime(2024, 3, 5, 14, 7, 9, 42)};
};

TEST_F(RunLogTest, WritesEventsAndTheClosingLineAsUtf16) {
    // Each event is printed with its own time, the closing line with the clock's. Hour 0 becomes
    // 12 am, hours below 10 are padded with a space, and the 600 ms are dropped without rounding.
    // The comma inside the first text is written unquoted.
    const EventList events = {
        {L"Server 'Sim' connected, at last", MakeTime(2024, 3, 5, 0, 30, 15, 600), 0},
        {L"Write OPC Error!", MakeTime(2024, 3, 5, 9, 5, 0, 0), 1},
    };
    const auto path = WriteRunLog(m_folder, events, m_formatter, m_clock);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, m_folder / "2024-03-05 14-07-09-042.log");
    EXPECT_EQ(ReadBytes(*path),
              Utf16LeWithMark(L"3/5/24,12:30:16 am,Server 'Sim' connected, at last\r\n"
                              L"3/5/24, 9:05:00 am,Write OPC Error!\r\n"
                              L"3/5/24, 2:07:09 pm,Quit Application normally!\r\n"));
}

TEST_F(RunLogTest, DeletesEarlierRunLogsOnly) {
    for (const char* name : {"2023-01-02 03-04-05-006.log", "2024-03-05 14-07-08-999.log",
                             "notes.log", "2024-03-05.log", "project.o2w"}) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the log is written.
        std::ofstream(m_folder / name) << "x";
    }
    // A folder with a run log's name is not a run log.
    std::filesystem::create_directory(m_folder / "2020-01-01 00-00-00-000.log");

    ASSERT_TRUE(WriteRunLog(m_folder, {}, m_formatter, m_clock).has_value());

    // Even the log only 43 ms older than the new one is gone, while 2024-03-05.log stays because
    // its name has no time part.
    EXPECT_EQ(FileNames(m_folder),
              (std::set<std::string>{"2024-03-05 14-07-09-042.log", "notes.log", "2024-03-05.log",
                                     "project.o2w", "2020-01-01 00-00-00-000.log"}));
}

TEST_F(RunLogTest, WritesOnlyTheClosingLineWithoutEvents) {
    const auto path = WriteRunLog(m_folder, {}, m_formatter, m_clock);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(ReadBytes(*path),
              Utf16LeWithMark(L"3/5/24, 2:07:09 pm,Quit Application normally!\r\n"));
}

TEST_F(RunLogTest, NamesTheFileDotLogWhenTheClockFails) {
    m_clock.Set(std::nullopt);
    const auto path = WriteRunLog(m_folder, {}, m_formatter, m_clock);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, m_folder / ".log");
}

TEST_F(RunLogTest, WritesNothingWhenTheFolderIsMissing) {
    // The missing folder is not created either: the parent is still empty afterwards.
    EXPECT_FALSE(WriteRunLog(m_folder / "gone", {}, m_formatter, m_clock).has_value());
    EXPECT_TRUE(FileNames(m_folder).empty());
}

TEST_F(RunLogTest, ChoosesTheProgramFolderWhenWritable) {
    const std::filesystem::path state = m_folder / "state" / "Torvik";
    EXPECT_EQ(ChooseRunLogFolder(m_folder, state), m_folder);
    // The fallback folder is created only when needed.
    EXPECT_FALSE(std::filesystem::exists(state));
}

TEST_F(RunLogTest, FallsBackToAPrivateStateFolder) {
    const std::filesystem::path state = m_folder / "state" / "Torvik";
    // Neither Torvik nor its parent exists yet, so both levels have to be created.
    EXPECT_EQ(ChooseRunLogFolder(m_folder / "not-there", state), state);
    struct stat info {};
    ASSERT_EQ(stat(state.c_str(), &info), 0);
    // The mask drops the file type bits; 0700 leaves access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Once there, it is used as it is.
    EXPECT_EQ(ChooseRunLogFolder(m_folder / "not-there", state), state);
}

TEST_F(RunLogTest, FindsNoFolderWhenNeitherCanBeWritten) {
    // A regular file stands where a parent folder is needed, so creation fails even for root, whom
    // permission bits would not stop.
    std::ofstream(m_folder / "file") << "x";
    EXPECT_FALSE(ChooseRunLogFolder(m_folder / "not-there", m_folder / "file" / "Torvik"));
    EXPECT_FALSE(ChooseRunLogFolder(m_folder / "not-there", {}));
}

}  // namespace
}  // namespace torvik::ui
