// File: tests/ui/event_view_gui_test.cpp
//
// The event view on the virtual display: events logged from other threads arriving in the
// list, the newest 1024 kept, Clear Messages and Log Errors Only, copying selected lines, Tab,
// and the run log and settings written when the view goes.
#include "ui/eventview/event_view.h"

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <thread>
#include <vector>

#include "event_log_fakes.h"
#include "gui_support/gui_test_support.h"
#include "platform/system/profile.h"
#include "ui/core/command_ids.h"
#include "ui/core/date_time_formatter.h"
#include "ui/frame/wx_message_loop.h"

namespace torvik::ui {
namespace {

using namespace std::chrono_literals;
using test::RunEventsFor;
using test::RunEventsUntil;

// Puts a real event view in a shown frame and checks what reaches its list, the clipboard, the
// profile and the run log folder. A test logs into the shared model, then runs the event loop
// through ShowsRows until the rows have arrived, and only then reads cells. Menu commands go
// straight to the view through Command. The view is built on pointers to the fixture's model,
// profile and loop, so the window has to go while these members still exist. What it writes on its
// way out can be read only after DestroyView.
class EventViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, "Events", wxPoint(40, 40), wxSize(700, 300));
        m_view = new CVEventView(m_frame, {.model = &m_model,
                                           .profile = &m_profile,
                                           .loop = &m_loop,
                                           .runLogFolder = m_folder.path()});
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_view, 1, wxEXPAND);
        m_frame->SetSizer(sizer);
        m_frame->Show();
        ASSERT_TRUE(RunEventsUntil([&] { return m_frame->IsShownOnScreen(); }));
    }
    void TearDown() override { DestroyView(); }
    // Destroy() on a top-level window defers the deletion, so the loop runs for 50 ms to let the
    // view go and do its writing. Clearing the pointers makes the later call from TearDown do
    // nothing when a test has already closed the view.
    void DestroyView() {
        if (m_frame != nullptr) {
            m_frame->Destroy();
            m_frame = nullptr;
            m_view = nullptr;
            RunEventsFor(50ms);
        }
    }
    bool ShowsRows(long rows) {
        return RunEventsUntil([&] { return m_view->GetItemCount() == rows; });
    }
    // The event is processed before this returns, so a test can check the effect on its next line
    // without running the loop.
    void Command(int command) {
        wxCommandEvent event(wxEVT_MENU, command);
        m_view->ProcessWindowEvent(event);
    }
    std::vector<std::filesystem::path> RunLogs() const {
        std::vector<std::filesystem::path> logs;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
            logs.push_back(entry.path());
        }
        return logs;
    }

    testing::TempFolder m_folder;
    system::MemoryProfile m_profile;
    WxMessageLoop m_loop;
    testing::FakeLocalClock m_clock{testing::MakeTime(2024, 3, 5, 14, 7, 9, 42)};
    EventLogModel m_model{DateTimeFormatter::Process(), m_clock};
    wxFrame* m_frame = nullptr;
    CVEventView* m_view = nullptr;
};

TEST_F(EventViewTest, ShowsEventsLoggedFromOtherThreads) {
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([this, thread] {
            for (int i = 0; i < 25; ++i) {
                m_model.AddEvent(thread == 0 && i == 0 ? app::kEventError : app::kEventInformation,
                                 L"event from thread " + std::to_wstring(thread));
            }
        });
    }
    // After the joins all 4 * 25 = 100 events are in the model, whatever the order in which the
    // threads ran.
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(ShowsRows(100));
    EXPECT_EQ(m_view->GetItemText(0, 0), "3/5/24");
    // The fake clock stands at 14:07:09; the hour is shown as 2 pm, padded with a blank to two
    // places.
    EXPECT_EQ(m_view->GetItemText(0, 1), " 2:07:09 pm");
    // The threads interleave freely, so the number at the end of the newest text cannot be
    // foretold.
    EXPECT_TRUE(m_view->GetItemText(99, 2).StartsWith("event from thread "));
    EXPECT_TRUE(m_view->IsVisible(99)) << "the newest row is scrolled into view";
    EXPECT_FALSE(test::SaveScreenshot(*m_frame, "event_view").empty());
}

