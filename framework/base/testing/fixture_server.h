// A scripted HTTP/1.1 server on 127.0.0.1 for tests: it stands in for the media
// servers and file servers that cannot run here.
//
//   auto server = FixtureServer::Start();
//   server->On("GET", "/System/Info/Public").Json({{"ServerName", "Den"}});
//   server->On("POST", "/Users/AuthenticateByName").Status(401).Body("no");
//   server->On("GET", "/Videos/*").ServeFile(path).Throttle(64 * 1024);
//   ... point a client at server->Url("/System/Info/Public") ...
//   EXPECT_EQ(server->LastRequest().Header("X-Emby-Token"), "t");
//
// Every request is recorded (method, path, query, headers, body, the connection
// it came on). Faults are set per route: a stall before the headers, headers
// sent slowly, a body cut off or stalled part-way, a throttled body. With
// Options::tls the server speaks HTTPS with a certificate from TestCertificates();
// hand CaFile() to the client.
//
// THREAD-SAFETY: every member may be called from any thread. Each connection is
// served on its own thread; handlers run there, so a handler must not block on
// the test thread. The destructor stops the server: it closes every connection,
// cuts every stall short and joins its threads.
#ifndef FRAMEWORK_BASE_TESTING_FIXTURE_SERVER_H_
#define FRAMEWORK_BASE_TESTING_FIXTURE_SERVER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/base/http.h"

namespace vesk::testing {

using Ms = std::chrono::milliseconds;

struct RecordedRequest {
  std::string method;
  std::string target;     // as on the request line
  std::string path;       // the path of the target, still escaped
  std::string raw_query;  // after "?", as sent
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in the order sent
  Headers headers;
  std::string body;
  int connection = 0;  // 1 for the first connection the server accepted, and so on
  bool tls = false;

  std::string Header(std::string_view name) const { return headers.Get(name); }
  // The first value of |key| in the query, or "".
  std::string Query(std::string_view key) const;
  nlohmann::json JsonBody() const { return nlohmann::json::parse(body); }
};

// Faults applied while a reply is written.
struct Faults {
  Ms stall_before_headers{0};           // wait before anything is sent
  Ms header_delay{0};                   // wait before each header line
  std::optional<size_t> close_after;    // drop the connection after this many body bytes
  std::optional<size_t> stall_after;    // stop sending after this many body bytes ...
  Ms stall_for{std::chrono::minutes(5)};  // ... for this long (cut short by Stop)
  int64_t bytes_per_second = 0;         // throttle the body
};

struct Reply {
  int status = 200;
  Headers headers;
  std::string body;
  // Sends the body in chunked encoding, without Content-Length.
  bool chunked = false;
  // Closes the connection after this reply.
  bool close = false;
  // Sent as it stands instead of the reply above, with no framing added, and the
  // connection closed after it: for malformed status lines and headers.
  std::optional<std::string> raw;
  Faults faults;

  static Reply Text(int status, std::string body);
  static Reply Json(const nlohmann::json& value, int status = 200);
  static Reply Redirect(int status, std::string location);
  static Reply Raw(std::string bytes);
};

class FixtureServer;

// One scripted route. The setters return the route so that they chain; they may
// be called while the server runs.
class Route {
 public:
  Route& Status(int status);
  Route& Header(std::string name, std::string value);
  Route& Body(std::string body, std::string content_type = "text/plain; charset=utf-8");
  Route& Json(const nlohmann::json& value);
  Route& Redirect(int status, std::string location);
  Route& Chunked();
  Route& CloseConnection();
  // Sends |bytes| as the whole reply (see Reply::raw).
  Route& Raw(std::string bytes);
  // The reply comes from |handler|, run on the connection's thread.
  Route& Handle(std::function<Reply(const RecordedRequest&)> handler);
  // The n-th request gets the n-th reply; the last one repeats.
  Route& Sequence(std::vector<Reply> replies);
  // Serves these bytes (or the file's) to GET and HEAD, honouring a single
  // "Range: bytes=a-b" (206 with Content-Range; 416 when it cannot be met).
  Route& ServeBytes(std::string data, std::string content_type = "application/octet-stream");
  Route& ServeFile(const std::string& path, std::string content_type = "application/octet-stream");

