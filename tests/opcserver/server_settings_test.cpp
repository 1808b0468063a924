// The fault hooks of ServerSettings, as the server object and its groups honour them.
#include "opcserver/server_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "opcserver/opc_server.h"
#include "platform/com/connection_point.h"
#include "platform/com/data_object.h"
#include "platform/com/persist.h"
#include "platform/com/task_memory.h"
#include "platform/opc/opc.h"
#include "test_address_space.h"

namespace torvik::opcserver {
namespace {

using namespace com;
using namespace opc;
using testing::I4;
using testing::TestAddressSpace;

// A code no call of the core returns by itself.
constexpr HRESULT kRefused = static_cast<HRESULT>(0x80041234);

// What the hooks refuse; tests change it while the server runs.
struct Switches {
    std::mutex mutex;  // guards the members below; a leaf
    // The transparent comparator lets the hook look up its string view without building a
    // std::wstring. A call that has no entry is admitted.
    std::map<std::wstring, HRESULT, std::less<>> failures;
    std::set<IID> switchedOff;
};

// A server whose hooks follow `m_switches`, with one group holding Count.
class FaultHookTest : public ::testing::Test {
protected:
    // Switches start out empty, so the server, group and item made here meet no refusal.
    FaultHookTest() {
        m_space->Add(L"Count", I4(7));
        ServerSettings settings;
        // The hook holds its own share of the switches, so they stay valid for as long as a server
        // keeps the hook, even past the end of the fixture. Because the map is read on each call,
        // Fail and Lift work on a server that is already running.
        settings.admitCall = [switches = m_switches](std::wstring_view call) {
            std::lock_guard lock(switches->mutex);
            const auto found = switches->failures.find(call);
            return found == switches->failures.end() ? S_OK : found->second;
        };
        // True means offered, so an interface that nobody has switched off stays available.
        settings.offersInterface = [switches = m_switches](REFIID iid) {
            std::lock_guard lock(switches->mutex);
            return !switches->switchedOff.contains(iid);
        };
        m_object = OpcServer::Create(std::move(settings), m_space);
        EXPECT_EQ(m_object->QueryInterface(IOPCServer::kIid, m_server.ReleaseAndGetVoidAddress()),
                  S_OK);
        EXPECT_EQ(AddGroup(IOPCItemMgt::kIid, m_items.ReleaseAndGetVoidAddress()), S_OK);
        OPCITEMDEF def;
        // The field is a non-const pointer, though the item ID is only input here; the cast relies
        // on the server not writing to it.
        def.szItemID = const_cast<LPWSTR>(L"Count");
        def.bActive = TRUE;
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        EXPECT_EQ(m_items->AddItems(1, &def, &results, &errors), S_OK);
        // The handle is copied out before the result array is freed; later reads address the item
        // by it.
        m_handle = results[0].hServer;
        CoTaskMemFree(results);
        CoTaskMemFree(errors);
    }

    // A second call for the same name replaces the code. The name has to match the string given to
    // the hook exactly, interface prefix included.
    void Fail(const std::wstring& call, HRESULT error) {
        std::lock_guard lock(m_switches->mutex);
        m_switches->failures[call] = error;
    }
    void Lift(const std::wstring& call) {
        std::lock_guard lock(m_switches->mutex);
        m_switches->failures.erase(call);
    }
    // Passing false for `off` offers the interface again. Both directions may be repeated, since
    // inserting a present element or erasing an absent one changes nothing.
    void SwitchOff(REFIID iid, bool off = true) {
        std::lock_guard lock(m_switches->mutex);
        if (off)
            m_switches->switchedOff.insert(iid);
        else
            m_switches->switchedOff.erase(iid);
    }

