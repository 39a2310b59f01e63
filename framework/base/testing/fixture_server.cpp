/*
 * Serves canned, computed or deliberately faulty HTTP/1.1 replies to a client under test. One
 * thread accepts connections and gives each its own worker, whose Serve loop parses a request,
 * records it, finds the newest matching Route, has it produce a Reply and writes that out with its
 * stalls, throttling and cuts. Routes and server share one mutex, so a test can add or change
 * routes and read the records while clients connect. Stop must wake the accept thread and then the
 * workers before it can join them; the destructor calls it.
 */
#include "framework/base/testing/fixture_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "framework/base/json_fields.h"
#include "framework/base/testing/test_certs.h"
#include "framework/base/url.h"

namespace vesk::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// ---------------------------------------------------------------------------
// Records and replies.

std::string RecordedRequest::Query(std::string_view key) const {
  // The first pair with the key wins. A missing key and a key without a value both answer empty.
  for (const auto& [k, v] : query)
    if (k == key) return v;
  return {};
}

Reply Reply::Text(int status, std::string body) {
  Reply r;
  r.status = status;
  r.headers.Set("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(body);
  return r;
}

Reply Reply::Json(const nlohmann::json& value, int status) {
  Reply r;
  r.status = status;
  r.headers.Set("Content-Type", "application/json");
  r.body = vesk::json::CompactText(value);
  return r;
}

Reply Reply::Redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.headers.Set("Location", std::move(location));
  return r;
}

Reply Reply::Raw(std::string bytes) {
  Reply r;
  r.raw = std::move(bytes);
  return r;
}

// ---------------------------------------------------------------------------
// Routes.

Route& Route::Status(int status) {
  // mu_ points at the server's own mutex, so a setter may run while connection threads serve the
  // route.
  std::lock_guard lock(*mu_);
  canned_.status = status;
  return *this;
}

Route& Route::Header(std::string name, std::string value) {
  std::lock_guard lock(*mu_);
  canned_.headers.Add(std::move(name), std::move(value));
  return *this;
}

Route& Route::Body(std::string body, std::string content_type) {
  std::lock_guard lock(*mu_);
  canned_.body = std::move(body);
  // An empty type leaves a Content-Type set earlier as it is.
  if (!content_type.empty()) canned_.headers.Set("Content-Type", std::move(content_type));
  return *this;
}

Route& Route::Json(const nlohmann::json& value) { return Body(vesk::json::CompactText(value), "application/json"); }

Route& Route::Redirect(int status, std::string location) {
  std::lock_guard lock(*mu_);
  canned_.status = status;
  canned_.headers.Set("Location", std::move(location));
  return *this;
}

Route& Route::Chunked() {
  std::lock_guard lock(*mu_);
  canned_.chunked = true;
  return *this;
}

Route& Route::Raw(std::string bytes) {
  std::lock_guard lock(*mu_);
  canned_.raw = std::move(bytes);
  return *this;
}

Route& Route::CloseConnection() {
  std::lock_guard lock(*mu_);
  canned_.close = true;
  return *this;
}

// Produce prefers the handler to the data of ServeBytes, and that to a sequence or the canned
// reply, whatever the order in which they were set.
Route& Route::Handle(std::function<Reply(const RecordedRequest&)> handler) {
  std::lock_guard lock(*mu_);
  handler_ = std::move(handler);
  return *this;
}

Route& Route::Sequence(std::vector<Reply> replies) {
  std::lock_guard lock(*mu_);
  sequence_ = std::move(replies);
  return *this;
}

Route& Route::ServeBytes(std::string data, std::string content_type) {
  std::lock_guard lock(*mu_);
  data_ = std::move(data);
  data_type_ = std::move(content_type);
  return *this;
}

// The file is read once, here and before the lock that ServeBytes takes: a later change to it is
// not served, and a file that cannot be opened throws in the test that sets up the route.
Route& Route::ServeFile(const std::string& path, std::string content_type) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("fixture server: cannot read " + path);
  std::ostringstream all;
  all << in.rdbuf();
  return ServeBytes(all.str(), std::move(content_type));
}

