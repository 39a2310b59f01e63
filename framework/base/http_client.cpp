#include "framework/base/http_client.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "framework/base/quote.h"
#include "framework/base/str_util.h"

namespace vesk {

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Bytes kept waiting for the reader before the transfer is paused.
constexpr size_t kHighWater = 256 * 1024;
// How much of a redirect's body is read so its connection can be reused.
constexpr size_t kDrainLimit = 2048;

// Optional white space around header values, and the line's own ending.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// "25s", "1.5s", "300ms": as durations are usually written in our messages.
std::string FormatDuration(Ms d) {
  auto ms = d.count();
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  if (ms < 1000) return fmt::format("{}ms", ms);
  std::string s = fmt::format("{:.3f}", static_cast<double>(ms) / 1000.0);
  while (s.back() == '0') s.pop_back();
  return s + "s";
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127) return false;
    if (std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr) return false;
  }
  return true;
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos || s.find('\0') != std::string_view::npos;
}

void EnsureCurlInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Redirect policies and proxies.

Result<RedirectAction> DefaultRedirectPolicy(HttpRequest&, std::span<const HttpRequest> via) {
  if (via.size() >= kMaxRedirectRequests) return Failf("stopped after {} redirects", kMaxRedirectRequests);
  return RedirectAction::kFollow;
}

Result<RedirectAction> NoRedirectPolicy(HttpRequest&, std::span<const HttpRequest>) {
  return RedirectAction::kUseLastResponse;
}

Result<RedirectAction> IdempotentCrossOriginPolicy(HttpRequest& next, std::span<const HttpRequest> via) {
  ASSIGN_OR_RETURN(RedirectAction action, DefaultRedirectPolicy(next, via));
  auto first = Url::Parse(via.front().url);
  auto target = Url::Parse(next.url);
  if (first && target && SameOrigin(*first, *target)) return action;
  if (next.method == "GET" || next.method == "HEAD") return action;
  return Failf("refused cross-origin redirect for non-idempotent request");
}

bool IsLoopbackHost(std::string_view hostname) {
  if (hostname == "localhost") return true;
  std::string host(hostname);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
  }
  return false;
}

namespace {

std::string FirstEnv(const char* upper, const char* lower) {
  const char* v = std::getenv(upper);
  if (v != nullptr && *v != '\0') return v;
  v = std::getenv(lower);
  if (v != nullptr && *v != '\0') return v;
  return {};
}

// Parses an IPv4 or IPv6 literal into 16 bytes (IPv4 mapped); false when |s| is
// no address.
bool ParseIp(const std::string& s, std::array<unsigned char, 16>* out, bool* v4) {
  in_addr a4{};
  if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
    out->fill(0);
    (*out)[10] = (*out)[11] = 0xff;
    std::memcpy(out->data() + 12, &a4, 4);
    *v4 = true;
    return true;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
    std::memcpy(out->data(), &a6, 16);
    *v4 = false;
    return true;
  }
  return false;
}

bool InCidr(const std::string& host, std::string_view cidr) {
  size_t slash = cidr.find('/');
  std::string net(cidr.substr(0, slash));
  if (slash + 1 >= cidr.size()) return false;  // "10.0.0.0/": no prefix length
  int bits = 0;
  for (char c : cidr.substr(slash + 1)) {
    if (c < '0' || c > '9') return false;
    bits = bits * 10 + (c - '0');
    if (bits > 128) return false;
  }
  std::array<unsigned char, 16> a{}, b{};
  bool a4 = false, b4 = false;
  if (!ParseIp(host, &a, &a4) || !ParseIp(net, &b, &b4)) return false;
  if (a4 != b4) return false;
  if (b4) bits += 96;
  if (bits > 128) return false;
  for (int i = 0; i < bits; ++i) {
    int byte = i / 8, bit = 7 - i % 8;
    if (((a[byte] >> bit) & 1) != ((b[byte] >> bit) & 1)) return false;
  }
  return true;
}

std::string EffectivePort(const Url& url) {
  std::string port = url.Port();
  if (!port.empty()) return port;
  return url.scheme == "https" ? "443" : "80";
}

bool NoProxyMatches(std::string_view list, const Url& url) {
  std::string host = AsciiLower(url.Hostname());
  std::string port = EffectivePort(url);
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string_view::npos) comma = list.size();
    std::string entry = AsciiLower(Trim(list.substr(pos, comma - pos)));
    pos = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (InCidr(host, entry)) return true;
      continue;
    }
    // An entry may end in ":port"; an IPv6 literal only in brackets.
    std::string entry_port;
    if (entry.front() == '[') {
      size_t close = entry.find(']');
      if (close == std::string::npos) continue;
      if (close + 1 < entry.size() && entry[close + 1] == ':') entry_port = entry.substr(close + 2);
      entry = entry.substr(1, close - 1);
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
      size_t colon = entry.find(':');
      entry_port = entry.substr(colon + 1);
      entry = entry.substr(0, colon);
    }
    if (entry.empty()) continue;  // only a port, or "[]": names no host
    if (!entry_port.empty() && entry_port != port) continue;
    if (entry.starts_with("*.")) entry = entry.substr(1);
    if (entry.front() == '.') {
      if (host.size() > entry.size() && host.ends_with(entry)) return true;
      continue;
    }
    if (host == entry) return true;
    if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace

