/*
 * Tests HubController on a message loop driven by a fake clock, with fakes in place of the source
 * servers, the host and the hub's own server. A test puts servers into the document, then calls
 * the hub or posts it a message, moves the clock and pumps the loop. It then compares what the
 * connector, the view and the event sink recorded. The clock has to move before the loop is
 * pumped, since timers are seen as due only by a pump that follows. The web tests add a program
 * folder on disk, and one of them talks to the running service over HTTP.
 */
#include "hub/hub_controller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <latch>
#include <set>

#include "app/group.h"
#include "app/item.h"
#include "app/server.h"
#include "common/capture_event_sink.h"
#include "common/fake_clock.h"
#include "http_test_client.h"
#include "hub/first_showing.h"
#include "hub_fakes.h"
#include "platform/com/safearray.h"
#include "web/soap/xmlda_conventions.h"

namespace torvik::hub {
namespace {

namespace fs = std::filesystem;

// Records what the service asks of source servers. A connect may run a hook on the worker
// thread while the document is busy.
class FakeConnector final : public app::IServerConnector {
public:
    void ConnectWithGroups(app::CVServer& server) override {
        // The hook runs before the call is recorded, so a disconnect that slipped in during the
        // hook would stand ahead of this connect in Calls().
        if (duringConnect) {
            duringConnect(server);
        }
        Record("connect " + Name(server));
    }
    void DisconnectWithGroups(app::CVServer& server) override {
        Record("disconnect " + Name(server));
    }
    // The overrides that do nothing leave no trace in Calls(), so the exact comparisons in the
    // tests cover server connects and disconnects alone.
    void AddItems(app::CVGroup&, std::span<app::CVItem* const>) override {}
    void RemoveItems(app::CVGroup&, std::span<app::CVItem* const>) override {}
    void AddGroup(app::CVServer&, app::CVGroup&) override {}
    void ReAddItems(app::CVGroup&) override {}
    app::CVGroup* CloneGroup(app::CVGroup&) override { return nullptr; }
    void RemoveGroup(app::CVGroup&) override {}
    void ReleaseServer(app::CVServer&) override {}

    // Returns a copy made under the lock, so the test can compare it while a worker thread goes on
    // recording.
    std::vector<std::string> Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    // m_mutex does not cover this hook: set it before the connection starts.
    std::function<void(app::CVServer&)> duringConnect;

private:
    static std::string Name(const app::CVServer& server) {
        // Narrows character by character, which keeps the text intact only for ASCII ProgIDs such
        // as those used here.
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
    // Keeps the numbers in order of arrival. Tests that compare them clear the list after their
    // set-up, so that hints from inserting servers do not count.
    void OnUpdate(const app::UpdateHint& hint) override { hints.push_back(hint.number); }
    std::vector<int> hints;
};

// When the program under test "started": long before any test runs.
constexpr com::FILETIME kProgramStart{0x5A2C1000, 0x01DA6F00};

// A started hub on an empty project, with the port the system picks; a server answers the
// watchdog's probe as alive when its ProgID is in `alive`, and the probe of a server in
// `silent` answers only once `released` is set.
class HubControllerTest : public ::testing::Test {
protected:
    // The hub receives pointers to the fixture's members and a probe that captures `this`, so
    // those members must outlive it. The parameters exist for the web tests, which need a real
    // program folder and a host lookup they can make fail.
    explicit HubControllerTest(fs::path programFile = "/nonexistent/torvik/torvik",
                               web::HostLookup lookUpHost = {})
        : hub({.loop = &loop,
               .profile = &profile,
               .events = &events,
               .host = &host,
               .server = &server,
               .connector = &connector,
               .livenessProbe = [this](const app::CVServer& s) { return Probe(s); },
               .acquireInstanceLock = &test::AnyInstanceLock,
               .programFile = std::move(programFile),
               .portOverride = 0,
               .lookUpHost = std::move(lookUpHost),
               .registerSimulation = false,
               .startTime = kProgramStart}) {
        document.AddView(&view);
        // Posted messages reach the hub only through this handler. A test that replaces it must
        // still pass the message on to HandleMessage.
        loop.SetMessageHandler([this](system::UINT m, system::WPARAM w, system::LPARAM l) {
            hub.HandleMessage(m, w, l);
        });
    }
    // Runs before the members are destroyed, so the document is still there to let go of the view.
    ~HubControllerTest() override { document.RemoveView(&view); }

