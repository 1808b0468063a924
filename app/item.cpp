#include "app/item.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/group.h"
#include "app/project_index.h"
#include "app/values.h"
#include "platform/text/code_page.h"

namespace torvik::app {
namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

com::FILETIME SystemTimeNow() {
    using Intervals = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    const auto sinceUnixEpoch =
        std::chrono::duration_cast<Intervals>(std::chrono::system_clock::now().time_since_epoch());
    return com::FileTimeFromUInt64(kFileTimeUnixEpoch +
                                   static_cast<std::uint64_t>(sinceUnixEpoch.count()));
}

std::string TagName(std::wstring_view itemId) {
    std::string name = text::WideToCodePage(itemId, text::kCodePageAnsi);
    if (name.size() > kMaxTagNameBytes) {
        name.resize(kMaxTagNameBytes);
    }
    return name;
}

// The last release of an item's pin and the item's destruction meet here, so that the
// releasing thread is done with the item before it can be freed. A leaf lock.
std::mutex g_pinLock;
std::condition_variable g_pinReleased;

}  // namespace

CVItem::CVItem(CVGroup* group) : m_group(group), m_timestamp(SystemTimeNow()) {
    LoadQualityTexts();
}

CVItem::~CVItem() {
    // No pin can be taken any more: pins are taken only while the item is linked.
    if (m_pins.load() != 0) {
        std::unique_lock lock(g_pinLock);
        g_pinReleased.wait(lock, [this] { return m_pins.load() == 0; });
    }
    if (m_tag != 0) {
        HubTags().RemoveTag(m_tag);
    }
}

ItemPin::ItemPin(CVItem& item) : m_item(&item) {
    m_item->m_pins.fetch_add(1);
}

ItemPin::~ItemPin() {
    std::lock_guard lock(g_pinLock);
    if (m_item->m_pins.fetch_sub(1) == 1) {
        g_pinReleased.notify_all();
    }
}

void CVItem::SetItemID(std::wstring_view itemId) {
    SetText(kItemIdText, itemId);
}

void CVItem::SetAccessPath(std::wstring_view path) {
    SetText(kAccessPathText, path);
}

void CVItem::SetDescription(std::wstring_view text) {
    SetText(kDescriptionText, text);
}

void CVItem::SetText(std::size_t index, std::wstring_view value) {
    // Built before the lock is taken; the old texts are freed after it is released.
    Texts texts = m_texts;
    texts.Set(index, value);
    ProjectIndex* project = IsLinked() ? m_group->Project() : nullptr;
    if (project == nullptr) {
        std::swap(m_texts, texts);
        return;
    }
    // The index files the item under its ItemID.
    const bool refile = index == kItemIdText;
    std::lock_guard lock(project->Lock());
    if (refile) {
        project->RemoveItem(*this);
    }
    std::swap(m_texts, texts);
    if (refile) {
        project->AddItem(*this);
    }
}

void CVItem::PublishTag() {
    const std::string name = TagName(ItemID());
    const bool writable = AccessRights() != kAccessReadable;
    std::lock_guard lock(m_valueLock);
    m_tag = HubTags().CreateTag(name, m_value, kQualityUncertain, writable, this);
}

com::HRESULT CVItem::UpdateValue(const com::VARIANT& value, com::WORD quality) {
    return StoreUpdate(value, quality, nullptr);
}

com::HRESULT CVItem::UpdateValue(const com::VARIANT& value, com::WORD quality,
                                 com::FILETIME timestamp) {
    return StoreUpdate(value, quality, &timestamp);
}

com::HRESULT CVItem::StoreUpdate(const com::VARIANT& value, com::WORD quality,
                                 const com::FILETIME* timestamp) {
    // Copied before the lock is taken, and the old value freed after it is released, so
    // that readers wait only for the swap.
    com::Variant copy;
    TORVIK_RETURN_IF_FAILED(com::VariantCopy(&copy, &value));
    com::Variant old;
    std::lock_guard lock(m_valueLock);
    m_value.Detach(&old);
    copy.Detach(&m_value);
    m_quality = quality;
    m_timestampPresent = timestamp != nullptr;
    if (timestamp != nullptr) {
        m_timestamp = *timestamp;
    }
    ++m_updateCount;
    if (m_tag != 0) {
        HubTags().UpdateTag(m_tag, m_value, m_quality, m_timestamp);
    }
    return com::S_OK;
}

void CVItem::Reset() {
    com::Variant old;
    std::lock_guard lock(m_valueLock);
    SetAdded(false);
    m_quality = kQualityOutOfService;
    m_updateCount = 0;
    m_timestampPresent = false;
    m_value.Detach(&old);
    // The tag keeps its last value but takes the item's quality, so that clients of the
    // hub's server see the same as XML-DA clients: no longer good.
    if (m_tag != 0) {
        HubTags().UpdateTag(m_tag, old, m_quality, m_timestamp);
    }
}

com::HRESULT CVItem::CopyValue(com::VARIANT* dest) const {
    std::lock_guard lock(m_valueLock);
    return com::VariantCopy(dest, &m_value);
}

ItemState CVItem::ReadState() const {
    ItemState state;
    std::lock_guard lock(m_valueLock);
    if (com::FAILED(com::VariantCopy(&state.value, &m_value))) {
        (void)state.value.Clear();
    }
    state.quality = m_quality;
    state.timestamp = m_timestamp;
    state.timestampPresent = m_timestampPresent;
    return state;
}

com::VARTYPE CVItem::ValueType() const {
    std::lock_guard lock(m_valueLock);
    return m_value.vt;
}

com::WORD CVItem::Quality() const {
    std::lock_guard lock(m_valueLock);
    return m_quality;
}

std::uint32_t CVItem::GetUpdateCount() const {
    std::lock_guard lock(m_valueLock);
    return m_updateCount;
}

std::wstring CVItem::GetValueText() const {
    std::lock_guard lock(m_valueLock);
    return ItemValueText(m_value, ItemID(), Added());
}

std::wstring CVItem::GetQualityText() const {
    std::lock_guard lock(m_valueLock);
    return std::wstring(QualityText(m_quality, Added()));
}

std::wstring CVItem::GetTimestampText() const {
    std::lock_guard lock(m_valueLock);
    return TimestampText(m_timestamp, m_timestampPresent);
}

com::FILETIME CVItem::Timestamp(bool* present) const {
    std::lock_guard lock(m_valueLock);
    if (present != nullptr) {
        *present = m_timestampPresent;
    }
    return m_timestamp;
}

}  // namespace torvik::app
