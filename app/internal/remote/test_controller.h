// A controller for tests and benchmarks: scripted states, a command log, and
// scripted errors and delays, standing where the application will.
//
// THREAD-SAFETY: every member may be called from any thread.
#ifndef APP_INTERNAL_REMOTE_TEST_CONTROLLER_H_
#define APP_INTERNAL_REMOTE_TEST_CONTROLLER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/internal/remote/types.h"

namespace orvan::remote::testing {

class TestController : public Controller {
 public:
  void SetState(State st) {
    std::lock_guard lock(mu_);
    state_ = std::move(st);
  }
  void SetStateError(std::optional<vesk::Error> e) {
    std::lock_guard lock(mu_);
    state_error_ = std::move(e);
  }
  void SetCommandError(std::optional<vesk::Error> e) {
    std::lock_guard lock(mu_);
    command_error_ = std::move(e);
  }
  void SetPoster(Image img) {
    std::lock_guard lock(mu_);
    poster_ = std::move(img);
  }
  // Each command waits this long, or until its context ends.
  void SetCommandDelay(std::chrono::milliseconds d) {
    std::lock_guard lock(mu_);
    command_delay_ = d;
  }
  // Each call waits for its context to end and fails with its error, as the
  // application does when its UI thread does not answer in time.
  void SetStateBlocks(bool on) { state_blocks_ = on; }
  // While held, state calls wait (up to ten seconds) until it is released.
  void HoldState(bool hold) {
    {
      std::lock_guard lock(mu_);
      held_ = hold;
    }
    released_.notify_all();
  }
  // Waits until |n| state calls have started.
  bool AwaitStateCalls(int n) {
    std::unique_lock lock(mu_);
    return released_.wait_for(lock, std::chrono::seconds(10), [&] { return state_calls_.load() >= n; });
  }

  std::vector<Command> Commands() const {
    std::lock_guard lock(mu_);
    return commands_;
  }
  int StateCalls() const { return state_calls_.load(); }
  // State calls that have started and not yet returned.
  int StateCallsRunning() const { return state_running_.load(); }
  std::atomic<int> commands_started{0};
  // Commands whose context ended while they waited.
  std::atomic<int> commands_called_off{0};

  vesk::Status RemoteCommand(const vesk::Context& ctx, const Command& cmd) override {
    commands_started.fetch_add(1);
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(mu_);
      delay = command_delay_;
    }
    if (delay.count() > 0 && ctx.WaitFor(delay)) {
      commands_called_off.fetch_add(1);
      return vesk::Fail(*ctx.Err());
    }
    std::lock_guard lock(mu_);
    if (command_error_) return vesk::Fail(*command_error_);
    commands_.push_back(cmd);
    return vesk::Ok();
  }
  vesk::Result<Image> RemotePoster(const vesk::Context&) override {
    std::lock_guard lock(mu_);
    if (!poster_) return vesk::Failf("no poster");
    return *poster_;
  }
  vesk::Result<State> RemoteState(const vesk::Context& ctx) override {
    state_running_.fetch_add(1);
    struct Leave {
      std::atomic<int>& n;
      ~Leave() { n.fetch_sub(1); }
    } leave{state_running_};
    {
      std::unique_lock lock(mu_);
      state_calls_.fetch_add(1);
      released_.notify_all();
      released_.wait_for(lock, std::chrono::seconds(10), [&] { return !held_; });
    }
    if (state_blocks_.load()) {
      auto [limited, cancel] = vesk::WithTimeout(ctx, std::chrono::milliseconds(100));
      limited.Wait();
      cancel();
      return vesk::Fail(*limited.Err());
    }
    std::lock_guard lock(mu_);
    if (state_error_) return vesk::Fail(*state_error_);
    return state_;
  }

 private:
  mutable std::mutex mu_;
  // Guarded by mu_.
  State state_;
  std::optional<vesk::Error> state_error_;
  std::optional<vesk::Error> command_error_;
  std::optional<Image> poster_;
  std::chrono::milliseconds command_delay_{0};
  std::vector<Command> commands_;
  bool held_ = false;
  std::condition_variable released_;  // Paired with mu_.

