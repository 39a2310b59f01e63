// Editable text as an immutable, persistent, height-balanced tree of UTF-8
// chunks. Every node carries the totals of its subtree (bytes, characters,
// UTF-16 units, line breaks), so offsets convert in logarithmic time, and an
// edit builds a new root that shares every untouched subtree with the old one:
// an undo snapshot is just an old root.
//
// Characters are counted with the base's UTF-8 decoder: every byte that does
// not start a valid sequence is one character (and one UTF-16 unit). Only LF
// breaks a line; a CR before it stays at the end of its line.
//
// THREAD-SAFETY: nodes never change after construction, except a leaf's line
// index, which any reader may build and publishes with a compare-and-swap from
// null. Any number of threads may read the same rope; counts are atomic.
#ifndef FRAMEWORK_INTERNAL_ROPE_ROPE_H_
#define FRAMEWORK_INTERNAL_ROPE_ROPE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/base/error.h"

namespace vesk::rope {

struct Summary {
  int64_t Bytes = 0;
  int64_t Runes = 0;
  int64_t Units = 0;
  int64_t Lines = 0;
  friend bool operator==(const Summary&, const Summary&) = default;
};

Summary add(const Summary& a, const Summary& b);

// The two halves of Summarize: characters, then UTF-16 units given them.
int64_t CountRunes(std::string_view s);
int64_t unitsForRunes(std::string_view s, int64_t runes);
Summary Summarize(std::string_view s);

class Node;

// A counted reference to an immutable node; null is the empty text. Copying
// adds a reference, so two roots may share any number of nodes.
class NodeRef {
 public:
  NodeRef() = default;
  NodeRef(std::nullptr_t) {}
  NodeRef(const NodeRef& o);
  NodeRef(NodeRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  NodeRef& operator=(NodeRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~NodeRef();
  // Takes over the one reference a new node starts with.
  static NodeRef Adopt(const Node* p) {
    NodeRef r;
    r.p_ = p;
    return r;
  }
  const Node* get() const { return p_; }
  const Node* operator->() const { return p_; }
  const Node& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const NodeRef& a, const NodeRef& b) { return a.p_ == b.p_; }

 private:
  const Node* p_ = nullptr;
};

// Where a leaf's LF bytes stand: byte and character offsets within the leaf.
// 16 bits suffice because no leaf exceeds 4099 bytes.
struct lineIndex {
  std::basic_string<uint16_t> bytes;
  std::basic_string<uint16_t> runes;
};

class Node {
 public:
  // A leaf holding a copy of |text|, or null for "".
  static NodeRef leaf(std::string_view text);
  // A leaf whose bytes are |parts| in order, with the summary and validity the
  // caller already knows, or (|sum| null) counted here.
  static NodeRef leaf(std::initializer_list<std::string_view> parts, const Summary* sum, bool valid);
  // null l gives r, null r gives l, else an inner node over both.
  static NodeRef branch(NodeRef l, NodeRef r);

  bool isLeaf() const { return !left; }
  // The leaf's line index, built on first use.
  const lineIndex& lines() const;

  // A leaf's chunk (UTF-8, not necessarily valid); empty on an inner node.
  std::string_view text() const { return {bytes(), size_}; }

  NodeRef left, right;
  // An inner node's copy of its left child's summary: a descent then reads one
  // node per level instead of two.
  Summary lsum;
  Summary sum;
  int64_t height = 1;
  // A leaf whose bytes are all well-formed UTF-8: every character has exactly
  // one lead byte, so offsets inside it are found by counting byte classes
  // instead of decoding.
  bool valid = false;

  void AddRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const noexcept;

 private:
  Node() = default;
  ~Node();
  // A node and a leaf's bytes are one allocation, the bytes right after the
  // node.
  static Node* make(size_t bytes);
  char* bytes() const { return const_cast<char*>(reinterpret_cast<const char*>(this + 1)); }

  uint32_t size_ = 0;
  // The allocation's size class (see rope.cpp); 0 for an inner node.
  uint8_t class_ = 0;
  mutable std::atomic<uint32_t> refs_{1};
  mutable std::atomic<const lineIndex*> newlines_{nullptr};
};

inline NodeRef::NodeRef(const NodeRef& o) : p_(o.p_) {
  if (p_) p_->AddRef();
}
inline NodeRef::~NodeRef() {
  if (p_) p_->Release();
}

// 0 for null.
int64_t height(const NodeRef& n);
Summary Sum(const NodeRef& n);

NodeRef Build(std::string_view s);
NodeRef Join(const NodeRef& a, const NodeRef& b);
std::pair<NodeRef, NodeRef> Split(const NodeRef& n, int64_t at);
NodeRef ReplaceBytes(const NodeRef& n, int64_t from, int64_t to, std::string_view s);
int64_t ByteOfRune(const NodeRef& n, int64_t r);
int64_t RuneOfUnit(const NodeRef& n, int64_t u);
Summary Prefix(const NodeRef& n, int64_t at);
int64_t LineStart(const NodeRef& n, int64_t line);
void Read(const NodeRef& n, int64_t from, int64_t to, std::string& out);
// Calls |f| with consecutive pieces of bytes [from, to) until it returns false;
// answers whether every call returned true.
bool Chunks(const NodeRef& n, int64_t from, int64_t to,
            const std::function<bool(std::string_view)>& f);

// A byte writer: the count it took, or its error.
using Writer = std::function<Result<size_t>(std::string_view)>;
struct WriteResult {
  int64_t written = 0;
  std::optional<Error> err;
};
// Writes the whole text; a writer that takes fewer bytes than offered without an
// error stops the walk with "short write".
WriteResult WriteTo(const NodeRef& n, const Writer& w);

// A rope value: one root reference. Every operation is read-only.
class Text {
 public:
  Text() = default;
  explicit Text(NodeRef root) : n(std::move(root)) {}

  int64_t Len() const;
  int64_t LineCount() const;
  int64_t LineStart(int64_t line) const;
  int64_t LineEnd(int64_t line) const;
  std::pair<int64_t, int64_t> LineRange(int64_t line) const;
  std::string Line(int64_t line) const;
  int64_t LineOf(int64_t at) const;
  int64_t UTF16(int64_t at) const;
  uint8_t ByteAt(int64_t i) const;
  std::string Slice(int64_t from, int64_t to) const;
  std::string String() const;
  // The character that ends at byte offset |at| and its size in bytes; (0, 0)
  // at the start, (U+FFFD, 1) after an invalid byte.
  std::pair<char32_t, int> RuneBefore(int64_t at) const;
  Text Replace(int64_t from, int64_t to, std::string_view s) const;

  NodeRef n;
};

Text New(std::string_view s);

}  // namespace vesk::rope

#endif  // FRAMEWORK_INTERNAL_ROPE_ROPE_H_
