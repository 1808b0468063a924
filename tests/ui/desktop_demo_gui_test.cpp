// File: tests/ui/desktop_demo_gui_test.cpp
//
// The desktop program's session on the demo project, in this process: the hub's controller
// connects the simulation server, the frame shows the item count and the event lines as they
// arrive, the menus open, and the tray's Exit ends it with a run log.
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <string>
#include <vector>

#include "app/item_count.h"
#include "event_log_fakes.h"
#include "gui_support/gui_test_support.h"
#include "hub/hub_controller.h"
#include "platform/system/profile.h"
#include "ui/core/command_enabling.h"
#include "ui/core/command_ids.h"
#include "ui/eventview/event_view.h"
#include "ui/frame/desktop_program.h"
#include "ui/frame/main_frame.h"

namespace torvik::ui {
namespace {

using namespace std::chrono_literals;
using test::RunEventsFor;
using test::RunEventsUntil;

// The demo project's items: every group of every server.
constexpr int kDemoItems = 48;

bool ListShows(const CVEventView& view, const std::string& start) {
    for (long row = 0; row < view.GetItemCount(); ++row) {
        if (view.GetItemText(row, 2).StartsWith(start)) {
            return true;
        }
    }
    return false;
}

// A session in `programFolder` on a port of the system's choice whose message boxes are
// recorded in `messages` and answered Yes.
DesktopSessionSeams TestSeams(system::IProfile& profile, const std::filesystem::path& programFolder,
                              std::vector<std::string>& messages) {
    return {.profile = &profile,
            .programFile = programFolder / "torvik",
            .port = 0,
            .dialogs = {.messageBox = [&messages](wxWindow*, const wxString& text, long) {
                messages.push_back(text.ToStdString());
                return wxYES;
            }}};
}

// The first node below `from` (itself included) whose text is `text`.
wxTreeItemId FindNode(wxTreeCtrl& tree, const wxTreeItemId& from, const wxString& text) {
    if (!from.IsOk() || tree.GetItemText(from) == text) {
        return from;
    }
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(from, cookie); child.IsOk();
         child = tree.GetNextChild(from, cookie)) {
        if (const wxTreeItemId found = FindNode(tree, child, text); found.IsOk()) {
            return found;
        }
    }
    return {};
}

// Where the title of pop-up `index` sits on the screen: GTK lays the titles out from the
// left with this margin and this gap between them.
wxPoint MenuTitleCentre(wxMenuBar& bar, size_t index) {
    constexpr int kLeftMargin = 8;
    constexpr int kGap = 16;
    wxClientDC dc(&bar);
    dc.SetFont(bar.GetFont());
    int x = kLeftMargin;
    for (size_t i = 0; i < index; ++i) {
        x += dc.GetTextExtent(bar.GetMenuLabelText(i)).x + kGap;
    }
    x += dc.GetTextExtent(bar.GetMenuLabelText(index)).x / 2;
    const wxRect rect = bar.GetScreenRect();
    return {rect.x + x, rect.y + rect.height / 2};
}

TEST(DesktopDemo, ShowsTheDemoProjectAndEndsFromTheTray) {
    const testing::TempFolder program;
    std::filesystem::copy(std::filesystem::path(TORVIK_SOURCE_DIR) / "www", program.path() / "www",
                          std::filesystem::copy_options::recursive);
    system::MemoryProfile profile;
    std::vector<std::string> questions;
    DesktopSession session(TestSeams(profile, program.path(), questions));
    const int itemsBefore = app::GetItemCount();
    ASSERT_TRUE(session.Start(std::filesystem::path(TORVIK_SOURCE_DIR) / "examples" / "demo.o2w"));
    wxWeakRef<CMainFrame> frame = session.Frame();
    ASSERT_TRUE(RunEventsUntil([&] { return frame->IsShownOnScreen(); }));
    frame->SetSize(20, 20, 1000, 640);

    // The simulation server's items are counted, and the first showing's lines arrive.
    ASSERT_TRUE(
        RunEventsUntil([&] { return frame->ShownItemCount() == itemsBefore + kDemoItems; }, 10s));
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1),
              wxString::Format("Item Count: %d", itemsBefore + kDemoItems));
    CVEventView& events = *frame->EventView();
    EXPECT_TRUE(RunEventsUntil([&] { return ListShows(events, "Load '"); }));
    EXPECT_TRUE(RunEventsUntil([&] { return ListShows(events, "Web Server Listening Port:"); }));
    EXPECT_NE(session.Hub().WebPort(), 0);
    EXPECT_EQ(frame->GetTitle(), "Torvik - demo.o2w");

    // A click on the group "Registers" in the tree fills the item list.
    auto& tree = dynamic_cast<wxTreeCtrl&>(*frame->PaneWindow(Pane::kTree));
    auto& items = dynamic_cast<wxListCtrl&>(*frame->PaneWindow(Pane::kItems));
    const wxTreeItemId registers = FindNode(tree, tree.GetRootItem(), "Registers");
    ASSERT_TRUE(registers.IsOk());
    wxRect node;
    ASSERT_TRUE(tree.GetBoundingRect(registers, node, true));
    wxUIActionSimulator click;
    click.MouseMove(tree.ClientToScreen(node.GetPosition() + node.GetSize() / 2));
    click.MouseClick();
    EXPECT_TRUE(RunEventsUntil([&] { return items.GetItemCount() > 0; }));
    RunEventsFor(1200ms);  // the values of the next update
    EXPECT_FALSE(test::SaveScreenshot(*frame, "desktop_demo").empty());

    // The copied group is on the clipboard: Paste takes it on a server, not on a group.
    const auto pasteEnabled = [&] {
        frame->RefreshClipboardContent();
        return CommandUiOf(kCmdEditPaste, frame->GatherCommandState())->enabled;
    };
    frame->ActivatePane(Pane::kTree);
    wxCommandEvent copy(wxEVT_MENU, MenuItemId(kCmdEditCopy));
    frame->ProcessWindowEvent(copy);
    EXPECT_FALSE(pasteEnabled()) << "a group is no paste for a group";
    tree.SelectItem(FindNode(tree, tree.GetRootItem(), "Torvik.Simulation.1"));
    EXPECT_TRUE(RunEventsUntil(pasteEnabled)) << "a group pastes into a server";

    // A click on "Tools" opens its menu.
    wxMenu* opened = nullptr;
    frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        opened = event.GetMenu();
        event.Skip();
    });
    wxUIActionSimulator mouse;
    mouse.MouseMove(MenuTitleCentre(*frame->GetMenuBar(), 3));
    mouse.MouseClick();
    EXPECT_TRUE(RunEventsUntil([&] { return opened != nullptr; }));
    EXPECT_EQ(opened, frame->GetMenuBar()->GetMenu(3));
    RunEventsFor(300ms);
    EXPECT_FALSE(test::SaveScreenshotAsShown(*frame, "desktop_demo_tools_menu").empty());
    wxUIActionSimulator().Char(WXK_ESCAPE);
    RunEventsFor(200ms);

    wxCommandEvent exit(wxEVT_MENU, MenuItemId(kCmdTrayExit));
    frame->ProcessWindowEvent(exit);
    ASSERT_TRUE(RunEventsUntil([&] { return !frame; }));
    session.Stop();
    EXPECT_EQ(questions, std::vector<std::string>{"Are you sure to quit Torvik?"})
        << "the demo project was not changed, so nothing asks to save it";
    EXPECT_EQ(app::GetItemCount(), itemsBefore);

    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(program.path())) {
        if (entry.path().extension() == ".log") {
            logs.push_back(entry.path());
        }
    }
    ASSERT_EQ(logs.size(), 1u);
    const std::string bytes = testing::ReadBytes(logs[0]);
    const std::u16string closing = u"Quit Application normally!";
    EXPECT_NE(
        bytes.find(std::string(reinterpret_cast<const char*>(closing.data()), closing.size() * 2)),
        std::string::npos);
}

TEST(DesktopDemo, AProjectThatCannotBeOpenedLeavesAnEmptyOne) {
    const testing::TempFolder program;
    system::MemoryProfile profile;
    std::vector<std::string> messages;
    DesktopSession session(TestSeams(profile, program.path(), messages));
    const std::filesystem::path missing = program.path() / "missing.o2w";
    ASSERT_TRUE(session.Start(missing));
    wxWeakRef<CMainFrame> frame = session.Frame();
    ASSERT_TRUE(RunEventsUntil([&] { return frame->IsShownOnScreen(); }));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(),
              "Cannot open the project '" + missing.string() + "': No such file or directory");
    EXPECT_EQ(session.Hub().Document()->ServerCount(), 0);
    EXPECT_TRUE(RunEventsUntil([&] { return frame->GetTitle() == "Torvik - Untitled"; }))
        << frame->GetTitle();

    frame->EndSession();
    ASSERT_TRUE(RunEventsUntil([&] { return !frame; }));
    session.Stop();
    EXPECT_FALSE(std::filesystem::exists(missing)) << "nothing was saved in its place";
}

}  // namespace
}  // namespace torvik::ui
