/*
 * Runs the application object through start-up and shut-down with fakes for the toolkit, the host
 * and the instance lock, and with a profile kept in memory. The fakes write to one shared log, so
 * a test can compare the order of calls across them as a single list. The fixture gives each test
 * its own folder for small project files, and MakeApp passes that folder and the fakes to a new
 * CVApp. The last tests leave CVApp out and check the system lock and the recent file list
 * directly.
 */
#include "app/application.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "model_fakes.h"

namespace torvik::app {
namespace {

// One log for the toolkit, the host, the tags and the lock, so that order shows.
struct Log {
    std::vector<std::string> lines;
    void Add(std::string line) { lines.push_back(std::move(line)); }
};

class FakeToolkit : public IHubServerToolkit {
public:
    explicit FakeToolkit(Log& log) : m_log(log) {}
    void UpdateRegistry(const com::GUID& clsid, std::string_view progId,
                        std::string_view description, std::string_view programPath) override {
        // The class id is compared here and not logged, so a wrong one is reported at this call
        // rather than in a test's list of lines.
        EXPECT_EQ(clsid, kHubServerClsid);
        m_log.Add("registry " + std::string(progId) + " " + std::string(description) + " " +
                  std::string(programPath));
    }
    void EnableWriteNotification(HubWriteCallbackFunction, bool convert) override {
        m_log.Add(convert ? "write notification converting" : "write notification");
    }
    void SetVendorInfo(std::string_view vendor) override {
        m_log.Add("vendor " + std::string(vendor));
    }
    bool InitOPCServer(const com::GUID& clsid, com::DWORD rate) override {
        EXPECT_EQ(clsid, kHubServerClsid);
        m_log.Add("init " + std::to_string(rate));
        return initSucceeds;
    }
    void UninitOPCServer() override { m_log.Add("uninit"); }
    // Read when InitOPCServer runs, so a test must clear it before InitInstance. The "init" line
    // is logged either way.
    bool initSucceeds = true;

private:
    Log& m_log;
};

class FakeHost : public IApplicationHost {
public:
    explicit FakeHost(Log& log) : m_log(log) {}
    void ShowMessage(std::wstring_view text) override {
        // Narrows character by character, which keeps the text intact only while the messages are
        // plain ASCII.
        m_log.Add("message " + std::string(text.begin(), text.end()));
    }
    void LoadLanguage(const std::filesystem::path& folder, int language) override {
        m_log.Add("language " + folder.string() + " " + std::to_string(language));
    }
    void StartRegionalSettingsWatcher() override { m_log.Add("regional watcher"); }
    bool CreateMainWindow(CVDocument&) override {
        m_log.Add("main window");
        return true;
    }
    void ReportOpenFailure(const std::filesystem::path& path) override {
        // Logs the file name alone, because the folder changes with the process id and the test
        // and could not be written as fixed expected text.
        m_log.Add("cannot open " + path.filename().string());
    }

private:
    Log& m_log;
};

class LoggedLock : public IInstanceLock {
public:
    explicit LoggedLock(Log& log) : m_log(log) {}
    // Destruction is the release of the lock, so the place of this line in the log shows when the
    // application let go of it.
    ~LoggedLock() override { m_log.Add("unlock"); }

private:
    Log& m_log;
};

class LoggedTags : public testing::ScopedRecordingTags {
public:
    explicit LoggedTags(Log& log) : m_log(log) {}
    void RemoveTag(TagHandle tag) override {
        m_log.Add("remove tag");
        // The removal is still passed on, so that Live() stays in step. A test expects it to be
        // empty after ExitInstance.
        RecordingTags::RemoveTag(tag);
    }

private:
    Log& m_log;
};

class CVAppTest : public ::testing::Test {
protected:
    CVAppTest() {
        // The process id and the test name keep runs apart. Start-up looks for project files in
        // this folder, so a file left by another test could be opened by mistake.
        folder = std::filesystem::temp_directory_path() /
                 ("torvik-app-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    ~CVAppTest() override { std::filesystem::remove_all(folder); }

    // Writes a project of one server, one group and one item. The ProgID is what later tells a
    // test which file was opened, so files that must be told apart need different ones. The
    // temporary stream closes at the end of its statement, so the file is complete on return.
    std::filesystem::path Project(const std::string& name, const std::wstring& progId = L"S") {
        const auto path = folder / name;
        std::ofstream(path) << "<Torvik><Servers><Server ProgID=\""
                            << std::string(progId.begin(), progId.end())
                            << "\"><Groups><Group Name=\"G\"><Items><Item ItemID=\"x\"/>"
                            << "</Items></Group></Groups></Server></Servers></Torvik>";
        return path;
    }
    // The application gets pointers to members of the fixture and must be destroyed before them,
    // which holds as long as tests keep it in a local variable. With lockFree false the lock
    // function returns null, as it would if another copy held the lock.
    std::unique_ptr<CVApp> MakeApp(bool lockFree = true) {
        return std::make_unique<CVApp>(ApplicationServices{
            .toolkit = &toolkit,
            .host = &host,
            .profile = &profile,
            .acquireInstanceLock =
                [this, lockFree](std::wstring_view name) -> std::unique_ptr<IInstanceLock> {
                // Logged before the outcome is known, so a refused attempt shows as well.
                log.Add("lock " + std::string(name.begin(), name.end()));
                if (!lockFree) {
                    return nullptr;
                }
                return std::make_unique<LoggedLock>(log);
            },
            .programFile = folder / "torvik",
            .connector = &connector});
    }
    // Looks at the head of the server list only and gives an empty string when there is no server.
    // The document must exist, so call it after InitInstance has succeeded.
    std::wstring OpenedProgId(const CVApp& app) {
        const CVServer* server = app.Document()->FirstServer();
        return server != nullptr ? server->ProgID() : L"";
    }

    std::filesystem::path folder;
    // Must stay above the fakes: they bind a reference to it when they are constructed and may
    // still log while they are destroyed.
    Log log;
    LoggedTags tags{log};
    FakeToolkit toolkit{log};
    FakeHost host{log};
    system::MemoryProfile profile;
    testing::RecordingConnector connector;
};

TEST_F(CVAppTest, StartsInOrderAndShutsDownWithTagsGoneBeforeTheServer) {
    // With no argument and no recent file, this project can be found only by looking through the
    // folder.
    Project("only.o2w");
    // The 2 comes back at the end of the expected "language" line.
    profile.WriteInt(L"Setting", L"Language", 2);
    {
        // The application is destroyed at the end of this block, so the log is complete, "unlock"
        // included, when it is compared.
        auto app = MakeApp();
        ASSERT_TRUE(app->InitInstance({}));
        EXPECT_EQ(app->ProgramFolder(), folder);
        // The project's single item gives a single tag.
        EXPECT_EQ(tags.Live().size(), 1u);
        app->ExitInstance();
        EXPECT_TRUE(tags.Live().empty());
    }
    const std::vector<std::string> expected = {
        "lock Torvik",
        "registry Velmora.Torvik.1 Velmora-Torvik " + (folder / "torvik").string(),
        "write notification converting",
        "vendor Velmora Systems",
        "init 250",
        "language " + (folder / "Lang").string() + " 2",
        "regional watcher",
        "main window",
        "remove tag",
        "uninit",
        "unlock",
    };
    EXPECT_EQ(log.lines, expected);
    // ExitInstance has run by now, and a project found through the folder is on the recent list
    // like one that was named.
    EXPECT_EQ(profile.GetString(L"Recent File List", L"File1", L""),
              (folder / "only.o2w").wstring());
}

TEST_F(CVAppTest, ASecondCopyStopsAtTheLock) {
    auto app = MakeApp(false);
    EXPECT_FALSE(app->InitInstance({}));
    // The whole log is compared, which also proves that the toolkit was not touched: a second copy
    // must not write the registry or start a server.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"lock Torvik", "message Another Torvik.exe is running!"}));
    EXPECT_EQ(app->Document(), nullptr);
}

TEST_F(CVAppTest, AServerThatCannotStartEndsTheStartUp) {
    toolkit.initSucceeds = false;
    auto app = MakeApp();
    EXPECT_FALSE(app->InitInstance({}));
    EXPECT_EQ(log.lines.back(), "message Failed to InitOPCServer!");
    EXPECT_FALSE(app->ServerStarted());
    // Shutting down after a failed start must be possible and must not undo a server that never
    // started, hence no "uninit" below.
    app->ExitInstance();
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "uninit"), 0);
}

// The three blocks share one folder and one profile, so each starts from what the one before it
// left behind.
TEST_F(CVAppTest, ChoosesTheStartUpProject) {
    const auto fromCommandLine = Project("named.o2w", L"Named");
    const auto recent = Project("recent.o2w", L"Recent");

    {  // the command line wins over the recent list and the folder
        RecentFileList({recent}).Save(profile);
        auto app = MakeApp();
        // The argument with a leading dash is passed over, and the next one is taken as the
        // project.
        ASSERT_TRUE(app->InitInstance({L"-flag", fromCommandLine.wstring()}));
        EXPECT_EQ(OpenedProgId(*app), L"Named");
        EXPECT_EQ(app->RecentFiles().Entries().front(), fromCommandLine);
    }
    {  // then the most recent file
        auto app = MakeApp();
        // Recent is expected although the first block put named.o2w at the front of its own list.
        // That block did not call ExitInstance, and the profile still begins with recent.o2w.
        ASSERT_TRUE(app->InitInstance({}));
        EXPECT_EQ(OpenedProgId(*app), L"Recent");
    }
    {  // a deleted recent file: the first project file the folder lists
        // This leaves named.o2w as the one project file in the folder.
        std::filesystem::remove(recent);
        RecentFileList({recent, fromCommandLine}).Save(profile);
        auto app = MakeApp();
        ASSERT_TRUE(app->InitInstance({}));
        EXPECT_EQ(OpenedProgId(*app), L"Named");
    }
}

TEST_F(CVAppTest, TheFirstProjectTheFolderListsOpensWhenNothingElseNamesOne) {
    Project("b.o2w", L"B");
    // The extension counts in upper case too.
    Project("a.O2W", L"A");
    std::ofstream(folder / "notes.txt") << "not a project";
    // A folder with a project's extension must not be taken for a project.
    std::filesystem::create_directory(folder / "dir.o2w");
    std::wstring firstListed;
    // The order of a directory iterator is unspecified, so the test walks the folder itself to
    // learn which of the two files comes first. Nothing may be created or removed in the folder
    // between this walk and InitInstance.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() != ".txt") {
            firstListed = entry.path().stem() == "b" ? L"B" : L"A";
            break;
        }
    }
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance({}));
    EXPECT_EQ(OpenedProgId(*app), firstListed);
}

