// File: tests/opcclient/test_peer.h
//
// A programmable source server for the client's tests: the server core (opcserver/) over a
// small address space, registered in the class registry under a test ProgID, behind thin
// wrappers that can switch interfaces of the server and of its groups off, make chosen calls
// fail, and make the whole server "die" (every call and QueryInterface answers
// RPC_E_DISCONNECTED) and "come back".
//
//   TestPeer peer;                                   // registers kTestProgId
//   peer.Space().Add(L"Tank.Level", R8(1.5));
//   peer.DisableServerInterface(IOPCCommon::kIid);
//   ... connect a CVServer with ProgID kTestProgId ...
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "../opcserver/test_address_space.h"
#include "opcserver/opc_server.h"
#include "platform/com/class_registry.h"
#include "platform/opc/opc.h"

namespace torvik::opcclient::testing {

using namespace com;
using namespace opc;
using opcserver::testing::I4;
using opcserver::testing::R8;
using opcserver::testing::TestAddressSpace;

// Defaults for TestPeer; a test that needs a second peer passes another ProgID and CLSID to its
// constructor.
inline constexpr const wchar_t* kTestProgId = L"Torvik.ClientTestPeer.1";
inline constexpr CLSID kTestClsid{0x7E57C11E, 0x0006, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};

// What the wrappers are told to do; shared by the test and every wrapper object.
class PeerSwitches {
public:
    // Takes effect at the next QueryInterface on a wrapper. Interface pointers the client already
    // holds keep working.
    void DisableServerInterface(const IID& iid) { Set(m_serverOff, iid); }
    void DisableGroupInterface(const IID& iid) { Set(m_groupOff, iid); }
    bool ServerInterfaceOff(const IID& iid) const { return Has(m_serverOff, iid); }
    bool GroupInterfaceOff(const IID& iid) const { return Has(m_groupOff, iid); }

    // While set, PeerServer answers RPC_E_DISCONNECTED from QueryInterface, AddGroup, GetStatus
    // and RemoveGroup. Nothing in the core is torn down, so clearing the flag revives the same
    // objects.
    void SetDead(bool dead) {
        std::lock_guard lock(m_mutex);
        m_dead = dead;
    }
    bool Dead() const {
        std::lock_guard lock(m_mutex);
        return m_dead;
    }
    // Only failure codes have an effect; S_OK, or any other success code, lets RemoveItems through
    // to the core again.
    void FailRemoveItems(HRESULT hr) {
        std::lock_guard lock(m_mutex);
        m_removeItems = hr;
    }
    HRESULT RemoveItemsFailure() const {
        std::lock_guard lock(m_mutex);
        return m_removeItems;
    }
    // CloneGroup fails with `hr`, or succeeds without a pointer when `hr` is S_FALSE.
    void FailClone(HRESULT hr) {
        std::lock_guard lock(m_mutex);
        m_clone = hr;
    }
    // Anything but S_OK replaces the clone call, so S_FALSE counts here although it is a success
    // code.
    HRESULT CloneFailure() const {
        std::lock_guard lock(m_mutex);
        return m_clone;
    }

private:
    // Callers pass a reference to one of the two sets without holding the lock; the set itself is
    // touched only once the lock is taken here.
    void Set(std::set<IID>& set, const IID& iid) {
        std::lock_guard lock(m_mutex);
        set.insert(iid);
    }
    bool Has(const std::set<IID>& set, const IID& iid) const {
        std::lock_guard lock(m_mutex);
        return set.count(iid) != 0;
    }

