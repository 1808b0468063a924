/*
 * Attaches run-time state to server and group records when it is first asked for, and returns the
 * same object afterwards. IsServerConnected only looks, so asking about a server never creates a
 * runtime.
 */
#include "opcclient/runtime.h"

#include "opcclient/advise_sink.h"
#include "opcclient/data_callback.h"
#include "opcclient/shutdown_sink.h"

namespace torvik::opcclient {

// Defined here and not in the header, where the sink classes are only declared: releasing their
// ComPtr members needs the complete types.
ServerRuntime::ServerRuntime() = default;

ServerRuntime::~ServerRuntime() {
    // A sink the server still holds must not reach a destroyed record.
    if (shutdownSink) {
        shutdownSink->DetachServer();
    }
}

GroupRuntime::GroupRuntime() = default;
GroupRuntime::~GroupRuntime() = default;

ServerRuntime& ServerRuntimeOf(app::CVServer& server) {
    if (server.Runtime() == nullptr) {
        server.SetRuntime(std::make_unique<ServerRuntime>());
    }
    return static_cast<ServerRuntime&>(*server.Runtime());
}

GroupRuntime& GroupRuntimeOf(app::CVGroup& group) {
    if (group.Runtime() == nullptr) {
        group.SetRuntime(std::make_unique<GroupRuntime>());
    }
    return static_cast<GroupRuntime&>(*group.Runtime());
}

bool IsServerConnected(const app::CVServer& server) {
    const auto* runtime = static_cast<const ServerRuntime*>(server.Runtime());
    return runtime != nullptr && runtime->connected.load();
}

}  // namespace torvik::opcclient
