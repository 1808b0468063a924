/*
 * Drives CVHubService through posted messages, its watchdog and its first showing, with a fake
 * connector, a fake clock and a recording view around a real document. The fixture routes the
 * loop's messages to service.HandleMessage, so a test posts a message or advances the clock and
 * then pumps the loop on its own thread. Connector calls come back as ordered strings and view
 * updates as hint numbers, which the tests compare whole. The web tests put a second service over
 * the same document, with its own folder and port, and read the outcome from the captured events.
 */
#include "main/service/hub_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "app/group.h"
#include "app/item.h"
#include "app/server.h"
#include "common/capture_event_sink.h"
#include "common/fake_clock.h"

namespace torvik::service {
namespace {

namespace fs = std::filesystem;

// Records what the service asks of source servers; a server is alive when its ProgID is in
// `alive`. A connect may run a hook on the worker thread while the document is busy.
class FakeConnector final : public app::IServerConnector {
public:
    // The hook runs before the call is recorded, so a disconnect made while connecting would be
    // listed ahead of "connect ...". The shutdown test relies on this order.
    void ConnectWithGroups(app::CVServer& server) override {
        if (duringConnect) {
            duringConnect(server);
        }
        Record("connect " + Name(server));
    }
    void DisconnectWithGroups(app::CVServer& server) override {
        Record("disconnect " + Name(server));
    }
    void AddItems(app::CVGroup&, std::span<app::CVItem* const>) override {}
    void RemoveItems(app::CVGroup&, std::span<app::CVItem* const>) override {}
    void AddGroup(app::CVServer&, app::CVGroup&) override {}
    void ReAddItems(app::CVGroup&) override {}
    app::CVGroup* CloneGroup(app::CVGroup&) override { return nullptr; }
    void RemoveGroup(app::CVGroup&) override {}
    void ReleaseServer(app::CVServer&) override {}
    bool IsAlive(app::CVServer& server) override { return alive.contains(server.ProgID()); }

