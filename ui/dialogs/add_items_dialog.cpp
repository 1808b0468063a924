/*
 * Runs the dialog in which a group's new items are typed or picked from the server's address
 * space. Two models hold the state, m_items for the items being entered and m_browser for
 * branches, leaves and filters, and the controls mirror them. An edit travels from the controls to
 * m_items through OnFieldEdited, and the current item comes back through ShowFields, which ends in
 * UpdateControls. On the browser side the tree selection names a branch, FillLeaves lists its
 * leaves, and AddLeaves turns chosen rows into item IDs for m_items. Branches are fetched one tree
 * level at a time, when a node is expanded.
 */
#include "ui/dialogs/add_items_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/numdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/utils.h>
#include <wx/wupdlock.h>

#include "app/data_types.h"
#include "opcclient/dialogs/server_properties.h"
#include "opcclient/runtime.h"

namespace torvik::ui {

using namespace opcclient::dialogs;

namespace {

constexpr unsigned kDialog = 139;
constexpr std::wstring_view kProfileSection = L"Add Items";
constexpr std::wstring_view kAutoValidateKey = L"Auto Validate";
constexpr std::wstring_view kBrowseFlatKey = L"Browse Flat";
// The placeholder child that gives an unexpanded branch its expand button.
constexpr wxStringCharType kPlaceholderText[] = wxS("\x01placeholder");
// Real branches start at depth 0, so a first child with this depth can only be the placeholder.
constexpr int kPlaceholderDepth = -1;
// Names of the access-rights filter, in filter order (0 any ... 3 read/write).
constexpr unsigned kAccessFilterTexts[] = {1081, 1082, 1083, 1084};

// Hangs a nesting depth on each tree node. The tree control owns the object and deletes it
// together with its node, so nothing here frees it.
class TreeData final : public wxTreeItemData {
public:
    explicit TreeData(int depth) : depth(depth) {}
    const int depth;
};

// Hands out the browse interface only after the server has answered as alive; otherwise the result
// is null and the dialog can still be used for typing items.
com::ComPtr<opc::IOPCBrowseServerAddressSpace> BrowseIfAlive(app::CVServer& server,
                                                             const DialogCallServices& calls) {
    if (!IsServerAlive(server, calls))
        return nullptr;
    return opcclient::ServerRuntimeOf(server).browse;
}

// Maps a type to its row in the data type choice. This works because the choice is filled from
// app::DataTypes() in table order, so the table index and the row are the same number. A type that
// is not in the table shows as row 0.
int DataTypeIndex(com::VARTYPE type) {
    const auto types = app::DataTypes();
    for (std::size_t i = 0; i < types.size(); ++i)
        if (types[i].type == type)
            return static_cast<int>(i);
    return 0;
}

}  // namespace

// The leaf list: a virtual list, so that a branch of many thousand leaves shows at once.
class LeafList final : public wxListCtrl {
public:
    // The control keeps no text of its own: it asks OnGetItemText for the rows it is about to
    // draw.
    explicit LeafList(wxWindow* parent)
        : wxListCtrl(parent, 1070, wxDefaultPosition, wxSize(260, 220),
                     wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER) {
        AppendColumn(wxEmptyString, wxLIST_FORMAT_LEFT, 240);
        // Keeps the single, headerless column as wide as the list, so the row text gets the full
        // width after the dialog is resized. Skip lets the list do its own size handling too.
        Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            SetColumnWidth(0, GetClientSize().GetWidth());
            event.Skip();
        });
    }
    // Replaces the whole content. The names are stored before the item count is set, because the
    // count is what allows the control to ask for a row, and each row asked for must already exist
    // in m_names.
    void SetNames(std::vector<std::wstring> names) {
        m_names = std::move(names);
        SetItemCount(static_cast<long>(m_names.size()));
        Refresh();
    }
    const std::vector<std::wstring>& Names() const { return m_names; }

private:
    // Indexes without a check and relies on SetNames keeping the item count equal to
    // m_names.size().
    wxString OnGetItemText(long item, long) const override { return m_names[item]; }

    std::vector<std::wstring> m_names;
};