Route& Route::StallBeforeHeaders(Ms d) {
  std::lock_guard lock(*mu_);
  faults_.stall_before_headers = d;
  // Makes Produce replace the reply's own faults as a whole; the two sets are not merged.
  has_faults_ = true;
  return *this;
}

Route& Route::SlowHeaders(Ms per_line) {
  std::lock_guard lock(*mu_);
  faults_.header_delay = per_line;
  has_faults_ = true;
  return *this;
}

Route& Route::CloseAfter(size_t body_bytes) {
  std::lock_guard lock(*mu_);
  faults_.close_after = body_bytes;
  has_faults_ = true;
  return *this;
}

Route& Route::StallAfter(size_t body_bytes, Ms d) {
  std::lock_guard lock(*mu_);
  faults_.stall_after = body_bytes;
  faults_.stall_for = d;
  has_faults_ = true;
  return *this;
}

// WriteReply throttles only for a rate above zero.
Route& Route::Throttle(int64_t bytes_per_second) {
  std::lock_guard lock(*mu_);
  faults_.bytes_per_second = bytes_per_second;
  has_faults_ = true;
  return *this;
}

int Route::Hits() const {
  std::lock_guard lock(*mu_);
  return hits_;
}

namespace {

// Answers a byte-range request for |data|; only a single range is honoured, as
// media players ask for.
Reply RangeReply(const RecordedRequest& req, const std::string& data, const std::string& type) {
  Reply r;
  r.headers.Set("Content-Type", type);
  r.headers.Set("Accept-Ranges", "bytes");
  const size_t size = data.size();
  std::string range = req.Header("Range");
  // Without a usable single range the whole data goes out: this covers no header, another unit, or
  // a list such as bytes=0-1,4-5.
  if (range.rfind("bytes=", 0) != 0 || range.find(',') != std::string::npos) {
    r.body = data;
    return r;
  }
  std::string bounds = range.substr(6);
  size_t dash = bounds.find('-');
  if (dash == std::string::npos) {
    r.body = data;
    return r;
  }
  std::string a = bounds.substr(0, dash), b = bounds.substr(dash + 1);
  auto digits = [](const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; };
  // Saturates instead of throwing: a number past any offset just means "beyond
  // the end", and a throw here would end the whole test process.
  auto number = [](const std::string& s) {
    size_t v = 0;
    for (char c : s) {
      const size_t d = static_cast<size_t>(c - '0');
      if (v > (SIZE_MAX - d) / 10) return SIZE_MAX;
      v = v * 10 + d;
    }
    return v;
  };
  // Both ends are inclusive and last starts at the final byte; the test for zero keeps size - 1
  // from wrapping.
  size_t first = 0, last = size == 0 ? 0 : size - 1;
  if (a.empty()) {
    if (!digits(b)) return Reply::Text(416, "bad range");
    size_t n = number(b);
    if (n == 0 || size == 0) {
      r = Reply::Text(416, "");
      r.headers.Set("Content-Range", fmt::format("bytes */{}", size));
      return r;
    }
    // A suffix counts from the end: of 10 bytes, bytes=-3 gives first 7 and last 9, and bytes=-50
    // gives the whole data.
    first = n >= size ? 0 : size - n;
  } else {
    if (!digits(a) || (!b.empty() && !digits(b))) return Reply::Text(416, "bad range");
    first = number(a);
    // An end past the data is clipped: of 10 bytes, bytes=4-99 gives 4-9. A start past it, or an
    // end before the start as in 5-2, answers 416 below, and so does empty data.
    if (!b.empty()) last = std::min<size_t>(number(b), last);
    if (first >= size || (!b.empty() && number(b) < first)) {
      r = Reply::Text(416, "");
      r.headers.Set("Content-Range", fmt::format("bytes */{}", size));
      return r;
    }
  }
  r.status = 206;
  r.headers.Set("Content-Range", fmt::format("bytes {}-{}/{}", first, last, size));
  r.body = data.substr(first, last - first + 1);
  return r;
}

}  // namespace

