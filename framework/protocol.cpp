// Application-scheme requests: the message endpoint, serving through the
// scheme table, the streaming response writer and cross-origin answers.
#include "framework/protocol.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "framework/base/background.h"
#include "framework/base/log.h"
#include "framework/base/numbers.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"
#include "framework/internal/platform/page_requests.h"
#include "framework/internal/schemehost/scheme_urls.h"
#include "framework/main_loop.h"
#include "framework/services.h"
#include "framework/sniff.h"
#include "framework/window.h"

namespace vesk {
namespace {

bool IsTokenChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool IsToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsTokenChar); }

// A value that may be sent back in a response header: no line breaks or other
// control bytes, so a reflected request header cannot add header lines.
bool IsSafeHeaderValue(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

// The first value of |name| in a scheme request's header map, any case.
std::string HeaderValue(const platform::HeaderMap& h, std::string_view name) {
  for (const auto& [k, values] : h) {
    if (EqualFoldAscii(k, name) && !values.empty()) return values.front();
  }
  return "";
}

platform::HeaderMap ToHeaderMap(const Headers& h) {
  platform::HeaderMap out;
  for (const auto& f : h) platform::addHeader(out, f.name, f.value);
  return out;
}

std::string SchemeOf(std::string_view url) {
  size_t colon = url.find(':');
  return AsciiLower(colon == std::string_view::npos ? std::string_view() : url.substr(0, colon));
}

std::string ExceptionText(std::exception_ptr p) {
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Bounds the chunks of one response that wait on the main queue. Shared with
// the posted steps, which may run after the writer is gone.
struct chunkGate {
  std::mutex mu;
  std::condition_variable cv;
  int queued = 0;  // Guarded by mu.

  // False when |ctx| ended first.
  bool acquire(const Context& ctx) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return queued < kSchemeChunksInFlight || ctx.Done(); });
    if (queued >= kSchemeChunksInFlight) return false;
    ++queued;
    return true;
  }
  void release() {
    {
      std::lock_guard lock(mu);
      --queued;
    }
    cv.notify_all();
  }
  void wake() {
    { std::lock_guard lock(mu); }
    cv.notify_all();
  }
};

// The response writer of one served request; used by the handler's thread
// only.
class schemeWriter final : public ResponseWriter {
 public:
  explicit schemeWriter(const platform::SchemeRequest& req) : req_(req), queued_(std::make_shared<chunkGate>()) {
    std::weak_ptr<chunkGate> gate = queued_;
    unhook_ = req_.Context.AfterCancel([gate] {
      if (auto g = gate.lock()) g->wake();
    });
  }
  ~schemeWriter() override {
    if (unhook_) unhook_();
  }