TEST_F(EventViewTest, KeepsTheNewest1024AndWritesThemToTheRunLog) {
    // One event more than the list keeps: event 1 drops out, row 0 holds event 2 and row 1023
    // holds event 1025.
    for (int i = 1; i <= 1025; ++i) {
        m_model.AddEvent(app::kEventInformation, L"event " + std::to_wstring(i));
    }
    ASSERT_TRUE(ShowsRows(1024));
    EXPECT_EQ(m_view->GetItemText(0, 2), "event 2");
    EXPECT_EQ(m_view->GetItemText(1023, 2), "event 1025");
    DestroyView();
    const auto logs = RunLogs();
    ASSERT_EQ(logs.size(), 1u);
    const std::string bytes = testing::ReadBytes(logs[0]);
    std::size_t lines = 0;
    // A line end in the UTF-16 log is four bytes, two of them zero. The explicit length 4 keeps
    // the string from ending at the first zero, and stepping on by 4 counts each line end once.
    for (std::size_t at = bytes.find(std::string("\r\0\n\0", 4)); at != std::string::npos;
         at = bytes.find(std::string("\r\0\n\0", 4), at + 4)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1025u) << "1024 events and the closing line";
}

TEST_F(EventViewTest, ClearMessagesAndLogErrorsOnly) {
    m_model.AddEvent(app::kEventInformation, L"shown");
    ASSERT_TRUE(ShowsRows(1));
    Command(kCmdClearMessages);
    EXPECT_EQ(m_view->GetItemCount(), 0);
    EXPECT_EQ(m_view->DisplayedCount(), 0u);

    Command(kCmdLogErrorsOnly);
    EXPECT_TRUE(m_view->ErrorsOnly());
    m_model.AddEvent(app::kEventInformation, L"filtered out");
    m_model.AddEvent(app::kEventError, L"an error");
    ASSERT_TRUE(ShowsRows(1));
    EXPECT_EQ(m_view->GetItemText(0, 2), "an error");
    Command(kCmdLogErrorsOnly);
    // A row that must not appear cannot be waited for, so the loop simply gets time in which it
    // could have appeared.
    RunEventsFor(150ms);
    EXPECT_EQ(m_view->GetItemCount(), 1) << "an event filtered out never comes back";

    // The third toggle leaves the filter on, so the stored 1 can be told from the 0 that GetInt
    // returns for a missing key.
    Command(kCmdLogErrorsOnly);
    DestroyView();
    EXPECT_EQ(m_profile.GetInt(kEventViewSection, kErrorsOnlyKey, 0), 1);
    EXPECT_EQ(m_profile.GetInt(kEventViewSection, L"1", 0), kDefaultEventColumnWidth);
}

TEST_F(EventViewTest, CopiesTheSelectedLinesAsText) {
    for (const wchar_t* text : {L"first", L"second, with a comma", L"third"}) {
        m_model.AddEvent(app::kEventInformation, text);
    }
    ASSERT_TRUE(ShowsRows(3));
    // Row 0 stays unselected, so "first" must be absent from the copied text.
    m_view->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    m_view->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Command(kCmdEditCopy);
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject text;
    EXPECT_TRUE(wxTheClipboard->GetData(text));
    wxTheClipboard->Close();
    // The comma inside the event text is copied as it is, without quotes, and the last line ends
    // with a newline too.
    EXPECT_EQ(text.GetText(),
              "3/5/24, 2:07:09 pm,second, with a comma\n3/5/24, 2:07:09 pm,third\n");
}

TEST_F(EventViewTest, TabAsksForTheNextPane) {
    std::vector<system::LPARAM> asked;
    m_loop.SetMessageHandler([&](system::UINT message, system::WPARAM, system::LPARAM lParam) {
        if (message == kMsgNextPane) {
            asked.push_back(lParam);
        }
    });
    m_view->SetFocus();
    ASSERT_TRUE(
        RunEventsUntil([&] { return m_view->HasFocus() || wxWindow::FindFocus() != nullptr; }));
    wxUIActionSimulator keys;
    keys.Char(WXK_TAB);
    ASSERT_TRUE(RunEventsUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(asked.front(), reinterpret_cast<system::LPARAM>(m_view));
    // The handler refers to the local `asked`, so it is removed before that vector goes out of
    // scope.
    m_loop.SetMessageHandler({});
}

}  // namespace
}  // namespace torvik::ui