    // The null name makes the server choose one, so repeated calls do not clash. The result is
    // returned unchecked because some tests expect a refusal.
    HRESULT AddGroup(REFIID iid, void** group) {
        OPCHANDLE handle = 0;
        DWORD revised = 0;
        return m_server->AddGroup(nullptr, TRUE, 1000, 1, nullptr, nullptr, 0, &handle, &revised,
                                  iid, reinterpret_cast<IUnknown**>(group));
    }
    // Counts through GetStatus, so it is meant for times when that call is admitted: the status is
    // read even if the expectation before it has failed.
    DWORD GroupCount() {
        OPCSERVERSTATUS* status = nullptr;
        EXPECT_EQ(m_server->GetStatus(&status), S_OK);
        const DWORD count = status->dwGroupCount;
        CoTaskMemFree(status->szVendorInfo);
        CoTaskMemFree(status);
        return count;
    }
    // Queries the server anew each time, so the interface must be on offer at that moment; one
    // switched off fails the expectation and gives a null pointer.
    template <class Interface>
    ComPtr<Interface> ServerAs() {
        ComPtr<Interface> out;
        EXPECT_EQ(m_server.As(&out), S_OK);
        return out;
    }
    // Works like ServerAs, but starts from m_items and so reaches the fixture's one group.
    template <class Interface>
    ComPtr<Interface> GroupAs() {
        ComPtr<Interface> out;
        EXPECT_EQ(m_items.As(&out), S_OK);
        return out;
    }

