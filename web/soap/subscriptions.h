// File: web/soap/subscriptions.h
//
// The polled subscriptions of XML-DA clients: each remembers, per subscribed item, the value
// and quality last reported to it, so a poll reports only what changed. Nothing is sampled
// between polls. A subscription not polled within its lifetime lapses and is deleted by the
// next purge (each Subscribe runs one, and the web thread runs one every second); until then
// polls still find it. The registry is bounded by its limits.
//
//   CVSubscriptionList registry(clock);
//   std::uint32_t handle = registry.Add(std::move(subscription));
//   registry.WithSubscription(handle, [&](CVSubscription& s) { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/variant.h"
#include "platform/system/tick_count.h"

namespace torvik::web::soap {

// A subscription that is not polled lapses after its client's ping rate, at least this long.
inline constexpr com::DWORD kMinimumLifetimeMilliseconds = 15000;
// Handles lie in 1 .. kMaxSubscriptionHandle.
inline constexpr std::uint32_t kMaxSubscriptionHandle = 2147483647;

// What the registry holds at most, so that clients cannot grow the service without bound.
struct SubscriptionLimits {
    std::size_t maxSubscriptions = 1000;
    std::size_t maxItemsPerSubscription = 100000;
    std::size_t maxItemsInAll = 200000;
    // The longest lifetime a ping rate can ask for.
    com::DWORD maxLifetimeMilliseconds = 3600000;
};

struct CVSubscribedItem {
    std::wstring itemName;  // as requested
    std::wstring clientItemHandle;
    com::Variant lastValue;        // the value last reported; empty at first
    com::WORD lastQuality = 0x40;  // the quality last reported; uncertain at first
};

struct CVSubscription {
    com::DWORD lifetime = 0;  // milliseconds
    std::vector<CVSubscribedItem> items;
};

// The lifetime of a subscription asking for `pingRateMilliseconds` (XML-DA's unit): at least
// kMinimumLifetimeMilliseconds, at most `maxLifetime`.
com::DWORD SubscriptionLifetime(std::int32_t pingRateMilliseconds, com::DWORD maxLifetime);

// Whether two values compare equal for change detection: same type, not an array, and equal
// contents for the scalar types the hub knows (texts character by character, two absent
// texts equal); any other type never compares equal.
bool ValuesEqual(const com::VARIANT& a, const com::VARIANT& b);

// The registry of live subscriptions. A handle is found in constant time, and a purge costs
// only the subscriptions that lapse, so the web thread may purge as often as it likes. Every
// operation holds the registry's lock for its whole duration, so any thread may use it.
class CVSubscriptionList {
public:
    explicit CVSubscriptionList(const system::IClock& clock, SubscriptionLimits limits = {})
        : m_clock(clock), m_limits(limits) {}

    const SubscriptionLimits& Limits() const { return m_limits; }

    // Gives `subscription` a handle unused among the live ones, stamps its activity now and
    // keeps it. Returns the handle, or 0 (and keeps nothing) when that would pass a limit.
    std::uint32_t Add(CVSubscription subscription);
    // Calls `use` with the subscription of `handle` under the lock, its activity stamped now;
    // false (and no call) when there is none. `use` must not change the item list.
    bool WithSubscription(std::int32_t handle, const std::function<void(CVSubscription&)>& use);
    // Deletes the subscription of `handle`, if any.
    void Remove(std::int32_t handle);
    // Deletes every subscription that has gone unpolled for its lifetime.
    void Purge();
    void Clear();
    std::size_t Size() const;
    std::size_t ItemCount() const;

private:
    using Deadlines = std::multimap<std::uint64_t, std::uint32_t>;
    struct Entry {
        CVSubscription subscription;
        Deadlines::iterator deadline;
    };
    // Milliseconds since the registry's first use, from the 32-bit tick counter: it is read at
    // least every few seconds by the purge timer, far more often than the counter wraps.
    std::uint64_t Now();
    void Stamp(Entry& entry, std::uint64_t now);
    void Erase(std::unordered_map<std::uint32_t, Entry>::iterator entry);

    const system::IClock& m_clock;
    const SubscriptionLimits m_limits;
    // Guards the fields below. Taken by the web thread (and any other user) for one whole
    // operation; after the project lock when both are held, never with an item's value lock
    // taken first.
    mutable std::mutex m_lock;
    std::unordered_map<std::uint32_t, Entry> m_entries;
    Deadlines m_deadlines;  // lapse time -> handle, one per entry
    std::size_t m_itemCount = 0;
    std::uint32_t m_lastHandle = 0;
    bool m_started = false;
    com::DWORD m_lastTick = 0;
    std::uint64_t m_now = 0;
};

}  // namespace torvik::web::soap
