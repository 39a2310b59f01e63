#include "framework/internal/rope/rope.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/base/utf8.h"

namespace vesk::rope {

namespace {

constexpr int64_t kChunk = 4096;

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Splitting or joining at |at| leaves every character's decoding as it was when
// the byte there cannot continue a sequence begun before it; then the halves'
// counts add up to the whole's.
bool cleanCut(std::string_view s, size_t at) {
  return at == 0 || at >= s.size() || !continuation(static_cast<unsigned char>(s[at]));
}

Summary sub(const Summary& a, const Summary& b) {
  return {a.Bytes - b.Bytes, a.Runes - b.Runes, a.Units - b.Units, a.Lines - b.Lines};
}

int64_t countLF(std::string_view s) {
  int64_t n = 0;
  const char* p = s.data();
  const char* end = p + s.size();
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
    ++n;
    ++p;
  }
  return n;
}

NodeRef balance(const NodeRef& n) {
  const int64_t lh = height(n->left), rh = height(n->right);
  if (lh - rh >= 2) {
    NodeRef l = n->left;
    if (height(l->left) < height(l->right)) {
      l = Node::branch(Node::branch(l->left, l->right->left), l->right->right);
    }
    return Node::branch(l->left, Node::branch(l->right, n->right));
  }
  if (rh - lh >= 2) {
    NodeRef r = n->right;
    if (height(r->right) < height(r->left)) {
      r = Node::branch(r->left->left, Node::branch(r->left->right, r->right));
    }
    return Node::branch(Node::branch(n->left, r->left), r->right);
  }
  return n;
}

NodeRef combine(std::vector<NodeRef>& leaves, size_t lo, size_t hi) {
  if (lo >= hi) return nullptr;
  if (hi - lo == 1) return std::move(leaves[lo]);
  const size_t mid = (lo + hi) / 2;
  NodeRef l = combine(leaves, lo, mid);
  return Node::branch(std::move(l), combine(leaves, mid, hi));
}

// Where the character that starts at |i| ends: one byte for ASCII and for an
// invalid byte, else the decoder's width.
size_t charEnd(std::string_view s, size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return i + 1;
  int w = 1;
  DecodeUTF8(s, i, &w);
  return i + static_cast<size_t>(w);
}

}  // namespace

Summary add(const Summary& a, const Summary& b) {
  return {a.Bytes + b.Bytes, a.Runes + b.Runes, a.Units + b.Units, a.Lines + b.Lines};
}

int64_t CountRunes(std::string_view s) {
  const size_t n = s.size();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  for (; i < n && p[i] < 0x80; ++i) {
  }
  if (i == n) return static_cast<int64_t>(n);
  // Past the ASCII head every character is decoded; the head counts as it is.
  int64_t runes = static_cast<int64_t>(i);
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
    } else {
      int w = 1;
      DecodeUTF8(s, i, &w);
      i += static_cast<size_t>(w);
    }
    ++runes;
  }
  return runes;
}

int64_t unitsForRunes(std::string_view s, int64_t runes) {
  if (runes == static_cast<int64_t>(s.size())) return runes;
  int64_t astral = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    // Only a lead byte F0–F4 can start a character above U+FFFF.
    if (p[i] < 0xF0) {
      i = charEnd(s, i);
      continue;
    }
    int w = 1;
    const int cp = DecodeUTF8(s, i, &w);
    if (cp > 0xFFFF) ++astral;
    i += static_cast<size_t>(w);
  }
  return runes + astral;
}

Summary Summarize(std::string_view s) {
  Summary r;
  r.Bytes = static_cast<int64_t>(s.size());
  r.Runes = CountRunes(s);
  r.Units = unitsForRunes(s, r.Runes);
  r.Lines = countLF(s);
  return r;
}

// ---- Nodes ----

