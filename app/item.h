// File: app/item.h
//
// CVItem: one data point of a source server, read through its group. It carries its
// configuration (saved in the project file), the last value that arrived with its quality,
// timestamp and update count (guarded by the item's value lock), and the handle of its hub
// tag, which it owns: the tag is removed when the item is destroyed.
//
// An item is created for its group and handed to CVGroup::LinkItem, which takes ownership.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/hub_tags.h"
#include "app/record_identity.h"
#include "app/record_list.h"
#include "app/value_lock.h"
#include "platform/com/hresult.h"
#include "platform/com/types.h"
#include "platform/com/variant.h"
#include "platform/com/variant_types.h"
#include "platform/text/packed_text.h"

namespace torvik::app {

class CVGroup;

// What an item holds at one moment (see CVItem::ReadState).
struct ItemState {
    com::Variant value;
    com::WORD quality = 0;
    com::FILETIME timestamp{};
    bool timestampPresent = false;
};

// Quality of an item that has no value yet or was reset: bad, out of service.
inline constexpr com::WORD kQualityOutOfService = 0x1C;
// Quality a new hub tag starts with: uncertain.
inline constexpr com::WORD kQualityUncertain = 0x40;
// Access rights: readable only; the default of a new item.
inline constexpr std::int32_t kAccessReadable = 1;
// Longest tag name in bytes; the toolkit's buffer holds one more for the terminating zero.
inline constexpr std::size_t kMaxTagNameBytes = 259;

class ItemPin;

class CVItem : public ListNode<CVItem> {
public:
    explicit CVItem(CVGroup* group);
    virtual ~CVItem();
    CVItem(const CVItem&) = delete;
    CVItem& operator=(const CVItem&) = delete;

    CVGroup* Group() const { return m_group; }
    std::uint32_t Identity() const { return m_identity.Value(); }

    // The texts are kept packed (see PackedText) and handed out as copies. A linked item's
    // texts change under the project lock, so the web thread may read them under it.
    std::wstring AccessPath() const { return m_texts.Text(kAccessPathText).Wide(); }
    void SetAccessPath(std::wstring_view path);
    std::wstring ItemID() const { return m_texts.Text(kItemIdText).Wide(); }
    // The ItemID without a copy; valid until it changes.
    text::PackedTextView ItemIDText() const { return m_texts.Text(kItemIdText); }
    // Changes the ItemID; a linked item is moved in the document's item index under the
    // project lock. User-interface or worker thread.
    void SetItemID(std::wstring_view itemId);
    std::int32_t Active() const { return m_active; }
    void SetActive(std::int32_t active) { m_active = active; }
    // Data type, access rights and server handle are also set by the worker thread when the
    // server accepts the item, while the web thread reads them: any thread.
    com::VARTYPE DataType() const { return m_dataType.load(std::memory_order_relaxed); }
    void SetDataType(com::VARTYPE type) { m_dataType.store(type, std::memory_order_relaxed); }
    std::int32_t AccessRights() const { return m_accessRights.load(std::memory_order_relaxed); }
    void SetAccessRights(std::int32_t rights) {
        m_accessRights.store(rights, std::memory_order_relaxed);
    }
    std::wstring Description() const { return m_texts.Text(kDescriptionText).Wide(); }
    void SetDescription(std::wstring_view text);

    // Whether the source server knows the item. Any thread.
    bool Added() const { return m_added.load(std::memory_order_relaxed); }
    void SetAdded(bool added) { m_added.store(added, std::memory_order_relaxed); }
    com::DWORD ServerHandle() const { return m_serverHandle.load(std::memory_order_relaxed); }
    void SetServerHandle(com::DWORD handle) {
        m_serverHandle.store(handle, std::memory_order_relaxed);
    }

    TagHandle Tag() const { return m_tag; }
    // Creates the item's hub tag: named by the ItemID in the ANSI code page (at most 259
    // bytes), with the current value, quality uncertain, writable unless the access rights are
    // exactly readable-only, and the item as user data.
    void PublishTag();

