// The OPC 1.0 side of a group: data advise for the three stream formats, data changes and
// IOPCAsyncIO results as streams, parsed here by byte offset as a 1.0 client does.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "group_items.h"
#include "opcserver/opc_server.h"
#include "platform/com/clipboard_format.h"
#include "platform/com/data_object.h"
#include "platform/com/safearray.h"
#include "platform/com/task_memory.h"
#include "platform/opc/opc.h"
#include "platform/text/utf.h"
#include "test_address_space.h"

namespace torvik::opcserver {
namespace {

using namespace com;
using namespace opc;
using testing::I4;
using testing::R8;
using testing::TestAddressSpace;

constexpr OPCHANDLE kClientGroup = 900;

// One parsed item of a data stream.
struct StreamItem {
    // The handle the client chose when it added the item. The stream carries this one and not the
    // server's handle, so the tests tell items apart by it.
    OPCHANDLE client = 0;
    WORD quality = 0;
    // Filled only from the time format's item headers; the plain data format has no timestamp to
    // read.
    FILETIME timestamp;
    VARTYPE vt = VT_EMPTY;
    LONG lVal = 0;
    double dblVal = 0.0;
    std::wstring text;
    // Set when the stream's character count is 0. The text is then empty as well, so this flag is
    // what shows that the count itself was read as 0.
    bool textIsNull = false;
    // One entry per dimension in stream order, so its size is the number of dimensions.
    std::vector<SAFEARRAYBOUND> bounds;
    std::vector<double> doubles;
};

// The parsed form of any of the three formats. Data streams fill the items and write-complete
// streams fill the writes; the other list stays empty.
struct Stream {
    CLIPFORMAT format = 0;
    DWORD size = 0;  // the header's total size
    // What the global memory block itself reports as its size. The data test compares it with the
    // header's total, so a header that counts too much or too little shows up.
    std::size_t blockSize = 0;
    OPCHANDLE group = 0;
    DWORD transactionId = 0;
    HRESULT status = S_OK;
    std::vector<StreamItem> items;
    std::vector<OPCITEMHEADERWRITE> writes;
};

// Copies the bytes out instead of casting the pointer, because a value may start at an offset that
// is not aligned for its type. The caller must make sure the offset plus the size of T lies inside
// the block, and T must be trivially copyable.
template <class T>
T At(const BYTE* block, std::size_t offset) {
    T value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

// Completes an item whose header fields the caller has already filled: it takes the item by value,
// adds type and value, and hands it back. The offset counts from the start of the block, not from
// the item's header.
StreamItem ParseValue(const BYTE* block, DWORD offset, StreamItem item) {
    const auto head = At<VARIANT>(block, offset);
    item.vt = head.vt;
    // Steps by the stream's own variant size rather than the size of the struct read above, so
    // what follows is found by the wire layout even if the two differ.
    std::size_t next = offset + kStreamVariantBytes;
    if (head.vt == VT_BSTR) {
        // The count is in characters, not bytes, and leaves out the terminator. The six characters
        // of the Name item give a count of 6, then 12 bytes of text, then the terminator at next +
        // 12.
        const auto count = At<DWORD>(block, next);
        next += kStreamStringCountBytes;
        item.textIsNull = count == 0;
        std::u16string text(count, u'\0');
        std::memcpy(text.data(), block + next, count * sizeof(StreamChar));
        // A count of 0 has neither characters nor terminator behind it, so the terminator is read
        // only when there is text; otherwise the check would look at bytes that belong to
        // something else.
        EXPECT_EQ(count == 0 ? 0 : At<StreamChar>(block, next + count * 2), 0);  // terminated
        item.text = text::Utf16ToWide(text);
    } else if (IsStreamArrayType(head.vt)) {
        // The descriptor already includes the bound of the first dimension. Only the bounds from
        // the second on follow it, which is why the loop starts at 1 and the data begins after the
        // last extra bound.
        const auto descriptor = At<StreamArrayDescriptor>(block, next);
        next += sizeof descriptor;
        item.bounds.push_back(descriptor.rgsabound[0]);
        std::size_t count = descriptor.rgsabound[0].cElements;
        for (WORD d = 1; d < descriptor.cDims; ++d) {
            item.bounds.push_back(At<SAFEARRAYBOUND>(block, next));
            // Multiplies up the number of elements: the 3 by 2 matrix starts with 3 and becomes 6
            // after its second bound.
            count *= item.bounds.back().cElements;
            next += sizeof(SAFEARRAYBOUND);
        }
        // The loop below reads doubles only, so an array of another element type has to fail here
        // rather than pass as odd numbers.
        EXPECT_EQ(descriptor.cbElements, sizeof(double));
        for (std::size_t i = 0; i < count; ++i)
            item.doubles.push_back(At<double>(block, next + i * sizeof(double)));
    } else {
        // Both members share the same storage in a VARIANT, so only the one that matches vt means
        // anything. A test has to check vt before it trusts either.
        item.lVal = head.lVal;
        item.dblVal = head.dblVal;
    }
    return item;
}

// Copies everything it needs out of the block, so the result stays valid after the caller's medium
// is gone. The format decides the layout; whatever is neither write-complete nor the time format
// is read as plain data.
Stream Parse(CLIPFORMAT format, HGLOBAL global) {
    Stream stream;
    stream.format = format;
    stream.blockSize = GlobalSize(global);
    const auto* block = static_cast<const BYTE*>(GlobalLock(global));
    // Write results have a fixed size and follow the header directly, with no value offsets. The
    // size field of the parsed stream is not filled here and stays 0.
    if (format == RegisterClipboardFormat(OPCSTMFORMATWRITECOMPLETE)) {
        const auto header = At<OPCGROUPHEADERWRITE>(block, 0);
        stream.group = header.hClientGroup;
        stream.transactionId = header.dwTransactionID;
        stream.status = header.hrStatus;
        for (DWORD i = 0; i < header.dwItemCount; ++i)
            stream.writes.push_back(At<OPCITEMHEADERWRITE>(
                block, sizeof(OPCGROUPHEADERWRITE) + i * sizeof(OPCITEMHEADERWRITE)));
    } else {
        const bool withTime = format == RegisterClipboardFormat(OPCSTMFORMATDATATIME);
        const auto header = At<OPCGROUPHEADER>(block, 0);
        stream.size = header.dwSize;
        stream.group = header.hClientGroup;
        stream.transactionId = header.dwTransactionID;
        stream.status = header.hrStatus;
        for (DWORD i = 0; i < header.dwItemCount; ++i) {
            StreamItem item;
            DWORD valueOffset = 0;
            if (withTime) {
                // The group header takes 20 bytes and each item header 20, so item 2 starts at
                // byte 60. The numbers are written out to hold the server to the byte positions a
                // client relies on.
                const auto h = At<OPCITEMHEADER1>(block, 20 + 20 * i);
                item.client = h.hClient;
                item.quality = h.wQuality;
                item.timestamp = h.ftTimeStampItem;
                valueOffset = h.dwValueOffset;
            } else {
                // Without the 8-byte timestamp an item header is only 12 bytes, so item 2 starts
                // at byte 44 here. Reading with the wrong stride would take one item's fields from
                // the middle of another.
                const auto h = At<OPCITEMHEADER2>(block, 20 + 12 * i);
                item.client = h.hClient;
                item.quality = h.wQuality;
                valueOffset = h.dwValueOffset;
            }
            stream.items.push_back(ParseValue(block, valueOffset, item));
        }
    }
    // The block pointer is valid only while the memory is locked, so the unlock has to come after
    // the last read.
    GlobalUnlock(global);
    return stream;
}

// Collects what the group sends. OnDataChange runs on the group's thread and appends a parsed copy
// under the mutex; WaitFor runs on the test's thread and searches those copies.
class StreamRecorder final : public IAdviseSink, public RefCount {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IAdviseSink>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    void OnDataChange(FORMATETC* format, STGMEDIUM* medium) override {
        // A failed assertion returns from this callback only. Nothing is recorded then, and the
        // waiting test ends through its own time limit.
        ASSERT_EQ(medium->tymed, TYMED_HGLOBAL);
        // Parsing happens before the lock is taken, so a waiting test is held up only for the
        // short append.
        Stream stream = Parse(format->cfFormat, medium->hGlobal);
        std::lock_guard lock(m_mutex);
        m_streams.push_back(std::move(stream));
        m_changed.notify_all();
    }
    void OnViewChange(DWORD, LONG) override {}
    void OnRename(IUnknown*) override {}
    void OnSave() override {}
    void OnClose() override {}

    // The first stream (from `from` on) that matches, waiting for it within a generous bound.
    std::optional<Stream> WaitFor(std::function<bool(const Stream&)> match) {
        std::unique_lock lock(m_mutex);
        std::optional<Stream> found;
        // The predicate runs before the first sleep and searches from the oldest stream, so one
        // that arrived before the call is found at once. If nothing matches within 10 seconds, the
        // result is empty and the test has to check for that.
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const Stream& s : m_streams)
                if (match(s)) {
                    found = s;
                    return true;
                }
            return false;
        });
        return found;
    }

private:
    // Guards the streams; the group's thread records, the test waits.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Streams are added but not taken out, so two waits can return the same one. Tests therefore
    // match on format and transaction id instead of on order.
    std::vector<Stream> m_streams;
};