ProxyEnvironment ProxyEnvironment::FromProcess() {
  ProxyEnvironment env;
  env.http_proxy = FirstEnv("HTTP_PROXY", "http_proxy");
  env.https_proxy = FirstEnv("HTTPS_PROXY", "https_proxy");
  env.no_proxy = FirstEnv("NO_PROXY", "no_proxy");
  return env;
}

Result<std::string> ProxyEnvironment::ProxyFor(const Url& url) const {
  if (IsLoopbackHost(url.Hostname())) return std::string();
  if (url.scheme != "https" && url.scheme != "http") return std::string();
  const std::string& raw = url.scheme == "https" ? https_proxy : http_proxy;
  if (raw.empty() || NoProxyMatches(no_proxy, url)) return std::string();
  std::string text = raw;
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto parsed = Url::Parse(text);
  if (!parsed) return Fail(Error::Wrap(ErrorCode::kInvalidArgument, parsed.error(),
                                       fmt::format("invalid proxy address {}", Quote(raw))));
  if (parsed->host.empty() ||
      (parsed->scheme != "http" && parsed->scheme != "https" && !parsed->scheme.starts_with("socks")))
    return Failf(ErrorCode::kInvalidArgument, "invalid proxy address {}", Quote(raw));
  return parsed->String();
}

ProxyFunc ProxyFromEnvironment() {
  ProxyEnvironment env = ProxyEnvironment::FromProcess();
  if (env.http_proxy.empty() && env.https_proxy.empty()) return nullptr;
  return [env](const Url& url) { return env.ProxyFor(url); };
}

// ---------------------------------------------------------------------------
// The pool: one libcurl multi handle per connection, so that each idle connection
// is one slot that can be counted, aged and closed on its own. The connection
// lives in the multi handle's cache; every request gets a fresh easy handle,
// because libcurl 7.88 keeps a stale pointer in a reused one's header state (a
// reply whose first header line is folded then reads freed memory).

namespace internal {

struct HttpSlot {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;  // Only while a transfer runs on the slot.
  std::string key;
  Clock::time_point idle_since;
  // The slot's open sockets (its cached connection, and those being made),
  // kept by libcurl's open and close callbacks on the thread driving the slot.
  std::vector<curl_socket_t> sockets;

  HttpSlot() = default;
  HttpSlot(const HttpSlot&) = delete;
  HttpSlot& operator=(const HttpSlot&) = delete;
  ~HttpSlot() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

// THREAD-SAFETY: Acquire and Release may be called from any thread.
class HttpPool {
 public:
  explicit HttpPool(const HttpClientOptions& options)
      : max_idle_(options.max_idle_conns),
        max_idle_per_host_(options.max_idle_conns_per_host > 0 ? options.max_idle_conns_per_host : 2),
        idle_timeout_(options.idle_conn_timeout) {
    EnsureCurlInit();
    share_ = curl_share_init();
    if (share_ != nullptr) {
      curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &HttpPool::Lock);
      curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &HttpPool::Unlock);
      curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    if (!options.extra_ca_file.empty()) LoadCaFile(options.extra_ca_file);
  }

  ~HttpPool() {
    idle_.clear();
    for (X509* cert : extra_cas_) X509_free(cert);
    if (share_ != nullptr) curl_share_cleanup(share_);
  }

  CURLSH* share() const { return share_; }
  const std::optional<Error>& ca_error() const { return ca_error_; }
  const std::vector<X509*>& extra_cas() const { return extra_cas_; }

  Result<std::unique_ptr<HttpSlot>> Acquire(const std::string& key) {
    std::vector<std::unique_ptr<HttpSlot>> expired;
    std::unique_ptr<HttpSlot> found;
    {
      std::lock_guard lock(mu_);
      Clock::time_point now = Clock::now();
      for (auto it = idle_.begin(); it != idle_.end();) {
        if (idle_timeout_.count() > 0 && now - (*it)->idle_since >= idle_timeout_) {
          expired.push_back(std::move(*it));
          it = idle_.erase(it);
        } else {
          ++it;
        }
      }
      // The most recently used connection is the likeliest to be alive.
      for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
        if ((*it)->key == key) {
          found = std::move(*it);
          idle_.erase(std::next(it).base());
          break;
        }
      }
    }
    if (found) return found;
    auto slot = std::make_unique<HttpSlot>();
    slot->multi = curl_multi_init();
    if (slot->multi == nullptr) return Failf("curl: cannot create a transfer handle");
    curl_multi_setopt(slot->multi, CURLMOPT_MAXCONNECTS, 1L);
    slot->key = key;
    return slot;
  }