// Builds the models first, then the controls, then the content. m_calls is declared before m_items
// and m_browser in the class and so is initialised before both constructors receive it. Without a
// profile, both remembered options start as off.
CVAddItemsDialog::CVAddItemsDialog(wxWindow* parent, app::CVGroup& group,
                                   const DialogContext& context)
    : wxDialog(parent, wxID_ANY, ControlText(kDialog, 0), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_context(context),
      m_calls(WaitingCallServices(parent, context)),
      m_items(group, opcclient::GroupRuntimeOf(group).itemMgt, m_calls,
              context.profile != nullptr &&
                  context.profile->GetInt(kProfileSection, kAutoValidateKey, 0) != 0),
      m_browser(BrowseIfAlive(*group.Server(), m_calls), group.Server()->ProgID(), m_calls) {
    // Must precede CreateBrowserControls, which copies this flag into the check box.
    m_browser.Filters().flat = context.profile != nullptr &&
                               context.profile->GetInt(kProfileSection, kBrowseFlatKey, 0) != 0;
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* right = new wxBoxSizer(wxVERTICAL);
    CreateItemControls(left);
    CreateBrowserControls(right);
    columns->Add(left, 0, wxEXPAND | wxALL, 8);
    columns->Add(right, 1, wxEXPAND | wxALL, 8);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(columns, 1, wxEXPAND);
    sizer->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(sizer);
    // Takes over the OK button. The event is not skipped, so the stock handler does not close the
    // dialog, and OnOk can keep it open when the items are not accepted.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
    // The browser is opened before BuildTree and ShowFields, since both ask it whether browsing is
    // available: the first to fill the tree, the second to enable the controls.
    m_browser.Open();
    BuildTree();
    ShowFields();
    m_itemId->SetFocus();
}

// Saves both options however the dialog ends, with Cancel as well as OK. The models are still
// alive here, because members are destroyed only after this body has run.
CVAddItemsDialog::~CVAddItemsDialog() {
    if (m_context.profile != nullptr) {
        (void)m_context.profile->WriteInt(kProfileSection, kAutoValidateKey,
                                          m_items.AutoValidate() ? 1 : 0);
        (void)m_context.profile->WriteInt(kProfileSection, kBrowseFlatKey,
                                          m_browser.Filters().flat ? 1 : 0);
    }
}

// Defined here rather than in the header, where LeafList is only forward declared and its
// conversion to wxListCtrl is not yet known.
wxListCtrl* CVAddItemsDialog::Leaves() const {
    return m_leaves;
}

// Creates the typing side: the fields of the current item, the counter and the item buttons. The
// handlers are bound last, when the controls they use exist. ShowFields fills the fields
// afterwards.
void CVAddItemsDialog::CreateItemControls(wxSizer* column) {
    const auto label = [&](int control) {
        column->Add(new wxStaticText(this, wxID_ANY, ControlText(kDialog, control)), 0, wxTOP, 6);
    };
    label(1040);
    m_accessPath = new wxTextCtrl(this, 1040);
    m_accessPath->SetMaxLength(kMaxAccessPathLength);
    column->Add(m_accessPath, 0, wxEXPAND);
    label(1041);
    m_itemId = new wxTextCtrl(this, 1041, wxEmptyString, wxDefaultPosition, wxSize(260, -1));
    m_itemId->SetMaxLength(kMaxItemIdLength);
    column->Add(m_itemId, 0, wxEXPAND);
    label(1048);
    m_dataType = new wxChoice(this, 1048);
    for (const app::DataTypeEntry& entry : app::DataTypes())
        m_dataType->Append(wxString(entry.displayName.data(), entry.displayName.size()));
    column->Add(m_dataType, 0, wxEXPAND);
    m_active = new wxCheckBox(this, 1049, ControlText(kDialog, 1049));
    column->Add(m_active, 0, wxTOP, 8);
    m_autoValidate = new wxCheckBox(this, 1050, ControlText(kDialog, 1050));
    m_autoValidate->SetValue(m_items.AutoValidate());
    column->Add(m_autoValidate, 0, wxTOP, 8);
    m_itemCount = new wxStaticText(this, wxID_ANY, wxEmptyString);
    column->Add(m_itemCount, 0, wxTOP, 8);

    auto* buttons = new wxGridSizer(2, wxSize(6, 6));
    // Each button uses its control number both as window ID and as key to its text, so a new
    // button needs a matching string.
    const auto button = [&](int id) {
        auto* b = new wxButton(this, id, ControlText(kDialog, id));
        b->SetToolTip(b->GetLabel());
        buttons->Add(b, 0, wxEXPAND);
        return b;
    };
    m_previous = button(1042);
    m_next = button(1043);
    m_new = button(1045);
    m_delete = button(1046);
    m_duplicate = button(1047);
    m_validate = button(1044);
    column->Add(buttons, 0, wxEXPAND | wxTOP, 12);

    for (wxTextCtrl* field : {m_accessPath, m_itemId})
        field->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnFieldEdited(); });
    m_dataType->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnFieldEdited(); });
    m_active->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnFieldEdited(); });
    m_autoValidate->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        m_items.SetAutoValidate(m_autoValidate->GetValue());
    });
    // The three navigation buttons differ only in the model step they pass, so Navigate holds the
    // shared handling.
    m_previous->Bind(wxEVT_BUTTON,
                     [this](wxCommandEvent&) { Navigate(&AddItemsDialogModel::PreviousItem); });
    m_next->Bind(wxEVT_BUTTON,
                 [this](wxCommandEvent&) { Navigate(&AddItemsDialogModel::NextItem); });
    m_new->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Navigate(&AddItemsDialogModel::NewItem); });
    m_delete->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); });
    m_duplicate->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDuplicate(); });
    m_validate->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnValidate(); });
}

