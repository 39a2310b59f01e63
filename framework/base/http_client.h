// The HTTP client every network service is built on, over libcurl.
//
// One HttpClient owns a pool of idle connections and the settings of one kind of
// peer (time limits, redirect rules, which headers are credentials, proxy, extra
// trusted CA). Redirects are followed here, not by libcurl, so that each hop is
// checked by the client's redirect policy and credential headers never leave the
// origin of the first request.
//
// THREAD-SAFETY: an HttpClient may be used from any number of threads at once;
// share it through std::shared_ptr. An HttpStream is used by one thread at a time
// and may outlive the client that opened it. Calls block the calling thread (a
// background task), never the UI thread.
//
// Errors: transport failures read `GET "https://host/path": <cause>` (the URL
// with any password hidden). A done context gives its own error as the cause
// (category kCancelled or kDeadlineExceeded); the client's time limits give
// kDeadlineExceeded. A status code of any value is a response, not an error.
#ifndef FRAMEWORK_BASE_HTTP_CLIENT_H_
#define FRAMEWORK_BASE_HTTP_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/base/http.h"
#include "framework/base/url.h"

namespace vesk {

namespace internal {
class HttpPool;
class HttpTransfer;
}  // namespace internal

// What to do with a redirect the policy has looked at.
enum class RedirectAction {
  kFollow,           // send |next| (possibly changed by the policy)
  kUseLastResponse,  // stop and hand the redirect response itself to the caller
};

// Asked before each redirect is followed. |next| is the request about to be made
// (method, URL and body already adjusted for the status, credential headers
// already removed when its origin differs from the first request's); the policy
// may change its headers. |via| holds the requests already made, the caller's
// first. An error refuses the redirect and becomes the cause of the failure.
using RedirectPolicy = std::function<Result<RedirectAction>(HttpRequest& next, std::span<const HttpRequest> via)>;

// A chain is refused once this many requests have been made (nine redirects).
inline constexpr size_t kMaxRedirectRequests = 10;

// Refuses with "stopped after 10 redirects" once ten requests have been made.
Result<RedirectAction> DefaultRedirectPolicy(HttpRequest& next, std::span<const HttpRequest> via);
// Never follows: the redirect response is the result.
Result<RedirectAction> NoRedirectPolicy(HttpRequest& next, std::span<const HttpRequest> via);
// The default limit, and a redirect that leaves the first request's origin is
// followed only for GET and HEAD; otherwise "refused cross-origin redirect for
// non-idempotent request".
Result<RedirectAction> IdempotentCrossOriginPolicy(HttpRequest& next, std::span<const HttpRequest> via);

// Chooses the proxy for a request URL: a proxy URL, or "" to connect directly.
// Loopback destinations are always direct and never asked about.
using ProxyFunc = std::function<Result<std::string>(const Url& url)>;

// True for "localhost" and for IPv4 (127.0.0.0/8) and IPv6 (::1) loopback
// literals. Names are never looked up.
bool IsLoopbackHost(std::string_view hostname);

// The conventional proxy variables: HTTPS_PROXY for https URLs, HTTP_PROXY for
// http URLs (upper case before lower case), NO_PROXY for the hosts that connect
// directly ("*", "host", ".domain", "host:port", an IP address or a CIDR range,
// separated by commas).
struct ProxyEnvironment {
  std::string http_proxy;
  std::string https_proxy;
  std::string no_proxy;

  static ProxyEnvironment FromProcess();
  Result<std::string> ProxyFor(const Url& url) const;
};

// A ProxyFunc over the variables of the process as they are when it is called.
ProxyFunc ProxyFromEnvironment();

struct HttpClientOptions {
  using Ms = std::chrono::milliseconds;

  // Name resolution and TCP connect. Zero leaves libcurl's own limit.
  Ms connect_timeout{30000};
  // The TLS handshake, from the TCP connect on. Zero: no limit of its own.
  Ms tls_handshake_timeout{10000};
  // From the request having been written to the end of the response headers.
  // Zero: no limit.
  Ms response_header_timeout{0};
  // The whole exchange: every hop of a redirect chain and the reading of the
  // body. Zero: no limit.
  Ms timeout{0};
  // TCP keep-alive probe period; zero turns probes off.
  Ms keep_alive{30000};

