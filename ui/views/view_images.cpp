#include "ui/views/view_images.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include <functional>

namespace torvik::ui {
namespace {

constexpr int kTreeCell = 16;
constexpr int kItemCell = 14;
// Drawn on magenta, which the lists treat as transparent.
const wxColour kTransparent(255, 0, 255);

const wxColour kGreen(40, 160, 60);
const wxColour kGrey(150, 150, 150);
const wxColour kRed(200, 40, 40);
const wxColour kBlue(40, 90, 180);

wxBitmap Picture(int size, const std::function<void(wxDC&)>& draw) {
    wxBitmap bitmap(size, size, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(kTransparent));
        dc.Clear();
        draw(dc);
    }
    bitmap.SetMask(new wxMask(bitmap, kTransparent));
    return bitmap;
}

// A computer: a screen on a stand, its screen coloured by the connection.
wxBitmap Server(const wxColour& screen) {
    return Picture(kTreeCell, [&](wxDC& dc) {
        dc.SetPen(wxPen(*wxBLACK));
        dc.SetBrush(wxBrush(screen));
        dc.DrawRectangle(1, 1, 14, 10);
        dc.SetBrush(wxBrush(kGrey));
        dc.DrawRectangle(5, 12, 6, 3);
    });
}

// A folder, filled by the group's state; the selected form is open (lighter, with a rim).
wxBitmap Group(const wxColour& fill, bool selected) {
    return Picture(kTreeCell, [&](wxDC& dc) {
        dc.SetPen(wxPen(*wxBLACK));
        dc.SetBrush(wxBrush(selected ? fill.ChangeLightness(150) : fill));
        dc.DrawRectangle(1, 4, 14, 10);
        dc.DrawRectangle(1, 2, 6, 3);
        if (selected) {
            dc.SetPen(wxPen(kBlue, 2));
            dc.DrawLine(2, 13, 14, 13);
        }
    });
}

wxBitmap Dot(const wxColour& fill) {
    return Picture(kItemCell, [&](wxDC& dc) {
        dc.SetPen(wxPen(*wxBLACK));
        dc.SetBrush(wxBrush(fill));
        dc.DrawEllipse(2, 2, 10, 10);
    });
}

wxBitmap Cross() {
    return Picture(kItemCell, [](wxDC& dc) {
        dc.SetPen(wxPen(kRed, 2));
        dc.DrawLine(3, 3, 11, 11);
        dc.DrawLine(11, 3, 3, 11);
    });
}

}  // namespace

wxImageList* MakeTreeImages() {
    auto* images = new wxImageList(kTreeCell, kTreeCell, true, 8);
    images->Add(Server(kGreen));        // 0 server connected
    images->Add(Server(kGreen));        // 1
    images->Add(Group(kGreen, false));  // 2 group active
    images->Add(Group(kGrey, false));   // 3 group inactive
    images->Add(Group(kGreen, true));   // 4 active, selected
    images->Add(Group(kGrey, true));    // 5 inactive, selected
    images->Add(Server(kRed));          // 6 server not connected
    images->Add(Group(kRed, false));    // 7 group not connected
    return images;
}

wxImageList* MakeItemImages() {
    auto* images = new wxImageList(kItemCell, kItemCell, true, 3);
    images->Add(Dot(kGreen));  // added and active
    images->Add(Dot(kGrey));   // added and inactive
    images->Add(Cross());      // not added
    return images;
}

}  // namespace torvik::ui
