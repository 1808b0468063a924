// File: tests/ui/dialogs/tree_commands_gui_test.cpp
//
// The tree view's commands open the dialogs through the slots a pane of the program gets:
// New Group runs its sheet modally and the group reaches the project.
#include <wx/timer.h>

#include "dialog_gui_fixture.h"
#include "ui/core/command_ids.h"
#include "ui/dialogs/group_property_sheet.h"
#include "ui/views/group_view.h"

namespace torvik::ui::testing {
namespace {

// Waits (bounded) for a modal dialog to show and hands it to `act`, which must end it; gives
// up after five seconds by cancelling it, so that a broken test fails instead of hanging.
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(wxDialog&)> act) : m_act(std::move(act)) {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Poll(); });
        m_timer.Start(50);
    }
    bool Acted() const { return m_acted; }

private:
    void Poll() {
        wxDialog* modal = nullptr;
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
                modal = dialog;
        if (modal != nullptr && modal->IsShownOnScreen()) {
            m_timer.Stop();
            m_acted = true;
            m_act(*modal);
        } else if (++m_polls > 100) {
            m_timer.Stop();
            if (modal != nullptr)
                modal->EndModal(wxID_CANCEL);
        }
    }

    std::function<void(wxDialog&)> m_act;
    wxTimer m_timer;
    int m_polls = 0;
    bool m_acted = false;
};

TEST_F(DialogsGuiTest, TheTreesNewGroupCommandOpensTheSheetAndAddsTheGroup) {
    app::CVServer& server = *LiveGroup({}).Server();
    system::ThreadMessageLoop loop;
    const PaneContext pane{m_document, m_profile, loop};
    auto* tree = new CVGroupView(m_frame, PaneViewServices(pane));
    m_document.SetCurrentServer(&server);
    ModalDriver driver([](wxDialog& dialog) {
        auto& sheet = dynamic_cast<CVGroupPropertySheet&>(dialog);
        sheet.Field(opcclient::dialogs::GroupField::kName)->ChangeValue("Pumps");
        Press(sheet, wxID_OK);
    });
    wxCommandEvent command(wxEVT_MENU, kCmdNewGroup);
    tree->ProcessWindowEvent(command);
    EXPECT_TRUE(driver.Acted());
    ASSERT_EQ(server.GroupCount(), 2);
    EXPECT_EQ(server.FirstGroup()->Name(), L"Pumps");
    EXPECT_TRUE(opcclient::GroupRuntimeOf(*server.FirstGroup()).connected);
    EXPECT_TRUE(m_document.IsModified());
    tree->Destroy();
}

}  // namespace
}  // namespace torvik::ui::testing
