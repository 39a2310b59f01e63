#include "framework/internal/cdp/message_reader.h"

#include <cstdint>
#include <cstring>

#include "framework/base/numbers.h"

namespace vesk::cdp {
namespace {

Error TooLarge(size_t max) {
  return Error(ErrorCode::kInvalidArgument, "vesk: a DevTools message is larger than " + std::to_string(max >> 20) + " MiB");
}

// The UTF-16 code unit of the escape "\uXXXX" at |at| of |text|.
std::optional<uint32_t> EscapedUnit(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  auto unit = ParseInt<uint32_t>(text.substr(at + 2, 4), 16);
  if (!unit) return std::nullopt;
  return *unit;
}

// |text| with every escape of a lone surrogate made U+FFFD; nullopt when it
// has none. A JavaScript string may hold half of a pair, which the browser
// writes out as it is and a JSON reader refuses, so the message that carries
// it (the answer to a call, a page's message) would be lost.
std::optional<std::string> MendLoneSurrogates(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    const std::optional<uint32_t> unit = EscapedUnit(text, i);
    if (!unit) {
      ++i;  // Another escape: the character it escapes starts none.
      continue;
    }
    if (*unit >= 0xD800 && *unit < 0xDC00) {
      const std::optional<uint32_t> low = EscapedUnit(text, i + 6);
      if (low && *low >= 0xDC00 && *low < 0xE000) {
        i += 11;
        continue;
      }
    } else if (*unit < 0xDC00 || *unit >= 0xE000) {
      i += 5;
      continue;
    }
    out.append(text.substr(copied, i - copied)).append("\\ufffd");
    copied = i + 6;
    i += 5;
  }
  if (copied == 0) return std::nullopt;
  out.append(text.substr(copied));
  return out;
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
  if (msg.is_discarded()) {
    if (std::optional<std::string> mended = MendLoneSurrogates(text))
      msg = nlohmann::json::parse(*mended, nullptr, /*allow_exceptions=*/false);
  }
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