  void Release(std::unique_ptr<HttpSlot> slot) {
    // The server may have closed the connection with its answer.
    if (slot->sockets.empty()) return;
    std::unique_ptr<HttpSlot> evicted;
    {
      std::lock_guard lock(mu_);
      int same = 0;
      for (const auto& s : idle_)
        if (s->key == slot->key) ++same;
      if (same >= max_idle_per_host_) return;  // |slot| closes on the way out
      if (max_idle_ > 0 && static_cast<int>(idle_.size()) >= max_idle_) {
        evicted = std::move(idle_.front());
        idle_.pop_front();
      }
      slot->idle_since = Clock::now();
      idle_.push_back(std::move(slot));
    }
  }

  void CloseIdle() {
    std::deque<std::unique_ptr<HttpSlot>> closing;
    {
      std::lock_guard lock(mu_);
      closing.swap(idle_);
    }
  }

  size_t IdleCount() const {
    std::lock_guard lock(mu_);
    return idle_.size();
  }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<HttpPool*>(self)->share_mu_[Index(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<HttpPool*>(self)->share_mu_[Index(data)].unlock();
  }
  static size_t Index(curl_lock_data data) {
    size_t i = static_cast<size_t>(data);
    return i < kLocks ? i : 0;
  }

  void LoadCaFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      ca_error_ = Error::FromErrno(errno, fmt::format("open CA file {}", path));
      return;
    }
    while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) extra_cas_.push_back(cert);
    std::fclose(f);
    if (extra_cas_.empty()) ca_error_ = Error(fmt::format("CA file {} holds no PEM certificate", path));
  }

  static constexpr size_t kLocks = CURL_LOCK_DATA_LAST + 1;
  std::array<std::mutex, kLocks> share_mu_;

  // Immutable after construction.
  const int max_idle_;
  const int max_idle_per_host_;
  const Ms idle_timeout_;
  CURLSH* share_ = nullptr;
  std::vector<X509*> extra_cas_;
  std::optional<Error> ca_error_;

  mutable std::mutex mu_;
  // Guarded by mu_. Oldest first.
  std::deque<std::unique_ptr<HttpSlot>> idle_;
};

// Lets a context's cancel hook wake a transfer's poll from another thread while
// the transfer may be tearing down.
struct Waker {
  std::mutex mu;
  CURLM* multi = nullptr;  // Guarded by mu.
  void Wake() {
    std::lock_guard lock(mu);
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
};

struct TransferLimits {
  Clock::time_point deadline = Clock::time_point::max();  // whole request
  Ms whole{0};
  Ms connect{0};
  Ms tls{0};
  Ms response_header{0};
  int64_t body_cap = 0;  // 0: none
};

// One HTTP exchange on one slot, driven by the thread that reads it.
class HttpTransfer {
 public:
  HttpTransfer(std::shared_ptr<HttpPool> pool, std::unique_ptr<HttpSlot> slot, const Context& ctx,
               TransferLimits limits)
      : pool_(std::move(pool)), slot_(std::move(slot)), ctx_(ctx), limits_(limits), cap_(limits.body_cap) {}

  ~HttpTransfer() { Finish(false); }

