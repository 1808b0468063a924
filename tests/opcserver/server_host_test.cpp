/*
 * Checks that a ServerHost makes its server class available through COM activation, counts the
 * server objects alive and passes a shutdown request on to their clients. The first test goes the
 * way of a client, from ProgID to CLSID to an activated object, and then withdraws the
 * registration. The second creates servers directly from the host and compares the number of sinks
 * reached with the number advised.
 */
#include "opcserver/server_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/shutdown_recorder.h"
#include "platform/com/activation.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/persist.h"
#include "platform/opc/opc.h"
#include "test_address_space.h"

namespace torvik::opcserver {
namespace {

using namespace com;
using namespace opc;
using testing::I4;
using testing::TestAddressSpace;
using torvik::testing::ShutdownRecorder;

// A CLSID and ProgID for these tests alone, since registration goes into a class registry shared
// by the process.
constexpr CLSID kClsid{0x7E57C0DE, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr const wchar_t* kProgId = L"Torvik.ServerHostTest.1";

class ServerHostTest : public ::testing::Test {
protected:
    ServerHostTest() {
        auto space = std::make_shared<TestAddressSpace>();
        space->Add(L"Value", I4(1));
        ServerSettings settings;
        settings.clsid = kClsid;
        m_host = std::make_unique<ServerHost>(settings, space);
    }

    std::unique_ptr<ServerHost> m_host;
};

TEST_F(ServerHostTest, RegisteredClassAnswersTheServerInterfacesAClientAsksFor) {
    ASSERT_EQ(m_host->Register(kProgId, L"Torvik.ServerHostTest", L"Test server"), S_OK);
    EXPECT_EQ(m_host->Register(kProgId, L"", L""), E_INVALIDARG);  // once only
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(kProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, kClsid);
    const std::vector<CATID> categories{CATID_OPCDAServer20};
    const std::vector<CLSID> servers =
        ClassRegistry::Instance().ClassesOfCategories(&categories, nullptr);
    EXPECT_NE(std::find(servers.begin(), servers.end(), kClsid), servers.end());

    const IID* iids[] = {&IOPCServer::kIid,
                         &IOPCCommon::kIid,
                         &IConnectionPointContainer::kIid,
                         &IOPCItemProperties::kIid,
                         &IOPCBrowseServerAddressSpace::kIid,
                         &IOPCServerPublicGroups::kIid,
                         &IPersistFile::kIid};
    // One activation asks for all seven interfaces at once; the array size, the loop bound and the
    // count passed to CoCreateInstanceEx must match the list above.
    MULTI_QI requests[7];
    for (int i = 0; i < 7; ++i)
        requests[i].pIID = iids[i];
    ASSERT_EQ(CoCreateInstanceEx(clsid, nullptr, CLSCTX_SERVER, nullptr, 7, requests), S_OK);
    // Seven interfaces but a count of one: they all belong to the same server object. Each carries
    // its own reference, so the count falls to zero only after the loop has released all seven.
    EXPECT_EQ(m_host->ServerCount(), 1u);
    for (MULTI_QI& request : requests) {
        EXPECT_EQ(request.hr, S_OK);
        request.pItf->Release();
    }
    EXPECT_EQ(m_host->ServerCount(), 0u);

    m_host->Unregister();
    EXPECT_NE(CLSIDFromProgID(kProgId, &clsid), S_OK);
}

TEST_F(ServerHostTest, RequestShutdownReachesTheClientsOfEveryServerObject) {
    auto sink = ComPtr<ShutdownRecorder>::Attach(new ShutdownRecorder);
    std::vector<ComPtr<OpcServer>> servers{m_host->CreateServer(), m_host->CreateServer(),
                                           m_host->CreateServer()};
    std::vector<ComPtr<IConnectionPoint>> points;
    for (int i = 0; i < 2; ++i) {  // the third client does not listen
        ComPtr<IConnectionPoint> point;
        ASSERT_EQ(
            servers[i]->FindConnectionPoint(IOPCShutdown::kIid, point.ReleaseAndGetAddressOf()),
            S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(static_cast<IOPCShutdown*>(sink.Get()), &cookie), S_OK);
        points.push_back(point);
    }
    EXPECT_EQ(m_host->ServerCount(), 3u);
    // Three servers exist, but only two have an advised sink, so the result is 2: it counts sinks
    // and not servers. The same recorder is advised twice and gets two calls.
    EXPECT_EQ(m_host->RequestShutdown(L"Stopping"), 2u);
    EXPECT_EQ(sink->WaitFor(2).size(), 2u);
    // The connection points are let go before the servers, so that no client reference is left and
    // the next request finds nobody to call.
    points.clear();
    servers.clear();
    EXPECT_EQ(m_host->RequestShutdown(L"Stopping"), 0u);
}

}  // namespace
}  // namespace torvik::opcserver
