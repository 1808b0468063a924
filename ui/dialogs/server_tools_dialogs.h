// File: ui/dialogs/server_tools_dialogs.h
//
// The three server tools over opcclient/dialogs/server_tools.h, each a small modal dialog on
// the selected (connected) server: Enumerate Groups (dialog 135), Group By Name (137) and Get
// Error String (142). They report nothing to the event log; Get Error String shows 16029 and
// 16030 in message boxes.
//
// Entry points for "Enumerate Groups..." (32800), "Get Group By Name..." (32799) and
// "Get Error String..." (32797):
//
//   RunEnumerateGroups(frame, *document.CurrentServer(), context);
//
// User-interface thread only.
#pragma once

#include <wx/dialog.h>

#include "app/server.h"
#include "opcclient/dialogs/server_tools.h"
#include "ui/dialogs/dialog_support.h"

class wxButton;
class wxChoice;
class wxListBox;
class wxTextCtrl;

namespace torvik::ui {

// The read-only group properties the first two tools fill.
class GroupStateFields;

class CVEnumerateGroupsDialog final : public wxDialog {
public:
    CVEnumerateGroupsDialog(wxWindow* parent, app::CVServer& server, const DialogContext& context);
    wxListBox* GroupList() const { return m_list; }
    void Enumerate();

private:
    void ShowSelected();

    opcclient::dialogs::ServerTools m_tools;
    wxChoice* m_scope = nullptr;
    wxChoice* m_by = nullptr;
    wxListBox* m_list = nullptr;
    wxButton* m_apply = nullptr;
    GroupStateFields* m_state = nullptr;
};

class CVGroupByNameDialog final : public wxDialog {
public:
    CVGroupByNameDialog(wxWindow* parent, app::CVServer& server, const DialogContext& context);
    wxTextCtrl* NameField() const { return m_name; }
    void LookUp();

private:
    opcclient::dialogs::ServerTools m_tools;
    wxTextCtrl* m_name = nullptr;
    wxButton* m_apply = nullptr;
    GroupStateFields* m_state = nullptr;
};

class CVErrorStringDialog final : public wxDialog {
public:
    CVErrorStringDialog(wxWindow* parent, app::CVServer& server, const DialogContext& context);
    wxTextCtrl* CodeField() const { return m_code; }
    wxTextCtrl* DescriptionField() const { return m_description; }
    void Resolve();

private:
    opcclient::dialogs::ServerTools m_tools;
    wxTextCtrl* m_code = nullptr;
    wxTextCtrl* m_description = nullptr;
    wxButton* m_apply = nullptr;
};

void RunEnumerateGroups(wxWindow* parent, app::CVServer& server, const DialogContext& context);
void RunGroupByName(wxWindow* parent, app::CVServer& server, const DialogContext& context);
void RunGetErrorString(wxWindow* parent, app::CVServer& server, const DialogContext& context);

}  // namespace torvik::ui