    // Returns a copy taken under the lock, so a test can compare it while the worker thread still
    // appends.
    std::vector<std::string> Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    // Starts empty, so a server counts as dead until a test lists it. It is read without the mutex
    // and must be filled before a check can run.
    std::set<std::wstring> alive;
    std::function<void(app::CVServer&)> duringConnect;

private:
    // Narrows character by character, which keeps ASCII ProgIDs such as Dead.1 intact.
    static std::string Name(const app::CVServer& server) {
        return std::string(server.ProgID().begin(), server.ProgID().end());
    }
    void Record(std::string call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    // Guards m_calls: the worker thread and the test thread.
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

class RecordingView final : public app::IDocumentView {
public:
    // Keeps just the number, in order of arrival. There is no lock, so updates must come on the
    // thread that reads the hints.
    void OnUpdate(const app::UpdateHint& hint) override { hints.push_back(hint.number); }
    std::vector<int> hints;
};

class HubServiceTest : public ::testing::Test {
protected:
    HubServiceTest() {
        document.AddView(&view);
        loop.SetMessageHandler([this](system::UINT m, system::WPARAM w, system::LPARAM l) {
            service.HandleMessage(m, w, l);
        });
    }
    // The view is declared after the document and so is destroyed before it; unless it is removed
    // here, the document would be left with a pointer to a dead view.
    ~HubServiceTest() override {
        service.Close();
        document.RemoveView(&view);
    }

    // Tests use the returned pointer but do not delete it: the record is left to the document.
    app::CVServer* AddServer(std::wstring_view progId) {
        auto* server = new app::CVServer();
        server->SetProgID(progId);
        document.InsertServer(server, false);
        return server;
    }
    template <class Record>
    static system::LPARAM Param(const Record* record) {
        // A message carries the record's identity, which the service has to match against the
        // project's records; the tests with a stranger depend on that lookup.
        return static_cast<system::LPARAM>(record->Identity());
    }

    // The order of these members matters: later ones take pointers to earlier ones, and
    // destruction in reverse takes the service down before the document, connector and loop it
    // uses.
    test::CaptureEventSink events;
    system::FakeClock clock;
    system::ThreadMessageLoop loop{clock};
    FakeConnector connector;
    app::CVDocument document{{.connector = &connector, .loop = &loop}};
    RecordingView view;
    system::MemoryProfile profile;
    CVHubService service{{.document = &document,
                          .loop = &loop,
                          .connector = &connector,
                          .profile = &profile,
                          .programFolder = "/nonexistent/torvik",
                          .portOverride = std::nullopt,
                          .writer = nullptr,
                          .lookUpHost = {}}};
};

TEST(PortOfChoice, MapsTheFiveChoicesAndFallsBackTo80) {
    // Choices 0 to 4 have ports of their own. 5 is the first value past the range, 7 lies further
    // out and -1 below it; all three give 80, the port of choice 0.
    const std::pair<int, int> cases[] = {{0, 80},   {1, 81}, {2, 8080}, {3, 8086},
                                         {4, 8088}, {5, 80}, {7, 80},   {-1, 80}};
    for (const auto& [choice, port] : cases) {
        EXPECT_EQ(PortOfChoice(choice), port) << "choice " << choice;
    }
}

TEST(StartupReport, NamesTheProjectThatStartUpFound) {
    const fs::path folder =
        fs::temp_directory_path() / ("torvik-report-" + std::to_string(getpid()));
    const fs::path withProject = folder / "with";
    const fs::path empty = folder / "empty";
    fs::create_directories(withProject);
    fs::create_directories(empty);
    std::ofstream(withProject / "plant.o2w") << "<Torvik/>";
    const fs::path recent = withProject / "plant.o2w";
    const fs::path gone = folder / "gone.o2w";

    // The rows follow the order of precedence: an existing recent file wins, then a project found
    // in the program folder. With neither, the failure names the recent file, and with no recent
    // file at all there is nothing to report.
    const struct {
        const char* name;
        std::vector<fs::path> recentFiles;
        fs::path programFolder;
        std::optional<StartupEvent> expected;
    } cases[] = {
        {"recent file exists",
         {recent},
         empty,
         StartupEvent{0, L"Load '" + recent.wstring() + L"' successfully!"}},
        {"recent file gone, project in folder",
         {gone},
         withProject,
         StartupEvent{0, L"Load '" + (withProject / "plant.o2w").wstring() + L"' successfully!"}},
        {"recent file gone, folder empty",
         {gone},
         empty,
         StartupEvent{1, L"Failed to load '" + gone.wstring() + L"'!"}},
        {"no recent file, folder empty", {}, empty, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartupReport(c.recentFiles, c.programFolder), c.expected);
    }
    fs::remove_all(folder);
}

TEST_F(HubServiceTest, WatchdogReconnectsEveryServerThatFailsTheCheck) {
    AddServer(L"Dead.1");
    AddServer(L"Alive.1");
    connector.alive = {L"Alive.1"};

    service.Watchdog();

    // Comparing the whole list also fixes the order, disconnect before connect, and shows that
    // Alive.1 was left alone.
    EXPECT_EQ(connector.Calls(), (std::vector<std::string>{"disconnect Dead.1", "connect Dead.1"}));
}

TEST_F(HubServiceTest, WatchdogRestsOnceTheServiceIsEnding) {
    AddServer(L"Dead.1");
    // The dead server would be reconnected as in the test above, so an empty call list can only
    // come from the quit request.
    loop.RequestQuit();
    service.Watchdog();
    EXPECT_TRUE(connector.Calls().empty());
}

TEST_F(HubServiceTest, WatchdogRunsEveryThirtySecondsAfterTheFirstShowing) {
    AddServer(L"Dead.1");
    service.FirstShow({});
    // One millisecond short of the period nothing has run, which also shows that the first showing
    // makes no pass of its own.
    clock.Advance(kWatchdogPeriodMs - 1);
    loop.PumpPending();
    EXPECT_TRUE(connector.Calls().empty());
    clock.Advance(1);
    loop.PumpPending();
    EXPECT_EQ(connector.Calls(), (std::vector<std::string>{"disconnect Dead.1", "connect Dead.1"}));
}

TEST_F(HubServiceTest, ShutdownRequestDisconnectsTheServerAndRedraws) {
    app::CVServer* server = AddServer(L"Sim.1");
    // The view was attached when the server was inserted, so hints from that are dropped before
    // the exact comparison below.
    view.hints.clear();

    loop.PostMessage(WM_SERVER_SHUTDOWN, 0, Param(server));
    loop.PumpPending();

    EXPECT_EQ(connector.Calls(), (std::vector<std::string>{"disconnect Sim.1"}));
    EXPECT_EQ(view.hints, (std::vector<int>{app::kHintRedrawTree, app::kHintRedrawItems}));
}

TEST_F(HubServiceTest, ShutdownRequestOfAServerNoLongerInTheProjectIsIgnored) {
    // Never inserted into the document, so its identity matches no server there.
    app::CVServer stranger;
    loop.PostMessage(WM_SERVER_SHUTDOWN, 0, Param(&stranger));
    loop.PumpPending();
    EXPECT_TRUE(connector.Calls().empty());
}

TEST_F(HubServiceTest, ShutdownRequestDuringAConnectionRequestWaitsForItsEnd) {
    app::CVServer* server = AddServer(L"Sim.1");
    // The server asks to shut down while it is being connected: the message is dispatched by
    // the pump inside the connection request, when the disconnect must not run yet.
    std::promise<void> handled;
    // Replaces the fixture's handler to tell the connecting thread when the message has been
    // handled. The promise can be set once, so a second message reaching this handler would throw.
    loop.SetMessageHandler([&](system::UINT m, system::WPARAM w, system::LPARAM l) {
        service.HandleMessage(m, w, l);
        handled.set_value();
    });
    connector.duringConnect = [&](app::CVServer& s) {
        loop.PostMessage(WM_SERVER_SHUTDOWN, 0, Param(&s));
        // Holds the connection request open until the pump has handled the message; the bound
        // keeps a pump that never runs from hanging the test.
        handled.get_future().wait_for(std::chrono::seconds(10));
    };

    document.ConnectServer(server);
    EXPECT_EQ(connector.Calls(), (std::vector<std::string>{"connect Sim.1"}));

    // The postponed request is tried again after this period, when the document is no longer busy,
    // and the disconnect goes through.
    clock.Advance(kShutdownRetryPeriodMs);
    loop.PumpPending();
    EXPECT_EQ(connector.Calls(), (std::vector<std::string>{"connect Sim.1", "disconnect Sim.1"}));
}

TEST_F(HubServiceTest, ItemChangedRedrawsTheItemAndMarksTheProjectModified) {
    app::CVServer* server = AddServer(L"Sim.1");
    auto* group = new app::CVGroup(server);
    server->LinkGroup(group);
    auto* item = new app::CVItem(group);
    group->LinkItem(item);
    // Building the records may itself modify the project and update the view, so both are reset
    // before the messages are posted.
    document.SetModified(false);
    view.hints.clear();

    // Names the group as its parent but is not linked into it, so being in the group's list is
    // what counts.
    app::CVItem stranger(group);
    loop.PostMessage(WM_ITEM_CHANGED, 0, Param(&stranger));
    loop.PumpPending();
    EXPECT_FALSE(document.IsModified());

    loop.PostMessage(WM_ITEM_CHANGED, 0, Param(item));
    loop.PumpPending();
    EXPECT_EQ(view.hints, (std::vector<int>{app::kHintItemChanged}));
    EXPECT_TRUE(document.IsModified());
}

class HubServiceWebTest : public HubServiceTest {
protected:
    HubServiceWebTest() {
        fs::create_directories(m_folder);
        // A copy, because the service rewrites the WSDL in its web root and must not touch the
        // source tree.
        fs::copy(fs::path(TORVIK_SOURCE_DIR) / "www", m_folder / "www",
                 fs::copy_options::recursive);
    }
    ~HubServiceWebTest() override {
        // Stops serving before the folder is removed. The base destructor then closes the other
        // service.
        web.Close();
        fs::remove_all(m_folder);
    }

    // Declared before web, whose initialiser reads it. The folder is created only in the
    // constructor body, after web exists, so constructing the service must not depend on its
    // files.
    const fs::path m_folder =
        fs::temp_directory_path() / ("torvik-hub-web-" + std::to_string(getpid()));
    // Port 0 lets the system pick a free port, which WebPort() then reports, and the fixed host
    // identity avoids a real name lookup.
    CVHubService web{{.document = &document,
                      .loop = &loop,
                      .connector = &connector,
                      .profile = &profile,
                      .programFolder = m_folder,
                      .portOverride = 0,
                      .writer = nullptr,
                      .lookUpHost = [] {
                          return std::optional(web::HostIdentity{"localhost", {127, 0, 0, 1}});
                      }}};
};

TEST_F(HubServiceWebTest, StartsTheWebServiceWhenTheProjectEnablesItAndSaysWhere) {
    document.SetWebEnabled(1);
    web.FirstShow({});

    ASSERT_NE(web.WebPort(), 0);
    const auto logged = events.Events();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].kind, 0);
    EXPECT_EQ(logged[0].text, L"Web Server Listening Port:" + std::to_wstring(web.WebPort()));