    // The ProgID serves as the server's key in the tests: Probe looks it up in `alive` and
    // `silent`, and the connector writes it into its calls.
    app::CVServer* AddServer(std::wstring_view progId) {
        auto* server = new app::CVServer();
        server->SetProgID(progId);
        document.InsertServer(server, false);
        return server;
    }
    // The answer is settled here, before the probe is handed over. The returned function runs on
    // another thread and so reads neither the sets nor the server.
    std::function<bool()> Probe(const app::CVServer& server) {
        const bool answer = alive.contains(server.ProgID());
        if (!silent.contains(server.ProgID())) {
            return [answer] { return answer; };
        }
        // Copies the shared pointer, so the latch lives as long as a probe still waiting on it,
        // even past the end of the fixture.
        return [answer, released = released] {
            released->wait();
            return answer;
        };
    }
    // Pumps until the watchdog's pass has all its answers (bounded).
    void PumpUntilProbed() {
        // The limit of 1000 turns makes a probe that never answers end in a failed expectation and
        // not in a hung run.
        for (int i = 0; i < 1000 && hub.WatchdogProbing(); ++i) {
            loop.PumpOne(std::chrono::milliseconds(10));
        }
    }
    template <class Record>
    static system::LPARAM Param(const Record* record) {
        // A message names its record by Identity(). The hub has to find that record in the project
        // before acting, which the tests with a `stranger` check.
        return static_cast<system::LPARAM>(record->Identity());
    }

