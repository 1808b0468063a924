// File: platform/com/activation.h
//
// Object creation: CoCreateInstanceEx and CoCreateInstance over the class registry
// (platform/com/class_registry.h), the seam for creating objects on other machines, and the
// apartment calls callers make around their use of objects.
//
// Classes live in this process's registry. A request naming another machine goes to the
// installed IRemoteActivator (remote/ installs one that reaches that machine's activation
// endpoint); the default one answers RPC_S_SERVER_UNAVAILABLE_HR, which is what DCOM
// reports for a machine it cannot reach.
//
//   MULTI_QI qi[2] = {{&IOPCServer::kIid}, {&IOPCCommon::kIid}};
//   HRESULT hr = CoCreateInstanceEx(clsid, nullptr, CLSCTX_SERVER, nullptr, 2, qi);
//   // hr: S_OK, CO_S_NOTALLINTERFACES or a failure; each qi[i].hr says which arrived.
//
// All functions here are free-threaded.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/class_factory.h"
#include "platform/com/unknown.h"

namespace torvik::com {

// Creates objects on another machine. Called without any registry lock held, on the thread
// that called CoCreateInstanceEx; `machine` is the name as the caller gave it. It fills every
// request's pItf and hr and returns what CoCreateInstanceEx returns.
class IRemoteActivator {
public:
    virtual ~IRemoteActivator() = default;
    [[nodiscard]] virtual HRESULT CreateInstance(const std::wstring& machine, REFCLSID clsid,
                                                 ULONG count, MULTI_QI* results) = 0;
};

// The activator in place until a remote transport exists: every machine is unreachable.
class UnreachableRemoteActivator final : public IRemoteActivator {
public:
    [[nodiscard]] HRESULT CreateInstance(const std::wstring& machine, REFCLSID clsid, ULONG count,
                                         MULTI_QI* results) override;
};

// Asks `object` for every requested interface: each request gets its own pItf and hr. S_OK
// when all are answered, CO_S_NOTALLINTERFACES when some are, E_NOINTERFACE when none.
[[nodiscard]] HRESULT AnswerInterfaceRequests(IUnknown& object, ULONG count, MULTI_QI* results);

// Creates an object of class `clsid` and asks it for each interface in `results`; every
// request gets its own pItf and hr. Returns S_OK when all are answered, CO_S_NOTALLINTERFACES
// when some are, E_NOINTERFACE when none (the object is released then); REGDB_E_CLASSNOTREG
// for an unknown class or a context without a server kind, CLASS_E_NOAGGREGATION when
// `outer` is set, E_INVALIDARG for no requests or a request without an IID. A `server` whose
// name is not this machine (IsLocalMachineName) goes to the remote activator; so does a class
// this process does not have, for the local or remote server contexts, when an activator
// other than the unreachable default is installed (the class may live in another process of
// this machine; the activator gets this machine's name as given, possibly empty).
[[nodiscard]] HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD context,
                                         COSERVERINFO* server, ULONG count, MULTI_QI* results);

// One interface of a new local object of class `clsid`.
[[nodiscard]] HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                       void** object);

// Whether `machine` names this computer: empty, "localhost", "127.0.0.1", "::1" or the host
// name, compared without regard to case and with any leading "\\" removed.
bool IsLocalMachineName(std::wstring_view machine);

enum COINIT : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
};

// Joins the calling thread to the process's (multithreaded) apartment: S_OK the first time on
// a thread, S_FALSE when it has joined already. Each successful call is balanced by one
// CoUninitialize. Objects are free-threaded, so joining changes nothing else here.
[[nodiscard]] HRESULT CoInitializeEx(void* reserved, DWORD coinit);
void CoUninitialize();

}  // namespace torvik::com
