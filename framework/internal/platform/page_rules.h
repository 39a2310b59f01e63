// Page lifecycle rules both engines share: the queue of page operations that
// wait for the page to be ready, the creation retry schedule, the page
// background, the user agent and the collapsing of mute changes.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_PAGE_RULES_H_
#define FRAMEWORK_INTERNAL_PLATFORM_PAGE_RULES_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/platform/types.h"

namespace vesk::platform {

inline constexpr const char* kWindowDestroyed = "vesk: window has been destroyed";
inline constexpr const char* kNativeContent = "vesk: the window shows native UI, not a web page";

// The page operations of one window: run now when ready, queued while the
// page is being made, else failed with the reason.
class PageQueue {
 public:
  using Run = std::function<void()>;
  using FailFn = std::function<void(const Error&)>;

  explicit PageQueue(bool native_content = false) : native_(native_content) {}

  void withWebViewOr(Run run, FailFn fail = {});
  // Runs the queue in order. An entry may close the window: the ones not run
  // yet then fail with "vesk: window has been destroyed".
  void becomeReady();
  // A permanent failure: the first one wins; later operations fail with it.
  // Answers whether it was the first.
  bool webViewFailed(const Error& e);
  // Fails every waiting entry with |e|, in order.
  void failPending(const Error& e);
  // The window is gone: waiting entries fail.
  void close();

  bool ready() const { return ready_; }
  bool closed() const { return closed_; }
  const std::optional<Error>& failure() const { return err_; }
  size_t pending() const { return pending_.size(); }

 private:
  struct Entry {
    Run run;
    FailFn fail;
  };
  const bool native_;
  bool ready_ = false, closed_ = false;
  std::optional<Error> err_;
  std::vector<Entry> pending_;
};

// After the |fails|-th failed creation: nullopt when it is final (the
// runtime's invalid-state error, or the third failure), else the delay before
// the next try: 1 s, 2 s, 4 s ... at most 60 s.
std::optional<std::chrono::milliseconds> creationRetry(uint32_t hresult, int fails);

// The page's default background: transparent under a material or for a
// transparent window (unless it has a colour and draws without redirection),
// white without a colour, transparent for a colour of alpha 0, else the
// colour made opaque.
Color pageBackground(bool vibrancy, bool transparent, bool no_redirect, std::optional<Color> background);

// UserAgent, or (with a suffix) UserAgent or the engine's current agent,
// a space and the suffix; empty when there is nothing to set.
std::string userAgent(const std::string& agent, const std::string& suffix,
                      const std::function<std::string()>& current);

// Collapses mute changes: one change at a time goes to the engine; changes
// made while it is unconfirmed (for up to 1 s) are applied when it confirms.
class MuteSync {
 public:
  using Clock = std::chrono::steady_clock;
  // |read| answers the engine's state (nullopt when it cannot be read);
  // |put| sends a new one.
  MuteSync(std::function<std::optional<bool>()> read, std::function<void(bool)> put)
      : read_(std::move(read)), put_(std::move(put)) {}

  void SetAudioMuted(bool muted, Clock::time_point now);
  // The engine reported a change of its state.
  void mutedChanged(Clock::time_point now);

 private:
  void putMuted(Clock::time_point now);

  std::function<std::optional<bool>()> read_;
  std::function<void(bool)> put_;
  bool muted_ = false;
  std::optional<Clock::time_point> put_at_;
};

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_PAGE_RULES_H_
