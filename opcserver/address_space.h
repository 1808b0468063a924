// File: opcserver/address_space.h
//
// The seam between the OPC server core and whatever owns the data: the hub's tag table, the
// simulation server, a test's few items. The core asks the address space which items exist,
// what type and rights they have, what their values are, and passes writes to it; it keeps
// groups, items, subscriptions, change detection and every OPC rule itself.
//
//   class Tags final : public IAddressSpace { ... };
//   auto space = std::make_shared<Tags>();
//   ComPtr<IUnknown> server = CreateOpcServer(ServerSettings{}, space);
//
// Threads: every method may be called on any thread, also several at once: client threads
// (synchronous reads and writes, item management, browsing) and the server's group threads
// (data changes, asynchronous reads, writes and refreshes). The core never holds one of its
// own locks while it calls the address space, so an implementation may block (a device read)
// but must not call back into the server objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/variant_types.h"
#include "platform/opc/opc_types.h"

namespace torvik::opcserver {

// The automation and COM names the server core's declarations use.
using com::BOOL;
using com::DWORD;
using com::FILETIME;
using com::HRESULT;
using com::LCID;
using com::LONG;
using com::LPCWSTR;
using com::LPWSTR;
using com::REFIID;
using com::ULONG;
using com::VARIANT;
using com::VARTYPE;
using com::WORD;

// Names one item of the address space for later calls; chosen by the address space and
// valid as long as the item exists. The core never interprets it.
using ItemKey = std::uint64_t;

// What the core needs to know of an item to add it to a group.
struct ItemDescription {
    ItemKey key = 0;
    // VT_EMPTY: the item has no type of its own (yet); its values are read in whatever type
    // they have and writes reach WriteItem unconverted. Clients still see VT_EMPTY as the
    // item's canonical type.
    VARTYPE canonicalType = com::VT_EMPTY;
    DWORD accessRights = 0;  // OPC_READABLE | OPC_WRITEABLE
    // OPC_ANALOG items honour a group's percent dead band over [euLow, euHigh].
    opc::OPCEUTYPE euType = opc::OPC_NOENUM;
    double euLow = 0.0;
    double euHigh = 0.0;
};

// One entry of a browse position.
struct BrowseElement {
    std::wstring name;  // the text a client sees at this position
    bool isBranch = false;
    // Leaves: the fully qualified item id. Branches: the branch's fully qualified id, which
    // OPC_BROWSE_TO and GetItemID use (empty when the space has none).
    std::wstring itemId;
    VARTYPE canonicalType = com::VT_EMPTY;  // leaves: for the data type filter
    DWORD accessRights = 0;                 // leaves: for the access rights filter
};

// One value as the address space reports it.
struct ItemSample {
    VARIANT value;  // owned by the caller of ReadItem, which clears it
    WORD quality = 0;
    FILETIME timestamp;
};

class IAddressSpace {
public:
    virtual ~IAddressSpace() = default;

    // Looks an item up. An empty access path means none. S_OK, OPC_E_INVALIDITEMID for an id
    // of the wrong form, OPC_E_UNKNOWNITEMID for one that is not there, OPC_E_UNKNOWNPATH for
    // an access path the item does not have.
    [[nodiscard]] virtual HRESULT FindItem(std::wstring_view itemId, std::wstring_view accessPath,
                                           ItemDescription* description) = 0;

    // The item's current value in its canonical type (any type when that is VT_EMPTY). OPC_DS_CACHE
    // answers at once; OPC_DS_DEVICE may ask the device and block. A failure here is the item's
    // read error.
    [[nodiscard]] virtual HRESULT ReadItem(ItemKey key, opc::OPCDATASOURCE source,
                                           ItemSample* sample) = 0;

    // Writes a value already converted to the item's canonical type (as the client wrote it
    // when that is VT_EMPTY). OPC_E_BADRIGHTS for an item that is not writeable, OPC_E_RANGE
    // for a value it refuses.
    [[nodiscard]] virtual HRESULT WriteItem(ItemKey key, const VARIANT& value) = 0;

    virtual opc::OPCNAMESPACETYPE Organization() const = 0;

    // The branches and leaves directly below the branch named by `path` (branch names from the
    // root; empty is the root). A flat space has only the root, which holds every leaf.
    // E_INVALIDARG when `path` names no branch.
    [[nodiscard]] virtual HRESULT ListBranch(const std::vector<std::wstring>& path,
                                             std::vector<BrowseElement>* children) = 0;

    // The entry named `name` directly below the branch named by `path`: S_OK, S_FALSE when the
    // branch holds no such entry, E_INVALIDARG when `path` names no branch. The default
    // searches ListBranch; a space with large branches answers without listing them, so that
    // naming thousands of leaves one by one stays cheap.
    [[nodiscard]] virtual HRESULT FindElement(const std::vector<std::wstring>& path,
                                              std::wstring_view name, BrowseElement* element) {
        std::vector<BrowseElement> children;
        const HRESULT hr = ListBranch(path, &children);
        if (com::FAILED(hr))
            return hr;
        for (BrowseElement& child : children) {
            if (child.name == name) {
                *element = std::move(child);
                return com::S_OK;
            }
        }
        return com::S_FALSE;
    }

    // The access paths an item can be reached through; none by default.
    virtual std::vector<std::wstring> AccessPaths(std::wstring_view itemId) {
        (void)itemId;
        return {};
    }
};

}  // namespace torvik::opcserver