void Node::Release() const noexcept {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

Node::~Node() { delete newlines_.load(std::memory_order_acquire); }

NodeRef Node::leaf(std::string_view text) {
  if (text.empty()) return nullptr;
  return leaf(std::string(text), Summarize(text));
}

NodeRef Node::leaf(std::string text, const Summary& sum) {
  if (text.empty()) return nullptr;
  Node* n = new Node();
  n->text = std::move(text);
  n->sum = sum;
  n->height = 1;
  return NodeRef::Adopt(n);
}

NodeRef Node::branch(NodeRef l, NodeRef r) {
  if (!l) return r;
  if (!r) return l;
  Node* n = new Node();
  n->sum = add(l->sum, r->sum);
  n->height = std::max(l->height, r->height) + 1;
  n->left = std::move(l);
  n->right = std::move(r);
  return NodeRef::Adopt(n);
}

const lineIndex& Node::lines() const {
  if (const lineIndex* idx = newlines_.load(std::memory_order_acquire)) return *idx;
  auto* idx = new lineIndex();
  idx->bytes.reserve(static_cast<size_t>(sum.Lines));
  idx->runes.reserve(static_cast<size_t>(sum.Lines));
  const std::string_view s(text);
  size_t prev = 0;
  int64_t runes = 0;
  for (size_t p = s.find('\n'); p != std::string_view::npos; p = s.find('\n', p + 1)) {
    runes += CountRunes(s.substr(prev, p - prev));
    idx->bytes.push_back(static_cast<uint16_t>(p));
    idx->runes.push_back(static_cast<uint16_t>(runes));
    ++runes;
    prev = p + 1;
  }
  // Racing readers build equal indexes; the loser frees its own, so nobody ever
  // frees one another thread holds.
  const lineIndex* expected = nullptr;
  if (newlines_.compare_exchange_strong(expected, idx, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
    return *idx;
  }
  delete idx;
  return *expected;
}

int64_t height(const NodeRef& n) { return n ? n->height : 0; }

Summary Sum(const NodeRef& n) { return n ? n->sum : Summary{}; }

// ---- Building and editing ----

NodeRef Build(std::string_view s) {
  if (s.empty()) return nullptr;
  std::vector<NodeRef> leaves;
  leaves.reserve(s.size() / kChunk + 1);
  size_t start = 0;
  while (start < s.size()) {
    size_t end = start;
    if (s.size() - start <= static_cast<size_t>(kChunk)) {
      end = s.size();
    } else {
      // The chunk grows one character at a time while it is below 4096 bytes,
      // so it ends on the first character boundary at or after 4096 bytes.
      const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
      const size_t limit = start + kChunk;
      size_t i = start;
      while (i < limit) i = p[i] < 0x80 ? i + 1 : charEnd(s, i);
      end = std::min(i, s.size());
    }
    leaves.push_back(Node::leaf(s.substr(start, end - start)));
    start = end;
  }
  return combine(leaves, 0, leaves.size());
}

NodeRef Join(const NodeRef& a, const NodeRef& b) {
  if (!a) return b;
  if (!b) return a;
  if (a->isLeaf() && b->isLeaf() && a->sum.Bytes + b->sum.Bytes <= kChunk) {
    std::string t;
    t.reserve(static_cast<size_t>(a->sum.Bytes + b->sum.Bytes));
    t.append(a->text).append(b->text);
    // A sequence cut between the two leaves decodes differently when whole.
    const Summary sum = cleanCut(t, a->text.size()) ? add(a->sum, b->sum) : Summarize(t);
    return Node::leaf(std::move(t), sum);
  }
  if (a->height > b->height + 1) return balance(Node::branch(a->left, Join(a->right, b)));
  if (b->height > a->height + 1) return balance(Node::branch(Join(a, b->left), b->right));
  return Node::branch(a, b);
}

std::pair<NodeRef, NodeRef> Split(const NodeRef& n, int64_t at) {
  if (!n) return {nullptr, nullptr};
  if (at <= 0) return {nullptr, n};
  if (at >= n->sum.Bytes) return {n, nullptr};
  if (!n->isLeaf()) {
    const int64_t lb = n->left->sum.Bytes;
    if (at < lb) {
      auto [p, q] = Split(n->left, at);
      return {std::move(p), Join(q, n->right)};
    }
    auto [p, q] = Split(n->right, at - lb);
    return {Join(n->left, p), std::move(q)};
  }
  const std::string_view s(n->text);
  const size_t cut = static_cast<size_t>(at);
  std::string_view head = s.substr(0, cut), tail = s.substr(cut);
  if (!cleanCut(s, cut)) return {Node::leaf(head), Node::leaf(tail)};
  // Count the shorter piece; the other is what is left of the whole.
  if (head.size() <= tail.size()) {
    const Summary h = Summarize(head);
    return {Node::leaf(std::string(head), h), Node::leaf(std::string(tail), sub(n->sum, h))};
  }
  const Summary t = Summarize(tail);
  return {Node::leaf(std::string(head), sub(n->sum, t)), Node::leaf(std::string(tail), t)};
}

NodeRef ReplaceBytes(const NodeRef& n, int64_t from, int64_t to, std::string_view s) {
  const int64_t total = n ? n->sum.Bytes : 0;
  from = std::clamp<int64_t>(from, 0, total);
  to = std::clamp<int64_t>(to, 0, total);
  auto [a, rest] = Split(n, from);
  auto [gone, c] = Split(rest, to - from);
  (void)gone;
  return Join(Join(a, Build(s)), c);
}

// ---- Conversions ----

int64_t ByteOfRune(const NodeRef& root, int64_t r) {
  if (!root) return 0;
  r = std::clamp<int64_t>(r, 0, root->sum.Runes);
  const Node* n = root.get();
  int64_t total = 0;
  while (!n->isLeaf()) {
    const Summary& l = n->left->sum;
    if (r < l.Runes) {
      n = n->left.get();
    } else {
      r -= l.Runes;
      total += l.Bytes;
      n = n->right.get();
    }
  }
  if (n->sum.Bytes == n->sum.Runes) return total + r;
  const std::string_view s(n->text);
  size_t i = 0;
  for (int64_t k = 0; k < r && i < s.size(); ++k) i = charEnd(s, i);
  return total + static_cast<int64_t>(i);
}

int64_t RuneOfUnit(const NodeRef& root, int64_t u) {
  if (!root) return 0;
  const Node* n = root.get();
  int64_t total = 0;
  while (!n->isLeaf()) {
    const Summary& l = n->left->sum;
    if (u < l.Units) {
      n = n->left.get();
    } else {
      u -= l.Units;
      total += l.Runes;
      n = n->right.get();
    }
  }
  if (n->sum.Runes == n->sum.Units) return total + std::min(u, n->sum.Runes);
  const std::string_view s(n->text);
  for (size_t i = 0; i < s.size();) {
    int w = 1;
    const int cp = static_cast<unsigned char>(s[i]) < 0x80 ? s[i] : DecodeUTF8(s, i, &w);
    const int64_t width = cp > 0xFFFF ? 2 : 1;
    if (u < width) break;
    u -= width;
    ++total;
    i += static_cast<size_t>(w);
  }
  return total;
}

Summary Prefix(const NodeRef& root, int64_t at) {
  if (!root || at <= 0) return {};
  if (at >= root->sum.Bytes) return root->sum;
  Summary acc;
  const Node* n = root.get();
  while (!n->isLeaf()) {
    const Summary& l = n->left->sum;
    if (l.Bytes >= at) {
      n = n->left.get();
    } else {
      acc = add(acc, l);
      at -= l.Bytes;
      n = n->right.get();
    }
  }
  const std::string_view s(n->text);
  const size_t cut = static_cast<size_t>(std::min<int64_t>(at, n->sum.Bytes));
  // The shorter side is counted; a clean cut lets the rest be subtracted.
  if (cut * 2 > s.size() && cleanCut(s, cut)) {
    return add(acc, sub(n->sum, Summarize(s.substr(cut))));
  }
  return add(acc, Summarize(s.substr(0, cut)));
}

int64_t LineStart(const NodeRef& root, int64_t line) {
  if (line <= 0) return 0;
  if (!root) return 0;
  if (line > root->sum.Lines) return root->sum.Bytes;
  const Node* n = root.get();
  int64_t total = 0;
  while (!n->isLeaf()) {
    const Summary& l = n->left->sum;
    if (l.Lines < line) {
      line -= l.Lines;
      total += l.Bytes;
      n = n->right.get();
    } else {
      n = n->left.get();
    }
  }
  return total + n->lines().bytes[static_cast<size_t>(line - 1)] + 1;
}

void Read(const NodeRef& n, int64_t from, int64_t to, std::string& out) {
  if (!n || from >= to) return;
  if (n->isLeaf()) {
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, n->sum.Bytes);
    if (from < to) out.append(n->text, static_cast<size_t>(from), static_cast<size_t>(to - from));
    return;
  }
  const int64_t lb = n->left->sum.Bytes;
  if (from < lb) {
    Read(n->left, from, std::min(lb, to), out);
    if (lb >= to) return;
  }
  Read(n->right, std::max<int64_t>(from - lb, 0), to - lb, out);
}

namespace {

bool visit(const Node* n, int64_t at, int64_t from, int64_t to,
           const std::function<bool(std::string_view)>& f) {
  if (n == nullptr || at >= to || from >= at + n->sum.Bytes) return true;
  if (!n->isLeaf()) {
    if (!visit(n->left.get(), at, from, to, f)) return false;
    return visit(n->right.get(), at + n->left->sum.Bytes, from, to, f);
  }
  const int64_t len = n->sum.Bytes;
  const int64_t lo = std::max<int64_t>(from - at, 0), hi = std::min<int64_t>(len, to - at);
  return f(std::string_view(n->text).substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo)));
}

}  // namespace

