/*
 * Exercises the toolkit's plain functions, with which a hub starts an OPC server and creates,
 * updates and removes tags, by connecting OPC clients to that server. Hub calls are checked by
 * what a client then reads, browses or is notified of. Writes travel the other way: the server
 * hands them to RecordWrite, which logs them in g_writes and returns the answer the test has
 * chosen. The server and the log are shared by the whole process, so the ToolkitTest constructor
 * starts the one and clears the other for each test, and the destructor stops the server.
 */
#include "toolkit/opc_toolkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "opcserver/data_callback_advice.h"
#include "opcserver/data_callback_recorder.h"
#include "platform/opc/opc_constants.h"
#include "platform/text/code_page.h"
#include "servers/opc_test_client.h"

namespace torvik::toolkit {
namespace {

using namespace com;
using namespace opc;
using torvik::testing::OpcTestClient;
using torvik::testing::TestGroup;

// The wide form of the program id that the fixture registers as a narrow string; the two must stay
// equal.
constexpr const wchar_t* kProgId = L"Velmora.Torvik.1";
// Any fixed class id serves the tests; the hub's own is the application's.
constexpr CLSID kHubClsid{
    0x9ADFF033, 0x24E5, 0x46BF, {0xBB, 0x85, 0xCD, 0xD7, 0xFD, 0xF1, 0x62, 0x55}};

// What the write notification saw, and what it answers.
struct WriteLog {
    std::mutex mutex;  // guards the members below; a leaf
    // The tag's user data with a copy of the value, in order of arrival.
    std::vector<std::pair<void*, Variant>> calls;
    // Returned to the client as the result of its write; anything but success leaves the tag's
    // value as it was.
    HRESULT answer = S_OK;
};
// Global because the notification is a plain function whose only context is the user data of the
// written tag.
WriteLog g_writes;

// Copies the value, since the VARIANT belongs to the caller. It takes the log's mutex while the
// client waits for the result, so a test that held the mutex during a write would deadlock.
void RecordWrite(void* userData, VARIANT* value, HRESULT* result) {
    std::lock_guard lock(g_writes.mutex);
    g_writes.calls.emplace_back(userData, Variant(*value));
    *result = g_writes.answer;
}

// Fixes the type as VT_R8 even for whole numbers: R8(1) passes a double, where Variant(1) would
// choose its constructor by the int.
Variant R8(double value) {
    return Variant(value);
}

// A client's shutdown sink that also tries to find the server again when told to let go.
class ComeBackSink final : public IOPCShutdown, public RefCount {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IOPCShutdown>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    // Looks the program id up while the stop is still under way. The result shows whether a client
    // could find its way back to the server at the very moment it is told to leave.
    HRESULT ShutdownRequest(LPCWSTR reason) override {
        reasons.emplace_back(reason != nullptr ? reason : L"(none)");
        CLSID clsid;
        lookups.push_back(CLSIDFromProgID(kProgId, &clsid));
        return S_OK;
    }

    // Called on the thread that stops the server, which is the test's.
    std::vector<std::wstring> reasons;
    // One result per request, in the same order as reasons.
    std::vector<HRESULT> lookups;
};

class ToolkitTest : public ::testing::Test {
protected:
    ToolkitTest() {
        // Tag names come in as ANSI text, so the code page has to be fixed for the names with
        // accents to decode the same on any machine.
        text::SetAnsiCodePage(text::kCodePageWindows1252);
        EXPECT_TRUE(UpdateRegistry(kHubClsid, "Velmora.Torvik.1", "Velmora-Torvik", "/opt/torvik"));
        // Set before the server starts, so that even the first client write finds the notification
        // in place.
        EnableWriteNotification(&RecordWrite, TRUE);
        SetVendorInfo("Velmora");
        // The fastest update rate in milliseconds: a client asking for 50 gets 250.
        EXPECT_TRUE(InitOPCServer(kHubClsid, 250));
        // The log outlives the single test, so leftover calls or a refusing answer would otherwise
        // leak into the next one.
        std::lock_guard lock(g_writes.mutex);
        g_writes.calls.clear();
        g_writes.answer = S_OK;
    }
    // Also runs after tests that have stopped the server themselves; a second stop does nothing.
    ~ToolkitTest() override { UninitOPCServer(); }

