/*
 * Checks the bookkeeping behind data change notifications and the release of storage media.
 * DataAdviseHolder stores a format, flags and a sink under a connection number, which later finds,
 * lists or removes the entry. ReleaseStgMedium either frees what a medium holds or leaves that to
 * the object named in it. Reference counts on stack objects show who still holds what, and they
 * must be back at 1 at the end of a test.
 */
#include "platform/com/data_object.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/com/task_memory.h"

namespace torvik::com {
namespace {

class FakeAdviseSink final : public IAdviseSink {
public:
    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IAdviseSink>(this, iid, object);
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    void OnDataChange(FORMATETC*, STGMEDIUM*) override {}
    void OnViewChange(DWORD, LONG) override {}
    void OnRename(IUnknown*) override {}
    void OnSave() override {}
    void OnClose() override {}

    std::atomic<ULONG> refs{1};
};

// Asks for the whole content (index -1) as a global memory block, with no target device. The null
// device matters, because the holder refuses a format that names one.
FORMATETC GlobalFormat(CLIPFORMAT format) {
    return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

TEST(DataAdviseHolder, KeepsConnectionsUntilUnadvised) {
    DataAdviseHolder holder;
    FakeAdviseSink data, write;
    const FORMATETC dataFormat = GlobalFormat(0xC001);
    const FORMATETC writeFormat = GlobalFormat(0xC002);
    DWORD dataNumber = 0, writeNumber = 0;
    ASSERT_EQ(holder.Advise(&dataFormat, ADVF_PRIMEFIRST, &data, &dataNumber), S_OK);
    ASSERT_EQ(holder.Advise(&writeFormat, 0, &write, &writeNumber), S_OK);
    EXPECT_NE(dataNumber, 0u);
    EXPECT_NE(dataNumber, writeNumber);
    EXPECT_EQ(data.refs, 2u);

    {
        // The result holds a reference to the sink through its smart pointer. The enclosing block
        // ends that hold, or the last check of write.refs would see 2 instead of 1.
        const auto found = holder.Find(writeNumber);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->format.cfFormat, 0xC002);
        EXPECT_EQ(found->sink.Get(), &write);
    }

    ASSERT_EQ(holder.Unadvise(dataNumber), S_OK);
    EXPECT_EQ(data.refs, 1u);
    EXPECT_EQ(holder.Unadvise(dataNumber), OLE_E_NOCONNECTION);
    // The snapshot is a temporary that dies with this statement, so its references do not disturb
    // the counts below.
    ASSERT_EQ(holder.Snapshot().size(), 1u);
    EXPECT_EQ(holder.Clear(), 1u);
    EXPECT_EQ(write.refs, 1u);
}

TEST(DataAdviseHolder, RejectsIncompleteRequests) {
    DataAdviseHolder holder;
    FakeAdviseSink sink;
    FORMATETC format = GlobalFormat(0xC001);
    // Starts at 9 so that the zero below proves a refused request clears the number.
    DWORD number = 9;
    EXPECT_EQ(holder.Advise(nullptr, 0, &sink, &number), E_INVALIDARG);
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(holder.Advise(&format, 0, nullptr, &number), E_INVALIDARG);
    EXPECT_EQ(holder.Advise(&format, 0, &sink, nullptr), E_INVALIDARG);
    // The address is merely some non-null value and leads to no real device description, so the
    // refusal must come from the pointer being set, not from its contents.
    format.ptd = reinterpret_cast<DVTARGETDEVICE*>(&format);  // a device we would not keep
    EXPECT_EQ(holder.Advise(&format, 0, &sink, &number), DV_E_FORMATETC);
    EXPECT_EQ(sink.refs, 1u);
}

TEST(DataAdviseHolder, EnumAdviseHandsOutReferencedSinks) {
    DataAdviseHolder holder;
    FakeAdviseSink sink;
    const FORMATETC format = GlobalFormat(0xC003);
    DWORD number = 0;
    ASSERT_EQ(holder.Advise(&format, ADVF_NODATA, &sink, &number), S_OK);
    ComPtr<IEnumSTATDATA> connections;
    ASSERT_EQ(holder.EnumAdvise(connections.ReleaseAndGetAddressOf()), S_OK);
    STATDATA data;
    // The count pointer may be null because exactly one entry is asked for.
    ASSERT_EQ(connections->Next(1, &data, nullptr), S_OK);
    EXPECT_EQ(data.dwConnection, number);
    EXPECT_EQ(data.advf, static_cast<DWORD>(ADVF_NODATA));
    EXPECT_EQ(data.formatetc.cfFormat, 0xC003);
    EXPECT_EQ(data.pAdvSink, &sink);
    // Three references were added to the sink: this one, the enumerator's and the holder's. Each
    // is given up in turn before the count is checked.
    data.pAdvSink->Release();
    connections = nullptr;
    (void)holder.Clear();
    EXPECT_EQ(sink.refs, 1u);
}

// Stands for the sender's object that stays responsible for a lent medium. It never frees
// anything, so the test can look at the block afterwards.
class Releaser final : public IUnknown {
public:
    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IUnknown>(this, iid, object);
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

TEST(ReleaseStgMedium, FreesOwnDataOrDefersToTheReleaser) {
    STGMEDIUM owned;
    owned.tymed = TYMED_HGLOBAL;
    owned.hGlobal = GlobalAlloc(GHND, 8);
    ReleaseStgMedium(&owned);  // ASan reports a leak if the block stays
    EXPECT_EQ(owned.tymed, static_cast<DWORD>(TYMED_NULL));
    EXPECT_EQ(owned.hGlobal, nullptr);

    Releaser releaser;
    HGLOBAL block = GlobalAlloc(GHND, 8);
    STGMEDIUM lent;
    lent.tymed = TYMED_HGLOBAL;
    lent.hGlobal = block;
    lent.pUnkForRelease = &releaser;
    // This is the reference the medium carries. ReleaseStgMedium gives it back, taking the count
    // from 2 to 1, and must leave the block alone.
    releaser.AddRef();
    ReleaseStgMedium(&lent);
    EXPECT_EQ(releaser.refs, 1u);
    EXPECT_EQ(lent.pUnkForRelease, nullptr);
    EXPECT_EQ(GlobalSize(block), 8u);  // still the sender's
    EXPECT_EQ(GlobalFree(block), nullptr);

    STGMEDIUM file;
    file.tymed = TYMED_FILE;
    // The name comes from the task allocator because ReleaseStgMedium frees it with the matching
    // function. No file is created, only the string.
    file.lpszFileName = CoTaskMemStrDup(L"/tmp/data.bin");
    ReleaseStgMedium(&file);

    STGMEDIUM empty;
    // A medium that holds nothing and a null pointer are both accepted; the test passes if the
    // calls simply return.
    ReleaseStgMedium(&empty);
    ReleaseStgMedium(nullptr);
}

}  // namespace
}  // namespace torvik::com
