#include "app/internal/remote/conn.h"

#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "framework/base/str_util.h"

namespace orvan::remote::internal {
namespace {

using ErrorCode = boost::system::error_code;

std::string EndpointText(const tcp::endpoint& ep) {
  if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
  return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

}  // namespace

void Conn::Shutdown() {
  std::lock_guard lock(mu);
  if (!open) return;
  CutSocket(stream.socket().native_handle());
}

void Run::StartAccept() {
  std::shared_ptr<Conn> conn;
  try {
    conn = std::make_shared<Conn>();
  } catch (const boost::system::system_error&) {
    // The connection's own event loop takes descriptors too: with none left,
    // try again once some connections have ended. Posted, so that a stop
    // waiting on the accept thread still gets its turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    asio::post(accept_ioc, [this] {
      if (acceptor.is_open()) StartAccept();
    });
    return;
  }
  acceptor.async_accept(conn->stream.socket(), [this, conn](ErrorCode ec) {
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
      for (auto it = conns.begin(); it != conns.end();) {
        if ((*it)->finished) {
          (*it)->thread.join();
          it = conns.erase(it);
        } else {
          ++it;
        }
      }
      if (conns.size() >= kMaxConnections) {
        ErrorCode ignored;
        conn->stream.socket().close(ignored);
      } else {
        try {
          conn->thread = std::thread([this, conn] {
            Serve(conn);
            {
              std::lock_guard inner(mu);
              conn->finished = true;
            }
            changed.notify_all();
          });
          conns.push_back(conn);
        } catch (const std::system_error&) {
          // No thread can start (the process is at its limit): nothing would
          // serve this connection, and the next ones may find one again.
          ErrorCode ignored;
          conn->stream.socket().close(ignored);
        }
      }
    }
    StartAccept();
  });
}

void Run::CloseListener() {
  asio::post(accept_ioc, [this] {
    ErrorCode ec;
    acceptor.close(ec);
  });
  if (accept_thread.joinable()) accept_thread.join();
}

void Run::Serve(const std::shared_ptr<Conn>& cp) {
  Conn& conn = *cp;
  bool first = true;
  ErrorCode ep_ec;
  tcp::endpoint local = conn.stream.socket().local_endpoint(ep_ec);
  tcp::endpoint remote = conn.stream.socket().remote_endpoint(ep_ec);
  for (;;) {
    {
      std::lock_guard lock(conn.mu);
      conn.idle = true;
    }
    {
      std::lock_guard lock(mu);
      if (closing) break;
    }
    if (ctx.Done()) break;
    ErrorCode ec;
    if (!first && conn.buffer.size() == 0) {
      // Keep-alive: the next request may take its time to start.
      conn.stream.expires_after(kIdleTimeout);
      conn.stream.async_read_some(conn.buffer.prepare(4096), [&](ErrorCode e, size_t n) {
        ec = e;
        conn.buffer.commit(n);
      });
      conn.RunOps();
      if (ec) break;
    }
    {
      std::lock_guard lock(conn.mu);
      conn.idle = false;
    }
    // The whole header must arrive within its limit, counted from the accept
    // for a new connection and from the first byte on a reused one.
    if (first) conn.stream.expires_at(std::chrono::steady_clock::now() + kReadHeaderTimeout);
    else conn.stream.expires_after(kReadHeaderTimeout);
    first = false;
    http::request_parser<http::buffer_body> parser;
    parser.header_limit(kMaxHeaderBytes);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    http::async_read_header(conn.stream, conn.buffer, parser, [&](ErrorCode e, size_t) { ec = e; });
    conn.RunOps();
    conn.stream.expires_never();
    if (ec == http::error::header_limit) {
      http::response<http::string_body> res{http::status::request_header_fields_too_large, 11};
      res.set(http::field::content_type, "text/plain; charset=utf-8");
      res.set(http::field::connection, "close");
      res.body() = "request header fields too large\n";
      res.prepare_payload();
      conn.stream.expires_after(kReadHeaderTimeout);
      http::async_write(conn.stream, res, [&](ErrorCode, size_t) {});
      conn.RunOps();
      break;
    }
    if (ec) break;

    auto [req_ctx, req_cancel] = vesk::WithCancel(ctx);
    Request req{*server, *this, conn, parser, req_ctx, {}, {}, {}, EndpointText(remote), {}, 0, {}};
    if (local.address().is_v4()) req.local_ip = local.address().to_string();
    req.local_port = local.port();
    req.method = std::string(SV(parser.get().method_string()));
    // An absolute-form target names its route by its path and query.
    const std::string origin_form = vesk::OriginFormTarget(SV(parser.get().target()));
    const std::string_view target = origin_form;
    size_t q = target.find('?');
    req.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) req.query = vesk::ParseQuery(target.substr(q + 1)).values;
    bool keep;
    {
      // A phone that goes away calls off what its request still waits for: a
      // command sent just before must not act once no one can see its answer.
      PeerWatch watch(conn.stream.socket().native_handle(), req_cancel);
      keep = server->Dispatch(req);
    }
    req_cancel();
    if (!keep) break;
  }
  std::lock_guard lock(conn.mu);
  conn.open = false;
  ErrorCode ec;
  conn.stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  conn.stream.socket().close(ec);
}

