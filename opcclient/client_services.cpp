/*
 * Fills only the empty slots, so a caller's own sleep or clock survives.
 */
#include "opcclient/client_services.h"

#include <thread>

namespace torvik::opcclient {

ClientServices WithDefaults(ClientServices services) {
    // Static because the returned services keep a bare pointer to it.
    static const system::SystemClock s_clock;
    if (!services.sleep) {
        services.sleep = [](std::chrono::milliseconds pause) {
            std::this_thread::sleep_for(pause);
        };
    }
    if (services.clock == nullptr) {
        services.clock = &s_clock;
    }
    return services;
}

}  // namespace torvik::opcclient
