// File: app/connection_request.h
//
// A connection request: one long operation that the document runs on its worker thread while
// the user-interface thread keeps dispatching messages. Lists of servers are worked from the
// last element to the first; kind 4 hands new items to their group in batches of 64.
#pragma once

#include <span>

namespace torvik::app {

class CVItem;
class CVServer;

enum RequestKind : int {
    kRequestConnectServer = 0,
    kRequestConnectServers = 1,
    kRequestDisconnectServer = 2,
    kRequestDisconnectServers = 3,
    kRequestAddItems = 4,
};

// Items handed to a group in one call by a kind 4 request.
inline constexpr std::size_t kAddItemsBatchSize = 64;

struct ConnectionRequest {
    int kind = kRequestConnectServer;
    CVServer* server = nullptr;            // kinds 0 and 2
    std::span<CVServer* const> servers{};  // kinds 1 and 3
    std::span<CVItem* const> items{};      // kind 4: new items, all of one group
};

}  // namespace torvik::app
