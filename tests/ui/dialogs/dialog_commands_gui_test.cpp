// File: tests/ui/dialogs/dialog_commands_gui_test.cpp
//
// The commands that open dialogs, as the views run them: modally, with the result reaching
// the project.
#include <wx/timer.h>

#include "dialog_gui_fixture.h"
#include "ui/core/command_ids.h"
#include "ui/dialogs/dialog_commands.h"
#include "ui/dialogs/group_property_sheet.h"

namespace torvik::ui::testing {
namespace {

// Waits (bounded) for a modal dialog to show and then hands it to `act`, which must end it.
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(wxDialog&)> act) : m_act(std::move(act)) {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Poll(); });
        m_timer.Start(50);
    }
    bool Acted() const { return m_acted; }

private:
    void Poll() {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(window);
            if (dialog != nullptr && dialog->IsModal() && dialog->IsShownOnScreen()) {
                m_timer.Stop();
                m_acted = true;
                m_act(*dialog);
                return;
            }
        }
        if (++m_polls > 100) {  // five seconds: give up rather than hang
            m_timer.Stop();
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
                    dialog->EndModal(wxID_CANCEL);
        }
    }

    std::function<void(wxDialog&)> m_act;
    wxTimer m_timer;
    int m_polls = 0;
    bool m_acted = false;
};

TEST_F(DialogsGuiTest, TheNewGroupCommandRunsItsSheetAndAddsTheGroupToTheProject) {
    app::CVServer& server = *LiveGroup({}).Server();
    EXPECT_TRUE(IsDialogCommand(kCmdNewGroup));
    EXPECT_FALSE(IsDialogCommand(kCmdConnect));
    ModalDriver driver([](wxDialog& dialog) {
        auto& sheet = dynamic_cast<CVGroupPropertySheet&>(dialog);
        sheet.Field(opcclient::dialogs::GroupField::kName)->ChangeValue("Pumps");
        Press(sheet, wxID_OK);
    });
    ASSERT_TRUE(
        RunDialogCommand(kCmdNewGroup, m_frame, m_document, {.server = &server}, m_context));
    EXPECT_TRUE(driver.Acted());
    ASSERT_EQ(server.GroupCount(), 2);
    EXPECT_EQ(server.FirstGroup()->Name(), L"Pumps");
    EXPECT_TRUE(m_document.IsModified());

    app::CVServer offline;
    EXPECT_FALSE(RunDialogCommand(kCmdGetErrorString, m_frame, m_document, {.server = &offline},
                                  m_context));  // the tools need a connected server
    EXPECT_FALSE(RunDialogCommand(kCmdNewItem, m_frame, m_document, {}, m_context));
}

}  // namespace
}  // namespace torvik::ui::testing
