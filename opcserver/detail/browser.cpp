/*
 * Keeps a client's place in the address space tree and answers listings and name lookups relative
 * to it. Each operation works on its own copy of the position, so the recursive walks can lengthen
 * and shorten that path freely. ChangePosition is the one operation that writes a path back, and
 * it does so as its last step.
 */
#include "opcserver/detail/browser.h"

#include "opcserver/detail/pattern.h"

namespace torvik::opcserver::detail {

using namespace com;
using namespace opc;

namespace {

// VT_EMPTY and rights 0 let each leaf through. With rights 3 asked for, a leaf with rights 1
// fails, since 1 & 3 is 1 and not 3.
bool PassesFilters(const BrowseElement& leaf, VARTYPE dataType, DWORD rights) {
    // The type filter asks for items of that canonical type; the rights filter for items that
    // have at least those rights.
    return (dataType == VT_EMPTY || leaf.canonicalType == dataType) &&
           (leaf.accessRights & rights) == rights;
}

}  // namespace

std::vector<std::wstring> Browser::Position() const {
    std::lock_guard lock(m_mutex);
    return m_position;
}

HRESULT Browser::List(const std::vector<std::wstring>& path,
                      std::vector<BrowseElement>* children) const {
    children->clear();
    return m_space.ListBranch(path, children);
}

HRESULT Browser::ChangePosition(OPCBROWSEDIRECTION direction, std::wstring_view name) {
    std::vector<std::wstring> path = Position();
    switch (direction) {
        case OPC_BROWSE_UP:
            if (path.empty())
                return E_FAIL;
            path.pop_back();
            break;
        case OPC_BROWSE_DOWN: {
            BrowseElement child;
            // A success code other than S_OK also counts as not found here.
            if (m_space.FindElement(path, name, &child) != S_OK || !child.isBranch)
                return E_FAIL;
            path.emplace_back(name);
            break;
        }
        case OPC_BROWSE_TO:
            // The search starts at the root, wherever the client is now; an empty name leaves the
            // path empty, which is the root itself.
            path.clear();
            if (!name.empty() && !FindBranch(path, name))
                return E_FAIL;
            break;
        default:
            return E_INVALIDARG;
    }
    // A move that failed has returned by now, so the old position stays in force.
    std::lock_guard lock(m_mutex);
    m_position = std::move(path);
    return S_OK;
}

// Searches depth first, using `path` as the stack. On true it holds the way to the branch, on
// false it is as it came in. With branch A holding branch B of id "A.B", a search for "A.B" from
// the root pushes A, finds no match, descends, pushes B and returns with both in place.
bool Browser::FindBranch(std::vector<std::wstring>& path, std::wstring_view branchId) const {
    std::vector<BrowseElement> children;
    if (FAILED(List(path, &children)))
        return false;
    for (const BrowseElement& child : children) {
        if (!child.isBranch)
            continue;
        path.push_back(child.name);
        if (child.itemId == branchId || FindBranch(path, branchId))
            return true;
        path.pop_back();
    }
    return false;
}

// A branch that cannot be listed adds no leaves, and the walk goes on with its siblings.
void Browser::CollectLeaves(std::vector<std::wstring>& path,
                            std::vector<BrowseElement>* leaves) const {
    std::vector<BrowseElement> children;
    if (FAILED(List(path, &children)))
        return;
    for (BrowseElement& child : children) {
        if (!child.isBranch) {
            leaves->push_back(std::move(child));
            continue;
        }
        path.push_back(child.name);
        CollectLeaves(path, leaves);
        path.pop_back();
    }
}

HRESULT Browser::Browse(OPCBROWSETYPE type, std::wstring_view pattern, VARTYPE dataType,
                        DWORD rights, std::vector<std::wstring>* names) {
    // This tests whether the pattern is well formed, not whether it matches the empty name, so a
    // bad pattern is refused even where there is nothing to list.
    if (!MatchPattern(L"", pattern))
        return OPC_E_INVALIDFILTER;
    std::vector<std::wstring> path = Position();
    std::vector<BrowseElement> elements;
    if (type == OPC_FLAT) {
        CollectLeaves(path, &elements);
        for (BrowseElement& leaf : elements)
            leaf.name = leaf.itemId;  // fully qualified
    } else if (type == OPC_BRANCH || type == OPC_LEAF) {
        TORVIK_RETURN_IF_FAILED(List(path, &elements));
    } else {
        return E_INVALIDARG;
    }
    for (const BrowseElement& element : elements) {
        // Branches skip the type and rights filters; only the name pattern applies to them.
        const bool wanted = type == OPC_BRANCH
                                ? element.isBranch
                                : !element.isBranch && PassesFilters(element, dataType, rights);
        if (wanted && MatchPattern(element.name, pattern).value_or(false))
            names->push_back(element.name);
    }
    return S_OK;
}

HRESULT Browser::ItemId(std::wstring_view name, std::wstring* itemId) {
    BrowseElement child;
    // The name is tried first as one listed at the position, then as a full item id, which is
    // returned unchanged if the space knows it.
    const HRESULT found = m_space.FindElement(Position(), name, &child);
    TORVIK_RETURN_IF_FAILED(found);
    if (found == S_OK && !child.itemId.empty()) {
        *itemId = child.itemId;
        return S_OK;
    }
    ItemDescription description;
    if (FAILED(m_space.FindItem(name, L"", &description)))
        return E_INVALIDARG;
    *itemId = name;
    return S_OK;
}

}  // namespace torvik::opcserver::detail