vesk::Status Run::Shutdown(std::chrono::milliseconds grace) {
  vesk::Status result;
  CloseListener();
  std::unique_lock lock(mu);
  closing = true;
  for (auto& c : conns) {
    std::lock_guard conn_lock(c->mu);
    if (c->idle && c->open) CutSocket(c->stream.socket().native_handle());
  }
  auto all_done = [&] {
    for (auto& c : conns)
      if (!c->finished) return false;
    return true;
  };
  if (!changed.wait_for(lock, grace, all_done)) {
    result = vesk::Fail(vesk::Error::Wrap(vesk::DeadlineExceededError(), "remote: shutdown"));
    for (auto& c : conns) c->Shutdown();
  }
  auto list = std::move(conns);
  conns.clear();
  lock.unlock();
  for (auto& c : list)
    if (c->thread.joinable()) c->thread.join();
  return result;
}

std::string Request::Header(std::string_view name) const {
  auto& msg = parser.get();
  auto it = msg.find(beast::string_view(name.data(), name.size()));
  if (it == msg.end()) return "";
  return std::string(SV(it->value()));
}

bool Request::HasHeader(std::string_view name) const {
  auto& msg = parser.get();
  return msg.find(beast::string_view(name.data(), name.size())) != msg.end();
}

std::vector<std::string> Request::CookieHeaders() const {
  std::vector<std::string> out;
  auto range = parser.get().equal_range(http::field::cookie);
  for (auto it = range.first; it != range.second; ++it) out.emplace_back(SV(it->value()));
  return out;
}

std::string Request::ReadBodyPrefix(size_t limit, std::chrono::steady_clock::duration deadline) {
  std::string out(limit, '\0');
  size_t got = 0;
  const auto until = std::chrono::steady_clock::now() + deadline;
  // A client that asked may hold its body back until it hears it is wanted.
  if (!parser.is_done() && parser.get().version() >= 11 &&
      vesk::EqualFoldAscii(vesk::TrimSpace(Header("Expect")), "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    ErrorCode ec;
    conn.stream.expires_at(until);
    asio::async_write(conn.stream, asio::const_buffer(kContinue.data(), kContinue.size()),
                      [&](ErrorCode e, size_t) { ec = e; });
    conn.RunOps();
    conn.stream.expires_never();
    if (ec) return {};
  }
  while (!parser.is_done() && got < limit) {
    auto& body = parser.get().body();
    body.data = out.data() + got;
    body.size = limit - got;
    ErrorCode ec;
    // Not the stream's own expiry: that closes the socket, and the answer to a
    // body that came too late would go nowhere. The deadline only ends the read.
    asio::steady_timer late(conn.ioc, until);
    late.async_wait([&](ErrorCode e) {
      if (!e) conn.stream.cancel();
    });
    http::async_read(conn.stream, conn.buffer, parser, [&](ErrorCode e, size_t) {
      ec = e;
      late.cancel();
    });
    conn.RunOps();
    got = limit - parser.get().body().size;
    if (ec == http::error::need_buffer) continue;
    if (ec) break;
  }
  out.resize(got);
  return out;
}

bool Request::PeerGone() {
  auto& socket = conn.stream.socket();
  ErrorCode ec;
  const bool was_non_blocking = socket.non_blocking();
  socket.non_blocking(true, ec);
  if (ec) return false;
  char byte;
  const size_t n = socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
  ErrorCode ignored;
  socket.non_blocking(was_non_blocking, ignored);
  if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::interrupted) return false;
  return ec || n == 0;
}

