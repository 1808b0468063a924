/*
 * Creates COM objects by class identifier and hands back the interfaces asked for.
 * CoCreateInstanceEx checks the requests, then sends them to the installed remote activator when
 * another machine is named, or else to a factory in this process. A class not found here gets a
 * second try through the activator, which may reach another process. CoCreateInstance is the same
 * path with a single request. Apartment joins are merely counted per thread and do not affect
 * activation.
 */
#include "platform/com/activation.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <optional>

#include "platform/com/class_registry.h"
#include "platform/com/detail/case_fold.h"
#include "platform/com/detail/guard.h"

namespace torvik::com {
namespace {

constexpr DWORD kServerContexts = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

void FailAll(ULONG count, MULTI_QI* results, HRESULT hr) {
    for (ULONG i = 0; i < count; ++i) {
        results[i].pItf = nullptr;
        results[i].hr = hr;
    }
}

std::wstring LocalHostName() {
    // The array starts zeroed and its last byte is kept from gethostname, so even a truncated name
    // is terminated.
    std::array<char, HOST_NAME_MAX + 1> name{};
    if (gethostname(name.data(), name.size() - 1) != 0)
        return {};
    return std::wstring(name.data(), name.data() + std::char_traits<char>::length(name.data()));
}

std::wstring_view WithoutLeadingBackslashes(std::wstring_view machine) {
    while (!machine.empty() && machine.front() == L'\\')
        machine.remove_prefix(1);
    return machine;
}

std::wstring_view FirstLabel(std::wstring_view host) {
    // Without a dot, find gives npos and the whole name is returned; "plant7.site" gives "plant7".
    return host.substr(0, host.find(L'.'));
}

// Creates the object through the class's factory; null with the reason on failure.
ComPtr<IUnknown> CreateObject(const ClassFactoryFunction& factory, HRESULT* hr) {
    ComPtr<IUnknown> object;
    *hr = detail::GuardHresult([&] {
        object = factory();
        return object ? S_OK : E_OUTOFMEMORY;
    });
    // The lambda itself yields just S_OK or E_OUTOFMEMORY, so E_FAIL can only come from the guard.
    if (*hr == E_FAIL)
        *hr = CO_E_SERVER_EXEC_FAILURE;  // the factory threw
    return object;
}

}  // namespace

HRESULT AnswerInterfaceRequests(IUnknown& object, ULONG count, MULTI_QI* results) {
    // With three requests of which two succeed, the result is CO_S_NOTALLINTERFACES, a success
    // code, so callers must read each entry's hr. If none succeeds the result is E_NOINTERFACE,
    // while the entries keep the codes QueryInterface gave.
    ULONG answered = 0;
    for (ULONG i = 0; i < count; ++i) {
        void* itf = nullptr;
        results[i].hr = object.QueryInterface(*results[i].pIID, &itf);
        results[i].pItf = SUCCEEDED(results[i].hr) ? static_cast<IUnknown*>(itf) : nullptr;
        if (results[i].pItf != nullptr)
            ++answered;
    }
    if (answered == count)
        return S_OK;
    return answered == 0 ? E_NOINTERFACE : CO_S_NOTALLINTERFACES;
}

namespace {

HRESULT CreateLocal(REFCLSID clsid, IUnknown* outer, DWORD context, ULONG count,
                    MULTI_QI* results) {
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    if ((context & kServerContexts) == 0)
        return REGDB_E_CLASSNOTREG;
    // The registration is held by value, so its factory stays usable here if the class is
    // unregistered meanwhile.
    const std::optional<ClassRegistration> found = ClassRegistry::Instance().FindClass(clsid);
    if (!found)
        return REGDB_E_CLASSNOTREG;
    HRESULT hr = S_OK;
    const ComPtr<IUnknown> object = CreateObject(found->factory, &hr);
    if (!object)
        return hr;
    // The local reference ends on return; from then on only the interfaces handed out keep the
    // object alive.
    return AnswerInterfaceRequests(*object, count, results);
}

HRESULT CreateRemote(const std::wstring& machine, REFCLSID clsid, ULONG count, MULTI_QI* results) {
    const std::shared_ptr<IRemoteActivator> remote = ClassRegistry::Instance().RemoteActivator();
    return detail::GuardHresult(
        [&] { return remote->CreateInstance(machine, clsid, count, results); });
}

// A class this process does not have may live in another process of this machine: its
// activation endpoint is asked, when an activator for other processes is installed. A
// machine without one keeps the answer that the class is not registered.
HRESULT CreateLocalServer(const std::wstring& machine, DWORD context, REFCLSID clsid, ULONG count,
                          MULTI_QI* results) {
    // An in-process-only request must not reach another process, and the unreachable activator
    // stands for none being installed.
    if ((context & (CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)) == 0 ||
        dynamic_cast<UnreachableRemoteActivator*>(
            ClassRegistry::Instance().RemoteActivator().get()) != nullptr) {
        return REGDB_E_CLASSNOTREG;
    }
    const HRESULT hr = CreateRemote(machine, clsid, count, results);
    // Only an unreachable endpoint is turned into "not registered"; other failures from the
    // activator pass through.
    return hr == RPC_S_SERVER_UNAVAILABLE_HR ? REGDB_E_CLASSNOTREG : hr;
}

thread_local int t_apartmentJoins = 0;

}  // namespace

HRESULT UnreachableRemoteActivator::CreateInstance(const std::wstring&, REFCLSID, ULONG count,
                                                   MULTI_QI* results) {
    FailAll(count, results, RPC_S_SERVER_UNAVAILABLE_HR);
    return RPC_S_SERVER_UNAVAILABLE_HR;
}

HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD context, COSERVERINFO* server,
                           ULONG count, MULTI_QI* results) {
    if (count == 0 || results == nullptr)
        return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) {
        if (results[i].pIID == nullptr)
            return E_INVALIDARG;
    }
    // Set before any route is taken, so an early return leaves no entry with an uninitialized
    // pointer.
    FailAll(count, results, E_NOINTERFACE);
    const bool remote =
        server != nullptr && server->pwszName != nullptr && !IsLocalMachineName(server->pwszName);
    HRESULT hr = remote ? CreateRemote(server->pwszName, clsid, count, results)
                        : CreateLocal(clsid, outer, context, count, results);
    if (hr == REGDB_E_CLASSNOTREG && !remote && outer == nullptr) {
        const std::wstring machine =
            server != nullptr && server->pwszName != nullptr ? server->pwszName : L"";
        hr = CreateLocalServer(machine, context, clsid, count, results);
    }
    // E_NOINTERFACE is left out because the entries then already hold their own codes. Any other
    // failure is copied to all of them: CLASS_E_NOAGGREGATION on three requests marks all three.
    if (FAILED(hr) && hr != E_NOINTERFACE)
        FailAll(count, results, hr);
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    MULTI_QI request{&iid, nullptr, S_OK};
    const HRESULT hr = CoCreateInstanceEx(clsid, outer, context, nullptr, 1, &request);
    *object = request.pItf;
    return FAILED(hr) ? hr : request.hr;
}

bool IsLocalMachineName(std::wstring_view machine) {
    const std::wstring name = detail::FoldCase(WithoutLeadingBackslashes(machine));
    if (name.empty() || name == L"localhost" || name == L"127.0.0.1" || name == L"::1") {
        return true;
    }
    // A host called "plant7.site" matches both its full name and "plant7". If the host name can't
    // be read, only the fixed names above count as local.
    const std::wstring host = detail::FoldCase(LocalHostName());
    return !host.empty() && (name == host || name == FirstLabel(host));
}

HRESULT CoInitializeEx(void*, DWORD) {
    // The first join on a thread gives S_OK, the second S_FALSE; both raise the count, so two
    // calls need two CoUninitialize calls to return to 0.
    return t_apartmentJoins++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    // A surplus call leaves the count at 0, so the next CoInitializeEx answers S_OK again.
    if (t_apartmentJoins > 0)
        --t_apartmentJoins;
}

}  // namespace torvik::com
