// The transfer and the connection pool: one libcurl exchange per request,
// driven by the thread that reads it, over connections kept per origin.
#include "framework/base/http_transfer.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/base/cancel_hook.h"
#include "framework/base/http_parse.h"
#include "framework/base/http_sockets.h"
#include "framework/base/quote.h"
#include "framework/base/str_util.h"

namespace vesk {

namespace {

using internal::Clock;
using internal::Ms;

// Bytes kept waiting for the reader before the transfer is paused.
constexpr size_t kHighWater = 256 * 1024;
// How much of a redirect's body is read so its connection can be reused.
constexpr size_t kDrainLimit = 2048;

// "25s", "1.5s", "300ms": as durations are usually written in our messages.
std::string FormatDuration(Ms d) {
  auto ms = d.count();
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  if (ms < 1000) return fmt::format("{}ms", ms);
  std::string s = fmt::format("{:.3f}", static_cast<double>(ms) / 1000.0);
  while (s.back() == '0') s.pop_back();
  return s + "s";
}

// libcurl connects to port 1080 when a proxy is named without one, whatever its
// kind. An HTTP proxy named so listens on 80, as the proxy variables and the
// desktop settings mean it; libcurl already takes 443 for an HTTPS proxy, and
// 1080 is right for SOCKS. A name without a scheme is an HTTP proxy to libcurl.
bool IsHttpProxy(std::string_view proxy) {
  size_t sep = proxy.find("://");
  return sep == std::string_view::npos || EqualFoldAscii(proxy.substr(0, sep), "http");
}

void EnsureCurlInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One content coding undone as the body arrives. libcurl's own decoder takes a
// gzip or deflate stream that stops short for a whole body, so a body cut off
// where nothing else frames it (a reply that ends with its connection) would
// read as complete; here the end of the compressed stream is required.
class Inflater {
 public:
  // |gzip|: gzip or zlib framing; otherwise deflate, zlib framing or, as some
  // servers send it, none.
  explicit Inflater(bool gzip) : gzip_(gzip) {}
  ~Inflater() {
    if (ready_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Feeds |in|, handing decoded pieces to |out| (false from it stops). An empty
  // text on success, else why the stream is bad.
  template <typename Out>
  std::string Feed(std::string_view in, Out&& out) {
    if (!in.empty()) fed_ = true;
    if (!gzip_ && !ready_) {
      // A zlib header is two bytes whose big-endian value is a multiple of 31
      // with the deflate method; anything else is taken for a bare stream.
      head_.append(in);
      if (head_.size() < 2) return {};
      const auto b0 = static_cast<unsigned char>(head_[0]), b1 = static_cast<unsigned char>(head_[1]);
      raw_ = (b0 & 0x0f) != 8 || (b0 * 256 + b1) % 31 != 0;
      std::string first = std::move(head_);
      head_.clear();
      if (std::string err = Init(); !err.empty()) return err;
      return Run(first, out);
    }
    if (!ready_) {
      if (std::string err = Init(); !err.empty()) return err;
    }
    return Run(in, out);
  }

  // The stream was whole: nothing fed, or fed to its end.
  bool Complete() const { return !fed_ || ended_; }

 private:
  std::string Init() {
    const int bits = gzip_ ? 15 + 32 : (raw_ ? -15 : 15);
    if (inflateInit2(&z_, bits) != Z_OK) return "cannot start the decoder";
    ready_ = true;
    return {};
  }

  template <typename Out>
  std::string Run(std::string_view in, Out& out) {
    unsigned char buf[16384];
    while (!in.empty()) {
      if (ended_) {
        // Another gzip member may follow; nothing may follow a deflate stream.
        if (!gzip_) return "data after the end of the compressed stream";
        inflateReset(&z_);
        ended_ = false;
      }
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
      z_.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), 1u << 30));
      const size_t offered = z_.avail_in;
      int rc;
      do {
        z_.next_out = buf;
        z_.avail_out = sizeof buf;
        rc = inflate(&z_, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
          return z_.msg != nullptr ? std::string(z_.msg) : fmt::format("inflate error {}", rc);
        const size_t made = sizeof buf - z_.avail_out;
        if (made > 0 && !out(std::string_view(reinterpret_cast<char*>(buf), made))) return {};
        if (rc == Z_STREAM_END) ended_ = true;
        // A full buffer may leave output inside zlib with the input all taken.
      } while (!ended_ && (z_.avail_in > 0 || z_.avail_out == 0) && rc != Z_BUF_ERROR);
      in.remove_prefix(offered - z_.avail_in);
      if (!ended_ && z_.avail_in > 0) return "the decoder is stuck";
    }
    return {};
  }

