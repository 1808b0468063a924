// The hub in separate processes on loopback: torvikd on the simulation server running as its
// own program behind the activation endpoint, a second torvikd whose project reads the first
// hub's own OPC server (values passing through both), and the watchdog bringing every group
// and item back after the server program was killed and started again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/application.h"
#include "e2e/hub_process.h"
#include "platform/com/class_registry.h"
#include "platform/com/task_memory.h"
#include "platform/com/variant.h"
#include "platform/opc/opc.h"
#include "remote/remote_runtime.h"
#include "support/child_process.h"
#include "support/hub_program.h"

namespace torvik::remote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace com;
using namespace opc;
using testing::ChildProcess;
using testing::Hub;
using testing::Project;

// Limit for one SeesChanges or Reaches poll. Both sleep 50 ms between reads, so a poll makes at
// most about 100 reads before it gives up.
constexpr auto kValueWait = 5s;
// The watchdog's 30-second period with a margin.
constexpr auto kReconnectWait = 35s;

// A client of an OPC server elsewhere: one group whose items it reads and writes.
class RemoteClient {
public:
    // Connects, adds one active group and then the items. A failed step returns early and reports
    // nothing, so a test has to assert Ready() before it calls Read or Write, which use m_io
    // unchecked.
    RemoteClient(const std::wstring& machine, const CLSID& clsid,
                 const std::vector<std::wstring>& items) {
        // COSERVERINFO takes a writable string pointer, hence a local copy that lives until the
        // activation call has returned.
        std::wstring name = machine;
        COSERVERINFO info{0, name.data(), nullptr, 0};
        MULTI_QI qi{&IID_IOPCServer, nullptr, S_OK};
        if (FAILED(CoCreateInstanceEx(clsid, nullptr, CLSCTX_REMOTE_SERVER, &info, 1, &qi)))
            return;
        // The activation hands over a reference in pItf; Attach takes it over, so the reference is
        // released once, with m_server.
        m_server = ComPtr<IOPCServer>::Attach(static_cast<IOPCServer*>(qi.pItf));
        OPCHANDLE group = 0;
        DWORD revised = 0;
        ComPtr<IUnknown> unknown;
        // The group is active because Read asks for the cache, which a server keeps fresh only for
        // active groups and items. The requested update rate is 100 ms.
        if (FAILED(m_server->AddGroup(L"Probe", TRUE, 100, 1, nullptr, nullptr, 1033, &group,
                                      &revised, IID_IOPCItemMgt, unknown.ReleaseAndGetAddressOf())))
            return;
        // The cast is valid because AddGroup was asked for IID_IOPCItemMgt, so the IUnknown it
        // returned is that interface. `unknown` still holds its own reference, so this one is
        // constructed and not attached.
        ComPtr<IOPCItemMgt> itemMgt(static_cast<IOPCItemMgt*>(unknown.Get()));
        static_cast<void>(itemMgt.As(&m_io));
        // szItemID points into these strings, so the copy gives writable buffers and must stay
        // unchanged until AddItems returns.
        std::vector<std::wstring> ids = items;
        std::vector<OPCITEMDEF> defs(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            defs[i].szItemID = ids[i].data();
            defs[i].bActive = TRUE;
        }
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        // S_FALSE also counts as success here: it means that some items were refused, and
        // errors[i] tells which. A refused item gets handle 0 instead of being left out, so
        // m_handles keeps the same indexes as `items`.
        if (SUCCEEDED(itemMgt->AddItems(static_cast<DWORD>(defs.size()), defs.data(), &results,
                                        &errors))) {
            for (std::size_t i = 0; i < ids.size(); ++i)
                m_handles.push_back(SUCCEEDED(errors[i]) ? results[i].hServer : 0);
        }
        // Both arrays belong to the caller. CoTaskMemFree accepts null, so this also holds after a
        // failed AddItems.
        CoTaskMemFree(results);
        CoTaskMemFree(errors);
    }

    // Covers the constructor's early returns, which leave m_io null, and a failed AddItems, which
    // leaves m_handles empty.
    bool Ready() const { return m_io && m_handles.size() > 0; }
    // The pointer is borrowed: a caller that keeps it must take a reference of its own.
    IOPCServer* Server() const { return m_server.Get(); }

