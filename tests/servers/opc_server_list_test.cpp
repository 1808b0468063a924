/*
 * Tests the OPC server list as a client would use it: the fixture registers the class, creates it
 * through COM activation and keeps its IOPCServerList. The tests then list classes by category,
 * ask for a class's names and turn ProgIDs into class ids, including the error results for bad
 * arguments and unknown servers. The simulation servers they expect to find come from the base
 * fixture's side, not from this one.
 */
#include "servers/serverlist/opc_server_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/opc/opc_constants.h"
#include "simulation_fixture.h"

namespace torvik::sim {
namespace {

using namespace com;
using namespace opc;

class OpcServerListTest : public SimulationTest {
protected:
    // Registration has to come first, since CoCreateInstanceEx finds the class by its id. Attach
    // then takes over the reference returned in qi without adding another.
    OpcServerListTest() {
        EXPECT_EQ(serverlist::RegisterOpcServerList(&m_cookie), S_OK);
        MULTI_QI qi{&IOPCServerList::kIid};
        EXPECT_EQ(CoCreateInstanceEx(CLSID_OpcServerList, nullptr, CLSCTX_SERVER, nullptr, 1, &qi),
                  S_OK);
        m_list = ComPtr<IOPCServerList>::Attach(static_cast<IOPCServerList*>(qi.pItf));
    }
    // Members are destroyed after this body, so the class is unregistered while m_list still holds
    // its object; that must succeed too.
    ~OpcServerListTest() override {
        EXPECT_EQ(ClassRegistry::Instance().UnregisterClass(m_cookie), S_OK);
    }

    // Requires no further categories (the 0 and nullptr pair). If the call yields no enumerator
    // the list is empty, so callers look at the result to tell a failure from no matches.
    std::vector<CLSID> Classes(ULONG implementedCount, const CATID* implemented, HRESULT* result) {
        ComPtr<IEnumGUID> classes;
        *result = m_list->EnumClassesOfCategories(implementedCount, implemented, 0, nullptr,
                                                  classes.ReleaseAndGetAddressOf());
        std::vector<CLSID> list;
        CLSID clsid;
        while (classes && classes->Next(1, &clsid, nullptr) == S_OK)
            list.push_back(clsid);
        return list;
    }

    ClassCookie m_cookie = 0;
    ComPtr<IOPCServerList> m_list;
};

bool Contains(const std::vector<CLSID>& list, const CLSID& clsid) {
    return std::find(list.begin(), list.end(), clsid) != list.end();
}

TEST_F(OpcServerListTest, ListsServersOfEachCategoryAndOnlyThose) {
    HRESULT result = E_FAIL;
    for (const CATID& category : {CATID_OPCDAServer10, CATID_OPCDAServer20}) {
        const auto classes = Classes(1, &category, &result);
        EXPECT_EQ(result, S_OK);
        EXPECT_TRUE(Contains(classes, CLSID_TorvikSimulation));
        EXPECT_TRUE(Contains(classes, CLSID_TorvikSimulationFlat));
        // The server list is registered as well, but it is not a data access server and must not
        // list itself.
        EXPECT_FALSE(Contains(classes, CLSID_OpcServerList));
    }
    const auto any = Classes(kAnyCategories, nullptr, &result);
    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(Contains(any, CLSID_TorvikSimulation));
    // A count of zero is an error even with a valid category pointer; asking for all classes takes
    // kAnyCategories.
    EXPECT_TRUE(Classes(0, &CATID_OPCDAServer20, &result).empty());
    EXPECT_EQ(result, E_INVALIDARG);
}

TEST_F(OpcServerListTest, NamesClassesAndTranslatesProgIds) {
    LPWSTR progId = nullptr;
    LPWSTR userType = nullptr;
    ASSERT_EQ(m_list->GetClassDetails(CLSID_TorvikSimulationFlat, &progId, &userType), S_OK);
    EXPECT_STREQ(progId, L"Torvik.SimulationFlat.1");
    EXPECT_STREQ(userType, L"Torvik Simulation Server (flat)");
    CoTaskMemFree(progId);
    CoTaskMemFree(userType);
    const CLSID unknown{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(m_list->GetClassDetails(unknown, &progId, &userType), REGDB_E_CLASSNOTREG);
    // progId still held the freed address from the first call, so a null here proves that the
    // failing call cleared it.
    EXPECT_EQ(progId, nullptr);
    EXPECT_EQ(m_list->GetClassDetails(unknown, nullptr, &userType), E_INVALIDARG);

    CLSID clsid;
    // The lower-case spelling is deliberate: the lookup must ignore case.
    ASSERT_EQ(m_list->CLSIDFromProgID(L"torvik.simulation.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TorvikSimulation);
    EXPECT_EQ(m_list->CLSIDFromProgID(L"No.Such.Server", &clsid), CO_E_CLASSSTRING);
}

}  // namespace
}  // namespace torvik::sim
