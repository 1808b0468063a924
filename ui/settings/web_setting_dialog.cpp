/*
 * Edits the web setting with a check box and a port list whose state the model governs. Toggling
 * the box feeds the model, which then says whether the port list may be used. OK passes the
 * selected row to the model and stores its answer in m_result before closing, so the result is
 * ready when ShowModal returns.
 */
#include "ui/settings/web_setting_dialog.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ui/settings/dialog_layout.h"
#include "ui/settings/dialog_texts.h"

namespace torvik::ui {

WebSettingDialog::WebSettingDialog(wxWindow* parent, const WebSetting& current)
    : wxDialog(parent, wxID_ANY, DialogText(kWebDialogId, 0)),
      m_model(current.enabled, current.portIndex),
      m_result(current) {
    m_enable = new wxCheckBox(this, kWebEnableId, DialogText(kWebDialogId, kWebEnableId),
                              wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
    m_enable->SetValue(m_model.Enabled());
    m_ports = new wxChoice(this, kWebPortListId);
    for (const std::wstring& port : WebSettingModel::PortTexts()) {
        m_ports->Append(wxString(port));
    }
    m_ports->SetSelection(m_model.SelectedPortIndex());
    m_ports->Enable(m_model.PortListEnabled());

    auto* grid = new wxFlexGridSizer(2, kDialogGap, kDialogGap);
    grid->AddGrowableCol(1);
    grid->Add(m_enable, 0, wxALIGN_CENTER_VERTICAL);
    // Fills the second cell of the first row; without it the port label would move up beside the
    // check box.
    grid->AddStretchSpacer();
    grid->Add(new wxStaticText(this, wxID_ANY, DialogText(kWebDialogId, kWebPortLabelId)), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(m_ports, 1, wxEXPAND);
    LayOutDialog(this, grid, MakeDialogButtons(this, kWebDialogId));

    Bind(wxEVT_CHECKBOX, &WebSettingDialog::OnEnable, this, kWebEnableId);
    Bind(wxEVT_BUTTON, &WebSettingDialog::OnOk, this, wxID_OK);
}

void WebSettingDialog::OnEnable(wxCommandEvent&) {
    m_model.SetEnabled(m_enable->GetValue());
    m_ports->Enable(m_model.PortListEnabled());
}

void WebSettingDialog::OnOk(wxCommandEvent&) {
    // Read again because a SetValue on the box sends no event, which would leave the model behind.
    m_model.SetEnabled(m_enable->GetValue());
    m_result = m_model.Accept(m_ports->GetSelection());
    CloseDialog(this, wxID_OK);
}

std::optional<WebSetting> ShowWebSettingDialog(wxWindow* parent, const WebSetting& current) {
    WebSettingDialog dialog(parent, current);
    if (dialog.ShowModal() != wxID_OK) {
        return std::nullopt;
    }
    return dialog.Result();
}

}  // namespace torvik::ui
