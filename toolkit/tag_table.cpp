/*
 * Keeps the tags in one map by handle and finds them by name through a second map, whose keys
 * point at the names stored inside the tags. Tags of the same name form a chain from oldest to
 * youngest, and clients reach the oldest. Adding, removing and clearing take m_mutex exclusively;
 * reading and updating share it and also take the tag's sample lock, which guards value, quality
 * and timestamp. The order is m_mutex first, then the sample lock. Values are copied before
 * locking where possible, and the write notification runs with no lock held.
 */
#include "toolkit/tag_table.h"

#include <algorithm>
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

namespace {

// FNV-1a over the characters, so that a packed name and its wide text hash alike.
struct NameHasher {
    std::size_t hash = 14695981039346656037ull;
    // Each character goes in as one 32-bit unit and not byte by byte. Both overloads of NameHash
    // use this step, and they must keep agreeing, or a lookup by wide text would miss a packed
    // name.
    void operator()(wchar_t c) { hash = (hash ^ static_cast<std::uint32_t>(c)) * 1099511628211ull; }
};

}  // namespace

// Hashes the characters and not the pointer, so two tags of the same name meet in one entry of
// m_names.
std::size_t TagTable::NameHash::operator()(const text::PackedText* name) const {
    NameHasher hasher;
    name->ForEach([&](wchar_t c) { hasher(c); });
    return hasher.hash;
}

std::size_t TagTable::NameHash::operator()(std::wstring_view name) const {
    NameHasher hasher;
    for (const wchar_t c : name)
        hasher(c);
    return hasher.hash;
}

// Builds the whole tag before taking the lock, so readers are not held up by copying the value and
// packing the name. The timestamp is the current time. A name already in use is accepted: the new
// tag joins the end of that name's chain.
TagHandle TagTable::Create(std::wstring name, const VARIANT& value, WORD quality, bool writable,
                           void* userData) {
    try {
        Tag created;
        created.value = Variant(value);
        created.quality = quality;
        created.timestamp = m_clock.SystemTimeAsFileTime();
        created.writable = writable;
        created.userData = userData;
        created.name = text::PackedText(name);
        std::unique_lock lock(m_mutex);
        // Once the counter has reached kInvalidTag no more tags are made, so a handle is never
        // given out twice.
        if (m_nextHandle == kInvalidTag)
            return kInvalidTag;
        const TagHandle handle = m_nextHandle;
        // The tag goes in first because m_names keeps a pointer to the name inside it. That
        // pointer relies on m_tags not moving its elements as it grows.
        const auto slot = m_tags.try_emplace(handle, std::move(created)).first;
        Tag& tag = slot->second;
        try {
            const auto [named, first] = m_names.try_emplace(&tag.name, Namesakes{handle, handle});
            // Say tag 8 gets the name of tag 5. The entry keeps its key, the name inside tag 5; 8
            // gets older = 5, 5 gets younger = 8, and the entry goes from {5, 5} to {5, 8}.
            if (!first) {
                tag.older = named->second.youngest;
                m_tags.find(tag.older)->second.younger = handle;
                named->second.youngest = handle;
            }
        } catch (...) {
            // The name could not be added. Without this the tag would stay in the table with no
            // name entry, and Unname counts on finding one.
            m_tags.erase(slot);
            throw;
        }
        ++m_nextHandle;
        return handle;
    } catch (const std::bad_alloc&) {
        return kInvalidTag;
    }
}

// Returns false, with the tag unchanged, when the value cannot be copied or the handle is unknown.
bool TagTable::Update(TagHandle tag, const VARIANT& value, WORD quality, FILETIME timestamp) {
    Variant copy;
    if (FAILED(VariantCopy(&copy, &value)))
        return false;
    Variant previous;  // freed after both locks are released
    // Sharing is enough, as the map itself does not change; the sample lock keeps readers from
    // seeing a new value with an old quality or timestamp.
    std::shared_lock lock(m_mutex);
    const auto found = m_tags.find(tag);
    if (found == m_tags.end())
        return false;
    Tag& target = found->second;
    std::lock_guard sampleLock(SampleLock(tag));
    previous = std::move(target.value);
    target.value = std::move(copy);
    target.quality = quality;
    target.timestamp = timestamp;
    return true;
}

