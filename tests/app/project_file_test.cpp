/*
 * Saves and opens project files and compares the results with projects held in memory. A test
 * either builds a project with the small builders and saves it, or writes raw bytes and opens
 * them; the recording tags, connector and view show what opening sets off. Lists are written from
 * the head and linked at the head while reading, so each round trip reverses their order, and many
 * expectations depend on that.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/document.h"
#include "model_fakes.h"
#include "platform/text/utf.h"

namespace torvik::app {
namespace {

using testing::AddGroup;
using testing::AddItem;
using testing::AddServer;

class ProjectFileTest : public ::testing::Test {
protected:
    ProjectFileTest() {
        // The process id and the test's name keep runs and tests that go on at the same time out
        // of each other's folders.
        folder = std::filesystem::temp_directory_path() /
                 ("torvik-project-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        // Members are complete before the constructor's body runs, so the view and the document
        // both exist here.
        document.AddView(&view);
    }
    ~ProjectFileTest() override { std::filesystem::remove_all(folder); }

    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        const auto path = folder / name;
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the path is returned. Binary mode keeps line ends as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }
    // A project with one server, one group and two items.
    void BuildSmallProject(CVDocument& doc) {
        // The texts need care in XML: the group's name has an ampersand and angle brackets, the
        // access path has quotes, and the description has characters outside ASCII.
        CVServer* server = AddServer(doc, L"Sim.Server.1");
        server->SetRemoteMachine(L"\\\\plant-7");
        CVGroup* group = AddGroup(*server, L"Fast & <hot>");
        group->SetUpdateRate(250);
        group->SetLanguageID(1031);
        group->SetBias(-60);
        group->SetDeadband(12.5f);
        group->SetActive(0);
        group->SetUpdateMethod(kUpdateOpc10WithTimestamp);
        CVItem* first = AddItem(*group, L"Line1.Temp");
        first->SetAccessPath(L"path\"1\"");
        first->SetActive(1);
        // 8192 for the array flag plus 5 for the double type gives 8197.
        first->SetDataType(8197);  // VT_ARRAY | VT_R8
        first->SetAccessRights(3);
        first->SetDescription(L"caf\u00e9 \u6e29\u5ea6");
        // Added last, so it is the head of the list and is written before Line1.Temp. It keeps its
        // defaults, which shows how unset fields are saved.
        AddItem(*group, L"Line1.Pressure");
    }
    static std::vector<std::wstring> ItemIds(const CVGroup& group) {
        std::vector<std::wstring> ids;
        for (const CVItem* i = group.FirstItem(); i != nullptr; i = i->Next()) {
            ids.push_back(i->ItemID());
        }
        return ids;
    }

    std::filesystem::path folder;
    // These three stand before the document so that they outlive it: items remove their tags when
    // destroyed, and the document holds pointers to the connector and the view.
    testing::ScopedRecordingTags tags;
    testing::RecordingConnector connector;
    testing::RecordingView view;
    CVDocument document{{.connector = &connector}};
};

TEST_F(ProjectFileTest, SaveAndReopenKeepEveryFieldAndReverseTheLists) {
    BuildSmallProject(document);
    document.SetWebEnabled(1);
    document.SetWebWriteMode(kWebWriteSync);
    const auto path = folder / "plant.o2w";
    ASSERT_TRUE(document.SaveDocument(path));
    EXPECT_FALSE(document.IsModified());
    const std::string saved = Read(path);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the file: the three bytes of the UTF-8 mark, then the declaration and the root.
    EXPECT_EQ(saved.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Torvik", 0),
              0u);

    CVDocument reopened({.connector = &connector});
    ASSERT_TRUE(reopened.OpenDocument(path));
    EXPECT_EQ(reopened.WebEnabled(), 1);
    EXPECT_EQ(reopened.WebWriteMode(), kWebWriteSync);
    EXPECT_FALSE(reopened.IsModified());
    ASSERT_EQ(reopened.ServerCount(), 1);
    const CVServer& server = *reopened.FirstServer();
    EXPECT_EQ(server.ProgID(), L"Sim.Server.1");
    EXPECT_EQ(server.RemoteMachine(), L"\\\\plant-7");
    ASSERT_EQ(server.GroupCount(), 1);
    const CVGroup& group = *server.FirstGroup();
    EXPECT_EQ(group.Name(), L"Fast & <hot>");
    EXPECT_EQ(group.UpdateRate(), 250u);
    EXPECT_EQ(group.LanguageID(), 1031u);
    EXPECT_EQ(group.Bias(), -60);
    EXPECT_EQ(group.Deadband(), 12.5f);
    EXPECT_EQ(group.Active(), 0);
    EXPECT_EQ(group.UpdateMethod(), kUpdateOpc10WithTimestamp);
    // Written newest first, linked at the head while reading: the order is reversed.
    EXPECT_EQ(ItemIds(group), (std::vector<std::wstring>{L"Line1.Temp", L"Line1.Pressure"}));
    const CVItem& item = *group.FirstItem();
    EXPECT_EQ(item.AccessPath(), L"path\"1\"");
    EXPECT_EQ(item.Active(), 1);
    EXPECT_EQ(item.DataType(), 8197);
    EXPECT_EQ(item.AccessRights(), 3);
    EXPECT_EQ(item.Description(), L"caf\u00e9 \u6e29\u5ea6");
    // Nothing here calls PublishTag, so a nonzero handle shows that opening the project published
    // the item.
    EXPECT_NE(item.Tag(), 0u);
    EXPECT_TRUE(tags.Live().at(item.Tag()).writable);  // the saved rights decide

    // A second round trip reverses the list again, which brings back the order of the project
    // first built.
    const auto again = folder / "again.o2w";
    ASSERT_TRUE(reopened.SaveDocument(again));
    CVDocument third;
    ASSERT_TRUE(third.OpenDocument(again));
    EXPECT_EQ(ItemIds(*third.FirstServer()->FirstGroup()),
              (std::vector<std::wstring>{L"Line1.Pressure", L"Line1.Temp"}));
}

TEST_F(ProjectFileTest, DeadbandSurvivesTheRoundTrip) {
    // Values such as 0.1f have no exact binary form, and 99.99999f lies close to 100, so too few
    // written digits would read back as a neighbouring float. The check is for exact equality. The
    // value -3.25 shows that nothing is clamped to 0 to 100 on the way.
    const float values[] = {12.5f, 0.0f, 100.0f, 0.1f, 1e-5f, 33.333332f, 99.99999f, -3.25f};
    for (float value : values) {
        SCOPED_TRACE(value);
        CVDocument doc;
        AddGroup(*AddServer(doc, L"S"), L"G")->SetDeadband(value);
        const auto path = folder / "deadband.o2w";
        ASSERT_TRUE(doc.SaveDocument(path));
        CVDocument back;
        ASSERT_TRUE(back.OpenDocument(path));
        EXPECT_EQ(back.FirstServer()->FirstGroup()->Deadband(), value);
    }
    CVDocument doc;
    AddGroup(*AddServer(doc, L"S"), L"G")->SetDeadband(100.0f);
    // A whole number is written as plain digits, not as 100.0 or in exponent form.
    EXPECT_NE(doc.GetConfigurationText().find(L"Deadband=\"100\""), std::wstring::npos);
}

TEST_F(ProjectFileTest, MissingAndMalformedAttributesReadAsTheCLibraryWould) {
    // The second server repeats its ID attribute, which XML forbids, and the first ID is not a
    // number; the server must still be read with its groups.
    const auto path = Write("sparse.o2w",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                            "<Torvik><Servers>"
                            "<Server ProgID=\"NoGroups\"/>"
                            "<Server ID=\"x\" ID=\"1\"><Groups>"
                            "<Group Name=\"G\" Bias=\" -15min\" Deadband=\"2,5\" Active=\"yes\">"
                            "<Items><Item ItemID=\"A\" DataType=\"73733\" AccessRights=\"\"/>"
                            "<Item ItemID=\"B\" Active=\"99999999999\"/></Items>"
                            "</Group><Group/></Groups></Server>"
                            "</Servers></Torvik>");
    // Set beforehand so that the 0 below proves a missing attribute overwrites the old setting and
    // does not leave it in place.
    document.SetWebEnabled(1);
    ASSERT_TRUE(document.OpenDocument(path));
    EXPECT_EQ(document.WebEnabled(), 0);                // missing: the web service is off
    EXPECT_EQ(document.WebWriteMode(), kWebWriteSync);  // missing: synchronous
    ASSERT_EQ(document.ServerCount(), 2);
    const CVServer& second = *document.FirstServer();  // read last, linked at the head
    EXPECT_EQ(second.Next()->ProgID(), L"NoGroups");
    EXPECT_EQ(second.Next()->GroupCount(), 0);
    ASSERT_EQ(second.GroupCount(), 2);
    // The bare Group element was read last, so it is the head, and the group named G comes after
    // it.
    const CVGroup& empty = *second.FirstGroup();
    EXPECT_EQ(empty.UpdateRate(), 0u);  // no defaults for missing attributes
    EXPECT_EQ(empty.LanguageID(), 0u);
    EXPECT_EQ(empty.UpdateMethod(), 0);
    EXPECT_EQ(empty.ItemCount(), 0);
    const CVGroup& group = *empty.Next();
    EXPECT_EQ(group.Bias(), -15);       // leading digits after blanks and a sign
    EXPECT_EQ(group.Deadband(), 2.0f);  // the number stops at the comma
    EXPECT_EQ(group.Active(), 0);       // no digits
    // Item B follows A in the file, so it is the first in the list.
    const CVItem& b = *group.FirstItem();
    EXPECT_EQ(b.Active(), 2147483647);  // saturated, never wrapped
    const CVItem& a = *b.Next();
    // 73733 is 65536 + 8197, so the low 16 bits leave 8197.
    EXPECT_EQ(a.DataType(), 73733 & 0xFFFF);  // kept in 16 bits
    // An empty text reads as 0, not as the 1 that a newly created item has.
    EXPECT_EQ(a.AccessRights(), 0);
}

TEST_F(ProjectFileTest, FilesThatAreNotProjectsOpenEmpty) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each of these opens with success and no servers. In the second case a well-formed server is
    // ignored because it stands under another root name.
    const Case cases[] = {
        {"bare root", "<?xml version=\"1.0\"?><Torvik/>"},
        {"other root", "<Project><Servers><Server ProgID=\"X\"/></Servers></Project>"},
        {"not xml", "this is not a project"},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVDocument doc({.connector = &connector});
        doc.SetWebWriteMode(kWebWriteAsync20);
        ASSERT_TRUE(doc.OpenDocument(Write("case.o2w", c.bytes)));
        EXPECT_EQ(doc.ServerCount(), 0);
        EXPECT_FALSE(doc.IsModified());
    }
    // Without an XML declaration the root is still read, and its missing attributes give the
    // synchronous mode and a disabled web service.
    CVDocument bare;
    ASSERT_TRUE(bare.OpenDocument(Write("bare.o2w", "<Torvik/>")));
    EXPECT_EQ(bare.WebWriteMode(), kWebWriteSync);
    EXPECT_EQ(bare.WebEnabled(), 0);
    // The documents in the loop had this connector, so a server taken from any of those files
    // would have left a call here.
    EXPECT_TRUE(connector.Calls().empty());
}

TEST_F(ProjectFileTest, AProjectThatIsCutShortKeepsWhatWasRead) {
    // The text ends right after the item, with none of its enclosing elements closed, so each must
    // be added to the project without waiting for its end tag.
    const auto path = Write("cut.o2w",
                            "<Torvik IsAsyn20=\"1\"><Servers><Server ProgID=\"A\"><Groups>"
                            "<Group Name=\"G\" UpdateRate=\"500\"><Items><Item ItemID=\"x\"/>");
    ASSERT_TRUE(document.OpenDocument(path));
    ASSERT_EQ(document.ServerCount(), 1);
    // The attribute's value 1 selects this mode; where it is missing, the mode is synchronous.
    EXPECT_EQ(document.WebWriteMode(), kWebWriteAsync20);
    EXPECT_EQ(document.FirstServer()->FirstGroup()->UpdateRate(), 500u);
}

TEST_F(ProjectFileTest, OpeningAnnouncesTheProjectAndConnectsServersInFileOrder) {
    // This document has no view and no connector, so building and saving it leaves nothing in the
    // records checked below.
    CVDocument source;
    AddServer(source, L"Last");
    AddServer(source, L"First");  // head: written first
    const auto path = folder / "two.o2w";
    ASSERT_TRUE(source.SaveDocument(path));

    ASSERT_TRUE(document.OpenDocument(path));
    EXPECT_EQ(view.Numbers(), (std::vector<int>{kHintProjectEmptying, kHintProjectLoaded}));
    // The hint carries the head of the list, which is the server read last, while the connections
    // below follow the file. With First and Last in the file, the hint names Last and connecting
    // starts with First.
    EXPECT_EQ(view.hints[1].server, document.FirstServer());
    std::vector<std::wstring> connected;
    // The calls are read as soon as OpenDocument returns, so the test relies on every connect
    // having been noted by then.
    for (const auto& call : connector.Calls()) {
        EXPECT_EQ(call.operation, "connect");
        connected.push_back(call.subject);
    }
    EXPECT_EQ(connected, (std::vector<std::wstring>{L"First", L"Last"}));
}

TEST_F(ProjectFileTest, OpeningAProjectWithoutServersStartsNoWorker) {
    ASSERT_TRUE(document.OpenDocument(Write("empty.o2w", "<Torvik><Servers/></Torvik>")));
    // Only the emptying is announced; the loaded hint is not sent when the project has no servers.
    EXPECT_EQ(view.Numbers(), std::vector<int>{kHintProjectEmptying});
    EXPECT_TRUE(connector.Calls().empty());
}

TEST_F(ProjectFileTest, AFileThatCannotBeOpenedLeavesTheDocumentAlone) {
    AddServer(document, L"Kept");
    EXPECT_FALSE(document.OpenDocument(folder / "missing.o2w"));
    // A folder is a case of its own: on POSIX systems it can be opened for reading, and only the
    // read itself fails.
    EXPECT_FALSE(document.OpenDocument(folder));
    // The old project must survive, so the document may be emptied only after the file has proved
    // readable.
    EXPECT_EQ(document.ServerCount(), 1);
}

TEST_F(ProjectFileTest, AFailedSaveKeepsTheOldFileAndTheModifiedFlag) {
    const auto path = Write("plant.o2w", "old project");
    // The save's temporary file cannot be created where a folder of that name stands.
    std::filesystem::create_directory(path.string() + ".saving-" + std::to_string(::getpid()));
    AddServer(document, L"New");
    document.SetModified(true);

    EXPECT_FALSE(document.SaveDocument(path));
    // The new text goes to the temporary file first, so a failure there never touches the old
    // content.
    EXPECT_EQ(Read(path), "old project");
    EXPECT_TRUE(document.IsModified());
    // Saving does not create missing parent folders.
    EXPECT_FALSE(document.SaveDocument(folder / "no-such-folder" / "x.o2w"));
}

TEST_F(ProjectFileTest, SaveReplacesTheFileAndKeepsItsPermissions) {
    const auto path = Write("plant.o2w", "old project");
    // This is mode 0640, which differs from the 0644 that new files often get, so a replacement
    // file that did not take over the old permissions would show.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    AddServer(document, L"New");
    ASSERT_TRUE(document.SaveDocument(path));
    EXPECT_NE(Read(path).find("ProgID=\"New\""), std::string::npos);
    // The mask keeps the nine read, write and execute bits and drops the special ones before the
    // comparison.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    // Counts the folder's entries; the single one is the saved project itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind
}

// The whole text of a saved project: attributes in their order, escaped, and the line layout
// of the element operations.
TEST_F(ProjectFileTest, SavesTheExactTextOfTheProject) {
    BuildSmallProject(document);
    document.SetWebEnabled(1);
    const auto path = folder / "exact.o2w";
    ASSERT_TRUE(document.SaveDocument(path));
    const CVServer& server = *document.FirstServer();
    const CVGroup& group = *server.FirstGroup();
    // The item added last is the head, so the expected text lists Line1.Pressure before
    // Line1.Temp.
    const CVItem& pressure = *group.FirstItem();
    const CVItem& temp = *pressure.Next();
    // Identities are unsigned but are saved as signed numbers, so one above 2147483647 appears
    // negative. They are taken from the live objects because the test does not set them.
    auto id = [](std::uint32_t identity) { return std::to_string(static_cast<int>(identity)); };
    // IsAsyn20 is 1 without being set, as in any new document. Every element ends its line with a
    // carriage return and line feed, the items without children close themselves, and accented
    // text appears as raw UTF-8 bytes, such as C3 A9 for the e with an acute accent.
    const std::string expected =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<Torvik EnableWeb=\"1\" IsAsyn20=\"1\">\r\n<Servers>\r\n<Server ID=\"" +
        id(server.Identity()) +
        "\" ProgID=\"Sim.Server.1\" RemoteMachine=\"\\\\plant-7\">\r\n<Groups>\r\n<Group ID=\"" +
        id(group.Identity()) +
        "\" Name=\"Fast &amp; &lt;hot&gt;\" UpdateRate=\"250\" LanguageID=\"1031\" Bias=\"-60\" "
        "Deadband=\"12.5\" Active=\"0\" UpdateMethod=\"1\">\r\n<Items>\r\n<Item ID=\"" +
        id(pressure.Identity()) +
        "\" AccessPath=\"\" ItemID=\"Line1.Pressure\" Active=\"0\" DataType=\"0\" "
        "AccessRights=\"1\" Description=\"\"/>\r\n<Item ID=\"" +
        id(temp.Identity()) +
        "\" AccessPath=\"path&quot;1&quot;\" ItemID=\"Line1.Temp\" Active=\"1\" "
        "DataType=\"8197\" AccessRights=\"3\" Description=\"caf\xC3\xA9 "
        "\xE6\xB8\xA9\xE5\xBA\xA6\"/>"
        "\r\n</Items>\r\n</Group>\r\n</Groups>\r\n</Server>\r\n</Servers>\r\n</Torvik>\r\n";
    EXPECT_EQ(Read(path), expected);
}

TEST_F(ProjectFileTest, ConfigurationTextOfANewProject) {
    // An empty server list shrinks to a self-closing element. This text has no byte order mark,
    // whereas the saved file starts with one.
    EXPECT_EQ(document.GetConfigurationText(),
              L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              L"<Torvik EnableWeb=\"0\" IsAsyn20=\"1\">\r\n<Servers/>\r\n</Torvik>\r\n");
}

}  // namespace
}  // namespace torvik::app