    // Item `index` as its server has it now; VT_EMPTY when the read failed or is not good.
    Variant Read(std::size_t index) {
        OPCHANDLE handle = m_handles.at(index);
        OPCITEMSTATE* states = nullptr;
        HRESULT* errors = nullptr;
        Variant value;
        if (SUCCEEDED(m_io->Read(OPC_DS_CACHE, 1, &handle, &states, &errors))) {
            // The top two bits of the low quality byte hold the status. 0xC0 and 0xD8 both give
            // 0xC0 under the mask and pass as good; 0x40, uncertain, is rejected.
            if (SUCCEEDED(errors[0]) && (states[0].wQuality & 0xC0) == 0xC0)
                value = Variant(states[0].vDataValue);
            // The value can own memory such as a string, which freeing the array alone would leak.
            // It is cleared for a bad quality too, and only after `value` has been taken from it.
            static_cast<void>(VariantClear(&states[0].vDataValue));
        }
        CoTaskMemFree(states);
        CoTaskMemFree(errors);
        return value;
    }

    HRESULT Write(std::size_t index, std::int32_t number) {
        OPCHANDLE handle = m_handles.at(index);
        Variant value(number);
        HRESULT* errors = nullptr;
        const HRESULT hr = m_io->Write(1, &handle, &value, &errors);
        // With a refused item the call itself returns S_FALSE, a success code. Taking the item's
        // own code lets a test compare with S_OK and see the real reason; without an error array
        // the call's result stands in.
        const HRESULT item = errors != nullptr ? errors[0] : hr;
        CoTaskMemFree(errors);
        return FAILED(hr) ? hr : item;
    }