    std::shared_ptr<Switches> m_switches = std::make_shared<Switches>();
    std::shared_ptr<TestAddressSpace> m_space = std::make_shared<TestAddressSpace>();
    ComPtr<OpcServer> m_object;
    ComPtr<IOPCServer> m_server;
    ComPtr<IOPCItemMgt> m_items;
    OPCHANDLE m_handle = 0;
};

TEST_F(FaultHookTest, SwitchedOffInterfacesAreOfferedByNeitherServerNorGroup) {
    SwitchOff(IOPCAsyncIO2::kIid);
    SwitchOff(IOPCBrowseServerAddressSpace::kIid);
    SwitchOff(IID_IUnknown);  // identity is never refused

    IUnknown* unknown = nullptr;
    EXPECT_EQ(m_server->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    unknown->Release();
    // Starts as a non-null dummy so that the null check after the call proves the refused query
    // cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_server->QueryInterface(IOPCBrowseServerAddressSpace::kIid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    ComPtr<IOPCAsyncIO2> async2;
    EXPECT_EQ(m_items.As(&async2), E_NOINTERFACE);  // a group made before the switch, too
    ComPtr<IOPCAsyncIO> async1;
    // Refusal goes by the exact IID: with IOPCAsyncIO2 off, the older IOPCAsyncIO is still offered
    // by the same group.
    EXPECT_EQ(m_items.As(&async1), S_OK);

    // A group asked for by a switched-off interface is not handed out, nor left behind.
    const DWORD groups = GroupCount();
    // The creation fails as a whole when the interface is refused, so the group count has to stay
    // what it was. CloneGroup is held to the same rule below.
    EXPECT_EQ(AddGroup(IOPCAsyncIO2::kIid, &object), E_NOINTERFACE);
    EXPECT_EQ(GroupCount(), groups);
    ComPtr<IUnknown> clone;
    EXPECT_EQ(GroupAs<IOPCGroupStateMgt>()->CloneGroup(L"Clone", IOPCAsyncIO2::kIid,
                                                       clone.ReleaseAndGetAddressOf()),
              E_NOINTERFACE);
    EXPECT_EQ(GroupCount(), groups);

    SwitchOff(IOPCAsyncIO2::kIid, false);
    // The group that refused this interface above now offers it, so the answer is worked out at
    // each query and not remembered.
    EXPECT_EQ(m_items.As(&async2), S_OK);
}

// Each row names a call and makes it; every call is tried while each one in turn fails, so
// that a call answering to the wrong name (or to its overload's) shows.
TEST_F(FaultHookTest, ANamedCallFailsWithTheChosenCodeAndNoOtherCallDoes) {
    // All interfaces are fetched before any failure is set, so the rows below exercise the named
    // calls themselves and not the queries that lead to them.
    const auto server = m_server;
    const auto common = ServerAs<IOPCCommon>();
    const auto browse = ServerAs<IOPCBrowseServerAddressSpace>();
    const auto persist = ServerAs<IPersistFile>();
    const auto serverPoints = ServerAs<IConnectionPointContainer>();
    const auto items = m_items;
    const auto sync = GroupAs<IOPCSyncIO>();
    const auto async2 = GroupAs<IOPCAsyncIO2>();
    const auto async1 = GroupAs<IOPCAsyncIO>();
    const auto state = GroupAs<IOPCGroupStateMgt>();
    const auto publicState = GroupAs<IOPCPublicGroupStateMgt>();
    const auto data = GroupAs<IDataObject>();
    const auto groupPoints = GroupAs<IConnectionPointContainer>();
    OPCHANDLE handle = m_handle;

    struct Row {
        const wchar_t* call;
        std::function<HRESULT()> make;
    };
    // The lambdas capture the interface pointers and the handle by reference, so the rows must not
    // outlive this test body.
    const std::vector<Row> rows{
        {L"IOPCServer::GetStatus",
         [&] {
             OPCSERVERSTATUS* status = nullptr;
             const HRESULT hr = server->GetStatus(&status);
             // Only a successful call leaves memory to free; after a refusal the status pointer
             // must not be followed.
             if (SUCCEEDED(hr)) {
                 CoTaskMemFree(status->szVendorInfo);
                 CoTaskMemFree(status);
             }
             return hr;
         }},
        {L"IOPCServer::GetErrorString",
         [&] {
             LPWSTR text = nullptr;
             const HRESULT hr = server->GetErrorString(OPC_E_BADTYPE, 0, &text);
             // CoTaskMemFree accepts null and does nothing, which lets one line serve both
             // outcomes.
             CoTaskMemFree(SUCCEEDED(hr) ? text : nullptr);
             return hr;
         }},
        {L"IOPCCommon::GetErrorString",  // asks for the locale itself, not through the hook
         [&] {
             LPWSTR text = nullptr;
             const HRESULT hr = common->GetErrorString(OPC_E_BADTYPE, &text);
             CoTaskMemFree(SUCCEEDED(hr) ? text : nullptr);
             return hr;
         }},
        {L"IOPCCommon::GetLocaleID",
         [&] {
             LCID locale = 0;
             return common->GetLocaleID(&locale);
         }},
        {L"IOPCBrowseServerAddressSpace::QueryOrganization",
         [&] {
             OPCNAMESPACETYPE type;
             return browse->QueryOrganization(&type);
         }},
        {L"IPersist::GetClassID",
         [&] {
             CLSID clsid;
             return persist->GetClassID(&clsid);
         }},
        {L"IPersistFile::IsDirty", [&] { return persist->IsDirty(); }},
        {L"IConnectionPointContainer::FindConnectionPoint",
         [&] {
             ComPtr<IConnectionPoint> point;
             const HRESULT hr = serverPoints->FindConnectionPoint(IOPCShutdown::kIid,
                                                                  point.ReleaseAndGetAddressOf());
             ComPtr<IConnectionPoint> groupPoint;
             // The group's container answers to the same name and must fail alike.
             EXPECT_EQ(groupPoints->FindConnectionPoint(IOPCDataCallback::kIid,
                                                        groupPoint.ReleaseAndGetAddressOf()),
                       hr);
             return hr;
         }},
        {L"IOPCItemMgt::AddItems",
         [&] {
             // Nothing removes the items again, so each admitted call can add one more for Count
             // to the group. The other rows are unaffected, as they use the handle from the
             // fixture.
             OPCITEMDEF def;
             def.szItemID = const_cast<LPWSTR>(L"Count");
             OPCITEMRESULT* results = nullptr;
             HRESULT* errors = nullptr;
             const HRESULT hr = items->AddItems(1, &def, &results, &errors);
             if (SUCCEEDED(hr)) {
                 CoTaskMemFree(results);
                 CoTaskMemFree(errors);
             }
             return hr;
         }},
        {L"IOPCSyncIO::Read",
         [&] {
             OPCITEMSTATE* states = nullptr;
             HRESULT* errors = nullptr;
             const HRESULT hr = sync->Read(OPC_DS_CACHE, 1, &handle, &states, &errors);
             // The value may own memory of its own, such as a string, so it is cleared before the
             // array that contains it is freed.
             if (SUCCEEDED(hr)) {
                 (void)VariantClear(&states[0].vDataValue);
                 CoTaskMemFree(states);
                 CoTaskMemFree(errors);
             }
             return hr;
         }},
        {L"IOPCAsyncIO2::Read",  // no callback advised: CONNECT_E_NOCONNECTION when admitted
         [&] {
             DWORD cancelId = 0;
             HRESULT* errors = nullptr;
             return async2->Read(1, &handle, 1, &cancelId, &errors);
         }},
        {L"IOPCAsyncIO::Read",
         [&] {
             DWORD transactionId = 0;
             HRESULT* errors = nullptr;
             return async1->Read(1, OPC_DS_CACHE, 1, &handle, &transactionId, &errors);
         }},
        {L"IOPCGroupStateMgt::GetState",
         [&] {
             DWORD rate = 0;
             BOOL active = FALSE;
             LPWSTR name = nullptr;
             LONG bias = 0;
             float deadband = 0;
             DWORD lcid = 0;
             OPCHANDLE client = 0;
             OPCHANDLE serverHandle = 0;
             const HRESULT hr = state->GetState(&rate, &active, &name, &bias, &deadband, &lcid,
                                                &client, &serverHandle);
             CoTaskMemFree(SUCCEEDED(hr) ? name : nullptr);
             return hr;
         }},
        {L"IOPCPublicGroupStateMgt::GetState",
         [&] {
             BOOL isPublic = FALSE;
             return publicState->GetState(&isPublic);
         }},
        {L"IDataObject::QueryGetData", [&] { return data->QueryGetData(nullptr); }},
    };
    // With 15 rows the inner loop makes 15 x 15 = 225 calls, and the check after each Lift adds 15
    // more. Each row is thus made 16 times and must be refused exactly once.
    for (const Row& failing : rows) {
        Fail(failing.call, kRefused);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::wstring(row.call) + L" while " + failing.call + L" fails");
            // Rows are told apart by address, which works because the vector is constant and both
            // loops take references to its elements. Other rows need only differ from kRefused,
            // since some fail for reasons of their own, such as IOPCAsyncIO2::Read without a
            // callback.
            if (&row == &failing)
                EXPECT_EQ(row.make(), kRefused);
            else
                EXPECT_NE(row.make(), kRefused);
        }
        Lift(failing.call);
        // Made once more after the lift to show that a failure does not stick to the call.
        EXPECT_NE(failing.make(), kRefused);
    }
}

TEST_F(FaultHookTest, HooksThatThrowRefuseWithoutLettingTheExceptionOut) {
    ServerSettings settings;
    // Only GetStatus throws, so the server can still be created and queried. The exception has to
    // become a result code: bad_alloc turns into E_OUTOFMEMORY.
    settings.admitCall = [](std::wstring_view call) -> HRESULT {
        if (call == L"IOPCServer::GetStatus")
            throw std::bad_alloc();
        return S_OK;
    };
    // This hook answers with a bool and has no code to pass on, so a throw counts as not offered
    // and the query yields E_NOINTERFACE.
    settings.offersInterface = [](REFIID iid) -> bool {
        if (iid == IOPCCommon::kIid)
            throw std::runtime_error("no answer");
        return true;
    };
    // A second server with its own hooks, sharing only the address space with the fixture's
    // server; m_switches has no effect on it.
    ComPtr<OpcServer> object = OpcServer::Create(std::move(settings), m_space);
    ComPtr<IOPCServer> server;
    ASSERT_EQ(object->QueryInterface(IOPCServer::kIid, server.ReleaseAndGetVoidAddress()), S_OK);
    OPCSERVERSTATUS* status = nullptr;
    EXPECT_EQ(server->GetStatus(&status), E_OUTOFMEMORY);
    ComPtr<IOPCCommon> common;
    EXPECT_EQ(server.As(&common), E_NOINTERFACE);
}

}  // namespace
}  // namespace torvik::opcserver
