/*
 * Builds the services a pane's views work with, binding each dialog command to the function that
 * runs it. PaneViewServices makes one shared dialog context, and ProgramDialogs copies a pointer
 * to it into the slots that need it, so the context lives until the last of those slots is gone.
 * The document, profile and loop are only referred to and must outlive the returned services.
 */
#include "ui/views/view_services.h"

// Our headers before wx's: GTK defines TRUE and FALSE as macros.
#include "ui/dialogs/add_items_dialog.h"
#include "ui/dialogs/dialog_support.h"
#include "ui/dialogs/group_property_sheet.h"
#include "ui/dialogs/item_dialogs.h"
#include "ui/dialogs/server_property_sheet.h"
#include "ui/dialogs/server_tools_dialogs.h"
#include "ui/settings/csv_file_dialogs.h"
#include "ui/settings/interval_dialog.h"

namespace torvik::ui {
namespace {

// The program's dialogs over `context`, which every slot keeps alive.
ViewDialogs ProgramDialogs(std::shared_ptr<const DialogContext> context, app::CVDocument& document,
                           system::IProfile& profile) {
    using Items = std::span<app::CVItem* const>;
    ViewDialogs dialogs;
    dialogs.newServer = [context](wxWindow* parent) {
        return RunNewServerConnection(parent, *context);
    };
    // The server sheet applies what it changes itself and reports nothing back.
    dialogs.editServer = [context](wxWindow* parent, app::CVServer& server) {
        RunServerProperties(parent, server, *context);
        return false;
    };
    dialogs.newGroup = [context](wxWindow* parent, app::CVServer& server) {
        return RunNewGroup(parent, server, *context);
    };
    dialogs.editGroup = [context](wxWindow* parent, app::CVGroup& group) {
        return RunGroupProperties(parent, group, *context);
    };
    dialogs.errorString = [context](wxWindow* parent, app::CVServer& server) {
        RunGetErrorString(parent, server, *context);
    };
    dialogs.groupByName = [context](wxWindow* parent, app::CVServer& server) {
        RunGroupByName(parent, server, *context);
    };
    dialogs.enumerateGroups = [context](wxWindow* parent, app::CVServer& server) {
        RunEnumerateGroups(parent, server, *context);
    };
    dialogs.addItems = [context](wxWindow* parent, app::CVGroup& group) {
        return RunAddItems(parent, group, *context);
    };
    dialogs.itemProperties = [context](wxWindow* parent, app::CVGroup& group, Items items) {
        // The braces build the argument from the two ends of the span; the elements are pointers,
        // so the items themselves are not copied.
        return RunItemProperties(parent, group, {items.begin(), items.end()}, *context);
    };
    dialogs.writeValues = [context](wxWindow* parent, app::CVGroup& group, Items items,
                                    WriteMode mode) {
        RunWriteValues(parent, group, {items.begin(), items.end()}, mode, *context);
    };
    dialogs.interval = [](wxWindow* parent, unsigned current) -> std::optional<unsigned> {
        const std::optional<int> chosen = ShowIntervalDialog(parent, static_cast<int>(current));
        // Zero and negative results count as no choice: 0 gives nullopt and 500 gives 500u, so the
        // cast below cannot wrap a negative number into a huge interval.
        if (!chosen || *chosen <= 0)
            return std::nullopt;
        return static_cast<unsigned>(*chosen);
    };
    dialogs.exportItems = [&profile](wxWindow* parent, app::CVGroup& group,
                                     std::span<const app::CVItem* const> rows) {
        ExportItemsCsv(parent, profile, group, rows);
    };
    dialogs.importItems = [&profile, &document](wxWindow* parent) {
        ImportItemsCsv(parent, profile, document);
    };
    return dialogs;
}

// What the dialogs are opened with: the client services live as long as the context.
struct OwnedDialogContext {
    opcclient::ClientServices client;
    DialogContext context;
};

}  // namespace

ViewServices PaneViewServices(const PaneContext& context) {
    // Taken as a pointer so that the next-pane lambda captures the loop itself and not the
    // `context` reference, which may end after this call.
    system::IMessageLoop* loop = &context.loop;
    auto owned = std::make_shared<OwnedDialogContext>();
    owned->client = opcclient::WithDefaults({.loop = loop});
    // The context points at the client beside it, so the pair stays in one heap object; a copy of
    // it would still point at the first one's client.
    owned->context = {.client = &owned->client, .loop = loop, .profile = &context.profile};
    // Shares ownership of the whole of `owned` while pointing at its context member, so a slot
    // holding this pointer keeps the client services alive too.
    const std::shared_ptr<const DialogContext> dialogContext(owned, &owned->context);
    return {.document = &context.document,
            .client = owned->client,
            .profile = &context.profile,
            .dialogs = ProgramDialogs(dialogContext, context.document, context.profile),
            .nextPane = [loop](wxWindow* view) { PostNextPane(*loop, view); }};
}

}  // namespace torvik::ui
