/*
 * Passes the kernel a hint for the whole huge pages within a buffer and ignores the result.
 */
#include "platform/text/large_text.h"

#include <sys/mman.h>

#include <cstdint>

namespace torvik::text {

void AdviseHugePages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Rounding inward leaves neighbouring memory out: 3 to 9 MiB becomes 4 to 8.
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace torvik::text
