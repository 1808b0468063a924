// The tree and the item list on the demo project, connected to the built-in simulation
// server, in a frame of their own: live values, sorting, activation, writes, copy and paste
// between servers, and the desktop clipboard as other programs see it (xclip in a separate
// process, answering or asking while this process keeps its event loop running).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/document.h"
#include "common/capture_event_sink.h"
#include "gui_support/gui_test_support.h"
#include "opcclient/group_connection.h"
#include "opcclient/opc_server_connector.h"
#include "opcclient/runtime.h"
#include "record_bytes.h"
#include "servers/sim/simulation_servers.h"
#include "ui/core/clipboard_records.h"
#include "ui/core/command_enabling.h"
#include "ui/core/command_ids.h"
#include "ui/settings/interval_dialog.h"
#include "ui/views/desktop_clipboard.h"
#include "ui/views/group_view.h"
#include "ui/views/item_view.h"
#include "ui/views/view_images.h"
#include "ui/views/view_messages.h"

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

namespace torvik::test {
namespace {

using namespace std::chrono_literals;
using ui::CVGroupView;
using ui::CVItemView;

// Runs `command` in a shell on another thread while this thread keeps dispatching events
// (the clipboard is served from this thread's loop); returns its standard output.
std::string RunWhilePumping(const std::string& command) {
    // No lock is needed: the join in this function orders the runner's writes before the read.
    std::string output;  // written by the runner, read after it is joined
    std::atomic<bool> done{false};
    std::thread runner([&] {
        // When the shell cannot be started the output stays empty and the wait below still ends,
        // because done is set outside this block.
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n = 0;
            // Appends by count and not as a C string, because clipboard records contain zero
            // bytes.
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
                output.append(buffer, n);
            pclose(pipe);
        }
        done = true;
    });
    // Waiting with a plain join would deadlock: xclip asks this process for the data, and the
    // answer comes from events dispatched here. The join must still follow, as destroying a
    // joinable thread ends the program.
    RunEventsUntil([&] { return done.load(); }, 10s);
    runner.join();
    return output;
}

// xclip offering `bytes` under `format` from its own process until another owner takes the
// clipboard.
class ForeignClipboardOwner {
public:
    // Starts the offer and returns once this process sees the format on the clipboard, or after
    // five seconds. The bytes go through a file because they may hold zeros, which a command line
    // cannot carry.
    ForeignClipboardOwner(const std::string& format, const std::string& bytes) {
        m_file = std::filesystem::temp_directory_path() /
                 ("torvik-clip-" + std::to_string(::getpid()) + ".bin");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before xclip opens it.
        std::ofstream(m_file, std::ios::binary) << bytes;
        // With -quiet xclip stays in the foreground, so the system call lasts as long as the offer
        // and the thread's end marks the end of xclip. The command is captured by value because
        // the thread outlives the constructor.
        m_thread = std::thread([command = "xclip -i -quiet -selection clipboard -t " + format +
                                          " " + m_file.string() +
                                          " 2>/dev/null"] { (void)std::system(command.c_str()); });
        RunEventsUntil([&] { return ui::ClipboardHolds(format); }, 5s);
    }
    // The order matters: first the offer is taken over, then events run so that xclip can learn of
    // it, then the join waits for its exit, and the file goes last. Replacing the contents also
    // keeps a later owner of the same format from mistaking the old offer for its own.
    ~ForeignClipboardOwner() {
        // Taking the clipboard ends xclip's offer, and xclip with it.
        ui::PutOnClipboard("text/x-torvik-test", "done");
        RunEventsFor(50ms);
        m_thread.join();
        std::filesystem::remove(m_file);
    }

private:
    std::filesystem::path m_file;
    std::thread m_thread;
};

class ViewsTest : public ::testing::Test {
protected:
    ViewsTest() {
        // A failed wx assertion would open a modal box and hang the run.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func,
                              const wxString& cond, const wxString& msg) {
            // Reports the assertion as a test failure at its own place in the source, and the run
            // goes on.
            ADD_FAILURE_AT(file.utf8_str(), line) << func << ": " << cond << " " << msg;
        });
        // Each test closes its frame; the next one must still find a running loop.
        wxTheApp->SetExitOnFrameDelete(false);
        // The simulation must be registered before the project is opened, because opening it
        // connects its servers.
        EXPECT_EQ(sim::SimulationServers::Register(std::make_shared<system::SystemClock>(),
                                                   &m_simulation),
                  com::S_OK);
        m_frame =
            new wxFrame(nullptr, wxID_ANY, "Torvik views", wxPoint(20, 20), wxSize(1180, 520));
        auto* splitter = new wxSplitterWindow(m_frame, wxID_ANY);
        m_tree = new CVGroupView(splitter, Services());
        // Both views work on the same document, which is how a selection in the tree reaches the
        // list.
        m_list = new CVItemView(splitter, Services());
        splitter->SplitVertically(m_tree, m_list, 260);
        m_frame->Show();
        EXPECT_TRUE(RunEventsUntil([&] { return m_frame->IsShownOnScreen(); }));
        EXPECT_TRUE(m_document.OpenDocument(std::filesystem::path(TORVIK_SOURCE_DIR) / "examples" /
                                            "demo.o2w"));
        // Waits for Registers alone. Tests that need live values from another group wait for them
        // on their own.
        EXPECT_TRUE(RunEventsUntil([&] { return AllAdded(*Group(L"Registers")); }));
    }
    ~ViewsTest() override {
        // Empties the document while the views still exist. Destroy then deletes the frame later,
        // from the event loop, so the loop must run until no top-level window is left: the views
        // hold pointers to members of this fixture, which die right after this destructor.
        m_document.DeleteContents();
        m_frame->Destroy();
        RunEventsUntil([] { return wxTopLevelWindows.IsEmpty(); }, 2s);
    }

    // Called in the constructor before m_tree and m_list are set. That works because the callbacks
    // capture the fixture and read the pointers when they run.
    ui::ViewServices Services() {
        return {.document = &m_document,
                .client = m_client,
                .profile = &m_profile,
                .dialogs = Dialogs(),
                .nextPane = [this](wxWindow* view) {
                    // A view other than the tree is recorded as the list.
                    m_opened.push_back(view == m_tree ? L"next pane after tree"
                                                      : L"next pane after list");
                }};
    }

    // Dialogs that record what they were opened on and answer as the operator would.
    ui::ViewDialogs Dialogs() {
        ui::ViewDialogs dialogs;
        dialogs.editServer = [this](wxWindow*, app::CVServer& server) {
            // Records which server was to be edited and answers false without changing it.
            m_opened.push_back(L"server " + server.ProgID());
            return false;
        };
        dialogs.editGroup = [this](wxWindow*, app::CVGroup& group) {
            m_opened.push_back(L"group " + group.Name());
            return false;
        };
        dialogs.interval = [this](wxWindow*, unsigned current) -> std::optional<unsigned> {
            // Notes the interval the view had when it asked, then answers with m_chosenInterval,
            // 60000 unless a test sets another.
            m_opened.push_back(L"interval " + std::to_wstring(current));
            return m_chosenInterval;
        };
        // What the Write Values dialog does on OK: one text per item, in the command's mode.
        dialogs.writeValues = [this](wxWindow*, app::CVGroup& group,
                                     std::span<app::CVItem* const> items, ui::WriteMode mode) {
            m_writeModes.push_back(mode);
            // Each selected item gets the same text, m_writeText. The values are written with
            // WriteSync whatever the mode; the mode itself is just recorded for the test to check.
            const std::vector<std::wstring> texts(items.size(), m_writeText);
            opcclient::GroupConnection(group, m_client).WriteSync(items, texts);
        };
        return dialogs;
    }

    // Asks the document anew on each call. A pasted server goes to the front of the list, so after
    // a paste this is the new server and no longer the one the test began with.
    app::CVServer* FirstServer() { return m_document.FirstServer(); }
    // Without a server the group is looked up on the first one. The result is null when no group
    // has that name.
    app::CVGroup* Group(std::wstring_view name, app::CVServer* server = nullptr) {
        return (server != nullptr ? server : FirstServer())->FindGroup(name);
    }
    // Walks the linked items and stops at the first one not added yet. A group without items
    // counts as all added.
    static bool AllAdded(const app::CVGroup& group) {
        for (const app::CVItem* item = group.FirstItem(); item != nullptr; item = item->Next())
            if (!item->Added())
                return false;
        return true;
    }
    // Takes a server or a group, found in the tree by its address. The pause lets the selection
    // reach the document and the list before the test reads them.
    void Select(const void* record) {
        m_tree->SelectItem(m_tree->NodeOf(record));
        RunEventsFor(50ms);
    }
    // The row number holds until the list is sorted or filled again; -1 means no row shows this
    // ItemID.
    long RowOf(std::wstring_view itemId) const {
        for (long row = 0; row < m_list->GetItemCount(); ++row)
            if (Cell(row, ui::kItemIdColumn) == itemId)
                return row;
        return -1;
    }
    std::wstring Cell(long row, int column) const {
        // From the rows: asking the control would count as drawing the cell.
        return m_list->Rows().CellText(static_cast<std::size_t>(row), column);
    }
    // Sends the command straight to the view's handler, as a menu choice would, and the handler
    // has run by the time ProcessEvent returns. The short pause afterwards serves work the handler
    // put off.
    void Command(wxWindow& view, int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(&view);
        view.GetEventHandler()->ProcessEvent(event);
        RunEventsFor(20ms);
    }
    // The part of a picture of the frame that shows one cell of the list.
    wxImage CellPicture(const wxImage& frame, long row, int column) const {
        wxRect cell;
        EXPECT_TRUE(m_list->GetSubItemRect(row, column, cell));
        // The rectangle is in the coordinates of the window below the header.
        wxWindow* body = m_list;
        // Finds the window with the rows by height. With a list of 480 pixels, a header of 25
        // fails the test against 240 and a body of 455 passes it.
        for (wxWindow* child : m_list->GetChildren())
            if (child->GetSize().y > body->GetSize().y / 2)
                body = child;
        // Goes from body to screen coordinates and then to those of the frame, because the picture
        // starts at the frame's top left corner.
        const wxPoint origin =
            body->ClientToScreen(cell.GetPosition()) - m_frame->GetScreenRect().GetPosition();
        // Leaves out two pixels on each side, so that borders and neighbouring cells do not count
        // as a change. A cell of 100 by 20 gives a picture of 96 by 16.
        return frame.GetSubImage(wxRect(origin, cell.GetSize()).Deflate(2));
    }
    // The sizes are compared first, so memcmp reads no further than both pictures reach. Three
    // bytes per pixel are the red, green and blue that wxImage stores.
    static bool SamePixels(const wxImage& a, const wxImage& b) {
        return a.GetSize() == b.GetSize() &&
               std::memcmp(a.GetData(), b.GetData(), a.GetWidth() * a.GetHeight() * 3) == 0;
    }
    // Moves the real pointer, so the frame must be visible at this point of the screen. The pause
    // between move and press lets the window under the pointer notice it first.
    void Click(const wxPoint& screenPoint) {
        wxUIActionSimulator simulator;
        simulator.MouseMove(screenPoint);
        RunEventsFor(30ms);
        simulator.MouseClick();
        RunEventsFor(100ms);
    }

    // Members are destroyed in reverse order, so the document goes before the connector it points
    // to, and the simulation servers outlive both.
    std::unique_ptr<sim::SimulationServers> m_simulation;
    const opcclient::ClientServices m_client = opcclient::WithDefaults({});
    // Built from m_client and handed to m_document, so these three must stay in this order.
    opcclient::OpcServerConnector m_connector{m_client};
    app::CVDocument m_document{{.connector = &m_connector}};
    system::MemoryProfile m_profile;
    // The frame belongs to wxWidgets, and the views belong to the frame through the splitter. The
    // fixture's destructor therefore calls Destroy on the frame and deletes nothing itself.
    wxFrame* m_frame = nullptr;
    CVGroupView* m_tree = nullptr;
    CVItemView* m_list = nullptr;
    std::wstring m_writeText = L"4242";
    std::vector<ui::WriteMode> m_writeModes;
    std::vector<std::wstring> m_opened;
    unsigned m_chosenInterval = 60000;
};

