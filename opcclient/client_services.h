// File: opcclient/client_services.h
//
// The seams the OPC client operations work through: the user-interface thread's message loop
// (where a source server's shutdown request is posted), the pauses between batches and after
// removals, and the clock whose tick count names the 2.0 transactions. Tests plug in a fake
// sleep and clock; the program uses the defaults.
#pragma once

#include <chrono>
#include <functional>

#include "platform/system/message_loop.h"
#include "platform/system/tick_count.h"

namespace torvik::opcclient {

// Posted to the main window when a source server asks its clients to let go: wParam 0, lParam
// the identity of the CVServer (app/record_identity.h), which the handler looks up again so
// that a server removed meanwhile is simply not found.
inline constexpr com::UINT WM_SERVER_SHUTDOWN = 1028;

struct ClientServices {
    // The user-interface thread's loop; without one a shutdown request is only logged.
    system::IMessageLoop* loop = nullptr;
    // Blocks the calling thread; a real sleep when empty.
    std::function<void(std::chrono::milliseconds)> sleep{};
    // The tick count of the 2.0 transaction ids; the system's clock when null.
    const system::IClock* clock = nullptr;
};

// `services` with every empty slot filled with its default.
ClientServices WithDefaults(ClientServices services);

}  // namespace torvik::opcclient
