// Connection requests: the worker thread, the waiting user-interface thread and the batches
// in which many new items reach their group.
#include <gtest/gtest.h>

#include <condition_variable>

#include "app/document.h"
#include "model_fakes.h"
#include "platform/system/message_loop.h"

namespace torvik::app {
namespace {

using testing::AddGroup;
using testing::AddServer;
using testing::NewItemsFor;

// Each connect posts a message to the user-interface thread's loop and returns only once it
// has been dispatched there, which happens only if the waiting thread keeps pumping.
class PumpAwaitingConnector : public testing::RecordingConnector {
public:
    // Takes a reference to a pointer because the document does not exist yet when the connector is
    // constructed. The pointer is followed only when a message arrives.
    PumpAwaitingConnector(system::ThreadMessageLoop& loop, CVDocument*& document)
        : m_loop(loop), m_document(document) {}
    // Runs on the worker thread.
    void ConnectWithGroups(CVServer& server) override {
        std::unique_lock lock(m_lock);
        // Reset under the lock and before the message is posted. If it were reset afterwards, a
        // quick dispatch could be wiped out and the wait would never end.
        m_dispatched = false;
        m_loop.PostMessage(kPing, 0, 0);
        // Waiting gives up the lock so that OnMessage can take it. If the user-interface thread
        // blocked instead of pumping, the test would hang here.
        m_changed.wait(lock, [&] { return m_dispatched; });
        lock.unlock();
        RecordingConnector::ConnectWithGroups(server);
    }
    // The loop's handler, on the user-interface thread.
    void OnMessage(system::UINT message) {
        std::lock_guard lock(m_lock);
        if (message == kPing) {
            // Taken in the middle of the request, the only time at which the document should
            // report itself busy.
            busyWhileDispatching = m_document->IsBusy();
            dispatchThread = std::this_thread::get_id();
            m_dispatched = true;
            m_changed.notify_all();
        }
    }

    // Written under the lock on the user-interface thread. The test reads it on that same thread
    // once the request has returned.
    bool busyWhileDispatching = false;
    std::thread::id dispatchThread;

private:
    static constexpr system::UINT kPing = 0x8001;
    system::ThreadMessageLoop& m_loop;
    CVDocument*& m_document;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_dispatched = false;
};

class DocumentRequestTest : public ::testing::Test {
protected:
    DocumentRequestTest() {
        // The handler reaches the connector through the fixture, so messages may be dispatched
        // only while the fixture exists.
        loop.SetMessageHandler([this](system::UINT message, system::WPARAM, system::LPARAM) {
            connector.OnMessage(message);
        });
        document.AddView(&view);
    }

