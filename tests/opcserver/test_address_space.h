// File: tests/opcserver/test_address_space.h
//
// A small in-memory address space for the server core's tests: items by id with a type,
// rights, a scalar value and a quality, arranged in branches by the '.' in their ids
// ("Plant.Tank1.Level" is the leaf "Level" in branch Plant/Tank1). Tests change values with
// Set and look at what was written with Value.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "opcserver/address_space.h"
#include "platform/com/variant.h"
#include "platform/opc/opc_constants.h"

namespace torvik::opcserver::testing {

using namespace com;
using namespace opc;

// The value goes into the union member that vt names, so a reader that switches on vt finds the
// right one.
inline VARIANT I4(LONG value) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

inline VARIANT R8(double value) {
    VARIANT v;
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

// Reads and writes go through two maps: m_keys turns the key into an id and m_items turns the id
// into the item. The methods that touch items lock m_mutex themselves, and std::mutex is not
// recursive, so none of them may call another one while holding it.
class TestAddressSpace final : public IAddressSpace {
public:
    struct Item {
        ItemDescription description;
        Variant value;
        WORD quality = OPC_QUALITY_GOOD;
        FILETIME timestamp;
        // Only failure codes have an effect here and in writeError: both are tested with FAILED,
        // so S_OK, or another success code, lets the operation go on.
        HRESULT readError = S_OK;
        HRESULT writeError = S_OK;
        std::vector<std::wstring> accessPaths;
    };

    explicit TestAddressSpace(OPCNAMESPACETYPE organization = OPC_NS_HIERARCHIAL)
        : m_organization(organization) {}

    // Adds an item; analog items get the range [low, high] for the dead band.
    void Add(const std::wstring& id, const VARIANT& value,
             DWORD rights = OPC_READABLE | OPC_WRITEABLE,
             std::optional<std::pair<double, double>> analogRange = std::nullopt) {
        std::lock_guard lock(m_mutex);
        // Adding an id that is already there reuses its Item under a new key. Its quality, errors
        // and access paths stay, and the old key still leads to the id through m_keys.
        Item& item = m_items[id];
        item.description.key = m_nextKey++;
        item.description.canonicalType = value.vt;
        item.description.accessRights = rights;
        if (analogRange) {
            item.description.euType = OPC_ANALOG;
            item.description.euLow = analogRange->first;
            item.description.euHigh = analogRange->second;
        }
        item.value = Variant(value);
        m_keys[item.description.key] = id;
    }

    // Changes the item from the device's side: rights and writeError are not looked at and
    // WriteCount does not grow. The canonical type stays as Add recorded it, even if the new value
    // has another type. An id that was never added makes at() throw std::out_of_range.
    void Set(const std::wstring& id, const VARIANT& value, WORD quality = OPC_QUALITY_GOOD) {
        std::lock_guard lock(m_mutex);
        Item& item = m_items.at(id);
        item.value = Variant(value);
        item.quality = quality;
        // Moves the timestamp even when value and quality are the same as before, so two
        // successive calls can be told apart.
        item.timestamp.dwLowDateTime += 1;
    }

    void FailReads(const std::wstring& id, HRESULT error) {
        std::lock_guard lock(m_mutex);
        m_items.at(id).readError = error;
    }

    void FailWrites(const std::wstring& id, HRESULT error) {
        std::lock_guard lock(m_mutex);
        m_items.at(id).writeError = error;
    }

    void SetAccessPaths(const std::wstring& id, std::vector<std::wstring> paths) {
        std::lock_guard lock(m_mutex);
        m_items.at(id).accessPaths = std::move(paths);
    }

    Variant Value(const std::wstring& id) const {
        std::lock_guard lock(m_mutex);
        return m_items.at(id).value;
    }

    // Counts successful WriteItem calls; refused writes and calls of Set leave it alone.
    int WriteCount() const {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }

    HRESULT FindItem(std::wstring_view itemId, std::wstring_view accessPath,
                     ItemDescription* description) override {
        std::lock_guard lock(m_mutex);
        // A space makes the id malformed, which is checked first, so such an id is answered as
        // invalid and not as unknown.
        if (itemId.find(L' ') != std::wstring_view::npos)
            return OPC_E_INVALIDITEMID;
        const auto found = m_items.find(std::wstring(itemId));
        if (found == m_items.end())
            return OPC_E_UNKNOWNITEMID;
        const auto& paths = found->second.accessPaths;
        // An empty access path means no preference and passes; any other has to equal one of the
        // item's paths exactly.
        if (!accessPath.empty() && std::find(paths.begin(), paths.end(), accessPath) == paths.end())
            return OPC_E_UNKNOWNPATH;
        *description = found->second.description;
        return S_OK;
    }

    // Makes reads wait until ReleaseReads, so that a test can keep a group's thread busy.
    void HoldReads() {
        std::lock_guard lock(m_mutex);
        m_holdReads = true;
    }
    void ReleaseReads() {
        std::lock_guard lock(m_mutex);
        m_holdReads = false;
        // Tests and readers wait on this one condition variable for different things, so waking a
        // single thread could pick one whose condition is still false.
        m_readsChanged.notify_all();
    }
    // Waits until a read is being held.
    void WaitForHeldRead() {
        std::unique_lock lock(m_mutex);
        // There is no timeout: without a read arriving while reads are held, this blocks for good.
        m_readsChanged.wait(lock, [this] { return m_heldReads > 0; });
    }

    HRESULT ReadItem(ItemKey key, OPCDATASOURCE, ItemSample* sample) override {
        std::unique_lock lock(m_mutex);
        if (m_holdReads) {
            ++m_heldReads;
            m_readsChanged.notify_all();
            // The wait gives up the mutex, so Set and the other methods keep working meanwhile.
            // The item is looked up afterwards, so a held read returns what was set during the
            // hold.
            m_readsChanged.wait(lock, [this] { return !m_holdReads; });
            --m_heldReads;
        }
        const Item& item = m_items.at(m_keys.at(key));
        if (FAILED(item.readError))
            return item.readError;
        if (FAILED(VariantCopy(&sample->value, &item.value)))
            return E_OUTOFMEMORY;
        sample->quality = item.quality;
        sample->timestamp = item.timestamp;
        return S_OK;
    }

    HRESULT WriteItem(ItemKey key, const VARIANT& value) override {
        std::lock_guard lock(m_mutex);
        Item& item = m_items.at(m_keys.at(key));
        // Rights come before the injected error: a read-only item answers OPC_E_BADRIGHTS even
        // after FailWrites. Both refusals leave value, timestamp and count unchanged.
        if ((item.description.accessRights & OPC_WRITEABLE) == 0)
            return OPC_E_BADRIGHTS;
        if (FAILED(item.writeError))
            return item.writeError;
        item.value = Variant(value);
        item.timestamp.dwLowDateTime += 1;
        ++m_writes;
        return S_OK;
    }

    OPCNAMESPACETYPE Organization() const override { return m_organization; }

    // Finds the children by comparing id prefixes; no tree is stored. With path {Plant}, the
    // prefix is "Plant." and "Plant.Tank1.Level" leaves "Tank1.Level", giving branch "Tank1" with
    // id "Plant.Tank1". With {Plant, Tank1} the rest is "Level", a leaf.
    HRESULT ListBranch(const std::vector<std::wstring>& path,
                       std::vector<BrowseElement>* children) override {
        std::lock_guard lock(m_mutex);
        if (m_organization == OPC_NS_FLAT && !path.empty())
            return E_INVALIDARG;
        std::wstring prefix;
        // The closing dot keeps branch "Plant.Tank1" from also matching "Plant.Tank10.Level".
        for (const std::wstring& name : path)
            prefix += name + L".";
        std::set<std::wstring> branches;
        // The root exists even in an empty space. Any other path needs at least one id below it,
        // so a path that names just a leaf is E_INVALIDARG.
        bool found = path.empty();
        for (const auto& [id, item] : m_items) {
            if (id.compare(0, prefix.size(), prefix) != 0)
                continue;
            found = true;
            const std::wstring rest = id.substr(prefix.size());
            const std::size_t dot = rest.find(L'.');
            if (m_organization == OPC_NS_HIERARCHIAL && dot != std::wstring::npos) {
                // Several items share a branch, so the set lets it be listed once, at its first
                // item.
                if (branches.insert(rest.substr(0, dot)).second)
                    children->push_back(
                        {rest.substr(0, dot), true, prefix + rest.substr(0, dot), VT_EMPTY, 0});
            } else {
                children->push_back({m_organization == OPC_NS_FLAT ? id : rest, false, id,
                                     item.description.canonicalType,
                                     item.description.accessRights});
            }
        }
        return found ? S_OK : E_INVALIDARG;
    }

    std::vector<std::wstring> AccessPaths(std::wstring_view itemId) override {
        std::lock_guard lock(m_mutex);
        const auto found = m_items.find(std::wstring(itemId));
        // An unknown id and an item without access paths both give an empty list.
        return found == m_items.end() ? std::vector<std::wstring>{} : found->second.accessPaths;
    }

private:
    const OPCNAMESPACETYPE m_organization;
    // Guards everything below; tests and server threads.
    mutable std::mutex m_mutex;
    std::map<std::wstring, Item> m_items;
    std::map<ItemKey, std::wstring> m_keys;
    ItemKey m_nextKey = 100;
    int m_writes = 0;
    std::condition_variable m_readsChanged;
    bool m_holdReads = false;
    // Reads now waiting inside ReadItem; WaitForHeldRead watches it.
    int m_heldReads = 0;
};

}  // namespace torvik::opcserver::testing
