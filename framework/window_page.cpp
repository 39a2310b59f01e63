// The page side of a window without Content: loading, trust and origins, the
// navigation rule, the page context with its call-cancel table, and the queue of
// messages to the page.
#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "framework/base/background.h"
#include "framework/base/log.h"
#include "framework/base/numbers.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"
#include "framework/main_loop.h"
#include "framework/page_messages.h"
#include "framework/window.h"

namespace vesk {
namespace {

constexpr size_t kMaxHeld = 1024;
constexpr size_t kMaxRan = 1024;
constexpr size_t kMaxCanceledEarly = 1024;

std::string CutAtHash(std::string s) {
  if (size_t h = s.find('#'); h != std::string::npos) s.resize(h);
  if (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

struct fileDropPayload {
  std::vector<std::string> Paths;
  int64_t X = 0, Y = 0;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Tagged("Paths", &fileDropPayload::Paths, "paths"), Tagged("X", &fileDropPayload::X, "x"),
                      Tagged("Y", &fileDropPayload::Y, "y")};
  }
};

}  // namespace

pageBridge& bridgeHooks() {
  static auto* b = new pageBridge;
  return *b;
}

// The address may carry a token in its query or a password in its user part,
// and the description may quote it; the text goes to logs and screens, while
// the URL field stays whole for listeners.
std::string LoadError::Text() const {
  return RedactSecrets(fmt::format("vesk: failed to load {}: {} ({})", URL, Description, Code));
}

std::string pageOrigin(const std::string& url) {
  auto u = Url::Parse(url);
  if (!u) return "";
  if (EqualFoldAscii(u->scheme, "blob")) {
    auto inner = Url::Parse(u->opaque.empty() ? u->path : u->opaque);
    if (!inner) return "";
    u = std::move(inner);
  }
  return AsciiLower(u->scheme) + "://" + AsciiLower(u->host);
}

Result<std::string> resolveURL(const std::string& url) {
  ASSIGN_OR_RETURN(Url u, Url::Parse(url));
  if (u.IsAbs()) return url;
  std::string base = "vesk://localhost/";
  if (bridgeHooks().devServerURL) {
    if (auto dev = bridgeHooks().devServerURL()) base = *dev;
  }
  ASSIGN_OR_RETURN(Url b, Url::Parse(base));
  return b.ResolveReference(u).String();
}

bool Window::htmlDocument::isAt(const std::string& url) const {
  return CutAtHash(url) == CutAtHash(base.empty() ? "about:blank" : base);
}

Status Page::LoadURL(const std::string& url) {
  if (w_->content_) return Failf("vesk: the window shows Content, not a web page");
  ASSIGN_OR_RETURN(std::string target, resolveURL(url));
  w_->pageDo_([&](platform::Page& n) {
    w_->html_.reset();
    ++w_->loads_;
    n.LoadURL(target);
  });
  return Ok();
}

void Page::LoadHTML(const std::string& html, const std::string& base_url) {
  if (w_->content_) return;
  w_->pageDo_([&](platform::Page& n) {
    w_->html_ = std::make_shared<Window::htmlDocument>(Window::htmlDocument{html, base_url, false});
    ++w_->loads_;
    n.LoadHTML(html, base_url);
  });
}

void Page::OpenDevTools() {
  if (!w_->content_) w_->pageDo_([](platform::Page& n) { n.OpenDevTools(); });
}
void Page::CloseDevTools() {
  if (!w_->content_) w_->pageDo_([](platform::Page& n) { n.CloseDevTools(); });
}
bool Page::IsDevToolsOpened() {
  if (w_->content_) return false;
  bool open = false;
  w_->pageDo_([&](platform::Page& n) { open = n.IsDevToolsOpened(); });
  return open;
}

bool Window::isTrusted(const std::string& url) {
  auto u = Url::Parse(url);
  if (!u || untrusted_) return false;
  std::string scheme = AsciiLower(u->scheme);
  if (scheme == "about" || scheme == "file" || scheme == "vesk") return true;
  if (bridgeHooks().isHandledScheme && bridgeHooks().isHandledScheme(scheme)) return true;
  std::string origin = scheme + "://" + AsciiLower(u->host);
  if (bridgeHooks().isDevOrigin && bridgeHooks().isDevOrigin(origin)) return true;
  for (std::string entry : trusted_origins_) {
    if (entry == "*") return true;
    if (!entry.empty() && entry.back() == '/') entry.pop_back();
    if (EqualFoldAscii(entry, origin)) return true;
  }
  if (IsDev() && (scheme == "http" || scheme == "https")) {
    std::string host = AsciiLower(u->Hostname());
    if (host == "::1" || host == "127.0.0.1" || host == "localhost") return true;
  }
  return false;
}

bool Window::trusted() { return trusted_.load(); }

void Window::resetPage() {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::function<void()> previous;
  {
    std::lock_guard lock(mu_);
    page_ctx_ = ctx;
    ++page_generation_;
    previous = std::move(page_cancel_);
    page_cancel_ = cancel;
    cancels_.clear();
    ran_.clear();
    canceled_early_.clear();
    // The old context's end closes these channels; they stay reachable
    // through their calls only.
    channels_.clear();
    closed_early_.clear();
    context_target_.reset();
  }
  if (previous) previous();
}

pageContext Window::currentPageContext() {
  // An embedded view's calls act on the window that shows it.
  std::weak_ptr<Window> caller = host_ ? host_->weak_from_this() : weak_from_this();
  std::lock_guard lock(mu_);
  return {page_ctx_, std::move(caller), this, page_generation_};
}

void Window::pageDo_(const std::function<void(platform::Page&)>& op) {
  onMain([&] {
    settleShow();
    if (platform::Page* page = nativePage()) op(*page);
  });
}

platform::Page* Window::nativePage() {
  if (native_) return native_.get();
  return view_ ? view_->web : nullptr;
}

bool Window::pageCancel::cancellable() const {
  return std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.second != nullptr; });
}