TEST_F(CVAppTest, WithoutAnyProjectTheHubStartsEmpty) {
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance({}));
    EXPECT_EQ(app->Document()->ServerCount(), 0);
    EXPECT_FALSE(app->Document()->IsModified());
}

TEST_F(CVAppTest, AStartUpProjectThatCannotBeOpenedEndsTheStartUp) {
    auto app = MakeApp();
    // A project named on the command line must open. Unlike a deleted recent file, a missing one
    // ends the start-up instead of leading to the next choice.
    EXPECT_FALSE(app->InitInstance({(folder / "missing.o2w").wstring()}));
    EXPECT_EQ(log.lines.back(), "cannot open missing.o2w");
}

TEST_F(CVAppTest, ReadingAProjectSetsTheApplicationsWebSwitch) {
    const auto path = folder / "web.o2w";
    // A root element with attributes and no servers is a valid project. EnableWeb 1 reaches the
    // application, and IsAsyn20 0 becomes the synchronous write mode of the document.
    std::ofstream(path) << "<Torvik EnableWeb=\"1\" IsAsyn20=\"0\"/>";
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance({path.wstring()}));
    EXPECT_EQ(app->WebEnabled(), 1);
    EXPECT_EQ(app->Document()->WebWriteMode(), kWebWriteSync);
}