  Headers& Header() override { return header_; }
  void WriteHeader(int code) override {
    if (wrote_header_) return;
    wrote_header_ = true;
    status_ = code;
  }
  WriteResult Write(std::string_view bytes) override {
    if (err_) return {0, err_};
    if (req_.Context.Done()) return {0, req_.Context.Err()};
    WriteHeader(200);
    size_t n = 0;
    while (n < bytes.size()) {
      if (chunked_ && buf_.empty() && buf_.capacity() < kSchemeChunk) buf_.reserve(kSchemeChunk);
      size_t take = std::min(kSchemeChunk - buf_.size(), bytes.size() - n);
      buf_.append(bytes.substr(n, take));
      n += take;
      if (buf_.size() == kSchemeChunk) {
        chunked_ = true;
        Flush();
        if (err_) return {n, err_};
        if (req_.Context.Done()) return {n, req_.Context.Err()};
      }
    }
    return {n, std::nullopt};
  }
  void Flush() override {
    WriteHeader(200);
    if (!sent_header_) sendHeader();
    if (buf_.empty()) return;
    if (body_) {
      if (!err_) {
        Status st = body_->WriteBody(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buf_.data()), buf_.size()));
        if (!st) err_ = st.error();
      }
      buf_.clear();
      return;
    }
    if (!req_.Responder || err_) {
      buf_.clear();
      return;
    }
    std::string chunk = std::move(buf_);
    buf_ = std::string();
    if (!queued_->acquire(req_.Context)) {
      err_ = req_.Context.Err();
      return;
    }
    std::shared_ptr<platform::SchemeResponder> responder = req_.Responder;
    std::shared_ptr<chunkGate> gate = queued_;
    if (!postMain([responder, gate, chunk = std::move(chunk)] {
          responder->Write(chunk);
          gate->release();
        })) {
      gate->release();
    }
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    Flush();
    if (std::shared_ptr<platform::SchemeResponder> responder = req_.Responder) {
      postMain([responder] { responder->Finish(); });
    }
  }

  bool wroteHeader() const { return wrote_header_; }
  // Forgets the handler's headers and fixes |code|; only before the status
  // was fixed.
  void failWith(int code) {
    header_ = Headers();
    WriteHeader(code);
  }

 private:
  void sendHeader() {
    sent_header_ = true;
    if (!header_.Has("Content-Type") && status_ != 204 && status_ != 304) {
      header_.Set("Content-Type", sniffContentType(buf_));
    }
    platform::HeaderMap copy = ToHeaderMap(header_);
    std::shared_ptr<platform::SchemeResponder> responder = req_.Responder;
    if (!responder) return;
    if (auto* bw = dynamic_cast<platform::SchemeBodyWriter*>(responder.get())) {
      bool ran = false;
      int status = status_;
      onMain([&] {
        responder->Respond(status, copy);
        ran = true;
      });
      if (ran) {
        body_ = bw;
      } else {
        err_ = Error(ErrorCode::kClosed, "vesk: the main queue is closed");
      }
      return;
    }
    int status = status_;
    postMain([responder, status, copy = std::move(copy)] { responder->Respond(status, copy); });
  }

  platform::SchemeRequest req_;
  Headers header_;
  int status_ = 0;
  bool wrote_header_ = false;
  std::string buf_;
  bool chunked_ = false, sent_header_ = false, finished_ = false;
  platform::SchemeBodyWriter* body_ = nullptr;
  std::optional<Error> err_;
  std::shared_ptr<chunkGate> queued_;
  std::function<bool()> unhook_;
};

std::weak_ptr<Window> CallerOf(const std::shared_ptr<Window>& w) {
  if (!w) return {};
  if (Window* host = w->host()) return host->weak_from_this();
  return w;
}

void PanicLog(const std::string& url, const std::string& what) {
  log::Printf("vesk: panic serving {}: {}\n{}", RedactSecrets(url), RedactSecrets(what), internal::taskStack());
}

}  // namespace

std::shared_ptr<Window> CallerWindow(const ServerRequest& r) { return r.caller.lock(); }

bool ProtocolModule::IsHandled(std::string_view scheme) const {
  std::shared_lock lock(mu_);
  return handlers_.contains(AsciiLower(scheme));
}

std::vector<std::string> ProtocolModule::schemes() const {
  std::vector<std::string> out;
  std::shared_lock lock(mu_);
  for (const auto& [name, h] : handlers_) out.push_back(name);
  if (!handlers_.contains(std::string(kFrameworkScheme))) out.emplace_back(kFrameworkScheme);
  return out;
}

Handler ProtocolModule::handlerFor(std::string_view url) const {
  std::string scheme = SchemeOf(url);
  {
    std::shared_lock lock(mu_);
    if (auto it = handlers_.find(scheme); it != handlers_.end()) return it->second;
  }
  if (scheme == kFrameworkScheme) return frontendHandler();
  return {};
}

void ProtocolModule::setHandler(std::string_view scheme, Handler h) {
  std::unique_lock lock(mu_);
  handlers_[AsciiLower(scheme)] = std::move(h);
}

void ProtocolModule::removeHandler(std::string_view scheme) {
  std::unique_lock lock(mu_);
  handlers_.erase(AsciiLower(scheme));
}

void ProtocolModule::serve(const std::shared_ptr<Window>& w, platform::SchemeRequest req) {
  Handler h = handlerFor(req.URL);
  // A thread of its own: a handler may stream for as long as the page reads,
  // and must not hold up the pool the page's calls run on.
  runInBackground([w, h = std::move(h), req = std::move(req)] { serveScheme(w, h, req); });
}

ProtocolModule& Protocol() {
  static auto* m = new ProtocolModule;
  return *m;
}

bool isAppScheme(std::string_view scheme) { return scheme == kFrameworkScheme || Protocol().IsHandled(scheme); }