// Cancel functions are called after mu_ is released: a context's cancel runs its
// hooks on this thread, and a hook that finishes the call (removeCancel) takes
// mu_ again.
uint64_t Window::addCancel(int64_t id, const std::string& token, std::function<void()> cancel,
                           std::optional<uint64_t> generation) {
  std::function<void()> now;
  uint64_t ticket = 0;
  {
    std::lock_guard lock(mu_);
    // The old page context was cancelled when it was replaced, and the call's
    // context with it: there is nothing left to cancel.
    if (generation && *generation != page_generation_) return 0;
    // A call that takes the id of one still running joins its entry instead of
    // replacing it, which lost the running call's cancel for good.
    auto it = cancels_.find(id);
    if (it == cancels_.end() || it->second.token != token || it->second.calls.empty()) {
      it = cancels_.insert_or_assign(id, pageCancel{token, {}}).first;
    }
    ticket = ++cancel_tickets_;
    auto early = canceled_early_.find(id);
    if (early != canceled_early_.end() && early->second == token) {
      canceled_early_.erase(early);
      it->second.calls.emplace_back(ticket, nullptr);
      now = std::move(cancel);
    } else {
      it->second.calls.emplace_back(ticket, std::move(cancel));
    }
  }
  if (now) now();
  return ticket;
}

void Window::removeCancel(int64_t id, const std::string& token, uint64_t ticket) {
  std::lock_guard lock(mu_);
  auto it = cancels_.find(id);
  if (it == cancels_.end() || it->second.token != token) return;
  canceled_early_.erase(id);
  auto& calls = it->second.calls;
  auto call = std::find_if(calls.begin(), calls.end(), [ticket](const auto& c) { return c.first == ticket; });
  if (call == calls.end()) return;
  calls.erase(call);
  // The id's other calls still run and may still be cancelled.
  if (!calls.empty()) return;
  ran_.push_back(id);
  while (ran_.size() > kMaxRan) {
    int64_t old = ran_.front();
    ran_.pop_front();
    auto o = cancels_.find(old);
    if (o != cancels_.end() && !o->second.cancellable()) cancels_.erase(o);
  }
}

