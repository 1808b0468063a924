/*
 * Checks reading and writing of item values on a connected group, and the log line that each
 * transfer leaves. Synchronous calls store or report their results before they return, while
 * asynchronous ones are answered on the server's thread, so tests wait for the expected number of
 * messages and do not rely on their order. Some tests call the 2.0 callback or the 1.0 advise sink
 * directly with handmade data, to reach cases the peer does not produce by itself. MapWriteText,
 * which turns typed text into a value of the item's type, is tested alone and then through the
 * group writes.
 */
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "opcclient/advise_sink.h"
#include "opcclient/data_callback.h"
#include "opcclient/group_connection.h"
#include "opcclient/write_values.h"
#include "platform/com/global_memory.h"
#include "platform/com/safearray.h"
#include "stream_builder.h"

namespace torvik::opcclient::testing {
namespace {

class GroupIoTest : public ClientTest {};

TEST_F(GroupIoTest, ASyncReadStoresEveryStateAndReportsTheItemThatFailed) {
    app::CVGroup* group = ConnectedGroup({L"A", L"B"});
    m_peer.Space().FailReads(L"B", E_ACCESSDENIED);
    // The item added last comes first, so index 0 is B, the one whose reads fail.
    std::vector<app::CVItem*> items = ItemsOf(*group);  // B, A
    const std::uint32_t before = items[0]->GetUpdateCount();
    Connection(*group).ReadSync(items, true);
    EXPECT_EQ(Texts(),
              (std::vector<std::wstring>{
                  L"Failed on item 'B' synchronous read from device on group 'Group' (HR = "
                  L"80070005).",
                  L"Synchronous read from device succeeded for 1 items on group 'Group'."}));
    // Compared with greater and not with an exact count, because the group's subscription may
    // update the item as well.
    EXPECT_GT(items[0]->GetUpdateCount(), before);  // the failed item's state is stored too
    EXPECT_EQ(items[1]->ValueType(), VT_I4);
    m_events.Clear();
    // S_OK lifts the failure again, so the second read, now from the cache, succeeds for both
    // items and logs a single line.
    m_peer.Space().FailReads(L"B", S_OK);
    Connection(*group).ReadSync(items, false);
    EXPECT_EQ(Texts(), std::vector<std::wstring>{
                           L"Synchronous read from cache succeeded for 2 items on group 'Group'."});
}

TEST_F(GroupIoTest, A20RefreshAnswerIsLoggedAndUpdatesTheItems) {
    app::CVGroup* group = ConnectedGroup({L"A"});
    app::CVItem* item = group->FirstItem();
    // Waits for the first data change of the subscription, so that it is not mistaken for the
    // answer to the refresh.
    ASSERT_TRUE(WaitFor([&] { return item->GetUpdateCount() > 0; }));
    m_events.Clear();
    const std::uint32_t before = item->GetUpdateCount();
    Connection(*group).RefreshAsync20(true);
    // The two messages are the start and the completion. They are then counted one by one, since
    // either may be logged first.
    ASSERT_TRUE(WaitFor([&] { return Texts().size() == 2; }));
    EXPECT_EQ(Count(L"Asynchronous 2.0 refresh transaction 00ABCDEF from device initiated on "
                    L"group 'Group'."),
              1);
    EXPECT_EQ(Count(L"Asynchronous 2.0 transaction 00ABCDEF completed for 1 items on group "
                    L"'Group' (HR = 00000000)."),
              1);
    EXPECT_GT(item->GetUpdateCount(), before);
}

TEST_F(GroupIoTest, A10ReadArrivesAsAStreamWithItsTransaction) {
    app::CVGroup* group = ConnectedGroup({L"A"}, app::kUpdateOpc10WithTimestamp);
    std::vector<app::CVItem*> items = ItemsOf(*group);
    Connection(*group).ReadAsync10(items, false);
    // The completion may be logged before the start: it comes on the server's thread.
    ASSERT_TRUE(WaitFor([&] { return Texts().size() == 2; }));
    // The transaction number is not known in advance, so the text is matched by the parts before
    // and after it.
    EXPECT_EQ(CountMatching(L"Asynchronous 1.0 read transaction ",
                            L"from cache initiated for 1 items on group 'Group'."),
              1);
    EXPECT_EQ(CountMatching(L"Asynchronous 1.0 transaction ", L"completed for 1 items"), 1);
}

TEST_F(GroupIoTest, DataChangesWithoutATransactionLogNothing) {
    app::CVGroup* group = ConnectedGroup({L"A"});
    app::CVItem* item = group->FirstItem();
    // The callback is called directly, as a server would. It finds the group and the item by their
    // identities, which serve as client handles.
    const ComPtr<CVDataCallback> callback = CVDataCallback::Create();
    OPCHANDLE handle = item->Identity();
    VARIANT value = I4(99);
    WORD quality = OPC_QUALITY_GOOD;
    FILETIME timestamp{5, 6};
    HRESULT error = S_OK;
    m_events.Clear();
    // Transaction 0 marks a plain data change. It is stored without a message, whereas an answer
    // to a refresh names its transaction in the log.
    EXPECT_EQ(callback->OnDataChange(0, group->Identity(), S_OK, S_OK, 1, &handle, &value, &quality,
                                     &timestamp, &error),
              S_OK);
    EXPECT_TRUE(Texts().empty());
    // Each array is needed for every item, so a missing timestamp array is refused as a whole.
    EXPECT_EQ(callback->OnDataChange(0, group->Identity(), S_OK, S_OK, 1, &handle, &value, &quality,
                                     nullptr, &error),
              E_INVALIDARG);
    // No group has the identity 0, so the data cannot be assigned and the call is refused.
    EXPECT_EQ(
        callback->OnDataChange(0, 0, S_OK, S_OK, 1, &handle, &value, &quality, &timestamp, &error),
        E_INVALIDARG);
}

TEST_F(GroupIoTest, A10WriteCompleteStreamLogsTheCompletionAndEachFailedItem) {
    app::CVGroup* group = ConnectedGroup({L"A", L"B"}, app::kUpdateOpc10WithTimestamp);
    std::vector<app::CVItem*> items = ItemsOf(*group);
    StreamBuilder builder;
    // The stream starts with the group header, which announces two items, the transaction 0x42 and
    // the overall result S_FALSE. One item header for each must follow directly.
    builder.Put(opc::OPCGROUPHEADERWRITE{2, group->Identity(), 0x42, S_FALSE});
    builder.Put(opc::OPCITEMHEADERWRITE{items[0]->Identity(), S_OK});
    // items lists B before A, so the failure belongs to A.
    builder.Put(opc::OPCITEMHEADERWRITE{items[1]->Identity(), E_FAIL});
    const std::vector<std::byte> bytes = builder.Bytes();
    STGMEDIUM medium;
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    // A movable block has no fixed address, so it must be locked for the copy and unlocked again
    // before it is handed on.
    std::memcpy(GlobalLock(medium.hGlobal), bytes.data(), bytes.size());
    GlobalUnlock(medium.hGlobal);
    // The clipboard format tells the sink which layout the block has, here that of a completed
    // write.
    FORMATETC format{OpcStreamFormats().writeComplete, nullptr, DVASPECT_CONTENT, -1,
                     TYMED_HGLOBAL};
    const ComPtr<CVAdviseSink> sink = CVAdviseSink::Create();
    sink->OnDataChange(&format, &medium);
    // A medium that is not a global-memory block is never read as one.
    STGMEDIUM stream;
    stream.tymed = TYMED_ISTREAM;
    // The format is the same as before, so only the medium's type can tell the sink to leave it
    // alone. The log below shows that this call added nothing.
    sink->OnDataChange(&format, &stream);
    // The caller keeps the medium during OnDataChange and frees it here, after the sink is done
    // with it.
    ReleaseStgMedium(&medium);
    // Only the failed item gets a line of its own; B appears just in the count of 2.
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{
                           L"Asynchronous 1.0 write transaction 00000042 completed for 2 items "
                           L"on group 'Group' (HR = 00000001).",
                           L"Failed on item 'A'  for asynchronous 1.0 write transaction 00000042 "
                           L"(HR = 80004005)."}));
}

