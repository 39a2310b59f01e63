#include "framework/ui/text_buffer.h"

#include <algorithm>
#include <mutex>

#include "framework/base/utf8.h"

namespace vesk::ui {

int64_t TextSnapshot::Len() const { return rope::Sum(root_).Runes; }

int64_t TextSnapshot::UTF16Len() const { return rope::Sum(root_).Units; }

std::string TextSnapshot::String() const { return Slice(0, Len()); }

std::string TextSnapshot::Slice(int64_t from, int64_t to) const {
  const int64_t n = Len();
  const int64_t lo = std::clamp<int64_t>(std::min(from, to), 0, n);
  const int64_t hi = std::clamp<int64_t>(std::max(from, to), 0, n);
  const rope::Text t(root_);
  return t.Slice(rope::ByteOfRune(root_, lo), rope::ByteOfRune(root_, hi));
}

int64_t TextSnapshot::UTF16Offset(int64_t r) const {
  r = std::clamp<int64_t>(r, 0, Len());
  return rope::Prefix(root_, rope::ByteOfRune(root_, r)).Units;
}

int64_t TextSnapshot::RuneOffset(int64_t u) const {
  return rope::RuneOfUnit(root_, std::clamp<int64_t>(u, 0, UTF16Len()));
}

std::pair<std::string, platform::TextRange> TextSnapshot::TextForRange(platform::TextRange range) const {
  const int64_t lo = RuneOffset(std::min(range.Start, range.End));
  const int64_t hi = RuneOffset(std::max(range.Start, range.End));
  std::string s = Slice(lo, hi);
  if (!ValidUTF8(s)) s = RepairUTF8(s);
  return {std::move(s), platform::TextRange{UTF16Offset(lo), UTF16Offset(hi)}};
}

rope::WriteResult TextSnapshot::WriteTo(const rope::Writer& w) const { return rope::WriteTo(root_, w); }

TextSnapshot TextBuffer::Snapshot() const {
  std::shared_lock lock(mu_);
  return TextSnapshot(root_, version_);
}

uint64_t TextBuffer::Version() { return signal().Get(); }

reactive::Signal<uint64_t> TextBuffer::signal() {
  std::unique_lock lock(mu_);
  if (!sig_) sig_ = reactive::NewSignal(version_);
  return *sig_;
}

std::pair<uint64_t, bool> TextBuffer::commit(uint64_t expected, rope::NodeRef root) {
  std::optional<reactive::Signal<uint64_t>> sig;
  uint64_t version = 0;
  {
    std::unique_lock lock(mu_);
    if (version_ != expected) return {version_, false};
    root_ = std::move(root);
    version_ = expected + 1;
    version = version_;
    sig = sig_;
  }
  changed(sig, version);
  return {version, true};
}

void TextBuffer::changed(const std::optional<reactive::Signal<uint64_t>>& sig, uint64_t version) {
  if (sig) sig->Set(version);
}

}  // namespace vesk::ui
