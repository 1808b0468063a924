/*
 * Keeps the table of a server's groups and the rules for their names, with private and public
 * groups as two separate name spaces. One mutex covers a name check together with the change that
 * relies on it, so two clients cannot both get the same name. Removal takes a group out of the
 * table under the lock and stops it after the lock is released. The settings hooks run without the
 * lock, and the last update time is an atomic of its own.
 */
#include "opcserver/detail/server_core.h"

#include <utility>

#include "opcserver/detail/exception_guard.h"
#include "opcserver/detail/file_time.h"
#include "opcserver/opc_group.h"

namespace torvik::opcserver::detail {

using namespace com;
using namespace opc;

namespace {

// The connection scopes count the same as the plain ones. A number outside the enumeration passes
// through the switch and selects no group.
bool InScope(bool isPublic, OPCENUMSCOPE scope) {
    switch (scope) {
        case OPC_ENUM_PRIVATE_CONNECTIONS:
        case OPC_ENUM_PRIVATE:
            return !isPublic;
        case OPC_ENUM_PUBLIC_CONNECTIONS:
        case OPC_ENUM_PUBLIC:
            return isPublic;
        case OPC_ENUM_ALL_CONNECTIONS:
        case OPC_ENUM_ALL:
            return true;
    }
    return false;
}

}  // namespace

ServerCore::ServerCore(ServerSettings settings, std::shared_ptr<IAddressSpace> space)
    : m_settings(std::move(settings)), m_space(std::move(space)), m_startTime(FileTimeNow()) {}

FILETIME ServerCore::LastUpdateTime() const {
    // Relaxed order is enough because no other data is published through this number. It is 0
    // until the first NoteUpdateSent.
    return FileTimeFromUInt64(m_lastUpdateTime.load(std::memory_order_relaxed));
}

void ServerCore::NoteUpdateSent() {
    m_lastUpdateTime.store(FileTimeToUInt64(FileTimeNow()), std::memory_order_relaxed);
}

HRESULT ServerCore::AdmitCall(std::wstring_view call) const noexcept {
    if (!m_settings.admitCall)
        return S_OK;
    // An exception leaving a noexcept function would end the process, so it becomes a result code
    // here.
    try {
        return m_settings.admitCall(call);
    } catch (...) {
        return CurrentExceptionToHresult();
    }
}

bool ServerCore::OffersInterface(REFIID iid) const noexcept {
    // IUnknown is offered without asking the hook, since COM needs it on every object for identity
    // and reference counting.
    if (iid == IID_IUnknown || !m_settings.offersInterface)
        return true;
    try {
        return m_settings.offersInterface(iid);
    } catch (...) {
        return false;  // a hook that cannot answer offers nothing
    }
}

DWORD ServerCore::ReviseUpdateRate(DWORD requested) const {
    // A faster rate is a smaller number: with a fastest rate of 100, requests for 0 or 50 get 100
    // and one for 250 stays 250.
    return requested < m_settings.fastestUpdateRate ? m_settings.fastestUpdateRate : requested;
}

// The caller must hold m_mutex. `except` leaves one group out of the search, so a group does not
// clash with itself.
bool ServerCore::NameTakenLocked(std::wstring_view name, bool isPublic,
                                 const OpcGroup* except) const {
    for (const auto& [handle, group] : m_groups)
        if (group.Get() != except && group->m_isPublic == isPublic && group->m_name == name)
            return true;
    return false;
}

std::wstring ServerCore::UniqueNameLocked() const {
    // Starts at the handle the new group will get. If that is 3 and a client has already named a
    // private group "Group3", the result is "Group4" while the handle stays 3.
    for (OPCHANDLE n = m_nextHandle;; ++n) {
        std::wstring name = L"Group" + std::to_wstring(n);
        if (!NameTakenLocked(name, false, nullptr))
            return name;
    }
}

HRESULT ServerCore::AddGroup(GroupState state, ComPtr<OpcGroup>* group) {
    std::lock_guard lock(m_mutex);
    if (state.name.empty())
        state.name = UniqueNameLocked();
    else if (NameTakenLocked(state.name, false, nullptr))
        return OPC_E_DUPLICATENAME;
    // Taken only after the name is accepted, so a refused request uses up no handle. Removed
    // groups do not give theirs back.
    state.serverHandle = m_nextHandle++;
    *group = OpcGroup::Create(shared_from_this(), std::move(state));
    m_groups.emplace((*group)->ServerHandle(), *group);
    return S_OK;
}

HRESULT ServerCore::RenameGroup(OpcGroup& group, std::wstring_view name) {
    std::lock_guard lock(m_mutex);
    // Leaving the group itself out lets a rename to its present name succeed.
    if (NameTakenLocked(name, group.m_isPublic, &group))
        return OPC_E_DUPLICATENAME;
    group.m_name = name;
    return S_OK;
}

HRESULT ServerCore::MoveGroupToPublic(OpcGroup& group) {
    std::lock_guard lock(m_mutex);
    if (group.m_isPublic)
        return OPC_E_PUBLIC;
    if (NameTakenLocked(group.m_name, true, &group))
        return OPC_E_DUPLICATENAME;
    group.m_isPublic = true;
    return S_OK;
}

ComPtr<OpcGroup> ServerCore::FindGroupByName(std::wstring_view name, bool isPublic) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [handle, group] : m_groups)
        if (group->m_isPublic == isPublic && group->m_name == name)
            return group;
    return nullptr;
}

HRESULT ServerCore::RemoveGroup(OPCHANDLE serverHandle, bool force, bool isPublic) {
    ComPtr<OpcGroup> group;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_groups.find(serverHandle);
        // A handle of the other kind is refused just like an unknown one.
        if (found == m_groups.end() || found->second->m_isPublic != isPublic)
            return E_INVALIDARG;
        group = std::move(found->second);
        m_groups.erase(found);
    }
    // Asked before Stop, while the reference moved out of the table keeps the group alive.
    const bool inUse = group->HasOutsideReferences();
    // Stop waits for the group's thread, which may itself need m_mutex, so it must run outside the
    // lock.
    group->Stop();
    // The group is removed and stopped in either case; `force` changes only the code returned.
    return inUse && !force ? OPC_S_INUSE : S_OK;
}

std::vector<ComPtr<OpcGroup>> ServerCore::Groups(OPCENUMSCOPE scope) const {
    std::vector<ComPtr<OpcGroup>> groups;
    std::lock_guard lock(m_mutex);
    // The result holds its own references, so the groups stay valid for the caller even if they
    // are removed meanwhile.
    for (const auto& [handle, group] : m_groups)
        if (InScope(group->m_isPublic, scope))
            groups.push_back(group);
    return groups;
}

DWORD ServerCore::GroupCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<DWORD>(m_groups.size());
}

std::wstring ServerCore::GroupName(const OpcGroup& group) const {
    std::lock_guard lock(m_mutex);
    return group.m_name;
}

bool ServerCore::IsGroupPublic(const OpcGroup& group) const {
    std::lock_guard lock(m_mutex);
    return group.m_isPublic;
}

void ServerCore::RemoveAllGroups() {
    std::map<OPCHANDLE, ComPtr<OpcGroup>> groups;
    {
        std::lock_guard lock(m_mutex);
        groups.swap(m_groups);
    }
    // Stopped outside the lock: stopping waits for the group's own thread.
    for (auto& [handle, group] : groups)
        group->Stop();
}

}  // namespace torvik::opcserver::detail