TEST_F(ViewsTest, ClickingAGroupListsItsItemsWithLiveValues) {
    app::CVGroup* ramps = Group(L"Ramps");
    wxRect label;
    // The last argument asks for the rectangle of the text alone, so the click below lands in the
    // middle of the label.
    ASSERT_TRUE(m_tree->GetBoundingRect(m_tree->NodeOf(ramps), label, true));
    Click(m_tree->ClientToScreen(label.GetPosition() + label.GetSize() / 2));
    ASSERT_EQ(m_document.CurrentGroup(), ramps);
    // The document has a current group or a current server here, not both: selecting the group
    // leaves the server null, and selecting the server at the end makes it current.
    EXPECT_EQ(m_document.CurrentServer(), nullptr);
    ASSERT_EQ(m_list->GetItemCount(), ramps->ItemCount());
    EXPECT_TRUE(m_tree->IsBold(m_tree->NodeOf(ramps)));

    const long row = RowOf(L"Ramp.Double");
    ASSERT_NE(row, -1);
    // Waits for a first update, because before it there is no live value to compare with.
    ASSERT_TRUE(RunEventsUntil([&] { return Cell(row, ui::kUpdateCountColumn) != L"0"; }));
    RunEventsFor(400ms);  // one refresh tick: the screen shows the values
    const wxImage before(SaveScreenshotAsShown(*m_frame, "views_live_values_before"),
                         wxBITMAP_TYPE_PNG);
    // These texts are what the wait below measures against: value and count must both have moved
    // on before the second picture is taken.
    const std::wstring value = Cell(row, ui::kValueColumn);
    const std::wstring count = Cell(row, ui::kUpdateCountColumn);
    EXPECT_EQ(Cell(row, ui::kDataTypeColumn), L"Double");
    EXPECT_EQ(Cell(row, ui::kQualityColumn), L"Good");
    // The group updates every 500 ms.
    EXPECT_TRUE(RunEventsUntil(
        [&] {
            return Cell(row, ui::kValueColumn) != value &&
                   Cell(row, ui::kUpdateCountColumn) != count;
        },
        1s));
    // The refresh timer repaints the changed cells by itself; the ItemID stays as it was.
    RunEventsFor(400ms);
    const wxImage after(SaveScreenshotAsShown(*m_frame, "views_live_values"), wxBITMAP_TYPE_PNG);
    // A picture that could not be loaded has no pixels to cut a cell from, so the test stops here
    // in that case.
    ASSERT_TRUE(before.IsOk() && after.IsOk());
    EXPECT_FALSE(SamePixels(CellPicture(before, row, ui::kValueColumn),
                            CellPicture(after, row, ui::kValueColumn)));
    EXPECT_FALSE(SamePixels(CellPicture(before, row, ui::kUpdateCountColumn),
                            CellPicture(after, row, ui::kUpdateCountColumn)));
    EXPECT_TRUE(SamePixels(CellPicture(before, row, ui::kItemIdColumn),
                           CellPicture(after, row, ui::kItemIdColumn)));

    // Selecting the server empties the list.
    Select(FirstServer());
    EXPECT_EQ(m_list->GetItemCount(), 0);
    EXPECT_EQ(m_document.CurrentServer(), FirstServer());
}