  const bool gzip_;
  bool raw_ = false;
  bool ready_ = false;
  bool fed_ = false;
  bool ended_ = false;
  std::string head_;
  z_stream z_{};
};

}  // namespace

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
  // The connection runs HTTP/2, whose peer may send frames while it is idle.
  bool multiplexed = false;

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
    }
    while (std::unique_ptr<HttpSlot> found = TakeIdle(key)) {
      // An HTTP/1 peer has nothing to say between exchanges: bytes waiting now
      // (a late 408, a reply to nothing) would be read as the next request's
      // answer, and libcurl still counts such a connection alive.
      if (!HasUnreadInput(*found)) return found;
      expired.push_back(std::move(found));
    }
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
  // The most recently used connection is the likeliest to be alive.
  std::unique_ptr<HttpSlot> TakeIdle(const std::string& key) {
    std::lock_guard lock(mu_);
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
      if ((*it)->key == key) {
        std::unique_ptr<HttpSlot> found = std::move(*it);
        idle_.erase(std::next(it).base());
        return found;
      }
    }
    return nullptr;
  }

  static bool HasUnreadInput(const HttpSlot& slot) {
    if (slot.multiplexed) return false;
    for (curl_socket_t fd : slot.sockets)
      if (internal::SocketReadable(static_cast<std::intptr_t>(fd))) return true;
    return false;
  }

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

// One HTTP exchange on one slot, driven by the thread that reads it.
class CurlTransfer final : public HttpTransfer {
 public:
  CurlTransfer(std::shared_ptr<HttpPool> pool, std::unique_ptr<HttpSlot> slot, const Context& ctx,
               TransferLimits limits)
      : pool_(std::move(pool)), slot_(std::move(slot)), ctx_(ctx), limits_(limits), cap_(limits.body_cap) {}

  ~CurlTransfer() override { Finish(false); }

