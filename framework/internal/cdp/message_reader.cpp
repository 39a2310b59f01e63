#include "framework/internal/cdp/message_reader.h"

#include <cstring>

namespace vesk::cdp {
namespace {

Error TooLarge(size_t max) {
  return Error(ErrorCode::kInvalidArgument, "vesk: a DevTools message is larger than " + std::to_string(max >> 20) + " MiB");
}

}  // namespace

Status MessageReader::Feed(std::string_view bytes) {
  if (broken_) return Fail(TooLarge(max_));
  if (head_ > 0 && head_ >= buf_.size() / 2) {
    buf_.erase(0, head_);
    scanned_ -= head_;
    open_ -= head_;
    head_ = 0;
  }
  const size_t old = buf_.size();
  buf_.append(bytes);
  // Only the message in progress counts against the limit; whole ones
  // before it wait for Next.
  if (const size_t last = bytes.rfind('\0'); last != std::string_view::npos) open_ = old + last + 1;
  if (buf_.size() - open_ > max_) {
    broken_ = true;
    std::string().swap(buf_);
    head_ = scanned_ = open_ = 0;
    return Fail(TooLarge(max_));
  }
  return Ok();
}

std::optional<Result<nlohmann::json>> MessageReader::Next() {
  const size_t nul = buf_.find('\0', std::max(scanned_, head_));
  if (nul == std::string::npos) {
    scanned_ = buf_.size();
    return std::nullopt;
  }
  const std::string_view text(buf_.data() + head_, nul - head_);
  if (text.size() > max_) {
    head_ = scanned_ = nul + 1;
    return Result<nlohmann::json>(std::unexpected(TooLarge(max_)));
  }
  nlohmann::json msg = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  head_ = scanned_ = nul + 1;
  if (head_ == buf_.size()) {
    buf_.clear();
    head_ = scanned_ = open_ = 0;
  }
  if (msg.is_discarded() || !msg.is_object())
    return Result<nlohmann::json>(std::unexpected(Error(ErrorCode::kInvalidArgument, "vesk: a DevTools message is not a JSON object")));
  return Result<nlohmann::json>(std::move(msg));
}

}  // namespace vesk::cdp
