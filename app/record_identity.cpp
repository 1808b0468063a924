#include "app/record_identity.h"

#include <mutex>
#include <unordered_map>

namespace torvik::app {
namespace {

struct Registered {
    RecordKind kind;
    void* record;
};

// Guards the registry below. A leaf lock, taken by record construction and destruction and
// by handle look-ups on notification threads; nothing else is taken while it is held.
std::mutex g_registryLock;
std::unordered_map<std::uint32_t, Registered> g_registry;
std::uint32_t g_lastValue = 0;

}  // namespace

RecordIdentity::RecordIdentity(RecordKind kind, void* record) {
    std::lock_guard lock(g_registryLock);
    // After a wrap the counter skips 0 and every value still in use.
    do {
        ++g_lastValue;
    } while (g_lastValue == 0 || g_registry.contains(g_lastValue));
    m_value = g_lastValue;
    g_registry.emplace(m_value, Registered{kind, record});
}

RecordIdentity::~RecordIdentity() {
    std::lock_guard lock(g_registryLock);
    g_registry.erase(m_value);
}

void* FindRecord(RecordKind kind, std::uint32_t value) {
    std::lock_guard lock(g_registryLock);
    const auto found = g_registry.find(value);
    if (found == g_registry.end() || found->second.kind != kind) {
        return nullptr;
    }
    return found->second.record;
}

}  // namespace torvik::app