// Whether the displayed rows follow `sort`: cell texts by the locale's comparison, update
// counts largest first, ties by ItemID, the whole reversed when descending.
::testing::AssertionResult ShowsSorted(const CVItemView& list, ui::ItemSort sort) {
    // Checks neighbouring pairs, which is enough for the whole list. A list of no rows or one row
    // counts as sorted.
    for (long row = 0; row + 1 < list.GetItemCount(); ++row) {
        const auto cell = [&](long r, int c) {
            return list.Rows().CellText(static_cast<std::size_t>(r), c);
        };
        // Above zero means that the pair stands the wrong way round. Zero means a tie so far, to
        // be settled by the ItemID.
        int result = 0;
        if (sort.column == ui::kUpdateCountColumn) {
            // Counts are compared as numbers, since as text 10 would come before 9. The larger
            // comes first: 12 above 7 gives -1, which is in order.
            const unsigned long a = std::stoul(cell(row, sort.column));
            const unsigned long b = std::stoul(cell(row + 1, sort.column));
            result = a > b ? -1 : (a < b ? 1 : 0);
        } else if (sort.column != ui::kItemIdColumn) {
            result =
                std::wcscoll(cell(row, sort.column).c_str(), cell(row + 1, sort.column).c_str());
        }
        // Also does the whole work when the list is sorted by ItemID, as the branches above leave
        // the result at zero for that column.
        if (result == 0)
            result = std::wcscoll(cell(row, 0).c_str(), cell(row + 1, 0).c_str());
        // The reversal comes after the tie is settled, so ties turn round too: two rows with equal
        // counts must show the later ItemID first in descending order.
        if (sort.order == 1)
            result = -result;
        if (result > 0)
            return ::testing::AssertionFailure()
                   << "rows " << row << " and " << row + 1 << " out of order in column "
                   << sort.column << " order " << sort.order;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ViewsTest, HeaderClicksSortByEveryColumnBothWays) {
    // Registers hold still, so the order can be checked after the sort.
    Select(Group(L"Registers"));
    ASSERT_GT(m_list->GetItemCount(), 20);
    // An empty ItemSort stands for the order a new list starts with, since no header has been
    // clicked yet.
    ASSERT_TRUE(ShowsSorted(*m_list, {}));
    const long focusRow = RowOf(L"Static.Word");
    m_list->SelectOnly(focusRow);
    // Eight pixels below the top edge of the list is inside the header row; the loop adds the
    // horizontal part.
    const wxPoint header = m_list->GetScreenPosition() + wxPoint(0, 8);
    for (int column = 0; column < ui::kItemColumnCount; ++column) {
        int left = 0;
        for (int c = 0; c < column; ++c)
            left += m_list->GetColumnWidth(c);
        // The middle of the column, reached by adding up the widths before it. With widths of 150
        // and 80, a third column 120 wide starts at 230 and has its middle at 290, so the two
        // clicks go to 265 and 315.
        const wxPoint point = header + wxPoint(left + m_list->GetColumnWidth(column) / 2, 0);
        for (int click = 0; click < 2; ++click) {
            SCOPED_TRACE(testing::Message() << "column " << column << " click " << click);
            const ui::ItemSort before = m_list->Sort();
            // Two clicks in quick succession at one spot would make a double click.
            Click(point + wxPoint(click == 0 ? -25 : 25, 0));
            // Two clicks on a column show it in both orders, whichever it starts with: from order
            // 0 a new column keeps 0 and the second click gives 1, which the next column then
            // starts with.
            const ui::ItemSort after = m_list->Sort();
            EXPECT_EQ(after.column, column);
            // The same column flips the order; another keeps it.
            EXPECT_EQ(after.order, before.column == column ? 1 - before.order : before.order);
            EXPECT_TRUE(ShowsSorted(*m_list, after));
            // The selected item stays selected wherever it went.
            const std::vector<app::CVItem*> selected = m_list->SelectedItems();
            // Must stop the test when it fails, because the next line reads the first element.
            ASSERT_EQ(selected.size(), 1u);
            EXPECT_EQ(selected[0]->ItemID(), L"Static.Word");
        }
    }
    SaveScreenshot(*m_frame, "views_sorted_by_description");
}

TEST_F(ViewsTest, SetInactiveGreysTheIconAndStopsTheUpdates) {
    Select(Group(L"Ramps"));
    const long row = RowOf(L"Ramp.Long");
    // A second item of the same group, left active. It shows later that the group itself still
    // updates.
    const long other = RowOf(L"Ramp.Double");
    ASSERT_TRUE(RunEventsUntil([&] { return Cell(row, ui::kUpdateCountColumn) != L"0"; }));
    // Keeps the item and not just its row, so that its state can be read directly after the
    // commands.
    app::CVItem* item = m_list->Rows().At(row);
    EXPECT_EQ(ui::ItemRowImage(*item), ui::kActiveItemImage);
    m_list->SelectOnly(row);
    // As the pop-up menu's entry sends it.
    Command(*m_list, ui::MenuItemId(ui::kCmdSetInactive));
    EXPECT_EQ(item->Active(), 0);
    EXPECT_EQ(ui::ItemRowImage(*item), ui::kInactiveItemImage);
    EXPECT_TRUE(m_document.IsModified());

    RunEventsFor(200ms);  // a notification already under way may still arrive
    const std::wstring count = Cell(row, ui::kUpdateCountColumn);
    const std::wstring otherCount = Cell(other, ui::kUpdateCountColumn);
    // Long enough for two updates of a group that updates every 500 ms. The unchanged count means
    // something because the other item's count moved on in the same time.
    RunEventsFor(1200ms);
    EXPECT_EQ(Cell(row, ui::kUpdateCountColumn), count);
    EXPECT_NE(Cell(other, ui::kUpdateCountColumn), otherCount);
    SaveScreenshot(*m_frame, "views_item_inactive");

    // Sent as the plain command number, whereas Set Inactive went through MenuItemId. The view
    // must accept both forms.
    Command(*m_list, ui::kCmdSetActive);
    EXPECT_EQ(ui::ItemRowImage(*item), ui::kActiveItemImage);
    EXPECT_TRUE(RunEventsUntil([&] { return Cell(row, ui::kUpdateCountColumn) != count; }));
}

TEST_F(ViewsTest, ASynchronousWriteOfARegisterShowsTheNewValue) {
    Select(Group(L"Registers"));
    const long row = RowOf(L"Static.Long");
    ASSERT_NE(row, -1);
    // The register must not hold the value already, or the wait below would succeed without a
    // write.
    ASSERT_NE(Cell(row, ui::kValueColumn), L"4242");
    m_list->SelectOnly(row);
    Command(*m_list, ui::kCmdSyncWrite);
    ASSERT_EQ(m_writeModes, std::vector<ui::WriteMode>{ui::WriteMode::kSync});
    // The write does not put the value into the row itself, so this waits until it arrives from
    // the server.
    EXPECT_TRUE(RunEventsUntil([&] { return Cell(row, ui::kValueColumn) == L"4242"; }));
    SaveScreenshot(*m_frame, "views_sync_write");

    // A synchronous device read brings a value in at once, without waiting for the group.
    m_writeText = L"-17";
    Command(*m_list, ui::kCmdSyncWrite);
    Command(*m_list, ui::kCmdSyncDeviceRead);
    // Read without a wait, unlike after the first write: the device read must have stored the
    // value by the time the command returns.
    EXPECT_EQ(Cell(row, ui::kValueColumn), L"-17");
}

TEST_F(ViewsTest, AGroupCopiedPastesOnAnotherServerAndOnItsOwn) {
    app::CVGroup* registers = Group(L"Registers");
    auto second = std::make_unique<app::CVServer>();
    second->SetProgID(sim::kSimulationFlatProgId);
    // The plain pointer is taken before release hands the server over to the document, which owns
    // it from then on.
    app::CVServer* flat = second.get();
    m_document.InsertServer(second.release(), true);  // pasting a server does the same
    ASSERT_TRUE(m_tree->NodeOf(flat).IsOk());

    Select(registers);
    Command(*m_tree, ui::kCmdEditCopy);
    ASSERT_TRUE(ui::ClipboardHolds(ui::kGroupFormatName));
    // A group node cannot take a group: nothing happens, and the record stays for later.
    const int groups = registers->Server()->GroupCount();
    // The selection is still the group that was copied, so this paste has no server to go to.
    Command(*m_tree, ui::kCmdEditPaste);
    EXPECT_EQ(registers->Server()->GroupCount(), groups);
    EXPECT_TRUE(ui::ClipboardHolds(ui::kGroupFormatName));
    Select(flat);
    Command(*m_tree, ui::kCmdEditPaste);
    app::CVGroup* pasted = flat->FindGroup(L"Registers");
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->ItemCount(), registers->ItemCount());
    EXPECT_TRUE(m_tree->NodeOf(pasted).IsOk());
    EXPECT_EQ(m_tree->GetItemParent(m_tree->NodeOf(pasted)), m_tree->NodeOf(flat));
    EXPECT_TRUE(RunEventsUntil([&] { return AllAdded(*pasted); }));
    // The pasted copy holds the items in the reverse of the copied order.
    const app::CVItem* last = registers->FirstItem();
    // Walks to the end of the chain. It relies on the group having at least one item.
    while (last->Next() != nullptr)
        last = last->Next();
    EXPECT_EQ(pasted->FirstItem()->ItemID(), last->ItemID());

    // On its own server the copy gets a name of its own.
    Select(registers->Server());
    Command(*m_tree, ui::kCmdEditPaste);
    EXPECT_EQ(registers->Server()->GroupCount(), groups + 1);
    // A pasted group is put at the front of its server's list, so the first group is the new one.
    const app::CVGroup* renamed = registers->Server()->FirstGroup();
    EXPECT_NE(renamed->Name(), L"Registers");
    // Finding the text at position 0 means that the new name begins with the old one, whatever was
    // added behind it.
    EXPECT_EQ(renamed->Name().rfind(L"Registers", 0), 0u);
    EXPECT_TRUE(m_document.IsModified());
    Select(pasted);
    // The row count is checked first, because cell 0 may be read only when there is a row.
    EXPECT_TRUE(RunEventsUntil(
        [&] { return m_list->GetItemCount() > 0 && Cell(0, ui::kQualityColumn) == L"Good"; }));
    SaveScreenshot(*m_frame, "views_group_pasted_on_second_server");
}

