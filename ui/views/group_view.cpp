/*
 * Shows the document's servers and their groups as a two-level tree and turns mouse, key and menu
 * input into document calls. Changes come back as hints to OnUpdate, which inserts, deletes or
 * selects nodes. m_nodes leads from a record's address to its node, and the NodeData on the node
 * leads back. Selecting a node makes its record current in the document and notifies the views,
 * while a timer keeps texts and images in step with the records. Both directions hold plain
 * pointers, so a node has to be gone before its record is freed.
 */
#include "ui/views/group_view.h"

#include <wx/frame.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include "opcclient/runtime.h"
#include "platform/system/string_table.h"
#include "ui/core/clipboard_records.h"
#include "ui/core/command_enabling.h"
#include "ui/core/command_ids.h"
#include "ui/core/view_menus.h"
#include "ui/views/context_menu.h"
#include "ui/views/desktop_clipboard.h"
#include "ui/views/view_images.h"
#include "ui/views/view_messages.h"

namespace torvik::ui {
namespace {

// The record a node shows: a server at the top level, a group below it.
class NodeData final : public wxTreeItemData {
public:
    // `isServer` must tell the true type of `record`: the accessors cast from void* without a
    // check.
    NodeData(void* record, bool isServer) : m_record(record), m_isServer(isServer) {}
    app::CVServer* Server() const {
        return m_isServer ? static_cast<app::CVServer*>(m_record) : nullptr;
    }
    app::CVGroup* Group() const {
        return m_isServer ? nullptr : static_cast<app::CVGroup*>(m_record);
    }

private:
    void* const m_record;
    const bool m_isServer;
};

// Three conditions must hold: the runtime is a GroupRuntime, its flag is set, and the owning
// server is connected. A null runtime fails the cast and ends the test before the server is looked
// at.
bool IsGroupConnected(const app::CVGroup& group) {
    const auto* runtime = dynamic_cast<const opcclient::GroupRuntime*>(group.Runtime());
    return runtime != nullptr && runtime->connected.load() && IsConnected(*group.Server());
}

// How often node texts and images are compared with their records: connections change on
// the worker thread and through shutdown requests.
constexpr int kLooksPeriodMs = 500;

// Progress texts of the connection requests.
constexpr unsigned kConnectingText = 10075;
constexpr unsigned kDisconnectingText = 10076;

// Shows a progress text in the main window's status bar while a request runs, and puts the
// previous text back afterwards.
class StatusProgress {
public:
    StatusProgress(wxWindow* view, unsigned textId)
        : m_frame(dynamic_cast<wxFrame*>(wxGetTopLevelParent(view))) {
        wxStatusBar* bar = m_frame != nullptr ? m_frame->GetStatusBar() : nullptr;
        if (bar == nullptr) {
            // A null frame tells the destructor that there is no text to put back.
            m_frame = nullptr;
            return;
        }
        m_previous = bar->GetStatusText();
        bar->SetStatusText(wxString(system::LoadString(textId)));
        // The request starts before the event loop is reached again, so the bar is repainted at
        // once; otherwise the text could appear too late.
        bar->Update();
    }
    ~StatusProgress() {
        if (m_frame != nullptr && m_frame->GetStatusBar() != nullptr)
            m_frame->GetStatusBar()->SetStatusText(m_previous);
    }
    StatusProgress(const StatusProgress&) = delete;
    StatusProgress& operator=(const StatusProgress&) = delete;

private:
    wxFrame* m_frame;
    wxString m_previous;
};

// Keep this in step with the cases of HandleCommand. The binding drops that method's return value
// and does not skip the event, so a command listed here without a case there would be swallowed.
constexpr int kTreeCommands[] = {
    kCmdNewServer,      kCmdNewGroup,       kCmdProperties,      kCmdDelete,     kCmdEditCopy,
    kCmdEditCut,        kCmdEditPaste,      kCmdConnect,         kCmdDisconnect, kCmdReconnect,
    kCmdGetErrorString, kCmdGetGroupByName, kCmdEnumerateGroups, kCmdCloneGroup,
};

}  // namespace

// m_document is taken from m_services, because the parameter has been moved from by then;
// m_services must therefore be declared before m_document. The document pointer must not be null.
CVGroupView::CVGroupView(wxWindow* parent, ViewServices services)
    : wxTreeCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE |
                     wxBORDER_SUNKEN | wxWANTS_CHARS),
      m_services(std::move(services)),
      m_document(*m_services.document),
      m_looksTimer(this) {
    AssignImageList(MakeTreeImages());
    // The root is hidden by wxTR_HIDE_ROOT and carries no record; servers are its children and so
    // appear as the top level.
    AddRoot(wxEmptyString);
    Bind(wxEVT_TREE_SEL_CHANGED, &CVGroupView::OnSelectionChanged, this);
    Bind(wxEVT_RIGHT_DOWN, &CVGroupView::OnRightDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CVGroupView::OnDoubleClick, this);
    Bind(wxEVT_CHAR, &CVGroupView::OnChar, this);
    BindViewCommands(*this, kTreeCommands, [this](int command) { HandleCommand(command); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ApplyAllLooks(); });
    m_looksTimer.Start(kLooksPeriodMs);
    // Registered last, so that a hint finds the images, the root and the handlers in place.
    m_document.AddView(this);
}

