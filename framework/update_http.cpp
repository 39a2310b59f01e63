/*
 * Fetches update files over HTTPS, with plain HTTP allowed for loopback hosts. httpGet runs a
 * series of attempts on one shared client, bounds the wait for each response with a timer and
 * retries failures that may pass. A 200 response is wrapped in a stalledBody, which takes over the
 * attempt's cancel function and uses it when no bytes arrive for too long. progressReader can be
 * put around a reader to report how far it has come. Time limits, the test CA and the client are
 * shared state behind one mutex.
 */
#include "framework/update_http.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "framework/base/numbers.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"
#include "framework/netproxy/netproxy.h"

namespace vesk {
namespace {

using Duration = std::chrono::steady_clock::duration;

// Not recursive, so nothing that locks it may be called with it held.
std::mutex g_settings_mu;
// Guarded by g_settings_mu.
UpdaterHttpTimes g_times;
std::string g_test_ca;
// Empty until httpClient first needs it, and again after the test CA changes.
std::shared_ptr<HttpClient> g_client;

// Both redirect refusals wrap this one value, so that httpGet can tell them from
// other failures however the client wraps them.
const Error& RefusedRedirect() {
  // Never freed, so the reference stays valid during program exit.
  static const Error* e = new Error("refusing the redirect");
  return *e;
}

// Follows the causes down to the innermost error and compares that one alone, since the outer
// levels carry other texts.
bool IsRefusedRedirect(const Error& e) {
  for (const Error* level = &e; level != nullptr; level = level->Cause())
    if (level->Cause() == nullptr && *level == RefusedRedirect()) return true;
  return false;
}

// The host of |url| without its port or IPv6 brackets.
std::string HostOnly(const Url& url) {
  // "[::1]:8080" gives "::1" and "localhost:8080" gives "localhost".
  std::string_view host = url.host;
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    return std::string(host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) host = host.substr(0, colon);
  return std::string(host);
}

bool AllowedScheme(const Url& url) {
  return url.scheme == "https" || (url.scheme == "http" && isLoopback(HostOnly(url)));
}

}  // namespace

namespace internal {

// Writes the units as "1h0m0s", "1m30s", "1.5s" or "20ms"; below one second a single smaller unit
// is used.
std::string FormatDuration(Duration d) {
  using std::chrono::nanoseconds;
  int64_t ns = std::chrono::duration_cast<nanoseconds>(d).count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  // The smallest int64_t has no positive counterpart, so 1 is added before negating and again
  // afterwards as unsigned.
  uint64_t u = ns < 0 ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  // Trailing zeros of a fraction are dropped, as in "1.5s".
  auto with_fraction = [](uint64_t whole, uint64_t frac, int digits) {
    std::string s = std::to_string(whole);
    if (frac != 0) {
      // Padding keeps the zeros that count: 1050 ns is 1 whole and 50 of 1000, written "050" and
      // trimmed to "1.05µs".
      std::string f = fmt::format("{:0{}}", frac, digits);
      while (!f.empty() && f.back() == '0') f.pop_back();
      s += "." + f;
    }
    return s;
  };
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000000) return sign + with_fraction(u / 1000, u % 1000, 3) + "µs";
  if (u < 1000000000) return sign + with_fraction(u / 1000000, u % 1000000, 6) + "ms";
  uint64_t secs = u / 1000000000, frac = u % 1000000000;
  std::string s = with_fraction(secs % 60, frac, 9) + "s";
  if (secs >= 60) {
    uint64_t mins = secs / 60;
    s = std::to_string(mins % 60) + "m" + s;
    if (mins >= 60) s = std::to_string(mins / 60) + "h" + s;
  }
  return sign + s;
}

void SetUpdaterHttpTimesForTesting(UpdaterHttpTimes times) {
  std::lock_guard lock(g_settings_mu);
  g_times = std::move(times);
}

void SetUpdaterTestCaForTesting(std::string ca_file) {
  std::lock_guard lock(g_settings_mu);
  g_test_ca = std::move(ca_file);
  // The CA is fixed when a client is built, so the shared one is dropped and the next httpClient
  // call builds another.
  g_client.reset();
}

UpdaterHttpTimes CurrentUpdaterHttpTimes() {
  std::lock_guard lock(g_settings_mu);
  return g_times;
}

}  // namespace internal

bool isLoopback(std::string_view host) { return IsLoopbackHost(host); }

