#include "ui/views/view_services.h"

namespace torvik::ui {

ViewServices PaneViewServices(const PaneContext& context) {
    system::IMessageLoop* loop = &context.loop;
    return {.document = &context.document,
            .client = opcclient::WithDefaults({.loop = loop}),
            .profile = &context.profile,
            .dialogs = {},
            .nextPane = [loop](wxWindow* view) { PostNextPane(*loop, view); }};
}

}  // namespace torvik::ui