  // Idle connections kept for reuse, in all (0: no limit) and per origin
  // (0: two), and how long one may stay idle.
  int max_idle_conns = 100;
  int max_idle_conns_per_host = 2;
  Ms idle_conn_timeout{90000};

  // Offer HTTP/2 to https servers.
  bool http2 = true;

  // Empty: DefaultRedirectPolicy.
  RedirectPolicy redirect_policy;
  // Headers removed from a redirected request whose origin differs from the
  // first request's. Once removed they stay removed for the rest of the chain.
  std::vector<std::string> credential_headers{"Authorization", "Cookie", "Cookie2", "WWW-Authenticate"};

  // Empty: always connect directly.
  ProxyFunc proxy = ProxyFromEnvironment();

  // A PEM file of CA certificates trusted in addition to the system's.
  std::string extra_ca_file;

  // Cap on the bytes of a response body (after decoding); 0: no cap. A request
  // may override it.
  int64_t max_body_bytes = 0;

  // Sent unless the request names its own User-Agent; empty sends none.
  std::string user_agent = "Vesk";
};

// A response whose body is read as it arrives. Dropping it closes the
// connection unless the body was read to its end.
class HttpStream {
 public:
  ~HttpStream();
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;

  int status() const { return head_.status; }
  const std::string& reason() const { return head_.reason; }
  const Headers& headers() const { return head_.headers; }
  const std::string& final_url() const { return head_.final_url; }
  // The Content-Length of the body, or -1 when not known.
  int64_t content_length() const { return content_length_; }
  // Status, headers and final URL (no body).
  const HttpResponse& head() const { return head_; }

  // Reads up to |n| bytes into |buf|; 0 at the end of the body.
  Result<size_t> Read(char* buf, size_t n);
  // The rest of the body (within the cap).
  Result<std::string> ReadAll();
  // At most |n| more bytes of the body; fewer only at its end.
  Result<std::string> ReadUpTo(size_t n);
  // Hands the rest of the body to |sink| piece by piece; a failing sink stops
  // the transfer and its error is the result.
  Status WriteTo(const std::function<Status(std::string_view)>& sink);
  // Ends the transfer now; later reads fail with a kClosed error.
  void Close();

 private:
  friend class HttpClient;
  HttpStream(std::unique_ptr<internal::HttpTransfer> transfer, HttpResponse head, int64_t content_length,
             std::string error_prefix);

  std::unique_ptr<internal::HttpTransfer> transfer_;
  HttpResponse head_;
  int64_t content_length_ = -1;
  std::string error_prefix_;
  bool closed_at_end_ = false;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends |request| and reads the whole body into the response.
  Result<HttpResponse> Do(const Context& ctx, HttpRequest request);
  Result<HttpResponse> Get(const Context& ctx, std::string url);
  // Sends |request| and returns once the response headers are in; the body is
  // read from the stream. |ctx| and the client's whole-request limit keep
  // governing the stream.
  Result<std::unique_ptr<HttpStream>> Open(const Context& ctx, HttpRequest request);

  // A client with other settings that shares this one's connections (as a WebDAV
  // driver wants for PROPFIND and GET). The pool's own settings (idle limits and
  // timeout, extra CA file) stay this client's; |options| gives the rest.
  std::unique_ptr<HttpClient> SharingConnections(HttpClientOptions options) const;

  // Closes the idle connections (of every client sharing them); requests under
  // way go on.
  void CloseIdleConnections();
  // How many idle connections are kept now.
  size_t IdleConnections() const;

  const HttpClientOptions& options() const { return options_; }

 private:
  HttpClient(HttpClientOptions options, std::shared_ptr<internal::HttpPool> pool);
  // Open without the final redaction of its error texts.
  Result<std::unique_ptr<HttpStream>> OpenChain(const Context& ctx, HttpRequest request);

  const HttpClientOptions options_;
  std::shared_ptr<internal::HttpPool> pool_;
};

}  // namespace vesk

#endif  // FRAMEWORK_BASE_HTTP_CLIENT_H_
