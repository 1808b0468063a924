/*
 * Builds the modal About box from the string table and the program image, and supplies that same
 * image as the program's icon. The caller passes in the function that opens the maker's link, and
 * its result decides between marking the link as visited and a beep.
 */
#include "ui/frame/about_box.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

// After wx/hyperlink.h, on which it builds.
#include <wx/generic/hyperlink.h>

#include "platform/system/string_table.h"
#include "res/images/torvik.xpm"
#include "ui/frame/frame_strings.h"

namespace torvik::ui {
namespace {

constexpr unsigned kAboutDialog = 100;
constexpr unsigned kBuildControl = 1000;  // "Build: %s(Unicode)"
constexpr unsigned kMakerNameControl = 1001;
constexpr unsigned kOkControl = 1;

// The link's colours: blue until opened, purple after.
const wxColour kLinkColour(0x00, 0x00, 0xFF);
const wxColour kVisitedLinkColour(0x80, 0x00, 0x80);

// Turns a control number of the About dialog into its text in the string table.
wxString DialogText(unsigned control) {
    return LoadText(system::DialogTextId(kAboutDialog, control));
}

class AboutBox final : public wxDialog {
public:
    AboutBox(wxWindow* parent, const std::function<bool(const wxString&)>& openWithDesktop)
        : wxDialog(parent, wxID_ANY, LoadText(kAboutText) + " " + LoadText(kProductName)) {
        auto* text = new wxBoxSizer(wxVERTICAL);
        auto* title = new wxStaticText(this, wxID_ANY, LoadText(kProductTitle));
        title->SetFont(title->GetFont().Bold().Larger());
        text->Add(title, 0, wxBOTTOM, 6);
        wxString build = DialogText(kBuildControl);
        // A plain text replacement, not a format call. __DATE__ is the day this source file was
        // compiled, so it stays the same when only other files are rebuilt.
        build.Replace("%s", __DATE__);
        text->Add(new wxStaticText(this, wxID_ANY, build), 0, wxBOTTOM, 6);
        text->Add(new wxStaticText(this, wxID_ANY, LoadText(kMakerLine)), 0, wxBOTTOM, 6);
        m_link = new wxGenericHyperlinkCtrl(this, wxID_ANY, DialogText(kMakerNameControl),
                                            LoadText(kMakerAddress));
        m_link->SetNormalColour(kLinkColour);
        m_link->SetHoverColour(kLinkColour);
        m_link->SetVisitedColour(kVisitedLinkColour);
        // The function is captured by value, so the handler has its own copy. The event is not
        // skipped: that would let the control go on to open the address itself, a second time.
        m_link->Bind(wxEVT_HYPERLINK, [this, openWithDesktop](wxHyperlinkEvent& event) {
            // Opening starts the browser as a process of its own and does not wait for it. The
            // generic control, as the native one ignores the link colours.
            if (openWithDesktop(event.GetURL())) {
                m_link->SetVisited(true);
                m_link->Refresh();
            } else {
                // The beep is the only sign that opening failed; the dialog stays open.
                wxBell();
            }
        });
        text->Add(m_link);

        auto* body = new wxBoxSizer(wxHORIZONTAL);
        body->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(torvik_xpm)), 0, wxALL, 12);
        body->Add(text, 1, wxTOP | wxRIGHT | wxBOTTOM, 12);
        auto* all = new wxBoxSizer(wxVERTICAL);
        all->Add(body, 1, wxEXPAND);
        auto* ok = new wxButton(this, wxID_OK, DialogText(kOkControl));
        ok->SetDefault();
        all->Add(ok, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 12);
        // Fitting gives the dialog its final size, which centring on the parent then relies on.
        SetSizerAndFit(all);
        CentreOnParent();
    }

private:
    wxGenericHyperlinkCtrl* m_link = nullptr;
};

}  // namespace

// The box lives on the stack, and ShowModal returns once it is closed.
void ShowAboutBox(wxWindow* parent, const std::function<bool(const wxString&)>& openWithDesktop) {
    AboutBox box(parent, openWithDesktop);
    box.ShowModal();
}

wxIcon ProgramIcon() {
    return wxIcon(torvik_xpm);
}

}  // namespace torvik::ui
