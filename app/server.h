// File: app/server.h
//
// CVServer: one source OPC server, named by its ProgID and the machine that runs it. The
// server owns its groups, kept newest first. While the server is linked into the document it
// knows the document's project index, so that every group and item linked below it is
// findable by the web thread and every unlink is made under the project lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/group.h"
#include "app/record_identity.h"
#include "app/record_list.h"
#include "app/record_runtime.h"

namespace torvik::app {

class ProjectIndex;

// Longest group name that MakeUniqueGroupName produces.
inline constexpr std::size_t kMaxUniqueGroupNameLength = 32;

class CVServer : public ListNode<CVServer> {
public:
    CVServer();
    virtual ~CVServer();
    CVServer(const CVServer&) = delete;
    CVServer& operator=(const CVServer&) = delete;

    std::uint32_t Identity() const { return m_identity.Value(); }

    const std::wstring& ProgID() const { return m_progId; }
    void SetProgID(std::wstring_view progId) { m_progId = progId; }
    // Host name of the machine that runs the server; empty means this machine.
    const std::wstring& RemoteMachine() const { return m_remoteMachine; }
    void SetRemoteMachine(std::wstring_view machine) { m_remoteMachine = machine; }

    CVGroup* FirstGroup() const { return m_groups.Head(); }
    int GroupCount() const { return m_groups.Count(); }

    // Links `group` (created for this server) at the head of the group list and takes
    // ownership.
    void LinkGroup(CVGroup* group);
    // Unlinks `group` and hands ownership back to the caller.
    void UnlinkGroup(CVGroup* group);
    // Unlinks and destroys `group` with its items.
    void DestroyGroup(CVGroup* group);

    // Makes `name` unique among the names of this server's groups (compared without regard
    // to case) by a numeric suffix, keeping at most 32 characters: "Group9" becomes "Group10"
    // when taken. Returns false, leaving `name` as it was, when no unique name can be formed.
    bool MakeUniqueGroupName(std::wstring& name) const;
    // The first group named `name` without regard to case, or null.
    CVGroup* FindGroup(std::wstring_view name) const;

    // The OPC client layer's connection state of this server; null when none is attached.
    RecordRuntime* Runtime() const { return m_runtime.Get(); }
    void SetRuntime(std::unique_ptr<RecordRuntime> runtime) { m_runtime.Set(std::move(runtime)); }

    // The document's project index while the server is linked into the document, else null.
    ProjectIndex* Project() const { return m_project; }
    // Called by the document when it links (index) or unlinks (null) the server, with the
    // project lock held.
    void AttachProject(ProjectIndex* project) { m_project = project; }

private:
    void DestroyAllGroups();

    RecordIdentity m_identity{RecordKind::kServer, this};
    std::wstring m_progId;
    std::wstring m_remoteMachine;
    RecordList<CVGroup> m_groups;
    ProjectIndex* m_project = nullptr;
    RuntimeSlot m_runtime;
};

}  // namespace torvik::app
