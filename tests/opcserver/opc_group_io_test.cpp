/*
 * Tests synchronous reads and writes of an OPC group, calling a real OpcServer over a
 * TestAddressSpace. The fixture builds the space, the server and one group with three items, and
 * keeps their server handles in the order they were added. Tests go through DoRead and DoWrite,
 * which turn the COM out arrays into vectors indexed like the handles passed in and free the task
 * memory. What a write really stored is checked in the address space itself, not by reading it
 * back through the group.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "group_items.h"
#include "opcserver/opc_group.h"
#include "opcserver/opc_server.h"
#include "platform/com/task_memory.h"
#include "platform/com/variant.h"
#include "platform/opc/opc.h"
#include "test_address_space.h"

namespace torvik::opcserver {
namespace {

using namespace com;
using namespace opc;
using testing::I4;
using testing::R8;
using testing::TestAddressSpace;

// A server with one active group holding the items Level (R8, read-only), Count (I4) and
// Flaky (I4, reads fail), added in that order with client handles 1, 2, 3. The space also
// has Fresh, an item without a value, which tests add themselves.
class SyncIoTest : public ::testing::Test {
protected:
    // Uses EXPECT throughout, because gtest's ASSERT macros return from the function and cannot be
    // used in a constructor.
    SyncIoTest() {
        m_space->Add(L"Level", R8(2.5), OPC_READABLE);
        m_space->Add(L"Count", I4(7));
        m_space->Add(L"Flaky", I4(0));
        // Flaky can still be added to the group; its error appears only when it is read.
        m_space->FailReads(L"Flaky", E_ACCESSDENIED);
        m_space->Add(L"Fresh", VARIANT{});  // no value yet, so no type: canonical VT_EMPTY
        ComPtr<OpcServer> server = OpcServer::Create(ServerSettings{}, m_space);
        ComPtr<IOPCServer> opc;
        EXPECT_EQ(server->QueryInterface(IOPCServer::kIid, opc.ReleaseAndGetVoidAddress()), S_OK);
        OPCHANDLE handle = 0;
        DWORD revised = 0;
        EXPECT_EQ(opc->AddGroup(L"G", TRUE, 1000, 1, nullptr, nullptr, 0, &handle, &revised,
                                IOPCItemMgt::kIid,
                                reinterpret_cast<IUnknown**>(m_items.ReleaseAndGetAddressOf())),
                  S_OK);
        EXPECT_EQ(m_items.As(&m_io), S_OK);
        // The default first client handle is 1, so Level, Count and Flaky get 1, 2 and 3.
        m_handles = testing::AddActiveItems(m_items.Get(), {L"Level", L"Count", L"Flaky"});
        m_server = server;  // keeps the group alive for the test
    }

    // Reads `handles` and returns the states (values owned as Variants) and errors.
    struct Read {
        HRESULT result = E_FAIL;
        // Plain copies of the records, for client handle and quality. Take an item's value from
        // `values` at the same index, since that is where ownership of it went.
        std::vector<OPCITEMSTATE> states;
        std::vector<Variant> values;
        std::vector<HRESULT> errors;
    };
    // The handles come by value so that tests can pass a braced list and the COM call still gets a
    // non-const pointer.
    Read DoRead(OPCDATASOURCE source, std::vector<OPCHANDLE> handles) {
        Read read;
        OPCITEMSTATE* states = nullptr;
        HRESULT* errors = nullptr;
        read.result = m_io->Read(source, static_cast<DWORD>(handles.size()), handles.data(),
                                 &states, &errors);
        // S_FALSE is a success code, so partly failed reads go on to the loop. After a real
        // failure the vectors stay empty, and a test must not index them.
        if (FAILED(read.result))
            return read;
        for (std::size_t i = 0; i < handles.size(); ++i) {
            read.states.push_back(states[i]);
            // Takes the value over from the returned array, so that freeing the array below does
            // not lose a string it points to.
            read.values.push_back(Variant::Attach(&states[i].vDataValue));
            read.errors.push_back(errors[i]);
        }
        CoTaskMemFree(states);
        CoTaskMemFree(errors);
        return read;
    }

    // Pass as many values as handles: only the number of handles reaches Write. The returned
    // errors follow the order of the handles, and the list is empty when the call as a whole
    // failed.
    std::vector<HRESULT> DoWrite(std::vector<OPCHANDLE> handles, std::vector<Variant> values,
                                 HRESULT* result) {
        HRESULT* errors = nullptr;
        *result =
            m_io->Write(static_cast<DWORD>(handles.size()), handles.data(), values.data(), &errors);
        std::vector<HRESULT> list;
        if (SUCCEEDED(*result))
            list.assign(errors, errors + handles.size());
        // Runs after a failed call too; CoTaskMemFree ignores a null pointer.
        CoTaskMemFree(errors);
        return list;
    }

    std::shared_ptr<TestAddressSpace> m_space = std::make_shared<TestAddressSpace>();
    ComPtr<OpcServer> m_server;
    ComPtr<IOPCItemMgt> m_items;
    ComPtr<IOPCSyncIO> m_io;
    // Server handles: [0] is Level, [1] is Count, [2] is Flaky.
    std::vector<OPCHANDLE> m_handles;
};

TEST_F(SyncIoTest, ReadReturnsValuesQualitiesAndPerItemErrors) {
    // The unknown handle 4711 stands in the middle on purpose: Flaky's result must still be found
    // at index 3, not moved up into the gap.
    const Read read = DoRead(OPC_DS_DEVICE, {m_handles[0], m_handles[1], 4711, m_handles[2]});
    EXPECT_EQ(read.result, S_FALSE);
    ASSERT_EQ(read.states.size(), 4u);
    EXPECT_EQ(read.errors[0], S_OK);
    EXPECT_EQ(read.states[0].hClient, 1u);
    EXPECT_EQ(read.values[0].vt, VT_R8);
    EXPECT_DOUBLE_EQ(read.values[0].dblVal, 2.5);
    EXPECT_EQ(read.states[0].wQuality, OPC_QUALITY_GOOD);
    EXPECT_EQ(read.values[1].lVal, 7);
    EXPECT_EQ(read.errors[2], OPC_E_INVALIDHANDLE);
    EXPECT_EQ(read.errors[3], E_ACCESSDENIED);  // the address space's own error
    EXPECT_EQ(read.states[3].hClient, 3u);      // failed items still say whose they are
    // The mask leaves only the main quality bits, so the test does not depend on which kind of bad
    // quality is reported.
    EXPECT_EQ(read.states[3].wQuality & OPC_QUALITY_MASK, OPC_QUALITY_BAD);
    EXPECT_EQ(read.values[3].vt, VT_EMPTY);
}

TEST_F(SyncIoTest, ReadDeliversTheRequestedType) {
    HRESULT* errors = nullptr;
    // The requested types are kept with the items and apply to later reads: Level's 2.5 comes back
    // as the text "2.5" and Count's integer 7 as the float 7.0.
    VARTYPE types[] = {VT_BSTR, VT_R4};
    ASSERT_EQ(m_items->SetDatatypes(2, m_handles.data(), types, &errors), S_OK);
    CoTaskMemFree(errors);
    const Read read = DoRead(OPC_DS_CACHE, {m_handles[0], m_handles[1]});
    ASSERT_EQ(read.result, S_OK);
    EXPECT_EQ(read.values[0].Text(), L"2.5");
    EXPECT_EQ(read.values[1].vt, VT_R4);
    EXPECT_FLOAT_EQ(read.values[1].fltVal, 7.0f);
}

TEST_F(SyncIoTest, CacheReadsOfInactiveItemsAreOutOfService) {
    HRESULT* errors = nullptr;
    // Only Count is switched off. Level stays active and shows that the cache read treats each
    // item separately.
    ASSERT_EQ(m_items->SetActiveState(1, &m_handles[1], FALSE, &errors), S_OK);
    CoTaskMemFree(errors);
    const Read cache = DoRead(OPC_DS_CACHE, {m_handles[0], m_handles[1]});
    EXPECT_EQ(cache.states[0].wQuality, OPC_QUALITY_GOOD);
    EXPECT_EQ(cache.states[1].wQuality, OPC_QUALITY_OUT_OF_SERVICE);
    const Read device = DoRead(OPC_DS_DEVICE, {m_handles[1]});
    EXPECT_EQ(device.states[0].wQuality, OPC_QUALITY_GOOD);  // the device is asked anyway
}

TEST_F(SyncIoTest, ReadRefusesBadArguments) {
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    // Each of the three calls has one bad argument: no items, a data source that does not exist,
    // and a null handle array.
    EXPECT_EQ(m_io->Read(OPC_DS_CACHE, 0, m_handles.data(), &states, &errors), E_INVALIDARG);
    EXPECT_EQ(m_io->Read(static_cast<OPCDATASOURCE>(7), 1, m_handles.data(), &states, &errors),
              E_INVALIDARG);
    EXPECT_EQ(m_io->Read(OPC_DS_CACHE, 1, nullptr, &states, &errors), E_INVALIDARG);
}

TEST_F(SyncIoTest, WriteConvertsToTheCanonicalTypeAndReportsEachItem) {
    // Starts as a failure, so the check below cannot pass unless DoWrite sets it.
    HRESULT result = E_FAIL;
    std::vector<Variant> values;
    values.emplace_back(L"42");    // Count: text to I4
    values.emplace_back(1.0);      // Level: read-only
    values.emplace_back(L"abc");   // Count: no number
    // 1e20 is a valid number but far above 2147483647, the largest I4, so it gives OPC_E_RANGE
    // where "abc" gives OPC_E_BADTYPE.
    values.emplace_back(L"1e20");  // Count: too big for I4
    values.emplace_back(std::int32_t{5});
    const std::vector<HRESULT> errors = DoWrite(
        {m_handles[1], m_handles[0], m_handles[1], m_handles[1], 4711}, std::move(values), &result);
    EXPECT_EQ(result, S_FALSE);
    const HRESULT expected[] = {S_OK, OPC_E_BADRIGHTS, OPC_E_BADTYPE, OPC_E_RANGE,
                                OPC_E_INVALIDHANDLE};
    ASSERT_EQ(errors.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errors[i], expected[i]);
    }
    EXPECT_EQ(m_space->Value(L"Count").vt, VT_I4);
    EXPECT_EQ(m_space->Value(L"Count").lVal, 42);
    // Five values went in and one reached the space, so the other four were turned down
    // beforehand. Three of the writes name Count, and the two refused ones must not disturb the
    // 42.
    EXPECT_EQ(m_space->WriteCount(), 1);
}

TEST_F(SyncIoTest, WritePassesTheAddressSpaceErrorOn) {
    m_space->FailWrites(L"Count", OPC_E_RANGE);
    HRESULT result = E_FAIL;
    std::vector<Variant> values;
    // An I4 for an I4 item passes the group's own checks, so the error can come only from the
    // address space.
    values.emplace_back(std::int32_t{5});
    EXPECT_EQ(DoWrite({m_handles[1]}, std::move(values), &result),
              std::vector<HRESULT>{OPC_E_RANGE});
    // The call reports S_FALSE even though its only item failed; the reason is in the error list.
    EXPECT_EQ(result, S_FALSE);
}

// An item whose canonical type is VT_EMPTY has no type to convert to: reads hand out what
// the item holds now (converted only when the client asked for a type), writes go to the
// address space as written, and the item still reports VT_EMPTY as its canonical type.
TEST_F(SyncIoTest, ItemsWithoutATypePassValuesInTheirOwnTypeUnlessATypeIsAsked) {
    // The same item is added three times, each with its own client handle and requested type:
    // none, text, and an array of R8.
    OPCITEMDEF defs[3];
    const VARTYPE requested[] = {VT_EMPTY, VT_BSTR, VT_ARRAY | VT_R8};
    for (int i = 0; i < 3; ++i) {
        defs[i].szItemID = const_cast<LPWSTR>(L"Fresh");
        defs[i].bActive = TRUE;
        defs[i].hClient = static_cast<OPCHANDLE>(10 + i);
        defs[i].vtRequestedDataType = requested[i];
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* addErrors = nullptr;
    ASSERT_EQ(m_items->AddItems(3, defs, &results, &addErrors), S_OK);
    std::vector<OPCHANDLE> fresh;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].vtCanonicalDataType, VT_EMPTY);
        fresh.push_back(results[i].hServer);
    }
    CoTaskMemFree(results);
    CoTaskMemFree(addErrors);

    // Reading an item that has no value yet is not an error; the result is simply VT_EMPTY.
    Read read = DoRead(OPC_DS_DEVICE, {fresh[0]});
    EXPECT_EQ(read.errors[0], S_OK);
    EXPECT_EQ(read.values[0].vt, VT_EMPTY);

    m_space->Set(L"Fresh", R8(2.5));
    // One read through the three handles shows the same 2.5 as an R8, as text and as a failed
    // conversion. The third alone makes the overall result S_FALSE.
    read = DoRead(OPC_DS_DEVICE, fresh);
    EXPECT_EQ(read.result, S_FALSE);
    EXPECT_EQ(read.values[0].vt, VT_R8);
    EXPECT_DOUBLE_EQ(read.values[0].dblVal, 2.5);
    EXPECT_EQ(read.values[1].Text(), L"2.5");
    EXPECT_EQ(read.errors[2], OPC_E_BADTYPE);  // a scalar is no array

    HRESULT result = E_FAIL;
    std::vector<Variant> values;
    // The item holds an R8 at this moment, yet the text must arrive as text: what it holds now
    // does not count as a type to convert to.
    values.emplace_back(L"7");
    EXPECT_EQ(DoWrite({fresh[0]}, std::move(values), &result), std::vector<HRESULT>{S_OK});
    EXPECT_EQ(m_space->Value(L"Fresh").vt, VT_BSTR);  // the space decides what to make of it
    EXPECT_EQ(m_space->Value(L"Fresh").Text(), L"7");

    ComPtr<IEnumOPCItemAttributes> attributes;
    ASSERT_EQ(m_items->CreateEnumerator(
                  IID_IEnumOPCItemAttributes,
                  reinterpret_cast<IUnknown**>(attributes.ReleaseAndGetAddressOf())),
              S_OK);
    OPCITEMATTRIBUTES* records = nullptr;
    ULONG fetched = 0;
    // Asks for exactly the group's six items, three from the fixture and three added here, so S_OK
    // and a count of six belong together.
    ASSERT_EQ(attributes->Next(6, &records, &fetched), S_OK);
    ASSERT_EQ(fetched, 6u);
    for (ULONG i = 0; i < fetched; ++i) {
        SCOPED_TRACE(i);
        if (i >= 3) {  // the three Fresh entries, after Level, Count and Flaky
            EXPECT_EQ(records[i].vtCanonicalDataType, VT_EMPTY);
            // The enumerator lists items in the order they were added, so records 3 to 5 match
            // requested[0] to requested[2].
            EXPECT_EQ(records[i].vtRequestedDataType, requested[i - 3]);
        }
        // The strings, the blob and the EU info of a record are separate allocations, released one
        // by one before the array that points to them.
        CoTaskMemFree(records[i].szAccessPath);
        CoTaskMemFree(records[i].szItemID);
        CoTaskMemFree(records[i].pBlob);
        (void)VariantClear(&records[i].vEUInfo);
    }
    CoTaskMemFree(records);
}

}  // namespace
}  // namespace torvik::opcserver
