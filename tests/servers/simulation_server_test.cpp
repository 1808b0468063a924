/*
 * Checks what the simulation servers offer when no fault is switched on: registration, item values
 * and types, writing, quality, browsing and the notifications of 1.0 and 2.0 clients. Values
 * follow the fixture's fake clock, which starts at 0 and moves only when a test advances it, so
 * most results can be compared with exact numbers. Tests read through OpcTestClient and go to the
 * raw COM interfaces where it offers no call. Notifications are gathered by a sink, and the tests
 * wait on that sink for a value before going on.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

#include "opcserver/data_callback_advice.h"
#include "opcserver/data_callback_recorder.h"
#include "platform/com/clipboard_format.h"
#include "platform/com/data_object.h"
#include "platform/com/global_memory.h"
#include "platform/com/safearray.h"
#include "simulation_fixture.h"

namespace torvik::sim {
namespace {

using namespace com;
using namespace opc;
using torvik::testing::OpcTestClient;
using torvik::testing::TestGroup;

// One class is looked up by a program id with a version suffix and the other by one without.
TEST_F(SimulationTest, BothClassesAreRegisteredOnceInTheDaCategories) {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(L"Torvik.Simulation.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TorvikSimulation);
    ASSERT_EQ(CLSIDFromProgID(L"Torvik.SimulationFlat", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TorvikSimulationFlat);
    for (const CATID& category : {CATID_OPCDAServer10, CATID_OPCDAServer20}) {
        // One category per query, so that a class has to be found in each of the two and not
        // merely in either.
        const std::vector<CATID> implemented{category};
        const auto classes = ClassRegistry::Instance().ClassesOfCategories(&implemented, nullptr);
        EXPECT_NE(std::find(classes.begin(), classes.end(), CLSID_TorvikSimulation), classes.end());
        EXPECT_NE(std::find(classes.begin(), classes.end(), CLSID_TorvikSimulationFlat),
                  classes.end());
    }
    // A second registration is refused while the fixture's own is still in place.
    std::unique_ptr<SimulationServers> again;
    EXPECT_EQ(SimulationServers::Register(m_clock, &again), E_INVALIDARG);
}

// One item id with its value at a moment, for the waveform table.
struct Expected {
    const wchar_t* id;
    // Milliseconds since the start of the test, not since the row before.
    DWORD atMs;
    // A double whatever the item's type is; a true Boolean is -1, the numeric value of
    // VARIANT_TRUE.
    double value;
};

// The waves repeat every 10 seconds. A ramp climbs from 0 to 100, so 2500 ms gives 25, and at 9999
// ms the Long shows 99 because the fraction is cut off. A sine swings between -100 and 100 in
// signed types, but between 0 and 100 around 50 in unsigned ones, hence 50 for Sine.Word at 0. A
// square is low for the first half and high from 5000 ms on.
TEST_F(SimulationTest, WaveformsFollowTheClock) {
    const Expected table[] = {
        {L"Ramp.Double", 0, 0},      {L"Ramp.Double", 2500, 25},  {L"Ramp.Long", 9999, 99},
        {L"Ramp.Long", 10000, 0},    {L"Sine.Double", 2500, 100}, {L"Sine.Short", 7500, -100},
        {L"Sine.Word", 0, 50},       {L"Sine.Byte", 2500, 100},   {L"Square.Long", 4900, 0},
        {L"Square.Long", 5000, 100}, {L"Square.Boolean", 0, 0},   {L"Square.Boolean", 5000, -1},
        {L"Ramp.String", 2500, 25},
    };
    OpcTestClient client(kSimulationProgId);
    TestGroup group = client.AddGroup(L"G", 1000);
    DWORD now = 0;
    for (const Expected& expected : table) {
        SCOPED_TRACE(::testing::Message() << expected.atMs);
        // The clock takes a difference, so now remembers the moment of the previous row: from 0 to
        // 2500 it advances by 2500.
        m_clock->Advance(expected.atMs - now);
        now = expected.atMs;
        const auto added = client.AddItems(group, {expected.id});
        ASSERT_EQ(added[0].error, S_OK);
        Variant value = client.ReadOne(group, added[0].handle).value;
        // Converting to a double lets one comparison serve all rows, the text of Ramp.String and
        // the Booleans included.
        ASSERT_EQ(value.ChangeType(VT_R8), S_OK);
        // The tolerance absorbs the rounding of the sine.
        EXPECT_NEAR(value.dblVal, expected.value, 1e-9) << expected.id;
    }
}

TEST_F(SimulationTest, RandomValuesStayInRangeAndChangeEverySecond) {
    OpcTestClient client(kSimulationProgId);
    TestGroup group = client.AddGroup(L"G", 1000);
    const auto added = client.AddItems(group, {L"Random.Char", L"Random.DWord"});
    // Collects only the DWord values; the Char item is there for its signed range.
    std::set<long> seen;
    for (int second = 0; second < 20; ++second) {
        const auto read = client.Read(group, {added[0].handle, added[1].handle});
        EXPECT_GE(read[0].value.cVal, -100);
        EXPECT_LE(read[0].value.cVal, 100);
        EXPECT_LE(read[1].value.ulVal, 100u);
        seen.insert(read[1].value.ulVal);
        m_clock->Advance(1000);
    }
    // A deliberately low bound: repeats among 20 draws from 0 to 100 must not fail the test, while
    // a value that never changed would leave just one entry.
    EXPECT_GT(seen.size(), 5u);
}

TEST_F(SimulationTest, EveryBranchOffersEveryScalarAndArrayTypeInItsCanonicalType) {
    // Ten scalar types and eight array types; Boolean and String have no array form. Adding a type
    // here also affects the count of array leaves in the browsing test.
    const std::pair<const wchar_t*, VARTYPE> types[] = {
        {L"Boolean", VT_BOOL},
        {L"Byte", VT_UI1},
        {L"ByteArray", VT_UI1 | VT_ARRAY},
        {L"Char", VT_I1},
        {L"CharArray", VT_I1 | VT_ARRAY},
        {L"Word", VT_UI2},
        {L"WordArray", VT_UI2 | VT_ARRAY},
        {L"Short", VT_I2},
        {L"ShortArray", VT_I2 | VT_ARRAY},
        {L"DWord", VT_UI4},
        {L"DWordArray", VT_UI4 | VT_ARRAY},
        {L"Long", VT_I4},
        {L"LongArray", VT_I4 | VT_ARRAY},
        {L"Float", VT_R4},
        {L"FloatArray", VT_R4 | VT_ARRAY},
        {L"Double", VT_R8},
        {L"DoubleArray", VT_R8 | VT_ARRAY},
        {L"String", VT_BSTR},
    };
    OpcTestClient client(kSimulationProgId);
    TestGroup group = client.AddGroup(L"G", 1000);
    // Moves off time 0, so the types are checked at a moment inside the period and not at its
    // start.
    m_clock->Advance(1234);
    for (const wchar_t* branch : {L"Random", L"Ramp", L"Sine", L"Square", L"Static"}) {
        for (const auto& [name, type] : types) {
            const std::wstring id = std::wstring(branch) + L"." + name;
            // Narrowing character by character is enough because these ids are plain ASCII.
            SCOPED_TRACE(::testing::Message() << std::string(id.begin(), id.end()));
            const auto added = client.AddItems(group, {id});
            ASSERT_EQ(added[0].error, S_OK);
            EXPECT_EQ(added[0].canonicalType, type);
            // The view makes this a comparison of characters; comparing the bare pointers would
            // compare addresses.
            const DWORD rights = std::wstring_view(branch) == L"Static"
                                     ? OPC_READABLE | OPC_WRITEABLE
                                     : OPC_READABLE;
            EXPECT_EQ(added[0].accessRights, rights);
            const auto read = client.ReadOne(group, added[0].handle);
            EXPECT_EQ(read.error, S_OK);
            EXPECT_EQ(read.value.vt, type);
            // Scalars have no parray to count, so only the array types are checked for their 10
            // elements.
            if ((type & VT_ARRAY) != 0) {
                EXPECT_EQ(SafeArrayElementCount(read.value.parray), 10u);
            }
        }
    }
}

// At time 0 element i runs i tenths of a period ahead of the first, so on a ramp from 0 to 100
// element 3 holds 30.
TEST_F(SimulationTest, ArrayElementsAreShiftedInPhase) {
    OpcTestClient client(kSimulationProgId);
    TestGroup group = client.AddGroup(L"G", 1000);
    const auto added = client.AddItems(group, {L"Ramp.LongArray"});
    const auto read = client.ReadOne(group, added[0].handle);
    // Points into the array owned by read, so it is valid only as long as read lives.
    const auto* elements = static_cast<const LONG*>(read.value.parray->pvData);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(elements[i], i * 10);
}

TEST_F(SimulationTest, StaticRegistersKeepWhatIsWrittenAndReadOnlyOnesRefuse) {
    OpcTestClient client(kSimulationProgId);
    TestGroup group = client.AddGroup(L"G", 1000);
    const auto added =
        client.AddItems(group, {L"Static.Short", L"Static.String", L"Static.DoubleArray",
                                L"Static.ReadOnly", L"Ramp.Long", L"Text.Static"});
    // Three elements where the simulated arrays have ten, so the read below shows that the
    // register took over the written array with its length.
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 3);
    static_cast<double*>(array->pvData)[2] = 2.5;
    // The values stand in the order of the handles passed to Write; the two are matched by
    // position.
    std::vector<Variant> values;
    values.emplace_back(L"-12");  // the server converts to the register's type
    values.emplace_back(L"hello");
    values.push_back(Variant::FromArray(array));
    values.emplace_back(std::int32_t{1});
    values.emplace_back(std::int32_t{1});
    values.emplace_back(L"changed");
    const auto errors = client.Write(group,
                                     {added[0].handle, added[1].handle, added[2].handle,
                                      added[3].handle, added[4].handle, added[5].handle},
                                     std::move(values));
    // Errors are reported per item: the two refusals in the middle do not keep the last write from
    // succeeding.
    EXPECT_EQ(errors,
              (std::vector<HRESULT>{S_OK, S_OK, S_OK, OPC_E_BADRIGHTS, OPC_E_BADRIGHTS, S_OK}));
    // Ramp.Long is left out, so from here on read[4] belongs to added[5], the Text.Static item.
    const auto read = client.Read(group, {added[0].handle, added[1].handle, added[2].handle,
                                          added[3].handle, added[5].handle});
    EXPECT_EQ(read[0].value.vt, VT_I2);
    EXPECT_EQ(read[0].value.iVal, -12);
    EXPECT_EQ(read[1].value.Text(), L"hello");
    ASSERT_EQ(SafeArrayElementCount(read[2].value.parray), 3u);
    EXPECT_EQ(static_cast<const double*>(read[2].value.parray->pvData)[2], 2.5);
    // Still its original 42: the refused write of 1 left no trace.
    EXPECT_EQ(read[3].value.lVal, 42);
    EXPECT_EQ(read[4].value.Text(), L"changed");
}

TEST_F(SimulationTest, QualityItemsReportTheirQuality) {
    OpcTestClient client(kSimulationProgId);
    TestGroup group = client.AddGroup(L"G", 1000);
    const auto added =
        client.AddItems(group, {L"Quality.Bad", L"Quality.Uncertain", L"Quality.CommFailure",
                                L"Quality.Toggling", L"Ramp.Long"});
    auto read = client.Read(group, {added[0].handle, added[1].handle, added[2].handle,
                                    added[3].handle, added[4].handle});
    EXPECT_EQ(read[0].quality, OPC_QUALITY_BAD);
    EXPECT_EQ(read[1].quality, OPC_QUALITY_UNCERTAIN);
    EXPECT_EQ(read[2].quality, OPC_QUALITY_COMM_FAILURE);
    // The toggling item is good in the first half of its cycle and turns bad at 5000 ms, as
    // checked below.
    EXPECT_EQ(read[3].quality, OPC_QUALITY_GOOD);
    EXPECT_EQ(read[4].quality, OPC_QUALITY_GOOD);
    m_clock->Advance(5000);
    EXPECT_EQ(client.ReadOne(group, added[3].handle).quality, OPC_QUALITY_BAD);
}

TEST_F(SimulationTest, HierarchicalClassBrowsesByBranchAndFlatClassListsEveryId) {
    OpcTestClient tree(kSimulationProgId);
    const auto branches = tree.Browse(OPC_BRANCH);
    for (const wchar_t* branch :
         {L"Random", L"Ramp", L"Sine", L"Square", L"Static", L"Text", L"Quality", L"Control"})
        EXPECT_NE(std::find(branches.begin(), branches.end(), branch), branches.end()) << branch;
    // At the root there are branches only; leaves appear after moving down into one.
    EXPECT_TRUE(tree.Browse(OPC_LEAF).empty());
    // Another interface of the same server object. The browse position belongs to that object, so
    // moving it here also changes what tree.Browse lists.
    auto browse = tree.As<IOPCBrowseServerAddressSpace>();
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Sine"), S_OK);
    const auto leaves = tree.Browse(OPC_LEAF, L"*Array");
    // One leaf for each of the eight types that have an array form; the filter drops the scalars.
    EXPECT_EQ(leaves.size(), 8u);
    LPWSTR id = nullptr;
    // Only the leaf's name is given; the server completes it from the current position, so the
    // same call in another branch would give another id.
    ASSERT_EQ(browse->GetItemID(const_cast<LPWSTR>(L"Long"), &id), S_OK);
    EXPECT_STREQ(id, L"Sine.Long");
    // The server allocated the string with the COM allocator, and the caller has to free it.
    CoTaskMemFree(id);

    OpcTestClient flat(kSimulationFlatProgId);
    OPCNAMESPACETYPE organization{};
    ASSERT_EQ(flat.As<IOPCBrowseServerAddressSpace>()->QueryOrganization(&organization), S_OK);
    EXPECT_EQ(organization, OPC_NS_FLAT);
    const auto all = flat.Browse(OPC_FLAT);
    // With the Large branch empty the flat listing is exactly the fixed ids. The Large branch test
    // shows that ItemIds does not count its leaves.
    EXPECT_EQ(all.size(), m_servers->FlatSpace().ItemIds().size());
    EXPECT_NE(std::find(all.begin(), all.end(), L"Control.RequestShutdown"), all.end());
}

TEST_F(SimulationTest, TheLargeBranchHoldsAsManyLeavesAsSetAndNamesThemWithoutListing) {
    OpcTestClient tree(kSimulationProgId);
    auto browse = tree.As<IOPCBrowseServerAddressSpace>();
    // Lists the branches anew on each call, relative to the browse position, so it is useful only
    // while the position is still the root.
    const auto hasLarge = [&] {
        const auto branches = tree.Browse(OPC_BRANCH);
        return std::find(branches.begin(), branches.end(), L"Large") != branches.end();
    };
    EXPECT_FALSE(hasLarge());  // no leaves, no branch
    EXPECT_NE(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Large"), S_OK);

    // Takes effect on the server that is already open, with no new client needed.
    Control().SetLargeBranchLeaves(20000);
    EXPECT_TRUE(hasLarge());
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Large"), S_OK);
    const auto leaves = tree.Browse(OPC_LEAF);
    ASSERT_EQ(leaves.size(), 20000u);
    // Numbering starts at 1 and not 0, so with 20000 leaves the last number equals the count.
    EXPECT_EQ(leaves.front(), L"Leaf000001");
    EXPECT_EQ(leaves.back(), L"Leaf020000");
    // Matches Leaf019900 to Leaf019999, a hundred names.
    EXPECT_EQ(tree.Browse(OPC_LEAF, L"Leaf0199*").size(), 100u);
    LPWSTR id = nullptr;
    // A name in the middle is resolved to its full id directly, with the same rule as in the other
    // branches.
    ASSERT_EQ(browse->GetItemID(const_cast<LPWSTR>(L"Leaf012345"), &id), S_OK);
    EXPECT_STREQ(id, L"Large.Leaf012345");
    CoTaskMemFree(id);
    // One past the last leaf: a well-formed name is still refused when its number exceeds the
    // count.
    EXPECT_NE(browse->GetItemID(const_cast<LPWSTR>(L"Leaf020001"), &id), S_OK);

    TestGroup group = tree.AddGroup(L"G", 1000);
    const auto added =
        tree.AddItems(group, {L"Large.Leaf000007", L"Large.Leaf020001", L"Large.Leaf7"});
    EXPECT_EQ(added[0].error, S_OK);
    EXPECT_EQ(added[1].error, OPC_E_UNKNOWNITEMID);  // beyond the count
    EXPECT_EQ(added[2].error, OPC_E_UNKNOWNITEMID);  // not six digits
    m_clock->Advance(2500);
    const auto read = tree.ReadOne(group, added[0].handle);
    EXPECT_EQ(read.value.vt, VT_I4);
    EXPECT_EQ(read.value.lVal, 25);  // a ramp
    // The leaves are simulated values, so like the other ramps they cannot be written.
    EXPECT_EQ(tree.WriteOne(group, added[0].handle, Variant(std::int32_t{1})), OPC_E_BADRIGHTS);

    // The count can shrink as well, and it applies to both classes: the flat client sees three
    // more ids than the fixed ones.
    Control().SetLargeBranchLeaves(3);
    OpcTestClient flat(kSimulationFlatProgId);
    const auto all = flat.Browse(OPC_FLAT);
    EXPECT_EQ(all.size(), m_servers->FlatSpace().ItemIds().size() + 3);
    EXPECT_NE(std::find(all.begin(), all.end(), L"Large.Leaf000003"), all.end());
    // A reset also empties the branch, not just the fault switches.
    Control().Reset();
    EXPECT_EQ(Control().LargeBranchLeaves(), 0u);
}

TEST_F(SimulationTest, DataChangeRefreshAndWriteCallbacksOfTwoZeroClients) {
    OpcTestClient client(kSimulationProgId);
    TestGroup group = client.AddGroup(L"G", 10);
    const auto added = client.AddItems(group, {L"Ramp.Long", L"Static.Long"});
    auto sink = ComPtr<opcserver::testing::DataCallbackRecorder>::Attach(
        new opcserver::testing::DataCallbackRecorder);
    const opcserver::testing::DataCallbackAdvice advice =
        opcserver::testing::AdviseDataCallback(group.items.Get(), sink.Get());
    ASSERT_TRUE(advice.point);
    using opcserver::testing::Callback;
    // Builds a predicate for a data change with the given transaction that carries the given ramp
    // value under key 1, the first item added. Transaction 0 marks changes the server sends by
    // itself; a refresh carries the id the client chose.
    const auto rampIs = [](LONG expected, DWORD transaction = 0) {
        return [expected, transaction](const Callback& call) {
            return call.kind == Callback::kDataChange && call.transactionId == transaction &&
                   call.values.contains(1) && call.values.at(1).lVal == expected;
        };
    };
    // The sink is sent the present value without any change of the clock. Waiting for it first
    // makes sure the 30 below comes from the advance.
    EXPECT_GE(sink->WaitFor(rampIs(0)), 0);
    m_clock->Advance(3000);
    EXPECT_GE(sink->WaitFor(rampIs(30)), 0);

    ComPtr<IOPCAsyncIO2> async;
    ASSERT_EQ(group.items.As(&async), S_OK);
    DWORD cancelId = 0;
    ASSERT_EQ(async->Refresh2(OPC_DS_DEVICE, 77, &cancelId), S_OK);
    // The value is still 30, so only transaction 77 tells the refresh apart from the earlier
    // change.
    EXPECT_GE(sink->WaitFor(rampIs(30, 77)), 0);
    OPCHANDLE target = added[1].handle;
    Variant value(std::int32_t{1234});
    HRESULT* errors = nullptr;
    // S_OK means only that the write was accepted; its outcome arrives later under transaction 78.
    ASSERT_EQ(async->Write(1, &target, &value, 78, &cancelId, &errors), S_OK);
    CoTaskMemFree(errors);
    const int written = sink->WaitFor([](const Callback& call) {
        return call.kind == Callback::kWriteComplete && call.transactionId == 78;
    });
    // The read below makes sense only after the write has completed, so the test stops here if no
    // callback came.
    ASSERT_GE(written, 0);
    EXPECT_EQ(client.ReadOne(group, target).value.lVal, 1234);
    EXPECT_EQ(advice.point->Unadvise(advice.cookie), S_OK);
}

// Records the Long values of the first item of each OPCSTMFORMATDATATIME stream.
class TimeStreamRecorder final : public IAdviseSink, public RefCount {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IAdviseSink>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    // Unpacks one stream: the group header, the first item's header right behind it, and the
    // item's VARIANT at an offset counted from the start of the block. The pieces are copied out,
    // so the memory can be unlocked before they are examined. The medium belongs to the caller and
    // is not released here.
    void OnDataChange(FORMATETC*, STGMEDIUM* medium) override {
        const auto* block = static_cast<const BYTE*>(GlobalLock(medium->hGlobal));
        OPCGROUPHEADER group;
        OPCITEMHEADER1 item;
        VARIANT value;
        std::memcpy(&group, block, sizeof group);
        std::memcpy(&item, block + sizeof group, sizeof item);
        std::memcpy(&value, block + item.dwValueOffset, sizeof value);
        GlobalUnlock(medium->hGlobal);
        // Streams without items, or whose first value is not a Long, are skipped and wake nobody.
        if (group.dwItemCount == 0 || value.vt != VT_I4)
            return;
        std::lock_guard lock(m_mutex);
        m_values.push_back(value.lVal);
        m_changed.notify_all();
    }
    // The interface demands the remaining notifications, but the tests have no use for them.
    void OnViewChange(DWORD, LONG) override {}
    void OnRename(IUnknown*) override {}
    void OnSave() override {}
    void OnClose() override {}

    // Searches everything recorded so far, so a value that arrived before the call counts too.
    // Returns false if it has not come within 10 seconds of real time.
    bool WaitFor(LONG expected) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(m_values.begin(), m_values.end(), expected) != m_values.end();
        });
    }

private:
    std::mutex m_mutex;  // guards m_values; a leaf
    std::condition_variable m_changed;
    std::vector<LONG> m_values;
};

TEST_F(SimulationTest, DataStreamsOfOneZeroClientsFollowTheClock) {
    OpcTestClient client(kSimulationProgId);
    TestGroup group = client.AddGroup(L"G", 10);
    client.AddItems(group, {L"Ramp.Long"});
    ComPtr<IDataObject> data;
    ASSERT_EQ(group.items.As(&data), S_OK);
    // Attach takes over the reference that the new object starts with, so the count is not raised
    // again.
    auto sink = ComPtr<TimeStreamRecorder>::Attach(new TimeStreamRecorder);
    FORMATETC format;
    // Clipboard formats are known by number at run time; registering the name yields the number
    // the server uses for it. This format's items have the OPCITEMHEADER1 layout that the recorder
    // unpacks.
    format.cfFormat = RegisterClipboardFormat(OPCSTMFORMATDATATIME);
    format.tymed = TYMED_HGLOBAL;
    DWORD connection = 0;
    ASSERT_EQ(data->DAdvise(&format, 0, sink.Get(), &connection), S_OK);
    // As with 2.0 callbacks, the first stream brings the present value, 0 at time 0.
    EXPECT_TRUE(sink->WaitFor(0));
    m_clock->Advance(4000);
    // 4000 ms into the 10 second ramp gives 40.
    EXPECT_TRUE(sink->WaitFor(40));
    EXPECT_EQ(data->DUnadvise(connection), S_OK);
}

}  // namespace
}  // namespace torvik::sim
