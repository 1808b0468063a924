// File: app/value_lock.h
//
// The lock of one item's value: a mutex of four bytes, since a project holds one per item and
// std::mutex takes forty. It is the classic three-state futex lock (free, held, held with
// waiters) on C++20 atomic waiting: an uncontended lock and unlock is one atomic operation
// each, and a waiter sleeps in the kernel rather than spinning.
//
//   std::lock_guard lock(m_valueLock);
//
// Not recursive. Lockable, so std::lock_guard and std::unique_lock take it.
#pragma once

#include <atomic>
#include <cstdint>

namespace torvik::app {

class ValueLock {
public:
    void lock() {
        std::uint32_t state = kFree;
        if (m_state.compare_exchange_strong(state, kHeld, std::memory_order_acquire))
            return;
        if (state != kContended)
            state = m_state.exchange(kContended, std::memory_order_acquire);
        while (state != kFree) {
            m_state.wait(kContended, std::memory_order_relaxed);
            state = m_state.exchange(kContended, std::memory_order_acquire);
        }
    }
    bool try_lock() {
        std::uint32_t state = kFree;
        return m_state.compare_exchange_strong(state, kHeld, std::memory_order_acquire);
    }
    void unlock() {
        if (m_state.exchange(kFree, std::memory_order_release) == kContended)
            m_state.notify_one();
    }

private:
    static constexpr std::uint32_t kFree = 0;
    static constexpr std::uint32_t kHeld = 1;
    static constexpr std::uint32_t kContended = 2;  // held, and someone may be waiting
    std::atomic<std::uint32_t> m_state{kFree};
};

}  // namespace torvik::app
