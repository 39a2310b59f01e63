#include "framework/internal/rope/rope.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstddef>
#include <cstring>
#include <new>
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
  size_t i = 0;
  const char* p = s.data();
#if defined(__SSE2__)
  // Sixteen bytes per compare; the byte counters are summed before they can
  // overflow (at most 255 steps).
  const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (i + 16 <= s.size()) {
    __m128i acc = zero;
    for (int k = 0; k < 255 && i + 16 <= s.size(); ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(v, lf));
    }
    const __m128i sum = _mm_sad_epu8(acc, zero);
    n += _mm_cvtsi128_si32(sum) + _mm_extract_epi16(sum, 4);
  }
#endif
  for (; i < s.size(); ++i) n += p[i] == '\n';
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

constexpr uint64_t kHigh = 0x8080808080808080ull;

uint64_t load8(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Continuation bytes (10xxxxxx) and lead bytes of four-byte sequences
// (11110xxx) among eight bytes; in well-formed text every other byte starts a
// character and only the latter start one above U+FFFF.
// Counts the bytes whose top bit is set; a multiply sums the eight flags, since
// the baseline x86-64 has no population count instruction.
int flagsIn(uint64_t x) { return static_cast<int>(((x >> 7) * 0x0101010101010101ull) >> 56); }
int contIn(uint64_t w) { return flagsIn(w & ~(w << 1) & kHigh); }
int astralIn(uint64_t w) { return flagsIn(w & (w << 1) & (w << 2) & (w << 3) & kHigh); }
bool cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// The same counts over 64 bytes at once, the step of the walks inside a
// leaf. SSE2 is part of every x86-64 processor.
struct block {
  int conts = 0, astral = 0;
};
constexpr size_t kBlock = 64;

block countBlock(const unsigned char* p) {
  block b;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowCont = _mm_set1_epi8(-64);  // signed bytes below -64 are 0x80..0xBF
  const __m128i top4 = _mm_set1_epi8(static_cast<char>(0xF0));
  __m128i c = zero, a = zero;
  for (size_t k = 0; k < kBlock; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    c = _mm_sub_epi8(c, _mm_cmplt_epi8(v, lowCont));
    a = _mm_sub_epi8(a, _mm_cmpeq_epi8(_mm_and_si128(v, top4), top4));
  }
  const __m128i cs = _mm_sad_epu8(c, zero), as = _mm_sad_epu8(a, zero);
  b.conts = _mm_cvtsi128_si32(cs) + _mm_extract_epi16(cs, 4);
  b.astral = _mm_cvtsi128_si32(as) + _mm_extract_epi16(as, 4);
#else
  for (size_t k = 0; k < kBlock; k += 8) {
    const uint64_t w = load8(p + k);
    if ((w & kHigh) == 0) continue;
    b.conts += contIn(w);
    b.astral += astralIn(w);
  }
#endif
  return b;
}

struct counts {
  int64_t runes = 0, astral = 0;
};

// Characters and astral characters of well-formed text, by byte classes.
counts countValid(const unsigned char* p, size_t n) {
  counts c;
  size_t i = 0;
  int64_t conts = 0;
  for (; i + kBlock <= n; i += kBlock) {
    const block b = countBlock(p + i);
    conts += b.conts;
    c.astral += b.astral;
  }
  for (; i + 8 <= n; i += 8) {
    const uint64_t w = load8(p + i);
    if ((w & kHigh) == 0) continue;
    conts += contIn(w);
    c.astral += astralIn(w);
  }
  for (; i < n; ++i) {
    conts += cont(p[i]);
    c.astral += p[i] >= 0xF0;
  }
  c.runes = static_cast<int64_t>(n) - conts;
  return c;
}

// One pass that counts characters while it checks that every sequence is
// well-formed (no overlong forms, surrogates, values past U+10FFFF or truncated
// sequences); answers false at the first fault.
bool scanValid(const unsigned char* p, size_t n, counts* c) {
  int64_t runes = 0, astral = 0;
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && (load8(p + i) & kHigh) == 0) {
      i += 8;
      runes += 8;
      continue;
    }
    const unsigned b = p[i];
    if (b < 0x80) {
      ++i;
    } else if (b < 0xC2) {
      return false;
    } else if (b < 0xE0) {
      if (i + 2 > n || !cont(p[i + 1])) return false;
      i += 2;
    } else if (b < 0xF0) {
      if (i + 3 > n) return false;
      const unsigned c1 = p[i + 1];
      if (!cont(c1) || !cont(p[i + 2]) || (b == 0xE0 && c1 < 0xA0) || (b == 0xED && c1 >= 0xA0)) {
        return false;
      }
      i += 3;
    } else if (b < 0xF5) {
      if (i + 4 > n) return false;
      const unsigned c1 = p[i + 1];
      if (!cont(c1) || !cont(p[i + 2]) || !cont(p[i + 3]) || (b == 0xF0 && c1 < 0x90) ||
          (b == 0xF4 && c1 >= 0x90)) {
        return false;
      }
      i += 4;
      ++astral;
    } else {
      return false;
    }
    ++runes;
  }
  c->runes = runes;
  c->astral = astral;
  return true;
}

