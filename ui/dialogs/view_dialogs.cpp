/*
 * Fills the set of callbacks through which the panes open dialogs, tying each slot to one of the
 * Run functions. All slots capture the same shared context, which therefore lives until the last
 * copy of the last slot is gone. The loop and the profile are held only as pointers taken from the
 * pane context.
 */
#include "ui/dialogs/view_dialogs.h"

#include <memory>

#include "ui/dialogs/add_items_dialog.h"
#include "ui/dialogs/group_property_sheet.h"
#include "ui/dialogs/item_dialogs.h"
#include "ui/dialogs/server_property_sheet.h"
#include "ui/dialogs/server_tools_dialogs.h"

namespace torvik::ui {

namespace {

// What every slot's dialog runs with; shared, so that the slots may be copied freely.
struct SlotContext {
    // `dialog.client` points at this member, so the struct must stay at one address; a copy would
    // still point into the original.
    opcclient::ClientServices client;
    DialogContext dialog;
};

// Copies only the pointers out of the caller's span; the items themselves stay where they are.
std::vector<app::CVItem*> ItemsOf(std::span<app::CVItem* const> items) {
    return {items.begin(), items.end()};
}

}  // namespace

ViewDialogs StandardViewDialogs(const opcclient::ClientServices& client,
                                const PaneContext& context) {
    auto shared = std::make_shared<SlotContext>();
    shared->client = client;
    // Takes the address of the shared copy, not of the `client` parameter, which may be gone by
    // the time a slot is called.
    shared->dialog = DialogContext{.client = &shared->client,
                                   .loop = &context.loop,
                                   .profile = &context.profile,
                                   .callTimeout = opcclient::dialogs::kDefaultDialogCallTimeout,
                                   .pendingCalls = nullptr};
    ViewDialogs dialogs;
    dialogs.newServer = [shared](wxWindow* parent) {
        return RunNewServerConnection(parent, shared->dialog);
    };
    dialogs.editServer = [shared](wxWindow* parent, app::CVServer& server) {
        RunServerProperties(parent, server, shared->dialog);
        return false;  // the sheet always ends as cancelled
    };
    dialogs.newGroup = [shared](wxWindow* parent, app::CVServer& server) {
        return RunNewGroup(parent, server, shared->dialog);
    };
    dialogs.editGroup = [shared](wxWindow* parent, app::CVGroup& group) {
        return RunGroupProperties(parent, group, shared->dialog);
    };
    dialogs.errorString = [shared](wxWindow* parent, app::CVServer& server) {
        RunGetErrorString(parent, server, shared->dialog);
    };
    dialogs.groupByName = [shared](wxWindow* parent, app::CVServer& server) {
        RunGroupByName(parent, server, shared->dialog);
    };
    dialogs.enumerateGroups = [shared](wxWindow* parent, app::CVServer& server) {
        RunEnumerateGroups(parent, server, shared->dialog);
    };
    dialogs.addItems = [shared](wxWindow* parent, app::CVGroup& group) {
        return RunAddItems(parent, group, shared->dialog);
    };
    dialogs.itemProperties = [shared](wxWindow* parent, app::CVGroup& group,
                                      std::span<app::CVItem* const> items) {
        return RunItemProperties(parent, group, ItemsOf(items), shared->dialog);
    };
    dialogs.writeValues = [shared](wxWindow* parent, app::CVGroup& group,
                                   std::span<app::CVItem* const> items, WriteMode mode) {
        // The cast carries over only the number, so the two WriteMode enumerations must give the
        // same values to the same modes.
        RunWriteValues(parent, group, ItemsOf(items),
                       static_cast<opcclient::dialogs::WriteMode>(mode), shared->dialog);
    };
    return dialogs;
}

}  // namespace torvik::ui
