// File: opcclient/dialogs/group_properties.h
//
// The group property sheet without its controls: the General page's fields as the operator
// types them (which characters each accepts, their ranges and the defaults of a new group),
// the read-back of an existing group's state from its server, Apply (SetState, SetName,
// GetState), and what OK stores: a new group created on its server, or the configuration of
// an existing one. The Interfaces page's rows are in server_properties.h.
//
//   GroupSheetModel sheet = GroupSheetModel::ForNewGroup(server, services);
//   sheet.Fields().updateRate = L"250";
//   std::wstring error;
//   if (sheet.Validate(&error)) CVGroup* group = sheet.CreateGroup(clientServices);
//
// Threads: the user-interface thread; server calls wait at most the services' time-out.
#pragma once

#include <optional>
#include <string>

#include "app/group.h"
#include "app/server.h"
#include "opcclient/client_services.h"
#include "opcclient/dialogs/bounded_call.h"

namespace torvik::opcclient::dialogs {

// Longest group name the page takes.
inline constexpr std::size_t kMaxGroupNameLength = 256;
// The name a group gets when it has none and its server cannot name it.
inline constexpr std::wstring_view kDefaultGroupName = L"Group0";

enum class GroupField { kName, kUpdateRate, kTimeBias, kDeadband, kLanguageId };

// Whether `field` takes the typed or pasted character `c`; the GUI beeps when not. Update
// rate, time bias and language id take decimal digits, the dead band also "-", "." and "E".
bool AcceptsCharacter(GroupField field, wchar_t c);

// The page's fields as texts (defaults: those of a new group).
struct GroupFields {
    std::wstring name;
    std::wstring updateRate = L"1000";
    std::wstring timeBias = L"0";
    std::wstring deadband = L"0";
    std::wstring languageId = L"1033";
    bool active = true;
    int updateMethod = app::kUpdateOpc20;  // index of "Update Notification"
};

// The fields read as numbers.
struct GroupSettings {
    std::wstring name;
    com::DWORD updateRate = 1000;
    com::LONG timeBias = 0;
    float deadband = 0.0f;
    com::DWORD languageId = 1033;
    bool active = true;
    int updateMethod = app::kUpdateOpc20;
};

// The settings of `fields`, or nullopt with the text that names the field and its range.
std::optional<GroupSettings> ParseGroupFields(const GroupFields& fields, std::wstring* error);

class GroupSheetModel {
public:
    static GroupSheetModel ForNewGroup(app::CVServer& server, DialogCallServices services);
    // Shows the server's current state when the group has IOPCGroupStateMgt, else its
    // configuration.
    static GroupSheetModel ForGroup(app::CVGroup& group, DialogCallServices services);

    bool IsNew() const { return m_group == nullptr; }
    // String 10026, for an existing group followed by 5003 with its item count.
    std::wstring Title() const;
    GroupFields& Fields() { return m_fields; }
    const GroupFields& Fields() const { return m_fields; }
    // Any edit marks the page modified, which enables Apply (existing groups only).
    void MarkModified() { m_modified = true; }
    bool Modified() const { return m_modified; }
    bool CanApply() const { return !IsNew() && m_modified; }
    bool Validate(std::wstring* error) const;

    // Apply on an existing group: the page's state to the server and the server's answer
    // back into the page. The HRESULT of the first failing call (S_OK also without
    // IOPCGroupStateMgt); false-y fields are left as typed then.
    [[nodiscard]] com::HRESULT Apply();
    // OK on an existing group: Apply while modified, then the page into the configuration.
    [[nodiscard]] com::HRESULT StoreIntoGroup();
    // OK on a new group: a new group for the server with the page's settings, linked at the
    // head of its group list and created on the server; null when the fields do not parse.
    // `serverAlive` says whether the server answered (IsServerAlive): one that is connected
    // but silent is not asked, and the group stays unconnected (16008).
    app::CVGroup* CreateGroup(const ClientServices& clientServices, bool serverAlive) const;

private:
    GroupSheetModel(app::CVServer& server, app::CVGroup* group, DialogCallServices services);
    void LoadFromGroup();
    [[nodiscard]] com::HRESULT LoadFromServer();

    app::CVServer& m_server;
    app::CVGroup* m_group;  // null for a new group
    DialogCallServices m_services;
    GroupFields m_fields;
    bool m_modified = false;
};

}  // namespace torvik::opcclient::dialogs
