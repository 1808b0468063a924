/*
 * Supplies the factories for the program's tree and item views, and a plain window for a slot
 * without a factory. Nothing is created until a factory is called with its parent, and the new
 * window then belongs to that parent.
 */
#include "ui/frame/frame_panes.h"

// The views before wx: GTK defines TRUE and FALSE as macros.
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
        // wxWANTS_CHARS above lets Tab arrive here as a character instead of being used for
        // keyboard navigation. Tab is not skipped, as PostNextPane takes over; other keys go on.
        // `loop` is held by reference and must outlive the pane.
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
                return new CVItemView(parent, PaneViewServices(context));
            }};
}

wxWindow* MakePlaceholderPane(wxWindow* parent, const PaneContext& context,
                              const wchar_t* caption) {
    return new PlaceholderPane(parent, context.loop, caption);
}

}  // namespace torvik::ui