  Status Begin(const HttpRequest& request, const Url& url, const std::string& proxy,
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
    // Only a proxy string without a port of its own goes by this.
    if (!proxy.empty() && IsHttpProxy(proxy)) curl_easy_setopt(e, CURLOPT_PROXYPORT, 80L);
    // The proxy function has applied the bypass rules; libcurl would otherwise
    // read no_proxy from the environment itself, by rules of its own, and go
    // around the proxy it was given.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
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
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &CurlTransfer::OnSslContext);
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
      // The header is libcurl's; the decoding is ours (see Inflater).
      curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
      decodes_ = true;
    }
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);

    // Our own sockets, so the poll loop can tell a finished TCP connect from a
    // TLS handshake still under way.
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &CurlTransfer::OnOpenSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, slot_.get());
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &CurlTransfer::OnCloseSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, slot_.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlTransfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);

    if (CURLMcode mc = curl_multi_add_handle(slot_->multi, e); mc != CURLM_OK)
      return Failf("curl: {}", curl_multi_strerror(mc));
    added_ = true;
    start_ = Clock::now();

    // Cuts a poll short when the context ends.
    wake_ = CancelHook(ctx_, [multi = slot_->multi] { curl_multi_wakeup(multi); });
    return Ok();
  }

  // Runs the transfer until the final response's headers are in.
  Status AwaitHeaders() override {
    return Drive([this] { return head_.done(); });
  }

  int status() const override { return head_.status(); }
  const std::string& reason() const override { return head_.reason(); }
  Headers& headers() override { return head_.headers(); }
  bool decoded() const override { return decodes_; }


  Result<size_t> Read(char* buf, size_t n) override {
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
  void Finish(bool allow_reuse) override {
    if (!slot_) return;
    wake_.Withdraw();
    bool reuse = allow_reuse && done_ && curl_code_ == CURLE_OK && !failed_;
    if (added_) {
      curl_multi_remove_handle(slot_->multi, slot_->easy);
      added_ = false;
    }
    if (slot_->easy != nullptr) {
      if (reuse) {
        long version = 0;
        curl_easy_getinfo(slot_->easy, CURLINFO_HTTP_VERSION, &version);
        slot_->multiplexed = version >= CURL_HTTP_VERSION_2_0;
      }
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
  void DrainAndFinish(int64_t content_length) override {
    if (!done_ && (content_length < 0 || content_length > static_cast<int64_t>(kDrainLimit))) {
      Finish(false);
      return;
    }
    // A server that promised a short body and stalls should not hold the chain.
    limits_.deadline = std::min(limits_.deadline, Clock::now() + Ms(200));
    draining_ = true;
    received_ = 0;
    // A redirect's body is dropped, so whether its coding ends well is no matter.
    decoders_.clear();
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
    if (!decode_error_.empty()) {
      failed_ = true;
      return Failf("decoding the response body: {}", decode_error_);
    }
    if (head_.bad_status_line()) {
      failed_ = true;
      return Failf("malformed HTTP status line {}", Quote(*head_.bad_status_line()));
    }
    if (cap_exceeded_) {
      failed_ = true;
      return Failf("response body exceeds the limit of {} bytes", cap_);
    }
    if (curl_code_ == CURLE_OK) {
      if (!head_.done()) {
        failed_ = true;
        return Failf("server closed the connection before the response headers");
      }
      for (const auto& layer : decoders_) {
        if (layer->Complete()) continue;
        failed_ = true;
        return Failf("decoding the response body: compressed body ends early");
      }
      return Ok();
    }
    failed_ = true;
    std::string detail = errbuf_[0] != '\0' ? std::string(errbuf_) : std::string(curl_easy_strerror(curl_code_));
    ErrorCode code = curl_code_ == CURLE_OPERATION_TIMEDOUT ? ErrorCode::kDeadlineExceeded : ErrorCode::kOther;
    // libcurl words a refusal as "Couldn't connect to server" like any other
    // failed connect; the socket's errno tells a refusal apart.
    if (curl_code_ == CURLE_COULDNT_CONNECT && ConnectRefused()) code = ErrorCode::kConnectionRefused;
    return Fail(Error(code, detail));
  }

  bool ConnectRefused() const {
    long os_errno = 0;
    if (curl_easy_getinfo(slot_->easy, CURLINFO_OS_ERRNO, &os_errno) != CURLE_OK) return false;
#ifdef _WIN32
    constexpr long kRefused = 10061;  // WSAECONNREFUSED
#else
    constexpr long kRefused = ECONNREFUSED;
#endif
    return os_errno == kRefused;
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
                   head_.done() ? " while reading the body" : "");
    }
    if (head_.done()) return Ok();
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
    if (!head_.done()) {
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
      if (internal::SocketHasPeer(static_cast<std::intptr_t>(fd))) return true;
    }
    return false;
  }

  static curl_socket_t OnOpenSocket(void* slot, curlsocktype, curl_sockaddr* addr) {
    auto* s = static_cast<HttpSlot*>(slot);
    const auto fd = static_cast<curl_socket_t>(internal::OpenSocket(addr->family, addr->socktype, addr->protocol));
    if (fd != CURL_SOCKET_BAD) s->sockets.push_back(fd);
    return fd;
  }

  // A connection outlives its transfer in the slot's cache and may be closed as
  // late as the slot's destruction, so the list lives in the slot.
  static int OnCloseSocket(void* slot, curl_socket_t fd) {
    auto* s = static_cast<HttpSlot*>(slot);
    s->sockets.erase(std::remove(s->sockets.begin(), s->sockets.end(), fd), s->sockets.end());
    return internal::CloseSocket(static_cast<std::intptr_t>(fd));
  }

  static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    size_t len = size * n;
    t->head_.Line(std::string_view(data, len));
    return t->head_.bad_status_line() ? 0 : len;  // 0 aborts the transfer
  }

  static size_t OnWrite(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    size_t len = size * n;
    if (t->pending_.size() - t->read_pos_ >= kHighWater && !t->draining_) {
      t->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (t->draining_ && t->received_ + static_cast<int64_t>(len) > static_cast<int64_t>(kDrainLimit)) {
      t->drain_overflow_ = true;
      return 0;
    }
    if (t->draining_) {
      t->received_ += static_cast<int64_t>(len);
      return len;
    }
    if (t->decodes_ && !t->decoders_set_) t->SetUpDecoders();
    if (!t->decode_error_.empty()) return 0;
    if (t->decoders_.empty()) return t->Keep(std::string_view(data, len)) ? len : 0;
    std::string err = t->Decode(t->decoders_.size() - 1, std::string_view(data, len));
    if (!err.empty()) t->decode_error_ = std::move(err);
    return t->decode_error_.empty() && !t->cap_exceeded_ ? len : 0;  // 0 aborts the transfer
  }

  // Takes decoded body bytes within the cap.
  bool Keep(std::string_view piece) {
    received_ += static_cast<int64_t>(piece.size());
    if (cap_ > 0 && received_ > cap_) {
      cap_exceeded_ = true;
      return false;
    }
    pending_.append(piece);
    return true;
  }

  // Undoes the codings of Content-Encoding, the last applied first.
  void SetUpDecoders() {
    decoders_set_ = true;
    for (const auto& value : head_.headers().Values("Content-Encoding")) {
      std::string_view list = value;
      while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view member = internal::TrimHeaderSpace(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (member.empty() || EqualFoldAscii(member, "identity")) continue;
        if (EqualFoldAscii(member, "gzip") || EqualFoldAscii(member, "x-gzip")) {
          decoders_.push_back(std::make_unique<Inflater>(true));
        } else if (EqualFoldAscii(member, "deflate")) {
          decoders_.push_back(std::make_unique<Inflater>(false));
        } else {
          decode_error_ = fmt::format("unsupported content coding {}", Quote(member));
          return;
        }
      }
    }
  }

  // Runs |in| through decoders_[layer] and on down to the body.
  std::string Decode(size_t layer, std::string_view in) {
    std::string inner_err;
    std::string err = decoders_[layer]->Feed(in, [&](std::string_view piece) {
      if (layer == 0) return Keep(piece);
      inner_err = Decode(layer - 1, piece);
      return inner_err.empty() && !cap_exceeded_;
    });
    return !inner_err.empty() ? inner_err : err;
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
  CancelHook wake_;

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

  ResponseHead head_;

  std::string pending_;
  size_t read_pos_ = 0;
  bool paused_ = false;
  int64_t received_ = 0;
  int64_t cap_ = 0;
  bool cap_exceeded_ = false;
  bool draining_ = false;
  bool drain_overflow_ = false;
  bool decoders_set_ = false;
  std::vector<std::unique_ptr<Inflater>> decoders_;  // the last applied coding last
  std::string decode_error_;

  bool done_ = false;
  bool failed_ = false;
  CURLcode curl_code_ = CURLE_OK;
};

std::shared_ptr<HttpPool> NewHttpPool(const HttpClientOptions& options) {
  return std::make_shared<HttpPool>(options);
}
const std::optional<Error>& PoolCaError(const HttpPool& pool) { return pool.ca_error(); }
void CloseIdleConnections(HttpPool& pool) { pool.CloseIdle(); }
size_t IdleConnections(const HttpPool& pool) { return pool.IdleCount(); }

Result<std::unique_ptr<HttpTransfer>> HttpTransfer::Start(std::shared_ptr<HttpPool> pool, const std::string& key,
                                                          const Context& ctx, TransferLimits limits,
                                                          const HttpRequest& request, const Url& url,
                                                          const std::string& proxy,
                                                          const HttpClientOptions& options) {
  ASSIGN_OR_RETURN(auto slot, pool->Acquire(key));
  auto transfer = std::make_unique<CurlTransfer>(std::move(pool), std::move(slot), ctx, limits);
  RETURN_IF_ERROR(transfer->Begin(request, url, proxy, options));
  return std::unique_ptr<HttpTransfer>(std::move(transfer));
}

}  // namespace internal

}  // namespace vesk