// Creates the browsing side and wires it. A change of the branch filter rebuilds the tree, while
// the other filters only reload the leaf list of the selected branch.
void CVAddItemsDialog::CreateBrowserControls(wxSizer* column) {
    column->Add(new wxStaticText(this, wxID_ANY, ControlText(kDialog, 1060)));
    m_branchFilter = new wxTextCtrl(this, 1060, m_browser.Filters().branch);
    column->Add(m_branchFilter, 0, wxEXPAND);
    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    m_tree = new wxTreeCtrl(this, 1061, wxDefaultPosition, wxSize(220, 260),
                            wxTR_DEFAULT_STYLE | wxTR_SINGLE);
    lists->Add(m_tree, 1, wxEXPAND | wxRIGHT, 6);
    auto* leafColumn = new wxBoxSizer(wxVERTICAL);
    auto* filters = new wxFlexGridSizer(2, wxSize(6, 4));
    filters->AddGrowableCol(1);
    filters->Add(new wxStaticText(this, wxID_ANY, ControlText(kDialog, 1062)), 0,
                 wxALIGN_CENTER_VERTICAL);
    m_leafFilter = new wxTextCtrl(this, 1062, m_browser.Filters().leaf);
    filters->Add(m_leafFilter, 0, wxEXPAND);
    filters->Add(new wxStaticText(this, wxID_ANY, ControlText(kDialog, 1063)), 0,
                 wxALIGN_CENTER_VERTICAL);
    m_typeFilter = new wxChoice(this, 1063);
    for (const app::DataTypeEntry& entry : app::DataTypes())
        m_typeFilter->Append(wxString(entry.displayName.data(), entry.displayName.size()));
    // Row 0 matches the fallback in OnFiltersChanged, where a missing selection is also read as
    // row 0.
    m_typeFilter->SetSelection(0);
    filters->Add(m_typeFilter, 0, wxEXPAND);
    filters->Add(new wxStaticText(this, wxID_ANY, ControlText(kDialog, 1064)), 0,
                 wxALIGN_CENTER_VERTICAL);
    m_accessFilter = new wxChoice(this, 1064);
    for (const unsigned text : kAccessFilterTexts)
        m_accessFilter->Append(ControlText(kDialog, text));
    m_accessFilter->SetSelection(0);
    filters->Add(m_accessFilter, 0, wxEXPAND);
    leafColumn->Add(filters, 0, wxEXPAND | wxBOTTOM, 4);
    m_leaves = new LeafList(this);
    leafColumn->Add(m_leaves, 1, wxEXPAND);
    lists->Add(leafColumn, 1, wxEXPAND);
    column->Add(lists, 1, wxEXPAND | wxTOP, 4);
    m_flat = new wxCheckBox(this, 1065, ControlText(kDialog, 1065));
    m_flat->SetValue(m_browser.Filters().flat);
    column->Add(m_flat, 0, wxTOP, 6);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_addLeaves = new wxButton(this, 1068, ControlText(kDialog, 1068));
    m_addAll = new wxButton(this, 1077, ControlText(kDialog, 1077));
    buttons->Add(m_addLeaves, 0, wxRIGHT, 6);
    buttons->Add(m_addAll);
    column->Add(buttons, 0, wxTOP, 6);

    m_tree->Bind(wxEVT_TREE_ITEM_EXPANDING, &CVAddItemsDialog::OnExpanding, this);
    m_tree->Bind(wxEVT_TREE_ITEM_COLLAPSED, &CVAddItemsDialog::OnCollapsed, this);
    m_tree->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent&) { FillLeaves(); });
    m_branchFilter->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        m_browser.Filters().branch = m_branchFilter->GetValue().ToStdWstring();
        BuildTree();
    });
    m_leafFilter->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnFiltersChanged(); });
    m_typeFilter->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnFiltersChanged(); });
    m_accessFilter->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnFiltersChanged(); });
    m_flat->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnFiltersChanged(); });
    // Activating a row adds just that row, even if others are selected.
    m_leaves->Bind(wxEVT_LIST_ITEM_ACTIVATED,
                   [this](wxListEvent& event) { AddLeaves({event.GetIndex()}); });
    m_addLeaves->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        std::vector<long> rows;
        // Starting from -1 finds the first selected row, and each further call searches after the
        // row it is given, until -1 reports that there are no more.
        for (long row = m_leaves->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
             row != -1; row = m_leaves->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            rows.push_back(row);
        AddLeaves(rows);
    });
    m_addAll->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // From the entry shown at the top of the list, as far as the list goes.
        std::vector<long> rows;
        // With row 40 at the top of a list of 100, rows 40 to 99 are added and rows 0 to 39 are
        // left out, so the scroll position matters.
        for (long row = std::max(m_leaves->GetTopItem(), 0L); row < m_leaves->GetItemCount(); ++row)
            rows.push_back(row);
        AddLeaves(rows);
    });
}

