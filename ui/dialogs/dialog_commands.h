// File: ui/dialogs/dialog_commands.h
//
// One door for the views and the frame to every command that opens a dialog: it runs the
// dialog for the selection and hands the result to the document (a new server, a new or
// edited group, new items, the modified mark).
//
//   DialogSelection selection{.server = server, .group = group, .items = selected};
//   if (RunDialogCommand(event.GetId(), this, document, selection, context)) return;
//
// User-interface thread only.
#pragma once

#include <vector>

#include "app/document.h"
#include "ui/dialogs/dialog_support.h"

class wxWindow;

namespace torvik::ui {

// What the command applies to: the selected server (or the group's), group and items.
struct DialogSelection {
    app::CVServer* server = nullptr;
    app::CVGroup* group = nullptr;
    std::vector<app::CVItem*> items{};
};

// Whether `command` opens a dialog (New Server Connection, New Group, New Item, Properties,
// the three writes, the three server tools).
bool IsDialogCommand(int command);

// Runs the dialog of `command` on `selection` and passes its result to `document`; false
// when `command` opens no dialog or the selection does not fit it (Properties applies to
// the items when some are selected, else to the group, else to the server; the server tools
// need a connected server). New Item makes the group the document's current one.
bool RunDialogCommand(int command, wxWindow* parent, app::CVDocument& document,
                      const DialogSelection& selection, const DialogContext& context);

}  // namespace torvik::ui
