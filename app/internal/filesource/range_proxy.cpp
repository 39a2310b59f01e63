#include "app/internal/filesource/range_proxy.h"

#include <sodium.h>

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "app/internal/filesource/http_range.h"
#include "app/internal/filesource/proxy_internal.h"
#include "app/internal/filesource/thumb_keys.h"
#include "app/internal/mpv/thumbnail.h"
#include "framework/base/log.h"
#include "framework/base/random.h"
#include "framework/base/str_util.h"

namespace orvan::filesource {
namespace internal {
namespace {

// Bounds the whole read of a request, a body included: the timer starts before the read and is
// cancelled when the complete message is in.
constexpr auto kReadHeaderTimeout = std::chrono::seconds(10);
// How long Close waits for the connection threads before it cuts the sockets that are still open.
constexpr auto kShutdownGrace = std::chrono::seconds(2);
// One SMB read call per chunk: smaller calls cost far more per byte.
constexpr size_t kCopyChunk = 1 << 20;
constexpr size_t kMaxRequestBody = 64 * 1024;
// What a connection may hold unparsed. The parser bounds the request head but
// not a chunk line or a trailer, which would otherwise grow without end.
constexpr size_t kMaxBufferedBytes = 64 * 1024;

// Host must name this listener: anything else may be a page that rebound its
// own name to 127.0.0.1.
bool HostAllowed(std::string_view host, uint16_t port) {
  // The port is required. With port 8080, "LOCALHOST:8080" leaves the name "LOCALHOST" and passes,
  // while a bare "localhost" is refused.
  std::string suffix = fmt::format(":{}", port);
  if (!host.ends_with(suffix)) return false;
  std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || vesk::EqualFoldAscii(name, "localhost");
}

bool SecretMatches(std::string_view given, const std::string& secret) {
  // sodium_memcmp reads the same number of bytes from both sides, so unequal lengths have to be
  // turned away first.
  if (given.size() != secret.size()) return false;
  return sodium_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

bool WriteAll(tcp::socket& socket, const char* data, size_t n) {
  boost::system::error_code ec;
  // Blocks until all bytes are written or an error occurs. After a failure the reply is cut short,
  // so the connection cannot carry another one.
  asio::write(socket, asio::buffer(data, n), ec);
  return !ec;
}

// Sends the header alone, for HEAD replies and for bodies that are streamed afterwards. The caller
// sets the length, since the empty body would not give it.
template <class Body>
bool WriteHead(Request& req, http::response<Body>& res) {
  boost::system::error_code ec;
  http::response_serializer<Body> sr{res};
  http::write_header(req.conn.socket, sr, ec);
  return !ec;
}

}  // namespace

ClientWatch::ClientWatch(Conn& conn, std::function<void()> cancel) : conn_(conn) {
  // Waits for the socket to become readable without reading from it, so the bytes of a pipelined
  // request stay for Serve's next read.
  conn_.socket.async_wait(tcp::socket::wait_read, [this, cancel = std::move(cancel)](boost::system::error_code ec) {
    // An error means the wait was cancelled because the handler is done, not that the client left.
    if (ec) return;
    char probe;
    boost::system::error_code peek_ec;
    size_t n = conn_.socket.receive(asio::buffer(&probe, 1), tcp::socket::message_peek, peek_ec);
    if (peek_ec || n == 0) cancel();
  });
  // Serve's last run ended for lack of work and left the io_context stopped; without the restart
  // the watching thread would return at once.
  conn_.ioc.restart();
  try {
    thread_ = std::thread([this] { conn_.ioc.run(); });
  } catch (const std::system_error&) {
    // No thread to watch with: the request goes on unwatched, as though its
    // client stayed, rather than failing for want of the watch.
    boost::system::error_code ec;
    // The abandoned wait is cancelled and its handler run here, so that it is not left pending on
    // the socket when Serve reads again.
    conn_.socket.cancel(ec);
    conn_.ioc.poll();
  }
}

ClientWatch::~ClientWatch() {
  if (thread_.joinable()) {
    // Posted, so that the cancel runs on the watching thread while that one may still be using the
    // socket.
    asio::post(conn_.ioc, [this] {
      boost::system::error_code ec;
      conn_.socket.cancel(ec);
    });
    // The wait's handler uses this object, so the thread must have ended before the object goes.
    thread_.join();
  }
  // The cancel is still queued when the watch had already ended; it must not
  // reach the next request's read.
  conn_.ioc.restart();
  conn_.ioc.poll();
}

// Shuts the socket down but leaves closing to Serve, whose thread may be blocked on it; the
// shutdown makes that blocked call return. Serve closes under the same mutex and clears the open
// flag, so a closed socket is not touched here.
void Conn::Shutdown() {
  std::lock_guard lock(mu);
  if (!open) return;
  boost::system::error_code ec;
  socket.shutdown(tcp::socket::shutdown_both, ec);
}

// Like the other reply functions, returns whether the connection can take another request: the
// client's wish, or false once a write has failed.
bool WriteError(Request& req, http::status status, std::string_view message, std::string_view content_range) {
  http::response<http::string_body> res{status, req.msg.version()};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  if (!content_range.empty()) res.set(http::field::content_range, std::string(content_range));
  res.body() = std::string(message) + "\n";
  res.keep_alive(req.msg.keep_alive());
  // Derives Content-Length from the body, so it must come after the body is set. A HEAD reply then
  // carries the length that GET would have.
  res.prepare_payload();
  boost::system::error_code ec;
  if (req.head) {
    if (!WriteHead(req, res)) return false;
  } else {
    http::write(req.conn.socket, res, ec);
    if (ec) return false;
  }
  return req.msg.keep_alive();
}

// Copies |n| bytes, or everything when |n| is negative. Stops once the
// request's context is done: not every share's reads look at it (a local
// disk's never do), and a client that keeps reading would otherwise hold the
// proxy's Close for its whole grace period.
static bool CopyBody(Request& req, ReadStream& reader, int64_t n) {
  std::vector<char> buf(kCopyChunk);
  int64_t left = n;
  while (n < 0 || left > 0) {
    if (req.ctx.Done()) return false;
    // For 2.5 MiB with full reads the requests are 1 MiB, 1 MiB and 512 KiB. Without a known
    // length a full chunk is asked for each time.
    size_t want = n < 0 ? buf.size() : static_cast<size_t>(std::min<int64_t>(left, buf.size()));
    auto got = reader.Read(std::span<char>(buf.data(), want));
    if (!got) return false;
    // The end of the stream is a success just when no length was promised. Otherwise the body
    // falls short of its Content-Length, and the caller must drop the connection.
    if (*got == 0) return n < 0;
    if (!WriteAll(req.conn.socket, buf.data(), *got)) return false;
    left -= static_cast<int64_t>(*got);
  }
  return true;
}

bool serveEntry(Request& req, const std::string& path, ThumbStreamGrant* grant, const Entry& entry) {
  std::string type = contentTypeForPath(path);
  // Without a size no range can be worked out, so the Range header is ignored and the whole entry
  // is sent with status 200. A request under a byte budget is refused instead.
  if (entry.Size < 0) {
    if (grant != nullptr) return WriteError(req, http::status::service_unavailable, "unknown file size");
    http::response<http::empty_body> res{http::status::ok, req.msg.version()};
    res.set(http::field::content_type, type);
    if (req.head) {
      res.keep_alive(req.msg.keep_alive());
      return WriteHead(req, res) && req.msg.keep_alive();
    }
    auto stream = req.server.fs->OpenRange(req.ctx, path, 0);
    if (!stream) return WriteError(req, http::status::bad_gateway, stream.error().Message());
    if (stream->Size >= 0) res.content_length(static_cast<uint64_t>(stream->Size));
    // No length known: the end of the body is the end of the connection.
    res.keep_alive(stream->Size >= 0 && req.msg.keep_alive());
    bool keep = res.keep_alive();
    if (!WriteHead(req, res)) return false;
    bool ok = CopyBody(req, *stream->Stream, stream->Size);
    (void)stream->Stream->Close();
    // After a short body the connection must close, or the client would take the next reply for
    // the missing bytes.
    return ok && keep;
  }

  ByteRange range = parseSingleRange(SV(req.msg[http::field::range]), entry.Size);
  if (!range.ok)
    return WriteError(req, http::status::range_not_satisfiable, "range not satisfiable",
                      fmt::format("bytes */{}", entry.Size));
  if (grant != nullptr && grant->remaining.load() < 1)
    return WriteError(req, http::status::too_many_requests, "thumbnail byte budget exceeded");

  // The end is inclusive: bytes 100-199 are 199 - 100 + 1 = 100 bytes. An empty entry has no last
  // byte and is set to 0 apart.
  int64_t n = entry.Size == 0 ? 0 : range.end - range.start + 1;
  std::unique_ptr<ReadStream> reader;
  // Opened before the header is sent, while a failure can still be answered with an error status.
  // A HEAD request does not open the entry at all.
  if (!req.head && n > 0) {
    auto opened = req.server.fs->OpenRange(req.ctx, path, range.start);
    if (!opened)
      return WriteError(req, opened.error().IsNotFound() ? http::status::not_found : http::status::bad_gateway,
                        opened.error().Message());
    reader = std::move(opened->Stream);
  }

  http::response<http::empty_body> res{range.partial ? http::status::partial_content : http::status::ok,
                                       req.msg.version()};
  res.set(http::field::content_type, type);
  res.set(http::field::accept_ranges, "bytes");
  if (entry.ModTime) {
    // Down to the second it lies in: before 1970, cutting towards zero would
    // name the next second.
    auto secs = std::chrono::floor<std::chrono::seconds>(entry.ModTime->time_since_epoch()).count();
    res.set(http::field::last_modified, HttpDate(secs));
  }
  if (range.partial) {
    // For bytes 100-199 of 1000 this gives "bytes 100-199/1000" with a Content-Length of 100, the
    // part and not the whole.
    res.set(http::field::content_range, fmt::format("bytes {}-{}/{}", range.start, range.end, entry.Size));
    res.content_length(static_cast<uint64_t>(n));
  } else {
    res.content_length(static_cast<uint64_t>(entry.Size));
  }
  res.keep_alive(req.msg.keep_alive());
  bool ok = WriteHead(req, res);
  if (ok && reader) {
    if (grant != nullptr) {
      BudgetReader budget(*reader, grant->remaining);
      ok = CopyBody(req, budget, n);
    } else {
      ok = CopyBody(req, *reader, n);
    }
  }
  // Reached also when the header could not be sent, so an opened stream is closed on that path
  // too.
  if (reader) (void)reader->Close();
  return ok && req.msg.keep_alive();
}

bool ProxyServer::handleFile(Request& req) {
  if (!req.get_or_head) return WriteError(req, http::status::method_not_allowed, "method not allowed");
  std::string path = CleanPath(req.query.Get("path"));
  if (path == "/") return WriteError(req, http::status::bad_request, "missing path");
  // Looked up anew for each request, so size and time are those of the moment. Not found becomes
  // 404 and any other failure 502.
  auto entry = fs->Stat(req.ctx, path);
  if (!entry)
    return WriteError(req, entry.error().IsNotFound() ? http::status::not_found : http::status::bad_gateway,
                      entry.error().Message());
  if (entry->IsDir) return WriteError(req, http::status::bad_request, "is a directory");
  return serveEntry(req, path, nullptr, *entry);
}

bool ProxyServer::Handle(Conn& conn, const http::request<http::string_body>& msg) {
  Request req{*this, conn, msg, ctx, false, false, {}};
  std::string_view method = SV(msg.method_string());
  req.head = method == "HEAD";
  req.get_or_head = req.head || method == "GET";
  // Checked before the target is looked at, so a foreign Host gets 403 whatever path it asks for.
  if (!HostAllowed(SV(msg[http::field::host]), port))
    return WriteError(req, http::status::forbidden, "forbidden");

  // An absolute-form target names its route by its path and query.
  const std::string origin_form = vesk::OriginFormTarget(SV(msg.target()));
  const std::string_view target = origin_form;
  size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  if (q != std::string_view::npos) req.query = vesk::ParseQuery(target.substr(q + 1)).values;
  // "/<secret>/<route>"
  std::string_view route;
  bool known = false;
  // The search starts behind the leading slash, so the secret is what lies between the first two
  // slashes and the route is all the rest; "file/x" is therefore no route. A wrong secret and an
  // unknown route get the same 404.
  if (path.size() > 1 && path[0] == '/') {
    size_t slash = path.find('/', 1);
    if (slash != std::string_view::npos && SecretMatches(path.substr(1, slash - 1), secret)) {
      route = path.substr(slash + 1);
      known = route == "file" || route == "thumb" || route == "thumbstream";
    }
  }
  if (!known) return WriteError(req, http::status::not_found, "404 page not found");
  // The thumbnail route watches its connection only while the frame is cut.
  if (route == "thumb") return handleThumb(req);
  auto [request_ctx, request_cancel] = vesk::WithCancel(ctx);
  req.ctx = request_ctx;
  bool keep = false;
  {
    // The inner scope ends the watch before this function returns, since Serve runs the same
    // io_context for its next read.
    ClientWatch watch(conn, request_cancel);
    keep = route == "file" ? handleFile(req) : handleThumbStream(req);
  }
  request_cancel();
  return keep;
}

void ProxyServer::Serve(Conn& conn) {
  // Lives as long as the connection, because a read may take in the start of the next request; a
  // buffer made per request would lose those bytes.
  beast::flat_buffer buffer{kMaxBufferedBytes};
  asio::steady_timer timer(conn.ioc);
  for (;;) {
    {
      std::lock_guard lock(conn.mu);
      // Set before the context is checked, while Close cancels first and looks at the flag
      // afterwards. Either this thread sees the cancel, or Close sees an idle connection and shuts
      // it down.
      conn.idle = true;
    }
    if (ctx.Done()) break;
    // A parser holds one message, so each request needs a new one.
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxRequestBody);
    boost::system::error_code read_ec;
    bool timed_out = false;
    // The whole header must arrive in time, also on a connection that sits
    // idle between requests.
    timer.expires_after(kReadHeaderTimeout);
    timer.async_wait([&](boost::system::error_code ec) {
      if (ec) return;
      timed_out = true;
      boost::system::error_code ignored;
      conn.socket.cancel(ignored);
    });
    http::async_read(conn.socket, buffer, parser, [&](boost::system::error_code ec, size_t) {
      read_ec = ec;
      timer.cancel();
    });
    conn.ioc.restart();
    // Returns once both handlers have run, which keeps the locals they capture by reference alive
    // for long enough. A finished read cancels the timer, and an expired timer cancels the read.
    conn.ioc.run();
    if (read_ec || timed_out) break;
    {
      std::lock_guard lock(conn.mu);
      conn.idle = false;
    }
    if (!Handle(conn, parser.get())) break;
  }
  // Held across the close, so that Shutdown and Close on other threads find the socket either open
  // or marked closed.
  std::lock_guard lock(conn.mu);
  conn.open = false;
  boost::system::error_code ec;
  conn.socket.shutdown(tcp::socket::shutdown_send, ec);
  conn.socket.close(ec);
}

// Keeps one accept pending at a time. The first call comes from the factory before the accept
// thread exists; later ones run on that thread.
void ProxyServer::StartAccept() {
  std::shared_ptr<Conn> conn;
  try {
    conn = std::make_shared<Conn>();
  } catch (const boost::system::system_error&) {
    // The connection's own event loop takes descriptors too: with none left,
    // try again once some connections have ended. Posted, so that a Close
    // waiting on the accept thread still gets its turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    asio::post(accept_ioc, [this] {
      if (acceptor.is_open()) StartAccept();
    });
    return;
  }
  acceptor.async_accept(conn->socket, [this, conn](boost::system::error_code ec) {
    // Not asking for another accept leaves the io_context without work, which ends the accept
    // thread.
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, most likely: let some connections end first.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      StartAccept();
      return;
    }
    {
      std::lock_guard lock(mu);
      if (closing) return;
      // Ended connections are collected whenever a new one arrives. Joining under the mutex cannot
      // deadlock: a thread marked finished has nothing left to do that needs it.
      for (auto it = conns.begin(); it != conns.end();) {
        if ((*it)->finished) {
          (*it)->thread.join();
          it = conns.erase(it);
        } else {
          ++it;
        }
      }
      try {
        conn->thread = std::thread([this, conn] {
          Serve(*conn);
          {
            std::lock_guard inner(mu);
            conn->finished = true;
          }
          conns_changed.notify_all();
        });
        // The mutex is still held, so a connection that ends at once cannot mark itself finished
        // before it is in the list.
        conns.push_back(conn);
      } catch (const std::system_error&) {
        // No thread to serve it: this connection is turned away, and the next
        // ones are tried again as they come.
        boost::system::error_code ignored;
        conn->socket.close(ignored);
      }
    }
    StartAccept();
  });
}