TEST_F(ViewsTest, AnotherProcessReadsTheCopiedRecordsByte_ForByte) {
    app::CVGroup* registers = Group(L"Registers");
    Select(registers);
    m_list->SelectOnly(RowOf(L"Static.Long"));
    Command(*m_list, ui::kCmdEditCopy);
    // The bytes must be fetched through RunWhilePumping, because the data still lives in this
    // process and is handed over on request.
    const std::string items = RunWhilePumping("xclip -o -selection clipboard -t DAZorIridovItem");
    EXPECT_EQ(items,
              U32(1) + ItemBytes(u"", u"Static.Long", 1, 3, 3, 0, u"Writable Long register"));

    Command(*m_tree, ui::kCmdEditCopy);
    const std::string group = RunWhilePumping("xclip -o -selection clipboard -t DAZorIridovGroup");
    // Written out by hand as the layout other programs rely on: the name, then numbers of four
    // bytes, the last being the number of items that follow.
    const std::string header = Text(u"Registers") + U32(1000) + U32(1033) + U32(0) +
                               U32(0) /* dead band 0.0 */ + U32(1) + U32(2) + U32(0) +
                               U32(static_cast<std::uint32_t>(registers->ItemCount()));
    // The header is checked against the bytes above, the whole record against the program's own
    // writer. The second check alone would not notice a layout that changed in the writer.
    EXPECT_EQ(group.substr(0, header.size()), header);
    EXPECT_EQ(group, ui::WriteGroupRecord(ui::GroupRecordOf(*registers)));
    SaveScreenshot(*m_frame, "views_copied_item");
}

