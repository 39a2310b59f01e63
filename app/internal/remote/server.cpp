#include "app/internal/remote/server.h"

#include <sodium.h>

#include <algorithm>
#include <iterator>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/internal/remote/conn.h"
#include "app/internal/remote/page.h"
#include "framework/base/numbers.h"
#include "framework/base/random.h"
#include "framework/base/str_util.h"

namespace orvan::remote {
namespace internal {
namespace {

constexpr auto kPINWindow = std::chrono::seconds(60);
constexpr size_t kPINPerAddress = 12;
constexpr size_t kPINPruneAt = 64;
constexpr size_t kPINMaxAddresses = 256;
// Across all addresses: many LAN addresses must not multiply the guessing rate.
constexpr size_t kPINFailuresPerWindow = 60;
constexpr size_t kPINBodyLimit = 1024;

struct PinBody {
  std::string Pin;
  static constexpr auto JsonFields() { return std::tuple{vesk::json::Field("pin", &PinBody::Pin)}; }
};

std::string HostOf(std::string_view addr) {
  if (!addr.empty() && addr.front() == '[') {
    size_t close = addr.find(']');
    if (close != std::string_view::npos && close + 1 < addr.size() && addr[close + 1] == ':')
      return std::string(addr.substr(1, close - 1));
    return std::string(addr);
  }
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos || addr.find(':') != colon) return std::string(addr);
  return std::string(addr.substr(0, colon));
}

// The value of the first cookie named |name| in the Cookie headers, unquoted but
// otherwise as sent; nullopt when there is none.
std::optional<std::string> FirstCookie(const std::vector<std::string>& headers, std::string_view name) {
  for (const auto& line : headers) {
    std::string_view rest = line;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view part = vesk::TrimSpace(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      size_t eq = part.find('=');
      if (eq == std::string_view::npos || part.substr(0, eq) != name) continue;
      std::string_view value = part.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
  }
  return std::nullopt;
}

bool SplitHostPort(std::string_view addr, std::string* host, std::string* port) {
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return false;
  *host = std::string(addr.substr(0, colon));
  *port = std::string(addr.substr(colon + 1));
  return true;
}

}  // namespace

// Empty when the system's random source fails: no one can pair with an empty
// PIN, and the next start or new PIN draws again.
std::string randomToken(size_t n) { return vesk::TryRandomHex(n).value_or(""); }

std::string randomPIN() {
  const std::optional<uint32_t> pin = vesk::RandomBelow(1000000);
  return pin ? fmt::format("{:06d}", *pin) : "";
}

bool SecretEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::pair<vesk::Context, vesk::CancelFunc> mergeContext(const vesk::Context& parent, const vesk::Context* other) {
  auto child_pair = vesk::WithCancel(parent);
  vesk::Context& child = child_pair.first;
  vesk::CancelFunc& cancel = child_pair.second;
  if (other == nullptr) return {child, cancel};
  auto unhook = other->AfterCancel(cancel);
  return {child, [unhook, cancel] {
            unhook();
            cancel();
          }};
}

vesk::Result<std::string> decodePIN(std::string_view body) {
  ASSIGN_OR_RETURN(PinBody b, vesk::json::FromText<PinBody>(body));
  return b.Pin;
}

int64_t queryInt(std::string_view text) {
  auto v = vesk::ParseInt<int64_t>(text);
  return v ? *v : 0;
}

}  // namespace internal

using internal::Request;

Server::Server(Controller* ctrl, std::function<void(int)> on_clients_change, std::shared_ptr<Clock> clock)
    : ctrl_(ctrl),
      onClientsChange_(std::move(on_clients_change)),
      clock_(clock ? std::move(clock) : Clock::System()),
      instanceID_(internal::randomToken(6)) {}

std::unique_ptr<Server> Server::NewServer(Controller* ctrl, std::function<void(int)> on_clients_change,
                                          std::shared_ptr<Clock> clock) {
  return std::unique_ptr<Server>(new Server(ctrl, std::move(on_clients_change), std::move(clock)));
}

Server::~Server() { (void)Close(); }

void Server::joinShutdowns() {
  std::vector<shutdownThread> pending;
  {
    std::lock_guard lock(shutdownMu_);
    pending.swap(shutdowns_);
  }
  for (auto& t : pending) t.thread.join();
}

vesk::Status Server::Start() { return StartOnAddr(fmt::format("0.0.0.0:{}", kDefaultPort)); }

vesk::Status Server::StartOnAddr(std::string_view addr) {
  std::unique_lock lock(mu_);
  if (running_) return vesk::Ok();

  std::string host, port_text;
  if (!internal::SplitHostPort(addr, &host, &port_text))
    return vesk::Failf("listen tcp4 {}: missing port in address", addr);
  boost::system::error_code ec;
  auto ip = host.empty() ? internal::asio::ip::address_v4::any() : internal::asio::ip::make_address_v4(host, ec);
  if (ec) return vesk::Failf("listen tcp4 {}: no such host", addr);
  auto port = vesk::ParseDigits<uint16_t>(port_text);
  if (!port) return vesk::Failf("listen tcp4 {}: invalid port", addr);

  auto run = std::make_shared<internal::Run>();
  run->server = this;
  auto listen = [&](uint16_t p) {
    boost::system::error_code e;
    if (run->acceptor.is_open()) run->acceptor.close(e);
    internal::tcp::endpoint ep(ip, p);
    run->acceptor.open(ep.protocol(), e);
#ifndef _WIN32
    // Lets a restart bind past connections of the last run still in TIME_WAIT.
    // Not on Windows: there the option lets a bind share a port that another
    // socket is listening on, and a taken port would never fall back.
    if (!e) run->acceptor.set_option(internal::tcp::acceptor::reuse_address(true), e);
#endif
    if (!e) run->acceptor.bind(ep, e);
    if (!e) run->acceptor.listen(internal::asio::socket_base::max_listen_connections, e);
    return e;
  };
  ec = listen(*port);
  // Another program holds the port: take any free one, on the same host only.
  if (ec && *port != 0) ec = listen(0);
  if (ec) return vesk::Failf("listen tcp4 {}: {}", addr, ec.message());
  auto local = run->acceptor.local_endpoint(ec);
  if (ec || !local.address().is_v4()) {
    run->acceptor.close(ec);
    return vesk::Failf("remote: unexpected listener address");
  }

  auto [base, base_cancel] = vesk::WithCancel(vesk::Context::Background());
  run->ctx = base;
  // Still under the lock, before anything of the run is stored: a Close from
  // another thread must find the accept thread in place to join it, and a run
  // that cannot have one is no run at all.
  run->StartAccept();
  try {
    run->accept_thread = std::thread([r = run.get()] { r->accept_ioc.run(); });
  } catch (const std::system_error& e) {
    base_cancel();
    run->acceptor.close(ec);
    return vesk::Failf("remote: cannot start the listener: {}", e.what());
  }
  if (auth_.token.empty() || auth_.pin.empty()) {
    auth_.token = internal::randomToken(12);
    auth_.pin = internal::randomPIN();
  }
  ++auth_.gen;
  auto [gen_ctx, gen_cancel] = vesk::WithCancel(base);
  auth_.ctx = gen_ctx;
  auth_.cancel = gen_cancel;

  run_ = run;
  baseCtx_ = base;
  baseCancel_ = base_cancel;
  port_ = local.port();
  running_ = true;
  return vesk::Ok();
}

std::shared_ptr<internal::Run> Server::detachLocked() {
  if (!running_) return nullptr;
  running_ = false;
  auto run = std::move(run_);
  run_.reset();
  port_ = 0;
  run->CloseListener();
  return run;
}

namespace {

// From here on the run's streams stay quiet; a report in progress finishes first.
// Not under mu_: a count callback may ask the server for its state.
void SilenceRun(internal::Run& run) {
  std::lock_guard report(run.report_mu);
  run.reporting = false;
}

}  // namespace

vesk::Status Server::Close() {
  std::shared_ptr<internal::Run> run;
  vesk::CancelFunc gen_cancel, base_cancel;
  {
    std::unique_lock lock(mu_);
    run = detachLocked();
    if (run) {
      gen_cancel = std::exchange(auth_.cancel, nullptr);
      base_cancel = std::exchange(baseCancel_, nullptr);
    }
  }
  vesk::Status result;
  if (run) {
    SilenceRun(*run);
    if (gen_cancel) gen_cancel();
    if (base_cancel) base_cancel();
    result = run->Shutdown(internal::kShutdownGraceMs);
    notifyClientCount(0);
  }
  // Connections of a run stopped by CloseAsync may still be calling the
  // controller, which the caller is about to let go.
  joinShutdowns();
  return result;
}

void Server::CloseAsync() {
  std::shared_ptr<internal::Run> run;
  vesk::CancelFunc gen_cancel, base_cancel;
  {
    std::unique_lock lock(mu_);
    run = detachLocked();
    if (!run) return;
    gen_cancel = std::exchange(auth_.cancel, nullptr);
    base_cancel = std::exchange(baseCancel_, nullptr);
  }
  SilenceRun(*run);
  if (gen_cancel) gen_cancel();
  if (base_cancel) base_cancel();
  notifyClientCount(0);
  // Shutdowns that have ended are joined here, not only at Close: a remote
  // switched off and on all session long would otherwise keep every ended
  // thread, and its stack, until the program exits.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread finisher;
  try {
    finisher = std::thread([run, done] {
      (void)run->Shutdown(internal::kShutdownGraceMs);
      done->store(true);
    });
  } catch (const std::system_error&) {
    // No thread can start: the connections are finished here, as Close does,
    // rather than left running with nothing to end them.
    (void)run->Shutdown(internal::kShutdownGraceMs);
  }
  std::vector<shutdownThread> ended;
  {
    std::lock_guard lock(shutdownMu_);
    auto kept = std::partition(shutdowns_.begin(), shutdowns_.end(),
                               [](const shutdownThread& t) { return !t.done->load(); });
    ended.assign(std::make_move_iterator(kept), std::make_move_iterator(shutdowns_.end()));
    shutdowns_.erase(kept, shutdowns_.end());
    if (finisher.joinable()) shutdowns_.push_back({std::move(finisher), done});
  }
  for (auto& t : ended) t.thread.join();
}

bool Server::Running() const {
  std::shared_lock lock(mu_);
  return running_;
}

int Server::Port() const {
  std::shared_lock lock(mu_);
  return port_;
}

authSnap Server::currentAuth() const {
  std::shared_lock lock(mu_);
  return auth_;
}

std::string Server::PIN() const { return currentAuth().pin; }

void Server::RegenerateAuth() {
  vesk::CancelFunc old;
  {
    std::unique_lock lock(mu_);
    vesk::Context parent = running_ ? baseCtx_ : vesk::Context::Background();
    auto [ctx, cancel] = vesk::WithCancel(parent);
    old = std::exchange(auth_.cancel, cancel);
    auth_.ctx = ctx;
    auth_.token = internal::randomToken(12);
    auth_.pin = internal::randomPIN();
    ++auth_.gen;
  }
  if (old) old();
  NotifyStateChange();
}

bool Server::IsGenCurrent(uint64_t gen) const {
  std::shared_lock lock(mu_);
  return running_ && gen == auth_.gen;
}

std::vector<Address> Server::Addresses() const {
  int port;
  std::string token;
  {
    std::shared_lock lock(mu_);
    if (!running_ || port_ <= 0) return {};
    port = port_;
    token = auth_.token;
  }
  return LocalAddresses(port, token);
}

void Server::notifyClientCount(int n) {
  if (onClientsChange_) onClientsChange_(n);
}

void Server::streamCountChange(internal::Run* run, int delta) {
  // Counted per run: streams of a stopped run may still be finishing after the
  // next start, and are no phones of it. A stopped run has already reported 0;
  // its streams finishing later stay quiet. Counting and reporting under one
  // lock keeps two streams that open at once from reporting out of order.
  std::lock_guard report(run->report_mu);
  run->streams = std::max(run->streams + delta, 0);
  if (run->reporting) notifyClientCount(run->streams);
}

bool Server::allowPINAttempt(std::string_view remote_addr) {
  std::string key = internal::HostOf(remote_addr);
  auto now = clock_->Now();
  auto start = now - internal::kPINWindow;
  std::lock_guard lock(pinMu_);
  while (!pinFailures_.empty() && pinFailures_.front() <= start) pinFailures_.pop_front();
  if (pinFailures_.size() >= internal::kPINFailuresPerWindow) return false;

  auto pruned = [&](const std::vector<Clock::TimePoint>& times) {
    std::vector<Clock::TimePoint> out;
    for (auto t : times)
      if (t > start) out.push_back(t);
    return out;
  };
  if (pinAttempts_.size() >= internal::kPINPruneAt) {
    for (auto it = pinAttempts_.begin(); it != pinAttempts_.end();) {
      it->second = pruned(it->second);
      it = it->second.empty() ? pinAttempts_.erase(it) : std::next(it);
    }
  }
  auto it = pinAttempts_.find(key);
  // The log is never cleared: that would hand every address a fresh count.
  if (it == pinAttempts_.end() && pinAttempts_.size() >= internal::kPINMaxAddresses) return false;
  std::vector<Clock::TimePoint> times = it == pinAttempts_.end() ? std::vector<Clock::TimePoint>{} : pruned(it->second);
  bool allow = times.size() < internal::kPINPerAddress;
  if (allow) times.push_back(now);
  if (it == pinAttempts_.end()) pinAttempts_.emplace(key, std::move(times));
  else it->second = std::move(times);
  return allow;
}

void Server::recordPINFailure() {
  auto now = clock_->Now();
  std::lock_guard lock(pinMu_);
  pinFailures_.push_back(now);
}

Server::AuthResult Server::checkAuthSnap(const Request& req) const {
  AuthResult r{currentAuth(), false};
  if (r.snap.token.empty()) return r;
  std::string header(vesk::TrimSpace(req.Header(kTokenHeader)));
  if (!header.empty() && internal::SecretEqual(header, r.snap.token)) {
    r.ok = true;
    return r;
  }
  auto cookie = internal::FirstCookie(req.CookieHeaders(), kCookieName);
  if (cookie && !cookie->empty() && internal::SecretEqual(*cookie, r.snap.token)) r.ok = true;
  return r;
}

namespace {

void setAuthCookie(Request& req, const std::string& token) {
  req.extra_headers.emplace_back(
      "Set-Cookie", fmt::format("{}={}; Path=/; Max-Age=604800; HttpOnly; SameSite=Strict", kCookieName, token));
}

bool IsLoopbackIPv4(std::string_view ip) { return ip.starts_with("127."); }

}  // namespace

bool Server::Dispatch(Request& req) {
  // A page elsewhere can point its own name at this machine (DNS rebinding): only
  // requests that name this listener are served.
  std::string host = req.Header("Host");
  std::string port_suffix = fmt::format(":{}", req.local_port);
  bool host_ok = false;
  if (!host.empty() && host.ends_with(port_suffix)) {
    std::string_view name = std::string_view(host).substr(0, host.size() - port_suffix.size());
    host_ok = (!req.local_ip.empty() && name == req.local_ip) ||
              (IsLoopbackIPv4(req.local_ip) && vesk::EqualFoldAscii(name, "localhost"));
  }
  if (!host_ok) return req.WriteText(403, "forbidden host");

  if (req.path.starts_with("/api/")) {
    // Cross-site forms and scripts must not reach the PIN or the commands.
    bool cross = req.HasHeader("Origin") && req.Header("Origin") != "http://" + host;
    std::string site = vesk::AsciiLower(vesk::TrimSpace(req.Header("Sec-Fetch-Site")));
    if (cross || site == "cross-site" || site == "same-site") return req.WriteText(403, "cross-origin request refused");
  }

  const std::string& p = req.path;
  if (p == "/api/pair") return handlePair(req);
  if (p == "/api/state") return handleState(req);
  if (p == "/api/events") return handleEvents(req);
  if (p == "/api/poster") return handlePoster(req);
  if (p == "/api/home") return handleHome(req);
  if (p == "/api/items") return handleItems(req);
  if (p == "/api/item") return handleItemDetail(req);
  if (p == "/api/img") return handleItemImg(req);
  if (p == "/api/cmd") return handleCmd(req);
  return handleIndex(req);
}

bool Server::handleIndex(Request& req) {
  if (req.path != "/") return req.WriteText(404, "404 page not found");
  std::string t(vesk::TrimSpace(req.query.Get("t")));
  authSnap snap = currentAuth();
  if (!t.empty() && !snap.token.empty() && internal::SecretEqual(t, snap.token)) {
    setAuthCookie(req, snap.token);
    return req.WriteRedirect("/");
  }
  return req.WriteBody(200, "text/html; charset=utf-8", std::string(kIndexPage),
                       {{"Cache-Control", "no-store"},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Content-Security-Policy", PageContentSecurityPolicy()}});
}

bool Server::handlePair(Request& req) {
  if (req.method != "POST") return req.WriteText(405, "method not allowed");
  if (!allowPINAttempt(req.remote_addr)) return req.WriteText(429, "too many attempts");
  std::string body = req.ReadBodyPrefix(internal::kPINBodyLimit, internal::kBodyReadTimeout);
  auto pin = internal::decodePIN(body);
  if (!pin) {
    recordPINFailure();
    return req.WriteText(400, "invalid body");
  }
  std::string given(vesk::TrimSpace(*pin));
  authSnap snap = currentAuth();
  if (given.empty() || snap.pin.empty() || !internal::SecretEqual(given, snap.pin)) {
    recordPINFailure();
    return req.WriteText(401, "invalid pin");
  }
  setAuthCookie(req, snap.token);
  return req.WriteBody(200, "application/json", R"({"ok":true})", {});
}

}  // namespace orvan::remote