vesk::Status ProxyServer::Close() {
  vesk::Status result;
  // The first call does the work and can report the timeout. A call made meanwhile waits for it,
  // and later calls return a default status.
  std::call_once(close_once, [&] {
    cancel();
    // The acceptor is in use on the accept thread, so it is closed there. Once that thread is
    // joined, no connection can be added any more.
    asio::post(accept_ioc, [this] {
      boost::system::error_code ec;
      acceptor.close(ec);
    });
    if (accept_thread.joinable()) accept_thread.join();

    std::unique_lock lock(mu);
    closing = true;
    for (auto& c : conns) {
      std::lock_guard conn_lock(c->mu);
      // An idle connection would sit in its read until the header timeout, so it is cut now. A
      // busy one has had its context cancelled and gets the grace period to end.
      if (c->idle && c->open) {
        boost::system::error_code ec;
        c->socket.shutdown(tcp::socket::shutdown_both, ec);
      }
    }
    auto all_done = [&] {
      for (auto& c : conns)
        if (!c->finished) return false;
      return true;
    };
    // The wait releases the mutex, which the connection threads need to mark themselves finished.
    if (!conns_changed.wait_for(lock, kShutdownGrace, all_done)) {
      result = vesk::Fail(vesk::Error::Wrap(vesk::DeadlineExceededError(), "filesource: proxy shutdown"));
      for (auto& c : conns) c->Shutdown();
    }
    // Moved out so that the mutex can be released before the joins: a thread cut off after the
    // grace period still has to take it to finish.
    auto list = std::move(conns);
    lock.unlock();
    for (auto& c : list) c->thread.join();
  });
  return result;
}

}  // namespace internal

