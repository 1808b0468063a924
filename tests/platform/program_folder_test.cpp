/*
 * Checks that the program folder is that of the running executable unless an override is set.
 */
#include "platform/system/program_folder.h"

#include <gtest/gtest.h>

namespace torvik::system {
namespace {

TEST(ProgramFolder, IsTheFolderOfThisExecutable) {
    const std::filesystem::path file = ProgramFile();
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(file.is_absolute());
    // This is the name of the built test binary, so renaming it breaks the check.
    EXPECT_EQ(file.filename(), "platform_program_folder_test");
    EXPECT_EQ(ProgramFolder(), file.parent_path());
}

TEST(ProgramFolder, OverrideReplacesItUntilCleared) {
    SetProgramFolderOverride(std::filesystem::path("/opt/torvik-test"));
    EXPECT_EQ(ProgramFolder(), std::filesystem::path("/opt/torvik-test"));
    SetProgramFolderOverride(std::nullopt);
    EXPECT_EQ(ProgramFolder(), ProgramFile().parent_path());
}

}  // namespace
}  // namespace torvik::system
