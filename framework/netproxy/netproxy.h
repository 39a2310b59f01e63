// The proxy the user configured, for HTTP clients.
//
// The conventional variables (HTTP_PROXY, HTTPS_PROXY, NO_PROXY and their lower
// case forms, and ALL_PROXY) win whenever any of them is set; otherwise the
// desktop's own proxy settings decide (the current user's WinHTTP settings on
// Windows, the GNOME proxy settings through GSettings on Linux). Loopback hosts
// always connect directly. System answers are cached per scheme and host for 5 s.
//
// THREAD-SAFETY: everything here may be called from any thread.
#ifndef FRAMEWORK_NETPROXY_NETPROXY_H_
#define FRAMEWORK_NETPROXY_NETPROXY_H_

#include <string>

#include "framework/base/error.h"
#include "framework/base/http_client.h"
#include "framework/base/url.h"

namespace vesk::netproxy {

// The proxy for |url| ("" to connect directly); a ProxyFunc. Only a malformed
// proxy variable gives an error.
Result<std::string> Proxy(const Url& url);

// The shared transport settings: the default HttpClientOptions with Proxy as
// the proxy function. Copy them before changing anything.
const HttpClientOptions& Transport();
// One client on those settings, made on first use and kept for the process.
HttpClient& TransportClient();

}  // namespace vesk::netproxy

#endif  // FRAMEWORK_NETPROXY_NETPROXY_H_
