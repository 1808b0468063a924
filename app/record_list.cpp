/*
 * Draws each link stamp from one atomic counter, starting at 1.
 */
#include "app/record_list.h"

#include <atomic>

namespace torvik::app {

std::uint64_t NextLinkSequence() {
    static std::atomic<std::uint64_t> s_last{0};
    return s_last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace torvik::app
