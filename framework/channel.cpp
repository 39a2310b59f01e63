#include "framework/channel.h"

#include <fmt/format.h>

#include "framework/services.h"
#include "framework/window.h"

namespace vesk {
namespace {

constexpr size_t kMaxClosedEarly = 1024;

std::string Head(int64_t id, const std::string& token, bool ask) {
  return fmt::format(R"({{"t":"chan","c":{},"k":{}{},"p":)", id, jsonString(token), ask ? R"(,"a":1)" : "");
}

}  // namespace

channel::channel(std::weak_ptr<Window> w, int64_t id, std::string token, Context ctx, CancelFunc cancel)
    : w_(std::move(w)),
      id_(id),
      token_(std::move(token)),
      ctx_(std::move(ctx)),
      cancel_(std::move(cancel)),
      head_(Head(id_, token_, false)),
      ack_head_(Head(id_, token_, true)) {}

bool channel::closed() {
  std::lock_guard lock(mu_);
  return closed_;
}

void channel::watch() {
  std::weak_ptr<channel> weak = weak_from_this();
  std::function<bool()> stop = ctx_.AfterCancel([weak] {
    if (auto c = weak.lock()) c->close(kContextEnded);
  });
  bool already = false;
  {
    std::lock_guard lock(mu_);
    if (closed_) {
      already = true;
    } else {
      stop_ = stop;
    }
  }
  if (already) stop();
}

void channel::ack(int64_t n) {
  {
    std::lock_guard lock(mu_);
    while (!asks_.empty() && asks_.front().seq <= n) {
      taken_ = asks_.front().sent;
      asks_.pop_front();
    }
  }
  cond_.notify_all();
}

void channel::close(How how) {
  std::function<bool()> stop;
  bool already = false;
  {
    std::unique_lock lock(mu_);
    already = closed_;
    if (!already) {
      closed_ = true;
      if (how == kByFramework) {
        if (auto w = w_.lock()) {
          w->enqueue(false, fmt::format(R"({{"t":"chan","c":{},"k":{},"end":true}})", id_, jsonString(token_)), "",
                     "");
        }
      }
      stop = std::move(stop_);
    }
  }
  // The page gave up: the whole call sees it. The channel is closed first, so
  // a method that wakes on its context finds it closed; the cancel runs
  // outside mu_ since the context's hooks include this channel's watcher.
  if (how == kByPage && cancel_) cancel_();
  if (already) return;
  cond_.notify_all();
  if (stop) stop();
  if (auto w = w_.lock()) w->forgetChannel(id_, this);
}

Status channel::send(std::string value_json) {
  std::unique_lock lock(mu_);
  cond_.wait(lock, [&] { return closed_ || sent_ - taken_ < kWindow; });
  if (closed_) return Failf("vesk: the channel is closed");
  ++seq_;
  ++sent_;
  bool ask = seq_ % kAskEvery == 0 || sent_ - taken_ >= kWindow;
  if (ask) {
    asks_.push_back({seq_, sent_});
    asked_ = seq_;
  }
  // Queued under mu_ so that values keep their order and none follows the end.
  if (auto w = w_.lock()) w->enqueue(false, ask ? ack_head_ : head_, std::move(value_json), "}");
  return Ok();
}

std::shared_ptr<vesk::channel> Window::newChannel(const pageContext& page, Context stream, CancelFunc cancel,
                                                  int64_t id, const std::string& token) {
  auto c = std::make_shared<vesk::channel>(weak_from_this(), id, token, std::move(stream), std::move(cancel));
  bool closed_by_page = false, stale = false;
  {
    std::lock_guard lock(mu_);
    if (page.generation == page_generation_) {
      channels_[id] = c;
      auto early = closed_early_.find(id);
      if (early != closed_early_.end() && early->second == token) {
        closed_early_.erase(early);
        closed_by_page = true;
      }
    } else {
      stale = true;
    }
  }
  // The page navigated since the call arrived: nothing may reach the new
  // document on this channel.
  if (stale) c->close(vesk::channel::kContextEnded);
  c->watch();
  if (closed_by_page) c->close(vesk::channel::kByPage);
  return c;
}

std::shared_ptr<vesk::channel> Window::channel(int64_t id, const std::string& token) {
  std::lock_guard lock(mu_);
  auto it = channels_.find(id);
  if (it == channels_.end() || it->second->token() != token) return nullptr;
  return it->second;
}

void Window::pageClosedChannel(int64_t id, const std::string& token) {
  std::shared_ptr<vesk::channel> c;
  {
    std::lock_guard lock(mu_);
    auto it = channels_.find(id);
    if (it == channels_.end()) {
      // Ids start again with every document, so the latest close for an id
      // is the one its channel will carry: an earlier mark under another
      // page key must not keep it out.
      if (closed_early_.size() < kMaxClosedEarly || closed_early_.contains(id)) closed_early_[id] = token;
      return;
    }
    c = it->second;
  }
  if (c->token() == token) c->close(vesk::channel::kByPage);
}

void Window::forgetChannel(int64_t id, const vesk::channel* c) {
  std::lock_guard lock(mu_);
  auto it = channels_.find(id);
  if (it != channels_.end() && it->second.get() == c) channels_.erase(it);
}

}  // namespace vesk
