/*
 * Keeps the servers in a list and a searchable index, changing both together under the project
 * lock, and reports changes to the views by hints. Slow connection work goes through RunRequest,
 * which hands it to a worker thread, dispatches messages until the worker is done and joins it
 * before returning. Views and selection are touched outside the worker. The busy flag has its own
 * lock, so other threads can ask for it at any moment.
 */
#include "app/document.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace torvik::app {
namespace {

// Pause after each full batch of new items, so that the source server keeps up.
constexpr std::chrono::milliseconds kBatchPause{50};
// Longest wait for the worker between two dispatched messages.
constexpr std::chrono::milliseconds kPumpInterval{10};

}  // namespace

// Filling the empty slots here lets later code call the connector and sleep without a null test.
// The loop may stay null, so RunRequest checks it.
CVDocument::CVDocument(DocumentServices services) : m_services(std::move(services)) {
    if (m_services.connector == nullptr) {
        m_services.connector = &NullServerConnector();
    }
    if (!m_services.sleep) {
        m_services.sleep = [](std::chrono::milliseconds pause) {
            std::this_thread::sleep_for(pause);
        };
    }
    m_webEnabled = m_services.webEnabled != nullptr ? m_services.webEnabled : &m_ownWebEnabled;
}

CVDocument::~CVDocument() {
    // With the views dropped first, the hints that RemoveServer sends below reach nobody during
    // destruction. The connector is still called there, so it must outlive the document.
    m_views.clear();
    while (CVServer* server = m_servers.Head()) {
        RemoveServer(server);
    }
}

void CVDocument::AddView(IDocumentView* view) {
    m_views.push_back(view);
}

void CVDocument::RemoveView(IDocumentView* view) {
    std::erase(m_views, view);
}

void CVDocument::UpdateAllViews(const UpdateHint& hint) {
    // OnUpdate must not add or remove views, since that would invalidate the iterators of this
    // loop.
    for (IDocumentView* view : m_views) {
        view->OnUpdate(hint);
    }
}

void CVDocument::SetCurrentServer(CVServer* server) {
    m_currentServer = server;
    m_currentGroup = nullptr;
}

void CVDocument::SetCurrentGroup(CVGroup* group) {
    m_currentGroup = group;
    m_currentServer = nullptr;
}

void CVDocument::InsertServer(CVServer* server, bool connect) {
    {
        // The lock covers the list and index changes only. It is released before connecting, so a
        // slow server does not hold up a search on the web thread.
        std::lock_guard lock(m_project.Lock());
        m_servers.PushFront(server);
        server->AttachProject(&m_project);
        m_project.AddServer(*server);
    }
    if (connect) {
        m_services.connector->ConnectWithGroups(*server);
        UpdateAllViews({.number = kHintServerConnected, .server = server});
        SetModified(true);
    }
}

void CVDocument::RemoveServer(CVServer* server) {
    {
        std::lock_guard lock(m_project.Lock());
        m_project.RemoveServer(*server);
        m_servers.Remove(server);
        server->AttachProject(nullptr);
    }
    // The selection must never outlive its record, whether or not other servers remain.
    if (m_currentServer == server ||
        (m_currentGroup != nullptr && m_currentGroup->Server() == server)) {
        m_currentServer = nullptr;
        m_currentGroup = nullptr;
    }
    // The views hear of the removal while the server still exists, so they can let go of it; after
    // the delete below the pointer in the hint would dangle.
    UpdateAllViews({.number = kHintServerRemoving, .server = server});
    SetModified(true);
    m_services.connector->ReleaseServer(*server);
    delete server;
}

CVItem* CVDocument::FindItem(std::wstring_view itemId) const {
    return m_project.Find(itemId);
}

void CVDocument::SetWebWriteMode(std::int32_t mode) {
    m_webWriteMode.store(mode, std::memory_order_relaxed);
    SetModified(true);
}

void CVDocument::SetModified(bool modified) {
    const bool marked = m_title.find(kModifiedMarker) != std::wstring::npos;
    if (modified && !marked) {
        m_title += kModifiedMarker;
    } else if (!modified && marked) {
        // The title "plant *" becomes "plant" again. All trailing spaces and stars are cut, so a
        // title made only of those becomes empty.
        const std::size_t end = m_title.find_last_not_of(L" *");
        m_title.erase(end == std::wstring::npos ? 0 : end + 1);
    }
    m_modified = modified;
}

