// File: ui/dialogs/group_property_sheet.h
//
// CVGroupPropertySheet: the group property sheet over opcclient/dialogs/group_properties.h.
// Its General page refuses characters a field does not take (with a beep) and checks ranges
// on OK and Apply; an existing group also gets the Interfaces page and an Apply button.
//
// Entry points for "New Group..." (32772) on a server and "Properties..." (32774) on a group:
//
//   if (app::CVGroup* group = RunNewGroup(frame, server, context)) document.NewGroup(group);
//   document.EditGroup(group, RunGroupProperties(frame, *group, context));
//
// User-interface thread only.
#pragma once

#include <wx/dialog.h>

#include <optional>

#include "app/server.h"
#include "opcclient/dialogs/group_properties.h"
#include "ui/dialogs/dialog_support.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxTextCtrl;

namespace torvik::ui {

class CVGroupPropertySheet final : public wxDialog {
public:
    // The sheet of a new group of `server`.
    CVGroupPropertySheet(wxWindow* parent, app::CVServer& server, const DialogContext& context);
    // The sheet of an existing group.
    CVGroupPropertySheet(wxWindow* parent, app::CVGroup& group, const DialogContext& context);

    // After OK on a new group: the group, linked into its server and created there.
    app::CVGroup* NewGroup() const { return m_newGroup; }

    wxTextCtrl* Field(opcclient::dialogs::GroupField field) const;
    wxCheckBox* ActiveField() const { return m_active; }
    wxButton* ApplyButton() const { return m_apply; }

private:
    CVGroupPropertySheet(wxWindow* parent, opcclient::dialogs::GroupSheetModel model,
                         const DialogContext& context);
    void CreateControls();
    void ShowFields();
    // The controls into the model; false (with a message) when a field is out of range.
    bool ReadFields();
    void OnEdited();
    void OnApply();
    void OnOk();

    DialogContext m_context;
    opcclient::dialogs::DialogCallServices m_calls;
    opcclient::dialogs::GroupSheetModel m_model;
    app::CVServer* m_server;
    app::CVGroup* m_group;
    wxTextCtrl* m_fields[5] = {};  // by GroupField
    wxCheckBox* m_active = nullptr;
    wxChoice* m_updateMethod = nullptr;
    wxButton* m_apply = nullptr;
    bool m_showing = false;  // set while ShowFields fills the controls
    app::CVGroup* m_newGroup = nullptr;
};

app::CVGroup* RunNewGroup(wxWindow* parent, app::CVServer& server, const DialogContext& context);
bool RunGroupProperties(wxWindow* parent, app::CVGroup& group, const DialogContext& context);

}  // namespace torvik::ui
