/*
 * Keeps polled subscriptions by handle and drops those whose clients stop polling. Two containers
 * under one lock mirror each other: a hash map from handle to entry, and a multimap from lapse
 * time to handle, with the entry holding an iterator to its place in the multimap. Add and
 * WithSubscription move an entry's lapse time forward through Stamp, and Purge takes lapsed ones
 * from the front. Stamp, Now and Erase expect the caller to hold the lock already.
 */
#include "web/soap/subscriptions.h"

#include <algorithm>

#include "platform/com/bstr.h"

namespace torvik::web::soap {

// Negative rates become 0 before the cast, which would otherwise turn -1 into the largest
// lifetime. The minimum is applied last, so it wins even over a smaller maxLifetime. With a
// maximum of 3600000, a rate of 0 gives 15000, 60000 stays, and 7200000 gives 3600000.
com::DWORD SubscriptionLifetime(std::int32_t pingRateMilliseconds, com::DWORD maxLifetime) {
    const auto asked = static_cast<com::DWORD>(std::max<std::int32_t>(pingRateMilliseconds, 0));
    return std::max(kMinimumLifetimeMilliseconds, std::min(asked, maxLifetime));
}

bool ValuesEqual(const com::VARIANT& a, const com::VARIANT& b) {
    if (a.vt != b.vt || (a.vt & com::VT_ARRAY) != 0) {
        return false;
    }
    switch (a.vt) {
        case com::VT_EMPTY:
            return true;
        case com::VT_I2:
        case com::VT_UI2:
        case com::VT_BOOL:
            return a.uiVal == b.uiVal;
        case com::VT_I4:
        case com::VT_UI4:
            return a.ulVal == b.ulVal;
        // Floating point values compare by ==, so NaN differs even from itself and counts as
        // changed at every comparison.
        case com::VT_R4:
            return a.fltVal == b.fltVal;
        case com::VT_R8:
            return a.dblVal == b.dblVal;
        case com::VT_DATE:
            return a.date == b.date;
        case com::VT_CY:
            return a.cyVal.int64 == b.cyVal.int64;
        case com::VT_I1:
        case com::VT_UI1:
            return a.bVal == b.bVal;
        case com::VT_BSTR:
            // With at least one text absent, the pointers are equal only when both are; an absent
            // text thus differs from an empty one that is allocated.
            if (a.bstrVal == nullptr || b.bstrVal == nullptr) {
                return a.bstrVal == b.bstrVal;
            }
            return com::BstrView(a.bstrVal) == com::BstrView(b.bstrVal);
        default:
            return false;
    }
}

std::uint32_t CVSubscriptionList::Add(CVSubscription subscription) {
    std::lock_guard lock(m_lock);
    const std::size_t items = subscription.items.size();
    if (m_entries.size() >= m_limits.maxSubscriptions || items > m_limits.maxItemsPerSubscription ||
        m_itemCount + items > m_limits.maxItemsInAll) {
        return 0;
    }
    // Handles count up from the last one given, wrap from 2147483647 to 1 and skip live ones, so 0
    // stays free to mean failure.
    std::uint32_t handle = m_lastHandle;
    do {
        handle = handle >= kMaxSubscriptionHandle ? 1 : handle + 1;
    } while (m_entries.contains(handle));
    m_lastHandle = handle;
    Entry& entry = m_entries[handle];
    entry.subscription = std::move(subscription);
    // The end iterator tells Stamp that there is no old deadline to remove. Stamp then files the
    // new one under handle 0, which is replaced with the real handle just below.
    entry.deadline = m_deadlines.end();
    Stamp(entry, Now());
    entry.deadline->second = handle;
    m_itemCount += items;
    return handle;
}

bool CVSubscriptionList::WithSubscription(std::int32_t handle,
                                          const std::function<void(CVSubscription&)>& use) {
    std::lock_guard lock(m_lock);
    if (handle <= 0) {
        return false;
    }
    const auto found = m_entries.find(static_cast<std::uint32_t>(handle));
    if (found == m_entries.end()) {
        return false;
    }
    // Stamping before the call revives a subscription that has lapsed but is not yet purged. The
    // lock is not recursive, so `use` must not call back into the registry.
    Stamp(found->second, Now());
    use(found->second.subscription);
    return true;
}

void CVSubscriptionList::Remove(std::int32_t handle) {
    std::lock_guard lock(m_lock);
    if (handle <= 0) {
        return;
    }
    const auto found = m_entries.find(static_cast<std::uint32_t>(handle));
    if (found != m_entries.end()) {
        Erase(found);
    }
}

void CVSubscriptionList::Purge() {
    std::lock_guard lock(m_lock);
    const std::uint64_t now = Now();
    // The multimap is sorted by lapse time, so the loop ends at the first deadline still ahead. A
    // lifetime of 15000 stamped at 1000 lapses at exactly 16000.
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        Erase(m_entries.find(m_deadlines.begin()->second));
    }
}

void CVSubscriptionList::Clear() {
    std::lock_guard lock(m_lock);
    m_entries.clear();
    m_deadlines.clear();
    m_itemCount = 0;
}

std::size_t CVSubscriptionList::Size() const {
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

std::size_t CVSubscriptionList::ItemCount() const {
    std::lock_guard lock(m_lock);
    return m_itemCount;
}

// The first call returns 0 and merely records the tick. Later calls add the unsigned difference:
// from 4294967290 to 10 is 16 milliseconds.
std::uint64_t CVSubscriptionList::Now() {
    const com::DWORD tick = m_clock.TickCount();
    if (m_started) {
        m_now += static_cast<com::DWORD>(tick - m_lastTick);  // modulo 2^32: wraps are counted
    }
    m_started = true;
    m_lastTick = tick;
    return m_now;
}

void CVSubscriptionList::Stamp(Entry& entry, std::uint64_t now) {
    std::uint32_t handle = 0;
    if (entry.deadline != m_deadlines.end()) {
        handle = entry.deadline->second;
        m_deadlines.erase(entry.deadline);
    }
    entry.deadline = m_deadlines.emplace(now + entry.subscription.lifetime, handle);
}

// The map entry goes last, since the item count and the deadline iterator are read from it.
void CVSubscriptionList::Erase(std::unordered_map<std::uint32_t, Entry>::iterator entry) {
    m_itemCount -= entry->second.subscription.items.size();
    m_deadlines.erase(entry->second.deadline);
    m_entries.erase(entry);
}

}  // namespace torvik::web::soap
