#include "web/soap/subscriptions.h"

#include <algorithm>
#include <limits>

#include "platform/com/bstr.h"

namespace torvik::web::soap {

com::DWORD SubscriptionLifetime(std::int32_t pingRateSeconds) {
    const std::uint64_t seconds = static_cast<std::uint64_t>(
        std::max<std::int32_t>(pingRateSeconds, kMinimumPingRateSeconds));
    return static_cast<com::DWORD>(
        std::min<std::uint64_t>(seconds * 1000, std::numeric_limits<com::DWORD>::max()));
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
    subscription.lastActivity = Now();
    std::uint32_t handle = m_lastHandle;
    do {
        handle = handle >= kMaxSubscriptionHandle ? 1 : handle + 1;
    } while (HandleInUse(handle));
    m_lastHandle = handle;
    m_entries.push_back({handle, std::move(subscription)});
    return handle;
}

bool CVSubscriptionList::WithSubscription(std::int32_t handle,
                                          const std::function<void(CVSubscription&)>& use) {
    std::lock_guard lock(m_lock);
    for (Entry& entry : m_entries) {
        if (static_cast<std::int64_t>(entry.handle) == handle) {
            entry.subscription.lastActivity = Now();
            use(entry.subscription);
            return true;
        }
    }
    return false;
}

void CVSubscriptionList::Remove(std::int32_t handle) {
    std::lock_guard lock(m_lock);
    m_entries.remove_if(
        [handle](const Entry& entry) { return static_cast<std::int64_t>(entry.handle) == handle; });
}

void CVSubscriptionList::Purge() {
    std::lock_guard lock(m_lock);
    const com::DWORD now = Now();
    m_entries.remove_if([&](Entry& entry) { return Lapsed(entry.subscription, now); });
}

void CVSubscriptionList::Clear() {
    std::lock_guard lock(m_lock);
    m_entries.clear();
}

std::size_t CVSubscriptionList::Size() const {
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

com::DWORD CVSubscriptionList::Now() const {
    // An activity of 0 means "lapsed": a subscription stamped at tick 0 is stamped 1 instead,
    // so that it is not purged the moment it was made.
    return std::max<com::DWORD>(m_clock.TickCount(), 1);
}

bool CVSubscriptionList::Lapsed(CVSubscription& subscription, com::DWORD now) const {
    if (subscription.lastActivity == 0) {
        return true;
    }
    if (now < subscription.lastActivity) {
        // The counter has wrapped: count the lifetime afresh from here.
        subscription.lastActivity = now;
        return false;
    }
    return now - subscription.lastActivity >= subscription.lifetime;
}

bool CVSubscriptionList::HandleInUse(std::uint32_t handle) const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [handle](const Entry& entry) { return entry.handle == handle; });
}

}  // namespace torvik::web::soap
