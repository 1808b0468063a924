#include "ui/frame/frame_panes.h"

// The views before wx: GTK defines TRUE and FALSE as macros.
#include "ui/settings/csv_file_dialogs.h"
#include "ui/settings/interval_dialog.h"
#include "ui/views/group_view.h"
#include "ui/views/item_view.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace torvik::ui {
namespace {

class PlaceholderPane final : public wxPanel {
public:
    PlaceholderPane(wxWindow* parent, system::IMessageLoop& loop, const wchar_t* caption)
        : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                  wxBORDER_SUNKEN | wxWANTS_CHARS) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxStaticText(this, wxID_ANY, caption), 0, wxALL, 8);
        SetSizer(sizer);
        SetBackgroundColour(*wxWHITE);
        Bind(wxEVT_CHAR, [this, &loop](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_TAB) {
                PostNextPane(loop, this);
            } else {
                event.Skip();
            }
        });
    }
    bool AcceptsFocus() const override { return true; }
};

}  // namespace

FramePanes StandardPanes() {
    return {.makeTree = [](wxWindow* parent, const PaneContext& context) -> wxWindow* {
                return new CVGroupView(parent, PaneViewServices(context));
            },
            .makeItems = [](wxWindow* parent, const PaneContext& context) -> wxWindow* {
                return new CVItemView(parent, WithItemListDialogs(PaneViewServices(context)));
            }};
}

ViewServices WithItemListDialogs(ViewServices services) {
    services.dialogs.interval = [](wxWindow* parent, unsigned current) -> std::optional<unsigned> {
        const std::optional<int> chosen = ShowIntervalDialog(parent, static_cast<int>(current));
        return chosen ? std::optional<unsigned>(static_cast<unsigned>(*chosen)) : std::nullopt;
    };
    services.dialogs.exportItems = [profile = services.profile](
                                       wxWindow* parent, app::CVGroup& group,
                                       std::span<app::CVItem* const> rows) {
        ExportItemsCsv(parent, *profile, group, rows);
    };
    services.dialogs.importItems = [profile = services.profile, document = services.document](
                                       wxWindow* parent, app::CVGroup&) {
        ImportItemsCsv(parent, *profile, *document);
    };
    return services;
}

wxWindow* MakePlaceholderPane(wxWindow* parent, const PaneContext& context,
                              const wchar_t* caption) {
    return new PlaceholderPane(parent, context.loop, caption);
}

}  // namespace torvik::ui