void Window::cancelCall(int64_t id, const std::string& token) {
  std::vector<std::function<void()>> cancel;
  {
    std::lock_guard lock(mu_);
    auto it = cancels_.find(id);
    if (it == cancels_.end()) {
      // The latest cancel for an id is the one its call will carry: an earlier
      // mark under another token must not keep it out.
      if (canceled_early_.size() < kMaxCanceledEarly || canceled_early_.contains(id)) canceled_early_[id] = token;
      return;
    }
    if (it->second.token != token) return;
    for (auto& c : it->second.calls) {
      if (c.second) cancel.push_back(std::exchange(c.second, nullptr));
    }
  }
  for (const auto& c : cancel) c();
}

void Window::enqueue(bool wait_for_document, std::string head, std::string value, std::string tail) {
  if (content_) return;
  bool post = false;
  {
    std::lock_guard lock(out_mu_);
    message m{std::move(head), std::move(value), std::move(tail)};
    if (wait_for_document && !dom_ready_) {
      if (held_.size() >= kMaxHeld) held_.pop_front();
      held_.push_back(std::move(m));
      return;
    }
    outbox_.push_back(std::move(m));
    if (!flushing_) flushing_ = post = true;
  }
  if (post) {
    std::weak_ptr<Window> weak = weak_from_this();
    if (!postMain([weak] {
          if (auto w = weak.lock()) w->flush();
        })) {
      // The queue is gone: the messages stay queued until the window goes away.
      std::lock_guard lock(out_mu_);
      flushing_ = false;
    }
  }
}

void Window::documentReady() {
  bool post = false;
  {
    std::lock_guard lock(out_mu_);
    dom_ready_ = true;
    for (auto& m : held_) outbox_.push_back(std::move(m));
    held_.clear();
  }
  // The page starts out with its configuration's locale and as active.
  sendTitleBar();
  sendLocale();
  if (!(host_ ? host_->active_ : active_)) sendActive();
  {
    std::lock_guard lock(out_mu_);
    // A flush posted by the events above finds the outbox empty.
    post = !outbox_.empty();
  }
  if (post) flush();
}

void Window::flush() {
  std::vector<message> taken;
  {
    std::lock_guard lock(out_mu_);
    taken.swap(outbox_);
    flushing_ = false;
  }
  platform::Page* page = nativePage();
  if (!page || taken.empty()) return;
  size_t size = 64;
  for (const auto& m : taken) size += m.len() + 1;
  std::string script;
  script.reserve(size);
  script.append("__vesk.receive([");
  for (size_t i = 0; i < taken.size(); ++i) {
    if (i > 0) script.push_back(',');
    script.append(taken[i].head).append(taken[i].value).append(taken[i].tail);
  }
  script.append("])");
  page->Eval(script);
}

void Window::filesDropped(const std::vector<std::string>& paths, double x, double y) {
  if (paths.empty()) return;
  // A view's page reports its own pixels; the host's listeners hear where the
  // drop landed in the host window.
  Window* target = this;
  if (host_) {
    target = host_;
    if (std::optional<webViewNative> place = webViewPlace()) {
      x = x * (place->scaleX != 0 ? place->scaleX : 1) + place->frame.X;
      y = y * (place->scaleY != 0 ? place->scaleY : 1) + place->frame.Y;
    }
  }
  // The position is the page's own word and may be any number.
  FileDropEvent e{paths, TruncInt64(x), TruncInt64(y)};
  target->onFileDrop.fire(e);
  if (!trusted()) return;
  Result<vesk::message> event = encodeEvent("vesk:file-drop", fileDropPayload{paths, e.X, e.Y});
  if (event) queueEvent(std::move(event->head), std::move(event->value), std::move(event->tail));
}

