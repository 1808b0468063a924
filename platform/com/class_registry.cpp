/*
 * Keeps the process's table of classes, category descriptions and the current remote activator,
 * all guarded by one mutex. RegisterClass admits an entry only if its CLSID and ProgIDs are
 * unused, and the lookups rely on that by stopping at the first match. Lookups return copies, so
 * callers run factories and activators after the lock is released. The free functions at the end
 * translate between ProgIDs and CLSIDs through the single Instance().
 */
#include "platform/com/class_registry.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "platform/com/detail/case_fold.h"
#include "platform/com/task_memory.h"

namespace torvik::com {
namespace {

bool ContainsAny(const std::vector<CATID>& haystack, const std::vector<CATID>& needles) {
    return std::any_of(needles.begin(), needles.end(), [&](const CATID& needle) {
        return std::find(haystack.begin(), haystack.end(), needle) != haystack.end();
    });
}

bool ContainsAll(const std::vector<CATID>& haystack, const std::vector<CATID>& needles) {
    return std::all_of(needles.begin(), needles.end(), [&](const CATID& needle) {
        return std::find(haystack.begin(), haystack.end(), needle) != haystack.end();
    });
}

// Either form of the ProgID matches, without regard to case. An empty `progId` would match a class
// that lacks one of the two, so callers rule that out first.
bool NamesProgId(const ClassRegistration& registration, std::wstring_view progId) {
    return detail::EqualsIgnoringCase(registration.progId, progId) ||
           detail::EqualsIgnoringCase(registration.versionIndependentProgId, progId);
}

// Compares both new names with both existing names, so a class holding "Sim.Server.1" and
// "Sim.Server" blocks a new one whose versioned name is "sim.server". Empty names are skipped;
// otherwise two classes without ProgIDs would clash.
bool SharesAProgId(const ClassRegistration& existing, const ClassRegistration& added) {
    return (!added.progId.empty() && NamesProgId(existing, added.progId)) ||
           (!added.versionIndependentProgId.empty() &&
            NamesProgId(existing, added.versionIndependentProgId));
}

}  // namespace

ClassRegistry& ClassRegistry::Instance() {
    static ClassRegistry registry;
    return registry;
}

// Registers the categories manager like any other class, so it is found and created the same way.
// Its factory captures `this`, so a copy of that registration must not be used after the registry
// is gone.
ClassRegistry::ClassRegistry() : m_remote(std::make_shared<UnreachableRemoteActivator>()) {
    ClassRegistration manager;
    manager.clsid = CLSID_StdComponentCategoriesMgr;
    manager.description = L"Component Categories Manager";
    manager.factory = [this]() -> ComPtr<IUnknown> {
        return ComPtr<IUnknown>(MakeComponentCategoriesManager(*this));
    };
    ClassCookie cookie = 0;
    (void)RegisterClass(std::move(manager), &cookie);  // the registry is empty: cannot clash
}

// On failure the cookie stays 0 and the table is unchanged. A clash of CLSID or ProgID gives
// E_INVALIDARG; registering again does not replace the old entry.
HRESULT ClassRegistry::RegisterClass(ClassRegistration registration, ClassCookie* cookie) {
    if (cookie == nullptr)
        return E_POINTER;
    *cookie = 0;
    if (!registration.factory)
        return E_INVALIDARG;
    // The lock covers both the clash check and the insertion, so two threads cannot both add the
    // same class.
    std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_classes) {
        if (entry.registration.clsid == registration.clsid ||
            SharesAProgId(entry.registration, registration)) {
            return E_INVALIDARG;
        }
    }
    *cookie = m_nextCookie++;
    // The cookie comes from a counter, not from the position in the table, so it still finds its
    // entry after others are erased.
    m_classes.push_back(Entry{*cookie, std::move(registration)});
    return S_OK;
}

HRESULT ClassRegistry::UnregisterClass(ClassCookie cookie) {
    Entry removed;  // destroyed after the lock: the factory may hold objects of its own
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_classes.begin(), m_classes.end(),
                                    [&](const Entry& entry) { return entry.cookie == cookie; });
    if (found == m_classes.end())
        return E_INVALIDARG;
    // Moved out before the erase, so that what the factory holds is not released under the lock.
    removed = std::move(*found);
    m_classes.erase(found);
    return S_OK;
}

// Registering the same category again replaces its description.
void ClassRegistry::RegisterCategory(REFCATID catid, std::wstring description) {
    std::lock_guard lock(m_mutex);
    m_categoryNames[catid] = std::move(description);
}

std::optional<std::wstring> ClassRegistry::CategoryDescription(REFCATID catid) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_categoryNames.find(catid);
    if (found == m_categoryNames.end())
        return std::nullopt;
    return found->second;
}