    // Whether item `index` shows two different good values within the wait.
    bool SeesChanges(std::size_t index) {
        const auto deadline = std::chrono::steady_clock::now() + kValueWait;
        // Holds the previous converted reading, not the very first one: readings 5, 5, 6 succeed
        // at the third. Conversion to VT_I8 loses the fraction, so a double going from 1.2 to 1.4
        // does not count as a change.
        std::optional<std::int64_t> first;
        while (std::chrono::steady_clock::now() < deadline) {
            Variant value = Read(index);
            if (SUCCEEDED(value.ChangeType(VT_I8))) {
                if (first && *first != value.llVal)
                    return true;
                first = value.llVal;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Whether item `index` reads `number` within the wait.
    bool Reaches(std::size_t index, std::int32_t number) {
        // Polls because a written value shows up in the group's cache only after a later update,
        // and after several such updates when hubs lie in between.
        const auto deadline = std::chrono::steady_clock::now() + kValueWait;
        while (std::chrono::steady_clock::now() < deadline) {
            Variant value = Read(index);
            if (SUCCEEDED(value.ChangeType(VT_I4)) && value.lVal == number)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    ComPtr<IOPCServer> m_server;
    ComPtr<IOPCSyncIO> m_io;
    // Server handles in the order of the constructor's `items`; the `index` of the other methods
    // points into this.
    std::vector<OPCHANDLE> m_handles;
};

class RemoteHubTest : public ::testing::Test {
protected:
    // The process id in the directory name keeps test programs running side by side from sharing a
    // socket. m_socket is built from m_root, so m_root must stay declared before it.
    RemoteHubTest()
        : m_root(fs::temp_directory_path() / ("torvik-remote-hub-" + std::to_string(getpid()))),
          m_socket("unix:" + (m_root / "endpoint.sock").string()) {
        // The directory has to exist before the endpoint binds its socket there. That is why
        // m_endpoint is an optional filled in the body and not in the initializer list.
        fs::create_directories(m_root);
        m_endpoint.emplace(std::vector<std::string>{TORVIK_ENDPOINT_PROGRAM, "--listen", m_socket,
                                                    "--listen", "127.0.0.1:0"});
        // The first line reports the local socket, which is listed first. It is read away before
        // waiting for the TCP port, which the system chooses because port 0 was asked for.
        static_cast<void>(m_endpoint->ReadLine());
        m_endpointMachine = "127.0.0.1:" + std::to_string(m_endpoint->WaitForPort());
        // The registry is shared by the whole process: from here on CoCreateInstanceEx with a
        // remote machine goes through m_runtime.
        ClassRegistry::Instance().SetRemoteActivator(m_runtime.Activator());
    }
    ~RemoteHubTest() override {
        // Must come before the members are destroyed, or the registry would keep an activator
        // whose runtime is gone.
        ClassRegistry::Instance().SetRemoteActivator(nullptr);
        // The error_code overload keeps a failed removal from throwing out of the destructor. The
        // endpoint process object still exists here, since members are destroyed after this body.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    std::unique_ptr<ChildProcess> StartSimulation() {
        auto sim = std::make_unique<ChildProcess>(
            std::vector<std::string>{TORVIK_SIM_PROGRAM, "--endpoint", m_socket});
        // Reading this line also synchronises: once it has come, the program is registered and
        // clients can activate its class. It is EXPECT because ASSERT cannot be used in a function
        // that returns a value.
        EXPECT_EQ(sim->ReadLine(), "endpoint " + m_socket + " S_OK");
        return sim;
    }

    // Asks the endpoint for the class id, so the simulation must have registered before. On
    // failure the result is the zero CLSID, and an activation with it then fails in the caller.
    CLSID SimulationClass() {
        ComPtr<IOPCServerList> list;
        // Widening char by char is enough here, as the address holds only ASCII digits, dots and a
        // colon.
        std::wstring machine(m_endpointMachine.begin(), m_endpointMachine.end());
        COSERVERINFO info{0, machine.data(), nullptr, 0};
        MULTI_QI qi{&IID_IOPCServerList, nullptr, S_OK};
        CLSID clsid{};
        if (SUCCEEDED(CoCreateInstanceEx(CLSID_OpcServerList, nullptr, CLSCTX_REMOTE_SERVER, &info,
                                         1, &qi))) {
            list = ComPtr<IOPCServerList>::Attach(static_cast<IOPCServerList*>(qi.pItf));
            EXPECT_EQ(list->CLSIDFromProgID(L"Torvik.Simulation.1", &clsid), S_OK);
        }
        return clsid;
    }

    static int ListenPort(Hub& hub) {
        const auto line = hub.WaitFor("Remote clients reach the hub's OPC server");
        // The port is the number after the last space: a line ending in " 40123" gives 40123. A
        // missing line gives 0, which is never a port one can connect to. The hub needs a Listen=
        // setting for this.
        return line ? std::stoi(line->substr(line->rfind(' ') + 1)) : 0;
    }

    // Declared first and so destroyed last, after the endpoint process object.
    RemoteRuntime m_runtime;
    const fs::path m_root;
    const std::string m_socket;
    std::optional<ChildProcess> m_endpoint;
    std::string m_endpointMachine;
};

TEST_F(RemoteHubTest, HubReadsAndWritesTheProgramAndASecondHubChainsOnIt) {
    auto sim = StartSimulation();
    // EndpointSocket takes the bare path, so substr(5) cuts the five characters of "unix:":
    // "unix:/tmp/a" becomes "/tmp/a".
    Hub first(TORVIKD_PATH, m_root, "first",
              Project("Torvik.Simulation.1", m_endpointMachine,
                      {{"Fast", "Ramp.Long"}, {"Fast", "Static.Long"}}),
              "EndpointSocket=" + m_socket.substr(5) + "\n");
    ASSERT_TRUE(first.WaitFor("Connected to server 'Torvik.Simulation.1'"))
        << first.Process().Output();
    // The second hub can find this hub's class at the endpoint only after it has been offered
    // there, so this wait must come before the second start.
    ASSERT_TRUE(first.WaitFor("offered through the endpoint"));

    // Uses the first hub's tag names as its item ids. It listens on a port of its own, so
    // Velmora.Torvik.1 at the endpoint means the first hub, and the second is reached by its port.
    Hub second(TORVIKD_PATH, m_root, "second",
               Project("Velmora.Torvik.1", m_endpointMachine,
                       {{"Chained", "Ramp.Long"}, {"Chained", "Static.Long"}}),
               "Listen=127.0.0.1:0\n");
    ASSERT_TRUE(second.WaitFor("Connected to server 'Velmora.Torvik.1'"))
        << second.Process().Output();
    const int port = ListenPort(second);
    ASSERT_NE(port, 0) << second.Process().Output();

    // Changing values pass through both hubs.
    RemoteClient chained(L"127.0.0.1:" + std::to_wstring(port), app::kHubServerClsid,
                         {L"Ramp.Long", L"Static.Long"});
    ASSERT_TRUE(chained.Ready());
    EXPECT_TRUE(chained.SeesChanges(0));

    // A write to the second hub's tag travels through the first hub to the program, and the
    // program's value comes back through both.
    RemoteClient simulation(std::wstring(m_endpointMachine.begin(), m_endpointMachine.end()),
                            SimulationClass(), {L"Static.Long"});
    // This client goes to the program through the endpoint and bypasses both hubs. Static.Long is
    // its item 0, but item 1 of `chained`.
    ASSERT_TRUE(simulation.Ready());
    // The two directions use different numbers, so the value left by the first write cannot
    // satisfy the check of the second.
    EXPECT_EQ(chained.Write(1, 4711), S_OK);
    EXPECT_TRUE(simulation.Reaches(0, 4711));
    EXPECT_EQ(simulation.Write(0, 815), S_OK);
    EXPECT_TRUE(chained.Reaches(1, 815));

    // The hub's own server is browsed remotely like any other.
    ComPtr<IOPCBrowseServerAddressSpace> browse;
    ComPtr<IOPCServer> server(chained.Server());
    ASSERT_EQ(server.As(&browse), S_OK);
    ComPtr<IEnumString> names;
    ASSERT_EQ(browse->BrowseOPCItemIDs(OPC_FLAT, L"*", VT_EMPTY, 0, names.ReleaseAndGetAddressOf()),
              S_OK);
    std::vector<std::wstring> found;
    LPWSTR name = nullptr;
    // The fetched count may be null only because one name is asked for at a time. Each name is the
    // caller's to free.
    while (names->Next(1, &name, nullptr) == S_OK) {
        found.emplace_back(name);
        CoTaskMemFree(name);
    }
    // The comparison is exact, order included: only the second hub's two tags may appear, not the
    // simulation's other items.
    EXPECT_EQ(found, (std::vector<std::wstring>{L"Ramp.Long", L"Static.Long"}));
}

TEST_F(RemoteHubTest, WatchdogReconnectsEveryGroupAndItemAfterTheProgramRestarts) {
    auto sim = StartSimulation();
    // Two groups, one with two items, so that restoring just the first group or the first item of
    // each would not pass.
    Hub hub(TORVIKD_PATH, m_root, "hub",
            Project("Torvik.Simulation.1", m_endpointMachine,
                    {{"One", "Ramp.Long"}, {"Two", "Ramp.Short"}, {"Two", "Sine.Double"}}),
            "Listen=127.0.0.1:0\n");
    ASSERT_TRUE(hub.WaitFor("Connected to server 'Torvik.Simulation.1'")) << hub.Process().Output();
    const int port = ListenPort(hub);
    RemoteClient client(L"127.0.0.1:" + std::to_wstring(port), app::kHubServerClsid,
                        {L"Ramp.Long", L"Ramp.Short", L"Sine.Double"});
    ASSERT_TRUE(client.Ready());
    // Shows that values flow before the kill; otherwise the checks after the restart would prove
    // nothing about reconnecting.
    EXPECT_TRUE(client.SeesChanges(0));

    sim->Kill();
    const auto killed = std::chrono::steady_clock::now();
    // Returns once the new process has registered at the same endpoint, so the hub's next attempt
    // can find the class again.
    sim = StartSimulation();
    ASSERT_TRUE(hub.WaitFor("Connected to server 'Torvik.Simulation.1'", kReconnectWait))
        << hub.Process().Output();
    // Measured from the kill, so it includes the program's restart, which the wait above does not
    // count.
    EXPECT_LT(std::chrono::steady_clock::now() - killed, kReconnectWait);
    // The client and its handles date from before the kill, so the hub must have kept its own
    // groups for it. A value left over in the cache would stay constant and fail SeesChanges.
    for (std::size_t item = 0; item < 3; ++item) {
        SCOPED_TRACE(item);
        EXPECT_TRUE(client.SeesChanges(item));
    }
}

TEST_F(RemoteHubTest, CommandLineClientListsBrowsesReadsWritesAndSubscribesTheHub) {
    auto sim = StartSimulation();
    Hub hub(TORVIKD_PATH, m_root, "hub",
            Project("Torvik.Simulation.1", m_endpointMachine,
                    {{"Fast", "Ramp.Long"}, {"Fast", "Static.Long"}}),
            "EndpointSocket=" + m_socket.substr(5) + "\n");
    ASSERT_TRUE(hub.WaitFor("Connected to server 'Torvik.Simulation.1'")) << hub.Process().Output();
    ASSERT_TRUE(hub.WaitFor("offered through the endpoint"));

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> expected;  // lines that must be among the output
        std::size_t lines;                  // how many lines there are
    };
    // The order matters: the read expects the 99 that the write before it left in the register.
    // Subscribed values cannot be foretold, so that case checks just the number of lines.
    const std::vector<Case> cases = {
        {{"list"}, {"Velmora.Torvik.1\tVelmora-Torvik"}, 3},
        {{"browse", "Velmora.Torvik.1"}, {"Ramp.Long", "Static.Long"}, 2},
        {{"write", "Velmora.Torvik.1", "Static.Long", "99"}, {"Static.Long\twritten"}, 1},
        {{"read", "Velmora.Torvik.1", "Static.Long"}, {"Static.Long\t99\tC0"}, 1},
        {{"subscribe", "Velmora.Torvik.1", "--rate", "100", "--count", "3", "Ramp.Long"}, {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv = {TORVIK_OPC_PROGRAM, "--machine", m_endpointMachine};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess client(argv);
        // The output is read to its end before Wait, since a child blocked on a full pipe would
        // not exit.
        const std::vector<std::string> lines = client.ReadAll();
        EXPECT_EQ(client.Wait(), 0);
        // The exact count catches surplus lines, which the search for expected lines below would
        // let pass.
        EXPECT_EQ(lines.size(), c.lines) << ::testing::PrintToString(lines);
        for (const std::string& line : c.expected)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

}  // namespace
}  // namespace torvik::remote
