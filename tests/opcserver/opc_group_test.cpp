/*
 * Drives one OPC group through its COM interfaces and checks its state, its name, its items,
 * cloning and the move to public. The fixture builds a small address space, a server over it and
 * an active group, and the tests reach that same group through a state interface and an item
 * interface. Calls that take several items answer S_FALSE when some entries fail and give the
 * reasons in an array parallel to the input, so the tests look at both. Result arrays come in COM
 * task memory that the caller frees: the fixture keeps those of the item calls, while enumerated
 * attributes are released by the test.
 */
#include "opcserver/opc_group.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "group_state.h"
#include "opcserver/opc_server.h"
#include "platform/com/task_memory.h"
#include "platform/opc/opc.h"
#include "test_address_space.h"

namespace torvik::opcserver {
namespace {

using namespace com;
using namespace opc;
using testing::GetGroupState;
using testing::GroupState;
using testing::I4;
using testing::R8;
using testing::TestAddressSpace;

// One item definition for AddItems; the strings stay owned by the test.
OPCITEMDEF Def(const wchar_t* id, OPCHANDLE client, VARTYPE requested = VT_EMPTY,
               const wchar_t* path = nullptr) {
    OPCITEMDEF def;
    // The cast only satisfies the struct's non-const field. The pointer is stored as it is, so the
    // text must outlive the definition; the tests pass literals.
    def.szItemID = const_cast<LPWSTR>(id);
    def.szAccessPath = const_cast<LPWSTR>(path);
    def.bActive = TRUE;
    def.hClient = client;
    // VT_EMPTY asks for the item's own canonical type instead of a conversion.
    def.vtRequestedDataType = requested;
    return def;
}

// The numbers given to the group are all different, so a test that reads the state back would
// notice two settings being swapped.
class OpcGroupTest : public ::testing::Test {
protected:
    OpcGroupTest() {
        // The pair is the engineering range from 0 to 10. It is what makes this item analog in the
        // enumerated attributes; Plant.Count is added without one.
        m_space->Add(L"Plant.Level", R8(1.5), OPC_READABLE, std::make_pair(0.0, 10.0));
        m_space->Add(L"Plant.Count", I4(7));
        m_space->SetAccessPaths(L"Plant.Count", {L"Line1"});
        ServerSettings settings;
        // The lower limit for update rates. The group's 1000 lies above it and is kept, while a
        // later request for 20 is raised to 50.
        settings.fastestUpdateRate = 50;
        m_object = OpcServer::Create(settings, m_space);
        EXPECT_EQ(m_object->QueryInterface(IOPCServer::kIid, m_server.ReleaseAndGetVoidAddress()),
                  S_OK);
        LONG bias = 60;
        float deadband = 5.0f;
        DWORD revised = 0;
        EXPECT_EQ(
            m_server->AddGroup(L"G", TRUE, 1000, 42, &bias, &deadband, 1031, &m_handle, &revised,
                               IOPCGroupStateMgt::kIid,
                               reinterpret_cast<IUnknown**>(m_state.ReleaseAndGetAddressOf())),
            S_OK);
        EXPECT_EQ(m_state.As(&m_items), S_OK);
    }

    // Adds the definitions; returns the call's result and keeps results and errors.
    HRESULT Add(std::vector<OPCITEMDEF> defs) {
        // AddItems is about to overwrite both pointers, so the arrays of the previous call have to
        // be released first. Handles a test still needs must be copied out before it calls Add
        // again.
        FreeResults();
        return m_items->AddItems(static_cast<DWORD>(defs.size()), defs.data(), &m_results,
                                 &m_errors);
    }

    // CoTaskMemFree accepts null, so this works before the first Add too. The pointers are cleared
    // so that the next call, at the latest from the destructor, does not free the same memory
    // twice.
    void FreeResults() {
        CoTaskMemFree(m_results);
        CoTaskMemFree(m_errors);
        m_results = nullptr;
        m_errors = nullptr;
    }

