// A bounded, blocking byte pipe carrying one response body from the handler's
// task (Write, Close, Fail) to the engine's reader (Read, or Take at once).
//
// THREAD-SAFETY: shared by exactly two parties, any threads. Every field is
// guarded by mu_; waiting releases it; the full callback runs without it.
// Every change wakes all waiters that could go on, which re-check
// their condition.
//
// The flags closed, failed, released and full are sticky. A write is never
// split: the buffer may overshoot the limit by at most one write, and a reader
// that asks for more than the limit lets writers fill up to what it asked for.
#ifndef FRAMEWORK_INTERNAL_SCHEMESTREAM_PIPE_H_
#define FRAMEWORK_INTERNAL_SCHEMESTREAM_PIPE_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "framework/base/error.h"

namespace vesk::schemestream {

inline constexpr std::string_view kReaderGone = "vesk: the webview no longer reads the response";
inline constexpr std::string_view kNoDataInTime = "vesk: no data to read in time";

// The end of the body, as Read reports it.
const Error& EndOfStream();
bool IsEndOfStream(const Error& e);

struct ReadResult {
  int64_t n = 0;
  std::optional<Error> err;
};

class Pipe {
 public:
  // |on_full| runs at most once, on the writer's thread, the first time a
  // writer finds the buffer at its limit.
  static std::shared_ptr<Pipe> NewPipe(int64_t limit, std::function<void()> on_full = {});

  Pipe(int64_t limit, std::function<void()> on_full) : limit_(limit), on_full_(std::move(on_full)) {}
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Appends all of |bytes|; blocks while the buffer is at its limit.
  Status Write(std::span<const uint8_t> bytes);
  Status Write(std::string_view bytes) {
    return Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
  // Removes up to dst.size() bytes. Waits for that many unless the pipe ends,
  // fails, is released or |timeout_ns| (when above 0) passes first.
  ReadResult Read(std::span<uint8_t> dst, int64_t timeout_ns);
  void Close();
  // The first failure wins.
  void Fail(Error e);
  // The reader is gone: buffered bytes are dropped and writes refused.
  void Release();
  // Everything buffered, without waiting.
  std::vector<uint8_t> Take();

 private:
  int64_t buffered() const { return static_cast<int64_t>(size_); }
  void grow(size_t need);
  // Wakes waiters, skipping the wake-up when the only waiter is a reader
  // whose count is not met yet: it would look and sleep again.
  void changed(bool reader_can_go);

  std::mutex mu_;
  std::condition_variable changed_;  // Paired with mu_; notify_all on every change.
  // Guarded by mu_. A ring: the size_ unread bytes start at head_ and wrap
  // at buf_.size(). Its storage is kept while the pipe lives, since a body
  // drains and refills it many times; Release and Take free it.
  std::vector<uint8_t> buf_;
  size_t head_ = 0;
  size_t size_ = 0;
  const int64_t limit_;
  int64_t want_ = 0;
  int waiting_readers_ = 0;
  int waiting_writers_ = 0;
  bool closed_ = false;
  std::optional<Error> err_;
  bool released_ = false;
  bool full_ = false;
  // Immutable after construction.
  const std::function<void()> on_full_;
};

// Bounds an open-ended "bytes=<start>-" range to |max| bytes; every other
// value (closed, suffix or multiple ranges, bad numbers, overflow) unchanged.
std::string ClampRange(std::string_view value, int64_t max);

}  // namespace vesk::schemestream

#endif  // FRAMEWORK_INTERNAL_SCHEMESTREAM_PIPE_H_
