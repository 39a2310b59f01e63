// Application-owned text that text editors edit in place of a string signal.
// The buffer holds the current rope and a version behind a read-write lock, so
// any thread can take a consistent snapshot and read it at leisure while an
// editor commits new versions; a version signal tells the UI the text changed.
//
// Snapshot offsets are characters, or UTF-16 units where the platform's input
// method speaks them.
//
// THREAD-SAFETY: Snapshot, Len, String, TextForRange and WriteTo may be called
// from any thread; they hold the read lock only to copy the root and version.
// commit, signal and Version belong to the UI thread, and the version signal is
// set after the lock is released, so no reactive reader runs under it.
#ifndef FRAMEWORK_UI_TEXT_BUFFER_H_
#define FRAMEWORK_UI_TEXT_BUFFER_H_

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "framework/internal/platform/window.h"
#include "framework/internal/reactive/signal.h"
#include "framework/internal/rope/rope.h"

namespace vesk::ui {

// An immutable view of a buffer's text at one version; it never changes,
// whatever happens to the buffer later.
class TextSnapshot {
 public:
  TextSnapshot() = default;
  TextSnapshot(rope::NodeRef root, uint64_t version) : root_(std::move(root)), version_(version) {}

  const rope::NodeRef& root() const { return root_; }
  uint64_t version() const { return version_; }

  int64_t Len() const;
  int64_t UTF16Len() const;
  std::string String() const;
  // Characters [min(from, to), max(from, to)), both clamped into the text.
  std::string Slice(int64_t from, int64_t to) const;
  int64_t UTF16Offset(int64_t r) const;
  // A unit inside a surrogate pair rounds down to the character that holds it.
  int64_t RuneOffset(int64_t u) const;
  // The text of the range widened or narrowed to whole characters, with every
  // invalid byte as U+FFFD, and that range in UTF-16 units.
  std::pair<std::string, platform::TextRange> TextForRange(platform::TextRange range) const;
  rope::WriteResult WriteTo(const rope::Writer& w) const;

 private:
  rope::NodeRef root_;
  uint64_t version_ = 0;
};

class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  TextSnapshot Snapshot() const;
  // The version, read with tracking: a computation that calls it runs again
  // after every successful commit.
  uint64_t Version();
  int64_t Len() const { return Snapshot().Len(); }
  std::string String() const { return Snapshot().String(); }
  std::pair<std::string, platform::TextRange> TextForRange(platform::TextRange range) const {
    return Snapshot().TextForRange(range);
  }
  rope::WriteResult WriteTo(const rope::Writer& w) const { return Snapshot().WriteTo(w); }

  // The version signal, made on first use holding the current version.
  reactive::Signal<uint64_t> signal();
  // Stores |root| as version expected + 1 when the buffer is still at
  // |expected|; otherwise changes nothing. Answers the version now current and
  // whether the commit took: the first committer wins.
  std::pair<uint64_t, bool> commit(uint64_t expected, rope::NodeRef root);

 private:
  void changed(const std::optional<reactive::Signal<uint64_t>>& sig, uint64_t version);

  mutable std::shared_mutex mu_;
  // Guarded by mu_.
  rope::NodeRef root_;
  uint64_t version_ = 0;
  std::optional<reactive::Signal<uint64_t>> sig_;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_TEXT_BUFFER_H_