    test::CaptureEventSink events;
    system::FakeClock clock;
    system::ThreadMessageLoop loop{clock};
    FakeConnector connector;
    // Empty by default, so a server fails its probe unless the test lists it here.
    std::set<std::wstring> alive;
    // Decides only when a probe answers, not what it answers: a server in both sets says it is
    // alive, but late.
    std::set<std::wstring> silent;
    std::shared_ptr<std::latch> released = std::make_shared<std::latch>(1);
    RecordingView view;
    system::MemoryProfile profile;
    test::QuietHost host;
    test::FakeHubServer server;
    // Declared after the members it points to, so that it is built after them and destroyed before
    // them.
    HubController hub;
    // Must stay below `hub`, because members are initialised in order of declaration and this one
    // needs the finished hub.
    app::CVDocument& document = test::StartedDocument(hub);
};

TEST(PortOfChoice, MapsTheFiveChoicesAndFallsBackTo80) {
    // Choices 0 to 4 have ports of their own, for example 3 gives 8086. 5, 7 and -1 lie outside
    // that range on both sides.
    const std::pair<int, int> cases[] = {{0, 80},   {1, 81}, {2, 8080}, {3, 8086},
                                         {4, 8088}, {5, 80}, {7, 80},   {-1, 80}};
    for (const auto& [choice, port] : cases) {
        EXPECT_EQ(PortOfChoice(choice), port) << "choice " << choice;
    }
}

TEST(StartupReport, NamesTheProjectThatStartUpFound) {
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path folder =
        fs::temp_directory_path() / ("torvik-report-" + std::to_string(getpid()));
    const fs::path withProject = folder / "with";
    const fs::path empty = folder / "empty";
    fs::create_directories(withProject);
    fs::create_directories(empty);
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before any case looks for it.
    std::ofstream(withProject / "plant.o2w") << "<Torvik/>";
    const fs::path recent = withProject / "plant.o2w";
    const fs::path gone = folder / "gone.o2w";

    // The event's number is 0 for a loaded project and 1 for a failure. When the recent file is
    // gone but the folder holds a project, only the success is reported; the missing file is named
    // only when nothing else is found.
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

TEST_F(HubControllerTest, WatchdogReconnectsEveryServerThatFailsTheCheck) {
    AddServer(L"Dead.1");
    AddServer(L"Alive.1");
    alive = {L"Alive.1"};

    hub.WatchdogTick();
    EXPECT_TRUE(connector.Calls().empty());  // the probes answer on threads of their own
    PumpUntilProbed();

    // The exact list also shows that Alive.1 was left alone and that the disconnect comes before
    // the connect.
    EXPECT_EQ(connector.Calls(), (std::vector<std::string>{"disconnect Dead.1", "connect Dead.1"}));
}

TEST_F(HubControllerTest, WatchdogTakesAProbeThatDoesNotAnswerInTimeAsFailed) {
    AddServer(L"Stalled.1");
    // The server would answer that it is alive, so a reconnect can only come from the time limit.
    alive = {L"Stalled.1"};
    silent = {L"Stalled.1"};

    hub.WatchdogTick();
    // One millisecond short of the limit the pass is still open; at exactly kLivenessTimeoutMs the
    // probe counts as failed.
    clock.Advance(kLivenessTimeoutMs - 1);
    loop.PumpPending();
    EXPECT_TRUE(connector.Calls().empty());
    EXPECT_TRUE(hub.WatchdogProbing());
    clock.Advance(1);
    loop.PumpPending();

    EXPECT_FALSE(hub.WatchdogProbing());
    EXPECT_EQ(connector.Calls(),
              (std::vector<std::string>{"disconnect Stalled.1", "connect Stalled.1"}));
    // Without this the probe's thread would wait on the latch for good.
    released->count_down();  // its late answer changes nothing
}

TEST_F(HubControllerTest, WatchdogRestsOnceTheServiceIsEnding) {
    AddServer(L"Dead.1");
    loop.RequestQuit();
    hub.WatchdogTick();
    EXPECT_TRUE(connector.Calls().empty());
}

TEST_F(HubControllerTest, WatchdogRunsEveryThirtySecondsAfterTheFirstShowing) {
    AddServer(L"Dead.1");
    // The period counts from this call: nothing happens at kWatchdogPeriodMs - 1, and the pass
    // starts one millisecond later.
    hub.FirstShow();
    clock.Advance(kWatchdogPeriodMs - 1);
    loop.PumpPending();
    EXPECT_TRUE(connector.Calls().empty());
    clock.Advance(1);
    loop.PumpPending();
    // The timer only starts the probes, so their answers have to be pumped in before the calls are
    // compared.
    PumpUntilProbed();
    EXPECT_EQ(connector.Calls(), (std::vector<std::string>{"disconnect Dead.1", "connect Dead.1"}));
}

TEST_F(HubControllerTest, ShutdownRequestDisconnectsTheServerAndRedraws) {
    app::CVServer* server = AddServer(L"Sim.1");
    view.hints.clear();

    loop.PostMessage(WM_SERVER_SHUTDOWN, 0, Param(server));
    loop.PumpPending();

    // No connect follows: a server that asked to shut down is not reconnected by this request.
    EXPECT_EQ(connector.Calls(), (std::vector<std::string>{"disconnect Sim.1"}));
    EXPECT_EQ(view.hints, (std::vector<int>{app::kHintRedrawTree, app::kHintRedrawItems}));
}

TEST_F(HubControllerTest, ShutdownRequestOfAServerNoLongerInTheProjectIsIgnored) {
    app::CVServer stranger;
    loop.PostMessage(WM_SERVER_SHUTDOWN, 0, Param(&stranger));
    loop.PumpPending();
    EXPECT_TRUE(connector.Calls().empty());
}

TEST_F(HubControllerTest, ShutdownRequestDuringAConnectionRequestWaitsForItsEnd) {
    app::CVServer* server = AddServer(L"Sim.1");
    // The server asks to shut down while it is being connected: the message is dispatched by
    // the pump inside the connection request, when the disconnect must not run yet.
    std::promise<void> handled;
    // Replaces the fixture's handler to learn when the hub has dealt with the message. A promise
    // can be set only once, so the test posts a single message.
    loop.SetMessageHandler([&](system::UINT m, system::WPARAM w, system::LPARAM l) {
        hub.HandleMessage(m, w, l);
        handled.set_value();
    });
    connector.duringConnect = [&](app::CVServer& s) {
        loop.PostMessage(WM_SERVER_SHUTDOWN, 0, Param(&s));
        // Holds the connection open until the message has been handled, which forces the overlap
        // under test. The limit of ten seconds keeps a pump that never dispatches from blocking
        // the test for good.
        handled.get_future().wait_for(std::chrono::seconds(10));
    };

    document.ConnectServer(server);
    // A disconnect run too early would appear before the connect, because the hook runs before the
    // connect is recorded.
    EXPECT_EQ(connector.Calls(), (std::vector<std::string>{"connect Sim.1"}));

    // The request was put off, not dropped: it is tried again once the retry period has passed.
    clock.Advance(kShutdownRetryPeriodMs);
    loop.PumpPending();
    EXPECT_EQ(connector.Calls(), (std::vector<std::string>{"connect Sim.1", "disconnect Sim.1"}));
}

TEST_F(HubControllerTest, ItemChangedRedrawsTheItemAndMarksTheProjectModified) {
    app::CVServer* server = AddServer(L"Sim.1");
    auto* group = new app::CVGroup(server);
    server->LinkGroup(group);
    auto* item = new app::CVItem(group);
    group->LinkItem(item);
    // Clears what the set-up may have marked, so that a modified document later on can only come
    // from the message.
    document.SetModified(false);
    view.hints.clear();

    // Names a group of the project as its parent but is never linked into it, so a parent alone
    // must not make the hub accept an item.
    app::CVItem stranger(group);
    loop.PostMessage(WM_ITEM_CHANGED, 0, Param(&stranger));
    loop.PumpPending();
    EXPECT_FALSE(document.IsModified());

    loop.PostMessage(WM_ITEM_CHANGED, 0, Param(item));
    loop.PumpPending();
    // The list was not cleared after the stranger's message, so a single hint also proves that the
    // stranger caused no redraw.
    EXPECT_EQ(view.hints, (std::vector<int>{app::kHintItemChanged}));
    EXPECT_TRUE(document.IsModified());
}

// A started hub whose program folder holds a copy of the web root; the host lookup answers
// the loopback host while `hostKnown` is set.
class HubControllerWebTest : public HubControllerTest {
protected:
    // The base class, and the hub with it, is built before the folder is filled and before
    // `hostKnown` exists. The hub must therefore neither read the web root nor call the lookup
    // until a test starts the service.
    HubControllerWebTest()
        : HubControllerTest(Folder() / "torvik", [this] {
              return hostKnown ? std::optional(web::HostIdentity{"localhost", {127, 0, 0, 1}})
                               : std::nullopt;
          }) {
        fs::create_directories(Folder());
        fs::copy(fs::path(TORVIK_SOURCE_DIR) / "www", Folder() / "www",
                 fs::copy_options::recursive);
    }
    ~HubControllerWebTest() override {
        // Stops the service before its files are removed and while `hostKnown`, which the lookup
        // reads, still exists.
        hub.StopWeb();
        fs::remove_all(Folder());
    }

    // Static because the constructor needs the path before the base class is built. Tests in one
    // process share the path, so each must remove the folder or the next copy would meet existing
    // files.
    static fs::path Folder() {
        return fs::temp_directory_path() / ("torvik-hub-web-" + std::to_string(getpid()));
    }

    // Atomic, so a lookup on another thread can read it while the test changes it.
    std::atomic<bool> hostKnown{true};
};

TEST_F(HubControllerWebTest, StartsTheWebServiceWhenTheProjectEnablesItAndSaysWhere) {
    // Has to come before FirstShow, which starts the service only if the project enables it.
    document.SetWebEnabled(1);
    hub.FirstShow();

    ASSERT_NE(hub.WebPort(), 0);
    const auto logged = events.Events();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].kind, 0);
    EXPECT_EQ(logged[0].text, L"Web Server Listening Port:" + std::to_wstring(hub.WebPort()));