// Builds a server with four items in one group that starts inactive. A test advises its
// connections first and then calls Activate, so the first data change finds them in place.
class StreamTest : public ::testing::Test {
protected:
    StreamTest() {
        m_space->Add(L"Count", I4(7));
        m_space->Add(L"Name", Variant(L"Tank \u00e9"));
        m_space->Add(L"Empty", Variant(L""));
        // Three elements from index 0 by two from index 1, six in total. The uneven sizes and the
        // nonzero lower bound make the bounds in the stream tell the dimensions apart.
        SAFEARRAYBOUND bounds[2] = {{3, 0}, {2, 1}};
        SAFEARRAY* array = SafeArrayCreate(VT_R8, 2, bounds);
        auto* data = static_cast<double*>(array->pvData);
        for (int i = 0; i < 6; ++i)
            data[i] = i + 0.5;
        m_space->Add(L"Matrix", Variant::FromArray(array));
        ServerSettings settings;
        // Kept below the rate of 20 requested for the group, so that this lower limit does not
        // slow the updates.
        settings.fastestUpdateRate = 10;
        m_server = OpcServer::Create(settings, m_space);
        ComPtr<IOPCServer> opc;
        EXPECT_EQ(m_server->QueryInterface(IOPCServer::kIid, opc.ReleaseAndGetVoidAddress()), S_OK);
        OPCHANDLE handle = 0;
        DWORD revised = 0;
        EXPECT_EQ(opc->AddGroup(L"G", FALSE, 20, kClientGroup, nullptr, nullptr, 0, &handle,
                                &revised, IOPCItemMgt::kIid,
                                reinterpret_cast<IUnknown**>(m_items.ReleaseAndGetAddressOf())),
                  S_OK);
        // The group object answers for the 1.0 interfaces as well, so items, data advise and
        // asynchronous calls all act on the same group.
        EXPECT_EQ(m_items.As(&m_data), S_OK);
        EXPECT_EQ(m_items.As(&m_io), S_OK);
        // The tests index these handles in the order of the names: 0 is Count and 1 is Name.
        m_handles =
            testing::AddActiveItems(m_items.Get(), {L"Count", L"Name", L"Empty", L"Matrix"});
    }

