/*
 * Checks that one name in one folder can be locked by a single SingleInstanceLock at a time,
 * between processes as well as within one. InChild forks and brings the child's result back as an
 * exit code, and StateSeenByAChild uses it to ask what a second process would see. A lock is given
 * up by its destructor or by the end of its process, so the inner braces in the tests decide when
 * that happens.
 */
#include "platform/system/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace torvik::system {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstanceTest() {
        std::string pattern = (fs::temp_directory_path() / "torvik-lock-XXXXXX").string();
        // A folder per test keeps its lock files apart from those of other tests and of a running
        // program.
        m_folder = mkdtemp(pattern.data());
    }
    ~SingleInstanceTest() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Runs `body` in a child process and returns its exit code.
    template <class Body>
    static int InChild(Body body) {
        const pid_t child = fork();
        if (child == 0) {
            // The child leaves at once, so it neither goes on with the rest of the test nor
            // removes the parent's folder through its copy of the fixture.
            _exit(body());
        }
        int status = 0;
        waitpid(child, &status, 0);
        // Exit codes run from 0 to 255, so -1 stands apart as a child that did not end normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int StateSeenByAChild() {
        return InChild([&] {
            SingleInstanceLock lock("Torvik", m_folder);
            return static_cast<int>(lock.state());
        });
    }

    fs::path m_folder;
};

// The states are needed as integers to compare them with exit codes and with the byte sent through
// a pipe.
constexpr int kAcquired = static_cast<int>(SingleInstanceLock::State::kAcquired);
constexpr int kAlreadyRunning = static_cast<int>(SingleInstanceLock::State::kAlreadyRunning);

TEST_F(SingleInstanceTest, SecondProcessSeesTheFirstAndGetsTheLockAfterRelease) {
    {
        SingleInstanceLock first("Torvik", m_folder);
        ASSERT_EQ(first.state(), SingleInstanceLock::State::kAcquired);
        EXPECT_EQ(first.file(), m_folder / "Torvik.lock");
        EXPECT_EQ(StateSeenByAChild(), kAlreadyRunning);
        // The holder is still the holder after the second copy gave up.
        EXPECT_EQ(StateSeenByAChild(), kAlreadyRunning);
    }
    EXPECT_EQ(StateSeenByAChild(), kAcquired);
}

TEST_F(SingleInstanceTest, AHolderThatDiesWithoutCleanupReleasesTheLock) {
    const int code = InChild([&] {
        auto* leaked = new SingleInstanceLock("Torvik", m_folder);
        return static_cast<int>(leaked->state());  // _exit runs no destructor
    });
    EXPECT_EQ(code, kAcquired);
    // A lock file the dead child may have left behind must not count as a held lock.
    SingleInstanceLock lock("Torvik", m_folder);
    EXPECT_EQ(lock.state(), SingleInstanceLock::State::kAcquired);
}

TEST_F(SingleInstanceTest, AChildHoldingTheLockKeepsTheParentOut) {
    // The child reports its state through one pipe and waits on the other. Both are made before
    // the fork so that the two processes share them.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Only the parent's end may keep `release` open, or the child never sees it close.
        close(ready[0]);
        close(release[1]);
        SingleInstanceLock lock("Torvik", m_folder);
        const char state = static_cast<char>(lock.state());
        char ignored;
        // The write tells the parent that the attempt is over. The read then blocks with the lock
        // still held until the parent closes its end, and returns 0 at end of file, hence the >=
        // 0.
        const bool ok = write(ready[1], &state, 1) == 1 && read(release[0], &ignored, 1) >= 0;
        _exit(ok ? 0 : 1);
    }
    char childState = -1;
    // Waiting for this byte keeps the parent from trying the lock before the child has it.
    ASSERT_EQ(read(ready[0], &childState, 1), 1);
    EXPECT_EQ(childState, kAcquired);
    {
        SingleInstanceLock second("Torvik", m_folder);
        EXPECT_EQ(second.state(), SingleInstanceLock::State::kAlreadyRunning);
    }
    close(release[1]);  // lets the child end
    int status = 0;
    // The child must be gone, and its lock with it, before the last attempt below.
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0]}) {
        close(fd);
    }
    SingleInstanceLock after("Torvik", m_folder);
    EXPECT_EQ(after.state(), SingleInstanceLock::State::kAcquired);
}

TEST_F(SingleInstanceTest, ASecondLockInTheSameProcessIsRefusedToo) {
    // POSIX record locks belong to the whole process: a second one here would succeed, and closing
    // its file would drop the first. This test rules out relying on them alone.
    SingleInstanceLock first("Torvik", m_folder);
    ASSERT_EQ(first.state(), SingleInstanceLock::State::kAcquired);
    {
        SingleInstanceLock second("Torvik", m_folder);
        EXPECT_EQ(second.state(), SingleInstanceLock::State::kAlreadyRunning);
    }
    // Closing the refused one did not drop the first one's lock.
    EXPECT_EQ(StateSeenByAChild(), kAlreadyRunning);
    // The name is part of the lock, so another name in the same folder is free.
    SingleInstanceLock other("Other", m_folder);
    EXPECT_EQ(other.state(), SingleInstanceLock::State::kAcquired);
}

TEST_F(SingleInstanceTest, MissingFolderIsCreatedAndAnUnusableOneFails) {
    SingleInstanceLock nested("Torvik", m_folder / "a" / "b");
    EXPECT_EQ(nested.state(), SingleInstanceLock::State::kAcquired);
    const fs::path notAFolder = m_folder / "file";
    {
        std::FILE* f = std::fopen(notAFolder.c_str(), "w");
        std::fclose(f);
    }
    // A regular file is given as the folder, so no lock file can be made inside it. That is
    // reported as a failure with an error code, not as another copy running.
    SingleInstanceLock broken("Torvik", notAFolder);
    EXPECT_EQ(broken.state(), SingleInstanceLock::State::kFailed);
    EXPECT_NE(broken.error(), 0);
}

TEST(SingleInstanceLock, DefaultFolderPrefersTheRuntimeFolder) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // The text is copied before setenv can invalidate it. Afterwards the pointer only tells
    // whether the variable was set at all.
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    EXPECT_EQ(SingleInstanceLock::DefaultFolder(), fs::path("/run/user/1000"));
    unsetenv("XDG_RUNTIME_DIR");
    // Only the last part is checked, as the rest of the fallback may depend on the machine.
    EXPECT_EQ(SingleInstanceLock::DefaultFolder().filename(), fs::path("Torvik"));
    if (saved) {
        setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    }
}

}  // namespace
}  // namespace torvik::system