bool Request::ChunkedStream() const { return parser.get().version() >= 11; }

bool Request::KeepAlive() const {
  if (!parser.is_done() || !parser.get().keep_alive()) return false;
  std::lock_guard lock(run.mu);
  return !run.closing;
}

bool Request::WriteBody(int status, std::string content_type, std::string body,
                        std::vector<std::pair<std::string, std::string>> headers) {
  http::response<http::string_body> res{static_cast<http::status>(status), parser.get().version()};
  if (!content_type.empty()) res.set(http::field::content_type, content_type);
  for (auto& [k, v] : headers) res.insert(k, v);
  for (auto& [k, v] : extra_headers) res.insert(k, v);
  bool keep = KeepAlive();
  res.keep_alive(keep);
  res.body() = std::move(body);
  res.prepare_payload();
  // Piece by piece, each with its own deadline: a slow phone still gets a large
  // picture, while a peer that stopped reading gives its connection back.
  http::response_serializer<http::string_body> sr{res};
  // A reply to HEAD is its head alone: the peer would read a body as its next reply.
  const bool head_only = method == "HEAD";
  if (head_only) sr.split(true);
  ErrorCode ec;
  while (!ec && !(head_only ? sr.is_header_done() : sr.is_done())) {
    conn.stream.expires_after(kReplyStallTimeout);
    http::async_write_some(conn.stream, sr, [&](ErrorCode e, size_t) { ec = e; });
    conn.RunOps();
  }
  conn.stream.expires_never();
  return !ec && keep;
}

bool Request::WriteText(int status, std::string_view message) {
  return WriteBody(status, "text/plain; charset=utf-8", std::string(message) + "\n",
                   {{"X-Content-Type-Options", "nosniff"}});
}

bool Request::WriteJson(const vesk::json::OrderedJson& value) {
  return WriteBody(200, "application/json", vesk::json::CompactText(value) + "\n", {{"Cache-Control", "no-store"}});
}

bool Request::WriteRedirect(std::string location) {
  return WriteBody(302, "", "", {{"Location", std::move(location)}});
}

bool Request::StartStream(std::vector<std::pair<std::string, std::string>> headers) {
  http::response<http::empty_body> res{http::status::ok, parser.get().version()};
  for (auto& [k, v] : headers) res.insert(k, v);
  if (ChunkedStream()) {
    const bool keep = KeepAlive();
    res.keep_alive(keep);
    // Keeping is HTTP/1.1's default, so the call above drops the stream's own
    // "keep-alive": say it again for the phones and proxies that look for it.
    if (keep) res.set(http::field::connection, "keep-alive");
    res.chunked(true);
  } else {
    // An HTTP/1.0 peer knows no chunks: the stream runs until the close.
    res.keep_alive(false);
  }
  http::response_serializer<http::empty_body> sr{res};
  ErrorCode ec;
  conn.stream.expires_after(kStreamWriteTimeout);
  http::async_write_header(conn.stream, sr, [&](ErrorCode e, size_t) { ec = e; });
  conn.RunOps();
  conn.stream.expires_never();
  return !ec;
}

bool Request::WriteChunk(std::string_view data, std::chrono::steady_clock::duration deadline) {
  // HEAD gets the stream's head only, and the stream ends there.
  if (method == "HEAD") return false;
  ErrorCode ec;
  conn.stream.expires_after(deadline);
  auto done = [&](ErrorCode e, size_t) { ec = e; };
  if (ChunkedStream())
    asio::async_write(conn.stream, http::make_chunk(asio::const_buffer(data.data(), data.size())), done);
  else
    asio::async_write(conn.stream, asio::const_buffer(data.data(), data.size()), done);
  conn.RunOps();
  conn.stream.expires_never();
  return !ec;
}

void Request::EndStream() {
  if (!ChunkedStream()) return;  // the close ends it
  ErrorCode ec;
  conn.stream.expires_after(kStreamWriteTimeout);
  asio::async_write(conn.stream, http::make_chunk_last(), [&](ErrorCode e, size_t) { ec = e; });
  conn.RunOps();
  conn.stream.expires_never();
}

}  // namespace orvan::remote::internal