CVGroupView::~CVGroupView() {
    m_looksTimer.Stop();
    m_document.RemoveView(this);
}

// Gives an invalid id for a record without a node; callers test it with IsOk().
wxTreeItemId CVGroupView::NodeOf(const void* record) const {
    const auto found = m_nodes.find(record);
    return found != m_nodes.end() ? found->second : wxTreeItemId();
}

// At most one of the two pointers is set: for a group node the server stays null, although the
// group has one. Both are null for an invalid node or the hidden root.
CVGroupView::Selected CVGroupView::RecordsOf(const wxTreeItemId& node) const {
    if (!node.IsOk() || node == GetRootItem())
        return {};
    const auto* data = static_cast<const NodeData*>(GetItemData(node));
    return data != nullptr ? Selected{data->Server(), data->Group()} : Selected{};
}

CVGroupView::Selected CVGroupView::SelectedRecords() const {
    return RecordsOf(GetSelection());
}

// --- hints

void CVGroupView::OnUpdate(const app::UpdateHint& hint) {
    switch (hint.number) {
        case app::kHintServerAdded:
            InsertServer(*hint.server, true, false);
            break;
        case app::kHintServerRemoving:
        case app::kHintGroupRemoving:
            // Nodes are found by record address alone, so both kinds of removal share one path.
            DeleteNode(hint.number == app::kHintServerRemoving
                           ? static_cast<const void*>(hint.server)
                           : static_cast<const void*>(hint.group));
            break;
        case app::kHintGroupAdded:
            InsertGroup(*hint.group, true);
            break;
        case app::kHintGroupItemsChanged:
            SelectGroupNode(hint.group);
            Refresh(false);
            break;
        case app::kHintServerConnected:
            InsertServer(*hint.server, true, true);
            Refresh(false);
            break;
        case app::kHintProjectLoaded:
            // The hint carries the head of a linked list. Nothing is selected while the nodes are
            // built; the first visible one is selected once at the end, which spares a round of
            // notifications per server.
            for (app::CVServer* server = hint.server; server != nullptr; server = server->Next())
                InsertServer(*server, false, true);
            if (wxTreeItemId first = GetFirstVisibleItem(); first.IsOk())
                SelectItem(first);
            break;
        case app::kHintRedrawTree:
            ApplyAllLooks();
            Refresh(true);
            break;
        default:
            Refresh();
            break;
    }
}

