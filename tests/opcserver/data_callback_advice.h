// File: tests/opcserver/data_callback_advice.h
//
// Advises a client's IOPCDataCallback on a group in one call, for tests of the server core
// and of whole servers.
//
//   DataCallbackAdvice advice = AdviseDataCallback(group.items.Get(), sink.Get());
//   ASSERT_TRUE(advice.point);
//   ...
//   EXPECT_EQ(advice.point->Unadvise(advice.cookie), S_OK);
#pragma once

#include <gtest/gtest.h>

#include "platform/com/connection_point.h"
#include "platform/com/unknown.h"
#include "platform/opc/opc_group_interfaces.h"

namespace torvik::opcserver::testing {

struct DataCallbackAdvice {
    com::ComPtr<com::IConnectionPoint> point;  // null when advising failed
    com::DWORD cookie = 0;
};

// Advises `sink` on the IOPCDataCallback point of `group` (any of the group's interfaces).
// A failing step fails the test and leaves the point null.
inline DataCallbackAdvice AdviseDataCallback(com::IUnknown* group, opc::IOPCDataCallback* sink) {
    com::ComPtr<com::IConnectionPointContainer> container;
    EXPECT_EQ(group->QueryInterface(com::IConnectionPointContainer::kIid,
                                    container.ReleaseAndGetVoidAddress()),
              com::S_OK);
    if (!container)
        return {};
    com::ComPtr<com::IConnectionPoint> point;
    EXPECT_EQ(
        container->FindConnectionPoint(opc::IOPCDataCallback::kIid, point.ReleaseAndGetAddressOf()),
        com::S_OK);
    if (!point)
        return {};
    DataCallbackAdvice advice;
    const com::HRESULT hr = point->Advise(sink, &advice.cookie);
    EXPECT_EQ(hr, com::S_OK);
    if (hr == com::S_OK)
        advice.point = point;
    return advice;
}

}  // namespace torvik::opcserver::testing