  // Faults, applied to whatever reply the route produces.
  Route& StallBeforeHeaders(Ms d);
  Route& SlowHeaders(Ms per_line);
  Route& CloseAfter(size_t body_bytes);
  Route& StallAfter(size_t body_bytes, Ms d = std::chrono::minutes(5));
  Route& Throttle(int64_t bytes_per_second);

  // How many requests this route has answered.
  int Hits() const;

 private:
  friend class FixtureServer;
  explicit Route(std::mutex* mu) : mu_(mu) {}
  Reply Produce(const RecordedRequest& req);  // with *mu_ not held

  std::mutex* mu_;  // the server's
  // Guarded by *mu_.
  std::string method_;
  std::string path_;
  Reply canned_;
  std::function<Reply(const RecordedRequest&)> handler_;
  std::vector<Reply> sequence_;
  std::optional<std::string> data_;
  std::string data_type_;
  Faults faults_;
  bool has_faults_ = false;
  int hits_ = 0;
};

class FixtureServer {
 public:
  struct Options {
    bool tls = false;
    // An IPv4 address of this machine; Url() then names it.
    std::string listen_address = "127.0.0.1";
    // 0: an ephemeral port. A fixed one stands in for a server's well-known port.
    uint16_t port = 0;
  };

  // Listens on |listen_address| (127.0.0.1) at |port| (ephemeral). Throws
  // std::runtime_error when it cannot, for example when the port is taken.
  static std::unique_ptr<FixtureServer> Start(Options options);
  static std::unique_ptr<FixtureServer> Start() { return Start(Options{}); }
  ~FixtureServer();

  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (https with TLS; the listen address in place of
  // 127.0.0.1) followed by |path|.
  std::string Url(std::string_view path = "") const;
  // The same with "localhost" for the host: another origin than Url().
  std::string LocalhostUrl(std::string_view path = "") const;
  // The CA file that signed the server's certificate ("" without TLS).
  std::string CaFile() const;

  // Adds a route for |method| ("*" for any) and |path| (exact, or a prefix when it
  // ends in "*"). A later route for the same request wins. Unrouted requests get
  // 404 "no route for METHOD PATH".
  Route& On(std::string method, std::string path);
  // |prefix|/0 redirects to |prefix|/1 ... and |prefix|/(hops-1) to |final|.
  void RedirectChain(const std::string& prefix, int hops, const std::string& final_location, int status = 302);

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsTo(std::string_view path) const;
  size_t RequestCount() const;
  // The last request; throws std::runtime_error when there is none.
  RecordedRequest LastRequest() const;
  // Waits (at most |timeout|) until |n| requests were recorded.
  bool WaitForRequests(size_t n, Ms timeout) const;
  void ClearRequests();
  // Connections accepted so far.
  int Connections() const;

  // Stops serving; the destructor calls it.
  void Stop();

 private:
  struct Impl;
  explicit FixtureServer(Options options);
  void AcceptLoop();
  void Serve(int fd, int connection);
  Route* Find(const std::string& method, const std::string& path);
  // Sleeps for |d| unless the server stops first; false when it stopped.
  bool Sleep(Ms d);
  // Writes |reply| with its faults; false when the connection must close.
  template <typename Stream>
  bool WriteReply(Stream& stream, const RecordedRequest& req, const Reply& reply);

  const Options options_;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::thread accept_thread_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;  // Paired with mu_: a request came or Stop began.
  // Paired with mu_: Stop began. Stalled replies wait on it alone, so that every
  // request does not wake them all to fight over mu_ with the requests served.
  std::condition_variable stop_cv_;
  // Guarded by mu_.
  std::vector<std::unique_ptr<Route>> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  int connections_ = 0;
};

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_FIXTURE_SERVER_H_