    // Releases the last results even when an ASSERT has ended the test early.
    ~OpcGroupTest() override { FreeResults(); }

    // Lists the group's items by fetching one record at a time and passes on the result of
    // creating the enumerator. The strings in the returned records belong to the caller, who hands
    // the list to Free.
    std::vector<OPCITEMATTRIBUTES> Attributes(IOPCItemMgt* items, HRESULT* result) {
        ComPtr<IEnumOPCItemAttributes> enumerator;
        *result = items->CreateEnumerator(
            IEnumOPCItemAttributes::kIid,
            reinterpret_cast<IUnknown**>(enumerator.ReleaseAndGetAddressOf()));
        std::vector<OPCITEMATTRIBUTES> list;
        OPCITEMATTRIBUTES* record = nullptr;
        ULONG fetched = 0;
        // The enumerator stays null when the group has no items, so it is checked before use and
        // the list comes back empty.
        while (enumerator && enumerator->Next(1, &record, &fetched) == S_OK) {
            // This copies the struct with its string pointers, not the strings. Freeing the record
            // on the next line releases only the struct, so the pointers in the list remain valid.
            list.push_back(*record);
            CoTaskMemFree(record);
        }
        return list;
    }

    // Releases the strings but leaves the old pointers in the list, so it has to be the last use
    // of the records.
    static void Free(std::vector<OPCITEMATTRIBUTES>& list) {
        for (OPCITEMATTRIBUTES& a : list) {
            CoTaskMemFree(a.szItemID);
            CoTaskMemFree(a.szAccessPath);
        }
    }