const unsigned char* bytesOf(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Summarize, and whether the text is well-formed.
Summary summarizeLeaf(std::string_view s, bool* valid) {
  counts c;
  *valid = scanValid(bytesOf(s), s.size(), &c);
  if (!*valid) return Summarize(s);
  return {static_cast<int64_t>(s.size()), c.runes, c.runes + c.astral, countLF(s)};
}

// The summary of |piece|, a part of a well-formed leaf cut on character
// boundaries.
Summary summarizeValid(std::string_view piece) {
  const counts c = countValid(bytesOf(piece), piece.size());
  return {static_cast<int64_t>(piece.size()), c.runes, c.runes + c.astral, countLF(piece)};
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

namespace {

// Every edit frees leaves of a few KiB and makes new ones of about the same
// size, so each thread keeps a few freed blocks per size class (multiples of
// 512 bytes) instead of handing them back to malloc, whose large-chunk paths
// cost more than the edit itself. A block freed on another thread simply joins
// that thread's cache.
constexpr size_t kClassStep = 512;
constexpr size_t kClasses = 10;
constexpr size_t kCachedPerClass = 8;

struct blockCache {
  void* blocks[kClasses][kCachedPerClass] = {};
  uint8_t count[kClasses] = {};
  // Set when the thread's cache is gone: a rope freed later in the thread's or
  // the process's exit goes straight back to malloc.
  bool closed = false;
  ~blockCache() {
    for (size_t c = 0; c < kClasses; ++c) {
      for (uint8_t i = 0; i < count[c]; ++i) ::operator delete(blocks[c][i]);
      count[c] = 0;
    }
    closed = true;
  }
};

thread_local blockCache cache;

}  // namespace

Node* Node::make(size_t bytes) {
  static_assert(alignof(Node) <= alignof(std::max_align_t));
  const size_t need = sizeof(Node) + bytes;
  // Inner nodes (class 0) are small enough for malloc's own per-thread cache.
  size_t cls = bytes == 0 ? 0 : (need + kClassStep - 1) / kClassStep;
  void* mem = nullptr;
  if (cls > 0 && cls < kClasses && !cache.closed) {
    if (cache.count[cls] > 0) {
      mem = cache.blocks[cls][--cache.count[cls]];
    } else {
      mem = ::operator new(cls * kClassStep);
    }
  } else {
    // Only a block of the class's full size may join a cache when freed.
    cls = 0;
    mem = ::operator new(need);
  }
  Node* n = new (mem) Node();
  n->size_ = static_cast<uint32_t>(bytes);
  n->class_ = static_cast<uint8_t>(cls);
  return n;
}

void Node::Release() const noexcept {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    Node* self = const_cast<Node*>(this);
    const uint8_t cls = self->class_;
    self->~Node();
    if (cls > 0 && !cache.closed && cache.count[cls] < kCachedPerClass) {
      cache.blocks[cls][cache.count[cls]++] = self;
      return;
    }
    ::operator delete(static_cast<void*>(self));
  }
}

Node::~Node() { delete newlines_.load(std::memory_order_acquire); }

NodeRef Node::leaf(std::string_view text) { return leaf({text}, nullptr, false); }

NodeRef Node::leaf(std::initializer_list<std::string_view> parts, const Summary* sum, bool valid) {
  size_t size = 0;
  for (std::string_view p : parts) size += p.size();
  if (size == 0) return nullptr;
  Node* n = make(size);
  char* at = n->bytes();
  for (std::string_view p : parts) {
    if (!p.empty()) std::memcpy(at, p.data(), p.size());
    at += p.size();
  }
  n->height = 1;
  if (sum != nullptr) {
    n->sum = *sum;
    n->valid = valid;
  } else {
    n->sum = summarizeLeaf(n->text(), &n->valid);
  }
  return NodeRef::Adopt(n);
}

NodeRef Node::branch(NodeRef l, NodeRef r) {
  if (!l) return r;
  if (!r) return l;
  Node* n = make(0);
  n->lsum = l->sum;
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
  const std::string_view s = text();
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
    // A sequence cut between the two leaves decodes differently when whole;
    // well-formed halves stay well-formed together.
    if (a->valid && b->valid) {
      const Summary sum = add(a->sum, b->sum);
      return Node::leaf({a->text(), b->text()}, &sum, true);
    }
    return Node::leaf({a->text(), b->text()}, nullptr, false);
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
  const std::string_view s = n->text();
  const size_t cut = static_cast<size_t>(at);
  std::string_view head = s.substr(0, cut), tail = s.substr(cut);
  if (!cleanCut(s, cut)) return {Node::leaf(head), Node::leaf(tail)};
  // Count the shorter piece; the other is what is left of the whole. Pieces of
  // a well-formed leaf cut between characters are well-formed.
  const bool valid = n->valid;
  bool shortValid = valid;
  if (head.size() <= tail.size()) {
    const Summary h = valid ? summarizeValid(head) : summarizeLeaf(head, &shortValid);
    const Summary rest = sub(n->sum, h);
    return {Node::leaf({head}, &h, shortValid), Node::leaf({tail}, &rest, valid)};
  }
  const Summary t = valid ? summarizeValid(tail) : summarizeLeaf(tail, &shortValid);
  const Summary rest = sub(n->sum, t);
  return {Node::leaf({head}, &rest, valid), Node::leaf({tail}, &t, shortValid)};
}

namespace {

// An edit that stays inside one leaf and leaves it between 1 and 4096 bytes
// rewrites that leaf and copies the inner nodes above it: the same text and
// the same shape as splitting and joining would give, for a fraction of the
// nodes. Answers null when the edit does not qualify.
NodeRef replaceInLeaf(const Node* n, int64_t from, int64_t to, std::string_view s) {
  if (!n->isLeaf()) {
    const int64_t lb = n->lsum.Bytes;
    if (from >= lb) {
      NodeRef r = replaceInLeaf(n->right.get(), from - lb, to - lb, s);
      return r ? Node::branch(n->left, std::move(r)) : nullptr;
    }
    if (to > lb) return nullptr;
    NodeRef l = replaceInLeaf(n->left.get(), from, to, s);
    return l ? Node::branch(std::move(l), n->right) : nullptr;
  }
  const std::string_view t = n->text();
  const int64_t size = static_cast<int64_t>(t.size()) - (to - from) + static_cast<int64_t>(s.size());
  if (size <= 0 || size > kChunk) return nullptr;
  const size_t f = static_cast<size_t>(from), e = static_cast<size_t>(to);
  const std::initializer_list<std::string_view> parts = {t.substr(0, f), s, t.substr(e)};
  if (n->valid && cleanCut(t, f) && cleanCut(t, e)) {
    bool insValid = false;
    const Summary ins = summarizeLeaf(s, &insValid);
    if (insValid) {
      const Summary sum = add(sub(n->sum, summarizeValid(t.substr(f, e - f))), ins);
      return Node::leaf(parts, &sum, true);
    }
  }
  return Node::leaf(parts, nullptr, false);
}

}  // namespace

NodeRef ReplaceBytes(const NodeRef& n, int64_t from, int64_t to, std::string_view s) {
  const int64_t total = n ? n->sum.Bytes : 0;
  from = std::clamp<int64_t>(from, 0, total);
  to = std::clamp<int64_t>(to, 0, total);
  to = std::max(from, to);
  // Every leaf is counted on its own, so a character whose bytes came to lie
  // in two leaves would count as several and the text's offsets would no
  // longer match its decoding. Continuation bytes right after either seam of
  // the edit (pasted halves of a character, or a deletion that brings a lead
  // byte and its continuations together) are rebuilt together with the lead
  // byte they may continue, so that the character lies in one leaf. A lead
  // byte stands at most three bytes before its last continuation; anything
  // further is invalid whichever leaves hold it.
  std::string joined;
  {
    const Text t(n);
    int64_t hi = to;
    while (hi < total && hi - to < 3 && continuation(t.ByteAt(hi))) ++hi;
    int64_t lo = from;
    if (!s.empty() ? continuation(static_cast<unsigned char>(s[0])) : hi > to) {
      for (int64_t k = from - 1; k >= 0 && from - k <= 3; --k) {
        if (!continuation(t.ByteAt(k))) {
          lo = k;
          break;
        }
      }
    }
    if (lo < from || hi > to) {
      joined = t.Slice(lo, from);
      joined.append(s);
      joined += t.Slice(to, hi);
      from = lo;
      to = hi;
      s = joined;
    }
  }
  if (n && s.size() <= static_cast<size_t>(kChunk)) {
    if (NodeRef r = replaceInLeaf(n.get(), from, std::max(from, to), s)) return r;
  }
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
    const Summary& l = n->lsum;
    if (r < l.Runes) {
      n = n->left.get();
    } else {
      r -= l.Runes;
      total += l.Bytes;
      n = n->right.get();
    }
  }
  if (n->sum.Bytes == n->sum.Runes) return total + r;
  const std::string_view s = n->text();
  if (n->valid) {
    // The r-th lead byte: skip whole words while they hold no more leads than
    // are left to pass.
    const unsigned char* p = bytesOf(s);
    size_t i = 0;
    for (; i + kBlock <= s.size(); i += kBlock) {
      const int leads = static_cast<int>(kBlock) - countBlock(p + i).conts;
      if (r < leads) break;
      r -= leads;
    }
    for (; i + 8 <= s.size(); i += 8) {
      const int leads = 8 - contIn(load8(p + i));
      if (r < leads) break;
      r -= leads;
    }
    for (; i < s.size(); ++i) {
      if (cont(p[i])) continue;
      if (r == 0) return total + static_cast<int64_t>(i);
      --r;
    }
    return total + static_cast<int64_t>(s.size());
  }
  size_t i = 0;
  for (int64_t k = 0; k < r && i < s.size(); ++k) i = charEnd(s, i);
  return total + static_cast<int64_t>(i);
}