    // Guards everything below; the test thread and the server's and client's threads.
    mutable std::mutex m_mutex;
    // Interfaces to refuse. Both sets start empty, which leaves everything switched on.
    std::set<IID> m_serverOff;
    std::set<IID> m_groupOff;
    bool m_dead = false;
    HRESULT m_removeItems = S_OK;
    HRESULT m_clone = S_OK;
};

// A group object: IOPCItemMgt and IOPCGroupStateMgt pass through the switches, everything
// else goes to the core's group.
class PeerGroup final : public IOPCItemMgt, public IOPCGroupStateMgt, public RefCount {
public:
    // `inner` must offer both interfaces: the query results are not checked here, and the methods
    // below call through the two pointers directly.
    PeerGroup(ComPtr<IUnknown> inner, std::shared_ptr<PeerSwitches> switches)
        : m_inner(std::move(inner)), m_switches(std::move(switches)) {
        (void)m_inner.As(&m_items);
        (void)m_inner.As(&m_state);
    }

    // Interfaces the wrapper does not implement come straight from the core's group. Later queries
    // on such a pointer go to the core, so the switches act only on queries made through this
    // object.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        // Checked before the wrapper's own interfaces, so IOPCItemMgt and IOPCGroupStateMgt can be
        // switched off as well.
        if (m_switches->GroupInterfaceOff(iid))
            return E_NOINTERFACE;
        // The class inherits IUnknown twice. Answering IUnknown through the same base each time
        // keeps the object's identity pointer stable, as COM requires.
        if (iid == IID_IUnknown || iid == IOPCItemMgt::kIid)
            *object = static_cast<IOPCItemMgt*>(this);
        else if (iid == IOPCGroupStateMgt::kIid)
            *object = static_cast<IOPCGroupStateMgt*>(this);
        else
            return m_inner->QueryInterface(iid, object);
        // Reached only for the wrapper's own interfaces; on the forwarded path the core has
        // already counted the reference.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    HRESULT AddItems(DWORD n, OPCITEMDEF* defs, OPCITEMRESULT** results,
                     HRESULT** errors) override {
        return m_items->AddItems(n, defs, results, errors);
    }
    HRESULT ValidateItems(DWORD n, OPCITEMDEF* defs, BOOL blob, OPCITEMRESULT** results,
                          HRESULT** errors) override {
        return m_items->ValidateItems(n, defs, blob, results, errors);
    }
    HRESULT RemoveItems(DWORD n, OPCHANDLE* handles, HRESULT** errors) override {
        // A chosen failure returns before the core is called, so the items stay in the group and
        // `errors` is left unwritten.
        const HRESULT failure = m_switches->RemoveItemsFailure();
        if (FAILED(failure))
            return failure;
        return m_items->RemoveItems(n, handles, errors);
    }
    HRESULT SetActiveState(DWORD n, OPCHANDLE* handles, BOOL active, HRESULT** errors) override {
        return m_items->SetActiveState(n, handles, active, errors);
    }
    HRESULT SetClientHandles(DWORD n, OPCHANDLE* server, OPCHANDLE* client,
                             HRESULT** errors) override {
        return m_items->SetClientHandles(n, server, client, errors);
    }
    HRESULT SetDatatypes(DWORD n, OPCHANDLE* handles, VARTYPE* types, HRESULT** errors) override {
        return m_items->SetDatatypes(n, handles, types, errors);
    }
    HRESULT CreateEnumerator(REFIID iid, IUnknown** out) override {
        return m_items->CreateEnumerator(iid, out);
    }

    HRESULT GetState(DWORD* rate, BOOL* active, LPWSTR* name, LONG* bias, float* deadband,
                     DWORD* lcid, OPCHANDLE* client, OPCHANDLE* server) override {
        return m_state->GetState(rate, active, name, bias, deadband, lcid, client, server);
    }
    HRESULT SetState(DWORD* rate, DWORD* revised, BOOL* active, LONG* bias, float* deadband,
                     DWORD* lcid, OPCHANDLE* client) override {
        return m_state->SetState(rate, revised, active, bias, deadband, lcid, client);
    }
    HRESULT SetName(LPCWSTR name) override { return m_state->SetName(name); }
    HRESULT CloneGroup(LPCWSTR name, REFIID iid, IUnknown** out) override {
        const HRESULT failure = m_switches->CloneFailure();
        // Compared with S_OK rather than tested with FAILED, so that S_FALSE also ends here and
        // yields a successful call with a null pointer.
        if (failure != S_OK) {
            *out = nullptr;
            return failure;
        }
        ComPtr<IUnknown> clone;
        // The core is asked for plain IUnknown; the interface the caller wants is resolved on the
        // wrapper below, where the group switches apply to the clone too.
        TORVIK_RETURN_IF_FAILED(
            m_state->CloneGroup(name, IID_IUnknown, clone.ReleaseAndGetAddressOf()));
        // Attach takes over the new object's first reference and QueryInterface adds the caller's.
        // If the interface is switched off, the wrapper is freed on return.
        auto wrapper = ComPtr<PeerGroup>::Attach(new PeerGroup(clone, m_switches));
        return wrapper->QueryInterface(iid, reinterpret_cast<void**>(out));
    }

private:
    // The destructor is private so that an object goes only through Release, and RefCount needs
    // access to it for that.
    friend class RefCount;
    ~PeerGroup() = default;

