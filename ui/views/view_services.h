// File: ui/views/view_services.h
//
// What the tree and the item list work through besides the document: the OPC client
// services their item commands run with, the profile that keeps the item list's settings,
// the dialogs their commands open, and the main window's pane switching. A dialog slot left
// empty makes its command do nothing (the command stays enabled by its rule).
//
// User-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/document.h"
#include "opcclient/client_services.h"
#include "opcclient/dialogs/write_values_dialog.h"
#include "platform/system/profile.h"
#include "ui/core/pane.h"

class wxWindow;

namespace torvik::ui {

// Modes of the Write Values dialog: the transaction kind of the menu command.
using opcclient::dialogs::WriteMode;

// The dialogs behind the views' commands. Each runs modally over `parent` and returns what
// the operator accepted.
struct ViewDialogs {
    // New Server Connection sheet: the new server (connected by the sheet), null on Cancel.
    std::function<std::unique_ptr<app::CVServer>(wxWindow* parent)> newServer;
    // Server property sheet on the server; true on OK.
    std::function<bool(wxWindow* parent, app::CVServer&)> editServer;
    // New Group sheet for the server: the new group, linked into it, or null on Cancel.
    std::function<app::CVGroup*(wxWindow* parent, app::CVServer&)> newGroup;
    // Group property sheet on the group; true on OK.
    std::function<bool(wxWindow* parent, app::CVGroup&)> editGroup;
    // Get Error String, Group By Name and Enumerate Groups for the server.
    std::function<void(wxWindow* parent, app::CVServer&)> errorString;
    std::function<void(wxWindow* parent, app::CVServer&)> groupByName;
    std::function<void(wxWindow* parent, app::CVServer&)> enumerateGroups;
    // Add Items on the group: the new items of the group, unlinked (empty on Cancel).
    std::function<std::vector<std::unique_ptr<app::CVItem>>(wxWindow* parent, app::CVGroup&)>
        addItems;
    // Item Properties on items of the group; true when it changed something.
    std::function<bool(wxWindow* parent, app::CVGroup&, std::span<app::CVItem* const>)>
        itemProperties;
    // Write Values on items of the group in the mode of the command.
    std::function<void(wxWindow* parent, app::CVGroup&, std::span<app::CVItem* const>, WriteMode)>
        writeValues;
    // The Interval dialog with the current refresh interval: the new one, or none on Cancel.
    std::function<std::optional<unsigned>(wxWindow* parent, unsigned currentMs)> interval;
    // Export of the group's items as CSV, in display order, and Import into the current
    // group.
    std::function<void(wxWindow* parent, app::CVGroup&, std::span<const app::CVItem* const>)>
        exportItems;
    std::function<void(wxWindow* parent)> importItems;
};

struct ViewServices {
    app::CVDocument* document = nullptr;  // required
    // What the item commands run the OPC calls with; filled (WithDefaults).
    opcclient::ClientServices client;
    system::IProfile* profile = nullptr;  // required
    ViewDialogs dialogs;
    // Tab typed in `view`: the main window activates the next pane. Empty: nothing.
    std::function<void(wxWindow* view)> nextPane;
};

// The services of a pane of the main frame: its document, profile and loop (Tab posts the
// next-pane message to the loop), and the program's dialogs.
ViewServices PaneViewServices(const PaneContext& context);

}  // namespace torvik::ui