TEST(WriteTextMapping, ReadsTheTextAsTheItemsType) {
    app::CVServer server;
    app::CVGroup group(&server);
    // The type of the current value decides how the text is read. The item's data type is used
    // only while there is no value, as in the last case.
    struct Case {
        const char* name;
        VARIANT value;  // the item's current value (VT_EMPTY: none)
        VARTYPE dataType;
        const wchar_t* text;
        VARTYPE expectedType;
        double expected;
    };
    VARIANT empty;
    VARIANT r4;
    r4.vt = VT_R4;
    r4.fltVal = 1.0f;
    const Case cases[] = {
        {"an integer is cut, not rounded", I4(1), VT_EMPTY, L"2.5", VT_I4, 2},
        {"a real that is not a number is 0", r4, VT_EMPTY, L"x", VT_R4, 0},
        {"without a value the data type decides", empty, VT_I2, L"-7", VT_I2, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::CVItem item(&group);
        item.SetDataType(c.dataType);
        // An item without an update keeps no value, which is the state the last case needs.
        if (c.value.vt != VT_EMPTY) {
            ASSERT_EQ(item.UpdateValue(c.value, OPC_QUALITY_GOOD), S_OK);
        }
        std::optional<Variant> mapped = MapWriteText(item, c.text);
        ASSERT_TRUE(mapped);
        ASSERT_EQ(mapped->vt, c.expectedType);
        // Converting each result to a double lets one comparison serve all the types.
        Variant number;
        ASSERT_EQ(VariantChangeType(&number, &*mapped, 0, VT_R8), S_OK);
        EXPECT_EQ(number.dblVal, c.expected);
    }
    app::CVItem text(&group);
    text.SetDataType(VT_BSTR);
    EXPECT_EQ(MapWriteText(text, L"abc")->Text(), L"abc");
    app::CVItem native(&group);
    // With neither a value nor a data type there is nothing to convert the text to, so no value
    // comes back.
    EXPECT_FALSE(MapWriteText(native, L"1"));
}

TEST(WriteTextMapping, AnArrayTextWritesOverTheCurrentElements) {
    app::CVServer server;
    app::CVGroup group(&server);
    app::CVItem item(&group);
    // Two dimensions of two elements each, both counted from 0.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
    const LONG initial[4] = {1, 2, 3, 4};
    std::memcpy(array->pvData, initial, sizeof(initial));
    const Variant value = Variant::FromArray(array);
    ASSERT_EQ(item.UpdateValue(value, OPC_QUALITY_GOOD), S_OK);
    // Each pair of brackets stands for one row. The first sets its first element to 9 and ends,
    // and the second skips one place before the comma and sets 8. So 1 and 4 are replaced, while 2
    // and 3 keep their current values.
    std::optional<Variant> mapped = MapWriteText(item, L"[ 9 ] [ , 8 ]");
    ASSERT_TRUE(mapped);
    ASSERT_EQ(mapped->vt, VT_ARRAY | VT_I4);
    const auto* written = static_cast<const LONG*>(mapped->parray->pvData);
    EXPECT_EQ(std::vector<LONG>(written, written + 4), (std::vector<LONG>{9, 2, 3, 8}));
}

TEST_F(GroupIoTest, AnUnmappableTextIsLeftOutAndTheOthersAreWritten) {
    app::CVGroup* group = ConnectedGroup({L"A", L"B"});
    std::vector<app::CVItem*> items = ItemsOf(*group);  // B, A: both VT_I4 by their type
    // Has an ID but neither a type nor a value, so its text cannot be mapped.
    auto* native = new app::CVItem(group);
    native->SetItemID(L"Native");
    group->LinkItem(native);
    // Put at the front on purpose: when it is left out, the remaining texts must still go to their
    // own items.
    items.insert(items.begin(), native);
    const std::vector<std::wstring> texts{L"1", L"21", L"22"};
    Connection(*group).WriteSync(items, texts);
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{
                           L"Unable to map write data to variant data for item 'Native'.",
                           L"Synchronous write succeeded for 2 items on group 'Group'."}));
    // B gets the second text and A the third. If the texts were not left out together with their
    // items, B would have received 1.
    EXPECT_EQ(m_peer.Space().Value(L"B").lVal, 21);
    EXPECT_EQ(m_peer.Space().Value(L"A").lVal, 22);
}

