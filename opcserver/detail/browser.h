// File: opcserver/detail/browser.h
//
// IOPCBrowseServerAddressSpace for one server object over the address space: the client's
// browse position (a path of branch names from the root), moving it, listing branches,
// leaves or every item below it with the OPC filters, and naming items and access paths.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "opcserver/address_space.h"
#include "platform/com/enumerators.h"
#include "platform/opc/opc_types.h"

namespace torvik::opcserver::detail {

class Browser {
public:
    explicit Browser(IAddressSpace& space) : m_space(space) {}

    opc::OPCNAMESPACETYPE Organization() const { return m_space.Organization(); }
    // E_FAIL up from the root, down into what is not a branch here, or to a branch that does
    // not exist; a flat space has only the root.
    [[nodiscard]] HRESULT ChangePosition(opc::OPCBROWSEDIRECTION direction, std::wstring_view name);
    // The names at (branches, leaves) or below (flat: item ids) the position that pass the
    // filters; OPC_E_INVALIDFILTER for a malformed pattern.
    [[nodiscard]] HRESULT Browse(opc::OPCBROWSETYPE type, std::wstring_view pattern,
                                 VARTYPE dataType, DWORD rights, std::vector<std::wstring>* names);
    // The item id of a name the position lists, or of an item id itself; E_INVALIDARG else.
    [[nodiscard]] HRESULT ItemId(std::wstring_view name, std::wstring* itemId);

private:
    std::vector<std::wstring> Position() const;
    [[nodiscard]] HRESULT List(const std::vector<std::wstring>& path,
                               std::vector<BrowseElement>* children) const;
    // The path of the branch whose id is `branchId`, searched from `path` downwards.
    bool FindBranch(std::vector<std::wstring>& path, std::wstring_view branchId) const;
    void CollectLeaves(std::vector<std::wstring>& path, std::vector<BrowseElement>* leaves) const;

    IAddressSpace& m_space;
    // Guards m_position. A leaf lock, not held while the address space is called. Client
    // threads.
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_position;
};

}  // namespace torvik::opcserver::detail
