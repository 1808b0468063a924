// File: tests/opcclient/dialog_fixture.h
//
// The dialog models' fixture: the client fixture over the simulation server (real clock),
// with a connected server and group, and call services whose short time-out lets a stalled
// server show as a time-out without slowing the suite.
#pragma once

#include <chrono>

#include "client_fixture.h"
#include "opcclient/dialogs/bounded_call.h"
#include "servers/sim/simulation_servers.h"

namespace torvik::opcclient::testing {

class DialogTest : public ClientTest {
protected:
    DialogTest() {
        EXPECT_EQ(sim::SimulationServers::Register(std::make_shared<system::SystemClock>(),
                                                   &m_simulation),
                  S_OK);
        Server().SetProgID(sim::kSimulationProgId);
    }
    ~DialogTest() override {
        Control().Reset();  // lets calls that timed out finish
        EXPECT_TRUE(m_pending->WaitUntilNone(std::chrono::seconds(5)));
        ServerConnection(*m_server, m_services).DisconnectWithGroups();
        m_server.reset();
    }

    sim::SimulationControl& Control() { return m_simulation->Control(); }

    // The server connected and one group "Dialog" created on it with `ids` added.
    app::CVGroup& LiveGroup(const std::vector<std::wstring>& ids = {}) {
        EXPECT_TRUE(Connection().Connect());
        app::CVGroup* group = NewGroup(L"Dialog");
        group->SetUpdateRate(kLiveGroupRate);
        for (const std::wstring& id : ids)
            NewItem(*group, id);
        Connection().AddGroup(*group, true);
        const std::vector<app::CVItem*> items = ItemsOf(*group);
        Connection(*group).AddItems(items);
        m_events.Clear();
        return *group;
    }

    static constexpr std::chrono::milliseconds kShortTimeout{150};
    // Fast enough that written values come back at once.
    static constexpr DWORD kLiveGroupRate = 20;
    std::shared_ptr<dialogs::PendingCalls> m_pending = std::make_shared<dialogs::PendingCalls>();
    dialogs::DialogCallServices m_calls{
        .timeout = kShortTimeout, .whileWaiting = {}, .doneWaiting = {}, .pending = m_pending};
    std::unique_ptr<sim::SimulationServers> m_simulation;
};

}  // namespace torvik::opcclient::testing