  Status Start(const HttpRequest& request, const Url& url, const std::string& proxy,
               const HttpClientOptions& options) {
    slot_->easy = curl_easy_init();
    if (slot_->easy == nullptr) return Failf("curl: cannot create a transfer handle");
    CURL* e = slot_->easy;
    body_ = request.body;
    is_https_ = url.scheme == "https";
    is_head_ = request.method == "HEAD";

    Url target = url;
    target.fragment.clear();
    target.raw_fragment.clear();
    url_text_ = target.String();

    curl_easy_setopt(e, CURLOPT_URL, url_text_.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_);
    errbuf_[0] = '\0';
    if (pool_->share() != nullptr) curl_easy_setopt(e, CURLOPT_SHARE, pool_->share());
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                     options.http2 ? static_cast<long>(CURL_HTTP_VERSION_2TLS) : static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (options.keep_alive.count() > 0) {
      long secs = std::max<long>(1, static_cast<long>(options.keep_alive.count() / 1000));
      curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
      curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, secs);
      curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, secs);
    }
    if (options.idle_conn_timeout.count() > 0)
      curl_easy_setopt(e, CURLOPT_MAXAGE_CONN,
                       std::max<long>(1, static_cast<long>(options.idle_conn_timeout.count() / 1000)));
    // libcurl's connect limit covers the TLS handshake too; ours are checked in
    // the poll loop with their own messages, so libcurl's is only a backstop.
    if (limits_.connect.count() > 0) {
      long ms = static_cast<long>(limits_.connect.count() + limits_.tls.count() + 1000);
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms);
    }
    if (!pool_->extra_cas().empty()) {
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &HttpTransfer::OnSslContext);
      curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, pool_.get());
    }

    // Method and body.
    bool posts = false;
    if (request.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET" && body_.empty()) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (!body_.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
      posts = true;
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_.data());
      if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // Headers: the caller's as given, and none of libcurl's defaults that the
    // caller did not ask for.
    for (const auto& f : request.headers) {
      std::string line = f.value.empty() ? f.name + ";" : f.name + ": " + f.value;
      header_list_ = curl_slist_append(header_list_, line.c_str());
    }
    auto add_default = [&](const char* line) { header_list_ = curl_slist_append(header_list_, line); };
    if (!request.headers.Has("Accept")) add_default("Accept:");
    if (!request.headers.Has("Expect")) add_default("Expect:");
    if (posts && !request.headers.Has("Content-Type")) add_default("Content-Type:");
    if (!request.headers.Has("User-Agent")) {
      if (options.user_agent.empty()) {
        add_default("User-Agent:");
      } else {
        user_agent_ = "User-Agent: " + options.user_agent;
        add_default(user_agent_.c_str());
      }
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list_);
    // Like browsers, ask for gzip and undo it, unless the caller negotiates the
    // encoding or asks for a byte range (whose offsets must mean raw bytes).
    if (!is_head_ && !request.headers.Has("Accept-Encoding") && !request.headers.Has("Range")) {
      curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
      decodes_ = true;
    } else {
      curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    }

    // Our own sockets, so the poll loop can tell a finished TCP connect from a
    // TLS handshake still under way.
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &HttpTransfer::OnOpenSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, slot_.get());
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &HttpTransfer::OnCloseSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, slot_.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);

    if (CURLMcode mc = curl_multi_add_handle(slot_->multi, e); mc != CURLM_OK)
      return Failf("curl: {}", curl_multi_strerror(mc));
    added_ = true;
    start_ = Clock::now();

    waker_ = std::make_shared<Waker>();
    waker_->multi = slot_->multi;
    unhook_ = ctx_.AfterCancel([w = waker_] { w->Wake(); });
    return Ok();
  }

  // Runs the transfer until the final response's headers are in.
  Status AwaitHeaders() {
    return Drive([this] { return headers_done_; });
  }

  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  Headers& headers() { return headers_; }
  bool decoded() const { return decodes_; }


  Result<size_t> Read(char* buf, size_t n) {
    if (n == 0) return size_t{0};
    if (cap_exceeded_) return Fail(ResultOfDone().error());
    RETURN_IF_ERROR(CheckLimits());
    RETURN_IF_ERROR(Drive([this] { return read_pos_ < pending_.size() || cap_exceeded_; }));
    if (cap_exceeded_) return Fail(ResultOfDone().error());
    if (read_pos_ >= pending_.size()) {
      // The transfer ended and everything it brought was handed out.
      RETURN_IF_ERROR(ResultOfDone());
      return size_t{0};
    }
    size_t take = std::min(n, pending_.size() - read_pos_);
    std::memcpy(buf, pending_.data() + read_pos_, take);
    read_pos_ += take;
    if (read_pos_ == pending_.size()) {
      pending_.clear();
      read_pos_ = 0;
    }
    if (paused_ && pending_.size() - read_pos_ < kHighWater) {
      paused_ = false;
      curl_easy_pause(slot_->easy, CURLPAUSE_CONT);
    }
    return take;
  }

  // Hands the slot back to the pool when the exchange completed cleanly, else
  // closes its connection.
  void Finish(bool allow_reuse) {
    if (!slot_) return;
    if (unhook_) {
      unhook_();
      unhook_ = nullptr;
    }
    if (waker_) {
      std::lock_guard lock(waker_->mu);
      waker_->multi = nullptr;
    }
    bool reuse = allow_reuse && done_ && curl_code_ == CURLE_OK && !failed_;
    if (added_) {
      curl_multi_remove_handle(slot_->multi, slot_->easy);
      added_ = false;
    }
    if (slot_->easy != nullptr) {
      // The connection stays in the multi handle's cache.
      curl_easy_cleanup(slot_->easy);
      slot_->easy = nullptr;
    }
    if (header_list_ != nullptr) {
      curl_slist_free_all(header_list_);
      header_list_ = nullptr;
    }
    if (reuse) pool_->Release(std::move(slot_));
    slot_.reset();
  }

  // Reads the rest of a redirect's body (a little of it) so the connection can
  // be reused; a larger body closes the connection instead.
  void DrainAndFinish(int64_t content_length) {
    if (!done_ && (content_length < 0 || content_length > static_cast<int64_t>(kDrainLimit))) {
      Finish(false);
      return;
    }
    // A server that promised a short body and stalls should not hold the chain.
    limits_.deadline = std::min(limits_.deadline, Clock::now() + Ms(200));
    draining_ = true;
    received_ = 0;
    pending_.clear();
    read_pos_ = 0;
    if (paused_) {
      paused_ = false;
      curl_easy_pause(slot_->easy, CURLPAUSE_CONT);
    }
    auto st = Drive([] { return false; });
    Finish(st.has_value() && !drain_overflow_);
  }


 private:
  template <typename Pred>
  Status Drive(Pred ready) {
    while (true) {
      if (ready()) return Ok();
      if (done_) return ResultOfDone();
      RETURN_IF_ERROR(CheckLimits());
      int running = 0;
      CURLMcode mc = curl_multi_perform(slot_->multi, &running);
      if (mc != CURLM_OK) {
        failed_ = true;
        return Failf("curl: {}", curl_multi_strerror(mc));
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(slot_->multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          done_ = true;
          curl_code_ = msg->data.result;
        }
      }
      if (ready() || done_) continue;
      RETURN_IF_ERROR(CheckLimits());
      int wait_ms = NextWaitMs();
      curl_multi_poll(slot_->multi, nullptr, 0, wait_ms, nullptr);
    }
  }

  Status ResultOfDone() {
    if (bad_status_line_) {
      failed_ = true;
      return Failf("malformed HTTP status line {}", Quote(*bad_status_line_));
    }
    if (cap_exceeded_) {
      failed_ = true;
      return Failf("response body exceeds the limit of {} bytes", cap_);
    }
    if (curl_code_ == CURLE_OK) {
      if (!headers_done_) {
        failed_ = true;
        return Failf("server closed the connection before the response headers");
      }
      return Ok();
    }
    failed_ = true;
    std::string detail = errbuf_[0] != '\0' ? std::string(errbuf_) : std::string(curl_easy_strerror(curl_code_));
    ErrorCode code = curl_code_ == CURLE_OPERATION_TIMEDOUT ? ErrorCode::kDeadlineExceeded : ErrorCode::kOther;
    return Fail(Error(code, detail));
  }

  long InfoUs(CURLINFO info) const {
    curl_off_t v = 0;
    curl_easy_getinfo(slot_->easy, info, &v);
    return static_cast<long>(v);
  }

  // The context and the time limits, each with its own message.
  Status CheckLimits() {
    if (auto err = ctx_.Err()) {
      failed_ = true;
      return Fail(*err);
    }
    Clock::time_point now = Clock::now();
    if (now >= limits_.deadline) {
      failed_ = true;
      return Failf(ErrorCode::kDeadlineExceeded, "request timed out after {}{}", FormatDuration(limits_.whole),
                   headers_done_ ? " while reading the body" : "");
    }
    if (headers_done_) return Ok();
    // A reused connection skips straight to the pre-transfer mark.
    long pretransfer = InfoUs(CURLINFO_PRETRANSFER_TIME_T);
    if (!connected_) {
      if (pretransfer > 0 || SocketConnected()) {
        connected_ = true;
        connected_at_ = now;
      } else if (limits_.connect.count() > 0 && now - start_ >= limits_.connect) {
        failed_ = true;
        return Failf(ErrorCode::kDeadlineExceeded, "connect timed out after {}", FormatDuration(limits_.connect));
      }
    }
    if (connected_ && !secured_) {
      if (!is_https_ || pretransfer > 0 || InfoUs(CURLINFO_APPCONNECT_TIME_T) > 0) {
        secured_ = true;
      } else if (limits_.tls.count() > 0 && now - connected_at_ >= limits_.tls) {
        failed_ = true;
        return Failf(ErrorCode::kDeadlineExceeded, "TLS handshake timed out after {}", FormatDuration(limits_.tls));
      }
    }
    if (limits_.response_header.count() > 0) {
      if (!written_ && pretransfer > 0) {
        curl_off_t sent = 0;
        curl_easy_getinfo(slot_->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        if (static_cast<size_t>(sent) >= body_.size()) {
          written_ = true;
          written_at_ = now;
        }
      }
      if (written_ && now - written_at_ >= limits_.response_header) {
        failed_ = true;
        return Failf(ErrorCode::kDeadlineExceeded, "timed out awaiting response headers after {}",
                     FormatDuration(limits_.response_header));
      }
    }
    return Ok();
  }

  int NextWaitMs() const {
    Clock::time_point now = Clock::now();
    Clock::time_point next = now + Ms(1000);
    auto consider = [&](Clock::time_point t) { next = std::min(next, t); };
    consider(limits_.deadline);
    if (!headers_done_) {
      if (!connected_ && limits_.connect.count() > 0) consider(start_ + limits_.connect);
      if (connected_ && !secured_ && limits_.tls.count() > 0) consider(connected_at_ + limits_.tls);
      if (limits_.response_header.count() > 0) {
        // The moment the request is fully written is only seen by looking.
        if (!written_) consider(now + Ms(20));
        else consider(written_at_ + limits_.response_header);
      }
    }
    auto ms = std::chrono::duration_cast<Ms>(next - now).count() + 1;
    return static_cast<int>(std::clamp<long>(ms, 1, 1000));
  }

  bool SocketConnected() const {
    for (curl_socket_t fd : slot_->sockets) {
      sockaddr_storage peer{};
      socklen_t len = sizeof peer;
      if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) return true;
    }
    return false;
  }

  static curl_socket_t OnOpenSocket(void* slot, curlsocktype, curl_sockaddr* addr) {
    auto* s = static_cast<HttpSlot*>(slot);
#ifdef _WIN32
    curl_socket_t fd = ::socket(addr->family, addr->socktype, addr->protocol);
#else
    curl_socket_t fd = ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
#endif
    if (fd != CURL_SOCKET_BAD) s->sockets.push_back(fd);
    return fd;
  }

  // A connection outlives its transfer in the slot's cache and may be closed as
  // late as the slot's destruction, so the list lives in the slot.
  static int OnCloseSocket(void* slot, curl_socket_t fd) {
    auto* s = static_cast<HttpSlot*>(slot);
    s->sockets.erase(std::remove(s->sockets.begin(), s->sockets.end(), fd), s->sockets.end());
#ifdef _WIN32
    return ::closesocket(fd);
#else
    return ::close(fd);
#endif
  }

  static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    size_t len = size * n;
    t->HeaderLine(std::string_view(data, len));
    return t->bad_status_line_ ? 0 : len;  // 0 aborts the transfer
  }

  void HeaderLine(std::string_view line) {
    if (headers_done_) return;  // trailers
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      headers_ = Headers();
      size_t sp = line.find(' ');
      status_ = 0;
      reason_.clear();
      if (sp != std::string_view::npos) {
        std::string_view rest = line.substr(sp + 1);
        size_t sp2 = rest.find(' ');
        // Three digits, as the protocol has it; libcurl lets longer ones through
        // on some lines, and those must not overflow into another code. What
        // follows them is libcurl's to judge (it takes "200\tOK").
        std::string_view code = rest.substr(0, std::min(rest.find_first_not_of("0123456789"), rest.size()));
        if (code.size() == 3) {
          status_ = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
        } else {
          bad_status_line_ = std::string(line);
          return;
        }
        if (sp2 != std::string_view::npos) reason_ = std::string(Trim(rest.substr(sp2 + 1)));
      }
      if (reason_.empty()) reason_ = std::string(HttpStatusText(status_));
      return;
    }
    if (line.empty()) {
      if (status_ >= 200) headers_done_ = true;
      return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
      // An obsolete folded line continues the previous field.
      Headers rebuilt;
      auto fields = headers_.Fields();
      fields.back().value += " " + std::string(Trim(line));
      for (auto& f : fields) rebuilt.Add(f.name, f.value);
      headers_ = std::move(rebuilt);
      return;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    headers_.Add(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
  }

  static size_t OnWrite(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    size_t len = size * n;
    if (t->pending_.size() - t->read_pos_ >= kHighWater && !t->draining_) {
      t->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (t->draining_ && t->received_ + static_cast<int64_t>(len) > static_cast<int64_t>(kDrainLimit)) {
      t->drain_overflow_ = true;
      return 0;
    }
    t->received_ += static_cast<int64_t>(len);
    if (t->draining_) return len;
    if (t->cap_ > 0 && t->received_ > t->cap_) {
      t->cap_exceeded_ = true;
      return 0;  // aborts the transfer
    }
    t->pending_.append(data, len);
    return len;
  }

  static CURLcode OnSslContext(CURL*, void* ssl_ctx, void* pool) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    for (X509* cert : static_cast<HttpPool*>(pool)->extra_cas()) X509_STORE_add_cert(store, cert);
    return CURLE_OK;
  }

  std::shared_ptr<HttpPool> pool_;
  std::unique_ptr<HttpSlot> slot_;
  Context ctx_;
  TransferLimits limits_;
  std::shared_ptr<Waker> waker_;
  std::function<bool()> unhook_;

  std::string url_text_;
  std::string body_;
  std::string user_agent_;
  curl_slist* header_list_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE] = {};
  bool added_ = false;
  bool is_https_ = false;
  bool is_head_ = false;
  bool decodes_ = false;

  Clock::time_point start_;
  bool connected_ = false;
  Clock::time_point connected_at_;
  bool secured_ = false;
  bool written_ = false;
  Clock::time_point written_at_;

  int status_ = 0;
  std::string reason_;
  Headers headers_;
  bool headers_done_ = false;
  std::optional<std::string> bad_status_line_;

  std::string pending_;
  size_t read_pos_ = 0;
  bool paused_ = false;
  int64_t received_ = 0;
  int64_t cap_ = 0;
  bool cap_exceeded_ = false;
  bool draining_ = false;
  bool drain_overflow_ = false;

  bool done_ = false;
  bool failed_ = false;
  CURLcode curl_code_ = CURLE_OK;
};

}  // namespace internal

