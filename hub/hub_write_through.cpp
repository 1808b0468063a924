/*
 * Passes a hub client's write on to the source server while the item and the document are held in
 * place under it. CreateTag and RemoveTag keep the record of tagged items; HubWriteCallback
 * reaches the installed HubWriteThrough through a global pointer and calls Write, whose Use raises
 * two counts, one for the item and one overall. RemoveTag waits for the first and Drain for the
 * second, on a condition variable that also ends the pauses between attempts. Counts, flags and
 * the document pointer change only under m_mutex.
 */
#include "hub/hub_write_through.h"

#include <atomic>

#include "app/event_log.h"
#include "platform/text/format.h"

namespace torvik::hub {
namespace {

std::atomic<HubWriteThrough*> g_writeThrough{nullptr};

// What CreateTag answers when no tag was made: none of the item's writes can come.
bool IsTag(app::TagHandle tag) {
    return tag != 0 && tag != static_cast<app::TagHandle>(-1);
}

}  // namespace

// One write-through's hold on a tagged item: while it lives, the item's tag removal waits,
// and so does Drain.
class HubWriteThrough::Use {
public:
    Use(HubWriteThrough& owner, void* userData) : m_owner(owner), m_item(userData) {
        std::lock_guard lock(m_owner.m_mutex);
        const auto found = m_owner.m_items.find(userData);
        // Checked under the same lock that raises the counts, so a removal cannot slip in between
        // the check and the claim.
        if (m_owner.m_draining || m_owner.m_document == nullptr || found == m_owner.m_items.end() ||
            found->second.going) {
            // Null also tells the destructor that no count was raised.
            m_item = nullptr;
            return;
        }
        ++found->second.writers;
        ++m_owner.m_writers;
        m_document = m_owner.m_document;
    }
    ~Use() {
        if (m_item == nullptr) {
            return;
        }
        std::lock_guard lock(m_owner.m_mutex);
        --m_owner.m_items.at(m_item).writers;
        --m_owner.m_writers;
        // Wakes all, since removals, Drain and pausing writes wait on this one condition variable
        // for different things.
        m_owner.m_changed.notify_all();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    // The item, alive while the use lasts; null when the write is refused.
    app::CVItem* Item() const { return static_cast<app::CVItem*>(m_item); }
    // The document, alive while the use lasts.
    const app::CVDocument& Document() const { return *m_document; }

private:
    HubWriteThrough& m_owner;
    void* m_item;
    const app::CVDocument* m_document = nullptr;
};

HubWriteThrough::HubWriteThrough(app::IHubTags& tags, WriteThroughServices services)
    : m_tags(tags), m_services(std::move(services)) {
    g_writeThrough.store(this);
}

HubWriteThrough::~HubWriteThrough() {
    // Cleared first, so that callbacks arriving during the drain find no write-through instead of
    // starting on this one.
    g_writeThrough.store(nullptr);
    Drain();
}

app::TagHandle HubWriteThrough::CreateTag(std::string_view name, const com::VARIANT& value,
                                          com::WORD quality, bool writable, void* userData) {
    const app::TagHandle tag = m_tags.CreateTag(name, value, quality, writable, userData);
    if (IsTag(tag) && userData != nullptr) {
        std::lock_guard lock(m_mutex);
        m_itemOfTag[tag] = userData;
        // Leaves an entry that already exists as it is, with its count of writers.
        m_items.try_emplace(userData);
    }
    return tag;
}

void HubWriteThrough::UpdateTag(app::TagHandle tag, const com::VARIANT& value, com::WORD quality,
                                com::FILETIME timestamp) {
    m_tags.UpdateTag(tag, value, quality, timestamp);
}

void HubWriteThrough::RemoveTag(app::TagHandle tag) {
    {
        std::unique_lock lock(m_mutex);
        const auto found = m_itemOfTag.find(tag);
        if (found != m_itemOfTag.end()) {
            const void* item = found->second;
            TaggedItem& tagged = m_items.at(item);
            tagged.going = true;
            m_changed.notify_all();
            // The wait releases the mutex, which the leaving writers need to lower their count.
            // The reference stays good if other tags are added meanwhile, as an unordered_map
            // keeps its elements in place when it rehashes; iterators do not survive that, so the
            // erasing below goes by key.
            m_changed.wait(lock, [&tagged] { return tagged.writers == 0; });
            m_items.erase(item);
            m_itemOfTag.erase(tag);
        }
    }
    // Called with the mutex released. A late callback for this item finds no entry and is refused.
    m_tags.RemoveTag(tag);
}

void HubWriteThrough::SetDocument(const app::CVDocument* document) {
    std::lock_guard lock(m_mutex);
    m_document = document;
}

void HubWriteThrough::Drain() {
    std::unique_lock lock(m_mutex);
    // Never reset, so each later Use is refused.
    m_draining = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_writers == 0; });
    m_document = nullptr;
}