// Collects described categories first, then those that classes mention. `seen` drops repeats while
// the vector keeps the order of first appearance.
std::vector<CATID> ClassRegistry::Categories() const {
    std::lock_guard lock(m_mutex);
    std::unordered_set<CATID> seen;
    std::vector<CATID> categories;
    const auto add = [&](const CATID& catid) {
        if (seen.insert(catid).second)
            categories.push_back(catid);
    };
    for (const auto& [catid, name] : m_categoryNames)
        add(catid);
    for (const Entry& entry : m_classes) {
        for (const CATID& catid : entry.registration.implementedCategories)
            add(catid);
        for (const CATID& catid : entry.registration.requiredCategories)
            add(catid);
    }
    return categories;
}

std::optional<CLSID> ClassRegistry::FindProgId(std::wstring_view progId) const {
    if (progId.empty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_classes) {
        if (NamesProgId(entry.registration, progId))
            return entry.registration.clsid;
    }
    return std::nullopt;
}

// Lists one key per non-empty ProgID, so a class yields up to two. Its subkeys go to the versioned
// name if there is one: "Sim.1" and "Sim" with subkey "OPC" give "Sim.1" the subkey and "Sim"
// none, while a class with only "Sim" puts it there.
std::vector<ProgIdKey> ClassRegistry::ProgIdKeys() const {
    std::vector<ProgIdKey> keys;
    {
        std::lock_guard lock(m_mutex);
        for (const Entry& entry : m_classes) {
            const ClassRegistration& r = entry.registration;
            const bool subkeysOnVersioned = !r.progId.empty();
            if (!r.progId.empty())
                keys.push_back({r.progId, r.progIdSubkeys});
            if (!r.versionIndependentProgId.empty()) {
                keys.push_back({r.versionIndependentProgId, subkeysOnVersioned
                                                                ? std::vector<std::wstring>()
                                                                : r.progIdSubkeys});
            }
        }
    }
    // Sorts the copies after the lock is released, by folded name, so that case does not affect
    // the order.
    std::sort(keys.begin(), keys.end(), [](const ProgIdKey& a, const ProgIdKey& b) {
        return detail::FoldCase(a.name) < detail::FoldCase(b.name);
    });
    return keys;
}

// Copies the whole registration, factory included, so the caller can still use it if another
// thread unregisters the class meanwhile.
std::optional<ClassRegistration> ClassRegistry::FindClass(REFCLSID clsid) const {
    std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_classes) {
        if (entry.registration.clsid == clsid)
            return entry.registration;
    }
    return std::nullopt;
}

// A null list turns its test off. With implemented {A, B} and required {C}, a class implementing B
// and requiring C is listed; one that also requires D is not. An empty `implemented` matches no
// class, and an empty `required` only those without requirements.
std::vector<CLSID> ClassRegistry::ClassesOfCategories(const std::vector<CATID>* implemented,
                                                      const std::vector<CATID>* required) const {
    std::lock_guard lock(m_mutex);
    std::vector<CLSID> classes;
    for (const Entry& entry : m_classes) {
        const ClassRegistration& r = entry.registration;
        const bool implementsOne =
            implemented == nullptr || ContainsAny(r.implementedCategories, *implemented);
        // The caller offers `required`; a class qualifies when it needs nothing beyond it.
        const bool needsOnlyOffered =
            required == nullptr || ContainsAll(*required, r.requiredCategories);
        if (implementsOne && needsOnlyOffered)
            classes.push_back(r.clsid);
    }
    return classes;
}

// Null puts the unreachable default back, so RemoteActivator has an object to return.
void ClassRegistry::SetRemoteActivator(std::shared_ptr<IRemoteActivator> activator) {
    if (!activator)
        activator = std::make_shared<UnreachableRemoteActivator>();
    std::lock_guard lock(m_mutex);
    // After the swap the parameter holds the old activator, which is released once the lock is
    // gone, so its destructor does not run under the mutex.
    m_remote.swap(activator);
}

// Returns a shared owner, so an activator in use survives being replaced during the call.
std::shared_ptr<IRemoteActivator> ClassRegistry::RemoteActivator() const {
    std::lock_guard lock(m_mutex);
    return m_remote;
}

HRESULT CLSIDFromProgID(LPCWSTR progId, CLSID* clsid) {
    if (progId == nullptr || clsid == nullptr)
        return E_INVALIDARG;
    const std::optional<CLSID> found = ClassRegistry::Instance().FindProgId(progId);
    if (!found) {
        *clsid = GUID_NULL;
        // A miss also clears *clsid to GUID_NULL, so the caller does not go on with an old value.
        return CO_E_CLASSSTRING;
    }
    *clsid = *found;
    return S_OK;
}

// Gives the versioned ProgID only; a class without one is answered like an unknown class. The
// caller frees the string with CoTaskMemFree.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPWSTR* progId) {
    if (progId == nullptr)
        return E_INVALIDARG;
    *progId = nullptr;
    const std::optional<ClassRegistration> found = ClassRegistry::Instance().FindClass(clsid);
    if (!found || found->progId.empty())
        return REGDB_E_CLASSNOTREG;
    *progId = CoTaskMemStrDup(found->progId);
    return *progId != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace torvik::com
