/*
 * Publishes one server class in the process-wide class registry and tracks the server objects made
 * from it. Register gives the registry a factory and Unregister withdraws it through the stored
 * cookie, where 0 means not registered. The factory and CreateServer build objects over the same
 * settings, space and live list, so RequestShutdown and ServerCount cover objects from either
 * route.
 */
#include "opcserver/server_host.h"

#include <utility>

#include "platform/opc/opc_constants.h"

namespace torvik::opcserver {

using namespace com;

ServerHost::ServerHost(ServerSettings settings, std::shared_ptr<IAddressSpace> space)
    : m_settings(std::move(settings)),
      m_space(std::move(space)),
      m_live(std::make_shared<LiveServers>()) {}

ServerHost::~ServerHost() {
    Unregister();
}

HRESULT ServerHost::Register(std::wstring progId, std::wstring versionIndependentProgId,
                             std::wstring description) try {
    {
        std::lock_guard lock(m_mutex);
        if (m_cookie != 0)
            return E_INVALIDARG;
    }
    ClassRegistration registration;
    registration.clsid = m_settings.clsid;
    registration.progId = std::move(progId);
    registration.versionIndependentProgId = std::move(versionIndependentProgId);
    registration.description = std::move(description);
    registration.implementedCategories = {opc::CATID_OPCDAServer10, opc::CATID_OPCDAServer20};
    registration.progIdSubkeys = {L"OPC"};
    // The factory holds what an object needs, not the host, which may go first.
    registration.factory = [settings = m_settings, space = m_space,
                            live = m_live]() -> ComPtr<IUnknown> {
        try {
            // OpcServer has several interface bases, so the cast picks the one that stands for its
            // IUnknown.
            return ComPtr<IUnknown>(
                static_cast<opc::IOPCServer*>(OpcServer::Create(settings, space, live).Get()));
        } catch (...) {
            return nullptr;  // out of memory or threads: the activation fails
        }
    };
    ClassCookie cookie = 0;
    // A refused registration returns with m_cookie still 0, so Register can be tried again, say
    // with another ProgID.
    TORVIK_RETURN_IF_FAILED(
        ClassRegistry::Instance().RegisterClass(std::move(registration), &cookie));
    std::lock_guard lock(m_mutex);
    m_cookie = cookie;
    return S_OK;
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

void ServerHost::Unregister() {
    ClassCookie cookie = 0;
    {
        std::lock_guard lock(m_mutex);
        // Reading and zeroing the cookie is one step under the lock, so of two concurrent calls
        // just one unregisters, and the destructor does nothing after an explicit Unregister.
        cookie = std::exchange(m_cookie, 0);
    }
    // An unknown cookie is the only failure, and this one came from RegisterClass.
    if (cookie != 0)
        (void)ClassRegistry::Instance().UnregisterClass(cookie);
}

ComPtr<OpcServer> ServerHost::CreateServer() {
    return OpcServer::Create(m_settings, m_space, m_live);
}

std::size_t ServerHost::RequestShutdown(LPCWSTR reason) {
    std::size_t called = 0;
    // The snapshot's counted pointers keep each server alive while its sinks are called, even if
    // its client releases it meanwhile.
    for (const ComPtr<OpcServer>& server : m_live->Snapshot())
        called += server->RequestShutdown(reason);
    return called;
}

std::size_t ServerHost::ServerCount() const {
    return m_live->Count();
}

}  // namespace torvik::opcserver
