// The framework side of a page channel: values a bound method streams to the
// page while its call runs, paced by the page's acknowledgements.
//
// A channel is closed exactly once: by the framework when the call returns
// (the end message goes out before the call's reply), by the page
// ("chan-close", which also ends the call's stream context), or by the end of
// its stream context (nothing more is sent).
//
// THREAD-SAFETY: every member may be called from any thread. mu_ guards the
// state; close() takes the window's main lock only after releasing mu_, and no
// member holds mu_ while it takes the window's lock.
#ifndef FRAMEWORK_CHANNEL_H_
#define FRAMEWORK_CHANNEL_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "framework/base/context.h"
#include "framework/base/error.h"

namespace vesk {

class Window;

class channel : public std::enable_shared_from_this<channel> {
 public:
  enum How { kByFramework = 0, kByPage = 1, kContextEnded = 2 };

  // How many unacknowledged values a sender may have in flight, and how often
  // it asks the page for an acknowledgement.
  static constexpr int64_t kWindow = 256;
  static constexpr int64_t kAskEvery = 32;

  channel(std::weak_ptr<Window> w, int64_t id, std::string token, Context ctx, CancelFunc cancel);

  int64_t id() const { return id_; }
  const std::string& token() const { return token_; }
  const Context& ctx() const { return ctx_; }
  bool closed();

  // The page consumed every value up to sequence number |n|.
  void ack(int64_t n);
  void close(How how);

  // Queues one value (its JSON text) for the page, waiting while kWindow
  // values are unacknowledged. Fails once the channel is closed.
  Status send(std::string value_json);

  // Arms the watcher that closes the channel when its context ends; called
  // once by Window::newChannel.
  void watch();

 private:
  struct channelAsk {
    int64_t seq = 0, sent = 0;
  };

  // Immutable after construction.
  const std::weak_ptr<Window> w_;
  const int64_t id_;
  const std::string token_;
  const Context ctx_;
  const CancelFunc cancel_;
  const std::string head_, ack_head_;

  std::mutex mu_;
  std::condition_variable cond_;  // Paired with mu_: an acknowledgement or the close.
  // Guarded by mu_.
  bool closed_ = false;
  std::function<bool()> stop_;
  int64_t seq_ = 0, sent_ = 0, taken_ = 0, asked_ = 0;
  std::deque<channelAsk> asks_;
};

}  // namespace vesk

#endif  // FRAMEWORK_CHANNEL_H_