    // The fixture's destructor closes it again, so Close must bear being called twice.
    web.Close();
    EXPECT_EQ(web.WebPort(), 0);
}

TEST_F(HubServiceWebTest, LeavesTheWebServiceOffWhenTheProjectDoesNot) {
    document.SetWebEnabled(0);
    web.FirstShow({});
    EXPECT_EQ(web.WebPort(), 0);
    EXPECT_TRUE(events.Events().empty());
}

TEST_F(HubServiceWebTest, SaysSoWhenTheWebServiceCannotStart) {
    document.SetWebEnabled(1);
    // Differs from web only in its host lookup, which finds nothing, so the failed start comes
    // from that.
    CVHubService nameless{{.document = &document,
                           .loop = &loop,
                           .connector = &connector,
                           .profile = &profile,
                           .programFolder = m_folder,
                           .portOverride = 0,
                           .writer = nullptr,
                           .lookUpHost = [] { return std::optional<web::HostIdentity>(); }}};
    nameless.FirstShow({});

    EXPECT_EQ(nameless.WebPort(), 0);
    const auto logged = events.Events();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].kind, 1);
    // A position of 0 means the text begins with this phrase; what follows it is left open.
    EXPECT_EQ(logged[0].text.find(L"Web Server did not start"), 0u);
}

}  // namespace
}  // namespace torvik::service
