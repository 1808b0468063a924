// The command operations of the Edit and Tools menus. Each runs after its dialog has closed
// and receives the dialog's result; a cancelled dialog leaves the project and its modified
// flag as they were.
#include "app/document.h"

#include <algorithm>
#include <iterator>

namespace torvik::app {

std::vector<CVItem*> CVDocument::TakeOwnership(std::vector<std::unique_ptr<CVItem>>& items) {
    std::vector<CVItem*> raw;
    // Reserving first keeps push_back from allocating, and so from throwing, once release() has
    // given up an item that nothing else would then free.
    raw.reserve(items.size());
    for (std::unique_ptr<CVItem>& item : items) {
        raw.push_back(item.release());
    }
    items.clear();
    return raw;
}

void CVDocument::NewServer(std::unique_ptr<CVServer> server) {
    if (server == nullptr) {
        return;
    }
    CVServer* added = server.release();
    InsertServer(added, false);
    UpdateAllViews({.number = kHintServerAdded, .server = added});
    SetModified(true);
}

void CVDocument::EditServer(bool accepted) {
    if (accepted && m_currentServer != nullptr) {
        SetModified(true);
    }
}

// The group is neither linked nor owned here: the function only announces it to the views and
// marks the project modified.
void CVDocument::NewGroup(CVGroup* group) {
    if (group == nullptr) {
        return;
    }
    UpdateAllViews({.number = kHintGroupAdded, .group = group});
    SetModified(true);
}

void CVDocument::EditGroup(CVGroup* group, bool accepted) {
    if (!accepted || group == nullptr) {
        return;
    }
    SetModified(true);
    UpdateAllViews({.number = kHintRedrawTree});
}

void CVDocument::PasteGroup(std::unique_ptr<CVGroup> group) {
    CVServer* server = m_currentServer;
    // A group's server is fixed when it is constructed, so a group made for another server cannot
    // be moved to this one. On this return the unique_ptr still owns the group and frees it.
    if (group == nullptr || server == nullptr || group->Server() != server) {
        return;
    }
    std::wstring name = group->Name();
    // Renaming comes before LinkGroup, so the group enters the server's list under its final name.
    if (server->MakeUniqueGroupName(name)) {
        group->SetName(name);
    }
    CVGroup* pasted = group.release();
    server->LinkGroup(pasted);
    m_services.connector->AddGroup(*server, *pasted);
    m_services.connector->ReAddItems(*pasted);
    UpdateAllViews({.number = kHintGroupAdded, .group = pasted});
    SetModified(true);
}

void CVDocument::CloneGroup() {
    if (m_currentGroup == nullptr) {
        return;
    }
    if (CVGroup* clone = m_services.connector->CloneGroup(*m_currentGroup)) {
        UpdateAllViews({.number = kHintGroupAdded, .group = clone});
        SetModified(true);
    }
}

void CVDocument::DeleteGroup(CVGroup* group) {
    if (group == nullptr) {
        return;
    }
    // The views are told while the group still exists, so they can let go of it before
    // DestroyGroup frees it. The current group is cleared for the same reason: later commands
    // would otherwise use a dangling pointer.
    UpdateAllViews({.number = kHintGroupRemoving, .group = group});
    SetModified(true);
    if (m_currentGroup == group) {
        m_currentGroup = nullptr;
    }
    m_services.connector->RemoveGroup(*group);
    group->Server()->DestroyGroup(group);
}

void CVDocument::NewItems(std::vector<std::unique_ptr<CVItem>> items) {
    CVGroup* group = m_currentGroup;
    if (group == nullptr || items.empty()) {
        return;
    }
    std::vector<CVItem*> added = TakeOwnership(items);
    if (added.size() <= kMaxDirectNewItems) {
        AddNewItemsToGroup(*group, added);
    } else {
        // The code after this call tests IsLinked() and may delete items, so it relies on the
        // worker being finished with them when RunRequest returns.
        RunRequest({.kind = kRequestAddItems, .items = added});
        // A worker that could not start, or ran out of memory, left items unlinked; they
        // belong to nobody, so they go, and the views hear only of the items added.
        std::erase_if(added, [](CVItem* item) {
            // For example, if 480 of 500 items were linked, 20 are deleted here and the hint below
            // carries the other 480.
            if (item->IsLinked()) {
                return false;
            }
            delete item;
            return true;
        });
        if (added.empty()) {
            return;
        }
    }
    UpdateAllViews({.number = kHintItemsAdded, .items = added});
    SetModified(true);
}

// Unlike NewItems, this adds the items directly whatever their number, with no worker request and
// no filtering by IsLinked() afterwards.
void CVDocument::AddItems(std::vector<std::unique_ptr<CVItem>> items) {
    CVGroup* group = m_currentGroup;
    if (group == nullptr || items.empty()) {
        return;
    }
    const std::vector<CVItem*> added = TakeOwnership(items);
    AddNewItemsToGroup(*group, added);
    UpdateAllViews({.number = kHintItemsAdded, .items = added});
    SetModified(true);
}

void CVDocument::RemoveItems(std::span<CVItem* const> items) {
    CVGroup* group = m_currentGroup;
    if (group == nullptr || items.empty()) {
        return;
    }
    std::vector<CVItem*> removed;
    // Items of another group and items already unlinked are skipped, because DestroyItem takes an
    // item out of this group's own list and lowers the item count.
    std::copy_if(items.begin(), items.end(), std::back_inserter(removed),
                 [group](CVItem* item) { return item->Group() == group && item->IsLinked(); });
    // The connector gets the items while they are still valid; the loop then frees them, which is
    // why the hint below names only the group.
    m_services.connector->RemoveItems(*group, removed);
    for (CVItem* item : removed) {
        group->DestroyItem(item);
    }
    UpdateAllViews({.number = kHintGroupItemsChanged, .group = group});
    SetModified(true);
}

}  // namespace torvik::app