// Reads a Retry-After given in seconds, up to the cap. The date form, an empty value and anything
// else with a non-digit give zero, which leaves the caller's own pause in force.
Duration retryAfter(std::string_view value) {
  std::string_view t = TrimSpace(value);
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return Duration::zero();
  // Leading zeros must not count towards the length test below: "0000000005" is 5 seconds, not the
  // cap.
  t.remove_prefix(std::min(t.size(), t.find_first_not_of('0')));
  if (t.empty()) return Duration::zero();
  const Duration cap = internal::CurrentUpdaterHttpTimes().retry_after_cap;
  // More digits than any count of seconds the cap could allow: the cap.
  if (t.size() > 9) return cap;
  auto seconds = ParseDigits<int64_t>(t);
  if (!seconds) return Duration::zero();
  return std::min<Duration>(std::chrono::seconds(*seconds), cap);
}

Result<RedirectAction> checkRedirect(HttpRequest& next, std::span<const HttpRequest> via) {
  if (via.size() >= kMaxRedirectRequests)
    return Fail(Error::WithText(RefusedRedirect(), fmt::format("{}: stopped after 10", RefusedRedirect().Message())));
  auto url = Url::Parse(next.url);
  // Every hop is held to the same scheme rule as the first URL, so a redirect cannot lead from
  // HTTPS to plain HTTP on another host.
  if (url && AllowedScheme(*url)) return RedirectAction::kFollow;
  std::string shown = url ? url->Redacted() : next.url;
  return Fail(Error::WithText(RefusedRedirect(),
                              fmt::format("{} to {}: updates need HTTPS", RefusedRedirect().Message(), shown)));
}

std::shared_ptr<HttpClient> newHTTPClient() {
  // The user's proxy, from the variables or the desktop's settings.
  HttpClientOptions options = netproxy::Transport();
  options.redirect_policy = checkRedirect;
  options.user_agent = std::string(kUpdaterUserAgent);
  // The body may take as long as it keeps flowing; the stall watch ends it.
  options.timeout = HttpClientOptions::Ms(0);
  // httpGet bounds this wait with its own timer instead.
  options.response_header_timeout = HttpClientOptions::Ms(0);
  {
    std::lock_guard lock(g_settings_mu);
    options.extra_ca_file = g_test_ca;
  }
  return std::make_shared<HttpClient>(std::move(options));
}

std::shared_ptr<HttpClient> httpClient() {
  {
    std::lock_guard lock(g_settings_mu);
    if (g_client) return g_client;
  }
  // Built without the lock, as newHTTPClient takes it too. Two threads may both get here; the
  // first to store its client wins and the other's is dropped.
  auto made = newHTTPClient();
  std::lock_guard lock(g_settings_mu);
  if (!g_client) g_client = std::move(made);
  return g_client;
}

Result<std::unique_ptr<update::Body>> httpGet(const Context& ctx, const std::string& url) {
  ASSIGN_OR_RETURN(Url parsed, Url::Parse(url));
  // Messages show the URL as given, with any secret in it hidden.
  const std::string shown = RedactSecrets(url);
  if (!AllowedScheme(parsed)) return Failf("refusing to download {}: updates need HTTPS", shown);
  const UpdaterHttpTimes times = internal::CurrentUpdaterHttpTimes();
  std::shared_ptr<HttpClient> client = httpClient();
  // One first try plus one for each pause, so an empty list means no retry.
  const size_t attempts = times.retry_pauses.size() + 1;
  for (size_t attempt = 0; attempt < attempts; ++attempt) {
    const bool retry_left = attempt + 1 < attempts;
    // Each attempt needs a context of its own: a timeout cancels it for good, while the caller's
    // ctx must stay usable for the next attempt.
    auto [attempt_ctx, cancel] = WithCancel(ctx);
    HttpRequest request;
    request.url = url;
    request.headers.Set("User-Agent", std::string(kUpdaterUserAgent));

    auto fired = std::make_shared<std::atomic<bool>>(false);
    DelayedCall timer = AfterDelay(times.response_timeout, [fired, cancel = cancel] {
      fired->store(true);
      cancel();
    });
    auto opened = client->Open(attempt_ctx, std::move(request));
    // Stopped before fired is read, so that the timer does not go on to cancel a body being handed
    // out.
    timer.Cancel();

    Duration pause = Duration::zero();
    // Names the timeout instead of the bare cancellation it caused. It also replaces a response
    // that came just as the timer fired, since its context is already cancelled. If the caller
    // cancelled, that error is kept.
    if (fired->load() && !ctx.Done()) {
      opened = Fail(Error(ErrorCode::kDeadlineExceeded,
                          fmt::format("GET {}: no response within {}", shown,
                                      internal::FormatDuration(times.response_timeout))));
    }
    if (opened) {
      std::unique_ptr<HttpStream> stream = std::move(*opened);
      // The attempt's cancel function goes along with the stream, because the context has to last
      // until the body is closed.
      if (stream->status() == 200)
        return std::unique_ptr<update::Body>(newStalledBody(std::move(stream), std::move(cancel)));
      // Status and headers are copied out before the stream is closed and freed.
      const int status = stream->status();
      const std::string status_line = stream->head().StatusLine();
      const std::string retry_header = stream->headers().Get("Retry-After");
      stream->Close();
      stream.reset();
      cancel();
      const bool busy = status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
      if (!busy || !retry_left) return Failf("GET {}: {}", shown, status_line);
      // The server can lengthen the pause but not shorten it: with a pause of 1s, "Retry-After: 5"
      // waits 5s if the cap allows it.
      pause = std::max(times.retry_pauses[attempt], retryAfter(retry_header));
    } else {
      cancel();
      // A refused redirect would be refused again, so it ends the attempts at once.
      if (ctx.Done() || !retry_left || IsRefusedRedirect(opened.error())) return Fail(opened.error());
      pause = times.retry_pauses[attempt];
    }
    if (ctx.WaitFor(pause)) return Fail(*ctx.Err());
  }
  // Not reached: the last attempt always returns.
  return Failf("GET {}: no attempt made", url);
}

