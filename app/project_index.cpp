/*
 * Keeps two hash tables whose item keys hash and compare by case-folded ItemID, so looking up one
 * item finds whichever namesake stands as the key. The heads table answers Find; an ID's second
 * item opens an ordered map of its carriers, whose first entry is made the head again after an add
 * or removal. Group and server calls walk their lists down to the single-item ones. Positions are
 * recomputed from link stamps, so an item must be removed while its stamps and parents are those
 * it was added with.
 */
#include "app/project_index.h"

#include <algorithm>
#include <tuple>

#include "app/case_fold.h"
#include "app/group.h"
#include "app/item.h"
#include "app/server.h"

namespace torvik::app {

// The operands are swapped so that larger stamps sort first: server stamp 9 precedes 5, because 5
// < 9 is what gets tested. Group and item stamps decide only on ties.
bool ProjectIndex::WalkPosition::operator<(const WalkPosition& other) const {
    // Heads come first, and a head carries the largest link sequence of its list.
    return std::tie(other.server, other.group, other.item) < std::tie(server, group, item);
}

ProjectIndex::WalkPosition ProjectIndex::PositionOf(const CVItem& item) {
    const CVGroup& group = *item.Group();
    return WalkPosition{group.Server()->LinkSequence(), group.LinkSequence(), item.LinkSequence()};
}

namespace {

// FNV-1a over the folded characters, so that an item and a text of its ID hash alike.
struct FoldedHasher {
    std::size_t hash = 14695981039346656037ull;
    void operator()(wchar_t c) {
        hash = (hash ^ static_cast<std::uint32_t>(FoldCaseChar(c))) * 1099511628211ull;
    }
};

template <class Text>
bool FoldedEquals(const text::PackedTextView& id, const Text& text) {
    // Needed before the loop, which indexes text without a bounds check.
    if (id.size() != text.size()) {
        return false;
    }
    std::size_t i = 0;
    bool equal = true;
    // After the first mismatch the short circuit keeps equal false and stops advancing i.
    id.ForEach([&](wchar_t c) { equal = equal && FoldCaseChar(c) == FoldCaseChar(text[i++]); });
    return equal;
}

}  // namespace

std::size_t ProjectIndex::FoldedHash::operator()(const CVItem* item) const {
    FoldedHasher hasher;
    item->ItemIDText().ForEach([&](wchar_t c) { hasher(c); });
    return hasher.hash;
}

std::size_t ProjectIndex::FoldedHash::operator()(std::wstring_view itemId) const {
    FoldedHasher hasher;
    for (const wchar_t c : itemId) {
        hasher(c);
    }
    return hasher.hash;
}

bool ProjectIndex::FoldedEqual::operator()(const CVItem* a, const CVItem* b) const {
    return a == b || FoldedEquals(a->ItemIDText(), b->ItemIDText());
}

bool ProjectIndex::FoldedEqual::operator()(std::wstring_view a, const CVItem* b) const {
    return FoldedEquals(b->ItemIDText(), a);
}

bool ProjectIndex::FoldedEqual::operator()(const CVItem* a, std::wstring_view b) const {
    return FoldedEquals(a->ItemIDText(), b);
}

CVItem* ProjectIndex::Find(std::wstring_view itemId) const {
    const auto head = m_heads.find(itemId);
    return head == m_heads.end() ? nullptr : *head;
}

void ProjectIndex::ChangeHead(Heads::iterator head, Duplicates::iterator namesakes, CVItem* first) {
    // Re-inserting an extracted node allocates nothing, so this cannot fail half done.
    auto headNode = m_heads.extract(head);
    headNode.value() = first;
    m_heads.insert(std::move(headNode));
    auto namesakesNode = m_duplicates.extract(namesakes);
    namesakesNode.key() = first;
    m_duplicates.insert(std::move(namesakesNode));
}

void ProjectIndex::AddItem(CVItem& item) {
    ++m_generation;
    const auto head = m_heads.find(&item);
    if (head == m_heads.end()) {
        m_heads.insert(&item);
        ++m_size;
        return;
    }
    auto namesakes = m_duplicates.find(&item);
    if (namesakes == m_duplicates.end()) {
        // The second item of an ID opens the map, and the existing head has to go in too. With
        // item stamps 3 then 7 in one group, 3 is seeded here, 7 is emplaced next and sorts first,
        // so it becomes the head.
        namesakes = m_duplicates.emplace(*head, Namesakes{{PositionOf(**head), *head}}).first;
    }
    if (!namesakes->second.emplace(PositionOf(item), &item).second) {
        return;  // already indexed
    }
    ++m_size;
    CVItem* first = namesakes->second.begin()->second;
    if (first != *head) {
        ChangeHead(head, namesakes, first);
    }
}

void ProjectIndex::RemoveItem(CVItem& item) {
    ++m_generation;
    const auto head = m_heads.find(&item);
    if (head == m_heads.end()) {
        return;
    }
    const auto namesakes = m_duplicates.find(&item);
    if (namesakes == m_duplicates.end()) {
        // An unindexed item with the same ID finds this head too and must not evict it.
        if (*head == &item) {
            m_heads.erase(head);
            --m_size;
        }
        return;
    }
    Namesakes& matches = namesakes->second;
    if (matches.erase(PositionOf(item)) == 0) {
        return;  // not indexed
    }
    --m_size;
    // Read before the map can be erased below, which would destroy matches.
    CVItem* first = matches.begin()->second;
    if (matches.size() == 1) {
        m_duplicates.erase(namesakes);
        // Here the removed item was the head, so its pointer must leave the table; the survivor
        // has the same folded ID and takes over the node.
        if (*head != first) {
            auto node = m_heads.extract(head);
            node.value() = first;
            m_heads.insert(std::move(node));
        }
    } else if (*head != first) {
        ChangeHead(head, namesakes, first);
    }
}

void ProjectIndex::AddGroup(CVGroup& group) {
    for (CVItem* item = group.FirstItem(); item != nullptr; item = item->Next()) {
        AddItem(*item);
    }
}

void ProjectIndex::RemoveGroup(CVGroup& group) {
    // Relies on the items still being chained and able to reach their group and server.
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
