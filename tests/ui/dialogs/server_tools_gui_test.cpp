// File: tests/ui/dialogs/server_tools_gui_test.cpp
//
// The server tools on the virtual display: Enumerate Groups lists the server's groups and
// shows the first one's state; Get Error String reads a typed code and rewrites it. (One
// picture per program: the harness repeats a process's first screen grab.)
#include "dialog_gui_fixture.h"
#include "ui/dialogs/server_tools_dialogs.h"

namespace torvik::ui::testing {
namespace {

TEST_F(DialogsGuiTest, EnumerateGroupsAndGetErrorString) {
    app::CVServer& server = *LiveGroup({}).Server();
    CVEnumerateGroupsDialog groups(m_frame, server, m_context);
    ShowAndWait(groups);
    ASSERT_EQ(groups.GroupList()->GetCount(), 1u);
    EXPECT_EQ(groups.GroupList()->GetString(0), "Plant");
    SaveScreenshot(groups, "enumerate_groups");
    Press(groups, wxID_OK);

    CVErrorStringDialog error(m_frame, server, m_context);
    ShowAndWait(error);
    TypeInto(*error.CodeField(), "80004005x");
    Press(error, wxID_APPLY);
    EXPECT_EQ(error.CodeField()->GetValue(), "0x80004005");
    EXPECT_FALSE(error.DescriptionField()->IsEmpty());
    Press(error, wxID_OK);
}

}  // namespace
}  // namespace torvik::ui::testing