    // Stores a value that arrived (a deep copy; the caller keeps its own), its quality and,
    // in the second form, its timestamp; without one the stored timestamp stays and
    // "timestamp present" is cleared. Counts the update and passes value, quality and
    // timestamp to the hub tag. Any thread. A value that cannot be copied changes nothing
    // and gives the copy's error.
    [[nodiscard]] com::HRESULT UpdateValue(const com::VARIANT& value, com::WORD quality);
    [[nodiscard]] com::HRESULT UpdateValue(const com::VARIANT& value, com::WORD quality,
                                           com::FILETIME timestamp);
    // Forgets the server's acceptance and the last value: not added, quality out of
    // service, no updates, no timestamp present, value empty. Configuration and tag stay.
    void Reset();

    // Value, quality and timestamp as they stood at one moment, copied under one hold of the
    // value lock, so that a reply never pairs a new value with the previous quality. A value
    // that cannot be copied (out of memory) reads as empty.
    ItemState ReadState() const;
    // A deep copy of the value into `dest` (cleared first), under the value lock.
    [[nodiscard]] com::HRESULT CopyValue(com::VARIANT* dest) const;
    // The type of the value.
    com::VARTYPE ValueType() const;
    // The quality under the value lock.
    com::WORD Quality() const;
    // The update count under the value lock.
    std::uint32_t GetUpdateCount() const;
    // The texts the item list and the web service show, each made under the value lock:
    // the value ("Unknown" until the server accepted the item), the quality ("No Value"
    // until then) and the local timestamp ("N/A" without one).
    std::wstring GetValueText() const;
    std::wstring GetQualityText() const;
    std::wstring GetTimestampText() const;
    // The timestamp under the value lock, and whether the last update carried one.
    com::FILETIME Timestamp(bool* present = nullptr) const;

private:
    friend class ItemPin;

    com::HRESULT StoreUpdate(const com::VARIANT& value, com::WORD quality,
                             const com::FILETIME* timestamp);
    // The texts, in one block.
    static constexpr std::size_t kAccessPathText = 0;
    static constexpr std::size_t kItemIdText = 1;
    static constexpr std::size_t kDescriptionText = 2;
    using Texts = text::PackedTexts<3>;

    // Replaces one of the texts, under the project lock while the item is linked.
    void SetText(std::size_t index, std::wstring_view value);

    // A project holds one item per data point, so the fields are ordered to leave no gaps.
    CVGroup* const m_group;
    Texts m_texts;
    RecordIdentity m_identity{RecordKind::kItem, this};
    std::int32_t m_active = 0;
    std::atomic<std::int32_t> m_accessRights{kAccessReadable};
    // Read by the views and the web thread while the worker thread adds the item.
    std::atomic<com::DWORD> m_serverHandle{0};
    std::atomic<com::VARTYPE> m_dataType{com::VT_EMPTY};
    std::atomic<bool> m_added{false};
    TagHandle m_tag = 0;

    // The item's value lock: guards the five fields below. Taken by every reader and writer of
    // them on any thread (notifications, views, web thread, write path). Lock order: after
    // the project lock; the hub tag update is made with it held, and the tag table takes no
    // project lock.
    mutable ValueLock m_valueLock;
    bool m_timestampPresent = false;
    com::WORD m_quality = kQualityOutOfService;
    std::uint32_t m_updateCount = 0;
    com::FILETIME m_timestamp;
    com::Variant m_value;

    // Pins held by calls that use the item outside the project lock; the destructor waits
    // for none to be left. Released under the pins' process-wide lock (item.cpp).
    std::atomic<std::uint32_t> m_pins{0};
};

// Keeps an item from being destroyed while a thread uses it outside the project lock (a
// write to its source server, which may take long): take it with the project lock held
// while the item is linked; the item's destructor waits until every pin is released. The
// item may be unlinked meanwhile. Any thread.
class ItemPin {
public:
    explicit ItemPin(CVItem& item);
    ~ItemPin();
    ItemPin(const ItemPin&) = delete;
    ItemPin& operator=(const ItemPin&) = delete;

    CVItem& Item() const { return *m_item; }

private:
    CVItem* m_item;
};

}  // namespace torvik::app