    // Advises the shared sink for one format. The expected result is a parameter so that the
    // refusal test can use the same path; the returned connection is of use only after success.
    DWORD Advise(const wchar_t* formatName, HRESULT expected = S_OK) {
        FORMATETC format;
        format.cfFormat = RegisterClipboardFormat(formatName);
        format.tymed = TYMED_HGLOBAL;
        DWORD connection = 0;
        EXPECT_EQ(m_data->DAdvise(&format, 0, m_sink.Get(), &connection), expected);
        return connection;
    }

    void Activate() {
        ComPtr<IOPCGroupStateMgt> state;
        ASSERT_EQ(m_items.As(&state), S_OK);
        DWORD revised = 0;
        BOOL active = TRUE;
        // The null arguments leave those settings as they are; only the active flag is given. An
        // ASSERT here ends this helper and not the test that called it.
        ASSERT_EQ(state->SetState(nullptr, &revised, &active, nullptr, nullptr, nullptr, nullptr),
                  S_OK);
    }

    // Format numbers are handed out at run time, so they are compared by registering the name
    // again, which gives the same number for the same name.
    static bool IsFormat(const Stream& s, const wchar_t* name) {
        return s.format == RegisterClipboardFormat(name);
    }

    std::shared_ptr<TestAddressSpace> m_space = std::make_shared<TestAddressSpace>();
    // Declared after the address space and so destroyed before it, which keeps the space alive
    // while the server goes.
    ComPtr<OpcServer> m_server;
    ComPtr<IOPCItemMgt> m_items;
    ComPtr<IDataObject> m_data;
    ComPtr<IOPCAsyncIO> m_io;
    std::vector<OPCHANDLE> m_handles;
    // One sink serves every connection of a test, so streams of different formats end up in the
    // same list.
    ComPtr<StreamRecorder> m_sink = ComPtr<StreamRecorder>::Attach(new StreamRecorder);
};