wxTreeItemId CVGroupView::InsertNode(const wxTreeItemId& parent, const wxString& text, void* record,
                                     bool isServer, bool select) {
    // Sorted by text: after the last sibling whose text does not come after this one.
    wxTreeItemId previous;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(parent, cookie); child.IsOk();
         child = GetNextChild(parent, cookie)) {
        // Equal texts do not stop the search, so a newcomer goes behind its equals. With "Alpha",
        // "beta" and "Delta" present, "Beta" passes the first two, stops at "Delta" and lands
        // after "beta".
        if (GetItemText(child).CmpNoCase(text) > 0)
            break;
        previous = child;
    }
    // The tree owns this object from the insertion on and deletes it with the node; the record it
    // points to is not deleted with it.
    auto* data = new NodeData(record, isServer);
    // `previous` is invalid when there are no siblings or the first one already sorts behind the
    // new text; the node then goes to the front. The images are left at -1 because ApplyLooks sets
    // them.
    const wxTreeItemId node = previous.IsOk() ? InsertItem(parent, previous, text, -1, -1, data)
                                              : PrependItem(parent, text, -1, -1, data);
    // Entered in the map before SelectItem, whose event sends a hint that may come back here and
    // look the record up through NodeOf.
    m_nodes[record] = node;
    ApplyLooks(node);
    if (select)
        SelectItem(node);
    return node;
}

// The server's node has to exist before its groups are added, since InsertGroup finds its parent
// through NodeOf.
void CVGroupView::InsertServer(app::CVServer& server, bool select, bool withGroups) {
    const wxTreeItemId node =
        InsertNode(GetRootItem(), wxString(server.ProgID()), &server, true, select);
    if (!withGroups)
        return;
    for (app::CVGroup* group = server.FirstGroup(); group != nullptr; group = group->Next())
        InsertGroup(*group, false);
    Expand(node);
}

void CVGroupView::InsertGroup(app::CVGroup& group, bool select) {
    // A group whose server has no node is passed over silently.
    const wxTreeItemId parent = NodeOf(group.Server());
    if (!parent.IsOk())
        return;
    InsertNode(parent, wxString(group.Name()), &group, false, select);
    Expand(parent);
}

// Drops a node and everything below it from m_nodes. It walks the live tree, so it must run before
// the nodes are deleted; ids left in the map would be used again by the next timer tick, and a
// stale m_boldNode by the next selection change.
void CVGroupView::ForgetNodes(const wxTreeItemId& node) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(node, cookie); child.IsOk();
         child = GetNextChild(node, cookie))
        ForgetNodes(child);
    std::erase_if(m_nodes, [&](const auto& entry) { return entry.second == node; });
    if (m_boldNode == node)
        m_boldNode = wxTreeItemId();
}

void CVGroupView::DeleteNode(const void* record) {
    const wxTreeItemId node = NodeOf(record);
    if (!node.IsOk())
        return;
    ForgetNodes(node);
    // Mutes OnSelectionChanged while the tree deletes, as the control may move its selection in
    // the middle of it. TakeSelectionFromTree reports the final state afterwards.
    m_deleting = true;
    wxTreeCtrl::Delete(node);
    m_deleting = false;
    TakeSelectionFromTree();
}

void CVGroupView::TakeSelectionFromTree() {
    // A deleted selection moves to the first node, as it would on its own at the next idle
    // time, but now, so that the document never keeps a record that is going away.
    if (!GetSelection().IsOk()) {
        if (const wxTreeItemId first = GetFirstVisibleItem(); first.IsOk()) {
            SelectItem(first);
            return;
        }
        // No node is left to select, so no event will come; the document is cleared and the views
        // are told directly.
        m_document.SetCurrentServer(nullptr);
        m_document.UpdateAllViews({.number = app::kHintServerSelected});
        return;
    }
    const Selected selected = SelectedRecords();
    if (selected.group != m_document.CurrentGroup() ||
        selected.server != m_document.CurrentServer()) {
        // The tree may have chosen another node while m_deleting muted the event. The handler is
        // called by hand so that the document catches up.
        wxTreeEvent event(wxEVT_TREE_SEL_CHANGED, this, GetSelection());
        OnSelectionChanged(event);
    }
}

