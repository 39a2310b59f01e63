/*
 * Decides when page operations run and which settings a page gets. PageQueue holds operations
 * until becomeReady drains them, or fails them on a permanent failure or close; its state is set
 * before callbacks run, so a nested call meets the new state. MuteSync keeps the wanted mute state
 * and the time of an unconfirmed put.
 */
#include "framework/internal/platform/page_rules.h"

#include <algorithm>

namespace vesk::platform {

void PageQueue::withWebViewOr(Run run, FailFn fail) {
  auto refuse = [&](const Error& e) {
    if (fail) fail(e);
  };
  // The order ranks the reasons: a closed window reports that even after a failure, and a failure
  // outranks readiness.
  if (closed_) return refuse(Error(ErrorCode::kClosed, kWindowDestroyed));
  if (native_) return refuse(Error(ErrorCode::kUnsupported, kNativeContent));
  if (err_) return refuse(*err_);
  if (ready_) return run();
  pending_.push_back({std::move(run), std::move(fail)});
}

void PageQueue::becomeReady() {
  if (closed_) return;
  ready_ = true;
  std::vector<Entry> queue;
  queue.swap(pending_);
  for (size_t i = 0; i < queue.size(); ++i) {
    queue[i].run();
    // close() inside an entry finds pending_ already swapped out, so this loop must fail the
    // entries left.
    if (closed_) {
      // The rest go back and fail, after anything queued meanwhile.
      std::vector<Entry> rest(std::make_move_iterator(queue.begin() + static_cast<ptrdiff_t>(i) + 1),
                              std::make_move_iterator(queue.end()));
      for (auto& e : pending_) rest.push_back(std::move(e));
      pending_ = std::move(rest);
      failPending(Error(ErrorCode::kClosed, kWindowDestroyed));
      return;
    }
  }
}

bool PageQueue::webViewFailed(const Error& e) {
  if (err_) return false;
  err_ = e;
  failPending(e);
  return true;
}

void PageQueue::failPending(const Error& e) {
  std::vector<Entry> queue;
  // Swapped out first, so a callback that queues or closes cannot disturb the loop.
  queue.swap(pending_);
  for (auto& entry : queue) {
    if (entry.fail) entry.fail(e);
  }
}

void PageQueue::close() {
  if (closed_) return;
  closed_ = true;
  failPending(Error(ErrorCode::kClosed, kWindowDestroyed));
}

std::optional<std::chrono::milliseconds> creationRetry(uint32_t hresult, int fails) {
  // ERROR_INVALID_STATE as an HRESULT: the runtime will not get better.
  if (hresult == 0x8007139F || fails >= 3) return std::nullopt;
  // The lower bound avoids a negative shift for a count of 0; fails 1 gives 1000 ms, fails 2 gives
  // 2000 ms.
  const int shift = std::min(std::max(fails - 1, 0), 6);
  return std::chrono::milliseconds(std::min<int64_t>(int64_t{1000} << shift, 60000));
}

Color pageBackground(bool vibrancy, bool transparent, bool no_redirect, std::optional<Color> background) {
  if (vibrancy || (transparent && !(background && no_redirect))) return Color{0, 0, 0, 0};
  if (!background) return Color{255, 255, 255, 255};
  if (background->A == 0) return Color{0, 0, 0, 0};
  return Color{background->R, background->G, background->B, 255};
}

std::string userAgent(const std::string& agent, const std::string& suffix,
                      const std::function<std::string()>& current) {
  if (suffix.empty()) return agent;
  const std::string start = agent.empty() ? current() : agent;
  return start + " " + suffix;
}

void MuteSync::SetAudioMuted(bool muted, Clock::time_point now) {
  muted_ = muted;
  // The wish is already stored, so mutedChanged can send it later.
  if (put_at_ && now - *put_at_ < std::chrono::seconds(1)) return;
  putMuted(now);
}

void MuteSync::mutedChanged(Clock::time_point now) {
  put_at_.reset();
  const auto state = read_();
  if (!state || *state != muted_) putMuted(now);
}

void MuteSync::putMuted(Clock::time_point now) {
  put_at_.reset();
  const auto state = read_();
  // Stamped before put_, so a confirmation from inside that call can clear it; a put that changes
  // nothing leaves no stamp to hold back the next change.
  if (!state || *state != muted_) put_at_ = now;
  put_(muted_);
}

}  // namespace vesk::platform
