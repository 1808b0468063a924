// The property sheets' and server tools' models against the simulation server: field checks
// and defaults, new and existing groups, the status and interfaces pages, connecting a new
// server, and Enumerate Groups, Get Group By Name and Get Error String.
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "opcclient/dialogs/group_properties.h"
#include "opcclient/dialogs/server_properties.h"
#include "opcclient/dialogs/server_tools.h"

namespace torvik::opcclient::testing {
namespace {

using namespace dialogs;

// Fields are checked in two steps: AcceptsCharacter filters single key presses, and
// ParseGroupFields judges the finished text and its range.
TEST(GroupFieldsCheck, RefusedCharactersAndRanges) {
    for (const wchar_t c : {L'0', L'9'})
        EXPECT_TRUE(AcceptsCharacter(GroupField::kUpdateRate, c));
    for (const wchar_t c : {L'-', L'.', L'e', L'a', L' '})
        EXPECT_FALSE(AcceptsCharacter(GroupField::kUpdateRate, c)) << static_cast<int>(c);
    // The filter lets through whatever may occur in a real number, even a minus sign. That the
    // dead band cannot be negative is decided only by ParseGroupFields.
    for (const wchar_t c : {L'-', L'.', L'e', L'E', L'5'})
        EXPECT_TRUE(AcceptsCharacter(GroupField::kDeadband, c)) << static_cast<int>(c);
    EXPECT_FALSE(AcceptsCharacter(GroupField::kDeadband, L'x'));
    EXPECT_TRUE(AcceptsCharacter(GroupField::kName, L'x'));

    using Field = std::wstring GroupFields::*;
    // The member pointer picks the one field to overwrite. The others keep their valid defaults,
    // so an error can come only from that field. For example, 1e2 is read as 100 and just fits,
    // while 5- has only permitted characters but is no number.
    struct Case {
        Field field;
        const wchar_t* text;
        const wchar_t* error;  // empty: accepted
    } cases[] = {
        {&GroupFields::updateRate, L"4294967295", L""},
        {&GroupFields::timeBias, L"2147483647", L""},
        {&GroupFields::deadband, L"1e2", L""},
        // One past each limit.
        {&GroupFields::updateRate, L"4294967296",
         L"Enter an update rate between 0 and 4294967295 ms."},
        {&GroupFields::timeBias, L"2147483648",
         L"Enter a time bias between 0 and 2147483647 minutes."},
        {&GroupFields::deadband, L"100.5", L"Enter a percent dead band between 0 and 100."},
        {&GroupFields::deadband, L"-1", L"Enter a percent dead band between 0 and 100."},
        // A pasted text is checked as a whole.
        {&GroupFields::deadband, L"5-", L"Enter a percent dead band between 0 and 100."},
        {&GroupFields::languageId, L"", L"Enter a language ID between 0 and 4294967295."},
    };
    std::wstring error;
    EXPECT_TRUE(ParseGroupFields(GroupFields{}, &error));  // the defaults of a new group
    GroupFields longName;
    // One character more than the limit of 256.
    longName.name.assign(257, L'g');
    EXPECT_FALSE(ParseGroupFields(longName, &error));
    EXPECT_EQ(error, L"A group name has at most 256 characters.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GroupFields fields;
        fields.*c.field = c.text;
        // Removes the text of the case before, since an accepted field must leave the error empty.
        error.clear();
        const auto settings = ParseGroupFields(fields, &error);
        // An empty expected error means that settings must come back; any other text means that
        // they must not.
        EXPECT_EQ(settings.has_value(), *c.error == L'\0');
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(DialogTest, ANewGroupIsNamedByTheServerOrGroupZeroWhenItCannotBe) {
    GroupSheetModel sheet = GroupSheetModel::ForNewGroup(Server(), m_calls);
    EXPECT_FALSE(sheet.CanApply());
    EXPECT_EQ(sheet.Title(), L"Group Properties");
    // Takes the first default name, so the unnamed group created next has to move on to Group1.
    NewGroup(L"Group0");
    // The flag says whether the server is alive. With false the group is still created and listed,
    // only without a connection, and the failure goes to the log.
    app::CVGroup* offline = sheet.CreateGroup(m_services, false);
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(offline->Name(), L"Group1");
    EXPECT_EQ(Server().FirstGroup(), offline);
    EXPECT_EQ(CountMatching(L"Failed to add group 'Group1'"), 1);  // 16008

    ASSERT_TRUE(Connection().Connect());
    sheet.Fields().updateRate = L"250";
    sheet.Fields().deadband = L"2.5";
    // The name field is still empty, but now a live server is there to choose the name, so the
    // default GroupN scheme is not needed.
    app::CVGroup* live = sheet.CreateGroup(m_services, IsServerAlive(Server(), m_calls));
    ASSERT_NE(live, nullptr);
    EXPECT_FALSE(live->Name().empty());  // the server's name for it
    EXPECT_EQ(live->UpdateRate(), 250u);
    EXPECT_FLOAT_EQ(live->Deadband(), 2.5f);
    EXPECT_TRUE(GroupRuntimeOf(*live).connected);

    Control().StopAnswering(std::chrono::seconds(30));
    const auto started = std::chrono::steady_clock::now();
    sheet.Fields().name = L"Silent";
    // IsServerAlive runs as an argument, so its wait counts towards the measured time. It reports
    // false for the silent server, and the group ends up listed but unconnected, as in the first
    // case.
    app::CVGroup* silent = sheet.CreateGroup(m_services, IsServerAlive(Server(), m_calls));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(Server().FirstGroup(), silent);
    EXPECT_FALSE(GroupRuntimeOf(*silent).connected);
    EXPECT_EQ(CountMatching(L"Failed to add group 'Silent'"), 1);
}

TEST_F(DialogTest, ApplyOnAnExistingGroupReadsTheServersRevisedStateBack) {
    // The server now raises faster rates to 500 ms, so the 250 entered below must come back as
    // 500.
    Control().SetFastestUpdateRate(500);
    app::CVGroup& group = LiveGroup({L"Static.Long"});
    GroupSheetModel sheet = GroupSheetModel::ForGroup(group, m_calls);
    EXPECT_EQ(sheet.Title(), L"Group Properties [Item Count: 1]");
    EXPECT_EQ(sheet.Fields().name, L"Dialog");
    EXPECT_FALSE(sheet.CanApply());
    sheet.Fields().updateRate = L"250";
    sheet.Fields().name = L"Renamed";
    // The sheet could not be applied before this call. The edits are written straight into the
    // fields, and marking the sheet is what announces them.
    sheet.MarkModified();
    ASSERT_TRUE(sheet.CanApply());
    // Apply sends the fields and then reads the group's state back into them, so the sheet shows
    // what the server granted and no longer counts as modified.
    ASSERT_EQ(sheet.Apply(), S_OK);
    EXPECT_EQ(sheet.Fields().updateRate, L"500");  // revised by the server
    EXPECT_EQ(sheet.Fields().name, L"Renamed");
    EXPECT_FALSE(sheet.Modified());
    // An empty name is replaced by the first free default name when the sheet is stored, here
    // Group0.
    sheet.Fields().name = L"";
    sheet.Fields().updateMethod = app::kUpdateOpc10WithTimestamp;
    // Works without MarkModified, and writes the fields into the group's own record, including the
    // update method.
    ASSERT_EQ(sheet.StoreIntoGroup(), S_OK);
    EXPECT_EQ(group.Name(), L"Group0");
    EXPECT_EQ(group.UpdateRate(), 500u);
    EXPECT_EQ(group.UpdateMethod(), app::kUpdateOpc10WithTimestamp);
}

TEST_F(DialogTest, StatusAndInterfacesPagesShowWhatTheServerHolds) {
    // Nothing is connected yet, so the text holds only the ProgID and the line that says the
    // status is unknown.
    EXPECT_EQ(ServerStatusText(Server(), m_calls),
              L"ProgID:\t\t\tTorvik.Simulation.1\r\nUnable to determine status");
    // The rows are listed even without a connection; they are just marked as not supported.
    EXPECT_FALSE(ServerInterfaceRows(Server())[0].supported);
    // Also connects the server, which is why the status below reads Running with one group.
    app::CVGroup& group = LiveGroup();
    const std::wstring status = ServerStatusText(Server(), m_calls);
    // Only single lines are looked up, since other parts of the status, such as times, change from
    // run to run.
    EXPECT_NE(status.find(L"Server State:\t\tRunning\r\n"), std::wstring::npos) << status;
    EXPECT_NE(status.find(L"Group Count:\t\t1\r\n"), std::wstring::npos) << status;
    const auto rows = ServerInterfaceRows(Server());
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_TRUE(rows[0].required && rows[0].supported);
    EXPECT_FALSE(rows[2].required);
    const auto groupRows = GroupInterfaceRows(group);
    ASSERT_EQ(groupRows.size(), 8u);
    EXPECT_EQ(groupRows[6].name, L"IOPCAsyncIO2 (2.0 only)");
    EXPECT_TRUE(groupRows[6].supported);

    // Comes last, because every later call to the server would have to wait for its time-out.
    Control().StopAnswering(std::chrono::seconds(30));
    EXPECT_NE(ServerStatusText(Server(), m_calls).find(L"Unable to determine status"),
              std::wstring::npos);
    // A server can be connected and still not alive: no one has disconnected it, it just does not
    // answer in time.
    EXPECT_FALSE(IsServerAlive(Server(), m_calls));
}

TEST_F(DialogTest, ANewServerConnectsOrComesBackUnconnectedWithinTheTimeOut) {
    // Null is returned only for fields that cannot be used, here an empty ProgID and one of 257
    // characters. A server that cannot be reached still yields an object, as the later cases show.
    EXPECT_EQ(ConnectNewServer({L"", L""}, m_services, m_calls), nullptr);
    EXPECT_EQ(ConnectNewServer({std::wstring(257, L'p'), L""}, m_services, m_calls), nullptr);
    EXPECT_EQ(NewServerFieldsError({L"", std::wstring(257, L'n')}),
              L"A server node has at most 256 characters.");
    auto server = ConnectNewServer({sim::kSimulationProgId, L""}, m_services, m_calls);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(IsServerConnected(*server));
    // Done while the server still answers, so that the disconnect is not caught in the stall
    // below.
    ServerConnection(*server, m_services).Disconnect();

    auto unknown = ConnectNewServer({L"No.Such.Server", L""}, m_services, m_calls);
    ASSERT_NE(unknown, nullptr);  // added unconnected, the failure logged
    EXPECT_FALSE(IsServerConnected(*unknown));

    Control().StopAnswering(std::chrono::seconds(30));
    const auto started = std::chrono::steady_clock::now();
    auto stalled = ConnectNewServer({sim::kSimulationProgId, L""}, m_services, m_calls);
    // The attempt to connect must give up at the client's time-out and not last the 30 seconds of
    // the stall.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ASSERT_NE(stalled, nullptr);
    // The record keeps the ProgID that was entered although the connection failed.
    EXPECT_EQ(stalled->ProgID(), sim::kSimulationProgId);
    EXPECT_FALSE(IsServerConnected(*stalled));
}

TEST(ErrorCodeField, ReadsDecimalAndHexadecimalTexts) {
    // An x anywhere in the text selects hexadecimal, otherwise the text is decimal. So 0x1f gives
    // 31 and 123 stays 123, while 12AB is refused because its letters are no decimal digits. A
    // lone x is the odd case: it gives the code with all bits set and not an error.
    struct Case {
        const wchar_t* text;
        std::optional<DWORD> code;
    } cases[] = {
        {L"0x80004005", 0x80004005u},
        {L"80004005x", 0x80004005u},  // read up to the x
        {L"0x1f", 0x1Fu},
        {L"123", 123u},
        {L"x", 0xFFFFFFFFu},      // nothing to read
        {L"12AB", std::nullopt},  // hexadecimal digits without an x
        {L"1gx2", std::nullopt},
        {L"0xZZ", std::nullopt},
        {L"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseErrorCode(c.text), c.code);
    }
    // The text is padded to eight digits, so 0x1F gets six leading zeros.
    EXPECT_EQ(ErrorCodeFieldText(0x1F), L"0x0000001F");
}

TEST_F(DialogTest, ServerToolsEnumerateLookUpAndExplain) {
    // Connects the server and adds the group Dialog. It must come first, because the next line
    // takes the server pointer from the runtime of the connection.
    LiveGroup();
    ServerTools tools(Connection().Runtime().server, m_calls);
    const std::vector<std::wstring> expected{L"Dialog"};
    EXPECT_EQ(tools.EnumerateGroups(OPC_ENUM_ALL, true), expected);
    EXPECT_EQ(tools.EnumerateGroups(OPC_ENUM_PRIVATE, false), expected);
    // Dialog is a private group, so it is listed under all and private groups but not under public
    // ones.
    EXPECT_TRUE(tools.EnumerateGroups(OPC_ENUM_PUBLIC, false).empty());
    const auto state = tools.GroupByName(L"Dialog");
    ASSERT_TRUE(state);
    // The state is the one the server holds for the group, looked up by name alone.
    EXPECT_EQ(state->updateRate, kLiveGroupRate);
    EXPECT_TRUE(state->active);
    EXPECT_FALSE(tools.GroupByName(L"Nothing"));
    EXPECT_TRUE(tools.ErrorString(0x80004005u));
    // The same code that was explained a line earlier now gets no text, so a failed call is told
    // apart from an explanation.
    Control().FailCall(L"IOPCServer::GetErrorString", E_FAIL);
    EXPECT_FALSE(tools.ErrorString(0x80004005u));
    // Without a server the tools return an empty list.
    EXPECT_TRUE(ServerTools(nullptr, m_calls).EnumerateGroups(OPC_ENUM_ALL, true).empty());
}

}  // namespace
}  // namespace torvik::opcclient::testing