// Without a group the first group of the first server is taken; if there is none, the selection
// stays as it is.
void CVGroupView::SelectGroupNode(app::CVGroup* group) {
    wxTreeItemId node;
    if (group != nullptr) {
        node = NodeOf(group);
    } else {
        wxTreeItemIdValue cookie;
        if (const wxTreeItemId server = GetFirstChild(GetRootItem(), cookie); server.IsOk())
            node = GetFirstChild(server, cookie);
    }
    // The comparison also ends a circle: SelectItem raises OnSelectionChanged, which sends
    // kHintGroupItemsChanged, which leads here again. By then the node is already selected and
    // nothing more happens.
    if (node.IsOk() && node != GetSelection())
        SelectItem(node);
}

// Compares a node with its record and corrects the differences. A changed name alters only the
// text; the node keeps its place and is not sorted again.
void CVGroupView::ApplyLooks(const wxTreeItemId& node) {
    const Selected records = RecordsOf(node);
    int image = 0;
    int selectedImage = 0;
    wxString text;
    if (records.server != nullptr) {
        text = wxString(records.server->ProgID());
        image = selectedImage =
            IsConnected(*records.server) ? kServerConnectedImage : kServerNotConnectedImage;
    } else if (records.group != nullptr) {
        text = wxString(records.group->Name());
        // A missing connection outranks the active state: an active group on a disconnected server
        // shows the not-connected image.
        if (!IsGroupConnected(*records.group)) {
            image = selectedImage = kGroupNotConnectedImage;
        } else if (records.group->Active() != 0) {
            image = kGroupActiveImage;
            selectedImage = kGroupActiveSelectedImage;
        } else {
            image = kGroupInactiveImage;
            selectedImage = kGroupInactiveSelectedImage;
        }
    }
    // Only what changed is set: each set repaints the node.
    if (GetItemText(node) != text)
        SetItemText(node, text);
    if (GetItemImage(node, wxTreeItemIcon_Normal) != image)
        SetItemImage(node, image, wxTreeItemIcon_Normal);
    if (GetItemImage(node, wxTreeItemIcon_Selected) != selectedImage)
        SetItemImage(node, selectedImage, wxTreeItemIcon_Selected);
}

// Reads every record in m_nodes on each timer tick, so a record must leave the map before it is
// destroyed. ApplyLooks does not change the map, which keeps this loop valid.
void CVGroupView::ApplyAllLooks() {
    for (const auto& [record, node] : m_nodes)
        ApplyLooks(node);
}

// --- selection, mouse and keys

void CVGroupView::OnSelectionChanged(wxTreeEvent& event) {
    if (m_deleting)
        return;
    // ForgetNodes clears m_boldNode when its node goes, so a valid id here still belongs to the
    // tree.
    if (m_boldNode.IsOk())
        SetItemBold(m_boldNode, false);
    m_boldNode = event.GetItem();
    if (m_boldNode.IsOk())
        SetItemBold(m_boldNode, true);
    const Selected selected = RecordsOf(event.GetItem());
    // The document's current record is set before the views are notified, so that they find the
    // new one when they ask. An item without a record leaves the document unchanged.
    if (selected.group != nullptr) {
        m_document.SetCurrentGroup(selected.group);
        m_document.UpdateAllViews({.number = app::kHintGroupItemsChanged, .group = selected.group});
    } else if (selected.server != nullptr) {
        m_document.SetCurrentServer(selected.server);
        m_document.UpdateAllViews({.number = app::kHintServerSelected, .server = selected.server});
    }
}

void CVGroupView::OnRightDown(wxMouseEvent& event) {
    int flags = 0;
    const wxTreeItemId node = HitTest(event.GetPosition(), flags);
    const bool onNode =
        node.IsOk() && (flags & (wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL |
                                 wxTREE_HITTEST_ONITEMSTATEICON)) != 0;
    // Selected before the menu opens, because the commands chosen from it act on the selection or
    // the document's current server. A click on empty space keeps the selection.
    if (onNode && node != GetSelection())
        SelectItem(node);
    // The event is not skipped, so the control's own handling does not run and the focus is set
    // here.
    SetFocus();
    ShowContextMenu(event.GetPosition(), onNode ? node : wxTreeItemId());
}