// ---------------------------------------------------------------------------
// HttpStream

HttpStream::HttpStream(std::unique_ptr<internal::HttpTransfer> transfer, HttpResponse head, int64_t content_length,
                       std::string error_prefix)
    : transfer_(std::move(transfer)),
      head_(std::move(head)),
      content_length_(content_length),
      error_prefix_(std::move(error_prefix)) {}

HttpStream::~HttpStream() { Close(); }

void HttpStream::Close() {
  if (!transfer_) return;
  // A transfer libcurl finished left its connection clean, read or not.
  transfer_->Finish(true);
  transfer_.reset();
}

Result<size_t> HttpStream::Read(char* buf, size_t n) {
  if (!transfer_) {
    if (closed_at_end_) return size_t{0};
    return Failf(ErrorCode::kClosed, "read on closed response body");
  }
  auto r = transfer_->Read(buf, n);
  if (!r) {
    Error err = Error::Wrap(r.error(), error_prefix_);
    transfer_->Finish(false);
    transfer_.reset();
    return Fail(err);
  }
  if (*r == 0) {
    // The body is complete: the connection goes back to the pool at once.
    transfer_->Finish(true);
    transfer_.reset();
    closed_at_end_ = true;
  }
  return r;
}

Status HttpStream::WriteTo(const std::function<Status(std::string_view)>& sink) {
  if (closed_at_end_) return Ok();
  std::string buf(64 * 1024, '\0');
  while (true) {
    ASSIGN_OR_RETURN(size_t n, Read(buf.data(), buf.size()));
    if (n == 0) return Ok();
    if (auto st = sink(std::string_view(buf.data(), n)); !st) {
      Close();
      return st;
    }
  }
}

