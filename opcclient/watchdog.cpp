#include "opcclient/watchdog.h"

#include "opcclient/runtime.h"

namespace torvik::opcclient {
namespace {

// An interface id made up for the probe: no server implements it, so a live server answers
// E_NOINTERFACE and only a dead connection answers anything else.
constexpr com::IID kLivenessProbeIid{
    0x5C1E0F4B, 0x8A2D, 0x4E71, {0x9B, 0x36, 0x0D, 0x7A, 0xC4, 0x52, 0xE1, 0x98}};

bool Probe(const com::ComPtr<opc::IOPCServer>& server) try {
    if (!server) {
        return false;
    }
    void* object = nullptr;
    const com::HRESULT hr = server->QueryInterface(kLivenessProbeIid, &object);
    if (object != nullptr) {
        static_cast<com::IUnknown*>(object)->Release();
    }
    return hr == com::E_NOINTERFACE;
} catch (...) {
    return false;
}

com::ComPtr<opc::IOPCServer> ServerInterfaceOf(const app::CVServer& server) {
    const auto* runtime = static_cast<const ServerRuntime*>(server.Runtime());
    return runtime != nullptr ? runtime->server : nullptr;
}

}  // namespace

bool PassesLivenessCheck(const app::CVServer& server) {
    return Probe(ServerInterfaceOf(server));
}

std::function<bool()> LivenessProbeOf(const app::CVServer& server) {
    return [probed = ServerInterfaceOf(server)] { return Probe(probed); };
}

}  // namespace torvik::opcclient