namespace {
// Trust of a page counts the module's schemes as the application's own.
const bool g_hooked = [] {
  bridgeHooks().isHandledScheme = [](const std::string& scheme) { return Protocol().IsHandled(scheme); };
  return true;
}();
}  // namespace

void schemeRequest(const std::shared_ptr<Window>& w, const platform::SchemeRequest& req) {
  platform::SchemeRequest r = req;
  if (ipcRequest(w, r)) return;
  Protocol().serve(w, std::move(r));
}

bool ipcRequest(const std::shared_ptr<Window>& w, platform::SchemeRequest& req) {
  (void)g_hooked;
  if (!w || req.Method != "POST" || !req.Body || w->secret().empty()) return false;
  auto u = Url::Parse(req.URL);
  if (!u || u->path != kMessagePath) return false;
  const std::string& body = *req.Body;
  if (!std::string_view(body).starts_with(w->secret())) return false;
  if (req.Responder && body.size() > platform::kMaxSchemeRequestBody) {
    req.Responder->Respond(413, {});
    req.Responder->Finish();
    return true;
  }
  // The secret alone does not name the sender: every message is checked
  // against the committed document's origin, as the page's engine reports
  // senders. A request cannot tell frames apart; its Origin is what it has.
  std::string origin = HeaderValue(req.Header, "Origin");
  platform::PageMessage m;
  m.Origin = origin.empty() ? "" : schemehost::AppOrigin(origin, isAppScheme);
  m.MainFrame = true;
  std::string_view rest = body;
  while (true) {
    size_t lf = rest.find('\n');
    m.Text = std::string(rest.substr(0, lf));
    w->handleMessage(m);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  if (req.Responder) {
    req.Responder->Respond(204, {});
    req.Responder->Finish();
  }
  return true;
}

bool allowCORS(Window& w, Headers& out, const ServerRequest& r) {
  std::string origin = r.header.Get("Origin");
  if (origin.empty() || origin == "null" || !IsSafeHeaderValue(origin)) return false;
  if (!w.isTrusted(schemehost::AppOrigin(origin, isAppScheme))) return false;
  out.Set("Access-Control-Allow-Origin", origin);
  out.Set("Access-Control-Expose-Headers", "*");
  out.Add("Vary", "Origin");
  if (r.method == "OPTIONS" && r.header.Has("Access-Control-Request-Method")) {
    std::string method = r.header.Get("Access-Control-Request-Method");
    // Only a method name is echoed back.
    if (!IsToken(method)) return false;
    out.Set("Access-Control-Allow-Methods", method);
    if (r.header.Has("Access-Control-Request-Headers")) {
      std::string asked = r.header.Get("Access-Control-Request-Headers");
      if (IsSafeHeaderValue(asked)) out.Set("Access-Control-Allow-Headers", asked);
    }
    out.Set("Access-Control-Max-Age", "600");
    return true;
  }
  return false;
}

void serveScheme(const std::shared_ptr<Window>& w, const Handler& h, const platform::SchemeRequest& req) {
  schemeWriter sw(req);
  std::exception_ptr failure;
  try {
    if (!h) {
      sw.WriteHeader(404);
    } else {
      auto u = Url::Parse(req.URL);
      if (!u || !IsToken(req.Method)) {
        sw.WriteHeader(400);
      } else {
        ServerRequest r;
        r.ctx = req.Context;
        r.method = req.Method;
        r.url = std::move(*u);
        r.request_uri = r.url.RequestUri();
        for (const auto& [name, values] : req.Header) {
          for (const auto& v : values) r.header.Add(name, v);
        }
        r.remote_addr = fmt::format("vesk:{}", w ? w->ID() : 0);
        r.caller = CallerOf(w);
        r.page = w;
        if (req.Body) {
          r.body = *req.Body;
          r.content_length = static_cast<int64_t>(r.body.size());
        } else if (r.header.Has("Content-Length")) {
          auto n = ParseInt<int64_t>(r.header.Get("Content-Length"));
          r.content_length = n ? *n : 0;
        } else {
          r.content_length = 0;
        }
        if (w && allowCORS(*w, sw.Header(), r)) {
          sw.WriteHeader(204);
        } else {
          h(sw, r);
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    PanicLog(req.URL, ExceptionText(failure));
    if (!sw.wroteHeader()) sw.failWith(500);
  }
  sw.finish();
}

}  // namespace vesk
