#include "toolkit/tag_table.h"

#include <new>
#include <utility>

#include "platform/opc/opc_constants.h"

namespace torvik::toolkit {

using namespace com;
using namespace opc;
using opcserver::BrowseElement;
using opcserver::ItemDescription;
using opcserver::ItemKey;
using opcserver::ItemSample;

TagHandle TagTable::Create(std::wstring name, const VARIANT& value, WORD quality, bool writable,
                           void* userData) {
    try {
        auto tag = std::make_unique<Tag>();
        tag->value = Variant(value);
        tag->quality = quality;
        tag->timestamp = m_clock.SystemTimeAsFileTime();
        tag->writable = writable;
        tag->userData = userData;
        tag->name = std::move(name);
        std::unique_lock lock(m_mutex);
        if (m_nextHandle == kInvalidTag)
            return kInvalidTag;
        const TagHandle handle = m_nextHandle++;
        const auto names = m_names.emplace(tag->name, handle);
        try {
            m_tags.emplace(handle, std::move(tag));
        } catch (...) {
            m_names.erase(names);
            throw;
        }
        return handle;
    } catch (const std::bad_alloc&) {
        return kInvalidTag;
    }
}

bool TagTable::Update(TagHandle tag, const VARIANT& value, WORD quality, FILETIME timestamp) {
    Variant copy;
    if (FAILED(VariantCopy(&copy, &value)))
        return false;
    Variant previous;  // freed after both locks are released
    std::shared_lock lock(m_mutex);
    const auto found = m_tags.find(tag);
    if (found == m_tags.end())
        return false;
    Tag& target = *found->second;
    std::lock_guard sampleLock(target.sampleMutex);
    previous = std::move(target.value);
    target.value = std::move(copy);
    target.quality = quality;
    target.timestamp = timestamp;
    return true;
}

bool TagTable::Remove(TagHandle tag) {
    std::unique_lock lock(m_mutex);
    const auto found = m_tags.find(tag);
    if (found == m_tags.end())
        return false;
    const auto [first, last] = m_names.equal_range(found->second->name);
    for (auto name = first; name != last; ++name) {
        if (name->second == tag) {
            m_names.erase(name);
            break;
        }
    }
    m_tags.erase(found);
    return true;
}

void TagTable::Clear() {
    std::unique_lock lock(m_mutex);
    m_tags.clear();
    m_names.clear();
}

std::size_t TagTable::Count() const {
    std::shared_lock lock(m_mutex);
    return m_tags.size();
}

void TagTable::SetWriteNotification(WriteNotification notification, bool convert) {
    std::unique_lock lock(m_mutex);
    m_notification = notification;
    m_convert = convert;
}

HRESULT TagTable::FindItem(std::wstring_view itemId, std::wstring_view accessPath,
                           ItemDescription* description) {
    if (itemId.empty())
        return OPC_E_INVALIDITEMID;
    std::shared_lock lock(m_mutex);
    const auto found = m_names.find(itemId);
    if (found == m_names.end())
        return OPC_E_UNKNOWNITEMID;
    if (!accessPath.empty())
        return OPC_E_UNKNOWNPATH;
    const Tag& tag = *m_tags.at(found->second);
    *description = ItemDescription{};
    description->key = found->second;
    {
        std::lock_guard sampleLock(tag.sampleMutex);
        description->canonicalType = tag.value.vt;
    }
    description->accessRights = OPC_READABLE | (tag.writable ? OPC_WRITEABLE : 0);
    return S_OK;
}

HRESULT TagTable::ReadItem(ItemKey key, OPCDATASOURCE, ItemSample* sample) {
    std::shared_lock lock(m_mutex);
    const auto found = m_tags.find(static_cast<TagHandle>(key));
    if (found == m_tags.end())
        return OPC_E_UNKNOWNITEMID;
    const Tag& tag = *found->second;
    std::lock_guard sampleLock(tag.sampleMutex);
    TORVIK_RETURN_IF_FAILED(VariantCopy(&sample->value, &tag.value));
    sample->quality = tag.quality;
    sample->timestamp = tag.timestamp;
    return S_OK;
}

HRESULT TagTable::PrepareWrite(const Tag& tag, const VARIANT& written, Variant* value) const {
    const VARTYPE type = tag.value.vt;
    if (m_convert && type != VT_EMPTY && type != VT_NULL && written.vt != type) {
        const HRESULT hr = VariantChangeType(value, &written, 0, type);
        if (hr == DISP_E_OVERFLOW)
            return OPC_E_RANGE;
        return FAILED(hr) ? OPC_E_BADTYPE : S_OK;
    }
    return VariantCopy(value, &written);
}

HRESULT TagTable::WriteItem(ItemKey key, const VARIANT& written) {
    // A write without a value would wipe the tag and send an empty value to the source
    // server.
    if (written.vt == VT_EMPTY)
        return OPC_E_BADTYPE;
    const TagHandle handle = static_cast<TagHandle>(key);
    Variant value;
    WriteNotification notification = nullptr;
    void* userData = nullptr;
    {
        std::shared_lock lock(m_mutex);
        const auto found = m_tags.find(handle);
        if (found == m_tags.end())
            return OPC_E_UNKNOWNITEMID;
        const Tag& tag = *found->second;
        if (!tag.writable)
            return OPC_E_BADRIGHTS;
        {
            std::lock_guard sampleLock(tag.sampleMutex);
            TORVIK_RETURN_IF_FAILED(PrepareWrite(tag, written, &value));
        }
        notification = m_notification;
        userData = tag.userData;
    }
    if (notification != nullptr) {
        HRESULT result = S_OK;
        notification(userData, &value, &result);
        if (FAILED(result))
            return result;
    }
    return Store(handle, value);
}

HRESULT TagTable::Store(TagHandle tag, const VARIANT& value) {
    Variant copy;
    TORVIK_RETURN_IF_FAILED(VariantCopy(&copy, &value));
    const FILETIME now = m_clock.SystemTimeAsFileTime();
    Variant previous;  // freed after both locks are released
    std::shared_lock lock(m_mutex);
    const auto found = m_tags.find(tag);
    if (found == m_tags.end())
        return S_OK;  // removed while the hub passed the write on, which succeeded
    Tag& target = *found->second;
    std::lock_guard sampleLock(target.sampleMutex);
    previous = std::move(target.value);
    target.value = std::move(copy);
    target.timestamp = now;
    return S_OK;
}

HRESULT TagTable::ListBranch(const std::vector<std::wstring>& path,
                             std::vector<BrowseElement>* children) {
    if (!path.empty())
        return E_INVALIDARG;
    try {
        std::shared_lock lock(m_mutex);
        children->clear();
        children->reserve(m_names.size());
        // One entry per name: a client reaches only the oldest tag of a name.
        for (auto name = m_names.begin(); name != m_names.end();
             name = m_names.upper_bound(name->first)) {
            const Tag& tag = *m_tags.at(name->second);
            VARTYPE type = VT_EMPTY;
            {
                std::lock_guard sampleLock(tag.sampleMutex);
                type = tag.value.vt;
            }
            children->push_back(BrowseElement{tag.name, false, tag.name, type,
                                              OPC_READABLE | (tag.writable ? OPC_WRITEABLE : 0u)});
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace torvik::toolkit