TEST_F(ViewsTest, BytesFromAnotherProcessPasteAsItemsAndGarbageIsRefused) {
    // Stands before the pastes so that it is in place when the refusal is logged; the events are
    // read at the end.
    CaptureEventSink events;
    app::CVGroup* waves = Group(L"Waves");
    Select(waves);
    const int before = waves->ItemCount();
    {
        // The block sets how long the offer lasts. The paste must happen inside it, since the
        // destructor puts other contents on the clipboard.
        ForeignClipboardOwner xclip(
            "DAZorIridovItem", U32(2) + ItemBytes(u"", u"Random.Byte", 1, 0, 1, 0, u"from xclip") +
                                   ItemBytes(u"", u"Sine.Float", 1, 0, 1, 0, u"also from xclip"));
        Command(*m_list, ui::kCmdEditPaste);
    }
    ASSERT_EQ(waves->ItemCount(), before + 2);
    EXPECT_EQ(m_list->GetItemCount(), before + 2);
    const long row = RowOf(L"Random.Byte");
    ASSERT_NE(row, -1);
    EXPECT_EQ(Cell(row, ui::kDescriptionColumn), L"from xclip");
    // Good quality shows that the server accepted the pasted item and sent a value, not merely
    // that a row was added.
    EXPECT_TRUE(RunEventsUntil([&] { return Cell(row, ui::kQualityColumn) == L"Good"; }));
    EXPECT_EQ(Cell(row, ui::kDataTypeColumn), L"Byte");
    SaveScreenshot(*m_frame, "views_items_pasted_from_xclip");

    // A record cut short: nothing is added, the clipboard is emptied, the log says why.
    {
        // The count promises one item, but just 20 bytes of it follow, so reading the record must
        // fail part way.
        ForeignClipboardOwner xclip(
            "DAZorIridovItem",
            U32(1) + ItemBytes(u"", u"Random.Long", 1, 0, 1, 0, u"").substr(0, 20));
        Command(*m_list, ui::kCmdEditPaste);
        // Has to be checked inside the block. After it the destructor has replaced the contents,
        // and the format would be gone even if the paste had not emptied the clipboard.
        EXPECT_FALSE(ui::ClipboardHolds(ui::kItemFormatName));
    }
    EXPECT_EQ(waves->ItemCount(), before + 2);
    bool logged = false;
    // Searches all the events, as the paste need not be the only thing that logged something.
    for (const auto& event : events.Events())
        logged |= event.text ==
                  L"The clipboard holds no readable server, group or item record; it was emptied.";
    EXPECT_TRUE(logged);
}

