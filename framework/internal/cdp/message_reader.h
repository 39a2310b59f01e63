// Splits the browser's side of the DevTools pipe into messages: each one JSON
// object ended by a NUL byte.
//
// THREAD-SAFETY: one thread at a time.
#ifndef FRAMEWORK_INTERNAL_CDP_MESSAGE_READER_H_
#define FRAMEWORK_INTERNAL_CDP_MESSAGE_READER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/base/error.h"

namespace vesk::cdp {

// The most one message may buffer before the reader gives up on the pipe.
inline constexpr size_t kMaxMessage = size_t{512} << 20;

class MessageReader {
 public:
  explicit MessageReader(size_t max_message = kMaxMessage) : max_(max_message) {}

  // Adds bytes read from the pipe. Fails, and keeps failing, once a message
  // grows past the limit without its NUL: the stream cannot be resynchronised.
  Status Feed(std::string_view bytes);
  // The next whole message: a JSON object, or an error for text that is not
  // one (that message is skipped; the stream goes on). nullopt when no whole
  // message is buffered. Half of a surrogate pair in a string reads as U+FFFD.
  std::optional<Result<nlohmann::json>> Next();
  size_t buffered() const { return buf_.size() - head_; }

 private:
  const size_t max_;
  std::string buf_;
  // The unread part starts at head_; bytes up to scanned_ hold no NUL.
  size_t head_ = 0;
  size_t scanned_ = 0;
  // Where the message in progress (after the last NUL fed) starts.
  size_t open_ = 0;
  bool broken_ = false;
};

}  // namespace vesk::cdp

#endif  // FRAMEWORK_INTERNAL_CDP_MESSAGE_READER_H_
