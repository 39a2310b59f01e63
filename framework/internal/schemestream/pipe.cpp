/*
 * Carries body bytes through a ring buffer guarded by one mutex, with readers and writers sleeping
 * on the same condition. Write appends a whole block or sleeps at the limit; Read publishes the
 * count it needs in want_, which can lift that limit, and hands out buffered bytes before it
 * reports an end or a failure. ClampRange is separate and works on header text alone.
 */
#include "framework/internal/schemestream/pipe.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>

#include "framework/base/deadline_timer.h"

namespace vesk::schemestream {

const Error& EndOfStream() {
  static const Error kEof(ErrorCode::kClosed, "vesk: end of the response body");
  return kEof;
}

bool IsEndOfStream(const Error& e) { return e == EndOfStream(); }

std::shared_ptr<Pipe> Pipe::NewPipe(int64_t limit, std::function<void()> on_full) {
  return std::make_shared<Pipe>(limit, std::move(on_full));
}

Status Pipe::Write(std::span<const uint8_t> bytes) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (released_) return vesk::Fail(Error(ErrorCode::kClosed, std::string(kReaderGone)));
    if (err_) return vesk::Fail(*err_);
    if (closed_) return vesk::Fail(Error(ErrorCode::kClosed, "vesk: write on a closed response pipe"));
    // Nothing to append; an empty ring has no storage to index into.
    if (bytes.empty()) return Ok();
    // Tests what is already buffered, not the sum: with a limit of 100 and 99 buffered, a write of
    // 50 goes in and leaves 149, and the next one waits.
    if (buffered() < std::max(limit_, want_)) {
      if (size_ + bytes.size() > buf_.size()) grow(size_ + bytes.size());
      const size_t cap = buf_.size();
      // With cap 8, head_ 6 and size_ 1, tail is 7: a 3-byte write puts 1 byte at the end and 2 at
      // the start.
      const size_t tail = (head_ + size_) % cap;
      const size_t first = std::min(bytes.size(), cap - tail);
      std::memcpy(buf_.data() + tail, bytes.data(), first);
      std::memcpy(buf_.data(), bytes.data() + first, bytes.size() - first);
      size_ += bytes.size();
      changed(size_ >= static_cast<size_t>(want_));
      return Ok();
    }
    if (!full_ && on_full_) {
      // Set before unlocking, so no other writer runs the callback too. The pipe may change while
      // unlocked, hence the fresh pass through all the tests.
      full_ = true;
      lock.unlock();
      on_full_();
      lock.lock();
      continue;
    }
    ++waiting_writers_;
    changed_.wait(lock);
    --waiting_writers_;
  }
}

ReadResult Pipe::Read(std::span<uint8_t> dst, int64_t timeout_ns) {
  const int64_t n = static_cast<int64_t>(dst.size());
  // A time-out the clock cannot count to never fires; adding it would overflow.
  const auto deadline = vesk::internal::SaturatingAdd(std::chrono::steady_clock::now(),
                                                      std::chrono::nanoseconds(std::max<int64_t>(timeout_ns, 0)));
  const bool timed = timeout_ns > 0 && deadline != std::chrono::steady_clock::time_point::max();
  std::unique_lock lock(mu_);
  while (buffered() < n && !closed_ && !err_ && !released_) {
    // With a limit of 100 and 100 buffered, a read of 400 raises the bound to 400. Sleeping
    // writers must be woken to see it, or both sides would wait for each other.
    want_ = n;
    changed(false);
    ++waiting_readers_;
    const bool timed_out = timed ? changed_.wait_until(lock, deadline) == std::cv_status::timeout
                                 : (changed_.wait(lock), false);
    --waiting_readers_;
    if (timed_out) break;
  }
  // Puts the writers back under the plain limit.
  want_ = 0;
  const int64_t k = std::min(n, buffered());
  if (k > 0) {
    const size_t cap = buf_.size();
    const size_t want = static_cast<size_t>(k);
    const size_t first = std::min(want, cap - head_);
    std::memcpy(dst.data(), buf_.data() + head_, first);
    std::memcpy(dst.data() + first, buf_.data(), want - first);
    head_ = (head_ + want) % cap;
    size_ -= want;
    // Starting again at 0 lets the next bytes go in without wrapping.
    if (size_ == 0) head_ = 0;
    changed(false);
  }
  // A full read never carries the end or an error; those come with a later read. An empty dst also
  // returns here, with 0 bytes and no error.
  if (k == n) return {k, std::nullopt};
  if (released_) return {k, Error(ErrorCode::kClosed, std::string(kReaderGone))};
  if (err_) return {k, *err_};
  if (closed_) return {k, EndOfStream()};
  if (k == 0) return {0, Error(ErrorCode::kDeadlineExceeded, std::string(kNoDataInTime))};
  return {k, std::nullopt};
}