RangeProxy::RangeProxy(std::unique_ptr<internal::ProxyServer> server) : server_(std::move(server)) {}

// Does nothing further when the proxy was closed explicitly before, since the server closes once.
RangeProxy::~RangeProxy() { (void)Close(); }

vesk::Status RangeProxy::Close() { return server_->Close(); }

const std::string& RangeProxy::Base() const { return server_->base; }

std::string RangeProxy::FileURL(std::string_view path) const {
  vesk::QueryValues q;
  // Cleaned the same way as handleFile does on arrival, and encoded as a query value so that
  // blanks and "&" in a path survive.
  q.Set("path", CleanPath(path));
  return fmt::format("{}/{}/file?{}", server_->base, server_->secret, q.Encode());
}

std::string RangeProxy::ThumbURL(std::string_view path, int64_t width, std::string_view key) const {
  vesk::QueryValues q;
  // The width is mapped to a bucket first, so widths that share a bucket give the same URL for the
  // same path and key.
  q.Set("max", std::to_string(internal::ThumbWidthBucket(width)));
  q.Set("path", CleanPath(path));
  if (!key.empty()) q.Set("vthumb", std::string(key));
  return fmt::format("{}/{}/thumb?{}", server_->base, server_->secret, q.Encode());
}

vesk::Result<std::shared_ptr<RangeProxy>> newRangeProxyWithThumbs(std::shared_ptr<RemoteFS> fs,
                                                                 FrameExtractor extract) {
  if (!fs) return vesk::Failf("filesource: nil RemoteFS");
  std::optional<std::string> secret = vesk::TryRandomHex(16);
  if (!secret) return vesk::Failf("filesource: random source unavailable");

  auto server = std::make_unique<internal::ProxyServer>();
  boost::system::error_code ec;
  // Port 0 lets the system pick a free port, which is read back below for the base URL and the
  // Host check.
  internal::tcp::endpoint loopback(internal::asio::ip::make_address_v4("127.0.0.1"), 0);
  server->acceptor.open(loopback.protocol(), ec);
  // Each step runs if the one before succeeded, so the first error is the one reported.
  if (!ec) server->acceptor.bind(loopback, ec);
  if (!ec) server->acceptor.listen(internal::asio::socket_base::max_listen_connections, ec);
  if (ec) return vesk::Failf("filesource: listen tcp 127.0.0.1:0: {}", ec.message());

  server->fs = std::move(fs);
  server->secret = std::move(*secret);
  server->port = server->acceptor.local_endpoint().port();
  server->base = fmt::format("http://127.0.0.1:{}", server->port);
  auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
  server->ctx = ctx;
  server->cancel = cancel;
  if (!extract) extract = [](const vesk::Context& c, const std::string& source, int width) {
    return mpv::ExtractFrame(c, source, width);
  };
  server->thumbs = std::make_unique<internal::ThumbManager>(std::move(extract));

  internal::ProxyServer* raw_server = server.get();
  // The first accept is queued before the thread starts, as an io_context without work would
  // return from run at once.
  raw_server->StartAccept();
  try {
    raw_server->accept_thread = std::thread([raw_server] { raw_server->accept_ioc.run(); });
  } catch (const std::system_error& e) {
    raw_server->cancel();
    return vesk::Failf("filesource: start proxy: {}", e.what());
  }
  return std::shared_ptr<RangeProxy>(new RangeProxy(std::move(server)));
}

vesk::Result<std::shared_ptr<RangeProxy>> NewRangeProxy(std::shared_ptr<RemoteFS> fs) {
  // The null extractor selects the default one, which cuts frames through mpv.
  return newRangeProxyWithThumbs(std::move(fs), nullptr);
}

}  // namespace orvan::filesource
