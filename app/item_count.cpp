#include "app/item_count.h"

#include <mutex>

namespace torvik::app {
namespace {

// Guards g_itemCount. A leaf lock: nothing else is taken while it is held, so it may be
// taken under the project lock.
std::mutex g_itemCountLock;
int g_itemCount = 0;

}  // namespace

void AdjustItemCount(int delta) {
    std::lock_guard lock(g_itemCountLock);
    g_itemCount += delta;
}

int GetItemCount() {
    std::lock_guard lock(g_itemCountLock);
    return g_itemCount;
}

}  // namespace torvik::app