int64_t RuneOfUnit(const NodeRef& root, int64_t u) {
  if (!root) return 0;
  const Node* n = root.get();
  int64_t total = 0;
  while (!n->isLeaf()) {
    const Summary& l = n->lsum;
    if (u < l.Units) {
      n = n->left.get();
    } else {
      u -= l.Units;
      total += l.Runes;
      n = n->right.get();
    }
  }
  if (n->sum.Runes == n->sum.Units) return total + std::min(u, n->sum.Runes);
  const std::string_view s = n->text();
  if (n->valid) {
    // A character's units sit on its lead byte: one, or two from F0 up.
    const unsigned char* p = bytesOf(s);
    size_t i = 0;
    for (; i + kBlock <= s.size(); i += kBlock) {
      const block b = countBlock(p + i);
      const int leads = static_cast<int>(kBlock) - b.conts;
      if (u < leads + b.astral) break;
      u -= leads + b.astral;
      total += leads;
    }
    for (; i + 8 <= s.size(); i += 8) {
      const uint64_t w = load8(p + i);
      const int leads = 8 - contIn(w);
      const int units = leads + astralIn(w);
      if (u < units) break;
      u -= units;
      total += leads;
    }
    for (; i < s.size(); ++i) {
      if (cont(p[i])) continue;
      const int width = p[i] >= 0xF0 ? 2 : 1;
      if (u < width) break;
      u -= width;
      ++total;
    }
    return total;
  }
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
    const Summary& l = n->lsum;
    if (l.Bytes >= at) {
      n = n->left.get();
    } else {
      acc = add(acc, l);
      at -= l.Bytes;
      n = n->right.get();
    }
  }
  const std::string_view s = n->text();
  const size_t cut = static_cast<size_t>(std::min<int64_t>(at, n->sum.Bytes));
  // The shorter side is counted; a clean cut lets the rest be subtracted.
  if (!cleanCut(s, cut)) return add(acc, Summarize(s.substr(0, cut)));
  if (cut * 2 > s.size()) {
    const std::string_view tail = s.substr(cut);
    return add(acc, sub(n->sum, n->valid ? summarizeValid(tail) : Summarize(tail)));
  }
  const std::string_view head = s.substr(0, cut);
  return add(acc, n->valid ? summarizeValid(head) : Summarize(head));
}

