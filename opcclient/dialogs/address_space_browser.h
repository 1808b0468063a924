// File: opcclient/dialogs/address_space_browser.h
//
// The address-space browser of the Add Items dialog, without its controls: the branches of a
// connected server by path, the leaves of one branch through the name, data type and access
// filters (or, flat, every item below it), and the fully qualified item ids of chosen leaves.
// The GUI keeps the tree; a branch is named by the texts from the root down (the root item
// itself is the empty path).
//
// Any failing, refusing or stalling browse call drops the browse interface for the rest of
// the dialog (Available() turns false), so the operator can still type items in.
//
//   AddressSpaceBrowser browser(runtime.browse, L"Torvik.Simulation.1", callServices);
//   browser.Open();
//   auto branches = browser.Branches({});            // below the root
//   browser.Filters().leaf = L"Leaf01*";
//   auto leaves = browser.Leaves({L"Large"});
//   std::vector<std::wstring> ids = browser.ItemIds({L"Large"}, *leaves);
//
// Threads: the user-interface thread; each operation waits for the server at most the
// services' time-out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "opcclient/dialogs/bounded_call.h"
#include "platform/com/unknown.h"
#include "platform/opc/opc.h"

namespace torvik::opcclient::dialogs {

// Longest name taken from a browse enumeration or given to GetItemID.
inline constexpr std::size_t kMaxBrowseNameLength = 259;

struct BrowseFilters {
    std::wstring branch = L"*";
    std::wstring leaf = L"*";
    com::VARTYPE dataType = com::VT_EMPTY;  // "Native": any type
    // 0 any, 1 read only, 2 write only, 3 read/write: the OPC access-rights filter.
    com::DWORD accessRights = 0;
    bool flat = false;  // list every item below the branch
};

using BranchPath = std::vector<std::wstring>;

class AddressSpaceBrowser {
public:
    // `browse` is null when the server offers none (or is not alive); `rootText` is the text
    // of the tree's root item, the server's ProgID.
    AddressSpaceBrowser(com::ComPtr<opc::IOPCBrowseServerAddressSpace> browse,
                        std::wstring rootText, DialogCallServices services);

    bool Available() const { return static_cast<bool>(m_browse); }
    // Asks the organisation; hierarchical when the server cannot say.
    void Open();
    opc::OPCNAMESPACETYPE Organization() const { return m_organization; }
    // Whether the root item gets an expand button: only a hierarchical space has branches.
    bool RootHasBranches() const { return m_organization == opc::OPC_NS_HIERARCHIAL; }
    const std::wstring& RootText() const { return m_rootText; }

    BrowseFilters& Filters() { return m_filters; }
    const BrowseFilters& Filters() const { return m_filters; }

    // The branch names directly below `branch` through the branch filter; nullopt when the
    // browser is or became unavailable.
    std::optional<std::vector<std::wstring>> Branches(const BranchPath& branch);
    // The leaf names of `branch` through the leaf, type and access filters (flat: the item
    // ids of every leaf below it); nullopt when the browser is or became unavailable.
    std::optional<std::vector<std::wstring>> Leaves(const BranchPath& branch);
    // The item ids of `names` as Leaves(branch) listed them, in their order; a name the
    // server cannot turn into an id is left out.
    std::vector<std::wstring> ItemIds(const BranchPath& branch,
                                      const std::vector<std::wstring>& names);

private:
    using Browse = com::ComPtr<opc::IOPCBrowseServerAddressSpace>;
    // Runs `call` bounded on a copy of the interface; a failure or time-out drops it.
    template <class Result, class Call>
    std::optional<Result> Run(Call call);

    com::ComPtr<opc::IOPCBrowseServerAddressSpace> m_browse;
    std::wstring m_rootText;
    DialogCallServices m_services;
    opc::OPCNAMESPACETYPE m_organization = opc::OPC_NS_HIERARCHIAL;
    BrowseFilters m_filters;
};

}  // namespace torvik::opcclient::dialogs