    testing::ScopedRecordingTags tags;
    system::ThreadMessageLoop loop;
    // Only the address is taken here. The document itself is constructed last, because it needs
    // the connector, the loop and the list of pauses.
    CVDocument* current = &document;
    PumpAwaitingConnector connector{loop, current};
    testing::RecordingView view;
    std::vector<std::chrono::milliseconds> pauses;
    CVDocument document{{.connector = &connector,
                         .loop = &loop,
                         .sleep = [this](std::chrono::milliseconds p) { pauses.push_back(p); }}};
};

TEST_F(DocumentRequestTest, RunRequestPumpsMessagesWhileTheWorkerRuns) {
    CVServer* server = AddServer(document, L"Sim");
    // Returns only when the worker has finished, so the recorded calls can be read without further
    // waiting.
    document.ConnectServer(server);

    const auto calls = connector.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "connect");
    // The connection ran on another thread, while its message was dispatched on this one.
    EXPECT_NE(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(connector.dispatchThread, std::this_thread::get_id());
    EXPECT_TRUE(connector.busyWhileDispatching);
    EXPECT_FALSE(document.IsBusy());
    EXPECT_EQ(view.Numbers(), std::vector<int>{kHintRedrawTree});
}

TEST_F(DocumentRequestTest, ServerListsAreWorkedFromLastToFirst) {
    CVServer* a = AddServer(document, L"A");
    CVServer* b = AddServer(document, L"B");
    CVServer* c = AddServer(document, L"C");
    CVServer* const list[] = {a, b, c};
    // Each request is complete when RunRequest returns, so the disconnects come before the
    // connects. Within a request the list A, B, C is worked as C, B, A.
    document.RunRequest({.kind = kRequestDisconnectServers, .servers = list});
    document.RunRequest({.kind = kRequestConnectServers, .servers = list});
    document.RunRequest({.kind = 5, .servers = list});  // unknown kinds do nothing

    std::vector<std::wstring> order;
    for (const auto& call : connector.Calls()) {
        order.push_back(call.subject);
    }
    EXPECT_EQ(order, (std::vector<std::wstring>{L"C", L"B", L"A", L"C", L"B", L"A"}));
    EXPECT_EQ(connector.Operations(),
              (std::vector<std::string>{"disconnect", "disconnect", "disconnect", "connect",
                                        "connect", "connect"}));
}

TEST_F(DocumentRequestTest, NewItemsGoToTheGroupInBatchesOfSixtyFour) {
    // Up to 64 items are handed over in one call on the calling thread. From 65 on a worker sends
    // them in batches: 129 items go as 64, 64 and 1.
    struct Case {
        std::size_t count;
        std::vector<std::size_t> batches;
        bool onWorker;
    };
    const Case cases[] = {
        {1, {1}, false},     {64, {64}, false},  // still handed over directly, in one call
        {65, {64, 1}, true}, {128, {64, 64}, true}, {129, {64, 64, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " items");
        // Each case has its own tags, connector and document, so the counts start from zero.
        testing::ScopedRecordingTags caseTags;
        testing::RecordingConnector caseConnector;
        std::vector<std::chrono::milliseconds> casePauses;
        CVDocument doc({.connector = &caseConnector,
                        .loop = &loop,
                        .sleep = [&](std::chrono::milliseconds p) { casePauses.push_back(p); }});
        testing::RecordingView caseView;
        doc.AddView(&caseView);
        CVGroup* group = AddGroup(*AddServer(doc, L"Sim"), L"G");
        // New items go to the selected group, so it has to be set first.
        doc.SetCurrentGroup(group);

        doc.NewItems(NewItemsFor(*group, c.count));

        std::vector<std::size_t> batches;
        std::vector<std::wstring> firsts;
        std::wstring expectedFirsts;
        for (const auto& call : caseConnector.Calls()) {
            batches.push_back(call.count);
            // For the larger counts every call must come from the worker, not just the later ones.
            EXPECT_EQ(call.thread != std::this_thread::get_id(), c.onWorker);
            firsts.push_back(call.subject);
        }
        EXPECT_EQ(batches, c.batches);
        for (std::size_t b = 0; b < firsts.size(); ++b) {
            // Batch b starts at item b * 64, so 129 items give Item0, Item64 and Item128.
            EXPECT_EQ(firsts[b], L"Item" + std::to_wstring(b * 64));  // array order
        }
        // One pause follows each full batch on the worker, even when it is the last: 65 items
        // pause once, 128 and 129 items twice. A direct call does not pause, so 64 items give 0.
        EXPECT_EQ(casePauses.size(), c.count / 64 * (c.onWorker ? 1 : 0));
        EXPECT_TRUE(caseConnector.allPublishedAndLinked);
        EXPECT_EQ(group->ItemCount(), static_cast<int>(c.count));
        // Items are linked at the head of the group, so the last of the array comes first in the
        // list.
        EXPECT_EQ(group->FirstItem()->ItemID(), L"Item" + std::to_wstring(c.count - 1));
        EXPECT_EQ(caseTags.Live().size(), c.count);
        // The view gets a single hint carrying all the items, however many batches were sent.
        ASSERT_EQ(caseView.Numbers(), std::vector<int>{kHintItemsAdded});
        EXPECT_EQ(caseView.hints[0].items.size(), c.count);
        EXPECT_TRUE(doc.IsModified());
        EXPECT_FALSE(doc.IsBusy());
    }
}

TEST_F(DocumentRequestTest, ItemsFromPasteOrImportGoInOneCallWhateverTheirNumber) {
    CVGroup* group = AddGroup(*AddServer(document, L"Sim"), L"G");
    document.SetCurrentGroup(group);
    // AddItems does not split: 200 items are well over the batch size and still go in one call on
    // this thread.
    document.AddItems(NewItemsFor(*group, 200));
    const auto calls = connector.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].count, 200u);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(view.Numbers(), std::vector<int>{kHintItemsAdded});
}

TEST_F(DocumentRequestTest, NewItemsReadOnlyByDefaultGetReadOnlyTags) {
    CVGroup* group = AddGroup(*AddServer(document, L"Sim"), L"G");
    document.SetCurrentGroup(group);
    auto items = NewItemsFor(*group, 2);
    // The first item keeps its default rights and gets a tag that cannot be written. The value 3
    // makes the second one writable.
    items[1]->SetAccessRights(3);
    items[1]->SetItemID(L"Line1.Temp");
    // The array is moved away here, so rights and names must be set before this line.
    document.NewItems(std::move(items));
    // Keyed by name, so the comparison does not depend on the order of the tag handles.
    std::map<std::string, bool> writable;
    for (const auto& [handle, tag] : tags.Live()) {
        writable[tag.name] = tag.writable;
        EXPECT_EQ(tag.quality, kQualityUncertain);
        // The tag carries a pointer to its item and the item carries the tag's handle. The two
        // must lead to each other.
        EXPECT_EQ(static_cast<CVItem*>(tag.userData)->Tag(), handle);
    }
    EXPECT_EQ(writable, (std::map<std::string, bool>{{"Item0", false}, {"Line1.Temp", true}}));
}

}  // namespace
}  // namespace torvik::app
