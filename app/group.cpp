/*
 * Keeps a group's settings and its owned item list consistent with the document's item index. Each
 * change first asks Project whether the group belongs to a document; if so it runs under the
 * project lock, otherwise without one. List and index change within one locked section, while the
 * total item count is adjusted after it.
 */
#include "app/group.h"

#include <cassert>

#include "app/item_count.h"
#include "app/project_index.h"
#include "app/server.h"

namespace torvik::app {

CVGroup::CVGroup(CVServer* server) : m_server(server) {}

CVGroup::~CVGroup() {
    DestroyAllItems();
}

ProjectIndex* CVGroup::Project() const {
    return IsLinked() && m_server != nullptr ? m_server->Project() : nullptr;
}

std::unique_lock<ProjectMutex> CVGroup::LockSettings() const {
    if (ProjectIndex* project = Project()) {
        return std::unique_lock(project->Lock());
    }
    // An empty lock owns no mutex, so callers can hold the result without checking which case
    // applied.
    return {};
}

void CVGroup::SetName(std::wstring_view name) {
    // SetSetting deduces a single type for field and value, which a string and a string view do
    // not share, so the name takes the lock itself.
    const auto lock = LockSettings();
    m_name = name;
}

void CVGroup::SetUpdateRate(com::DWORD milliseconds) {
    SetSetting(m_updateRate, milliseconds);
}

void CVGroup::SetLanguageID(com::DWORD languageId) {
    SetSetting(m_languageId, languageId);
}

void CVGroup::SetBias(com::LONG minutes) {
    SetSetting(m_bias, minutes);
}

void CVGroup::SetDeadband(float percent) {
    SetSetting(m_deadband, percent);
}

void CVGroup::SetActive(std::int32_t active) {
    SetSetting(m_active, active);
}

void CVGroup::SetUpdateMethod(std::int32_t method) {
    SetSetting(m_updateMethod, method);
}

void CVGroup::LinkItem(CVItem* item) {
    assert(item->Group() == this);  // the index places an item by its own group
    if (ProjectIndex* project = Project()) {
        std::lock_guard lock(project->Lock());
        m_items.PushFront(item);
        project->AddItem(*item);
    } else {
        m_items.PushFront(item);
    }
    AdjustItemCount(+1);
}

void CVGroup::UnlinkItem(CVItem* item) {
    if (ProjectIndex* project = Project()) {
        std::lock_guard lock(project->Lock());
        project->RemoveItem(*item);
        m_items.Remove(item);
    } else {
        m_items.Remove(item);
    }
    AdjustItemCount(-1);
}

void CVGroup::DestroyItem(CVItem* item) {
    UnlinkItem(item);
    delete item;
}

void CVGroup::DestroyAllItems() {
    // The count is read before Release empties the list, as the single adjustment below needs it.
    const int count = m_items.Count();
    if (count == 0) {
        return;
    }
    CVItem* head = nullptr;
    if (ProjectIndex* project = Project()) {
        std::lock_guard lock(project->Lock());
        for (CVItem* item = m_items.Head(); item != nullptr; item = item->Next()) {
            project->RemoveItem(*item);
        }
        head = m_items.Release();
    } else {
        head = m_items.Release();
    }
    AdjustItemCount(-count);
    // Items are deleted after the lock is released; by then neither list nor index refers to them.
    while (head != nullptr) {
        CVItem* next = head->Next();
        delete head;
        head = next;
    }
}

void CVGroup::PublishAndLinkItems(std::span<CVItem* const> items) {
    for (CVItem* item : items) {
        // The tag comes first, so an item is published before a search of the index can find it.
        // Linking at the head leaves A, B, C listed as C, B, A.
        item->PublishTag();
        LinkItem(item);
    }
}

}  // namespace torvik::app