TEST_F(GroupIoTest, WritesReportEveryItemTheServerRefusesWithTheKindOfTheWrite) {
    app::CVGroup* group = ConnectedGroup({L"A"});
    m_peer.Space().FailWrites(L"A", E_ACCESSDENIED);
    std::vector<app::CVItem*> items = ItemsOf(*group);
    const std::vector<std::wstring> texts{L"5"};
    Connection(*group).WriteSync(items, texts);
    // Adds three messages to the one from the synchronous write: the start, the completion with
    // S_FALSE, and the item's own error.
    Connection(*group).WriteAsync20(items, texts);
    ASSERT_TRUE(WaitFor([&] { return Texts().size() == 4; }));
    // The 2.0 completion comes on the server's thread, possibly before the start is logged.
    for (const wchar_t* text :
         {L"Failed on item 'A' synchronous write for group 'Group' (HR = 80070005). ",
          L"Asynchronous 2.0 write transaction 00ABCDEF initiated for 1 items on group 'Group'.",
          L"Asynchronous 2.0 write transaction 00ABCDEF completed for 1 items on group 'Group' "
          L"(HR = 00000001).",
          L"Failed on item 'A' for asynchronous 2.0 write transaction 00ABCDEF (HR = 80070005)."})
        EXPECT_EQ(Count(text), 1) << text;
}