// Takes a tag out of its name's chain. The caller holds m_mutex exclusively, and the tag must
// still be in m_tags. A neighbour of 0 means the end of the chain. With 5, 8 and 9 chained,
// removing 8 links 5 to 9; removing 5 instead makes 8 the oldest, the one clients now reach.
void TagTable::Unname(const Tag& tag) {
    const auto named = m_names.find(&tag.name);
    Namesakes& namesakes = named->second;
    if (tag.older != 0) {
        m_tags.find(tag.older)->second.younger = tag.younger;
    } else {
        namesakes.oldest = tag.younger;
    }
    if (tag.younger != 0) {
        m_tags.find(tag.younger)->second.older = tag.older;
    } else {
        namesakes.youngest = tag.older;
    }
    // With no oldest tag left, this was the only one of its name, so the entry goes too.
    if (namesakes.oldest == 0) {
        m_names.erase(named);
    } else if (named->first == &tag.name) {
        // The key is this tag's name, which goes with it: key the entry by a tag that stays.
        // Putting the node back needs no allocation, so this cannot fail.
        auto node = m_names.extract(named);
        // The new key has the same characters, hence the same hash, so lookups find the entry as
        // before.
        node.key() = &m_tags.find(namesakes.oldest)->second.name;
        m_names.insert(std::move(node));
    }
}

bool TagTable::Remove(TagHandle tag) {
    std::unique_lock lock(m_mutex);
    const auto found = m_tags.find(tag);
    if (found == m_tags.end())
        return false;
    // Has to come before the erase: it reads the tag's links, and the key in m_names may point
    // into the tag.
    Unname(found->second);
    m_tags.erase(found);
    return true;
}

// The names go first, since their keys point into the tags. m_nextHandle is not reset, so handles
// from before stay unknown instead of reaching new tags.
void TagTable::Clear() {
    std::unique_lock lock(m_mutex);
    m_names.clear();
    m_tags.clear();
}

std::size_t TagTable::Count() const {
    std::shared_lock lock(m_mutex);
    return m_tags.size();
}

// A write already under way has taken its copy of the old function and may still call it after
// this returns.
void TagTable::SetWriteNotification(WriteNotification notification, bool convert) {
    std::unique_lock lock(m_mutex);
    m_notification = notification;
    m_convert = convert;
}

// The name is checked before the access path: an unknown name with a path gives
// OPC_E_UNKNOWNITEMID, and a known one with a path gives OPC_E_UNKNOWNPATH.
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
    const TagHandle handle = found->second.oldest;
    const Tag& tag = m_tags.find(handle)->second;
    *description = ItemDescription{};
    // The key is the handle and not the name, so an item stays with this tag: once the tag is
    // removed, reads fail even if another tag has the same name.
    description->key = handle;
    {
        // An update may change the type along with the value, hence the lock. The writable flag is
        // set in Create and not changed later, so it is read without it.
        std::lock_guard sampleLock(SampleLock(handle));
        description->canonicalType = tag.value.vt;
    }
    description->accessRights = OPC_READABLE | (tag.writable ? OPC_WRITEABLE : 0);
    return S_OK;
}

// The data source is ignored: cache and device reads both get the stored sample. Its three parts
// are copied under one lock and so belong together.
HRESULT TagTable::ReadItem(ItemKey key, OPCDATASOURCE, ItemSample* sample) {
    std::shared_lock lock(m_mutex);
    const auto found = m_tags.find(static_cast<TagHandle>(key));
    if (found == m_tags.end())
        return OPC_E_UNKNOWNITEMID;
    const Tag& tag = found->second;
    std::lock_guard sampleLock(SampleLock(found->first));
    TORVIK_RETURN_IF_FAILED(VariantCopy(&sample->value, &tag.value));
    sample->quality = tag.quality;
    sample->timestamp = tag.timestamp;
    return S_OK;
}

