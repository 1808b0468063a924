/*
 * Lists the branches and leaves of a server's address space and turns leaf names into item ids.
 * The server keeps a current browse position, so each listing walks there afresh from the root and
 * depends on no earlier call. All server calls go through Run, which hands a lambda with its own
 * copies of path and filters to RunBounded. The first failure drops the interface, after which
 * every request comes back empty without reaching the server.
 */
#include "opcclient/dialogs/address_space_browser.h"

#include "platform/com/task_memory.h"

namespace torvik::opcclient::dialogs {

using namespace com;
using namespace opc;

namespace {

using Browse = ComPtr<IOPCBrowseServerAddressSpace>;

// More levels than any real address space has; a server that never refuses to move up stops
// the walk here.
constexpr int kMaxBrowseDepth = 1000;

void MoveUpToRoot(IOPCBrowseServerAddressSpace& browse) {
    // The first refused step up is taken as having reached the root.
    for (int level = 0;
         level < kMaxBrowseDepth && SUCCEEDED(browse.ChangeBrowsePosition(OPC_BROWSE_UP, L""));
         ++level) {
    }
}

// To the root by the fully qualified empty branch, else step by step.
void MoveToRoot(IOPCBrowseServerAddressSpace& browse) {
    if (FAILED(browse.ChangeBrowsePosition(OPC_BROWSE_TO, L"")))
        MoveUpToRoot(browse);
}

// For the path {"Area", "Pump"} this climbs to the root, then goes down into "Area" and "Pump". A
// refused step down leaves the position partway, which does no harm because the next walk climbs
// up first.
[[nodiscard]] HRESULT MoveTo(IOPCBrowseServerAddressSpace& browse, const BranchPath& branch) {
    MoveUpToRoot(browse);
    for (const std::wstring& name : branch)
        TORVIK_RETURN_IF_FAILED(browse.ChangeBrowsePosition(OPC_BROWSE_DOWN, name.c_str()));
    return S_OK;
}

// The names of one browse enumeration, each cut to kMaxBrowseNameLength.
[[nodiscard]] HRESULT List(IOPCBrowseServerAddressSpace& browse, OPCBROWSETYPE type,
                           const std::wstring& filter, VARTYPE dataType, DWORD rights,
                           std::vector<std::wstring>& names) {
    ComPtr<IEnumString> list;
    TORVIK_RETURN_IF_FAILED(browse.BrowseOPCItemIDs(type, filter.c_str(), dataType, rights,
                                                    list.ReleaseAndGetAddressOf()));
    // A call can succeed and still return no enumerator; this counts as a failure like any other.
    if (!list)
        return E_FAIL;
    TORVIK_RETURN_IF_FAILED(list->Reset());
    LPWSTR name = nullptr;
    // Names are fetched one at a time, the only case in which COM lets the fetched count be null.
    // Any result but S_OK ends the list.
    while (list->Next(1, &name, nullptr) == S_OK) {
        std::wstring_view text = name != nullptr ? name : L"";
        names.emplace_back(text.substr(0, kMaxBrowseNameLength));
        // Each name is the caller's to free, and has been copied by now.
        CoTaskMemFree(name);
    }
    return S_OK;
}

}  // namespace

AddressSpaceBrowser::AddressSpaceBrowser(Browse browse, std::wstring rootText,
                                         DialogCallServices services)
    : m_browse(std::move(browse)),
      m_rootText(std::move(rootText)),
      m_services(std::move(services)) {}

template <class Result, class Call>
std::optional<Result> AddressSpaceBrowser::Run(Call call) {
    if (!m_browse)
        return std::nullopt;
    Result result{};
    // The lambda holds its own reference to the interface, so the Reset below cannot release it
    // under a call that still has the lambda.
    const HRESULT hr = RunBounded<Result>(
        m_services, [browse = m_browse, call](Result& out) { return call(*browse, out); }, &result);
    if (FAILED(hr)) {
        m_browse.Reset();
        return std::nullopt;
    }
    return result;
}

void AddressSpaceBrowser::Open() {
    const auto organization =
        Run<OPCNAMESPACETYPE>([](IOPCBrowseServerAddressSpace& browse, OPCNAMESPACETYPE& out) {
            // A failed query is answered with a hierarchical space and S_OK; passing the error on
            // would make Run drop the interface over it.
            if (FAILED(browse.QueryOrganization(&out)))
                out = OPC_NS_HIERARCHIAL;
            return S_OK;
        });
    if (organization)
        m_organization = *organization;
}

std::optional<std::vector<std::wstring>> AddressSpaceBrowser::Branches(const BranchPath& branch) {
    // Path and filter are captured by value, so the call does not depend on the browser's members.
    return Run<std::vector<std::wstring>>(
        [branch, filter = m_filters.branch](IOPCBrowseServerAddressSpace& browse,
                                            std::vector<std::wstring>& names) {
            TORVIK_RETURN_IF_FAILED(MoveTo(browse, branch));
            return List(browse, OPC_BRANCH, filter, VT_EMPTY, 0, names);
        });
}

std::optional<std::vector<std::wstring>> AddressSpaceBrowser::Leaves(const BranchPath& branch) {
    return Run<std::vector<std::wstring>>(
        [branch, filters = m_filters](IOPCBrowseServerAddressSpace& browse,
                                      std::vector<std::wstring>& names) {
            TORVIK_RETURN_IF_FAILED(MoveTo(browse, branch));
            // A flat listing uses the same leaf, type and access filters; only the browse type
            // changes.
            return List(browse, filters.flat ? OPC_FLAT : OPC_LEAF, filters.leaf, filters.dataType,
                        filters.accessRights, names);
        });
}

std::vector<std::wstring> AddressSpaceBrowser::ItemIds(const BranchPath& branch,
                                                       const std::vector<std::wstring>& names) {
    auto ids = Run<std::vector<std::wstring>>(
        [branch, names, flat = m_filters.flat](IOPCBrowseServerAddressSpace& browse,
                                               std::vector<std::wstring>& out) {
            // Flat names are fully qualified already and are named from the root.
            if (flat)
                MoveToRoot(browse);
            else
                TORVIK_RETURN_IF_FAILED(MoveTo(browse, branch));
            out.reserve(names.size());
            // Names the server cannot resolve are left out, so the result may be shorter than
            // `names` and must not be matched to it by index.
            for (const std::wstring& name : names) {
                // GetItemID is given a writable buffer, hence the copy; it is cut to the same
                // length as the listed names.
                std::wstring cut = name.substr(0, kMaxBrowseNameLength);
                LPWSTR id = nullptr;
                if (SUCCEEDED(browse.GetItemID(cut.data(), &id)) && id != nullptr)
                    out.emplace_back(id);
                // Runs on the failure path too, where a null id is harmless to free.
                CoTaskMemFree(id);
            }
            return S_OK;
        });
    // A failed call and a list without any resolved name look the same to the caller: an empty
    // vector.
    return ids.value_or(std::vector<std::wstring>{});
}

}  // namespace torvik::opcclient::dialogs