void CVGroupView::ShowContextMenu(const wxPoint& point, const wxTreeItemId& node) {
    const Selected records = RecordsOf(node);
    const TreeNode kind = records.server != nullptr  ? TreeNode::kServer
                          : records.group != nullptr ? TreeNode::kGroup
                                                     : TreeNode::kNone;
    // The clipboard is opened only for a click beside the nodes; for the other kinds the && stops
    // before ClipboardHolds.
    ContextMenu menu(
        TreeMenuEntries(kind, kind == TreeNode::kNone && ClipboardHolds(kServerFormatName)));
    PopupMenu(&menu.Menu(), point);
}

void CVGroupView::OnDoubleClick(wxMouseEvent& event) {
    int flags = 0;
    const wxTreeItemId node = HitTest(event.GetPosition(), flags);
    // Hits on the expander button or to the right of the text are ignored.
    if (!node.IsOk() || (flags & wxTREE_HITTEST_ONITEM) == 0)
        return;
    if ((flags & wxTREE_HITTEST_ONITEMLABEL) != 0 && node != GetSelection())
        SelectItem(node);
    const Selected records = RecordsOf(node);
    if (records.server != nullptr && m_services.dialogs.editServer) {
        m_document.EditServer(m_services.dialogs.editServer(this, *records.server));
    } else if (records.group != nullptr && m_services.dialogs.editGroup) {
        m_document.EditGroup(records.group, m_services.dialogs.editGroup(this, *records.group));
    }
}

void CVGroupView::OnChar(wxKeyEvent& event) {
    // Keys handled here are not skipped, so the tree does not act on them as well; all others go
    // on to it, which keeps its own navigation working.
    switch (event.GetKeyCode()) {
        case WXK_TAB:
            if (m_services.nextPane)
                m_services.nextPane(this);
            break;
        case WXK_SPACE:
            if (const wxTreeItemId node = GetSelection(); node.IsOk()) {
                wxRect rect;
                // `true` asks for the label's rectangle alone, and the menu opens at its centre: a
                // label at (40, 60) of size 100 by 20 gives (90, 70). A node scrolled out of sight
                // may have no rectangle, and then no menu opens.
                if (GetBoundingRect(node, rect, true))
                    ShowContextMenu(rect.GetPosition() + rect.GetSize() / 2, node);
            }
            break;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            if (GetSelection().IsOk())
                Properties();
            break;
        default:
            event.Skip();
            break;
    }
}

// --- commands

bool CVGroupView::HandleCommand(int commandId) {
    // True means that the command belongs to this view, even if nothing could be done, for example
    // without a current server. False is kept for unknown commands.
    ViewDialogs& dialogs = m_services.dialogs;
    // New group, the connection commands and the three query dialogs use this server, whereas
    // Properties, Delete, Copy and Paste look at the selected node.
    app::CVServer* server = m_document.CurrentServer();
    switch (commandId) {
        case kCmdNewServer:
            if (dialogs.newServer)
                m_document.NewServer(dialogs.newServer(this));
            return true;
        case kCmdNewGroup:
            if (server != nullptr && dialogs.newGroup)
                m_document.NewGroup(dialogs.newGroup(this, *server));
            return true;
        case kCmdProperties:
            Properties();
            return true;
        case kCmdDelete:
            Delete();
            return true;
        case kCmdEditCopy:
            Copy();
            return true;
        case kCmdEditCut:
            // The record is deleted only once it is safely on the clipboard.
            if (Copy())
                Delete();
            return true;
        case kCmdEditPaste:
            Paste();
            return true;
        case kCmdConnect:
        case kCmdDisconnect:
        case kCmdReconnect:
            if (server != nullptr) {
                wxBusyCursor wait;
                // Reconnect passes both tests and so disconnects, then connects; the other two
                // commands pass one each. Every progress object ends with its block, so the old
                // status text is back before the next one is shown.
                if (commandId != kCmdConnect) {
                    StatusProgress progress(this, kDisconnectingText);
                    m_document.DisconnectServer(server);
                }
                if (commandId != kCmdDisconnect) {
                    StatusProgress progress(this, kConnectingText);
                    m_document.ConnectServer(server);
                }
            }
            return true;
        case kCmdGetErrorString:
        case kCmdGetGroupByName:
        case kCmdEnumerateGroups: {
            // The three dialogs are called in the same way, so only the choice differs; one that
            // was not supplied is skipped.
            const auto& dialog = commandId == kCmdGetErrorString   ? dialogs.errorString
                                 : commandId == kCmdGetGroupByName ? dialogs.groupByName
                                                                   : dialogs.enumerateGroups;
            if (server != nullptr && dialog)
                dialog(this, *server);
            return true;
        }
        case kCmdCloneGroup:
            m_document.CloneGroup();
            return true;
        default:
            return false;
    }
}

