// File: tests/servers/simulation_fixture.h
//
// Registers the simulation servers over a fake clock for one test and unregisters them
// afterwards, so that every test starts from unswitched servers at time 0.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "common/fake_clock.h"
#include "servers/opc_test_client.h"
#include "servers/sim/simulation_servers.h"

namespace torvik::sim {

class SimulationTest : public ::testing::Test {
protected:
    SimulationTest() { EXPECT_EQ(SimulationServers::Register(m_clock, &m_servers), com::S_OK); }

    SimulationControl& Control() { return m_servers->Control(); }

    std::shared_ptr<system::FakeClock> m_clock = std::make_shared<system::FakeClock>();
    std::unique_ptr<SimulationServers> m_servers;
};

}  // namespace torvik::sim