// Copies the model's current item into the controls. ChangeValue is used for the text fields
// because, unlike SetValue, it sends no text event. m_showing also makes OnFieldEdited ignore
// events during the fill, which would otherwise write half-filled controls back to the model.
void CVAddItemsDialog::ShowFields() {
    m_showing = true;
    const ItemDefinition& fields = m_items.Fields();
    m_accessPath->ChangeValue(fields.accessPath);
    m_itemId->ChangeValue(fields.itemId);
    m_dataType->SetSelection(DataTypeIndex(fields.requestedType));
    m_active->SetValue(fields.active);
    m_showing = false;
    UpdateControls();
}

// Derives the state of the counter, buttons and browser controls afresh from the two models, so it
// can be called after any change, including a browse that failed.
void CVAddItemsDialog::UpdateControls() {
    m_itemCount->SetLabel(m_items.ItemCountText());
    m_previous->Enable(m_items.CanGoPrevious());
    m_next->Enable(m_items.CanGoNext());
    m_new->Enable(m_items.CanAddNew());
    m_duplicate->Enable(m_items.CanAddNew());
    m_delete->Enable(m_items.CanDelete());
    m_validate->Enable(m_items.CanValidate());
    m_autoValidate->Enable(m_items.CanValidateAtAll());
    const bool browse = m_browser.Available();
    for (wxWindow* control :
         std::initializer_list<wxWindow*>{m_branchFilter, m_tree, m_leafFilter, m_typeFilter,
                                          m_accessFilter, m_flat, m_leaves, m_addLeaves, m_addAll})
        control->Enable(browse);
    // If the control that had the focus has just been disabled, as the Delete button may be after
    // a click, the keyboard would have no target; the item ID field takes over.
    const wxWindow* focus = FindFocus();
    if (focus != nullptr && !focus->IsEnabled())
        m_itemId->SetFocus();
}

// Sends all fields to the model as one definition, whichever of them was edited. UpdateControls
// follows because the edit can change what the buttons allow. The fields themselves are not
// refilled, which leaves the caret where the user is typing.
void CVAddItemsDialog::OnFieldEdited() {
    if (m_showing)
        return;
    ItemDefinition fields;
    fields.accessPath = m_accessPath->GetValue().ToStdWstring();
    fields.itemId = m_itemId->GetValue().ToStdWstring();
    // GetSelection returns -1 when nothing is chosen; max turns that into row 0, so the table is
    // not indexed with a negative number.
    fields.requestedType = app::DataTypes()[std::max(m_dataType->GetSelection(), 0)].type;
    fields.active = m_active->GetValue();
    m_items.Edit(std::move(fields));
    UpdateControls();
}

// Puts a model's yes/no question to the user. The models receive it as a callback and so need no
// user-interface code; closing the box without Yes counts as no.
bool CVAddItemsDialog::Ask(const std::wstring& question) {
    return wxMessageBox(question, GetTitle(), wxYES_NO | wxICON_QUESTION, this) == wxYES;
}

