// File: app/project_index.h
//
// The project lock and the item index of the document. The index maps each ItemID, compared
// without regard to case, to the items that carry it, ordered as a walk over the lists would
// meet them: servers in list order, within each its groups in list order, within each group
// its items in list order. So FindItem gives exactly the first item of that walk in constant
// time, however many items share an ID.
//
// Records enter the index when they become reachable from the document's server list (an
// item linked into a group of a linked server, a group with its items linked into such a
// server, a server with everything below it linked into the document) and leave it when they
// stop being reachable. The record classes do this themselves under the project lock.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/project_lock.h"

namespace torvik::app {

class CVGroup;
class CVItem;
class CVServer;

class ProjectIndex {
public:
    // The project lock: guards the server, group and item lists of the document and this
    // index against the web thread. Taken exclusively by every link and unlink (user-interface
    // thread, and the worker thread while it adds items) and by the web operations that change
    // or subscribe; shared by the read-only web operations' searches and walks, on several
    // threads at once. Lock order: first; an item's value lock may be taken while it is held,
    // never the reverse. Not recursive: the record operations that link and unlink take it
    // themselves.
    ProjectMutex& Lock() { return m_lock; }

    // The first item named `itemId` without regard to case, or null. Requires the lock.
    CVItem* Find(std::wstring_view itemId) const;

    // Index maintenance; each requires the lock.
    void AddItem(CVItem& item);
    void RemoveItem(CVItem& item);
    void AddGroup(CVGroup& group);
    void RemoveGroup(CVGroup& group);
    void AddServer(CVServer& server);
    void RemoveServer(CVServer& server);

    // Number of indexed items. Requires the lock.
    std::size_t Size() const { return m_size; }
    // Grows with every change of the index (each item added or removed, alone or with its
    // group or server), so that an answer of Find stays valid while it has not moved.
    // Requires the lock.
    std::uint64_t Generation() const { return m_generation; }

private:
    // Position of an item in the walk; a larger link sequence stands nearer the head.
    struct WalkPosition {
        std::uint64_t server;
        std::uint64_t group;
        std::uint64_t item;
        bool operator<(const WalkPosition& other) const;
    };
    // Hash and equality of items by their ItemID without regard to case, also against a
    // wide text, so that a look-up folds no copy of the text.
    struct FoldedHash {
        using is_transparent = void;
        std::size_t operator()(const CVItem* item) const;
        std::size_t operator()(std::wstring_view itemId) const;
    };
    struct FoldedEqual {
        using is_transparent = void;
        bool operator()(const CVItem* a, const CVItem* b) const;
        bool operator()(std::wstring_view a, const CVItem* b) const;
        bool operator()(const CVItem* a, std::wstring_view b) const;
    };

    static WalkPosition PositionOf(const CVItem& item);

    using Heads = std::unordered_set<CVItem*, FoldedHash, FoldedEqual>;
    using Namesakes = std::map<WalkPosition, CVItem*>;
    using Duplicates = std::unordered_map<CVItem*, Namesakes, FoldedHash, FoldedEqual>;

    // Makes `first` the head of its ItemID in both tables.
    void ChangeHead(Heads::iterator head, Duplicates::iterator namesakes, CVItem* first);

    ProjectMutex m_lock;
    // An item stands in the index with the ItemID it had when it was added, so an item's
    // ItemID changes only while it is out of the index.
    // The first item in walk order of each ItemID: what Find gives.
    Heads m_heads;
    // Only for an ItemID that several items carry: all of them in walk order, keyed by the
    // head, so that unique ItemIDs (nearly all) cost one entry of m_heads.
    Duplicates m_duplicates;
    std::size_t m_size = 0;
    std::uint64_t m_generation = 0;
};

}  // namespace torvik::app
