// File: ui/settings/web_setting_dialog.h
//
// The Web Setting dialog: a switch for the web service and its port (WebSettingModel).
// It closes with wxID_OK and the chosen setting in Result(); the caller applies it
// (ApplyWebSetting).
//
//   WebSettingDialog dialog(frame, {document.WebEnabled() != 0, WebPortIndex(profile)});
//   if (dialog.ShowModal() == wxID_OK) ApplyWebSetting(before, dialog.Result(), services);
//
// User-interface thread only.
#pragma once

#include <wx/dialog.h>

#include <optional>

#include "ui/core/web_setting_model.h"

class wxCheckBox;
class wxChoice;

namespace torvik::ui {

inline constexpr unsigned kWebDialogId = 177;
inline constexpr int kWebEnableId = 1003;
inline constexpr int kWebPortListId = 1078;
inline constexpr unsigned kWebPortLabelId = 1101;

class WebSettingDialog final : public wxDialog {
public:
    WebSettingDialog(wxWindow* parent, const WebSetting& current);

    // The setting chosen at OK.
    const WebSetting& Result() const { return m_result; }
    wxCheckBox* EnableBox() const { return m_enable; }
    wxChoice* PortList() const { return m_ports; }

private:
    void OnEnable(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

    WebSettingModel m_model;
    WebSetting m_result;
    wxCheckBox* m_enable = nullptr;
    wxChoice* m_ports = nullptr;
};

// Runs the dialog modally over `parent` with the current setting; the chosen one on OK.
std::optional<WebSetting> ShowWebSettingDialog(wxWindow* parent, const WebSetting& current);

}  // namespace torvik::ui
