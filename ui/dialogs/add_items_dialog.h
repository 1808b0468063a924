// File: ui/dialogs/add_items_dialog.h
//
// CVAddItemsDialog: the Add Items dialog over opcclient/dialogs/add_items.h (the items being
// typed) and address_space_browser.h (the server's branches as a tree, the leaves of the
// selected branch as a list). Leaves double-clicked, or chosen and added with "&Add Leaves" or
// "Add All", become new items like typed ones. The "Add Items" profile section keeps
// "Auto Validate" and "Browse Flat".
//
// Entry point for "New Item..." (32773) on a group; the browser is offered only when the
// server is alive:
//
//   auto items = RunAddItems(frame, *group, context);
//   if (!items.empty()) document.NewItems(std::move(items));
//
// User-interface thread only.
#pragma once

#include <wx/dialog.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/group.h"
#include "opcclient/dialogs/add_items.h"
#include "opcclient/dialogs/address_space_browser.h"
#include "ui/dialogs/dialog_support.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxListCtrl;
class wxStaticText;
class wxTextCtrl;
class wxTreeCtrl;
class wxTreeEvent;
class wxTreeItemId;

namespace torvik::ui {

class LeafList;

class CVAddItemsDialog final : public wxDialog {
public:
    CVAddItemsDialog(wxWindow* parent, app::CVGroup& group, const DialogContext& context);
    ~CVAddItemsDialog() override;

    // After OK: the new items, in order.
    std::vector<std::unique_ptr<app::CVItem>> TakeItems() { return m_items.TakeItems(); }

    // Controls the GUI tests drive.
    wxTextCtrl* ItemIdField() const { return m_itemId; }
    wxTextCtrl* LeafFilterField() const { return m_leafFilter; }
    wxTreeCtrl* BranchTree() const { return m_tree; }
    wxListCtrl* Leaves() const;
    wxStaticText* ItemCountLabel() const { return m_itemCount; }
    bool BrowserAvailable() const { return m_browser.Available(); }
    // Selects the tree item with `text` below the selected one, expanding on the way.
    bool SelectBranch(const wxString& text);
    // The leaves of rows `rows` become new items ("&Add Leaves", "Add All", a double-click).
    void AddLeaves(const std::vector<long>& rows);

private:
    void CreateItemControls(wxSizer* column);
    void CreateBrowserControls(wxSizer* column);
    void ShowFields();
    void UpdateControls();
    void OnFieldEdited();
    bool Ask(const std::wstring& question);
    void Navigate(
        bool (opcclient::dialogs::AddItemsDialogModel::*step)(const opcclient::dialogs::AskYesNo&));
    void OnDelete();
    void OnValidate();
    void OnDuplicate();
    void OnOk();

    // --- the browser
    void BuildTree();
    void OnExpanding(wxTreeEvent& event);
    void OnCollapsed(wxTreeEvent& event);
    void FillLeaves();
    void OnFiltersChanged();
    opcclient::dialogs::BranchPath PathOf(const wxTreeItemId& item) const;
    opcclient::dialogs::BranchPath SelectedPath() const;
    void AddPlaceholder(const wxTreeItemId& item);

    DialogContext m_context;
    opcclient::dialogs::DialogCallServices m_calls;
    opcclient::dialogs::AddItemsDialogModel m_items;
    opcclient::dialogs::AddressSpaceBrowser m_browser;

    wxTextCtrl* m_accessPath = nullptr;
    wxTextCtrl* m_itemId = nullptr;
    wxChoice* m_dataType = nullptr;
    wxCheckBox* m_active = nullptr;
    wxCheckBox* m_autoValidate = nullptr;
    wxStaticText* m_itemCount = nullptr;
    wxButton* m_previous = nullptr;
    wxButton* m_next = nullptr;
    wxButton* m_new = nullptr;
    wxButton* m_delete = nullptr;
    wxButton* m_duplicate = nullptr;
    wxButton* m_validate = nullptr;

    wxTextCtrl* m_branchFilter = nullptr;
    wxTreeCtrl* m_tree = nullptr;
    wxTextCtrl* m_leafFilter = nullptr;
    wxChoice* m_typeFilter = nullptr;
    wxChoice* m_accessFilter = nullptr;
    wxCheckBox* m_flat = nullptr;
    LeafList* m_leaves = nullptr;
    wxButton* m_addLeaves = nullptr;
    wxButton* m_addAll = nullptr;
    bool m_showing = false;                     // set while ShowFields fills the controls
    opcclient::dialogs::BranchPath m_leafPath;  // the branch the leaf list shows
};

std::vector<std::unique_ptr<app::CVItem>> RunAddItems(wxWindow* parent, app::CVGroup& group,
                                                      const DialogContext& context);

}  // namespace torvik::ui
