// File: opcclient/watchdog.h
//
// The connection watchdog's question to a source server, free of any window: whether its
// connection is alive. The hub controller asks it of every server every 30 seconds, each on a
// thread of its own, and reconnects the servers that fail it.
//
//   auto probe = LivenessProbeOf(server);            // user-interface thread
//   std::thread([probe] { report(probe()); }).detach();
//
// Threads: as each function says.
#pragma once

#include <functional>

#include "app/document.h"

namespace torvik::opcclient {

// Whether the server's connection is alive: it holds IOPCServer, and a QueryInterface on it
// for an interface no server implements answers exactly E_NOINTERFACE. Anything else (a
// failed remote call, a success, no connection) fails the check. On the thread that owns
// the server's connection; it blocks for as long as the server does not answer.
bool PassesLivenessCheck(const app::CVServer& server);

// The same check, taken apart so that the call can run on another thread: made on the thread
// that owns the server's connection, it holds its own reference to the server's interface and
// touches no record; it may then be called on any thread, where it may block for as long as
// the server does not answer.
std::function<bool()> LivenessProbeOf(const app::CVServer& server);

}  // namespace torvik::opcclient