Result<std::string> HttpStream::ReadAll() {
  std::string out;
  if (content_length_ > 0) out.reserve(static_cast<size_t>(std::min<int64_t>(content_length_, 64 << 20)));
  RETURN_IF_ERROR(WriteTo([&](std::string_view piece) {
    out.append(piece);
    return Ok();
  }));
  return out;
}

Result<std::string> HttpStream::ReadUpTo(size_t n) {
  std::string out;
  if (closed_at_end_) return out;
  out.resize(n);
  size_t got = 0;
  while (got < n) {
    ASSIGN_OR_RETURN(size_t k, Read(out.data() + got, n - got));
    if (k == 0) break;
    got += k;
  }
  out.resize(got);
  return out;
}

// ---------------------------------------------------------------------------
// HttpClient

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)), pool_(std::make_shared<internal::HttpPool>(options_)) {}

HttpClient::HttpClient(HttpClientOptions options, std::shared_ptr<internal::HttpPool> pool)
    : options_(std::move(options)), pool_(std::move(pool)) {}

HttpClient::~HttpClient() = default;

std::unique_ptr<HttpClient> HttpClient::SharingConnections(HttpClientOptions options) const {
  options.extra_ca_file = options_.extra_ca_file;
  options.max_idle_conns = options_.max_idle_conns;
  options.max_idle_conns_per_host = options_.max_idle_conns_per_host;
  options.idle_conn_timeout = options_.idle_conn_timeout;
  return std::unique_ptr<HttpClient>(new HttpClient(std::move(options), pool_));
}

