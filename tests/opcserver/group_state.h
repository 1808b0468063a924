// File: tests/opcserver/group_state.h
//
// Reads a group's whole state through IOPCGroupStateMgt::GetState in one call, so that tests
// compare fields instead of juggling eight out parameters.
//
//   const GroupState state = GetGroupState(group.Get());
//   EXPECT_EQ(state.name, L"G");
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/com/task_memory.h"
#include "platform/opc/opc.h"

namespace torvik::opcserver::testing {

struct GroupState {
    com::DWORD rate = 0;
    com::BOOL active = com::FALSE;
    std::wstring name;
    com::LONG bias = 0;
    float deadband = 0;
    com::DWORD lcid = 0;
    opc::OPCHANDLE client = 0;
    opc::OPCHANDLE server = 0;
};

// The state of `group`; a failing GetState fails the test and leaves the defaults.
inline GroupState GetGroupState(opc::IOPCGroupStateMgt* group) {
    GroupState state;
    com::LPWSTR name = nullptr;
    EXPECT_EQ(group->GetState(&state.rate, &state.active, &name, &state.bias, &state.deadband,
                              &state.lcid, &state.client, &state.server),
              com::S_OK);
    if (name != nullptr)
        state.name = name;
    com::CoTaskMemFree(name);
    return state;
}

}  // namespace torvik::opcserver::testing