bool CVDocument::IsBusy() const {
    std::lock_guard lock(m_requestLock);
    return m_busy;
}

void CVDocument::SetBusy(bool busy) {
    std::lock_guard lock(m_requestLock);
    m_busy = busy;
}

void CVDocument::RunRequest(const ConnectionRequest& request) {
    SetBusy(true);
    // Guards `done` between the worker and this thread; a leaf lock.
    std::mutex doneLock;
    bool done = false;
    auto isDone = [&] {
        std::lock_guard lock(doneLock);
        return done;
    };
    try {
        std::thread worker([&] {
            // RunRequestOnWorker lets no exception out. One that escaped the thread would end the
            // program, and `done` must be set for the pump to stop.
            RunRequestOnWorker(request);
            {
                std::lock_guard lock(doneLock);
                done = true;
            }
            if (m_services.loop != nullptr) {
                m_services.loop->Wake();  // the waiting pump need not sit out its interval
            }
        });
        if (m_services.loop != nullptr) {
            // Once the loop is quitting it dispatches nothing more; then just wait.
            while (!isDone() &&
                   m_services.loop->PumpOne(kPumpInterval) != system::PumpResult::kQuit) {
            }
        }
        // The join is needed even once `done` is seen: the worker may still be calling Wake, and
        // it uses this function's locals by reference.
        worker.join();
    } catch (const std::system_error&) {
        // The worker could not be started: the request does not run.
    }
    SetBusy(false);
}

void CVDocument::RunRequestOnWorker(const ConnectionRequest& request) {
    IServerConnector& connector = *m_services.connector;
    // An exception from one server or batch also abandons those not yet reached. The caller gets
    // no result, so it cannot tell a partial run from a full one.
    try {
        switch (request.kind) {
            case kRequestConnectServer:
                connector.ConnectWithGroups(*request.server);
                break;
            case kRequestConnectServers:
                std::for_each(request.servers.rbegin(), request.servers.rend(),
                              [&](CVServer* server) { connector.ConnectWithGroups(*server); });
                break;
            case kRequestDisconnectServer:
                connector.DisconnectWithGroups(*request.server);
                break;
            case kRequestDisconnectServers:
                std::for_each(request.servers.rbegin(), request.servers.rend(),
                              [&](CVServer* server) { connector.DisconnectWithGroups(*server); });
                break;
            case kRequestAddItems:
                AddItemsInBatches(request.items);
                break;
            default:
                break;
        }
    } catch (...) {
        // Running out of memory ends the request quietly; what was done so far stays done.
    }
}

void CVDocument::AddItemsInBatches(std::span<CVItem* const> items) {
    if (items.empty()) {
        return;
    }
    CVGroup& group = *items.front()->Group();
    // For 150 items the batches are 64, 64 and 22, with a pause after the first two. With 128
    // items the last batch is full too, so a pause also follows it.
    for (std::size_t first = 0; first < items.size(); first += kAddItemsBatchSize) {
        const std::size_t count = std::min(kAddItemsBatchSize, items.size() - first);
        AddNewItemsToGroup(group, items.subspan(first, count));
        if (count == kAddItemsBatchSize) {
            m_services.sleep(kBatchPause);
        }
    }
}

void CVDocument::AddNewItemsToGroup(CVGroup& group, std::span<CVItem* const> items) {
    // Linking comes first, so if the connector throws, the batch is already in the group and
    // nothing here takes it out.
    group.PublishAndLinkItems(items);
    m_services.connector->AddItems(group, items);
}

void CVDocument::ConnectServer(CVServer* server) {
    RunRequest({.kind = kRequestConnectServer, .server = server});
    // The redraw is sent whether or not the connection succeeded, and only after the worker has
    // ended, so the views run on the calling thread.
    UpdateAllViews({.number = kHintRedrawTree});
}

void CVDocument::DisconnectServer(CVServer* server) {
    RunRequest({.kind = kRequestDisconnectServer, .server = server});
    UpdateAllViews({.number = kHintRedrawTree});
}

}  // namespace torvik::app