// Uses the real lock function, with XDG_RUNTIME_DIR pointed at the test's folder so that a Torvik
// running on the same machine does not interfere.
TEST_F(CVAppTest, TheSystemLockKeepsASecondCopyOutUntilTheFirstEnds) {
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    // The text is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer is only compared with null.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    {
        auto first = AcquireSystemInstanceLock(kInstanceLockName);
        ASSERT_NE(first, nullptr);
        // The lock is refused even to the process that already holds it.
        EXPECT_EQ(AcquireSystemInstanceLock(kInstanceLockName), nullptr);
        first.reset();
        // The new lock is a temporary and is released at the end of this statement.
        EXPECT_NE(AcquireSystemInstanceLock(kInstanceLockName), nullptr);
    }
    // The environment belongs to the whole process, so later tests would see the change. A
    // variable that was not set is removed again rather than left empty.
    if (previous != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST(RecentFileList, RoundTripsThroughTheProfile) {
    system::MemoryProfile profile;
    profile.WriteString(L"Recent File List", L"File1", L"/p/new.o2w");
    profile.WriteString(L"Recent File List", L"File3", L"/p/old.o2w");  // File2 is missing
    profile.WriteString(L"Recent File List", L"File4", L"/p/OLD.o2w");
    RecentFileList list;
    // Loading steps over the missing File2 and goes on to File4. Paths that differ only in case
    // stay separate entries.
    list.Load(profile);
    EXPECT_EQ(list.Entries(),
              (std::vector<std::filesystem::path>{"/p/new.o2w", "/p/old.o2w", "/p/OLD.o2w"}));
    // Saving closes the gap: old.o2w moves from File3 to File2, OLD.o2w moves to File3, and File4
    // must no longer be there, so the default "none" comes back.
    list.Save(profile);
    EXPECT_EQ(profile.GetString(L"Recent File List", L"File2", L""), L"/p/old.o2w");
    EXPECT_EQ(profile.GetString(L"Recent File List", L"File4", L"none"), L"none");
}

TEST(RecentFileList, KeepsFourNewestWithoutDuplicates) {
    RecentFileList list({"/p/a.o2w", "/p/b.o2w"});
    EXPECT_EQ(list.Entries(), (std::vector<std::filesystem::path>{"/p/a.o2w", "/p/b.o2w"}));
    // Starting from a, b the list becomes c, a, b, then d, c, a, b, then e, d, c, a as b falls off
    // the end. The last path is normalized to /p/b.o2w and pushes a out, which leaves b, e, d, c.
    for (const char* path : {"/p/c.o2w", "/p/d.o2w", "/p/e.o2w", "/p/./b.o2w"}) {
        list.Add(path);
    }
    EXPECT_EQ(list.Entries(),
              (std::vector<std::filesystem::path>{"/p/b.o2w", "/p/e.o2w", "/p/d.o2w", "/p/c.o2w"}));
}

TEST(RecentFileList, KeepsAPathTypedRelativeAsAnAbsolutePath) {
    const std::filesystem::path typed = "projects/../p.o2w";
    RecentFileList list;
    // The path is made absolute against the current directory and "projects/.." is folded away, so
    // the stored entry does not depend on where the program is started next.
    list.Add(typed);
    system::MemoryProfile profile;
    list.Save(profile);
    EXPECT_EQ(profile.GetString(L"Recent File List", L"File1", L""),
              (std::filesystem::current_path() / "p.o2w").wstring());
}

}  // namespace
}  // namespace torvik::app
