// File: toolkit/tag_table.h
//
// The hub's tags as an address space of the server core: a flat list of named values that
// the hub creates, updates and removes, and that OPC clients read, subscribe to and write.
// Tags are named by their item id; several tags may share a name, and a client's lookup
// then finds the oldest. A client's write goes to the write notification, which decides
// whether the tag takes the value. A write without a value (VT_EMPTY) is refused.
//
//   TagTable tags(system::SystemClock{});
//   TagHandle tag = tags.Create(L"Line1.Temp", Variant(), OPC_QUALITY_UNCERTAIN, true, item);
//   tags.Update(tag, Variant(21.5), OPC_QUALITY_GOOD, now);
//   tags.Remove(tag);
//
// Threads: free-threaded. The write notification runs on the client's (or the group's)
// thread, with no lock of the table held, and may block.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "opcserver/address_space.h"
#include "platform/com/variant.h"
#include "platform/system/tick_count.h"
#include "platform/text/packed_text.h"

namespace torvik::toolkit {

using com::BOOL;
using com::FILETIME;
using com::HRESULT;
using com::VARIANT;
using com::WORD;

using TagHandle = std::uint32_t;

// What CreateTag returns when it cannot create a tag; every call with it does nothing.
inline constexpr TagHandle kInvalidTag = static_cast<TagHandle>(-1);

// Called for a client's write to a writable tag with the tag's user data, the written value
// (converted to the tag's type when asked) and the result to set: a success makes the tag
// take the value, a failure is the client's write error.
using WriteNotification = void (*)(void* userData, VARIANT* value, HRESULT* result);

class TagTable final : public opcserver::IAddressSpace {
public:
    explicit TagTable(const system::IClock& clock) : m_clock(clock) {}

    // A new tag; kInvalidTag when out of memory or out of handles.
    TagHandle Create(std::wstring name, const VARIANT& value, WORD quality, bool writable,
                     void* userData);
    // False for an unknown tag or a value that cannot be copied.
    bool Update(TagHandle tag, const VARIANT& value, WORD quality, FILETIME timestamp);
    bool Remove(TagHandle tag);
    void Clear();
    std::size_t Count() const;

    // Installs the write notification (null: writes are taken without asking). With
    // `convert`, a written value is converted to the type of the tag's current value first,
    // unless that is VT_EMPTY or VT_NULL, and a value that does not convert is refused.
    void SetWriteNotification(WriteNotification notification, bool convert);

    [[nodiscard]] HRESULT FindItem(std::wstring_view itemId, std::wstring_view accessPath,
                                   opcserver::ItemDescription* description) override;
    [[nodiscard]] HRESULT ReadItem(opcserver::ItemKey key, opc::OPCDATASOURCE source,
                                   opcserver::ItemSample* sample) override;
    [[nodiscard]] HRESULT WriteItem(opcserver::ItemKey key, const VARIANT& value) override;
    opc::OPCNAMESPACETYPE Organization() const override { return opc::OPC_NS_FLAT; }
    [[nodiscard]] HRESULT ListBranch(const std::vector<std::wstring>& path,
                                     std::vector<opcserver::BrowseElement>* children) override;

private:
    // A hub holds one tag per item, so a tag is kept small: its name packed, its sample
    // guarded by a shared lock stripe rather than a mutex of its own.
    struct Tag {
        // Fixed from creation.
        text::PackedText name;
        void* userData = nullptr;
        bool writable = false;
        // The neighbours among the tags of the same name, 0 at the ends. Guarded by m_mutex.
        TagHandle older = 0;
        TagHandle younger = 0;
        // Guarded by the tag's sample lock (SampleLock).
        WORD quality = 0;
        FILETIME timestamp{};
        com::Variant value;
    };

    // Hashes and compares tag names, given as the name of a tag or as wide text.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(const text::PackedText* name) const;
        std::size_t operator()(std::wstring_view name) const;
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(const text::PackedText* a, const text::PackedText* b) const {
            return *a == *b;
        }
        bool operator()(std::wstring_view a, const text::PackedText* b) const { return *b == a; }
        bool operator()(const text::PackedText* a, std::wstring_view b) const { return *a == b; }
    };

    // The lock of a tag's value, quality and timestamp: one of kSampleLockStripes, chosen by
    // the handle. Taken inside m_mutex (shared or exclusive), never the other way round, and
    // never two at once; a leaf. Any thread.
    std::mutex& SampleLock(TagHandle tag) const { return m_sampleLocks[tag % kSampleLockStripes]; }
    // The value a write hands on: converted when asked and the tag has a type.
    [[nodiscard]] HRESULT PrepareWrite(const Tag& tag, const VARIANT& written,
                                       com::Variant* value) const;  // under the sample lock
    [[nodiscard]] HRESULT Store(TagHandle tag, const VARIANT& value);
    void Unname(const Tag& tag);  // under m_mutex, exclusive

    static constexpr std::size_t kSampleLockStripes = 64;

    const system::IClock& m_clock;

    // Guards every member below and the set of tags: shared for finding a tag, exclusive for
    // creating and removing one. First in the lock order (before a sample lock); the write
    // notification is called without it. Hub threads (create, update, remove) and server
    // threads (find, read, write, browse).
    mutable std::shared_mutex m_mutex;
    std::unordered_map<TagHandle, Tag> m_tags;
    // The tags of one name, from the oldest through Tag::younger to the youngest.
    struct Namesakes {
        TagHandle oldest = 0;
        TagHandle youngest = 0;
    };
    // Keyed by the name of one of the tags it lists.
    std::unordered_map<const text::PackedText*, Namesakes, NameHash, NameEqual> m_names;
    TagHandle m_nextHandle = 1;
    WriteNotification m_notification = nullptr;
    bool m_convert = false;
    mutable std::array<std::mutex, kSampleLockStripes> m_sampleLocks;
};

}  // namespace torvik::toolkit