void Pipe::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  changed_.notify_all();
}

// Buffered bytes stay readable; Read returns the error once it cannot fill the request.
void Pipe::Fail(Error e) {
  std::lock_guard lock(mu_);
  if (err_) return;
  err_ = std::move(e);
  changed_.notify_all();
}

void Pipe::Release() {
  std::lock_guard lock(mu_);
  if (released_) return;
  released_ = true;
  // The swap frees the storage, whereas clear() would keep its capacity.
  std::vector<uint8_t>().swap(buf_);
  head_ = size_ = 0;
  changed_.notify_all();
}

std::vector<uint8_t> Pipe::Take() {
  std::lock_guard lock(mu_);
  // A body taken whole was never read from, so it starts at 0 and moves out.
  if (head_ != 0) grow(buf_.size());
  std::vector<uint8_t> out;
  out.swap(buf_);
  out.resize(size_);
  head_ = size_ = 0;
  changed_.notify_all();
  return out;
}

void Pipe::changed(bool reader_can_go) {
  // Both sides share one condition, so notify_one could wake the wrong one.
  if (waiting_writers_ > 0 || (waiting_readers_ > 0 && reader_can_go)) changed_.notify_all();
}

void Pipe::grow(size_t need) {
  // Doubling keeps repeated small writes from copying the buffer each time: from 5 bytes, a need
  // of 6 gives 10.
  std::vector<uint8_t> next(std::max(need, buf_.size() * 2));
  if (size_ > 0) {
    const size_t first = std::min(size_, buf_.size() - head_);
    std::memcpy(next.data(), buf_.data() + head_, first);
    std::memcpy(next.data() + first, buf_.data(), size_ - first);
  }
  buf_.swap(next);
  head_ = 0;
}

std::string ClampRange(std::string_view value, int64_t max) {
  constexpr std::string_view kPrefix = "bytes=";
  // A negative max would also overflow the subtraction that gives cap.
  if (!value.starts_with(kPrefix) || max <= 0) return std::string(value);
  const std::string_view rest = value.substr(kPrefix.size());
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash + 1 != rest.size()) return std::string(value);
  const std::string_view start = rest.substr(0, dash);
  if (start.empty()) return std::string(value);
  // The largest start for which start + max still fits in an int64_t.
  const int64_t cap = std::numeric_limits<int64_t>::max() - max;
  int64_t s = 0;
  for (char c : start) {
    if (c < '0' || c > '9') return std::string(value);
    const int d = c - '0';
    // cap - d may be negative, so it is not divided: s * 10 + d <= cap.
    if (s > cap / 10 || s * 10 > cap - d) return std::string(value);
    s = s * 10 + d;
  }
  // Both ends of a range are inclusive, hence the - 1: "bytes=100-" with max 50 becomes
  // "bytes=100-149".
  return std::string(value.substr(0, kPrefix.size() + dash + 1)) + std::to_string(s + max - 1);
}

}  // namespace vesk::schemestream
