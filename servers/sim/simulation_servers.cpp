/*
 * Publishes the simulation as two COM classes, one over a hierarchical address space and one over
 * a flat one, and withdraws them when the owner is destroyed. Register creates the shared control
 * and both spaces, then registers a factory for each class. Each activation runs a factory, which
 * makes a new core server over that class's space with hooks into the control, so one set of
 * switches governs the servers of both classes.
 */
#include "servers/sim/simulation_servers.h"

#include <string>
#include <string_view>

#include "opcserver/opc_server.h"
#include "platform/opc/opc_constants.h"

namespace torvik::sim {

using namespace com;

namespace {

constexpr const wchar_t* kVendor = L"Torvik simulation";

// Cuts the last dot and what follows: "Vendor.Server.1" becomes "Vendor.Server". Without a dot,
// rfind gives npos and the whole name is kept.
std::wstring VersionIndependent(const wchar_t* progId) {
    std::wstring name(progId);
    return name.substr(0, name.rfind(L'.'));
}

}  // namespace

// Both spaces take m_control, so it must be declared before them: members are initialised in
// declaration order.
SimulationServers::SimulationServers(std::shared_ptr<const system::IClock> clock)
    : m_control(std::make_shared<SimulationControl>()),
      m_hierarchical(std::make_shared<SimulationSpace>(opc::OPC_NS_HIERARCHIAL, m_control, clock)),
      m_flat(std::make_shared<SimulationSpace>(opc::OPC_NS_FLAT, m_control, clock)) {}

HRESULT SimulationServers::Register(std::shared_ptr<const system::IClock> clock,
                                    std::unique_ptr<SimulationServers>* servers) {
    if (servers == nullptr || !clock)
        return E_INVALIDARG;
    try {
        std::unique_ptr<SimulationServers> made(new SimulationServers(std::move(clock)));
        // If either registration fails, `made` is destroyed on return and its destructor withdraws
        // a class already registered. The caller's pointer is set only after both succeed.
        TORVIK_RETURN_IF_FAILED(made->RegisterClass(
            CLSID_TorvikSimulation, kSimulationProgId, L"Torvik Simulation Server",
            made->m_hierarchical, &made->m_hierarchicalCookie));
        TORVIK_RETURN_IF_FAILED(made->RegisterClass(
            CLSID_TorvikSimulationFlat, kSimulationFlatProgId, L"Torvik Simulation Server (flat)",
            made->m_flat, &made->m_flatCookie));
        *servers = std::move(made);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

SimulationServers::~SimulationServers() {
    // A zero cookie marks a class that was never registered, as after a failed Register.
    for (ClassCookie cookie : {m_hierarchicalCookie, m_flatCookie})
        if (cookie != 0)
            (void)ClassRegistry::Instance().UnregisterClass(cookie);
}

HRESULT SimulationServers::RegisterClass(const CLSID& clsid, const wchar_t* progId,
                                         const wchar_t* description,
                                         std::shared_ptr<SimulationSpace> space,
                                         ClassCookie* cookie) {
    ClassRegistration registration;
    registration.clsid = clsid;
    registration.progId = progId;
    registration.versionIndependentProgId = VersionIndependent(progId);
    registration.description = description;
    registration.implementedCategories = {opc::CATID_OPCDAServer10, opc::CATID_OPCDAServer20};
    registration.progIdSubkeys = {L"OPC"};
    // Captures copies and shared pointers, not `this`, so the factory does not depend on the
    // lifetime of this object or of the clsid reference.
    registration.factory = [clsid, space = std::move(space),
                            control = m_control]() -> ComPtr<IUnknown> {
        try {
            opcserver::ServerSettings settings;
            settings.vendorInfo = kVendor;
            settings.clsid = clsid;
            // Read at each activation, so a changed rate affects only servers created afterwards.
            settings.fastestUpdateRate = control->FastestUpdateRate();
            // The server object keeps the control alive through its hooks, as long as it may
            // ask them.
            settings.admitCall = [control](std::wstring_view call) {
                return control->AdmitCall(call);
            };
            settings.offersInterface = [control](REFIID iid) {
                return control->IsInterfaceEnabled(iid);
            };
            // The temporary ComPtr from Create lives until the end of this statement, long enough
            // for the returned pointer to take its own reference.
            return ComPtr<IUnknown>(static_cast<opc::IOPCServer*>(
                opcserver::OpcServer::Create(std::move(settings), space, control->Servers())
                    .Get()));
        } catch (...) {
            return nullptr;  // out of memory or threads: the activation fails
        }
    };
    return ClassRegistry::Instance().RegisterClass(std::move(registration), cookie);
}

}  // namespace torvik::sim
