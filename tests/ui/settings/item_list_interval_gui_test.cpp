// File: tests/ui/settings/item_list_interval_gui_test.cpp
//
// The item list's Item Update Interval command with the real Interval dialog: the period
// chosen there is the period at which the list refreshes from then on.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include "app/document.h"
#include "app/model_fakes.h"
#include "dialog_driving.h"
#include "gui_support/gui_test_support.h"
#include "platform/system/profile.h"
#include "ui/core/command_ids.h"
#include "ui/frame/wx_message_loop.h"
#include "ui/settings/interval_dialog.h"
#include "ui/views/item_view.h"

namespace torvik::ui {
namespace {

using namespace std::chrono_literals;
using test::RunEventsFor;
using test::RunEventsUntil;

class ItemListIntervalTest : public ::testing::Test {
protected:
    ItemListIntervalTest() {
        wxTheApp->SetExitOnFrameDelete(false);
        m_frame = new wxFrame(nullptr, wxID_ANY, "Item list", wxPoint(40, 40), wxSize(700, 300));
        m_list = new CVItemView(m_frame, PaneViewServices({m_document, m_profile, m_loop}));
        m_frame->Show();
        EXPECT_TRUE(RunEventsUntil([&] { return m_frame->IsShownOnScreen(); }));
        m_list->Bind(wxEVT_TIMER, [this](wxTimerEvent& event) {
            ++m_ticks;
            event.Skip();
        });
    }
    ~ItemListIntervalTest() override {
        m_frame->Destroy();
        RunEventsUntil([] { return wxTopLevelWindows.IsEmpty(); }, 2s);
    }
    void ChooseInterval(const wxString& text) {
        test::WhenModalDialogShows([text](wxDialog& dialog) {
            static_cast<IntervalDialog&>(dialog).Field()->ChangeValue(text);
            test::PressButton(dialog, wxID_OK);
        });
        wxCommandEvent event(wxEVT_MENU, kCmdItemUpdateInterval);
        event.SetEventObject(m_list);
        m_list->GetEventHandler()->ProcessEvent(event);
    }
    // Refreshes of the list during `period`.
    int TicksDuring(std::chrono::milliseconds period) {
        m_ticks = 0;
        RunEventsFor(period);
        return m_ticks;
    }

    WxMessageLoop m_loop;
    app::CVDocument m_document{{.loop = &m_loop}};
    system::MemoryProfile m_profile;
    wxFrame* m_frame = nullptr;
    CVItemView* m_list = nullptr;
    int m_ticks = 0;
};

TEST_F(ItemListIntervalTest, TheChosenPeriodIsTheListsRefreshPeriod) {
    EXPECT_EQ(m_list->UpdateInterval(), 250u);

    ChooseInterval("10");
    EXPECT_EQ(m_list->UpdateInterval(), 10u);
    // Tens of refreshes in half a second, where 250 ms would give two.
    EXPECT_GT(TicksDuring(500ms), 8);

    ChooseInterval("1800000");
    EXPECT_EQ(m_list->UpdateInterval(), 1800000u);
    EXPECT_EQ(TicksDuring(500ms), 0);
}

}  // namespace
}  // namespace torvik::ui
