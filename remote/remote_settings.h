// File: remote/remote_settings.h
//
// The time-outs and limits of the remote layer, and where a program reads them: the profile
// section "Remote". Every value is a named default with its reason.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/system/profile.h"

namespace torvik::remote {

using Milliseconds = std::chrono::milliseconds;

// The port of the activation endpoint when a machine name carries none.
inline constexpr int kDefaultEndpointPort = 7135;

struct RemoteSettings {
    // A synchronous call not answered in this time fails with RPC_E_TIMEOUT: long enough for a
    // server's slowest device read, short enough that the hub's threads never hang for good.
    Milliseconds callTimeout{5000};
    // Each side pings the other this often, and a ping not answered within the time-out ends
    // the connection: a frozen peer is noticed within 2 s.
    Milliseconds heartbeatPeriod{400};
    Milliseconds heartbeatTimeout{1500};
    // A client that has not taken a callback in this time is dropped: its connection is ended,
    // which releases every object it held, as when it vanishes.
    Milliseconds callbackTimeout{10000};
    // Callbacks queued for one sink (data changes of one group coalesce into one); more than
    // this drops the client as the time-out does.
    std::size_t maxQueuedCallbacks = 256;
    // Largest message accepted from a peer, in 8-byte words (64 MiB): 10000 items with long
    // texts fit many times over.
    std::uint64_t maxMessageWords = 8u * 1024u * 1024u;
    // Nesting of structures within one message.
    int maxNesting = 32;
    int endpointPort = kDefaultEndpointPort;
    // Connections to and from addresses other than loopback use mutual TLS with the files of
    // this folder: "ca.pem" (the authority both sides trust), "cert.pem" and "key.pem" (this
    // side's certificate and key). Empty: no such connections at all.
    std::string tlsFolder;
    // The certificate names (common names) of the peers that may connect or be connected to
    // over TLS; a peer with any other name is refused.
    std::vector<std::string> allowedPeers;
};

// The settings with the keys of section "Remote" that `profile` has: CallTimeoutMs,
// HeartbeatPeriodMs, HeartbeatTimeoutMs, CallbackTimeoutMs, EndpointPort, TlsFolder and
// AllowedPeers (names separated by commas).
RemoteSettings ReadRemoteSettings(const system::IProfile& profile);

// Where the layer reports what it decides on its own (a dropped client, a refused peer).
// Called on any thread; must not block.
using RemoteLog = std::function<void(const std::wstring& line)>;

}  // namespace torvik::remote
