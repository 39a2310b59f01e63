// The HTTP plumbing under the remote server: one run's listener, its connections
// with their deadlines, and the request a handler sees.
#ifndef APP_INTERNAL_REMOTE_CONN_H_
#define APP_INTERNAL_REMOTE_CONN_H_

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/internal/remote/cut_socket.h"
#include "app/internal/remote/server.h"
#include "framework/base/json_fields.h"
#include "framework/base/url.h"

namespace orvan::remote::internal {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

inline constexpr auto kReadHeaderTimeout = std::chrono::seconds(5);
inline constexpr auto kIdleTimeout = std::chrono::seconds(60);
inline constexpr auto kBodyReadTimeout = std::chrono::seconds(5);
inline constexpr auto kStreamWriteTimeout = std::chrono::seconds(5);
// How long a reply may make no progress before the connection is cut.
inline constexpr auto kReplyStallTimeout = std::chrono::seconds(5);
inline constexpr size_t kMaxHeaderBytes = 8 * 1024;
// What a connection may hold unparsed. The parser bounds the request head but
// not a chunk line or a trailer, which would otherwise grow without end.
inline constexpr size_t kMaxBufferedBytes = 64 * 1024;
inline constexpr size_t kMaxConnections = 64;
inline constexpr auto kShutdownGraceMs = std::chrono::milliseconds(1500);

inline std::string_view SV(beast::string_view s) { return std::string_view(s.data(), s.size()); }

// One accepted connection, served by its own thread.
struct Conn {
  asio::io_context ioc;
  beast::tcp_stream stream{ioc};
  beast::flat_buffer buffer{kMaxBufferedBytes};
  std::thread thread;
  bool finished = false;  // Guarded by Run::mu.

  std::mutex mu;
  // Guarded by mu.
  bool open = true;
  bool idle = true;

  // Cuts the connection from another thread; harmless once closed.
  void Shutdown();
  // Runs the posted asynchronous operation to its end on this thread.
  void RunOps() {
    ioc.restart();
    ioc.run();
  }
};

// One run of the server, from a start to the following stop.
struct Run {
  Server* server = nullptr;
  vesk::Context ctx;  // The run's base context.
  asio::io_context accept_ioc;
  tcp::acceptor acceptor{accept_ioc};
  std::thread accept_thread;

  std::mutex mu;
  std::condition_variable changed;  // Paired with mu: a connection finished.
  // Guarded by mu.
  std::list<std::shared_ptr<Conn>> conns;
  bool closing = false;

  // Held while this run counts its streams and reports the count; reporting is
  // cleared when the run stops.
  std::mutex report_mu;
  bool reporting = true;  // Guarded by report_mu.
  int streams = 0;        // Guarded by report_mu: open event streams of this run.

  void StartAccept();
  void Serve(const std::shared_ptr<Conn>& conn);
  // Stops accepting at once; the accept thread then ends.
  void CloseListener();
  // Ends idle connections, waits up to |grace| for the rest, then cuts them and
  // joins every thread. Fails when the grace ran out.
  vesk::Status Shutdown(std::chrono::milliseconds grace);
};

// The notification slot of one event stream: at most one pending wake-up.
struct Subscriber {
  std::mutex mu;
  std::condition_variable cv;  // Paired with mu.
  bool pending = false;        // Guarded by mu.
};

// One request as the handlers see it.
struct Request {
  Server& server;
  Run& run;
  Conn& conn;
  http::request_parser<http::buffer_body>& parser;
  // Ends when the request ends, the run stops or the phone closes or resets
  // the connection.
  vesk::Context ctx;
  std::string method;
  std::string path;
  vesk::QueryValues query;
  std::string remote_addr;  // "ip:port"
  std::string local_ip;     // the address the phone connected to
  uint16_t local_port = 0;
  std::vector<std::pair<std::string, std::string>> extra_headers;

  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // All Cookie header values, in order.
  std::vector<std::string> CookieHeaders() const;

  // At most |limit| bytes of the body, of what arrived within |deadline|; the
  // rest stays unread (and the connection then closes after the reply).
  std::string ReadBodyPrefix(size_t limit, std::chrono::steady_clock::duration deadline);

  bool WriteText(int status, std::string_view message);
  bool WriteJson(const vesk::json::OrderedJson& value);
  bool WriteBody(int status, std::string content_type, std::string body,
                 std::vector<std::pair<std::string, std::string>> headers);
  bool WriteRedirect(std::string location);

  // Streaming: the header, then each piece flushed with its deadline. Chunked
  // for HTTP/1.1; to an HTTP/1.0 peer the bytes go as they are until the close.
  bool StartStream(std::vector<std::pair<std::string, std::string>> headers);
  bool WriteChunk(std::string_view data, std::chrono::steady_clock::duration deadline);
  void EndStream();
  bool ChunkedStream() const;

  // Whether the peer has closed the connection or reset it; false while it is
  // there, also when it has sent more. Never blocks.
  bool PeerGone();

  // Whether the connection may serve another request after this one.
  bool KeepAlive() const;
};

}  // namespace orvan::remote::internal

#endif  // APP_INTERNAL_REMOTE_CONN_H_