    hub.StopWatchdogAndWeb();
    // WebPort() is 0 while no service runs, so these tests also use it to tell whether one is
    // running.
    EXPECT_EQ(hub.WebPort(), 0);
}

TEST_F(HubControllerWebTest, AnswersWhileTheStartUpProjectsServersAreConnected) {
    const fs::path project = Folder() / "plant.o2w";
    std::ofstream(project) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<Torvik EnableWeb=\"1\" IsAsyn20=\"1\"><Servers>"
                              "<Server ID=\"1\" ProgID=\"Far.Away.1\" RemoteMachine=\"\"><Groups/>"
                              "</Server></Servers></Torvik>\n";
    // Stays 0 if the hook never runs, so the check below also fails when no server was connected.
    int portWhileConnecting = 0;
    connector.duringConnect = [&](app::CVServer&) { portWhileConnecting = hub.WebPort(); };

    ASSERT_TRUE(hub.App()->OpenProject(project));

    EXPECT_NE(portWhileConnecting, 0);
    hub.FirstShow();  // finds it running: no second start
    EXPECT_EQ(hub.WebPort(), portWhileConnecting);
    const auto logged = events.Events();
    // Counts only the web service's own lines, since opening a project may log others.
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const auto& e) { return e.text.starts_with(L"Web Server"); }),
              1);
}