bool Chunks(const NodeRef& n, int64_t from, int64_t to,
            const std::function<bool(std::string_view)>& f) {
  if (!n) return true;
  from = std::max<int64_t>(from, 0);
  to = std::min<int64_t>(to, n->sum.Bytes);
  return visit(n.get(), 0, from, to, f);
}

WriteResult WriteTo(const NodeRef& n, const Writer& w) {
  WriteResult r;
  Chunks(n, 0, Sum(n).Bytes, [&](std::string_view piece) {
    Result<size_t> got = w(piece);
    if (!got) {
      r.err = got.error();
      return false;
    }
    r.written += static_cast<int64_t>(*got);
    if (*got < piece.size()) {
      r.err = Error("short write");
      return false;
    }
    return true;
  });
  return r;
}

// ---- Text ----

Text New(std::string_view s) { return Text(Build(s)); }

int64_t Text::Len() const { return Sum(n).Bytes; }

int64_t Text::LineCount() const { return Sum(n).Lines + 1; }

int64_t Text::LineStart(int64_t line) const { return rope::LineStart(n, line); }

int64_t Text::LineEnd(int64_t line) const {
  // A negative line is line 0, as LineStart has it; its end is never before 0.
  line = std::max<int64_t>(line, 0);
  if (line < Sum(n).Lines) return rope::LineStart(n, line + 1) - 1;
  return Len();
}