// Counts the hit and copies what the reply depends on under the lock, then works on the copies: a
// setter called meanwhile changes the next request, not this one.
Reply Route::Produce(const RecordedRequest& req) {
  std::function<Reply(const RecordedRequest&)> handler;
  Reply reply;
  std::optional<std::string> data;
  std::string data_type;
  Faults faults;
  bool has_faults = false;
  {
    std::lock_guard lock(*mu_);
    int index = hits_++;
    handler = handler_;
    // The last reply of a sequence repeats: with 3 replies, the hit indexes 0, 1, 2, 3 take
    // entries 0, 1, 2, 2.
    if (!sequence_.empty()) reply = sequence_[std::min<size_t>(static_cast<size_t>(index), sequence_.size() - 1)];
    else reply = canned_;
    data = data_;
    data_type = data_type_;
    faults = faults_;
    has_faults = has_faults_;
  }
  // The handler runs without the mutex, so it may block, or call the server's own methods such as
  // Requests(), without a deadlock. Two connections can be inside it at the same time.
  if (handler) {
    reply = handler(req);
  } else if (data) {
    reply = RangeReply(req, *data, data_type);
  }
  if (has_faults) reply.faults = faults;
  return reply;
}

// ---------------------------------------------------------------------------
// The server.

struct FixtureServer::Impl {
  int listen_fd = -1;
  int wake_fd = -1;  // written by Stop to end the accept loop's poll
  std::unique_ptr<asio::ssl::context> tls;
};

FixtureServer::FixtureServer(Options options) : options_(options), impl_(std::make_unique<Impl>()) {}