int64_t stalledBody::Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<stalledBody> newStalledBody(std::unique_ptr<HttpStream> body, CancelFunc cancel) {
  std::unique_ptr<stalledBody> b(
      new stalledBody(std::move(body), std::move(cancel), internal::CurrentUpdaterHttpTimes().stall_limit));
  // Armed after construction, under the lock that check also takes, so a check cannot replace
  // timer_ while it is being set.
  std::lock_guard lock(b->timer_mu_);
  b->arm();
  return b;
}

stalledBody::stalledBody(std::unique_ptr<HttpStream> body, CancelFunc cancel, Duration limit)
    : body_(std::move(body)), cancel_(std::move(cancel)), limit_(limit), last_byte_(Now()) {}

stalledBody::~stalledBody() {
  if (!closed_) (void)Close();
}

// With timer_mu_ held.
void stalledBody::arm() {
  // With a limit of 60s a check runs every 15s, so a stall is noticed roughly 60 to 75 seconds
  // after the last byte.
  timer_ = AfterDelay(limit_ / 4, [this] { check(); });
}

void stalledBody::check() {
  if (done_.load()) return;
  if (Now() - last_byte_.load() < std::chrono::duration_cast<std::chrono::nanoseconds>(limit_).count()) {
    std::lock_guard lock(timer_mu_);
    // Close may have begun meanwhile; it takes the timer under this lock.
    if (!done_.load()) arm();
    return;
  }
  // Set before the cancel, so that the Read which the cancel breaks off finds it and reports a
  // stall.
  stalled_.store(true);
  cancel_();
}

Result<size_t> stalledBody::Read(char* buf, size_t n) {
  auto got = body_->Read(buf, n);
  // Reads that return no bytes do not count as a sign of life.
  if (got && *got > 0) last_byte_.store(Now());
  if (!got && stalled_.load()) return Failf("the download stalled: the connection sent nothing");
  return got;
}

Status stalledBody::Close() {
  if (closed_) return Ok();
  closed_ = true;
  // Set before the timer is taken, so that a check running now does not arm a new one behind
  // Close.
  done_.store(true);
  DelayedCall timer;
  {
    std::lock_guard lock(timer_mu_);
    timer = std::move(timer_);
  }
  // Waits for a check under way, outside the lock that check takes.
  timer.Cancel();
  // Comes after the timer has ended, as check uses this object and the same cancel function.
  cancel_();
  body_->Close();
  return Ok();
}

progressReader::progressReader(update::ReadFunc reader, int64_t total, Callback callback)
    : reader_(std::move(reader)),
      total_(total),
      callback_(std::move(callback)),
      interval_(internal::CurrentUpdaterHttpTimes().progress_interval) {}

Result<size_t> progressReader::Read(char* buf, size_t n) {
  auto got = reader_(buf, n);
  if (got) count_ += static_cast<int64_t>(*got);
  if (callback_) {
    const auto now = std::chrono::steady_clock::now();
    // A read of 0 bytes marks the end only if some were asked for.
    const bool ended = !got || (*got == 0 && n > 0);
    // Reports the first read, the end or an error, and every read once the total is reached; in
    // between, at most one per interval.
    if (ended || count_ >= total_ || !reported_ || now - last_ > interval_) {
      reported_ = true;
      last_ = now;
      callback_(count_, total_);
    }
  }
  return got;
}

}  // namespace vesk