void CVGroupView::Properties() {
    const Selected records = SelectedRecords();
    if (records.server != nullptr && m_services.dialogs.editServer) {
        m_document.EditServer(m_services.dialogs.editServer(this, *records.server));
    } else if (records.group != nullptr && m_services.dialogs.editGroup) {
        m_document.EditGroup(records.group, m_services.dialogs.editGroup(this, *records.group));
    }
}

// Does not touch the tree: nodes go when the document sends its removing hints to OnUpdate. The
// record pointer must not be used after the call.
void CVGroupView::Delete() {
    wxBusyCursor wait;
    const Selected records = SelectedRecords();
    if (records.server != nullptr) {
        m_document.RemoveServer(records.server);
    } else if (records.group != nullptr) {
        m_document.DeleteGroup(records.group);
    }
}

// False when nothing is selected or the clipboard did not take the record; the cut command relies
// on this to keep the record.
bool CVGroupView::Copy() {
    wxBusyCursor wait;
    const Selected records = SelectedRecords();
    if (records.server != nullptr)
        return PutOnClipboard(kServerFormatName,
                              WriteServerRecord(ServerRecordOf(*records.server)));
    if (records.group != nullptr)
        return PutOnClipboard(kGroupFormatName, WriteGroupRecord(GroupRecordOf(*records.group)));
    return false;
}

void CVGroupView::Paste() {
    wxBusyCursor wait;
    const Selected selected = SelectedRecords();
    // A record the selection cannot take is left alone: the command is not offered then,
    // and a good record must not be emptied away. Only one that cannot be read is refused.
    std::optional<bool> pasted;
    // A server record is tried first whatever is selected, as it needs no owner. A group needs a
    // selected server and items need a selected group. `block` stays in scope for the later
    // branches, which fill it again.
    if (std::optional<std::string> block = TakeFromClipboard(kServerFormatName)) {
        pasted = PasteServer(*block);
    } else if (selected.server != nullptr && (block = TakeFromClipboard(kGroupFormatName))) {
        pasted = PasteGroup(*block, *selected.server);
    } else if (selected.group != nullptr && (block = TakeFromClipboard(kItemFormatName))) {
        pasted = PasteItems(*block, *selected.group);
    }
    // An empty optional does not equal false, so having nothing suitable to paste passes silently;
    // only a block that was taken but could not be read gets here.
    if (pasted == false)
        RefuseClipboard();
}

// Like the two methods below, decodes the whole block before it touches the document, so an
// unreadable one changes nothing; false makes Paste refuse the clipboard.
bool CVGroupView::PasteServer(const std::string& block) {
    const std::optional<ServerRecord> record = ReadServerRecord(block);
    if (!record)
        return false;
    // release() gives up ownership here, and the document receives a bare pointer.
    m_document.InsertServer(NewServerFrom(*record).release(), true);
    return true;
}

bool CVGroupView::PasteGroup(const std::string& block, app::CVServer& owner) {
    const std::optional<GroupRecord> record = ReadGroupRecord(block);
    if (!record)
        return false;
    m_document.PasteGroup(NewGroupFrom(*record, &owner));
    return true;
}

bool CVGroupView::PasteItems(const std::string& block, app::CVGroup& owner) {
    const std::optional<std::vector<ItemRecord>> records = ReadItemList(block);
    if (!records)
        return false;
    // The owning group is given when the items are built, and the list is added in one call.
    m_document.AddItems(NewItemsFrom(*records, &owner));
    return true;
}

}  // namespace torvik::ui