std::pair<int64_t, int64_t> Text::LineRange(int64_t line) const {
  const int64_t lines = Sum(n).Lines;
  if (!n || line < 0 || line > lines) return {LineStart(line), LineEnd(line)};
  const Node* p = n.get();
  int64_t total = 0, k = line;
  while (!p->isLeaf()) {
    const Summary& l = p->left->sum;
    if (l.Lines < k) {
      k -= l.Lines;
      total += l.Bytes;
      p = p->right.get();
    } else {
      p = p->left.get();
    }
  }
  const lineIndex& idx = p->lines();
  const int64_t start = k == 0 ? total : total + idx.bytes[static_cast<size_t>(k - 1)] + 1;
  if (k < static_cast<int64_t>(idx.bytes.size())) {
    return {start, total + idx.bytes[static_cast<size_t>(k)]};
  }
  return {start, LineEnd(line)};
}

std::string Text::Line(int64_t line) const {
  auto [from, to] = LineRange(line);
  return Slice(from, to);
}

int64_t Text::LineOf(int64_t at) const { return Prefix(n, at).Lines; }

int64_t Text::UTF16(int64_t at) const { return Prefix(n, at).Units; }

uint8_t Text::ByteAt(int64_t i) const {
  const Node* p = n.get();
  if (p == nullptr || i < 0 || i >= p->sum.Bytes) return 0;
  while (!p->isLeaf()) {
    const int64_t lb = p->left->sum.Bytes;
    if (i < lb) {
      p = p->left.get();
    } else {
      i -= lb;
      p = p->right.get();
    }
  }
  return static_cast<uint8_t>(p->text[static_cast<size_t>(i)]);
}

std::string Text::Slice(int64_t from, int64_t to) const {
  const int64_t len = Len();
  from = std::clamp<int64_t>(from, 0, len);
  to = std::clamp<int64_t>(to, 0, len);
  if (from >= to) return {};
  std::string out;
  out.reserve(static_cast<size_t>(to - from));
  Read(n, from, to, out);
  return out;
}

std::string Text::String() const { return Slice(0, Len()); }

std::pair<char32_t, int> Text::RuneBefore(int64_t at) const {
  if (at <= 0) return {0, 0};
  const uint8_t b = ByteAt(at - 1);
  if (b < 0x80) return {b, 1};
  const std::string tail = Slice(std::max<int64_t>(at - 4, 0), at);
  // The last character of the tail: try the longest valid sequence that ends
  // exactly at its end.
  for (size_t start = 0; start < tail.size(); ++start) {
    int w = 1;
    const int cp = DecodeUTF8(tail, start, &w);
    if (cp >= 0 && start + static_cast<size_t>(w) == tail.size()) {
      return {static_cast<char32_t>(cp), w};
    }
  }
  return {0xFFFD, 1};
}

Text Text::Replace(int64_t from, int64_t to, std::string_view s) const {
  return Text(ReplaceBytes(n, from, to, s));
}

}  // namespace vesk::rope
