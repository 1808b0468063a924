// The New Server Connection page's server list and the Add Items dialog's address-space
// browser against the simulation server: categories, a machine's server list object, the
// registry fallback, filters, flat browsing, and failing or stalling servers.
#include <gtest/gtest.h>

#include <condition_variable>

#include "dialog_fixture.h"
#include "opcclient/dialogs/address_space_browser.h"
#include "opcclient/dialogs/server_list.h"
#include "platform/com/activation.h"
#include "platform/com/class_registry.h"
#include "servers/serverlist/opc_server_list.h"

namespace torvik::opcclient::testing {
namespace {

using namespace dialogs;

// Compares the exact, case-sensitive ProgID and ignores the position in the list.
bool Lists(const ServerList& list, std::wstring_view progId) {
    return std::any_of(list.Entries().begin(), list.Entries().end(),
                       [&](const ServerListEntry& e) { return e.progId == progId; });
}

// A machine that never answers until the test lets it go.
class SilentMachine final : public IRemoteActivator {
public:
    HRESULT CreateInstance(const std::wstring&, REFCLSID, ULONG, MULTI_QI*) override {
        std::unique_lock lock(m_mutex);
        // The flag is the wait condition, so a release that comes before the call, or a spurious
        // wake-up, is handled correctly.
        m_released.wait(lock, [this] { return m_release; });
        return RPC_S_SERVER_UNAVAILABLE_HR;
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        // Stays set, so later calls return at once with the unavailable error.
        m_release = true;
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
};

using ServerListTest = DialogTest;

TEST_F(ServerListTest, ThisMachineListsTheServersOfTheChosenCategoryAndSelectsTheTypedName) {
    ServerList list(m_calls);
    for (const ServerType type : {ServerType::kDa10, ServerType::kDa20}) {
        // The third argument is the name to select. It is the flat server here, while the check
        // for the other one shows that the list holds more than the selection.
        list.Refresh(type, L"", sim::kSimulationFlatProgId);
        EXPECT_TRUE(Lists(list, sim::kSimulationProgId));
        ASSERT_TRUE(list.SelectedProgId());
        EXPECT_EQ(*list.SelectedProgId(), sim::kSimulationFlatProgId);
    }
    list.Refresh(ServerType::kDa20, L"", L"torvik.simulation.1");  // case matters
    // The selection made by the earlier refreshes does not survive one whose name matches no
    // entry.
    EXPECT_FALSE(list.Selected());
}

TEST_F(ServerListTest, AMachineIsAskedThroughItsServerListObjectWithUserTypes) {
    ClassCookie cookie = 0;
    // The registration is process-wide, so it is undone by its cookie at the end to keep it from
    // other tests.
    ASSERT_EQ(serverlist::RegisterOpcServerList(&cookie), S_OK);
    ServerList list(m_calls);
    // Naming a machine, even this one, takes the path through the server list object; the empty
    // name in the test above does not.
    list.Refresh(ServerType::kDa20, L"localhost", sim::kSimulationProgId);
    ASSERT_TRUE(list.Selected());
    EXPECT_FALSE(list.Entries()[*list.Selected()].userType.empty());
    // No error was logged, so the entries did not come from the registry fallback.
    EXPECT_EQ(Count(std::wstring(kServerListFailedText)), 0);
    (void)ClassRegistry::Instance().UnregisterClass(cookie);
}

TEST_F(ServerListTest, AnUnreachableOrSilentMachineFallsBackToTheLocalRegistryWithAnError) {
    ServerList list(m_calls);
    list.Refresh(ServerType::kDa20, L"\\\\plant-7", L"");  // the default: unreachable
    EXPECT_TRUE(Lists(list, sim::kSimulationProgId));
    ASSERT_EQ(m_events.Events().size(), 1u);
    EXPECT_EQ(m_events.Events()[0].kind, app::kEventError);
    EXPECT_EQ(m_events.Events()[0].text, kServerListFailedText);

    auto silent = std::make_shared<SilentMachine>();
    // Also process-wide: it must be set back to null before the test ends.
    ClassRegistry::Instance().SetRemoteActivator(silent);
    const auto started = std::chrono::steady_clock::now();
    list.Refresh(ServerType::kDa20, L"10.9.9.9", sim::kSimulationProgId);
    // The call is given up after the fixture's 150 ms; two seconds leave room for a slow machine
    // and still show that nobody waited for the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(list.Selected());  // the registry's entry
    // Two in total, one from each refresh.
    EXPECT_EQ(Count(std::wstring(kServerListFailedText)), 2);
    // Lets the abandoned call finish; otherwise the fixture's destructor would wait five seconds
    // for it and fail.
    silent->Release();
    ClassRegistry::Instance().SetRemoteActivator(nullptr);
}

class BrowserTest : public DialogTest {
protected:
    AddressSpaceBrowser OpenBrowser() {
        // Needed for the connection it makes: the browse interface is read from the runtime on the
        // next line. The group itself stays empty.
        LiveGroup();
        AddressSpaceBrowser browser(Connection().Runtime().browse, Server().ProgID(), m_calls);
        browser.Open();
        return browser;
    }
};

TEST_F(BrowserTest, BranchesAndLeavesFollowTheFiltersAndBecomeItemIds) {
    AddressSpaceBrowser browser = OpenBrowser();
    ASSERT_TRUE(browser.Available());
    EXPECT_TRUE(browser.RootHasBranches());
    // An empty path stands for the root.
    const auto branches = browser.Branches({});
    ASSERT_TRUE(branches);
    EXPECT_NE(std::find(branches->begin(), branches->end(), L"Static"), branches->end());
    browser.Filters().branch = L"S*";
    EXPECT_EQ(browser.Branches({})->size(), 3u);  // Sine, Square, Static

    // VT_EMPTY and rights of 0 set no restriction. The first row shows that DoubleArray exists, so
    // its absence from the VT_R8 row means that the type must match exactly and arrays of it do
    // not count.
    struct Case {
        const wchar_t* leaf;
        VARTYPE type;
        DWORD rights;
        std::vector<std::wstring> expected;
    } cases[] = {
        {L"D*", VT_EMPTY, 0, {L"DWord", L"DWordArray", L"Double", L"DoubleArray"}},
        {L"*", VT_R8, 0, {L"Double"}},
        {L"*Long*", VT_EMPTY, 0, {L"Long", L"LongArray"}},
        // Static.ReadOnly is readable only, so asking for write rights leaves it out.
        {L"*Only", VT_EMPTY, OPC_WRITEABLE, {}},
        {L"*Only", VT_EMPTY, OPC_READABLE, {L"ReadOnly"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        browser.Filters().leaf = c.leaf;
        browser.Filters().dataType = c.type;
        browser.Filters().accessRights = c.rights;
        EXPECT_EQ(*browser.Leaves({L"Static"}), c.expected);
    }
    // A leaf the server does not know is left out of the result, with no empty entry in its place,
    // and the others are still resolved.
    EXPECT_EQ(browser.ItemIds({L"Static"}, {L"ReadOnly", L"NoSuchLeaf"}),
              std::vector<std::wstring>{L"Static.ReadOnly"});
}

TEST_F(BrowserTest, FlatBrowsingListsEveryItemIdBelowTheBranch) {
    AddressSpaceBrowser browser = OpenBrowser();
    browser.Filters().flat = true;
    // In flat browsing the pattern is matched against the whole item ID, as in Sine.Double.
    browser.Filters().leaf = L"*.Double";
    const auto ids = browser.Leaves({});
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->size(), 5u);  // Random, Ramp, Sine, Square, Static
    // Flat names are already item IDs, so the branch is not put in front of them: Ramp.Double
    // stays as it is although the path says Sine.
    EXPECT_EQ(browser.ItemIds({L"Sine"}, *ids), *ids);

    // The new ProgID takes effect with the next Connect, so the present connection has to be
    // dropped first.
    Server().SetProgID(sim::kSimulationFlatProgId);
    Connection().Disconnect();
    ASSERT_TRUE(Connection().Connect());
    AddressSpaceBrowser flat(Connection().Runtime().browse, Server().ProgID(), m_calls);
    flat.Open();
    EXPECT_FALSE(flat.RootHasBranches());
    EXPECT_TRUE(flat.Leaves({})->size() > 100);
}

TEST_F(BrowserTest, AFailingStallingOrSilentServerDropsBrowsingForTheRestOfTheDialog) {
    {
        AddressSpaceBrowser browser = OpenBrowser();
        Control().FailCall(L"IOPCBrowseServerAddressSpace::BrowseOPCItemIDs", E_FAIL);
        EXPECT_FALSE(browser.Leaves({L"Static"}));
        EXPECT_FALSE(browser.Available());
        // The server works again from here, so the refusal on the next line comes from the
        // browser's own state.
        Control().Reset();
        EXPECT_FALSE(browser.Branches({}));  // stays dropped
    }
    // A failure of this call alone is tolerated: the browser assumes a hierarchical space and
    // stays available.
    Control().FailCall(L"IOPCBrowseServerAddressSpace::QueryOrganization", E_FAIL);
    AddressSpaceBrowser browser(Connection().Runtime().browse, Server().ProgID(), m_calls);
    browser.Open();
    EXPECT_EQ(browser.Organization(), OPC_NS_HIERARCHIAL);
    EXPECT_TRUE(browser.Available());

    // Far longer than the 150 ms time-out, so the call below ends by timing out. The fixture's
    // destructor resets the server, which lets the stalled call finish.
    Control().StopAnswering(std::chrono::seconds(30));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(browser.Branches({}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_FALSE(browser.Available());
    // Without a browse interface the calls give no result instead of using the null pointer.
    AddressSpaceBrowser none(nullptr, Server().ProgID(), m_calls);
    EXPECT_FALSE(none.Leaves({}));
}

TEST_F(BrowserTest, TheLargeBranchListsAndNamesAllItsLeaves) {
    Control().SetLargeBranchLeaves(20000);
    // Raised before the browser is built, since its constructor is handed these services.
    m_calls.timeout = kDefaultDialogCallTimeout;  // room for a sanitizer build
    AddressSpaceBrowser browser = OpenBrowser();
    const auto leaves = browser.Leaves({L"Large"});
    ASSERT_TRUE(leaves);
    ASSERT_EQ(leaves->size(), 20000u);
    const auto ids = browser.ItemIds({L"Large"}, *leaves);
    ASSERT_EQ(ids.size(), 20000u);
    // The number is padded to six digits, so leaf 20000 reads 020000. Checking the last entry
    // shows that the order and the end of the list survive.
    EXPECT_EQ(ids.back(), L"Large.Leaf020000");
}

}  // namespace
}  // namespace torvik::opcclient::testing
