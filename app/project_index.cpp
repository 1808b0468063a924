#include "app/project_index.h"

#include <tuple>

#include "app/case_fold.h"
#include "app/group.h"
#include "app/item.h"
#include "app/server.h"

namespace torvik::app {

bool ProjectIndex::WalkPosition::operator<(const WalkPosition& other) const {
    // Heads come first, and a head carries the largest link sequence of its list.
    return std::tie(other.server, other.group, other.item) < std::tie(server, group, item);
}

ProjectIndex::WalkPosition ProjectIndex::PositionOf(const CVItem& item) {
    const CVGroup& group = *item.Group();
    return WalkPosition{group.Server()->LinkSequence(), group.LinkSequence(), item.LinkSequence()};
}

CVItem* ProjectIndex::Find(std::wstring_view itemId) const {
    const auto found = m_items.find(FoldCase(itemId));
    if (found == m_items.end()) {
        return nullptr;
    }
    return found->second.begin()->second;
}

void ProjectIndex::AddItem(CVItem& item) {
    if (m_items[FoldCase(item.ItemID())].emplace(PositionOf(item), &item).second) {
        ++m_size;
    }
}

void ProjectIndex::RemoveItem(CVItem& item) {
    const auto found = m_items.find(FoldCase(item.ItemID()));
    if (found == m_items.end()) {
        return;
    }
    m_size -= found->second.erase(PositionOf(item));
    if (found->second.empty()) {
        m_items.erase(found);
    }
}

void ProjectIndex::AddGroup(CVGroup& group) {
    for (CVItem* item = group.FirstItem(); item != nullptr; item = item->Next()) {
        AddItem(*item);
    }
}

void ProjectIndex::RemoveGroup(CVGroup& group) {
    for (CVItem* item = group.FirstItem(); item != nullptr; item = item->Next()) {
        RemoveItem(*item);
    }
}

void ProjectIndex::AddServer(CVServer& server) {
    for (CVGroup* group = server.FirstGroup(); group != nullptr; group = group->Next()) {
        AddGroup(*group);
    }
}

void ProjectIndex::RemoveServer(CVServer& server) {
    for (CVGroup* group = server.FirstGroup(); group != nullptr; group = group->Next()) {
        RemoveGroup(*group);
    }
}

}  // namespace torvik::app