TEST_F(StreamTest, DataChangesTravelInTheAdvisedFormats) {
    const DWORD withTime = Advise(OPCSTMFORMATDATATIME);
    const DWORD plain = Advise(OPCSTMFORMATDATA);
    Activate();
    // Transaction id 0 marks a data change that no client call asked for; reads and refreshes
    // carry the nonzero id they returned.
    const auto timed = m_sink->WaitFor(
        [](const Stream& s) { return IsFormat(s, OPCSTMFORMATDATATIME) && s.transactionId == 0; });
    const auto untimed = m_sink->WaitFor(
        [](const Stream& s) { return IsFormat(s, OPCSTMFORMATDATA) && s.transactionId == 0; });
    ASSERT_TRUE(timed && untimed);
    // Both formats must carry the same content, so the plain stream goes through the same checks
    // as the timed one.
    for (const Stream* s : {&*timed, &*untimed}) {
        EXPECT_EQ(s->group, kClientGroup);
        EXPECT_EQ(s->size, s->blockSize);
        EXPECT_EQ(s->status, S_OK);
        ASSERT_EQ(s->items.size(), 4u);
        EXPECT_EQ(s->items[0].client, 1u);
        EXPECT_EQ(s->items[0].vt, VT_I4);
        EXPECT_EQ(s->items[0].lVal, 7);
        EXPECT_EQ(s->items[0].quality, OPC_QUALITY_GOOD);
        EXPECT_EQ(s->items[1].text, L"Tank \u00e9");
        EXPECT_TRUE(s->items[2].textIsNull);  // a text of 0 characters has only its count
        EXPECT_EQ(s->items[3].vt, VT_ARRAY | VT_R8);
        ASSERT_EQ(s->items[3].bounds.size(), 2u);
        EXPECT_EQ(s->items[3].doubles, (std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5, 5.5}));
    }
    EXPECT_EQ(m_data->DUnadvise(withTime), S_OK);
    EXPECT_EQ(m_data->DUnadvise(plain), S_OK);
    // The connection was given up on the line before, so its number must no longer be known.
    EXPECT_EQ(m_data->DUnadvise(plain), OLE_E_NOCONNECTION);
}

TEST_F(StreamTest, DataAdviseTakesOnlyTheStreamFormats) {
    Advise(L"SomethingElse", DV_E_FORMATETC);
    FORMATETC format;
    format.cfFormat = RegisterClipboardFormat(OPCSTMFORMATDATA);
    format.tymed = TYMED_ISTREAM;  // the streams travel in global memory only
    DWORD connection = 0;
    EXPECT_EQ(m_data->DAdvise(&format, 0, m_sink.Get(), &connection), DV_E_TYMED);
}

