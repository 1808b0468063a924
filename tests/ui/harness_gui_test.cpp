// File: tests/ui/harness_gui_test.cpp
//
// Proves the GUI test harness itself: a real frame on the virtual display takes a simulated
// click, runs a timer and is photographed.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "gui_support/gui_test_support.h"

namespace torvik::test {
namespace {

// Takes one frame through showing, a simulated click, a repeating timer and a screenshot, running
// the event loop after each action until its effect is seen.
TEST(GuiHarness, ClicksRunTimersAndTakesAScreenshot) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Harness", wxPoint(50, 50), wxSize(320, 200));
    auto* button = new wxButton(frame, wxID_ANY, "Press me");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(button, 1, wxEXPAND | wxALL, 20);
    frame->SetSizer(sizer);
    frame->Show();
    ASSERT_TRUE(RunEventsUntil([&] { return frame->IsShownOnScreen(); }));
    // Being shown does not mean that layout and placement have settled; the click below depends on
    // the button's final screen position.
    RunEventsFor(std::chrono::milliseconds(200));

    int clicks = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    wxUIActionSimulator simulator;
    // The point lies 10 pixels inside the button's corner, in screen coordinates as the simulator
    // expects.
    simulator.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(10, 10));
    simulator.MouseClick();
    EXPECT_TRUE(RunEventsUntil([&] { return clicks == 1; }));

    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    timer.Start(10);
    // Three ticks prove that the timer repeats, which a single one would not.
    EXPECT_TRUE(RunEventsUntil([&] { return ticks >= 3; }));
    timer.Stop();

    const std::string path = SaveScreenshot(*frame, "harness");
    ASSERT_FALSE(path.empty());
    wxImage picture(path, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(picture.IsOk());
    // The picture has to span the whole frame including its borders, not just the client area.
    EXPECT_EQ(picture.GetWidth(), frame->GetScreenRect().width);
    frame->Destroy();
}

}  // namespace
}  // namespace torvik::test
