// File: tests/opcserver/group_items.h
//
// Adds items to a group the way most group tests need them: active, in the group's own
// type, with consecutive client handles.
//
//   std::vector<OPCHANDLE> handles = AddActiveItems(items.Get(), {L"Level", L"Count"});
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/task_memory.h"
#include "platform/opc/opc.h"

namespace torvik::opcserver::testing {

// Adds the items `ids` to `group`, active, with client handles `firstClient`, `firstClient`
// + 1, ...; returns their server handles in order, or none when AddItems does not answer
// S_OK (which fails the test).
inline std::vector<opc::OPCHANDLE> AddActiveItems(opc::IOPCItemMgt* group,
                                                  const std::vector<std::wstring>& ids,
                                                  opc::OPCHANDLE firstClient = 1) {
    std::vector<opc::OPCITEMDEF> defs(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        defs[i].szItemID = const_cast<com::LPWSTR>(ids[i].c_str());
        defs[i].bActive = com::TRUE;
        defs[i].hClient = firstClient + static_cast<opc::OPCHANDLE>(i);
    }
    opc::OPCITEMRESULT* results = nullptr;
    com::HRESULT* errors = nullptr;
    const com::HRESULT hr =
        group->AddItems(static_cast<com::DWORD>(defs.size()), defs.data(), &results, &errors);
    EXPECT_EQ(hr, com::S_OK);
    std::vector<opc::OPCHANDLE> handles;
    if (hr == com::S_OK)
        for (std::size_t i = 0; i < ids.size(); ++i)
            handles.push_back(results[i].hServer);
    com::CoTaskMemFree(results);
    com::CoTaskMemFree(errors);
    return handles;
}

}  // namespace torvik::opcserver::testing