// The read is made while the group is still inactive and is answered all the same, whereas a
// refresh needs an active group. The order of the steps relies on this.
TEST_F(StreamTest, AsyncReadAndRefreshAnswerOnTheirConnectionWithTheirTransaction) {
    const DWORD connection = Advise(OPCSTMFORMATDATATIME);
    DWORD readId = 0;
    HRESULT* errors = nullptr;
    OPCHANDLE handles[] = {m_handles[0], 4711};
    // One known and one unknown handle: the call goes ahead for the known one, answers S_FALSE and
    // names the bad handle in errors. The stream that follows then has one item, not two.
    ASSERT_EQ(m_io->Read(connection, OPC_DS_DEVICE, 2, handles, &readId, &errors), S_FALSE);
    EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);
    CoTaskMemFree(errors);
    EXPECT_NE(readId, 0u);
    // The stream may arrive before Read has even returned its id. That does no harm, since the
    // recorder keeps it until this search.
    const auto read =
        m_sink->WaitFor([readId](const Stream& s) { return s.transactionId == readId; });
    ASSERT_TRUE(read);
    ASSERT_EQ(read->items.size(), 1u);
    EXPECT_EQ(read->items[0].lVal, 7);

    DWORD refreshId = 0;
    EXPECT_EQ(m_io->Refresh(connection, OPC_DS_CACHE, &refreshId), E_FAIL);  // inactive group
    Activate();
    ASSERT_EQ(m_io->Refresh(connection, OPC_DS_CACHE, &refreshId), S_OK);
    EXPECT_NE(refreshId, readId);
    // Activating the group can also send a data change with the same four items, so the match has
    // to go by transaction id.
    const auto refresh =
        m_sink->WaitFor([refreshId](const Stream& s) { return s.transactionId == refreshId; });
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->items.size(), 4u);
}

// A write has two stages of results: the call reports whether each item was accepted, and the
// stream reports whether the write worked. Name is set up to fail, so it passes the first stage
// and fails the second.
TEST_F(StreamTest, AsyncWriteCompletesWithAWriteStream) {
    m_space->FailWrites(L"Name", OPC_E_RANGE);
    const DWORD dataConnection = Advise(OPCSTMFORMATDATA);
    const DWORD writeConnection = Advise(OPCSTMFORMATWRITECOMPLETE);
    Variant values[] = {Variant(L"12"), Variant(L"x")};
    OPCHANDLE handles[] = {m_handles[0], m_handles[1]};
    DWORD transaction = 0;
    HRESULT* errors = nullptr;
    EXPECT_EQ(m_io->Write(dataConnection, 2, handles, values, &transaction, &errors),
              CONNECT_E_NOCONNECTION);  // writes complete on the write connection only
    ASSERT_EQ(m_io->Write(writeConnection, 2, handles, values, &transaction, &errors), S_OK);
    CoTaskMemFree(errors);
    const auto done = m_sink->WaitFor([transaction](const Stream& s) {
        return IsFormat(s, OPCSTMFORMATWRITECOMPLETE) && s.transactionId == transaction;
    });
    ASSERT_TRUE(done);
    EXPECT_EQ(done->group, kClientGroup);
    // S_FALSE for the whole stream says that at least one item failed; the entries below show that
    // it was only the second.
    EXPECT_EQ(done->status, S_FALSE);
    ASSERT_EQ(done->writes.size(), 2u);
    EXPECT_EQ(done->writes[0].hClient, 1u);
    EXPECT_EQ(done->writes[0].dwError, S_OK);
    EXPECT_EQ(done->writes[1].dwError, OPC_E_RANGE);
    // The text "12" was written to an integer item, so this also shows that the value was
    // converted on the way.
    EXPECT_EQ(m_space->Value(L"Count").lVal, 12);
}

}  // namespace
}  // namespace torvik::opcserver