TEST_F(HubControllerWebTest, LeavesTheWebServiceOffWhenTheProjectDoesNot) {
    document.SetWebEnabled(0);
    hub.FirstShow();
    EXPECT_EQ(hub.WebPort(), 0);
    EXPECT_TRUE(events.Events().empty());
}

TEST_F(HubControllerWebTest, RestartsTheWebServiceOnAnotherPort) {
    ASSERT_TRUE(hub.StartWeb(0));
    const int first = hub.WebPort();
    ASSERT_NE(first, 0);

    ASSERT_TRUE(hub.RestartWeb(0));
    // Asks only for some port: the system may pick the first number again.
    EXPECT_NE(hub.WebPort(), 0);
    EXPECT_EQ(events.Events().size(), 2u);  // one "listening" line per start
}

TEST_F(HubControllerWebTest, SaysSoWhenTheWebServiceCannotStart) {
    document.SetWebEnabled(1);
    // The lookup now answers nullopt, which makes the start fail although the project enables the
    // service.
    hostKnown = false;
    hub.FirstShow();

    EXPECT_EQ(hub.WebPort(), 0);
    const auto logged = events.Events();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].kind, 1);
    // Position 0 means the text starts with these words; what follows them is left open.
    EXPECT_EQ(logged[0].text.find(L"Web Server did not start"), 0u);
}

// The web service tells the program's start time, not its own, and sends arrays in the form
// the profile chooses.
TEST_F(HubControllerWebTest, GetStatusTellsTheProgramStartAndTheProfileChoosesTheArrayForm) {
    auto* group = new app::CVGroup(AddServer(L"Sim.1"));
    group->Server()->LinkGroup(group);
    auto* item = new app::CVItem(group);
    item->SetItemID(L"Profile");
    group->LinkItem(item);
    // The fake connector's AddItems does nothing, so the test marks the item as added itself.
    item->SetAdded(true);
    com::SAFEARRAYBOUND bound{2, 0};
    com::SAFEARRAY* array = com::SafeArrayCreate(com::VT_I2, 1, &bound);
    // Writes only the second of the two elements; the first stays 0, which gives the 0 and 7
    // expected below.
    static_cast<std::int16_t*>(array->pvData)[1] = 7;
    ASSERT_EQ(item->UpdateValue(com::Variant::FromArray(array), 0xC0), 0);

    const std::wstring startText = web::soap::MessageTimeText(kProgramStart);
    // Posts one SOAP request and returns the body of the reply. The name goes into the path, the
    // operation into the envelope.
    const auto call = [this](std::string_view name, std::string_view operation) {
        return web::testing::Body(web::testing::Exchange(
            hub.WebPort(),
            web::testing::PostRequest(
                "/soap/" + std::string(name),
                "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                "<soap:Body>" +
                    std::string(operation) + "</soap:Body></soap:Envelope>")));
    };
    for (const int bracket : {0, 1}) {
        SCOPED_TRACE(bracket);
        // Written before the start, and the service is stopped at the end of each round, so each
        // form is served by a freshly started service.
        ASSERT_TRUE(profile.WriteInt(kOpcSection, kBracketArraysKey, bracket));
        ASSERT_TRUE(hub.StartWeb());
        EXPECT_NE(
            call("GetStatus", "<GetStatus/>")
                .find("StartTime=\"" + std::string(startText.begin(), startText.end()) + "\""),
            std::string::npos);
        const std::string read =
            call("Read", "<Read><ItemList><Items ItemName=\"Profile\"/></ItemList></Read>");
        // With 1 the array is a single text, [ 0, 7 ]; with 0 each number has an element of its
        // own, so the 7 arrives as a <short>.
        EXPECT_NE(read.find(bracket != 0 ? ">[ 0, 7 ]</Value>" : "<short>7</short>"),
                  std::string::npos)
            << read;
        hub.StopWeb();
    }
}

}  // namespace
}  // namespace torvik::hub
