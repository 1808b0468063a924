/*
 * Checks the settings store in two layers. The ProfileContract tests use only IProfile and run
 * once per factory given to INSTANTIATE_TEST_SUITE_P, so the memory and the file implementation
 * must give the same answers, and a further implementation is covered by adding an instantiation.
 * The FileProfile tests check what only a file can show: contents after reopening, permissions,
 * replacement by rename and a failed Flush. The last test checks how ProfilePaths builds folders
 * from environment variables. A TempFolder is declared ahead of the profile that uses it, so it is
 * removed after the profile is gone.
 */
#include "platform/system/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace torvik::system {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "torvik-profile-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The overload with an error code does not report failures by exception, which must not
        // leave a destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// A file that cannot be opened gives an empty string, so the searches in the tests fail instead of
// throwing.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The behaviour every profile shares, run against each implementation.
using ProfileFactory = std::function<std::unique_ptr<IProfile>(const fs::path& folder)>;

class ProfileContract : public ::testing::TestWithParam<ProfileFactory> {
protected:
    // Each call builds a new profile on the test's one folder. The memory factory ignores the
    // folder.
    std::unique_ptr<IProfile> Make() { return GetParam()(m_folder.path()); }
    TempFolder m_folder;
};

TEST_P(ProfileContract, ReadsDefaultsAndWhatWasWritten) {
    auto profile = Make();
    EXPECT_EQ(profile->GetString(L"Setting", L"Language", L"none"), L"none");
    EXPECT_EQ(profile->GetInt(L"OPC", L"WhichPort", 7), 7);
    ASSERT_TRUE(profile->WriteInt(L"OPC", L"WhichPort", 3));
    // Outer blanks, a dollar sign and a tab are what a text format could trim, expand or escape,
    // so the value has to come back exactly.
    ASSERT_TRUE(profile->WriteString(L"Main Window", L"Title", L"  padded $HOME\tand tab "));
    ASSERT_TRUE(profile->WriteInt(L"Main Window", L"x", -10));
    EXPECT_EQ(profile->GetInt(L"OPC", L"WhichPort", 0), 3);
    EXPECT_EQ(profile->GetString(L"Main Window", L"Title", L""), L"  padded $HOME\tand tab ");
    EXPECT_EQ(profile->GetInt(L"Main Window", L"x", 0), -10);
    // Names compare without regard to case.
    EXPECT_EQ(profile->GetInt(L"opc", L"whichport", 0), 3);
    // A write under another spelling must replace the existing key. If it added a second one, the
    // next read could still find 3.
    ASSERT_TRUE(profile->WriteInt(L"OPC", L"WHICHPORT", 4));
    EXPECT_EQ(profile->GetInt(L"OPC", L"WhichPort", 0), 4);
}

TEST_P(ProfileContract, IntegersMustBeWholeNumbers) {
    auto profile = Make();
    // Blanks around a number are accepted, but the rest must be a number as a whole: " 8 " gives
    // 8, while "12abc" gives the default and not 12. The default passed below is -1, which no
    // row's text spells, so -1 always means refused.
    const struct {
        const wchar_t* text;
        int expected;
    } rows[] = {
        {L"42", 42},
        {L"-5", -5},
        {L" 8 ", 8},
        {L"12abc", -1},        // trailing garbage
        {L"", -1},             // nothing to read
        {L"99999999999", -1},  // beyond int
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.text)));
        ASSERT_TRUE(profile->WriteString(L"S", L"k", row.text));
        EXPECT_EQ(profile->GetInt(L"S", L"k", -1), row.expected);
    }
}

TEST_P(ProfileContract, DeletesAndEnumerates) {
    auto profile = Make();
    ASSERT_TRUE(profile->WriteInt(L"Event View", L"0", 120));
    ASSERT_TRUE(profile->WriteInt(L"Event View", L"1", 100));
    ASSERT_TRUE(profile->WriteInt(L"Event View", L"Log Errors Only", 1));
    ASSERT_TRUE(profile->WriteInt(L"Item View", L"0", 80));
    auto keys = profile->EnumerateKeys(L"Event View");
    // The contract promises no order of keys, so they are sorted before the comparison.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"0", L"1", L"Log Errors Only"}));
    EXPECT_TRUE(profile->DeleteKey(L"Event View", L"1"));
    // The result tells whether something was removed, so deleting the same key or section again
    // gives false.
    EXPECT_FALSE(profile->DeleteKey(L"Event View", L"1"));
    EXPECT_EQ(profile->GetInt(L"Event View", L"1", -1), -1);
    EXPECT_TRUE(profile->DeleteSection(L"Event View"));
    EXPECT_FALSE(profile->DeleteSection(L"Event View"));
    EXPECT_TRUE(profile->EnumerateKeys(L"Event View").empty());
    // This section also has a key "0", which shows that deleting a section leaves equal key names
    // elsewhere alone.
    EXPECT_EQ(profile->GetInt(L"Item View", L"0", 0), 80);
    EXPECT_TRUE(profile->EnumerateKeys(L"Nothing").empty());
}

TEST_P(ProfileContract, SlashesAndEmptyNamesAreRefused) {
    auto profile = Make();
    EXPECT_FALSE(profile->WriteString(L"A/B", L"k", L"v"));
    EXPECT_FALSE(profile->WriteString(L"A", L"k/2", L"v"));
    EXPECT_FALSE(profile->WriteString(L"", L"k", L"v"));
    EXPECT_FALSE(profile->WriteString(L"A", L"", L"v"));
    // Reading under a refused name is no error: the caller gets its default.
    EXPECT_EQ(profile->GetString(L"A/B", L"k", L"d"), L"d");
}

