// File: servers/sim/simulation_servers.h
//
// The two simulation server classes in the class registry: "Torvik.Simulation.1"
// (hierarchical browsing) and "Torvik.SimulationFlat.1" (flat browsing), both in the OPC DA
// 1.0 and 2.0 categories. Each class serves every client from one shared address space
// (simulation_space.h); both share one SimulationControl.
//
//   std::unique_ptr<SimulationServers> simulation;
//   HRESULT hr = SimulationServers::Register(std::make_shared<system::SystemClock>(),
//                                            &simulation);
//   simulation->Control().FailReads(L"Random.Long", E_FAIL);
//   simulation.reset();   // unregisters both classes; objects already made live on
//
// Threads: Register and the destructor on any one thread; Control is free-threaded.
#pragma once

#include <memory>

#include "platform/com/class_registry.h"
#include "platform/system/tick_count.h"
#include "servers/sim/simulation_control.h"
#include "servers/sim/simulation_space.h"

namespace torvik::sim {

// {26E039D9-F69F-4390-9C7B-0DA48BFA73E3}
inline constexpr com::CLSID CLSID_TorvikSimulation{
    0x26E039D9, 0xF69F, 0x4390, {0x9C, 0x7B, 0x0D, 0xA4, 0x8B, 0xFA, 0x73, 0xE3}};
// {DCB09B6D-1DCF-466B-928A-5B2F906B7FFD}
inline constexpr com::CLSID CLSID_TorvikSimulationFlat{
    0xDCB09B6D, 0x1DCF, 0x466B, {0x92, 0x8A, 0x5B, 0x2F, 0x90, 0x6B, 0x7F, 0xFD}};

inline constexpr const wchar_t* kSimulationProgId = L"Torvik.Simulation.1";
inline constexpr const wchar_t* kSimulationFlatProgId = L"Torvik.SimulationFlat.1";

class SimulationServers {
public:
    // Registers both classes, their values moving with `clock`. E_INVALIDARG when they are
    // registered already.
    [[nodiscard]] static HRESULT Register(std::shared_ptr<const system::IClock> clock,
                                          std::unique_ptr<SimulationServers>* servers);
    SimulationServers(const SimulationServers&) = delete;
    SimulationServers& operator=(const SimulationServers&) = delete;
    ~SimulationServers();

    SimulationControl& Control() const { return *m_control; }
    SimulationSpace& HierarchicalSpace() const { return *m_hierarchical; }
    SimulationSpace& FlatSpace() const { return *m_flat; }

private:
    explicit SimulationServers(std::shared_ptr<const system::IClock> clock);
    [[nodiscard]] HRESULT RegisterClass(const com::CLSID& clsid, const wchar_t* progId,
                                        const wchar_t* description,
                                        std::shared_ptr<SimulationSpace> space,
                                        com::ClassCookie* cookie);

    const std::shared_ptr<SimulationControl> m_control;
    const std::shared_ptr<SimulationSpace> m_hierarchical;
    const std::shared_ptr<SimulationSpace> m_flat;
    com::ClassCookie m_hierarchicalCookie = 0;
    com::ClassCookie m_flatCookie = 0;
};

}  // namespace torvik::sim
