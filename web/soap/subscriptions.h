// File: web/soap/subscriptions.h
//
// The polled subscriptions of XML-DA clients: each remembers, per subscribed item, the value
// and quality last reported to it, so a poll reports only what changed. Nothing is sampled
// between polls. A subscription not polled within its lifetime lapses and is deleted by the
// purge that the next Subscribe runs; until then polls still find it.
//
//   CVSubscriptionList registry(clock);
//   std::uint32_t handle = registry.Add(std::move(subscription));
//   registry.WithSubscription(handle, [&](CVSubscription& s) { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "platform/system/tick_count.h"

namespace torvik::web::soap {

// A subscription that is not polled lapses after the greater of its ping rate and this many
// seconds.
inline constexpr std::int32_t kMinimumPingRateSeconds = 15;
// Handles lie in 1 .. kMaxSubscriptionHandle.
inline constexpr std::uint32_t kMaxSubscriptionHandle = 2147483647;

struct CVSubscribedItem {
    std::wstring itemName;  // as requested
    std::wstring clientItemHandle;
    com::Variant lastValue;        // the value last reported; empty at first
    com::WORD lastQuality = 0x40;  // the quality last reported; uncertain at first
};

struct CVSubscription {
    com::DWORD lastActivity = 0;  // tick count of the creation or the last poll
    com::DWORD lifetime = 0;      // milliseconds
    std::vector<CVSubscribedItem> items;
};

// The lifetime of a subscription asking for `pingRateSeconds`: at least 15 s, in
// milliseconds; rates whose product leaves 32 bits get the longest lifetime there is.
com::DWORD SubscriptionLifetime(std::int32_t pingRateSeconds);

// Whether two values compare equal for change detection: same type, not an array, and equal
// contents for the scalar types the hub knows (texts character by character, two absent
// texts equal); any other type never compares equal.
bool ValuesEqual(const com::VARIANT& a, const com::VARIANT& b);

// The registry of live subscriptions, in order of creation. Every operation holds its lock
// for its whole duration, so any thread may use it.
class CVSubscriptionList {
public:
    explicit CVSubscriptionList(const system::IClock& clock) : m_clock(clock) {}

    // Gives `subscription` a handle unused among the live ones, stamps its activity now and
    // appends it. Returns the handle.
    std::uint32_t Add(CVSubscription subscription);
    // Calls `use` with the subscription of `handle` under the lock, its activity stamped now;
    // false (and no call) when there is none.
    bool WithSubscription(std::int32_t handle, const std::function<void(CVSubscription&)>& use);
    // Deletes the subscription of `handle`, if any.
    void Remove(std::int32_t handle);
    // Deletes every subscription that has lapsed.
    void Purge();
    void Clear();
    std::size_t Size() const;

private:
    struct Entry {
        std::uint32_t handle;
        CVSubscription subscription;
    };
    com::DWORD Now() const;
    bool Lapsed(CVSubscription& subscription, com::DWORD now) const;
    bool HandleInUse(std::uint32_t handle) const;

    const system::IClock& m_clock;
    // Guards the fields below. Taken by the web thread (and any other user) for one whole
    // operation; after the project lock when both are held, never with an item's value lock
    // taken first.
    mutable std::mutex m_lock;
    std::list<Entry> m_entries;
    std::uint32_t m_lastHandle = 0;
};

}  // namespace torvik::web::soap