    ComPtr<IUnknown> m_inner;
    // Two views of the object in m_inner, fetched once so that the forwarding methods need no
    // query of their own.
    ComPtr<IOPCItemMgt> m_items;
    ComPtr<IOPCGroupStateMgt> m_state;
    // The same object the test holds, so flipping a switch reaches groups that already exist.
    std::shared_ptr<PeerSwitches> m_switches;
};

// The server object: IOPCServer passes through the switches (its groups are PeerGroups),
// every other interface goes to the core's server unless switched off.
class PeerServer final : public IOPCServer, public RefCount {
public:
    PeerServer(ComPtr<opcserver::OpcServer> inner, std::shared_ptr<PeerSwitches> switches)
        : m_inner(std::move(inner)), m_switches(std::move(switches)) {}

    // The order matters: a dead server answers RPC_E_DISCONNECTED even for an interface that is
    // switched off, and only a live one answers E_NOINTERFACE.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (m_switches->Dead())
            return RPC_E_DISCONNECTED;
        if (m_switches->ServerInterfaceOff(iid))
            return E_NOINTERFACE;
        // IOPCServer has to stay with the wrapper, or AddGroup would hand out the core's groups
        // without their switches.
        if (iid == IID_IUnknown || iid == IOPCServer::kIid) {
            *object = static_cast<IOPCServer*>(this);
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    HRESULT AddGroup(LPCWSTR name, BOOL active, DWORD rate, OPCHANDLE client, LONG* bias,
                     float* deadband, DWORD lcid, OPCHANDLE* server, DWORD* revised, REFIID iid,
                     IUnknown** out) override {
        if (m_switches->Dead())
            return RPC_E_DISCONNECTED;
        ComPtr<IUnknown> group;
        // The core creates the group and returns IUnknown for wrapping; `iid` is left to the
        // wrapper's QueryInterface. Asking for a group interface that is switched off therefore
        // makes AddGroup return E_NOINTERFACE.
        TORVIK_RETURN_IF_FAILED(m_inner->AddGroup(name, active, rate, client, bias, deadband, lcid,
                                                  server, revised, IID_IUnknown,
                                                  group.ReleaseAndGetAddressOf()));
        auto wrapper = ComPtr<PeerGroup>::Attach(new PeerGroup(group, m_switches));
        return wrapper->QueryInterface(iid, reinterpret_cast<void**>(out));
    }
    HRESULT GetErrorString(HRESULT error, LCID lcid, LPWSTR* text) override {
        return m_inner->GetErrorString(error, lcid, text);
    }
    // Returns the core's own group, not a PeerGroup, so the group switches do not apply to what
    // the caller gets.
    HRESULT GetGroupByName(LPCWSTR name, REFIID iid, IUnknown** out) override {
        return m_inner->GetGroupByName(name, iid, out);
    }
    HRESULT GetStatus(OPCSERVERSTATUS** status) override {
        if (m_switches->Dead())
            return RPC_E_DISCONNECTED;
        return m_inner->GetStatus(status);
    }
    HRESULT RemoveGroup(OPCHANDLE group, BOOL force) override {
        if (m_switches->Dead())
            return RPC_E_DISCONNECTED;
        return m_inner->RemoveGroup(group, force);
    }
    HRESULT CreateGroupEnumerator(OPCENUMSCOPE scope, REFIID iid, IUnknown** out) override {
        return m_inner->CreateGroupEnumerator(scope, iid, out);
    }

    // Gives TestPeer the core directly, past the switches, so a shutdown can be requested even
    // while the peer plays dead.
    opcserver::OpcServer& Core() { return *m_inner; }

private:
    friend class RefCount;
    ~PeerServer() = default;

    ComPtr<opcserver::OpcServer> m_inner;
    std::shared_ptr<PeerSwitches> m_switches;
};

// Registers the peer class for the lifetime of the object.
class TestPeer {
public:
    explicit TestPeer(opcserver::ServerSettings settings = {}, const wchar_t* progId = kTestProgId,
                      CLSID clsid = kTestClsid)
        : m_space(std::make_shared<TestAddressSpace>()),
          m_switches(std::make_shared<PeerSwitches>()) {
        // Overrides whatever the caller's settings hold, so that the core and the registration
        // agree on the class. It must come before the factory lambda, which copies the settings.
        settings.clsid = clsid;
        ClassRegistration registration;
        registration.clsid = clsid;
        registration.progId = progId;
        registration.implementedCategories = {CATID_OPCDAServer10, CATID_OPCDAServer20};
        // Captures `this`, so the object must stay at one address, which is why copying is
        // deleted, and must outlive every creation, which is why the destructor unregisters the
        // class.
        registration.factory = [this, settings]() -> ComPtr<IUnknown> {
            auto server = ComPtr<PeerServer>::Attach(
                new PeerServer(opcserver::OpcServer::Create(settings, m_space), m_switches));
            {
                // The factory runs on whichever thread creates the server. The lock covers just
                // the bookkeeping and is gone before the result is returned.
                std::lock_guard lock(m_mutex);
                // Holds a reference to every server made, so RequestShutdown can still reach it
                // and it lives at least as long as the peer.
                m_servers.push_back(server);
                ++m_created;
            }
            return ComPtr<IUnknown>(static_cast<IOPCServer*>(server.Get()));
        };
        // A constructor has no result to return, and without the class every later connect would
        // fail for a reason unrelated to the test.
        if (FAILED(ClassRegistry::Instance().RegisterClass(std::move(registration), &m_cookie)))
            throw std::runtime_error("test peer class could not be registered");
    }
    ~TestPeer() { (void)ClassRegistry::Instance().UnregisterClass(m_cookie); }
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    TestAddressSpace& Space() { return *m_space; }
    PeerSwitches& Switches() { return *m_switches; }

    // Server objects made so far.
    int Created() const {
        std::lock_guard lock(m_mutex);
        return m_created;
    }
    // Asks every client of every server object made to shut down.
    std::size_t RequestShutdown(const wchar_t* reason) {
        // Copied under the lock and called without it. A shutdown callback runs client code that
        // may create a server or ask for Created(), and both take this non-recursive mutex.
        std::vector<ComPtr<PeerServer>> servers;
        {
            std::lock_guard lock(m_mutex);
            servers = m_servers;
        }
        // Adds up the clients told on each server: two servers with one listening client each give
        // 2.
        std::size_t called = 0;
        for (const ComPtr<PeerServer>& server : servers)
            called += server->Core().RequestShutdown(reason);
        return called;
    }

private:
    // Shared by all the server objects, so values and items set by the test are still there when
    // the client reconnects to a new one.
    std::shared_ptr<TestAddressSpace> m_space;
    std::shared_ptr<PeerSwitches> m_switches;
    ClassCookie m_cookie = 0;
    // Guards the two members below; the test thread and the client's threads.
    mutable std::mutex m_mutex;
    std::vector<ComPtr<PeerServer>> m_servers;
    int m_created = 0;
};

}  // namespace torvik::opcclient::testing