// The caller holds the tag's sample lock, because the type is read from the current value. A tag
// that is still VT_EMPTY or VT_NULL has no type to convert to and takes the value as written.
HRESULT TagTable::PrepareWrite(const Tag& tag, const VARIANT& written, Variant* value) const {
    const VARTYPE type = tag.value.vt;
    if (m_convert && type != VT_EMPTY && type != VT_NULL && written.vt != type) {
        const HRESULT hr = VariantChangeType(value, &written, 0, type);
        // Writing the VT_I4 value 70000 to a VT_I2 tag overflows and gives OPC_E_RANGE. A text
        // that is no number gives OPC_E_BADTYPE.
        if (hr == DISP_E_OVERFLOW)
            return OPC_E_RANGE;
        return FAILED(hr) ? OPC_E_BADTYPE : S_OK;
    }
    return VariantCopy(value, &written);
}

// Checks and converts under the locks, lets the notification decide without them, then stores. If
// the notification reports a failure, the client gets that code and the tag keeps its value.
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
        const Tag& tag = found->second;
        if (!tag.writable)
            return OPC_E_BADRIGHTS;
        {
            std::lock_guard sampleLock(SampleLock(handle));
            TORVIK_RETURN_IF_FAILED(PrepareWrite(tag, written, &value));
        }
        // Copied out so that the call below needs no lock; the notification may then update or
        // remove tags itself without blocking on this thread.
        notification = m_notification;
        userData = tag.userData;
    }
    if (notification != nullptr) {
        // Starts as S_OK, so a notification that leaves it alone accepts the write.
        HRESULT result = S_OK;
        notification(userData, &value, &result);
        if (FAILED(result))
            return result;
    }
    return Store(handle, value);
}

// Sets the value and the current time but leaves the quality as it was. The tag is looked up again
// because no lock was held during the notification.
HRESULT TagTable::Store(TagHandle tag, const VARIANT& value) {
    Variant copy;
    TORVIK_RETURN_IF_FAILED(VariantCopy(&copy, &value));
    const FILETIME now = m_clock.SystemTimeAsFileTime();
    Variant previous;  // freed after both locks are released
    std::shared_lock lock(m_mutex);
    const auto found = m_tags.find(tag);
    if (found == m_tags.end())
        return S_OK;  // removed while the hub passed the write on, which succeeded
    Tag& target = found->second;
    std::lock_guard sampleLock(SampleLock(tag));
    previous = std::move(target.value);
    target.value = std::move(copy);
    target.timestamp = now;
    return S_OK;
}

// The tags are flat, so only the root, an empty path, can be listed. When memory runs out the list
// may be left partly filled.
HRESULT TagTable::ListBranch(const std::vector<std::wstring>& path,
                             std::vector<BrowseElement>* children) {
    if (!path.empty())
        return E_INVALIDARG;
    try {
        std::shared_lock lock(m_mutex);
        children->clear();
        children->reserve(m_names.size());
        // One entry per name, in the order of the names: a client reaches only the oldest tag
        // of a name.
        for (const auto& [name, namesakes] : m_names) {
            const Tag& tag = m_tags.find(namesakes.oldest)->second;
            VARTYPE type = VT_EMPTY;
            {
                std::lock_guard sampleLock(SampleLock(namesakes.oldest));
                type = tag.value.vt;
            }
            std::wstring wide = tag.name.Wide();
            // The braces evaluate their parts from left to right, so the first field copies the
            // text before the third one moves it away.
            children->push_back(BrowseElement{wide, false, std::move(wide), type,
                                              OPC_READABLE | (tag.writable ? OPC_WRITEABLE : 0u)});
        }
        // A hashed map gives no useful order, so the list is sorted here. Each name occurs once,
        // which leaves no ties.
        std::sort(children->begin(), children->end(),
                  [](const BrowseElement& a, const BrowseElement& b) { return a.name < b.name; });
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace torvik::toolkit
