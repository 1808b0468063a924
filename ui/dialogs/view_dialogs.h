// File: ui/dialogs/view_dialogs.h
//
// The dialogs of ui/dialogs in the slots the tree and the item list open them through
// (ui/views/view_services.h), for the main frame to hand its panes.
//
//   ViewServices services = PaneViewServices(context);
//   services.dialogs = StandardViewDialogs(services.client, context);
//
// User-interface thread only.
#pragma once

#include "opcclient/client_services.h"
#include "ui/core/pane.h"
#include "ui/views/view_services.h"

namespace torvik::ui {

// Every dialog slot filled; the dialogs run with `client` (copied) and the pane's loop and
// profile, which outlive the panes.
ViewDialogs StandardViewDialogs(const opcclient::ClientServices& client,
                                const PaneContext& context);

}  // namespace torvik::ui