// The step's result is dropped on purpose: whether the model moved or stayed, ShowFields displays
// the item that is current now.
void CVAddItemsDialog::Navigate(bool (AddItemsDialogModel::*step)(const AskYesNo&)) {
    (void)(m_items.*step)([this](const std::wstring& q) { return Ask(q); });
    ShowFields();
    m_itemId->SetFocus();
}

void CVAddItemsDialog::OnDelete() {
    m_items.DeleteItem();
    ShowFields();
}

// Shows the error text, if there is one, and refills the fields in both cases so that they match
// the model after validation.
void CVAddItemsDialog::OnValidate() {
    wxBusyCursor wait;
    if (const auto error = m_items.ValidateCurrent())
        wxMessageBox(*error, GetTitle(), wxOK | wxICON_EXCLAMATION, this);
    ShowFields();
}

// Works in two stages: the current item must first pass PrepareDuplicate, and only then is the
// user asked for a number of copies.
void CVAddItemsDialog::OnDuplicate() {
    if (const auto error = m_items.PrepareDuplicate()) {
        wxMessageBox(*error, GetTitle(), wxOK | wxICON_EXCLAMATION, this);
        ShowFields();
        return;
    }
    const long count = wxGetNumberFromUser(ControlText(174, 1000), wxEmptyString,
                                           ControlText(174, 0), 1, 1, kMaxDuplicateCount, this);
    // The number prompt returns -1 when it is cancelled, while an accepted number lies between 1
    // and kMaxDuplicateCount, so this test separates the two. The busy cursor starts only after
    // the prompt has closed.
    if (count > 0) {
        wxBusyCursor wait;
        (void)m_items.Duplicate(static_cast<int>(count),
                                [this](const std::wstring& q) { return Ask(q); });
    }
    ShowFields();
}

// Closes with wxID_OK only once the model accepts the items. Otherwise the dialog stays open and
// shows the item the model now holds as current.
void CVAddItemsDialog::OnOk() {
    if (!m_items.Accept([this](const std::wstring& q) { return Ask(q); })) {
        ShowFields();
        return;
    }
    FinishDialog(*this, wxID_OK);
}

// --- the browser

void CVAddItemsDialog::AddPlaceholder(const wxTreeItemId& item) {
    m_tree->AppendItem(item, kPlaceholderText, -1, -1, new TreeData(kPlaceholderDepth));
}

// Starts the browser side over: tree and leaf list are emptied first, so nothing stale remains
// when browsing is unavailable. Only the root is created here; deeper levels wait for OnExpanding.
void CVAddItemsDialog::BuildTree() {
    m_tree->DeleteAllItems();
    m_leaves->SetNames({});
    if (!m_browser.Available())
        return;
    const bool hierarchical = m_browser.RootHasBranches();
    // A hierarchical root gets depth -1, so that its children come out as -1 + 1 = 0, their
    // children as 1, and so on. A root without branches gets depth 0 and no placeholder, hence no
    // expand button.
    const wxTreeItemId root =
        m_tree->AddRoot(m_browser.RootText(), -1, -1, new TreeData(hierarchical ? -1 : 0));
    if (hierarchical)
        AddPlaceholder(root);
    m_tree->SelectItem(root);
    FillLeaves();
}

// Climbs from the item to the root and inserts each name at the front, which gives top-down order.
// For root > Plant > Line1 the result is {Plant, Line1}. The root's own text is left out, so the
// root, like an invalid item, gives an empty path.
opcclient::dialogs::BranchPath CVAddItemsDialog::PathOf(const wxTreeItemId& item) const {
    BranchPath path;
    for (wxTreeItemId at = item; at.IsOk() && at != m_tree->GetRootItem();
         at = m_tree->GetItemParent(at))
        path.insert(path.begin(), m_tree->GetItemText(at).ToStdWstring());
    return path;
}

opcclient::dialogs::BranchPath CVAddItemsDialog::SelectedPath() const {
    const wxTreeItemId selected = m_tree->GetSelection();
    return selected.IsOk() ? PathOf(selected) : BranchPath{};
}

