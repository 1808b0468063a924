// File: web/soap/web_limits.h
//
// The limits that keep the web service answering under load, read from the profile's "OPC"
// section; a key that is missing, zero or negative keeps the default.
//
//   WebLimits limits = ReadWebLimits(profile);
//   services.http = limits.http;
//   XmlDaServices xmlDa{.subscriptionLimits = limits.subscriptions, .requestLimits = ...};
//
// Keys: MaxConnections, MaxConnectionsPerPeer, SocketThreads, RequestTimeout (ms),
// MaxSubscriptions, MaxSubscriptionItems, MaxSubscribedItems, MaxSubscriptionLifetime (ms),
// MaxRequestItems, MaxRequestProperties, MaxReplySize (characters).
#pragma once

#include "platform/system/profile.h"
#include "web/http_server.h"
#include "web/soap/subscriptions.h"
#include "web/soap/xmlda_service.h"

namespace torvik::web::soap {

struct WebLimits {
    HttpServerOptions http;
    SubscriptionLimits subscriptions;
    RequestLimits requests;
};

WebLimits ReadWebLimits(const system::IProfile& profile);

}  // namespace torvik::web::soap