int64_t LineStart(const NodeRef& root, int64_t line) {
  if (line <= 0) return 0;
  if (!root) return 0;
  if (line > root->sum.Lines) return root->sum.Bytes;
  const Node* n = root.get();
  int64_t total = 0;
  while (!n->isLeaf()) {
    const Summary& l = n->lsum;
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
    if (from < to) out.append(n->text().substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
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
  return f(n->text().substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo)));
}

}  // namespace

bool Chunks(const NodeRef& n, int64_t from, int64_t to,
            const std::function<bool(std::string_view)>& f) {
  if (!n) return true;
  from = std::max<int64_t>(from, 0);
  to = std::min<int64_t>(to, n->sum.Bytes);
  // A reversed range is empty; a leaf would otherwise hand out its bytes from
  // |from| to its end.
  if (from >= to) return true;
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
    const Summary& l = p->lsum;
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

int64_t Text::LineOf(int64_t at) const {
  // Only the line breaks of the prefix are needed, and they add up across any
  // cut, so the partial leaf's other counts are never made.
  if (!n || at <= 0) return 0;
  if (at >= n->sum.Bytes) return n->sum.Lines;
  const Node* p = n.get();
  int64_t lines = 0;
  while (!p->isLeaf()) {
    const Summary& l = p->lsum;
    if (l.Bytes >= at) {
      p = p->left.get();
    } else {
      lines += l.Lines;
      at -= l.Bytes;
      p = p->right.get();
    }
  }
  const std::string_view s = p->text();
  const size_t cut = static_cast<size_t>(at);
  if (cut * 2 > s.size()) return lines + p->sum.Lines - countLF(s.substr(cut));
  return lines + countLF(s.substr(0, cut));
}

int64_t Text::UTF16(int64_t at) const { return Prefix(n, at).Units; }

uint8_t Text::ByteAt(int64_t i) const {
  const Node* p = n.get();
  if (p == nullptr || i < 0 || i >= p->sum.Bytes) return 0;
  while (!p->isLeaf()) {
    const int64_t lb = p->lsum.Bytes;
    if (i < lb) {
      p = p->left.get();
    } else {
      i -= lb;
      p = p->right.get();
    }
  }
  return static_cast<uint8_t>(p->text()[static_cast<size_t>(i)]);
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
