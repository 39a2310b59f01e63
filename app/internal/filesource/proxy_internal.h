// The range proxy's server: connections, request routing and the reply
// helpers shared by the file and thumbnail routes.
#ifndef APP_INTERNAL_FILESOURCE_PROXY_INTERNAL_H_
#define APP_INTERNAL_FILESOURCE_PROXY_INTERNAL_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/internal/filesource/range_proxy.h"
#include "app/internal/filesource/thumbs.h"
#include "framework/base/url.h"

namespace orvan::filesource::internal {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

inline std::string_view SV(beast::string_view s) { return std::string_view(s.data(), s.size()); }

// One accepted connection, served by its own thread.
struct Conn {
  asio::io_context ioc;
  tcp::socket socket{ioc};
  std::thread thread;
  // Set by the serving thread as its last step; guarded by ProxyServer::mu.
  bool finished = false;

  std::mutex mu;
  // Guarded by mu: the socket is still open, and it waits for the next request.
  bool open = true;
  bool idle = true;

  // Cuts the connection from another thread; harmless once closed.
  void Shutdown();
};

// Watches a connection while its handler waits on the share or an extraction:
// a client that closes its end cancels the request's context through |cancel|,
// so that a stalled read ends instead of holding on until the proxy closes.
// Data from the client (a pipelined request) ends the watch, since it cannot be
// told from a later close without reading it. Runs the connection's io_context
// on a thread of its own until it goes.
class ClientWatch {
 public:
  ClientWatch(Conn& conn, std::function<void()> cancel);
  ~ClientWatch();
  ClientWatch(const ClientWatch&) = delete;
  ClientWatch& operator=(const ClientWatch&) = delete;

 private:
  Conn& conn_;
  std::thread thread_;
};

// One request as the handlers see it.
struct ProxyServer;
struct Request {
  ProxyServer& server;
  Conn& conn;
  const http::request<http::string_body>& msg;
  // Done when the proxy closes, and for the file routes also when the client
  // closes its connection.
  vesk::Context ctx;
  bool head = false;
  bool get_or_head = false;
  vesk::QueryValues query;
};

struct ProxyServer {
  std::shared_ptr<RemoteFS> fs;
  std::string secret;
  std::string base;
  uint16_t port = 0;
  vesk::Context ctx;
  vesk::CancelFunc cancel;
  std::unique_ptr<ThumbManager> thumbs;

  asio::io_context accept_ioc;
  tcp::acceptor acceptor{accept_ioc};
  std::thread accept_thread;

  std::mutex mu;
  std::condition_variable conns_changed;  // Paired with mu: a connection finished.
  // Guarded by mu.
  std::list<std::shared_ptr<Conn>> conns;
  bool closing = false;

  std::once_flag close_once;

  void StartAccept();
  void Serve(Conn& conn);
  // Answers one request; false closes the connection.
  bool Handle(Conn& conn, const http::request<http::string_body>& msg);
  bool handleFile(Request& req);
  bool handleThumb(Request& req);
  bool handleThumbStream(Request& req);
  vesk::Status Close();
};

// A plain-text error reply: the message and a line break.
bool WriteError(Request& req, http::status status, std::string_view message,
                std::string_view content_range = {});
// Sends |entry| (opened at |path|) whole or as one byte range; with |grant|
// under its byte budget.
bool serveEntry(Request& req, const std::string& path, ThumbStreamGrant* grant, const Entry& entry);

}  // namespace orvan::filesource::internal

#endif  // APP_INTERNAL_FILESOURCE_PROXY_INTERNAL_H_