// The texts of the child nodes of `node`, in tree order.
std::vector<std::wstring> ChildTexts(const wxTreeCtrl& tree, const wxTreeItemId& node) {
    std::vector<std::wstring> texts;
    // Carries the position from GetFirstChild to GetNextChild, so both must be given the same
    // variable. A node without children yields an invalid id at once and an empty result.
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(node, cookie); child.IsOk();
         child = tree.GetNextChild(node, cookie))
        texts.push_back(tree.GetItemText(child).ToStdWstring());
    return texts;
}

TEST_F(ViewsTest, AServerCopiedPastesConnectedAndACutOneComesBack) {
    app::CVServer* original = FirstServer();
    Select(original);
    Command(*m_tree, ui::kCmdEditCopy);
    // The server node is still selected. A server record may be pasted there and becomes a further
    // server of the document, not a child of this one.
    Command(*m_tree, ui::kCmdEditPaste);
    ASSERT_EQ(m_document.ServerCount(), 2);
    app::CVServer* copy = FirstServer();
    ASSERT_NE(copy, original);
    EXPECT_EQ(copy->ProgID(), original->ProgID());
    EXPECT_TRUE(ui::IsConnected(*copy));
    // Its groups show sorted by name, whatever their order in the list.
    const std::vector<std::wstring> sorted = {L"Control", L"Ramps", L"Registers", L"Waves"};
    EXPECT_EQ(ChildTexts(*m_tree, m_tree->NodeOf(copy)), sorted);
    // The groups come out in reverse, since each pasted group goes to the front: the copy's first
    // group is the fourth of the original.
    EXPECT_EQ(copy->FirstGroup()->Name(), original->FirstGroup()->Next()->Next()->Next()->Name());
    EXPECT_TRUE(RunEventsUntil([&] { return AllAdded(*copy->FindGroup(L"Registers")); }));

    // Cut: the record goes to the clipboard, then the server goes.
    Select(copy);
    Command(*m_tree, ui::kCmdEditCut);
    EXPECT_EQ(m_document.ServerCount(), 1);
    // The server has been deleted by now. The pointer serves as a key for the lookup and must not
    // be followed.
    EXPECT_FALSE(m_tree->NodeOf(copy).IsOk());
    // The selection moved on to a node that stays, and the document follows it.
    EXPECT_EQ(m_document.CurrentServer(), original);
    EXPECT_EQ(m_tree->GetSelection(), m_tree->NodeOf(original));
    EXPECT_TRUE(ui::ClipboardHolds(ui::kServerFormatName));
    // Pastes with the original selected, to which the selection moved after the cut.
    Command(*m_tree, ui::kCmdEditPaste);
    ASSERT_EQ(m_document.ServerCount(), 2);
    EXPECT_TRUE(ui::IsConnected(*FirstServer()));
    EXPECT_EQ(FirstServer()->GroupCount(), 4);

    // A group record without items pastes as an empty group.
    Select(original);
    // Puts the record on the clipboard directly, without the Copy command, as the demo project is
    // not used to supply an empty group.
    ASSERT_TRUE(ui::PutOnClipboard(ui::kGroupFormatName,
                                   ui::WriteGroupRecord({.name = L"Empty", .items = {}})));
    Command(*m_tree, ui::kCmdEditPaste);
    const app::CVGroup* empty = original->FindGroup(L"Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->ItemCount(), 0);
    EXPECT_EQ(m_document.CurrentGroup(), empty);  // the new node is selected
    SaveScreenshot(*m_frame, "views_server_pasted_and_empty_group");
}

TEST_F(ViewsTest, EnterAndDoubleClickOpenThePropertiesOfTheirNode) {
    app::CVServer* server = FirstServer();
    Select(server);
    // Simulated keys go to the window with the focus, so the tree must have it before Enter is
    // sent.
    m_tree->SetFocus();
    RunEventsFor(50ms);
    wxUIActionSimulator simulator;
    simulator.Char(WXK_RETURN);
    RunEventsFor(100ms);
    // Comparing the whole list also shows that Enter opened the properties once and opened nothing
    // else.
    EXPECT_EQ(m_opened, std::vector<std::wstring>{L"server Torvik.Simulation.1"});
    simulator.Char(WXK_TAB);
    RunEventsFor(100ms);
    EXPECT_EQ(m_opened.back(), L"next pane after tree");
    // Cleared so that the last comparison sees the double click's entry alone.
    m_opened.clear();

    // A double click on a group's icon (not its label) opens that group.
    app::CVGroup* ramps = Group(L"Ramps");
    wxRect label;
    ASSERT_TRUE(m_tree->GetBoundingRect(m_tree->NodeOf(ramps), label, true));
    // The rectangle covers the text alone, so ten pixels to its left lies on the icon.
    const wxPoint icon = label.GetPosition() + wxPoint(-10, label.height / 2);
    int flags = 0;
    // Confirms the guess about the icon's place before the mouse is used. A changed layout then
    // fails here and not as a double click that did nothing.
    ASSERT_EQ(m_tree->HitTest(icon, flags), m_tree->NodeOf(ramps));
    ASSERT_NE(flags & wxTREE_HITTEST_ONITEMICON, 0);
    simulator.MouseMove(m_tree->ClientToScreen(icon));
    RunEventsFor(30ms);
    simulator.MouseDblClick();
    RunEventsFor(200ms);
    EXPECT_EQ(m_opened, std::vector<std::wstring>{L"group Ramps"});
}

TEST_F(ViewsTest, ACutOffCellShowsItsTextInATooltipAndAFittingOneDoesNot) {
    Select(Group(L"Ramps"));
    const long row = RowOf(L"Ramp.LongArray");
    // The array's text has to be longer than the column can show, so the test waits for a real
    // value first.
    ASSERT_TRUE(RunEventsUntil([&] { return Cell(row, ui::kValueColumn).size() > 20; }));
    wxWindow* body = m_list;
    for (wxWindow* child : m_list->GetChildren())
        if (child->GetSize().y > body->GetSize().y / 2)
            body = child;
    // Rests the pointer in the middle of a cell of the row and answers the tooltip of the body
    // window, where the list sets it.
    const auto hover = [&](int column) {
        wxRect cell;
        EXPECT_TRUE(m_list->GetSubItemRect(row, column, cell));
        wxUIActionSimulator simulator;
        simulator.MouseMove(m_list->ClientToScreen(cell.GetPosition() + cell.GetSize() / 2));
        RunEventsFor(100ms);
        return body->GetToolTipText().ToStdWstring();
    };
    const std::wstring tip = hover(ui::kValueColumn);
    EXPECT_FALSE(tip.empty());
    EXPECT_LE(tip.size(), 79u);
    // The tooltip starts at the beginning of the array's text, not at the part that was cut off.
    EXPECT_EQ(tip.substr(0, 2), L"[ ");
    // Also shows that moving to a cell that fits removes the tooltip of the cell before.
    EXPECT_EQ(hover(ui::kQualityColumn), L"");  // "Good" fits
}

TEST_F(ViewsTest, TheIntervalAndTheSortAreKeptInTheProfile) {
    // A further view on the same profile, so it can be destroyed and replaced while the fixture's
    // own list stays.
    auto* spare = new CVItemView(m_frame, Services());
    // The profile holds no interval yet, so this is the default.
    EXPECT_EQ(spare->UpdateInterval(), 250u);
    Command(*spare, ui::kCmdItemUpdateInterval);
    EXPECT_EQ(m_opened, std::vector<std::wstring>{L"interval 250"});
    EXPECT_EQ(spare->UpdateInterval(), 60000u);
    Select(Group(L"Registers"));
    // The click is sent as an event because this view has no place in the splitter where a real
    // click could be aimed with certainty.
    wxListEvent click(wxEVT_LIST_COL_CLICK, spare->GetId());
    click.SetEventObject(spare);
    click.m_col = ui::kUpdateCountColumn;
    spare->GetEventHandler()->ProcessEvent(click);
    spare->Destroy();
    RunEventsFor(50ms);

    // Read after the view is destroyed, so values it stores at its end count as well as those
    // stored at once.
    EXPECT_EQ(m_profile.GetInt(ui::kItemViewSection, ui::kUpdateIntervalKey, 0), 60000);
    EXPECT_EQ(m_profile.GetInt(ui::kItemViewSection, L"2", -1), 120);  // the Value column
    auto* again = new CVItemView(m_frame, Services());
    // A new view takes its settings from the profile, the one thing it shares with the destroyed
    // view's choices.
    EXPECT_EQ(again->UpdateInterval(), 60000u);
    EXPECT_EQ(again->Sort().column, ui::kUpdateCountColumn);
    again->Destroy();
}

TEST_F(ViewsTest, DisconnectAndReconnectShowInTheTreeAndTheList) {
    // Gives the status bar a known text, so that the check after the disconnect can tell whether
    // it came back.
    m_frame->CreateStatusBar()->SetStatusText("Ready");
    app::CVServer* server = FirstServer();
    app::CVGroup* ramps = Group(L"Ramps");
    Select(server);
    // The node ids are kept across the disconnect and the reconnect, which change the images of
    // the nodes but keep the nodes.
    const wxTreeItemId serverNode = m_tree->NodeOf(server);
    const wxTreeItemId groupNode = m_tree->NodeOf(ramps);
    // Opening connected the servers after the nodes were made: the images follow shortly.
    EXPECT_TRUE(RunEventsUntil(
        [&] { return m_tree->GetItemImage(serverNode) == ui::kServerConnectedImage; }, 1s));
    EXPECT_EQ(m_tree->GetItemImage(groupNode), ui::kGroupActiveImage);

    // A disconnect redraws the tree at once.
    Command(*m_tree, ui::kCmdDisconnect);
    EXPECT_FALSE(ui::IsConnected(*server));
    EXPECT_EQ(m_tree->GetItemImage(serverNode), ui::kServerNotConnectedImage);
    EXPECT_EQ(m_tree->GetItemImage(groupNode), ui::kGroupNotConnectedImage);
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(), "Ready");  // the progress text went
    Select(ramps);
    // The items stay in the group while it is disconnected, so there is still a row 0; it merely
    // shows as not added.
    EXPECT_EQ(ui::ItemRowImage(*m_list->Rows().At(0)), ui::kNotAddedItemImage);
    SaveScreenshot(*m_frame, "views_disconnected");

    Select(server);
    Command(*m_tree, ui::kCmdReconnect);
    EXPECT_TRUE(ui::IsConnected(*server));
    EXPECT_EQ(m_tree->GetItemImage(groupNode), ui::kGroupActiveImage);
    // The node has an image of its own for the selected state, which must change along with the
    // normal one.
    EXPECT_EQ(m_tree->GetItemImage(groupNode, wxTreeItemIcon_Selected),
              ui::kGroupActiveSelectedImage);
    // The reconnect returns before the items are necessarily back, so adding them is waited for.
    EXPECT_TRUE(RunEventsUntil([&] { return AllAdded(*ramps); }));
}

