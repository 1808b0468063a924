/*
 * Drives an OpcServer through its COM interfaces as a client would and checks result codes,
 * out-arguments and reference counting for groups, status, error texts, locales, enumeration,
 * removal and shutdown callbacks. Each test gets a fresh server from the fixture, which keeps the
 * concrete object for calls that no interface offers and an IOPCServer pointer to the same object
 * for the rest. The fixture's AddGroup shortens the long COM call, while NameOf and EnumerateNames
 * observe the groups from outside. Strings and structures the server hands back are task memory,
 * so the code that asked for them frees them.
 */
#include "opcserver/opc_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/shutdown_recorder.h"
#include "group_state.h"
#include "platform/com/connection_point.h"
#include "platform/com/enumerators.h"
#include "platform/com/task_memory.h"
#include "platform/opc/opc.h"
#include "test_address_space.h"

namespace torvik::opcserver {
namespace {

using namespace com;
using namespace opc;
using testing::TestAddressSpace;
using torvik::testing::ShutdownRecorder;

class OpcServerTest : public ::testing::Test {
protected:
    // The default member initializers have run by now, so m_space already exists. A constructor
    // cannot use the ASSERT macros, because they return from the function; a failed query is
    // therefore recorded and the test body still runs.
    OpcServerTest() {
        ServerSettings settings;
        settings.vendorInfo = L"Test vendor";
        settings.majorVersion = 2;
        settings.minorVersion = 5;
        settings.buildNumber = 7;
        // The order matters: CommonKeepsLocaleAndClientName expects 1033 as the locale before any
        // is set, and 1031 at index 1 of the list.
        settings.locales = {1033, 1031};
        settings.fastestUpdateRate = 50;
        m_object = OpcServer::Create(settings, m_space);
        EXPECT_EQ(m_object->QueryInterface(IOPCServer::kIid, m_server.ReleaseAndGetVoidAddress()),
                  S_OK);
    }

    // Adds a group and returns its state interface; the result and handle go to the out-args.
    ComPtr<IOPCGroupStateMgt> AddGroup(const wchar_t* name, DWORD rate, HRESULT* result,
                                       OPCHANDLE* serverHandle = nullptr,
                                       DWORD* revised = nullptr) {
        OPCHANDLE handle = 0;
        DWORD revisedRate = 0;
        // The COM signature takes IUnknown** whatever interface is asked for, so the cast below is
        // right only while the IID passed names the same interface as this pointer's type.
        ComPtr<IOPCGroupStateMgt> group;
        *result = m_server->AddGroup(name, TRUE, rate, 77, nullptr, nullptr, 1033, &handle,
                                     &revisedRate, IOPCGroupStateMgt::kIid,
                                     reinterpret_cast<IUnknown**>(group.ReleaseAndGetAddressOf()));
        if (serverHandle != nullptr)
            *serverHandle = handle;
        if (revised != nullptr)
            *revised = revisedRate;
        return group;
    }

    std::wstring NameOf(IOPCGroupStateMgt* group) { return testing::GetGroupState(group).name; }

    // The creation result goes to the caller separately, because an empty list alone does not tell
    // an empty enumeration from a failed one.
    std::vector<std::wstring> EnumerateNames(OPCENUMSCOPE scope, HRESULT* result) {
        ComPtr<IEnumString> names;
        *result = m_server->CreateGroupEnumerator(
            scope, IEnumString::kIid, reinterpret_cast<IUnknown**>(names.ReleaseAndGetAddressOf()));
        std::vector<std::wstring> list;
        LPWSTR name = nullptr;
        // The end of the list is S_FALSE, which is a success code, so the loop compares with S_OK
        // and does not use SUCCEEDED. The fetched count may be null only because one element is
        // asked for at a time.
        while (names && names->Next(1, &name, nullptr) == S_OK) {
            list.emplace_back(name);
            CoTaskMemFree(name);
        }
        return list;
    }

