// File: ui/views/group_view.h
//
// CVGroupView: the tree of servers and, below each, its groups, sorted by text. Selecting a
// node makes its record the document's current server or group (and tells every view). The
// tree holds no data of its own: each node carries the record it shows, and texts and
// images follow the records' connection and active state: the control keeps no callback
// texts, so the view compares them with the records on a short timer and on every redraw
// hint. Its commands create, edit, connect, delete, cut, copy and paste servers and groups.
//
//   auto* tree = new CVGroupView(splitter, services);   // attaches itself to the document
//
// User-interface thread only.
#pragma once

#include <unordered_map>

// Our headers before wx's: GTK defines TRUE and FALSE as macros.
#include "app/update_hint.h"
#include "ui/views/view_services.h"

#include <wx/timer.h>
#include <wx/treectrl.h>

namespace torvik::ui {

class CVGroupView final : public wxTreeCtrl, public app::IDocumentView {
public:
    CVGroupView(wxWindow* parent, ViewServices services);
    ~CVGroupView() override;

    void OnUpdate(const app::UpdateHint& hint) override;

    // Carries out one of the tree's commands on the selected node; false for a command the
    // tree does not handle. The tree binds its commands on itself, so the frame's routing
    // reaches this through the menu events.
    bool HandleCommand(int commandId);

    // The node of a server or group record; not ok when it has none.
    wxTreeItemId NodeOf(const void* record) const;

private:
    struct Selected {
        app::CVServer* server = nullptr;
        app::CVGroup* group = nullptr;
    };
    Selected SelectedRecords() const;
    Selected RecordsOf(const wxTreeItemId& node) const;

    wxTreeItemId InsertNode(const wxTreeItemId& parent, const wxString& text, void* record,
                            bool isServer, bool select);
    void InsertServer(app::CVServer& server, bool select, bool withGroups);
    void InsertGroup(app::CVGroup& group, bool select);
    void DeleteNode(const void* record);
    void ForgetNodes(const wxTreeItemId& node);
    void SelectGroupNode(app::CVGroup* group);
    void ApplyLooks(const wxTreeItemId& node);
    void ApplyAllLooks();
    // Makes the document's selection what the tree shows after nodes went away.
    void TakeSelectionFromTree();

    void OnSelectionChanged(wxTreeEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnChar(wxKeyEvent& event);
    void ShowContextMenu(const wxPoint& point, const wxTreeItemId& node);

    void Properties();
    void Delete();
    bool Copy();
    void Paste();
    bool PasteServer(const std::string& block);
    bool PasteGroup(const std::string& block, app::CVServer& owner);
    bool PasteItems(const std::string& block, app::CVGroup& owner);

    ViewServices m_services;
    app::CVDocument& m_document;
    wxTimer m_looksTimer;
    std::unordered_map<const void*, wxTreeItemId> m_nodes;
    wxTreeItemId m_boldNode;
    // Set while the tree deletes nodes, whose selection changes it settles afterwards.
    bool m_deleting = false;
};

}  // namespace torvik::ui