// Pops the view's context menu with `open` and answers the entries it showed, as texts with
// "-" for a separator; the menu is closed again with Escape.
std::vector<std::wstring> MenuShownBy(wxWindow& view, const std::function<void()>& open) {
    std::vector<std::wstring> entries;
    const auto record = [&](wxMenuEvent& event) {
        // Lets the other handlers of this event run as they would without the test.
        event.Skip();
        // Takes the first menu that opens and ignores later events, so that the entries are not
        // collected twice. Escape is also sent just once.
        if (event.GetMenu() == nullptr || !entries.empty())
            return;
        for (const wxMenuItem* item : event.GetMenu()->GetMenuItems())
            entries.push_back(item->IsSeparator() ? L"-" : item->GetItemLabel().ToStdWstring());
        // Queued and not sent here, because the menu is not up yet while this handler runs. The
        // pop-up then runs its own loop, which would not return without the key.
        view.CallAfter([] { wxUIActionSimulator().Char(WXK_ESCAPE); });
    };
    view.Bind(wxEVT_MENU_OPEN, record);
    open();
    RunEventsFor(100ms);
    // wxWidgets finds the handler to remove by the address of the function object. Bind and Unbind
    // therefore need the same named variable, and leaving it bound would keep a reference to
    // locals that are gone.
    view.Unbind(wxEVT_MENU_OPEN, record);
    return entries;
}