std::unique_ptr<FixtureServer> FixtureServer::Start(Options options) {
  std::unique_ptr<FixtureServer> server(new FixtureServer(options));
  if (options.tls) {
    const TestCertificateSet& certs = TestCertificates();
    auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    ctx->use_certificate_chain(asio::buffer(certs.server_cert_pem));
    ctx->use_private_key(asio::buffer(certs.server_key_pem), asio::ssl::context::pem);
    server->impl_->tls = std::move(ctx);
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("fixture server: socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Only dotted IPv4 numbers pass; a name such as localhost throws.
  if (::inet_pton(AF_INET, options.listen_address.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    throw std::runtime_error("fixture server: not an IPv4 address: " + options.listen_address);
  }
  // Port 0 lets the kernel choose; getsockname then writes the chosen port into addr, from which
  // port_ is taken.
  addr.sin_port = htons(options.port);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // The text is taken first, as close may change errno.
    std::string err = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error(fmt::format("fixture server: listen on {}:{}: {}", options.listen_address, options.port, err));
  }
  server->impl_->listen_fd = fd;
  server->impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  server->port_ = ntohs(addr.sin_port);
  // The socket is listening already, so a client can connect as soon as Start returns. The thread
  // keeps a plain pointer, which stays valid because the destructor joins the thread through Stop.
  server->accept_thread_ = std::thread([s = server.get()] { s->AcceptLoop(); });
  return server;
}

FixtureServer::~FixtureServer() { Stop(); }

void FixtureServer::Stop() {
  if (stopping_.exchange(true)) {
    if (accept_thread_.joinable()) accept_thread_.join();
    return;
  }
  {
    // Taking the mutex makes a waiter that has just found stopping_ false reach its wait before
    // the notify; otherwise it could miss the wake-up and sleep for its full time.
    std::lock_guard lock(mu_);
    changed_.notify_all();
    stop_cv_.notify_all();
  }
  if (impl_->wake_fd >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(impl_->wake_fd, &one, sizeof one);
  }
  // The accept thread ends before the workers are collected, so none can be added after the swap.
  if (accept_thread_.joinable()) accept_thread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    // Wakes every blocked read and write of the connection threads.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  // Joined after the mutex is released: each worker takes it on its way out to leave open_fds_,
  // and joining under it would deadlock.
  for (auto& t : workers) t.join();
  if (impl_->listen_fd >= 0) {
    ::close(impl_->listen_fd);
    impl_->listen_fd = -1;
  }
  if (impl_->wake_fd >= 0) {
    ::close(impl_->wake_fd);
    impl_->wake_fd = -1;
  }
}

std::string FixtureServer::Url(std::string_view path) const {
  return fmt::format("{}://{}:{}{}", options_.tls ? "https" : "http", options_.listen_address, port_, path);
}

std::string FixtureServer::LocalhostUrl(std::string_view path) const {
  return fmt::format("{}://localhost:{}{}", options_.tls ? "https" : "http", port_, path);
}

std::string FixtureServer::CaFile() const { return options_.tls ? TestCertificates().ca_file : std::string(); }

Route& FixtureServer::On(std::string method, std::string path) {
  std::lock_guard lock(mu_);
  // Each route has its own allocation, so the returned reference stays valid while routes_ grows.
  // The route can match as soon as the lock is released, even before its setters have been called.
  routes_.push_back(std::unique_ptr<Route>(new Route(&mu_)));
  routes_.back()->method_ = std::move(method);
  routes_.back()->path_ = std::move(path);
  return *routes_.back();
}

void FixtureServer::RedirectChain(const std::string& prefix, int hops, const std::string& final_location, int status) {
  // With prefix /r, 3 hops and the final location /end, /r/0 leads to /r/1, /r/1 to /r/2 and /r/2
  // to /end. Zero hops add no route.
  for (int i = 0; i < hops; ++i) {
    std::string next = i + 1 < hops ? fmt::format("{}/{}", prefix, i + 1) : final_location;
    On("*", fmt::format("{}/{}", prefix, i)).Redirect(status, next);
  }
}

std::vector<RecordedRequest> FixtureServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<RecordedRequest> FixtureServer::RequestsTo(std::string_view path) const {
  std::lock_guard lock(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_)
    if (r.path == path) out.push_back(r);
  return out;
}

size_t FixtureServer::RequestCount() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

RecordedRequest FixtureServer::LastRequest() const {
  std::lock_guard lock(mu_);
  if (requests_.empty()) throw std::runtime_error("fixture server: no request was recorded");
  return requests_.back();
}

bool FixtureServer::WaitForRequests(size_t n, Ms timeout) const {
  std::unique_lock lock(mu_);
  // Stop ends the wait too; the count is tested again so that a stopped server with too few
  // requests answers false.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n || stopping_.load(); }) &&
         requests_.size() >= n;
}

void FixtureServer::ClearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

int FixtureServer::Connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

// Waits on the condition variable so that Stop cuts a long stall short. Answers true after the
// full time and false on a stop, at which WriteReply gives up the connection.
bool FixtureServer::Sleep(Ms d) {
  std::unique_lock lock(mu_);
  return !stop_cv_.wait_for(lock, d, [&] { return stopping_.load(); });
}

Route* FixtureServer::Find(const std::string& method, const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
    Route& r = **it;
    if (r.method_ != "*" && r.method_ != method) continue;
    if (!r.path_.empty() && r.path_.back() == '*') {
      if (path.compare(0, r.path_.size() - 1, r.path_, 0, r.path_.size() - 1) == 0) return &r;
    } else if (r.path_ == path) {
      return &r;
    }
  }
  return nullptr;
}

void FixtureServer::AcceptLoop() {
  while (!stopping_.load()) {
    pollfd p[2] = {{impl_->listen_fd, POLLIN, 0}, {impl_->wake_fd, POLLIN, 0}};
    // The 50 ms limit lets the loop look at stopping_ again even when there is no wake_fd to poll.
    int n = ::poll(p, impl_->wake_fd >= 0 ? 2 : 1, 50);
    if (n <= 0 || (p[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(impl_->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Replies go out in several writes; without this the client's delayed ACK
    // adds tens of milliseconds to each.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mu_);
    // Checked again under the mutex, as Stop may have begun since the top of the loop; the
    // connection is then dropped instead of getting a worker.
    if (stopping_.load()) {
      ::close(fd);
      break;
    }
    int id = ++connections_;
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd, id] { Serve(fd, id); });
  }
}

namespace {

RecordedRequest Record(const http::request<http::string_body>& msg, int connection, bool tls) {
  RecordedRequest rec;
  rec.method = std::string(msg.method_string());
  rec.target = std::string(msg.target());
  rec.connection = connection;
  rec.tls = tls;
  std::string target = rec.target;
  if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
    // The absolute form a client sends to a proxy.
    if (auto u = vesk::Url::Parse(target)) {
      // A URL without a path counts as /, so a route for / matches it too.
      rec.path = u->EscapedPath().empty() ? "/" : u->EscapedPath();
      rec.raw_query = u->raw_query;
    }
  } else {
    size_t q = target.find('?');
    rec.path = target.substr(0, q);
    if (q != std::string::npos) rec.raw_query = target.substr(q + 1);
  }
  size_t pos = 0;
  const std::string& raw = rec.raw_query;
  // For x=1&&y the pairs are x with 1 and y with an empty value: empty pieces are skipped, and a
  // piece without = is a key alone. Repeated keys are all kept, in order.
  while (pos < raw.size()) {
    size_t amp = raw.find('&', pos);
    if (amp == std::string::npos) amp = raw.size();
    std::string pair = raw.substr(pos, amp - pos);
    pos = amp + 1;
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string k = pair.substr(0, eq), v = eq == std::string::npos ? "" : pair.substr(eq + 1);
    auto dk = vesk::QueryUnescape(k);
    auto dv = vesk::QueryUnescape(v);
    // Text that cannot be unescaped is recorded as it came.
    rec.query.emplace_back(dk ? *dk : k, dv ? *dv : v);
  }
  for (const auto& f : msg) rec.headers.Add(std::string(f.name_string()), std::string(f.value()));
  rec.body = msg.body();
  return rec;
}

// In HTTP, 1xx, 204 and 304 replies end at their headers. A client would take body bytes after
// them for the start of the next reply.
bool AllowsBody(int status) { return status >= 200 && status != 204 && status != 304; }

}  // namespace

void FixtureServer::Serve(int fd, int connection) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.assign(tcp::v4(), fd, ec);
  // Declared after the socket so it runs first: the fd leaves open_fds_ before the
  // socket closes it, and Stop never shuts down a number reused by then.
  struct Forget {
    FixtureServer* s;
    int fd;
    ~Forget() {
      std::lock_guard lock(s->mu_);
      s->open_fds_.erase(std::remove(s->open_fds_.begin(), s->open_fds_.end(), fd), s->open_fds_.end());
    }
  } forget{this, fd};
  if (ec) return;

  auto serve = [&](auto& stream) {
    // The buffer outlives one request: a read may take in the start of the next one, which must
    // still be there for the next parser.
    beast::flat_buffer buffer;
    while (!stopping_.load()) {
      http::request_parser<http::string_body> parser;
      // Raises Beast's default limit for request bodies to 64 MiB; the whole body is held in
      // memory.
      parser.body_limit(64 << 20);
      http::read(stream, buffer, parser, ec);
      if (ec) return;
      const auto& msg = parser.get();
      RecordedRequest rec = Record(msg, connection, options_.tls);
      {
        std::lock_guard lock(mu_);
        // Recorded before the reply is written, so a client that has its answer can rely on
        // finding the request in the records.
        requests_.push_back(rec);
        changed_.notify_all();
      }
      Route* route = Find(rec.method, rec.path);
      Reply reply = route != nullptr
                        ? route->Produce(rec)
                        : Reply::Text(404, fmt::format("no route for {} {}", rec.method, rec.path));
      if (!WriteReply(stream, rec, reply)) return;
      if (reply.close || !msg.keep_alive()) return;
    }
  };

  if (impl_->tls) {
    // The TLS stream only refers to the socket, so the shutdown at the end works on the same
    // object in both cases.
    asio::ssl::stream<tcp::socket&> tls(socket, *impl_->tls);
    tls.handshake(asio::ssl::stream_base::server, ec);
    if (ec) return;
    serve(tls);
  } else {
    serve(socket);
  }
  socket.shutdown(tcp::socket::shutdown_both, ec);
}

template <typename Stream>
bool FixtureServer::WriteReply(Stream& stream, const RecordedRequest& req, const Reply& reply) {
  boost::system::error_code ec;
  const Faults& f = reply.faults;
  auto send = [&](std::string_view bytes) {
    asio::write(stream, asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  };
  if (f.stall_before_headers.count() > 0 && !Sleep(f.stall_before_headers)) return false;
  // Raw bytes go out after the first stall; the later faults do not apply to them.
  if (reply.raw) {
    send(*reply.raw);
    return false;  // The bytes carry no framing, so only the close ends them.
  }

  const bool head_only = req.method == "HEAD" || !AllowsBody(reply.status);
  std::string_view reason = HttpStatusText(reply.status);
  std::vector<std::string> lines;
  lines.push_back(fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason.empty() ? "Status" : reason));
  for (const auto& h : reply.headers) lines.push_back(fmt::format("{}: {}\r\n", h.name, h.value));
  if (reply.chunked) {
    lines.push_back("Transfer-Encoding: chunked\r\n");
  } else if (!reply.headers.Has("Content-Length") && AllowsBody(reply.status)) {
    // Gives the full body size even when close_after cuts the body short, so the client can tell
    // that bytes are missing. A HEAD reply carries it too, though no body follows.
    lines.push_back(fmt::format("Content-Length: {}\r\n", reply.body.size()));
  }
  if (reply.close) lines.push_back("Connection: close\r\n");
  lines.push_back("\r\n");

  if (f.header_delay.count() > 0) {
    for (size_t i = 0; i < lines.size(); ++i) {
      // The pause falls between lines: 4 lines, counting the status line and the empty one, take 3
      // pauses.
      if (i > 0 && !Sleep(f.header_delay)) return false;
      if (!send(lines[i])) return false;
    }
  } else {
    std::string all;
    for (const auto& l : lines) all += l;
    if (!send(all)) return false;
  }
  if (head_only) return true;

  const std::string& body = reply.body;
  const size_t limit = f.close_after ? std::min(*f.close_after, body.size()) : body.size();
  // A throttled body goes out in twentieths of a second: 1000 bytes per second gives pieces of 50
  // bytes with a pause of 50 ms after each. Below 20 the piece stays at 1 byte and the pause
  // grows: at 10 it is 100 ms.
  const size_t piece = f.bytes_per_second > 0 ? std::max<size_t>(1, static_cast<size_t>(f.bytes_per_second / 20))
                                              : std::max<size_t>(1, body.size());
  bool stalled = false;
  size_t off = 0;
  while (off < limit) {
    if (f.stall_after && !stalled && off >= *f.stall_after) {
      stalled = true;
      if (!Sleep(f.stall_for)) return false;
    }
    size_t n = std::min(piece, limit - off);
    // Shortens the piece so that off lands exactly on stall_after: of an unthrottled 100-byte body
    // with a stall at 30, 30 bytes go out, then comes the pause, then the other 70.
    if (f.stall_after && !stalled && off < *f.stall_after) n = std::min(n, *f.stall_after - off);
    std::string_view part(body.data() + off, n);
    if (reply.chunked) {
      if (!send(fmt::format("{:x}\r\n", n)) || !send(part) || !send("\r\n")) return false;
    } else if (!send(part)) {
      return false;
    }
    off += n;
    if (f.bytes_per_second > 0 &&
        !Sleep(Ms(static_cast<int64_t>(n) * 1000 / f.bytes_per_second))) return false;
  }
  // The loop never reaches a stall placed at or past the cut: with both at 40 of 100 bytes it ends
  // at 40, so the pause is made here, before the connection drops.
  if (f.stall_after && !stalled && *f.stall_after >= limit && limit < body.size()) {
    if (!Sleep(f.stall_for)) return false;
  }
  if (f.close_after && *f.close_after < body.size()) return false;  // cut off: drop the connection
  // The zero chunk ends the body. A reply that was cut off has returned above without it, so the
  // client sees it as incomplete.
  if (reply.chunked && !send("0\r\n\r\n")) return false;
  return true;
}

}  // namespace vesk::testing
