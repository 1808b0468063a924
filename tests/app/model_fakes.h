// Test doubles for the project model's seams: a connector that records what the document
// asks of source servers, a tag table that records hub tags, and a view that records hints.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/document.h"
#include "app/hub_tags.h"
#include "app/update_hint.h"

namespace torvik::app::testing {

// Does no server work: each operation is only noted, in the order of arrival. The list is locked
// and keeps the calling thread, since calls may come from a thread other than the test's.
class RecordingConnector : public IServerConnector {
public:
    struct Call {
        std::string operation;
        std::wstring subject;  // ProgID, group name or first ItemID
        std::size_t count = 0;
        std::thread::id thread;
        // Equality includes the thread, so the same operation noted on two threads compares as
        // different.
        bool operator==(const Call&) const = default;
    };

    void ConnectWithGroups(CVServer& server) override { Record("connect", server.ProgID()); }
    void DisconnectWithGroups(CVServer& server) override { Record("disconnect", server.ProgID()); }
    void AddItems(CVGroup& group, std::span<CVItem* const> items) override {
        // Items reach the server only after they are published and linked.
        for (CVItem* item : items) {
            // The flag can only go from true to false, so one bad item is remembered for the rest
            // of the test. It is written outside the lock; read it when no call is running.
            allPublishedAndLinked &= item->IsLinked() && item->Group() == &group;
        }
        // An empty span has no front element, so it is noted with an empty subject and a count of
        // 0.
        Record("additems", items.empty() ? L"" : items.front()->ItemID(), items.size());
    }
    void RemoveItems(CVGroup& group, std::span<CVItem* const> items) override {
        Record("removeitems", group.Name(), items.size());
    }
    void AddGroup(CVServer&, CVGroup& group) override { Record("addgroup", group.Name()); }
    void ReAddItems(CVGroup& group) override {
        // No span is passed here, so the count is the group's size at the time of the call.
        Record("readditems", group.Name(), group.ItemCount());
    }
    CVGroup* CloneGroup(CVGroup& group) override {
        Record("clone", group.Name());
        // The attempt is noted before this check, so a test sees it even when cloning is set to
        // fail, as it is by default.
        if (!cloneSucceeds) {
            return nullptr;
        }
        // Only the server and a name are set, so a group G gives GClone without items or settings.
        // The clone is already linked when the caller receives it.
        auto* clone = new CVGroup(group.Server());
        clone->SetName(group.Name() + L"Clone");
        group.Server()->LinkGroup(clone);
        return clone;
    }
    void RemoveGroup(CVGroup& group) override { Record("removegroup", group.Name()); }
    void ReleaseServer(CVServer& server) override { Record("release", server.ProgID()); }

    // Returns a copy made under the lock, so calls can still be noted while the test walks the
    // result.
    std::vector<Call> Calls() const {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    std::vector<std::string> Operations() const {
        std::vector<std::string> operations;
        for (const Call& call : Calls()) {
            operations.push_back(call.operation);
        }
        return operations;
    }

    bool cloneSucceeds = false;
    // Stays true when no items were ever added, so a test should also check that an additems call
    // was noted.
    bool allPublishedAndLinked = true;

private:
    void Record(std::string operation, std::wstring subject, std::size_t count = 0) {
        std::lock_guard lock(m_lock);
        m_calls.push_back(
            {std::move(operation), std::move(subject), count, std::this_thread::get_id()});
    }

    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
};

// Keeps the tags in memory. Handles count up from 1 and are not reused after removal, which leaves
// 0 free to mean no tag. An update is only counted, so the quality shown by Live stays the one
// given at creation.
class RecordingTags : public IHubTags {
public:
    struct Tag {
        std::string name;
        bool writable = false;
        com::WORD quality = 0;
        void* userData = nullptr;
    };

    TagHandle CreateTag(std::string_view name, const com::VARIANT&, com::WORD quality,
                        bool writable, void* userData) override {
        std::lock_guard lock(m_lock);
        const TagHandle handle = ++m_lastHandle;
        m_live[handle] = Tag{std::string(name), writable, quality, userData};
        return handle;
    }
    void UpdateTag(TagHandle, const com::VARIANT&, com::WORD, com::FILETIME) override {
        std::lock_guard lock(m_lock);
        ++updates;
    }
    void RemoveTag(TagHandle tag) override {
        std::lock_guard lock(m_lock);
        // Erasing a handle that is not in the map does nothing, so a double removal goes
        // unnoticed.
        m_live.erase(tag);
    }

    std::map<TagHandle, Tag> Live() const {
        std::lock_guard lock(m_lock);
        return m_live;
    }

    int updates = 0;

private:
    mutable std::mutex m_lock;
    TagHandle m_lastHandle = 0;
    std::map<TagHandle, Tag> m_live;
};

// Installs a RecordingTags for the lifetime of the object.
class ScopedRecordingTags : public RecordingTags {
public:
    ScopedRecordingTags() { SetHubTags(this); }
    // Runs before the base's map and lock are destroyed, so the table is uninstalled while still
    // whole. It sets null and does not restore an earlier table, so two of these must not overlap.
    ~ScopedRecordingTags() override { SetHubTags(nullptr); }
};

class RecordingView : public IDocumentView {
public:
    // Keeps a copy of each hint without a lock. Pointers inside a hint are copied as they are, so
    // follow them only while the document still holds their objects.
    void OnUpdate(const UpdateHint& hint) override { hints.push_back(hint); }
    std::vector<int> Numbers() const {
        std::vector<int> numbers;
        for (const UpdateHint& hint : hints) {
            numbers.push_back(hint.number);
        }
        return numbers;
    }
    std::vector<UpdateHint> hints;
};

// Builders for small projects.
inline CVServer* AddServer(CVDocument& document, std::wstring_view progId) {
    // A new server becomes the head of the document's list, so the one added last is the first to
    // be walked and saved.
    auto* server = new CVServer;
    server->SetProgID(progId);
    document.InsertServer(server, false);
    return server;
}

inline CVGroup* AddGroup(CVServer& server, std::wstring_view name) {
    auto* group = new CVGroup(&server);
    group->SetName(name);
    server.LinkGroup(group);
    return group;
}

inline CVItem* AddItem(CVGroup& group, std::wstring_view itemId) {
    // Linked at the head as well: after adding A and then B, the group's first item is B.
    auto* item = new CVItem(&group);
    item->SetItemID(itemId);
    group.LinkItem(item);
    return item;
}

// Unlike AddItem, this leaves the items unlinked and owned by the returned pointers, named Item0,
// Item1 and so on.
inline std::vector<std::unique_ptr<CVItem>> NewItemsFor(CVGroup& group, std::size_t count) {
    std::vector<std::unique_ptr<CVItem>> items;
    for (std::size_t i = 0; i < count; ++i) {
        items.push_back(std::make_unique<CVItem>(&group));
        items.back()->SetItemID(L"Item" + std::to_wstring(i));
    }
    return items;
}

}  // namespace torvik::app::testing