  std::atomic<int> state_calls_{0};
  std::atomic<int> state_running_{0};
  std::atomic<bool> state_blocks_{false};
};

// The same with library browsing; every call is logged with its arguments.
class TestBrowser : public TestController, public Browser {
 public:
  struct ListCall {
    std::string parent, query;
    int64_t start = 0, limit = 0;
  };
  struct ImageCall {
    std::string id, type, tag;
    int width = 0, height = 0;
  };

  void SetBrowseError(std::optional<vesk::Error> e) {
    std::lock_guard lock(mu_);
    browse_error_ = std::move(e);
  }
  void SetItemImage(Image img) {
    std::lock_guard lock(mu_);
    image_ = std::move(img);
  }
  // The answers of the home and list routes; unset: empty ones.
  void SetHome(HomeData h) {
    std::lock_guard lock(mu_);
    home_ = std::move(h);
  }
  void SetList(ListResponse l) {
    std::lock_guard lock(mu_);
    list_ = std::move(l);
  }
  std::vector<ListCall> ListCalls() const {
    std::lock_guard lock(mu_);
    return lists_;
  }
  std::vector<ImageCall> ImageCalls() const {
    std::lock_guard lock(mu_);
    return images_;
  }

  vesk::Result<ListResponse> RemoteDetail(const vesk::Context&, const std::string& id,
                                          const std::string& season_id) override {
    std::lock_guard lock(mu_);
    if (browse_error_) return vesk::Fail(*browse_error_);
    ListResponse r;
    MediaItem item;
    item.ID = id;
    item.Name = "Item " + id;
    r.Item = item;
    r.SeasonID = season_id;
    return r;
  }
  vesk::Result<HomeData> RemoteHome(const vesk::Context&) override {
    std::lock_guard lock(mu_);
    if (browse_error_) return vesk::Fail(*browse_error_);
    if (home_) return *home_;
    HomeData h;
    h.Authenticated = true;
    h.ServerName = "Den";
    return h;
  }
  vesk::Result<Image> RemoteItemImage(const vesk::Context&, const std::string& id, const std::string& type,
                                      const std::string& tag, int width, int height) override {
    std::lock_guard lock(mu_);
    images_.push_back({id, type, tag, width, height});
    if (!image_) return vesk::Failf("no image");
    return *image_;
  }
  // Lists whose parent is |parent_id| answer |d| late, each with the items
  // named after its parent ("<parent> 0", ...) so a late answer is told apart.
  void SetSlowList(std::string parent_id, std::chrono::milliseconds d) {
    std::lock_guard lock(mu_);
    slow_parent_ = std::move(parent_id);
    slow_delay_ = d;
  }
  vesk::Result<ListResponse> RemoteList(const vesk::Context& ctx, const std::string& parent_id,
                                        const std::string& query, int64_t start, int64_t limit) override {
    std::chrono::milliseconds delay{0};
    {
      std::lock_guard lock(mu_);
      lists_.push_back({parent_id, query, start, limit});
      if (browse_error_) return vesk::Fail(*browse_error_);
      if (parent_id != slow_parent_ || slow_delay_.count() == 0) return list_ ? *list_ : ListResponse{};
      delay = slow_delay_;
    }
    ctx.WaitFor(delay);
    ListResponse r;
    for (int i = 0; i < 3; ++i) {
      MediaItem it;
      it.ID = parent_id + std::to_string(i);
      it.Name = parent_id + " " + std::to_string(i);
      it.Type = "Movie";
      r.Items.push_back(it);
    }
    r.Total = 3;
    return r;
  }

 private:
  mutable std::mutex mu_;
  // Guarded by mu_.
  std::optional<vesk::Error> browse_error_;
  std::optional<Image> image_;
  std::optional<HomeData> home_;
  std::optional<ListResponse> list_;
  std::vector<ListCall> lists_;
  std::vector<ImageCall> images_;
  std::string slow_parent_;
  std::chrono::milliseconds slow_delay_{0};
};

}  // namespace orvan::remote::testing

#endif  // APP_INTERNAL_REMOTE_TEST_CONTROLLER_H_