    std::shared_ptr<TestAddressSpace> m_space = std::make_shared<TestAddressSpace>();
    ComPtr<OpcServer> m_object;
    ComPtr<IOPCServer> m_server;
    OPCHANDLE m_handle = 0;
    ComPtr<IOPCGroupStateMgt> m_state;
    ComPtr<IOPCItemMgt> m_items;
    // Both arrays are owned by the fixture and run parallel to the definitions of the latest item
    // call.
    OPCITEMRESULT* m_results = nullptr;
    HRESULT* m_errors = nullptr;
};

TEST_F(OpcGroupTest, GetStateShowsWhatAddGroupSet) {
    const GroupState s = GetGroupState(m_state.Get());
    EXPECT_EQ(s.rate, 1000u);
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.name, L"G");
    EXPECT_EQ(s.bias, 60);
    EXPECT_FLOAT_EQ(s.deadband, 5.0f);
    EXPECT_EQ(s.lcid, 1031u);
    EXPECT_EQ(s.client, 42u);
    // The handle in the state must be the one AddGroup returned, since clients use it to name the
    // group to the server.
    EXPECT_EQ(s.server, m_handle);
}

TEST_F(OpcGroupTest, SetStateChangesOnlyWhatIsGivenAndRevisesTheRate) {
    DWORD requested = 20;
    DWORD revised = 0;
    OPCHANDLE client = 99;
    // The rate of 20 is below the limit of 50, so the call succeeds with a code that says the rate
    // was changed and gives 50 as the revised one. The client handle from the same call still
    // takes effect.
    EXPECT_EQ(m_state->SetState(&requested, &revised, nullptr, nullptr, nullptr, nullptr, &client),
              OPC_S_UNSUPPORTEDRATE);
    EXPECT_EQ(revised, 50u);
    GroupState s = GetGroupState(m_state.Get());
    EXPECT_EQ(s.rate, 50u);
    EXPECT_EQ(s.client, 99u);
    EXPECT_EQ(s.bias, 60);  // untouched

    // Only the revised rate: the current one comes back.
    EXPECT_EQ(m_state->SetState(nullptr, &revised, nullptr, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(revised, 50u);
    // The deadband is a percentage, so a negative one is refused.
    float deadband = -1.0f;
    EXPECT_EQ(m_state->SetState(nullptr, &revised, nullptr, nullptr, &deadband, nullptr, nullptr),
              E_INVALIDARG);
    // Without a place for the revised rate the call is refused, even though nothing else is asked
    // for.
    EXPECT_EQ(m_state->SetState(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              E_INVALIDARG);
}

// A second group is needed to have a name that is taken. The refused names must leave the group as
// it was, so that renaming it to its own name afterwards still succeeds.
TEST_F(OpcGroupTest, SetNameRefusesEmptyAndTakenNames) {
    DWORD revised = 0;
    OPCHANDLE other = 0;
    ComPtr<IUnknown> second;
    ASSERT_EQ(m_server->AddGroup(L"H", TRUE, 1000, 1, nullptr, nullptr, 0, &other, &revised,
                                 IID_IUnknown, second.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(m_state->SetName(L"H"), OPC_E_DUPLICATENAME);
    EXPECT_EQ(m_state->SetName(L""), E_INVALIDARG);
    EXPECT_EQ(m_state->SetName(L"G"), S_OK);  // its own name is not a clash
    EXPECT_EQ(m_state->SetName(L"Renamed"), S_OK);
    EXPECT_EQ(GetGroupState(m_state.Get()).name, L"Renamed");
    ComPtr<IUnknown> found;
    // Finding the group by its new name shows that the server's lookup follows the rename, not
    // just the group's own state.
    EXPECT_EQ(m_server->GetGroupByName(L"Renamed", IID_IUnknown, found.ReleaseAndGetAddressOf()),
              S_OK);
}

TEST_F(OpcGroupTest, AddItemsReportsEachItemOnItsOwn) {
    // Two good definitions followed by six that fail in different ways. A failing entry must not
    // stop the others, and the errors must stay in the order of the definitions.
    const HRESULT hr = Add({
        Def(L"Plant.Level", 1), Def(L"Plant.Count", 2, VT_R8, L"Line1"),
        Def(L"Plant.Missing", 3),                      // not in the address space
        Def(L"Bad id", 4),                             // malformed
        Def(L"Plant.Count", 5, VT_EMPTY, L"Nowhere"),  // unknown access path
        Def(L"Plant.Count", 6, VT_ARRAY | VT_I4),      // a scalar cannot become an array
        Def(L"Plant.Count", 7, VT_BYREF | VT_I4),      // references are not values
        Def(L"", 8),                                   // no id at all
    });
    EXPECT_EQ(hr, S_FALSE);
    const HRESULT expected[] = {
        S_OK,          S_OK,          OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID, OPC_E_UNKNOWNPATH,
        OPC_E_BADTYPE, OPC_E_BADTYPE, OPC_E_INVALIDITEMID};
    for (int i = 0; i < 8; ++i) {
        // Adds the index to a failure message, which would otherwise not say which of the eight
        // definitions went wrong.
        SCOPED_TRACE(i);
        EXPECT_EQ(m_errors[i], expected[i]);
    }
    EXPECT_EQ(m_results[0].vtCanonicalDataType, VT_R8);
    EXPECT_EQ(m_results[0].dwAccessRights, OPC_READABLE);
    // The result gives the item's own type, VT_I4, although VT_R8 was requested. The requested
    // type shows up only in the attributes further down.
    EXPECT_EQ(m_results[1].vtCanonicalDataType, VT_I4);
    EXPECT_EQ(m_results[1].dwAccessRights, OPC_READABLE | OPC_WRITEABLE);
    EXPECT_NE(m_results[0].hServer, 0u);
    EXPECT_NE(m_results[0].hServer, m_results[1].hServer);
    EXPECT_EQ(m_results[0].pBlob, nullptr);

    HRESULT enumerated = E_FAIL;
    std::vector<OPCITEMATTRIBUTES> list = Attributes(m_items.Get(), &enumerated);
    EXPECT_EQ(enumerated, S_OK);
    // Only the two accepted definitions became items. The check is an ASSERT because the lines
    // below index the list.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::wstring(list[1].szItemID), L"Plant.Count");
    EXPECT_EQ(std::wstring(list[1].szAccessPath), L"Line1");
    EXPECT_EQ(list[1].hClient, 2u);
    EXPECT_EQ(list[1].vtRequestedDataType, VT_R8);
    EXPECT_EQ(list[0].dwEUType, OPC_ANALOG);
    Free(list);
}

TEST_F(OpcGroupTest, AddItemsRefusesAnEmptyRequest) {
    OPCITEMDEF def = Def(L"Plant.Level", 1);
    // A count of 0, missing definitions and a missing result pointer are each refused as a whole,
    // with no per-item answer.
    EXPECT_EQ(m_items->AddItems(0, &def, &m_results, &m_errors), E_INVALIDARG);
    EXPECT_EQ(m_items->AddItems(1, nullptr, &m_results, &m_errors), E_INVALIDARG);
    EXPECT_EQ(m_items->AddItems(1, &def, nullptr, &m_errors), E_INVALIDARG);
}

TEST_F(OpcGroupTest, ValidateItemsChecksWithoutAdding) {
    OPCITEMDEF defs[] = {Def(L"Plant.Level", 1), Def(L"Plant.Missing", 2)};
    // Uses the fixture's result pointers directly. They are still null at this point, so nothing
    // is lost, and the destructor frees what the call returns.
    ASSERT_EQ(m_items->ValidateItems(2, defs, FALSE, &m_results, &m_errors), S_FALSE);
    EXPECT_EQ(m_errors[0], S_OK);
    EXPECT_EQ(m_results[0].vtCanonicalDataType, VT_R8);
    EXPECT_EQ(m_errors[1], OPC_E_UNKNOWNITEMID);
    HRESULT enumerated = E_FAIL;
    EXPECT_TRUE(Attributes(m_items.Get(), &enumerated).empty());
    EXPECT_EQ(enumerated, S_FALSE);  // no items, no enumerator
}

TEST_F(OpcGroupTest, HandleCallsReportUnknownHandlesPerItem) {
    ASSERT_EQ(Add({Def(L"Plant.Level", 1), Def(L"Plant.Count", 2)}), S_OK);
    // The unknown handle sits in the middle, so the tests show that the entry after it is still
    // handled and keeps its own place in the parallel arrays.
    OPCHANDLE handles[] = {m_results[0].hServer, 9999, m_results[1].hServer};
    HRESULT* errors = nullptr;

    ASSERT_EQ(m_items->SetActiveState(3, handles, FALSE, &errors), S_FALSE);
    EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);
    CoTaskMemFree(errors);

    // Matched to the handles by position: 11 goes to the first item, 12 falls away with the
    // unknown handle and 13 goes to the second item. Closing the gap would wrongly give the second
    // item 12.
    OPCHANDLE clients[] = {11, 12, 13};
    ASSERT_EQ(m_items->SetClientHandles(3, handles, clients, &errors), S_FALSE);
    CoTaskMemFree(errors);

    // The first item can be delivered as text, but the second is a scalar and cannot become an
    // array, so its entry fails with a bad type rather than a bad handle.
    VARTYPE types[] = {VT_BSTR, VT_I4, VT_ARRAY | VT_R8};
    ASSERT_EQ(m_items->SetDatatypes(3, handles, types, &errors), S_FALSE);
    EXPECT_EQ(errors[0], S_OK);
    EXPECT_EQ(errors[2], OPC_E_BADTYPE);
    CoTaskMemFree(errors);

    HRESULT enumerated = E_FAIL;
    std::vector<OPCITEMATTRIBUTES> list = Attributes(m_items.Get(), &enumerated);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].bActive);
    EXPECT_EQ(list[0].hClient, 11u);
    EXPECT_EQ(list[1].hClient, 13u);
    EXPECT_EQ(list[0].vtRequestedDataType, VT_BSTR);
    Free(list);

    ASSERT_EQ(m_items->RemoveItems(3, handles, &errors), S_FALSE);
    EXPECT_EQ(errors[0], S_OK);
    EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);
    CoTaskMemFree(errors);
    // A count of 1 looks at the first handle only. The call still answers S_FALSE when its single
    // entry fails, with the reason in errors.
    ASSERT_EQ(m_items->RemoveItems(1, handles, &errors), S_FALSE);  // already removed
    EXPECT_EQ(errors[0], OPC_E_INVALIDHANDLE);
    CoTaskMemFree(errors);
    EXPECT_TRUE(Attributes(m_items.Get(), &enumerated).empty());
}

TEST_F(OpcGroupTest, CloneIsAnInactiveCopyWithItsOwnName) {
    ASSERT_EQ(Add({Def(L"Plant.Level", 1), Def(L"Plant.Count", 2)}), S_OK);
    ComPtr<IOPCGroupStateMgt> clone;
    // With no name given, the server has to make one up; the checks below want it to be neither
    // empty nor the original's.
    ASSERT_EQ(m_state->CloneGroup(nullptr, IOPCGroupStateMgt::kIid,
                                  reinterpret_cast<IUnknown**>(clone.ReleaseAndGetAddressOf())),
              S_OK);
    const GroupState original = GetGroupState(m_state.Get());
    const GroupState copy = GetGroupState(clone.Get());
    EXPECT_NE(copy.name, original.name);
    EXPECT_FALSE(copy.name.empty());
    // The original is active, so the copy does not take over that flag, although it takes over
    // rate, deadband and client handle.
    EXPECT_FALSE(copy.active);
    EXPECT_EQ(copy.rate, original.rate);
    EXPECT_FLOAT_EQ(copy.deadband, original.deadband);
    EXPECT_EQ(copy.client, original.client);
    EXPECT_NE(copy.server, original.server);

    // The items are copied along with their client handles, so the clone can be used without
    // adding them again.
    ComPtr<IOPCItemMgt> cloneItems;
    ASSERT_EQ(clone.As(&cloneItems), S_OK);
    HRESULT enumerated = E_FAIL;
    std::vector<OPCITEMATTRIBUTES> list = Attributes(cloneItems.Get(), &enumerated);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::wstring(list[0].szItemID), L"Plant.Level");
    EXPECT_EQ(list[0].hClient, 1u);
    Free(list);

    ComPtr<IUnknown> named;
    EXPECT_EQ(m_state->CloneGroup(L"G", IID_IUnknown, named.ReleaseAndGetAddressOf()),
              OPC_E_DUPLICATENAME);
}

TEST_F(OpcGroupTest, PublicGroupsRefuseItemChanges) {
    ComPtr<IOPCPublicGroupStateMgt> publicState;
    ASSERT_EQ(m_state.As(&publicState), S_OK);
    // Starts as TRUE so that the FALSE expected below can only come from the call.
    BOOL isPublic = TRUE;
    ASSERT_EQ(publicState->GetState(&isPublic), S_OK);
    EXPECT_FALSE(isPublic);
    ASSERT_EQ(publicState->MoveToPublic(), S_OK);
    ASSERT_EQ(publicState->GetState(&isPublic), S_OK);
    EXPECT_TRUE(isPublic);
    // The move works once; a group that is already public refuses it.
    EXPECT_EQ(publicState->MoveToPublic(), OPC_E_PUBLIC);
    // The definition itself is valid, as other tests show, so the refusal comes from the group
    // being public. Renaming is blocked in the same way.
    EXPECT_EQ(Add({Def(L"Plant.Level", 1)}), OPC_E_PUBLIC);
    EXPECT_EQ(m_state->SetName(L"New"), OPC_E_PUBLIC);
}

}  // namespace
}  // namespace torvik::opcserver