TEST_P(ProfileContract, ConcurrentWritersAndReaders) {
    auto profile = Make();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while the threads are
        // running. The profile is shared by reference on purpose.
        threads.emplace_back([&, t] {
            const std::wstring section = L"T" + std::to_wstring(t);
            for (int i = 0; i < 200; ++i) {
                // The ten keys of a section are written in turn, 20 times each. The last round
                // stores 190 to 199, so k9 ends at 199, as checked after the joins.
                EXPECT_TRUE(profile->WriteInt(section, L"k" + std::to_wstring(i % 10), i));
                // These results are ignored. The calls only have to overlap with the writes of the
                // threads that own sections T0 and T1.
                profile->GetInt(L"T0", L"k0", 0);
                profile->EnumerateKeys(L"T1");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(profile->GetInt(L"T3", L"k9", 0), 199);
    EXPECT_TRUE(profile->Flush());
}

INSTANTIATE_TEST_SUITE_P(
    Memory, ProfileContract,
    ::testing::Values(ProfileFactory([](const fs::path&) -> std::unique_ptr<IProfile> {
        return std::make_unique<MemoryProfile>();
    })));
// The subfolder does not exist when the profile is made, so this side of the contract also starts
// without a file.
INSTANTIATE_TEST_SUITE_P(
    File, ProfileContract,
    ::testing::Values(ProfileFactory([](const fs::path& folder) -> std::unique_ptr<IProfile> {
        return std::make_unique<FileProfile>(folder / "Torvik" / "Torvik.ini");
    })));

TEST(FileProfile, RoundTripsThroughTheFile) {
    TempFolder folder;
    // Neither config nor Torvik exists yet, so the profile has to create both levels.
    const fs::path file = folder.path() / "config" / "Torvik" / "Torvik.ini";
    {
        FileProfile profile(file);
        ASSERT_TRUE(profile.WriteString(L"Recent File List", L"File1", L"/home/op/plant.o2w"));
        // A line break and quotes would end or cut a value in a line-based file if they were
        // written unescaped.
        ASSERT_TRUE(profile.WriteString(L"Setting", L"Text", L"line\none \"quoted\" \u00e9"));
        ASSERT_TRUE(profile.WriteInt(L"Setting", L"Language", 0x0407));
        ASSERT_TRUE(profile.Flush());
    }
    struct stat info {};
    ASSERT_EQ(stat(file.parent_path().c_str(), &info), 0);
    // The folder must have exactly the owner's rights. For the file below only the group and other
    // bits must be clear: mode 0600 passes, while 0644 leaves 0044 and fails.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);
    EXPECT_NE(ReadFile(file).find("[Setting]"), std::string::npos);

    // The first profile is already destroyed, so what this one returns was read from the file.
    FileProfile again(file);
    EXPECT_EQ(again.GetString(L"Recent File List", L"File1", L""), L"/home/op/plant.o2w");
    EXPECT_EQ(again.GetString(L"Setting", L"Text", L""), L"line\none \"quoted\" \u00e9");
    EXPECT_EQ(again.GetInt(L"Setting", L"Language", 0), 0x0407);
}

TEST(FileProfile, FlushReplacesTheFileWholeAndLeavesNoTemporaryFiles) {
    TempFolder folder;
    const fs::path file = folder.path() / "Torvik.ini";
    {
        FileProfile profile(file);
        ASSERT_TRUE(profile.WriteInt(L"A", L"k", 1));
        ASSERT_TRUE(profile.Flush());
    }
    // Someone holding the old file keeps reading the old contents: the new file is a
    // different inode renamed into place, not the old one rewritten.
    std::ifstream oldReader(file);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    {
        FileProfile profile(file);
        ASSERT_TRUE(profile.WriteInt(L"A", L"k", 2));
        ASSERT_TRUE(profile.Flush());
    }
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // oldReader still holds the first file open, so its inode number cannot have been reused for
    // the new one.
    EXPECT_NE(before.st_ino, after.st_ino);
    // Nothing was read from the old stream until now, so a rewrite in place would show up here as
    // k=2.
    std::ostringstream oldText;
    oldText << oldReader.rdbuf();
    EXPECT_NE(oldText.str().find("k=1"), std::string::npos);
    EXPECT_NE(ReadFile(file).find("k=2"), std::string::npos);
    // The one entry is the settings file. A temporary file left behind would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(FileProfile, FolderThatCannotBeMadeFailsFlushButKeepsTheSettings) {
    TempFolder folder;
    const fs::path blocker = folder.path() / "not-a-folder";
    // A regular file stands where a folder is needed. That blocks even a privileged user, which
    // permission bits would not.
    std::ofstream(blocker) << "x";
    FileProfile profile(blocker / "Torvik" / "Torvik.ini");
    ASSERT_TRUE(profile.WriteInt(L"A", L"k", 1));
    EXPECT_FALSE(profile.Flush());
    EXPECT_EQ(profile.GetInt(L"A", L"k", 0), 1);  // still in memory
}

TEST(ProfilePaths, FollowTheXdgVariables) {
    // The value is copied because setenv may invalidate the pointer from getenv, and a null
    // pointer must not reach std::string.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/home/op", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(ProfilePaths::ConfigFolder(), fs::path("/cfg/Torvik"));
    EXPECT_EQ(ProfilePaths::StateFolder(), fs::path("/home/op/.local/state/Torvik"));
    EXPECT_EQ(ProfilePaths::ProfileFile("Torvik"), fs::path("/cfg/Torvik/Torvik.ini"));
    // A relative path counts as not set, so the folder comes from HOME again and does not depend
    // on the current directory.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(ProfilePaths::ConfigFolder(), fs::path("/home/op/.config/Torvik"));
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace torvik::system