// Loads one level of branches just before a node opens. The placeholder marks a node not loaded
// yet; any other first child, or none, means there is nothing to do.
void CVAddItemsDialog::OnExpanding(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    wxTreeItemIdValue cookie;
    const wxTreeItemId first = m_tree->GetFirstChild(item, cookie);
    const auto* data = first.IsOk() ? static_cast<TreeData*>(m_tree->GetItemData(first)) : nullptr;
    if (data == nullptr || data->depth != kPlaceholderDepth ||
        m_tree->GetItemText(first) != kPlaceholderText)
        return;  // expanded before
    m_tree->Delete(first);
    wxBusyCursor wait;
    const auto branches = m_browser.Branches(PathOf(item));
    // No result is different from an empty one: the call did not deliver, so the controls are
    // brought in line with whether browsing is still available.
    if (!branches) {
        UpdateControls();
        return;
    }
    const int depth = static_cast<TreeData*>(m_tree->GetItemData(item))->depth + 1;
    // Each new branch gets a placeholder without asking the server whether it has sub-branches.
    // That saves a call per branch, and a branch without any loses its expand button once it is
    // opened.
    for (const std::wstring& name : *branches)
        AddPlaceholder(m_tree->AppendItem(item, name, -1, -1, new TreeData(depth)));
}

// Drops the loaded children and restores the placeholder, so the next expansion asks the server
// again and shows its present branches under the present filter.
void CVAddItemsDialog::OnCollapsed(wxTreeEvent& event) {
    m_tree->DeleteChildren(event.GetItem());
    AddPlaceholder(event.GetItem());
}

// Lists the leaves of the selected branch. It remembers the path in m_leafPath, since AddLeaves
// needs the branch along with the names to obtain item IDs.
void CVAddItemsDialog::FillLeaves() {
    if (!m_browser.Available())
        return;
    wxBusyCursor wait;
    m_leafPath = SelectedPath();
    const auto leaves = m_browser.Leaves(m_leafPath);
    if (!leaves) {
        UpdateControls();
        return;
    }
    m_leaves->SetNames(*leaves);
    if (!leaves->empty()) {
        // Preselects the first leaf, so the Add Leaves button has a row to work on at once.
        m_leaves->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                               wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
}

// Filters() returns a reference, so these assignments change the browser itself, and the
// FillLeaves at the end already uses them.
void CVAddItemsDialog::OnFiltersChanged() {
    BrowseFilters& filters = m_browser.Filters();
    filters.leaf = m_leafFilter->GetValue().ToStdWstring();
    filters.dataType = app::DataTypes()[std::max(m_typeFilter->GetSelection(), 0)].type;
    // The row number is itself the filter value: the third entry is row 2 and is stored as 2. The
    // order of kAccessFilterTexts must therefore not change.
    filters.accessRights = static_cast<com::DWORD>(std::max(m_accessFilter->GetSelection(), 0));
    filters.flat = m_flat->GetValue();
    FillLeaves();
}

// Turns rows into names, names into item IDs, and each ID into a new item. Rows outside the list
// are dropped, and if none remain the server is not asked.
void CVAddItemsDialog::AddLeaves(const std::vector<long>& rows) {
    std::vector<std::wstring> names;
    names.reserve(rows.size());
    for (const long row : rows)
        if (row >= 0 && static_cast<std::size_t>(row) < m_leaves->Names().size())
            names.push_back(m_leaves->Names()[row]);
    if (names.empty())
        return;
    wxBusyCursor wait;
    wxWindowUpdateLocker noRedraw(this);
    // The first ID for which AddBrowsedItem returns false ends the loop. With five IDs and a stop
    // at the third, the first two have been added and the last two are not tried.
    for (const std::wstring& id : m_browser.ItemIds(m_leafPath, names))
        if (!m_items.AddBrowsedItem(id, [this](const std::wstring& q) { return Ask(q); }))
            break;
    UpdateControls();
    ShowFields();
}

// Goes down exactly one level per call, so a nested branch takes one call per name. Expand raises
// the expanding event, whose handler loads the children before the search below starts. The
// selection stays put when no child matches.
bool CVAddItemsDialog::SelectBranch(const wxString& text) {
    wxTreeItemId parent = m_tree->GetSelection();
    if (!parent.IsOk())
        return false;
    m_tree->Expand(parent);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_tree->GetFirstChild(parent, cookie); child.IsOk();
         child = m_tree->GetNextChild(parent, cookie)) {
        if (m_tree->GetItemText(child) == text) {
            m_tree->SelectItem(child);
            return true;
        }
    }
    return false;
}

// The items are moved out while the dialog still exists, as its model holds them until then. An
// outcome other than OK gives an empty vector.
std::vector<std::unique_ptr<app::CVItem>> RunAddItems(wxWindow* parent, app::CVGroup& group,
                                                      const DialogContext& context) {
    CVAddItemsDialog dialog(parent, group, context);
    if (dialog.ShowModal() != wxID_OK)
        return {};
    return dialog.TakeItems();
}

}  // namespace torvik::ui