    // Only its address matters; the tests compare pointers and do not read the value.
    int m_item = 0;  // stands for the hub's item as user data
};

TEST_F(ToolkitTest, StartsOnceRegistersTheProgIdAndStopsCleanly) {
    // The fixture has already started the server, and a second start is refused while it runs.
    EXPECT_FALSE(InitOPCServer(kHubClsid, 250));
    OpcTestClient client(kProgId);
    ASSERT_EQ(client.Created(), S_OK);
    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(client.Server()->GetStatus(&status), S_OK);
    EXPECT_STREQ(status->szVendorInfo, L"Velmora");
    // The string inside the structure is a separate allocation and has to be freed before the
    // structure that points to it.
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
    TestGroup group = client.AddGroup(L"G", 50);
    EXPECT_EQ(group.result, OPC_S_UNSUPPORTEDRATE);
    EXPECT_EQ(group.revisedRate, 250u);

    // Created only to hold a handle that outlives the server.
    const TagHandle tag = CreateTag("T", R8(1), 0x40, TRUE, nullptr);
    // Stops the server while a client is still connected, which must not prevent the restart
    // below.
    UninitOPCServer();
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(kProgId, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CreateTag("T", R8(1), 0x40, TRUE, nullptr), kInvalidTag);
    EXPECT_FALSE(UpdateTagWithTimeStamp(tag, R8(2), 0xC0, FILETIME{}));  // dropped with the server

    ASSERT_TRUE(InitOPCServer(kHubClsid, 10));  // raised to 100
    OpcTestClient again(kProgId);
    EXPECT_EQ(again.AddGroup(L"G", 50).revisedRate, 100u);
}

TEST_F(ToolkitTest, StoppingTellsEveryConnectedClientToLetGoOnceTheClassIsWithdrawn) {
    OpcTestClient first(kProgId);
    OpcTestClient second(kProgId);
    auto gone = std::make_unique<OpcTestClient>(kProgId);
    // One sink serves both clients, so two reasons mean that each connection was asked once.
    auto sink = ComPtr<ComeBackSink>::Attach(new ComeBackSink);
    DWORD cookies[2] = {};
    std::vector<ComPtr<IConnectionPoint>> points;
    for (OpcTestClient* client : {&first, &second}) {
        ComPtr<IConnectionPoint> point;
        ASSERT_EQ(client->As<IConnectionPointContainer>()->FindConnectionPoint(
                      IOPCShutdown::kIid, point.ReleaseAndGetAddressOf()),
                  S_OK);
        // The size is read before the point is appended, so cookies[i] belongs to points[i], as
        // the Unadvise loop at the end relies on. The cast picks the interface, because the sink
        // has a second base class.
        ASSERT_EQ(point->Advise(static_cast<IOPCShutdown*>(sink.Get()), &cookies[points.size()]),
                  S_OK);
        points.push_back(point);
    }
    auto goneSink = gone->AdviseShutdown();
    gone.reset();  // a client that let go already is not asked again

    // The clients are asked on this thread before the call returns, so the sink can be examined at
    // once and without a lock.
    UninitOPCServer();
    ASSERT_EQ(sink->reasons.size(), 2u);
    EXPECT_FALSE(sink->reasons[0].empty());
    // Both lookups fail, so the class was already withdrawn when the first client was asked and
    // not only after the last.
    EXPECT_EQ(sink->lookups, (std::vector<HRESULT>{CO_E_CLASSSTRING, CO_E_CLASSSTRING}));
    EXPECT_TRUE(goneSink->WaitFor(0).empty());
    UninitOPCServer();  // not running: nobody is asked twice
    EXPECT_EQ(sink->reasons.size(), 2u);
    // The clients still hold their server objects, so the connections can be ended properly even
    // after the stop.
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(points[i]->Unadvise(cookies[i]), S_OK);
}

TEST_F(ToolkitTest, TagsAreVisibleAtOnceAndTakeUpdates) {
    const TagHandle tag = CreateTag("Line1.Temp", R8(1.5), OPC_QUALITY_UNCERTAIN, TRUE, &m_item);
    ASSERT_NE(tag, kInvalidTag);
    OpcTestClient client(kProgId);
    TestGroup group = client.AddGroup(L"G", 1000);
    // The second name was never created, which shows that unknown names are refused one by one
    // beside a valid one.
    const auto added = client.AddItems(group, {L"Line1.Temp", L"Line1.Other"});
    ASSERT_EQ(added[0].error, S_OK);
    EXPECT_EQ(added[0].canonicalType, VT_R8);
    EXPECT_EQ(added[0].accessRights, OPC_READABLE | OPC_WRITEABLE);
    EXPECT_EQ(added[1].error, OPC_E_UNKNOWNITEMID);
    auto read = client.ReadOne(group, added[0].handle);
    EXPECT_EQ(read.quality, OPC_QUALITY_UNCERTAIN);
    EXPECT_EQ(read.value.dblVal, 1.5);

    // Arbitrary numbers in both halves; the client must get the hub's time stamp back unchanged
    // and not the time of the update.
    const FILETIME stamp{123456, 30000000};
    EXPECT_TRUE(UpdateTagWithTimeStamp(tag, R8(2.5), OPC_QUALITY_GOOD, stamp));
    read = client.ReadOne(group, added[0].handle);
    EXPECT_EQ(read.value.dblVal, 2.5);
    EXPECT_EQ(read.quality, OPC_QUALITY_GOOD);
    EXPECT_EQ(read.timestamp.dwLowDateTime, stamp.dwLowDateTime);
    EXPECT_EQ(read.timestamp.dwHighDateTime, stamp.dwHighDateTime);

    EXPECT_TRUE(RemoveTag(tag));
    // The handle is dead after the first removal, and using it again is reported, just as with the
    // invalid handle.
    EXPECT_FALSE(RemoveTag(tag));
    EXPECT_FALSE(RemoveTag(kInvalidTag));
    EXPECT_FALSE(UpdateTagWithTimeStamp(kInvalidTag, R8(1), 0, stamp));
    EXPECT_EQ(client.AddItems(group, {L"Line1.Temp"})[0].error, OPC_E_UNKNOWNITEMID);
}

TEST_F(ToolkitTest, TagsOfTheSameNameCoexistAndClientsReachTheOldest) {
    const TagHandle first = CreateTag("Line1.Temp", R8(1), 0xC0, TRUE, nullptr);
    const TagHandle second = CreateTag("Line1.Temp", R8(2), 0xC0, TRUE, nullptr);
    CreateTag("caf\xE9", R8(3), 0xC0, FALSE, nullptr);  // ANSI (1252) name
    ASSERT_NE(first, second);
    OpcTestClient client(kProgId);
    // The shared name is listed once although two tags bear it, and byte E9 of code page 1252 has
    // become U+00E9.
    EXPECT_EQ(client.Browse(OPC_FLAT), (std::vector<std::wstring>{L"Line1.Temp", L"caf\u00E9"}));
    TestGroup group = client.AddGroup(L"G", 1000);
    const auto added = client.AddItems(group, {L"Line1.Temp", L"caf\u00E9"});
    EXPECT_EQ(client.ReadOne(group, added[0].handle).value.dblVal, 1);
    // Created with FALSE, so clients may read the tag but not write it.
    EXPECT_EQ(added[1].accessRights, OPC_READABLE);
    EXPECT_TRUE(RemoveTag(first));
    // Adding the name again looks it up anew; with the oldest tag gone it leads to the second,
    // whose value is 2.
    const auto again = client.AddItems(group, {L"Line1.Temp"});
    EXPECT_EQ(client.ReadOne(group, again[0].handle).value.dblVal, 2);
}

TEST_F(ToolkitTest, ClientWritesGoThroughTheNotificationConvertedToTheTagsType) {
    const TagHandle tag = CreateTag("Setpoint", Variant(std::int32_t{5}), 0xC0, TRUE, &m_item);
    CreateTag("Limit", R8(1), 0xC0, FALSE, &m_item);
    OpcTestClient client(kProgId);
    TestGroup group = client.AddGroup(L"G", 1000);
    const auto added = client.AddItems(group, {L"Setpoint", L"Limit"});

    // The text is converted to the tag's type, so the hub is handed the Long 42 and not a string.
    EXPECT_EQ(client.WriteOne(group, added[0].handle, Variant(L"42")), S_OK);
    EXPECT_EQ(client.ReadOne(group, added[0].handle).value.lVal, 42);  // taken at once
    // Fails in the conversion, before the hub is notified.
    EXPECT_EQ(client.WriteOne(group, added[0].handle, Variant(L"many")), OPC_E_BADTYPE);
    EXPECT_EQ(client.WriteOne(group, added[1].handle, R8(2)), OPC_E_BADRIGHTS);
    {
        // The lock is confined to this block, because the next write runs RecordWrite, which needs
        // the same mutex.
        std::lock_guard lock(g_writes.mutex);
        ASSERT_EQ(g_writes.calls.size(), 1u);  // refused writes never reach the hub
        EXPECT_EQ(g_writes.calls[0].first, &m_item);
        EXPECT_EQ(g_writes.calls[0].second.vt, VT_I4);
        EXPECT_EQ(g_writes.calls[0].second.lVal, 42);
        g_writes.answer = E_ACCESSDENIED;
    }
    EXPECT_EQ(client.WriteOne(group, added[0].handle, Variant(std::int32_t{7})), E_ACCESSDENIED);
    // The hub refused the 7, so the value from the accepted write is still served.
    EXPECT_EQ(client.ReadOne(group, added[0].handle).value.lVal, 42);
    (void)tag;
}

// A client that adds a tag before its first value sees VT_EMPTY as the canonical type, and
// then the values the tag gets in their own type; its writes reach the hub converted to the
// tag's type of the moment, and a write without a value never does.
TEST_F(ToolkitTest, ATagAddedWhileEmptyServesTheValuesItGetsLater) {
    const TagHandle tag = CreateTag("Fresh", Variant(), OPC_QUALITY_UNCERTAIN, TRUE, &m_item);
    OpcTestClient client(kProgId);
    TestGroup group = client.AddGroup(L"G", 250);
    const auto added = client.AddItems(group, {L"Fresh"});
    ASSERT_EQ(added[0].error, S_OK);
    // Fixed by the moment of adding: the tag had no value, so there was no type to report.
    EXPECT_EQ(added[0].canonicalType, VT_EMPTY);
    auto sink = ComPtr<opcserver::testing::DataCallbackRecorder>::Attach(
        new opcserver::testing::DataCallbackRecorder);
    const opcserver::testing::DataCallbackAdvice advice =
        opcserver::testing::AdviseDataCallback(group.items.Get(), sink.Get());
    ASSERT_TRUE(advice.point);

    EXPECT_TRUE(UpdateTagWithTimeStamp(tag, R8(2.5), OPC_QUALITY_GOOD, FILETIME{1, 1}));
    const auto read = client.ReadOne(group, added[0].handle);
    EXPECT_EQ(read.error, S_OK);
    EXPECT_EQ(read.value.vt, VT_R8);
    EXPECT_EQ(read.value.dblVal, 2.5);
    using opcserver::testing::Callback;
    EXPECT_GE(sink->WaitFor([](const Callback& call) {
        return call.kind == Callback::kDataChange && call.values.contains(1) &&
               call.values.at(1).vt == VT_R8 && call.values.at(1).dblVal == 2.5;
    }),
              0);

    // The tag has held a double since the update, so this and the text "8" below both reach the
    // hub as VT_R8.
    EXPECT_EQ(client.WriteOne(group, added[0].handle, R8(7)), S_OK);
    EXPECT_EQ(client.WriteOne(group, added[0].handle, Variant(L"8")), S_OK);
    EXPECT_EQ(client.WriteOne(group, added[0].handle, Variant()), OPC_E_BADTYPE);
    EXPECT_EQ(client.ReadOne(group, added[0].handle).value.dblVal, 8.0);
    {
        std::lock_guard lock(g_writes.mutex);
        // Two calls for three writes: the one without a value was turned away before the
        // notification.
        ASSERT_EQ(g_writes.calls.size(), 2u);
        for (const auto& [userData, value] : g_writes.calls) {
            EXPECT_EQ(userData, &m_item);
            EXPECT_EQ(value.vt, VT_R8);  // the text as the tag's type
        }
        EXPECT_EQ(g_writes.calls[0].second.dblVal, 7.0);
        EXPECT_EQ(g_writes.calls[1].second.dblVal, 8.0);
    }
    EXPECT_EQ(advice.point->Unadvise(advice.cookie), S_OK);
}

TEST_F(ToolkitTest, SubscribedClientsSeeUpdatesOnTheNextRefresh) {
    const TagHandle tag = CreateTag("Flow", R8(0), 0xC0, TRUE, nullptr);
    OpcTestClient client(kProgId);
    TestGroup group = client.AddGroup(L"G", 250);
    client.AddItems(group, {L"Flow"});
    auto sink = ComPtr<opcserver::testing::DataCallbackRecorder>::Attach(
        new opcserver::testing::DataCallbackRecorder);
    const opcserver::testing::DataCallbackAdvice advice =
        opcserver::testing::AdviseDataCallback(group.items.Get(), sink.Get());
    ASSERT_TRUE(advice.point);
    EXPECT_TRUE(UpdateTagWithTimeStamp(tag, R8(7.5), OPC_QUALITY_GOOD, FILETIME{1, 1}));
    using opcserver::testing::Callback;
    // Waits for 7.5 in particular, because an earlier callback may still carry the initial 0.
    EXPECT_GE(sink->WaitFor([](const Callback& call) {
        return call.kind == Callback::kDataChange && call.values.contains(1) &&
               call.values.at(1).dblVal == 7.5;
    }),
              0);
    EXPECT_EQ(advice.point->Unadvise(advice.cookie), S_OK);
}

// Hub threads update, create and remove tags while clients read, write and subscribe; run
// under ThreadSanitizer.
TEST_F(ToolkitTest, ConcurrentUpdatesCreationsRemovalsAndClientWrites) {
    constexpr int kUpdaters = 8;
    std::vector<TagHandle> tags;
    for (int i = 0; i < kUpdaters; ++i)
        tags.push_back(CreateTag(("Tag" + std::to_string(i)).c_str(), R8(0), 0xC0, TRUE, nullptr));
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kUpdaters; ++i)
        threads.emplace_back([&, i] {
            // The updater ends when stop is set, or after 20000 rounds if the clients take longer.
            for (int n = 0; !stop && n < 20000; ++n)
                UpdateTagWithTimeStamp(tags[i], R8(n), OPC_QUALITY_GOOD, FILETIME{});
        });
    threads.emplace_back([&] {
        // Creates and removes the same name over and over, so a client may or may not find it at
        // any moment.
        for (int n = 0; !stop && n < 2000; ++n)
            RemoveTag(CreateTag("Churn", R8(n), 0xC0, TRUE, nullptr));
    });
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&] {
            OpcTestClient client(kProgId);
            for (int round = 0; round < 10; ++round) {
                TestGroup group = client.AddGroup(nullptr, 10);
                // Whether Churn can be added depends on timing, so its result is not checked and
                // only the two lasting tags are read.
                const auto added = client.AddItems(group, {L"Tag0", L"Tag1", L"Churn"});
                // Only the result is checked: an updater may overwrite the value at once.
                EXPECT_EQ(client.WriteOne(group, added[0].handle, R8(round)), S_OK);
                client.Read(group, {added[0].handle, added[1].handle});
                EXPECT_EQ(client.Server()->RemoveGroup(group.serverHandle, TRUE), S_OK);
            }
        });
    // Threads 0 to 7 are the updaters, so this joins the churning thread and the two clients
    // first. Stop is set after that, which keeps updates running for as long as they work unless
    // the updaters reach their limit.
    for (std::size_t i = kUpdaters; i < threads.size(); ++i)
        threads[i].join();
    stop = true;
    for (int i = 0; i < kUpdaters; ++i)
        threads[i].join();
}

}  // namespace
}  // namespace torvik::toolkit
