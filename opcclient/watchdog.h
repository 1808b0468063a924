// File: opcclient/watchdog.h
//
// The connection watchdog's logic, free of any window: every 30 seconds the main frame (or
// the headless service) runs one tick, which disconnects and connects again every server of
// the project whose connection has died, with its groups and items, through the document's
// connection requests.
//
//   loop.SetTimer(kWatchdogTimerId, kWatchdogIntervalMs, [&](unsigned) {
//       if (!quitConfirmed) RunWatchdogTick(document);
//   });
//
// Threads: the user-interface thread.
#pragma once

#include <functional>

#include "app/document.h"

namespace torvik::opcclient {

inline constexpr unsigned kWatchdogTimerId = 2;
inline constexpr com::DWORD kWatchdogIntervalMs = 30000;

// Whether the server's connection is alive: it holds IOPCServer, and a QueryInterface on it
// for an interface no server implements answers exactly E_NOINTERFACE. Anything else (a
// failed remote call, a success, no connection) fails the check.
bool PassesLivenessCheck(const app::CVServer& server);

// The same check, taken apart so that the call can run on another thread: made on the thread
// that owns the server's connection, it holds its own reference to the server's interface and
// touches no record; it may then be called on any thread, where it may block for as long as
// the server does not answer.
std::function<bool()> LivenessProbeOf(const app::CVServer& server);

// One watchdog tick: for each server, in list order, that fails the liveness check, a
// disconnect request and then a connect request. Returns how many servers were reconnected.
int RunWatchdogTick(app::CVDocument& document);

}  // namespace torvik::opcclient