    // Members are destroyed in reverse order, so both references to the server are released before
    // the fixture gives up its share of the address space.
    std::shared_ptr<TestAddressSpace> m_space = std::make_shared<TestAddressSpace>();
    ComPtr<OpcServer> m_object;
    ComPtr<IOPCServer> m_server;
};

TEST_F(OpcServerTest, AddGroupRevisesRatesBelowTheFastest) {
    struct Row {
        DWORD requested;
        DWORD revised;
        HRESULT result;
    };
    const Row rows[] = {
        {0, 50, OPC_S_UNSUPPORTEDRATE},  // "as fast as possible"
        {10, 50, OPC_S_UNSUPPORTEDRATE},
        {50, 50, S_OK},
        {1000, 1000, S_OK},
    };
    // Dropping the returned pointer does not remove a group, so the four groups gather in one
    // server. Null names let the server name each of them, which avoids a duplicate-name refusal
    // from the second row on.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.requested);
        HRESULT hr = E_FAIL;
        DWORD revised = 0;
        OPCHANDLE handle = 0;
        ComPtr<IOPCGroupStateMgt> group = AddGroup(nullptr, row.requested, &hr, &handle, &revised);
        EXPECT_EQ(hr, row.result);
        EXPECT_EQ(revised, row.revised);
        // OPC_S_UNSUPPORTEDRATE is a success code: the group exists at the revised rate, so the
        // first two rows must yield a usable handle as well.
        EXPECT_NE(handle, 0u);
    }
}

TEST_F(OpcServerTest, AddGroupNamesUnnamedGroupsUniquelyAndRefusesDuplicates) {
    HRESULT hr = E_FAIL;
    // Taken first, and shaped like a name that a counting generator could produce, so that naming
    // the two unnamed groups has to step around a name in use.
    ComPtr<IOPCGroupStateMgt> named = AddGroup(L"Group2", 1000, &hr);
    ASSERT_EQ(hr, S_OK);
    ComPtr<IOPCGroupStateMgt> first = AddGroup(nullptr, 1000, &hr);
    ASSERT_EQ(hr, S_OK);
    // An empty name counts as no name, just like null, and gets a generated one instead of being
    // stored as it is.
    ComPtr<IOPCGroupStateMgt> second = AddGroup(L"", 1000, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_FALSE(NameOf(first.Get()).empty());
    EXPECT_NE(NameOf(first.Get()), L"Group2");
    EXPECT_NE(NameOf(first.Get()), NameOf(second.Get()));
    EXPECT_NE(NameOf(second.Get()), L"Group2");

    ComPtr<IOPCGroupStateMgt> duplicate = AddGroup(L"Group2", 1000, &hr);
    EXPECT_EQ(hr, OPC_E_DUPLICATENAME);
    EXPECT_FALSE(duplicate);
}

TEST_F(OpcServerTest, AddGroupRefusesBadArgumentsWithoutLeavingAGroup) {
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    ComPtr<IUnknown> group;
    // The deadband is a percentage from 0 to 100, so 101 lies just outside the range.
    float deadband = 101.0f;  // over 100 percent
    EXPECT_EQ(m_server->AddGroup(L"A", TRUE, 100, 1, nullptr, &deadband, 0, &handle, &revised,
                                 IID_IUnknown, group.ReleaseAndGetAddressOf()),
              E_INVALIDARG);
    EXPECT_EQ(m_server->AddGroup(L"A", TRUE, 100, 1, nullptr, nullptr, 0, &handle, &revised,
                                 IOPCServer::kIid,  // a group is no server
                                 group.ReleaseAndGetAddressOf()),
              E_NOINTERFACE);
    EXPECT_FALSE(group);
    EXPECT_EQ(m_server->AddGroup(L"A", TRUE, 100, 1, nullptr, nullptr, 0, nullptr, &revised,
                                 IID_IUnknown, group.ReleaseAndGetAddressOf()),
              E_INVALIDARG);
    HRESULT hr = E_FAIL;
    // All three calls asked for the name A, so an empty enumeration shows that none left a group
    // behind, including the one refused for its interface. S_FALSE reports that there is nothing
    // to enumerate and is not an error.
    EXPECT_TRUE(EnumerateNames(OPC_ENUM_ALL, &hr).empty());
    EXPECT_EQ(hr, S_FALSE);
}

TEST_F(OpcServerTest, GetStatusReportsSettingsAndGroupCount) {
    HRESULT hr = E_FAIL;
    ComPtr<IOPCGroupStateMgt> a = AddGroup(L"A", 100, &hr);
    ComPtr<IOPCGroupStateMgt> b = AddGroup(L"B", 100, &hr);
    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(m_server->GetStatus(&status), S_OK);
    EXPECT_EQ(status->dwServerState, OPC_STATUS_RUNNING);
    EXPECT_EQ(status->dwGroupCount, 2u);
    EXPECT_EQ(status->wMajorVersion, 2);
    EXPECT_EQ(status->wMinorVersion, 5);
    EXPECT_EQ(status->wBuildNumber, 7);
    EXPECT_EQ(std::wstring(status->szVendorInfo), L"Test vendor");
    // Equal times are accepted, since a status taken right after the start can fall within the
    // same clock tick.
    EXPECT_GE(FileTimeToUInt64(status->ftCurrentTime), FileTimeToUInt64(status->ftStartTime));
    // The vendor string is an allocation of its own, reached through the structure, so it has to
    // be freed first.
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
    EXPECT_EQ(m_server->GetStatus(nullptr), E_INVALIDARG);
}

TEST_F(OpcServerTest, GetErrorStringNamesOpcCodesInAcceptedLocales) {
    LPWSTR text = nullptr;
    ASSERT_EQ(m_server->GetErrorString(OPC_E_UNKNOWNITEMID, 0, &text), S_OK);
    EXPECT_NE(std::wstring(text).find(L"not available"), std::wstring::npos);
    CoTaskMemFree(text);
    // The text of the first call has been freed, yet `text` still holds its address. The null
    // check that follows therefore proves that the refused call cleared the pointer.
    EXPECT_EQ(m_server->GetErrorString(hr(0x80041234u), 0, &text), E_INVALIDARG);
    EXPECT_EQ(text, nullptr);
    // E_FAIL does have a text, as the IOPCCommon call below shows, so it is the locale 1036 that
    // causes this refusal.
    EXPECT_EQ(m_server->GetErrorString(E_FAIL, 1036, &text), E_INVALIDARG);  // not offered

    ComPtr<IOPCCommon> common;
    ASSERT_EQ(m_object->QueryInterface(IOPCCommon::kIid, common.ReleaseAndGetVoidAddress()), S_OK);
    ASSERT_EQ(common->GetErrorString(E_FAIL, &text), S_OK);
    EXPECT_FALSE(std::wstring(text).empty());
    CoTaskMemFree(text);
}

TEST_F(OpcServerTest, CommonKeepsLocaleAndClientName) {
    ComPtr<IOPCCommon> common;
    ASSERT_EQ(m_object->QueryInterface(IOPCCommon::kIid, common.ReleaseAndGetVoidAddress()), S_OK);
    LCID locale = 0;
    ASSERT_EQ(common->GetLocaleID(&locale), S_OK);
    EXPECT_EQ(locale, 1033u);
    EXPECT_EQ(common->SetLocaleID(1031), S_OK);
    EXPECT_EQ(common->SetLocaleID(1036), E_INVALIDARG);
    // Read again after the refused 1036 to show that a failed SetLocaleID keeps the previous
    // choice, 1031.
    ASSERT_EQ(common->GetLocaleID(&locale), S_OK);
    EXPECT_EQ(locale, 1031u);

    DWORD count = 0;
    LCID* locales = nullptr;
    ASSERT_EQ(common->QueryAvailableLocaleIDs(&count, &locales), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(locales[1], 1031u);
    CoTaskMemFree(locales);

    EXPECT_EQ(common->SetClientName(L"Hub"), S_OK);
    EXPECT_EQ(m_object->ClientName(), L"Hub");
}

TEST_F(OpcServerTest, GroupsAreFoundByNameAndEnumeratedByScope) {
    HRESULT hr = E_FAIL;
    ComPtr<IOPCGroupStateMgt> a = AddGroup(L"A", 100, &hr);
    ComPtr<IOPCGroupStateMgt> b = AddGroup(L"B", 100, &hr);
    ComPtr<IOPCPublicGroupStateMgt> publicB;
    ASSERT_EQ(b.As(&publicB), S_OK);
    ASSERT_EQ(publicB->MoveToPublic(), S_OK);

    ComPtr<IOPCGroupStateMgt> found;
    ASSERT_EQ(
        m_server->GetGroupByName(L"A", IOPCGroupStateMgt::kIid,
                                 reinterpret_cast<IUnknown**>(found.ReleaseAndGetAddressOf())),
        S_OK);
    // Compares interface pointers: the lookup must hand out the very group the client created, not
    // a copy of it.
    EXPECT_EQ(found, a);
    EXPECT_EQ(
        m_server->GetGroupByName(L"B", IID_IUnknown,  // public groups are not private ones
                                 reinterpret_cast<IUnknown**>(found.ReleaseAndGetAddressOf())),
        E_INVALIDARG);
    ComPtr<IOPCServerPublicGroups> publicGroups;
    ASSERT_EQ(m_server.As(&publicGroups), S_OK);
    ComPtr<IUnknown> publicFound;
    EXPECT_EQ(publicGroups->GetPublicGroupByName(L"B", IID_IUnknown,
                                                 publicFound.ReleaseAndGetAddressOf()),
              S_OK);

    EXPECT_EQ(EnumerateNames(OPC_ENUM_PRIVATE, &hr), std::vector<std::wstring>{L"A"});
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(EnumerateNames(OPC_ENUM_PUBLIC, &hr), std::vector<std::wstring>{L"B"});
    // This order fits both creation order and private groups before public ones, so the test does
    // not tell the two apart.
    EXPECT_EQ(EnumerateNames(OPC_ENUM_ALL, &hr), (std::vector<std::wstring>{L"A", L"B"}));

    ComPtr<IEnumUnknown> objects;
    ASSERT_EQ(m_server->CreateGroupEnumerator(
                  OPC_ENUM_ALL, IEnumUnknown::kIid,
                  reinterpret_cast<IUnknown**>(objects.ReleaseAndGetAddressOf())),
              S_OK);
    IUnknown* object = nullptr;
    int count = 0;
    while (objects->Next(1, &object, nullptr) == S_OK) {
        ComPtr<IOPCGroupStateMgt> state;
        EXPECT_EQ(object->QueryInterface(IOPCGroupStateMgt::kIid, state.ReleaseAndGetVoidAddress()),
                  S_OK);
        // Next passes a reference to the caller for each object, and the query above added another
        // that `state` releases by itself.
        object->Release();
        ++count;
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(m_server->CreateGroupEnumerator(OPC_ENUM_ALL, IOPCServer::kIid,
                                              reinterpret_cast<IUnknown**>(&object)),
              E_NOINTERFACE);
}

TEST_F(OpcServerTest, RemoveGroupSaysInUseWhileTheClientHoldsIt) {
    HRESULT hr = E_FAIL;
    OPCHANDLE held = 0, released = 0, forced = 0;
    ComPtr<IOPCGroupStateMgt> heldGroup = AddGroup(L"Held", 100, &hr, &held);
    AddGroup(L"Released", 100, &hr, &released);  // reference dropped at once
    ComPtr<IOPCGroupStateMgt> forcedGroup = AddGroup(L"Forced", 100, &hr, &forced);

    // OPC_S_INUSE is a success code: the group leaves the server even though the client still
    // holds a reference, which is why the second attempt with the same handle below gets
    // E_INVALIDARG.
    EXPECT_EQ(m_server->RemoveGroup(held, FALSE), OPC_S_INUSE);
    EXPECT_EQ(m_server->RemoveGroup(released, FALSE), S_OK);
    // Here too the client still holds the group, but with force set the answer is plain S_OK.
    EXPECT_EQ(m_server->RemoveGroup(forced, TRUE), S_OK);
    EXPECT_EQ(m_server->RemoveGroup(held, FALSE), E_INVALIDARG);  // already gone
    EXPECT_EQ(m_server->RemoveGroup(12345, TRUE), E_INVALIDARG);
    EXPECT_TRUE(EnumerateNames(OPC_ENUM_ALL, &hr).empty());

    // A removed group still answers its client, but does no more work.
    EXPECT_EQ(NameOf(heldGroup.Get()), L"Held");
    EXPECT_EQ(heldGroup->SetName(L"Other"), E_FAIL);
    // Its name is free again.
    ComPtr<IOPCGroupStateMgt> again = AddGroup(L"Held", 100, &hr);
    EXPECT_EQ(hr, S_OK);
}

TEST_F(OpcServerTest, RequestShutdownCallsEveryAdvisedSink) {
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(m_server.As(&container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IOPCShutdown::kIid, point.ReleaseAndGetAddressOf()),
              S_OK);
    // Attach takes over the reference that the new object starts with; adding another one would
    // leak the sink.
    auto sink = ComPtr<ShutdownRecorder>::Attach(new ShutdownRecorder);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IOPCShutdown*>(sink.Get()), &cookie), S_OK);

    // The return value counts the sinks called, so one advised sink gives 1 for each request,
    // whether or not a reason is passed.
    EXPECT_EQ(m_object->RequestShutdown(L"Maintenance"), 1u);
    EXPECT_EQ(m_object->RequestShutdown(nullptr), 1u);
    // A null reason has to arrive as nullopt, distinct from an empty string, and the reasons are
    // compared in the order of the requests.
    EXPECT_EQ(sink->WaitFor(2),
              (std::vector<std::optional<std::wstring>>{L"Maintenance", std::nullopt}));

    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(m_object->RequestShutdown(L"Again"), 0u);
}

}  // namespace
}  // namespace torvik::opcserver