void HttpClient::CloseIdleConnections() { pool_->CloseIdle(); }

size_t HttpClient::IdleConnections() const { return pool_->IdleCount(); }

Result<HttpResponse> HttpClient::Get(const Context& ctx, std::string url) {
  HttpRequest req;
  req.url = std::move(url);
  return Do(ctx, std::move(req));
}

Result<HttpResponse> HttpClient::Do(const Context& ctx, HttpRequest request) {
  ASSIGN_OR_RETURN(std::unique_ptr<HttpStream> stream, Open(ctx, std::move(request)));
  HttpResponse response = stream->head();
  ASSIGN_OR_RETURN(response.body, stream->ReadAll());
  return response;
}

namespace {

std::string ErrorPrefix(std::string_view method, const Url* url, std::string_view raw) {
  return fmt::format("{} {}", method, Quote(url != nullptr ? url->Redacted() : std::string(raw)));
}

Status ValidateRequest(const HttpRequest& req) {
  if (!IsToken(req.method)) return Failf(ErrorCode::kInvalidArgument, "invalid method {}", Quote(req.method));
  for (const auto& f : req.headers) {
    if (!IsToken(f.name)) return Failf(ErrorCode::kInvalidArgument, "invalid header field name {}", Quote(f.name));
    if (HasLineBreak(f.value))
      return Failf(ErrorCode::kInvalidArgument, "invalid header field value for {}", Quote(f.name));
  }
  return Ok();
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<std::unique_ptr<HttpStream>> HttpClient::Open(const Context& ctx, HttpRequest request) {
  if (request.method.empty()) request.method = "GET";
  auto first_url = Url::Parse(request.url);
  std::string prefix = ErrorPrefix(request.method, first_url ? &*first_url : nullptr, request.url);
  if (!first_url) return Fail(Error::Wrap(ErrorCode::kInvalidArgument, first_url.error(), prefix));
  if (auto st = ValidateRequest(request); !st) return Fail(Error::Wrap(st.error(), prefix));
  if (pool_->ca_error()) return Fail(Error::Wrap(*pool_->ca_error(), prefix));

  internal::TransferLimits limits;
  limits.whole = options_.timeout;
  if (options_.timeout.count() > 0) limits.deadline = std::chrono::steady_clock::now() + options_.timeout;
  limits.connect = options_.connect_timeout;
  limits.tls = options_.tls_handshake_timeout;
  limits.response_header = options_.response_header_timeout;
  const int64_t cap = request.max_body_bytes.value_or(options_.max_body_bytes);
  limits.body_cap = cap;

  std::vector<HttpRequest> via;
  std::vector<std::string> dropped;  // credential headers gone for the rest of the chain
  Url url = *first_url;
  HttpRequest current = std::move(request);
  while (true) {
    std::string hop_prefix = ErrorPrefix(via.empty() ? current.method : via.front().method, &url, current.url);
    if (url.scheme != "http" && url.scheme != "https")
      return Failf(ErrorCode::kInvalidArgument, "{}: unsupported protocol scheme {}", hop_prefix, Quote(url.scheme));
    if (url.Hostname().empty()) return Failf(ErrorCode::kInvalidArgument, "{}: no host in request URL", hop_prefix);
    if (auto err = ctx.Err()) return Fail(Error::Wrap(*err, hop_prefix));

    std::string proxy;
    if (options_.proxy && !IsLoopbackHost(url.Hostname())) {
      auto chosen = options_.proxy(url);
      if (!chosen) return Fail(Error::Wrap(chosen.error(), hop_prefix));
      proxy = *chosen;
    }
    auto slot = pool_->Acquire(url.Origin() + "|" + proxy);
    if (!slot) return Fail(Error::Wrap(slot.error(), hop_prefix));
    auto transfer = std::make_unique<internal::HttpTransfer>(pool_, std::move(*slot), ctx, limits);
    if (auto st = transfer->Start(current, url, proxy, options_); !st) return Fail(Error::Wrap(st.error(), hop_prefix));
    if (auto st = transfer->AwaitHeaders(); !st) return Fail(Error::Wrap(st.error(), hop_prefix));
    via.push_back(current);

    const int status = transfer->status();
    std::string location = transfer->headers().Get("Location");
    if (IsRedirect(status) && !location.empty()) {
      auto target = url.Resolve(location);
      if (!target)
        return Fail(Error::Wrap(target.error(), fmt::format("{}: failed to parse Location header {}", hop_prefix,
                                                            Quote(location))));
      HttpRequest next;
      next.method = current.method;
      next.headers = current.headers;
      next.body = current.body;
      next.max_body_bytes = current.max_body_bytes;
      if (status == 301 || status == 302 || status == 303) {
        // As browsers do: anything but HEAD becomes a GET without a body.
        if (current.method != "HEAD") next.method = "GET";
        if (!next.body.empty()) {
          next.body.clear();
          next.headers.Del("Content-Type");
          next.headers.Del("Content-Length");
        }
      }
      target->fragment.clear();
      target->raw_fragment.clear();
      next.url = target->String();
      if (!SameOrigin(*first_url, *target))
        for (const auto& name : options_.credential_headers)
          if (next.headers.Del(name) > 0) dropped.push_back(name);
      for (const auto& name : dropped) next.headers.Del(name);

      const RedirectPolicy& policy = options_.redirect_policy;
      auto action = policy ? policy(next, via) : DefaultRedirectPolicy(next, via);
      if (!action) {
        transfer->Finish(false);
        return Fail(Error::Wrap(action.error(), ErrorPrefix(via.front().method, &*target, next.url)));
      }
      if (*action == RedirectAction::kFollow) {
        if (auto st = ValidateRequest(next); !st) return Fail(Error::Wrap(st.error(), hop_prefix));
        int64_t hop_length = -1;
        if (std::string cl = transfer->headers().Get("Content-Length"); !cl.empty() && cl.size() < 12 &&
            cl.find_first_not_of("0123456789") == std::string::npos)
          hop_length = std::stoll(cl);
        if (current.method == "HEAD") hop_length = 0;
        transfer->DrainAndFinish(hop_length);
        current = std::move(next);
        url = *target;
        continue;
      }
    }

    // The final response.
    HttpResponse head;
    head.status = status;
    head.reason = transfer->reason();
    head.headers = transfer->headers();
    head.final_url = url.String();
    int64_t length = -1;
    if (transfer->decoded() && EqualFoldAscii(head.headers.Get("Content-Encoding"), "gzip")) {
      // The body is handed out decoded, so these described something else.
      head.headers.Del("Content-Encoding");
      head.headers.Del("Content-Length");
    } else if (std::string cl = head.headers.Get("Content-Length"); !cl.empty() && current.method != "HEAD") {
      length = 0;
      for (char c : cl) {
        if (c < '0' || c > '9' || length > (int64_t{1} << 56)) {
          length = -1;
          break;
        }
        length = length * 10 + (c - '0');
      }
    }
    if (cap > 0 && length > cap)
      return Failf("{}: response body of {} bytes exceeds the limit of {} bytes", hop_prefix, length, cap);
    std::string body_prefix = ErrorPrefix(via.front().method, &url, head.final_url);
    return std::unique_ptr<HttpStream>(new HttpStream(std::move(transfer), std::move(head), length, body_prefix));
  }
}

}  // namespace vesk
