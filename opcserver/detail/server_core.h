// File: opcserver/detail/server_core.h
//
// What one server object shares with its groups: the settings, the address space, the
// status times and the group table (handles, unique names, public flags). The server object
// and every group hold it by shared_ptr; the table holds the groups, and the server object
// empties it when it goes, which breaks the cycle. Always created by std::make_shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "opcserver/address_space.h"
#include "opcserver/server_settings.h"
#include "platform/com/unknown.h"
#include "platform/opc/opc_types.h"

namespace torvik::opcserver {
class OpcGroup;
struct GroupState;
}  // namespace torvik::opcserver

namespace torvik::opcserver::detail {

class ServerCore : public std::enable_shared_from_this<ServerCore> {
public:
    ServerCore(ServerSettings settings, std::shared_ptr<IAddressSpace> space);

    const ServerSettings& Settings() const { return m_settings; }
    IAddressSpace& Space() const { return *m_space; }
    com::FILETIME StartTime() const { return m_startTime; }
    com::FILETIME LastUpdateTime() const;
    // Called whenever a group has sent data to a client.
    void NoteUpdateSent();

    // The settings' fault hooks (see ServerSettings): S_OK or the hook's answer for `call`
    // (a hook that throws refuses with the exception's code), and whether `iid` is offered.
    [[nodiscard]] HRESULT AdmitCall(std::wstring_view call) const noexcept;
    bool OffersInterface(REFIID iid) const noexcept;

    // The rate a request for `requested` milliseconds gets.
    DWORD ReviseUpdateRate(DWORD requested) const;

    // Creates a group in the table. An empty name gets a unique one of the server's choice;
    // OPC_E_DUPLICATENAME when another private group has the name.
    [[nodiscard]] HRESULT AddGroup(GroupState state, com::ComPtr<OpcGroup>* group);
    // Renames `group`; OPC_E_DUPLICATENAME when another group of its kind has the name.
    [[nodiscard]] HRESULT RenameGroup(OpcGroup& group, std::wstring_view name);
    // Makes `group` public; OPC_E_DUPLICATENAME when a public group has its name.
    [[nodiscard]] HRESULT MoveGroupToPublic(OpcGroup& group);
    // A group of the given kind by name, or null.
    com::ComPtr<OpcGroup> FindGroupByName(std::wstring_view name, bool isPublic) const;
    // Takes a group of the given kind out of the table and stops it. OPC_S_INUSE when others
    // still hold references and `force` is not set (the object lives on until they release
    // it, without data changes); E_INVALIDARG for an unknown handle.
    [[nodiscard]] HRESULT RemoveGroup(opc::OPCHANDLE serverHandle, bool force, bool isPublic);
    // The groups in scope, by server handle.
    std::vector<com::ComPtr<OpcGroup>> Groups(opc::OPCENUMSCOPE scope) const;
    DWORD GroupCount() const;
    // The name of a group, read under the table's lock.
    std::wstring GroupName(const OpcGroup& group) const;
    bool IsGroupPublic(const OpcGroup& group) const;
    // Stops and drops every group (the server object is going).
    void RemoveAllGroups();

private:
    bool NameTakenLocked(std::wstring_view name, bool isPublic, const OpcGroup* except) const;
    std::wstring UniqueNameLocked() const;

    const ServerSettings m_settings;
    const std::shared_ptr<IAddressSpace> m_space;
    const com::FILETIME m_startTime;
    std::atomic<std::uint64_t> m_lastUpdateTime{0};

    // Guards m_groups, m_nextHandle and every group's name and public flag (a group reads
    // them under this lock too). First in the lock order: a group's own lock is never taken
    // inside it, only the new group's worker lock when AddGroup starts its thread; groups are
    // stopped (their threads joined) after it is let go. Client threads and group threads.
    mutable std::mutex m_mutex;
    std::map<opc::OPCHANDLE, com::ComPtr<OpcGroup>> m_groups;
    opc::OPCHANDLE m_nextHandle = 1;
};

// QueryInterface of the server object and its groups: `Interfaces` as
// com::QueryInterfaceAmong offers them, less those the core's fault hook switches off.
template <class... Interfaces, class Self>
HRESULT QueryOfferedInterface(const ServerCore& core, Self* self, REFIID iid, void** object) {
    if (object != nullptr && !core.OffersInterface(iid)) {
        *object = nullptr;
        return com::E_NOINTERFACE;
    }
    return com::QueryInterfaceAmong<Interfaces...>(self, iid, object);
}

}  // namespace torvik::opcserver::detail
