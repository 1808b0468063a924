/*
 * Walks a fixed list of group items and copies each one out as a record whose memory the client
 * then owns. Next and Skip advance a position that never passes the end of the list, Reset returns
 * it to the start, and Clone copies it. The list itself is constant, so enumerators can share it
 * without a lock.
 */
#include "opcserver/detail/item_attributes_enumerator.h"

#include <memory>
#include <utility>

#include "opcserver/detail/task_array.h"
#include "platform/com/task_memory.h"

namespace torvik::opcserver::detail {

using namespace com;
using namespace opc;

namespace {

// One of the two pointers may be null, as CopyOut also comes here when just one copy failed. Both
// are cleared so that the record keeps no pointer to freed memory.
void FreeAttributeStrings(OPCITEMATTRIBUTES& record) {
    CoTaskMemFree(record.szAccessPath);
    CoTaskMemFree(record.szItemID);
    record.szAccessPath = nullptr;
    record.szItemID = nullptr;
}

// On failure the record holds no strings, so Next has to free only those of the records before it.
HRESULT CopyOut(const GroupItem& item, OPCITEMATTRIBUTES* record) {
    record->szAccessPath = CoTaskMemStrDup(item.accessPath);
    record->szItemID = CoTaskMemStrDup(item.itemId);
    if (record->szAccessPath == nullptr || record->szItemID == nullptr) {
        FreeAttributeStrings(*record);
        return E_OUTOFMEMORY;
    }
    record->bActive = item.active ? TRUE : FALSE;
    record->hClient = item.clientHandle;
    record->hServer = item.serverHandle;
    record->dwAccessRights = item.description.accessRights;
    record->vtRequestedDataType = item.requestedType;
    record->vtCanonicalDataType = item.description.canonicalType;
    record->dwEUType = item.description.euType;
    return S_OK;
}

class ItemAttributesEnumerator final : public IEnumOPCItemAttributes, public RefCount {
public:
    ItemAttributesEnumerator(std::shared_ptr<const std::vector<GroupItem>> items,
                             std::size_t position)
        : m_items(std::move(items)), m_position(position) {}

    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IEnumOPCItemAttributes>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    [[nodiscard]] HRESULT Next(ULONG celt, OPCITEMATTRIBUTES** ppItemArray,
                               ULONG* pceltFetched) override {
        if (pceltFetched != nullptr)
            *pceltFetched = 0;
        // Without pceltFetched the client learns the count from the result alone, which works only
        // for one item: S_OK is one, S_FALSE none.
        if (ppItemArray == nullptr || (pceltFetched == nullptr && celt != 1))
            return E_INVALIDARG;
        *ppItemArray = nullptr;
        // Cannot wrap below zero, because Next and Skip both stop at the size of the list.
        const std::size_t available = m_items->size() - m_position;
        // With 5 items, position 3 and celt 10, two records are available: count is 2, the
        // position becomes 5 and the result is S_FALSE.
        const ULONG count = static_cast<ULONG>(celt < available ? celt : available);
        if (count == 0)
            return S_FALSE;
        TaskArray<OPCITEMATTRIBUTES> records(count);
        if (!records)
            return E_OUTOFMEMORY;
        for (ULONG i = 0; i < count; ++i) {
            if (FAILED(CopyOut((*m_items)[m_position + i], &records[i]))) {
                // The strings are separate allocations that the array does not free. The position
                // has not moved yet, so the client can repeat the call and miss nothing.
                for (ULONG j = 0; j < i; ++j)
                    FreeAttributeStrings(records[j]);
                return E_OUTOFMEMORY;
            }
        }
        m_position += count;
        *ppItemArray = records.Detach();
        if (pceltFetched != nullptr)
            *pceltFetched = count;
        return count == celt ? S_OK : S_FALSE;
    }

    [[nodiscard]] HRESULT Skip(ULONG celt) override {
        const std::size_t available = m_items->size() - m_position;
        // With two items left, skipping 2 gives S_OK and skipping 3 stops at the end with S_FALSE.
        m_position += celt < available ? celt : available;
        return celt <= available ? S_OK : S_FALSE;
    }

    [[nodiscard]] HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }

    [[nodiscard]] HRESULT Clone(IEnumOPCItemAttributes** ppEnumItemAttributes) override {
        if (ppEnumItemAttributes == nullptr)
            return E_INVALIDARG;
        *ppEnumItemAttributes = new ItemAttributesEnumerator(m_items, m_position);
        return S_OK;
    }

private:
    // The private destructor leaves deletion to RefCount, so the object's life ends through
    // Release.
    friend class com::RefCount;
    ~ItemAttributesEnumerator() = default;

    const std::shared_ptr<const std::vector<GroupItem>> m_items;
    std::size_t m_position;  // one client thread at a time, as for any enumerator
};

}  // namespace

ComPtr<IEnumOPCItemAttributes> MakeItemAttributesEnumerator(std::vector<GroupItem> items) {
    auto snapshot = std::make_shared<const std::vector<GroupItem>>(std::move(items));
    // Attach takes over the reference the new object starts with; a further AddRef would keep it
    // alive for good.
    return ComPtr<IEnumOPCItemAttributes>::Attach(
        new ItemAttributesEnumerator(std::move(snapshot), 0));
}

}  // namespace torvik::opcserver::detail