TEST_F(GroupIoTest, EveryKindOfGroupMakesTheSynchronousSingleItemWrite) {
    const std::int32_t methods[] = {app::kUpdateOpc10NoTimestamp, app::kUpdateOpc10WithTimestamp,
                                    app::kUpdateOpc20};
    // Counted up before each write, so the rounds write 21, 22 and 23, and a value left from the
    // round before cannot pass.
    LONG written = 20;
    for (const std::int32_t method : methods) {
        SCOPED_TRACE(method);
        app::CVGroup* group = ConnectedGroup({L"A"}, method);
        EXPECT_EQ(Connection(*group).WriteItemSync(*group->FirstItem(), I4(++written)), S_OK);
        EXPECT_EQ(m_peer.Space().Value(L"A").lVal, written);
        // The group is disconnected before its record is destroyed, and the next round connects a
        // new group with the next method.
        Connection().DisconnectWithGroups();
        m_server->DestroyGroup(group);
    }
}

TEST_F(GroupIoTest, SingleItemWritesReportTheirOutcome) {
    app::CVGroup* group = ConnectedGroup({L"A"});
    app::CVItem& item = *group->FirstItem();
    EXPECT_EQ(Connection(*group).WriteItemSync(item, I4(7)), S_OK);
    EXPECT_EQ(m_peer.Space().Value(L"A").lVal, 7);
    // True means only that the write was started. The value reaches the server later, hence the
    // wait below.
    EXPECT_TRUE(Connection(*group).WriteItemAsync20(&item, I4(8)));
    // A null item is refused before anything is sent; the single start message counted below
    // confirms it.
    EXPECT_FALSE(Connection(*group).WriteItemAsync20(nullptr, I4(8)));
    ASSERT_TRUE(WaitFor([&] { return m_peer.Space().Value(L"A").lVal == 8; }));
    EXPECT_EQ(Count(L"Synchronous write succeeded for 1 items on group 'Group'."), 1);
    EXPECT_EQ(Count(L"Asynchronous 2.0 write transaction 00ABCDEF initiated for 1 items on group "
                    L"'Group'."),
              1);
    Connection().DisconnectWithGroups();
    // The record outlives the connection, so a write on it must report the lost connection instead
    // of using the released interface.
    EXPECT_EQ(Connection(*group).WriteItemSync(item, I4(9)), RPC_E_DISCONNECTED);
}

}  // namespace
}  // namespace torvik::opcclient::testing
