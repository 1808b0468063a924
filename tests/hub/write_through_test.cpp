// The write-through in one process, with real parts only: a client of the hub's own OPC
// server writes a hub tag, the value reaches the simulation server's register through the
// hub's OPC client, and the register's own update brings it back to the hub's item.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/document.h"
#include "app/group.h"
#include "app/item.h"
#include "app/server.h"
#include "common/capture_event_sink.h"
#include "hub/hub_controller.h"
#include "hub_fakes.h"
#include "platform/system/message_loop.h"
#include "servers/opc_test_client.h"
#include "servers/sim/simulation_servers.h"

namespace torvik::hub {
namespace {

using com::Variant;

constexpr std::wstring_view kRegisterId = L"Static.Long";

// Waits (bounded) for a condition other threads bring about.
template <class Condition>
bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

com::LONG LongValue(const app::CVItem& item) {
    Variant value;
    if (com::FAILED(item.CopyValue(&value)) || value.vt != com::VT_I4) {
        return -1;
    }
    return value.lVal;
}

// The hub as the service runs it (the toolkit's server, the simulation, the OPC client), on
// an empty project.
class WriteThroughTest : public ::testing::Test {
protected:
    // One server on the simulation with a 2.0 group holding the writable register, its tag
    // published as a loaded project publishes it, then connected.
    app::CVItem* ConnectRegister() {
        auto server = std::make_unique<app::CVServer>();
        server->SetProgID(sim::kSimulationProgId);
        auto* group = new app::CVGroup(server.get());
        group->SetName(L"Registers");
        group->SetUpdateMethod(app::kUpdateOpc20);
        group->SetUpdateRate(50);
        server->LinkGroup(group);
        auto* item = new app::CVItem(group);
        item->SetItemID(kRegisterId);
        item->SetActive(1);
        item->SetAccessRights(static_cast<std::int32_t>(opc::OPC_READABLE | opc::OPC_WRITEABLE));
        item->PublishTag();
        group->LinkItem(item);
        m_document->InsertServer(server.release(), true);
        return item;
    }

    test::CaptureEventSink m_events;
    system::ThreadMessageLoop m_loop;
    system::MemoryProfile m_profile;
    test::QuietHost m_host;
    HubController m_hub{{.loop = &m_loop,
                         .profile = &m_profile,
                         .events = &m_events,
                         .host = &m_host,
                         .acquireInstanceLock = &test::AnyInstanceLock,
                         .programFile = "/nonexistent/torvikd"}};
    app::CVDocument* m_document = &test::StartedDocument(m_hub);
};

TEST_F(WriteThroughTest, AClientWriteReachesTheRegisterAndComesBackAsItsUpdate) {
    app::CVItem* item = ConnectRegister();
    ASSERT_TRUE(WaitFor([&] { return item->GetUpdateCount() >= 1; }));

    testing::OpcTestClient hubClient(app::kHubServerProgId.data());
    ASSERT_EQ(hubClient.Created(), com::S_OK);
    const testing::TestGroup hubGroup = hubClient.AddGroup(L"Client", 100);
    ASSERT_TRUE(com::SUCCEEDED(hubGroup.result));  // the toolkit may revise the rate
    const auto tag = hubClient.AddItems(hubGroup, {std::wstring(kRegisterId)});
    ASSERT_EQ(tag[0].error, com::S_OK);

    testing::OpcTestClient simClient(sim::kSimulationProgId);
    ASSERT_EQ(simClient.Created(), com::S_OK);
    const testing::TestGroup simGroup = simClient.AddGroup(L"Check", 100);
    const auto reg = simClient.AddItems(simGroup, {std::wstring(kRegisterId)});
    ASSERT_EQ(reg[0].error, com::S_OK);

    const struct {
        const char* name;
        std::int32_t webWriteMode;
        com::LONG value;
    } cases[] = {
        {"synchronous", 0, 1234},
        {"asynchronous 2.0", 1, 4321},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_document->SetWebWriteMode(c.webWriteMode);
        Variant value;
        value.vt = com::VT_I4;
        value.lVal = c.value;
        EXPECT_EQ(hubClient.WriteOne(hubGroup, tag[0].handle, std::move(value)), com::S_OK);

        // The client's write returns once the hub has passed it on; an asynchronous write
        // may still be on its way to the register.
        EXPECT_TRUE(WaitFor([&] {
            const testing::ReadValue read = simClient.ReadOne(simGroup, reg[0].handle);
            return read.error == com::S_OK && read.value.vt == com::VT_I4 &&
                   read.value.lVal == c.value;
        }));
        EXPECT_TRUE(WaitFor([&] { return LongValue(*item) == c.value; }));
    }
}

}  // namespace
}  // namespace torvik::hub