TEST_F(ViewsTest, SpaceOpensTheContextMenuWithTheMainMenusTexts) {
    Select(FirstServer());
    m_tree->SetFocus();
    RunEventsFor(50ms);
    const std::vector<std::wstring> server =
        MenuShownBy(*m_tree, [] { wxUIActionSimulator().Char(' '); });
    // The result is empty when no menu opened, and front and back must not be called then.
    ASSERT_FALSE(server.empty());
    EXPECT_EQ(server.front(), L"New &Group...");
    EXPECT_EQ(server.back(), L"Pr&operties...");

    Select(Group(L"Registers"));
    m_list->SelectOnly(RowOf(L"Static.Long"));
    m_list->SetFocus();
    RunEventsFor(50ms);
    const std::vector<std::wstring> items =
        MenuShownBy(*m_list, [] { wxUIActionSimulator().Char(' '); });
    // The full menu of a connected group with 2.0 transactions and one selected row. The texts
    // include the shortcuts behind a tab, as the main menu has them.
    const std::vector<std::wstring> expected = {L"New &Item...",
                                                L"-",
                                                L"Set &Active",
                                                L"Set &Inactive",
                                                L"-",
                                                L"Synchronous Cache &Read",
                                                L"Synchronous &Device Read",
                                                L"Synchronous &Write...",
                                                L"-",
                                                L"Asynchronous 2.0 Read",
                                                L"Asynchronous 2.0 Cache Refresh",
                                                L"Asynchronous 2.0 Device Refresh",
                                                L"Asynchronous 2.0 Write...",
                                                L"-",
                                                L"Cu&t\tCtrl+X",
                                                L"&Copy\tCtrl+C",
                                                L"&Paste\tCtrl+V",
                                                L"&Delete\tDel",
                                                L"-",
                                                L"Pr&operties..."};
    EXPECT_EQ(items, expected);

    // Sent after the menu has closed, when the list has the focus again; with the menu still open
    // the key would go there.
    wxUIActionSimulator().Char(WXK_TAB);
    RunEventsFor(100ms);
    EXPECT_EQ(m_opened, std::vector<std::wstring>{L"next pane after list"});
}

TEST_F(ViewsTest, CloneGroupAddsTheServersCopyToTheTree) {
    app::CVGroup* ramps = Group(L"Ramps");
    Select(ramps);
    const int groups = FirstServer()->GroupCount();
    Command(*m_tree, ui::kCmdCloneGroup);
    ASSERT_EQ(FirstServer()->GroupCount(), groups + 1);
    // The clone is put at the front of the server's list, like a pasted group.
    app::CVGroup* clone = FirstServer()->FirstGroup();
    EXPECT_NE(clone, ramps);
    EXPECT_EQ(clone->ItemCount(), ramps->ItemCount());
    EXPECT_TRUE(m_tree->NodeOf(clone).IsOk());
    // The clone also becomes the selected node, so the list already shows its items.
    EXPECT_EQ(m_document.CurrentGroup(), clone);
    EXPECT_EQ(m_list->GetItemCount(), clone->ItemCount());
}

// The first shown dialog of type Dialog, or null.
template <class Dialog>
Dialog* OpenDialog() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<Dialog*>(window); dialog != nullptr && dialog->IsShown())
            return dialog;
    return nullptr;
}

TEST_F(ViewsTest, APaneOfTheProgramOpensTheProgramsDialogs) {
    system::ThreadMessageLoop loop;
    const ui::PaneContext context{.document = m_document, .profile = m_profile, .loop = loop};
    // Uses the services the program gives its own panes in place of the fixture's recording
    // dialogs, so a real Interval dialog opens.
    auto* list = new CVItemView(m_frame, ui::PaneViewServices(context));
    bool answered = false;
    // The dialog runs modally: answer it from inside its own loop.
    list->CallAfter([&] {
        // Runs inside the modal loop and dispatches events until the dialog is visible. A failure
        // here leaves just this function, and answered then stays false.
        ASSERT_TRUE(RunEventsUntil([] { return OpenDialog<ui::IntervalDialog>() != nullptr; }));
        ui::IntervalDialog* dialog = OpenDialog<ui::IntervalDialog>();
        dialog->Field()->SetValue("1000");
        // Sends the event that pressing OK would cause, which ends the modal loop and lets the
        // command below return.
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(dialog);
        dialog->GetEventHandler()->ProcessEvent(ok);
        answered = true;
    });
    // Does not return until the dialog has closed, so the function queued above must be in place
    // first and may refer to the local variables.
    Command(*list, ui::kCmdItemUpdateInterval);
    EXPECT_TRUE(answered);
    EXPECT_EQ(list->UpdateInterval(), 1000u);
    list->Destroy();
}

}  // namespace
}  // namespace torvik::test
