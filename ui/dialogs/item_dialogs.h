// File: ui/dialogs/item_dialogs.h
//
// CVItemPropertiesDialog (over opcclient/dialogs/item_properties.h) and CVWriteValuesDialog
// (over write_values_dialog.h): the settings and OPC properties of the selected items, and
// values typed for them and written with the transaction kind of the command.
//
// Entry points for "Properties..." (32774) on selected items (or a double-click on one), and
// for "Synchronous Write..." (32780), "Asynchronous 1.0 Write..." (32781) and
// "Asynchronous 2.0 Write..." (32782):
//
//   if (RunItemProperties(frame, *group, selected, context)) document.SetModified(true);
//   RunWriteValues(frame, *group, selected, opcclient::dialogs::WriteMode::kSync, context);
//
// User-interface thread only.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <vector>

#include "app/group.h"
#include "opcclient/dialogs/item_properties.h"
#include "opcclient/dialogs/write_values_dialog.h"
#include "ui/dialogs/dialog_support.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxGrid;
class wxGridEvent;
class wxKeyEvent;
class wxListCtrl;
class wxTextCtrl;

namespace torvik::ui {

class CVItemPropertiesDialog final : public wxDialog {
public:
    CVItemPropertiesDialog(wxWindow* parent, app::CVGroup& group, std::vector<app::CVItem*> items,
                           const DialogContext& context);

    bool Changed() const { return m_model.Changed(); }
    wxCheckBox* ActiveField() const { return m_active; }
    wxTextCtrl* ItemIdField() const { return m_itemId; }
    wxListCtrl* PropertyList() const { return m_properties; }
    // "&Active" clicked.
    void OnActiveClicked();

private:
    void ShowItem();
    void ReadFields();
    void OnDataTypeChosen();
    void OnStep(bool next);
    void OnOk();

    opcclient::dialogs::DialogCallServices m_calls;
    opcclient::dialogs::ItemPropertiesModel m_model;
    wxTextCtrl* m_accessPath = nullptr;
    wxTextCtrl* m_description = nullptr;
    wxTextCtrl* m_itemId = nullptr;
    wxCheckBox* m_active = nullptr;
    wxChoice* m_dataType = nullptr;
    std::vector<com::VARTYPE> m_typeChoices;
    wxListCtrl* m_properties = nullptr;
    wxButton* m_previous = nullptr;
    wxButton* m_next = nullptr;
};

class CVWriteValuesDialog final : public wxDialog {
public:
    CVWriteValuesDialog(wxWindow* parent, app::CVGroup& group, std::vector<app::CVItem*> items,
                        opcclient::dialogs::WriteMode mode, const DialogContext& context);

    wxGrid* Rows() const { return m_grid; }
    wxButton* ApplyButton() const { return m_apply; }
    // Stores a cell's text as the operator's (what the editor does when it closes).
    void SetWriteText(int row, const wxString& text);
    void OnApply();

private:
    void RefreshCurrentValues();
    void OnCellChanged(wxGridEvent& event);
    // Up and Down move the editor between the rows, wrapping around.
    void OnCharHook(wxKeyEvent& event);
    void OnOk();

    opcclient::dialogs::WriteValuesModel m_model;
    wxGrid* m_grid = nullptr;
    wxButton* m_apply = nullptr;
    wxTimer m_refresh;
};

bool RunItemProperties(wxWindow* parent, app::CVGroup& group, std::vector<app::CVItem*> items,
                       const DialogContext& context);
void RunWriteValues(wxWindow* parent, app::CVGroup& group, std::vector<app::CVItem*> items,
                    opcclient::dialogs::WriteMode mode, const DialogContext& context);

}  // namespace torvik::ui