bool Window::willNavigate(const platform::Navigation& nav) {
  if (!nav.IsMainFrame) return true;
  if (nav.Reload && html_ && html_->shown) {
    std::shared_ptr<htmlDocument> doc = html_;
    std::weak_ptr<Window> weak = weak_from_this();
    postMain([weak, doc] {
      auto w = weak.lock();
      platform::Page* page = w ? w->nativePage() : nullptr;
      if (!page || w->html_ != doc) return;
      w->html_ = std::make_shared<htmlDocument>(htmlDocument{doc->html, doc->base, false});
      ++w->loads_;
      page->LoadHTML(doc->html, doc->base);
    });
    return false;
  }
  if (nav.Unasked) return true;
  if (untrusted_ && onWillNavigate.len() == 0) {
    std::string committed;
    {
      std::lock_guard lock(mu_);
      committed = origin_;
    }
    return pageOrigin(nav.URL) == committed;
  }
  NavigateEvent e;
  e.URL = nav.URL;
  e.UserInitiated = nav.UserInitiated;
  onWillNavigate.fire(&e);
  return !e.Prevented();
}

void Window::navigationCommitted(const std::string& url) {
  if (html_) {
    if (html_->shown) {
      html_.reset();
    } else if (html_->isAt(url)) {
      html_->shown = true;
    }
  }
  trusted_ = isTrusted(url);
  {
    std::lock_guard lock(mu_);
    if (untrusted_) origin_ = pageOrigin(url);
    sender_origin_ = pageOrigin(url);
  }
  {
    std::lock_guard lock(out_mu_);
    dom_ready_ = false;
    // Whatever is still queued was meant for the document that went: events
    // carry no page key, so the new one would take them as its own (a drop's
    // file paths reaching a site the page went on to). The new document
    // starts from its page scripts and hears the current state at dom-ready.
    held_.clear();
    outbox_.clear();
  }
  resetPage();
  theme_color_pending_ = true;
  onDidNavigate.fire(url);
}

void Window::loadFinished() {
  // Readiness follows the listeners, one of which may destroy the window.
  auto self = shared_from_this();
  if (theme_color_pending_) {
    theme_color_pending_ = false;
    setThemeColor(0, 0, 0, 0, false);
    if (bridgeHooks().themeColorSettled) bridgeHooks().themeColorSettled(this);
  }
  onDidFinishLoad.fire();
  readyToShow();
}

void Window::loadFailed(const std::string& url, int64_t code, const std::string& description) {
  auto self = shared_from_this();
  if (theme_color_pending_) {
    theme_color_pending_ = false;
    setThemeColor(0, 0, 0, 0, false);
    if (bridgeHooks().themeColorSettled) bridgeHooks().themeColorSettled(this);
  }
  int64_t loads = loads_;
  onDidFailLoad.fire(LoadError{url, code, description});
  // A listener that started another load decides readiness with that load.
  if (loads == loads_) readyToShow();
}

void Window::titleChanged(const std::string& title) {
  if (title.empty()) return;
  auto self = shared_from_this();
  TitleEvent e;
  e.Title = title;
  onPageTitleUpdated.fire(&e);
  if (e.Prevented() || !native_) return;
  title_ = title;
  applyTitle();
}

platform::Window* Window::newWindowRequested(const platform::NewWindowRequest& req) {
  // No open handler is installed in this program, so no window is made here.
  if (untrusted_) return nullptr;
  auto u = Url::Parse(req.URL);
  if (u && (AsciiLower(u->scheme) == "http" || AsciiLower(u->scheme) == "https")) {
    std::string url = req.URL;
    // Joined when the application finishes: a detached thread could still be
    // inside the shell while the process tears down.
    runInBackground([url] {
      if (Status st = Shell.OpenExternal(url); !st)
        log::Printf("vesk: open {}: {}", RedactSecrets(url), RedactSecrets(st.error()).Message());
    });
  }
  return nullptr;
}

void Window::closedByPage() { close(); }

void Window::audibleChanged(bool audible) {
  if (audible == audible_) return;
  audible_ = audible;
  onAudibleChanged.fire(audible);
}

}  // namespace vesk