com::HRESULT HubWriteThrough::Write(void* userData, const com::VARIANT& value) {
    // Held until the return, across all attempts and pauses, so neither the removal of the tag nor
    // Drain can finish before this write does.
    const Use use(*this, userData);
    app::CVItem* item = use.Item();
    if (item == nullptr) {
        // No item, one whose tag is going, or the hub is closing: the value goes nowhere.
        app::AddEvent(app::kEventError, kWriteErrorText);
        return com::E_FAIL;
    }
    if (item->Group() == nullptr) {
        return com::S_OK;
    }
    // With three attempts that all fail, the pauses follow attempts 1 and 2, so the write takes
    // about two seconds plus the calls themselves. Going is asked again before each attempt, so a
    // pause that was cut short leads to the lost-value event and not to another try.
    for (int attempt = 1; attempt <= kWriteThroughAttempts && !Going(*item); ++attempt) {
        const bool written = use.Document().WebWriteMode() == app::kWebWriteAsync20
                                 ? m_services.writes->WriteItemAsync20(*item, value)
                                 : m_services.writes->WriteItemSync(*item, value);
        if (written) {
            // Logged with the error kind, as operators of the hub know it.
            app::AddEvent(app::kEventError, kWriteOkText);
            return com::S_OK;
        }
        if (attempt < kWriteThroughAttempts) {
            Pause(*item);
        }
    }
    // The client's write succeeds also when every attempt failed; the operator sees the loss.
    app::AddEvent(app::kEventError, text::Format(kWriteLostFormat, item->ItemID()));
    return com::S_OK;
}

void HubWriteThrough::Pause(app::CVItem& item) {
    if (m_services.pause) {
        m_services.pause(kWriteThroughPause);
        return;
    }
    std::unique_lock lock(m_mutex);
    // The entry cannot vanish during the wait: the caller's Use counts as a writer, and RemoveTag
    // erases only at zero.
    const TaggedItem& tagged = m_items.at(&item);
    m_changed.wait_for(lock, kWriteThroughPause,
                       [this, &tagged] { return m_draining || tagged.going; });
}

bool HubWriteThrough::Going(const app::CVItem& item) const {
    std::lock_guard lock(m_mutex);
    return m_draining || m_items.at(&item).going;
}

void HubWriteCallback(void* userData, com::VARIANT* value, com::HRESULT* result) {
    // Turns an exception into a failure result, so that none travels into the toolkit that made
    // the call.
    try {
        HubWriteThrough* writeThrough = g_writeThrough.load();
        const com::HRESULT hr = writeThrough == nullptr || value == nullptr
                                    ? com::S_OK
                                    : writeThrough->Write(userData, *value);
        if (result != nullptr) {
            *result = hr;
        }
    } catch (...) {
        if (result != nullptr) {
            *result = com::E_FAIL;
        }
    }
}

}  // namespace torvik::hub
