// Caret positions, hit testing and selection over a finished layout. The
// caret data of a line is built on the first query that needs it and then
// answered by lookups.
#include "framework/internal/text/caret.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <mutex>
#include <thread>

#include <unicode/uchar.h>

#include "framework/internal/text/edit.h"
#include "framework/internal/text/paragraph.h"

namespace vesk::text {

namespace {

// Guards the one-time builds of caret records and grapheme lists, and the
// segmenter they use.
std::mutex& buildMu() {
  static std::mutex mu;
  return mu;
}

// The default id means no UI thread has been named yet, and checkThread then accepts every caller.
// Relaxed order is enough because the id guards no other data.
std::atomic<std::thread::id> uiThread{};

void checkThread() {
  [[maybe_unused]] const std::thread::id t = uiThread.load(std::memory_order_relaxed);
  assert((t == std::thread::id() || t == std::this_thread::get_id()) &&
         "vesk: text layout carets asked for off the UI thread");
}

// Per-index flags of one line: lines of up to 32 positions use the fixed
// buffer, so short lines allocate only their tables.
class flags {
 public:
  // The count passed in is a table length, one more than the runes of the line: 32 runes give 33
  // flags and fit the fixed buffer, 33 runes give 34 and go to the heap. get and set repeat this
  // size test, so they always agree on the buffer.
  explicit flags(size_t n) : n_(n) {
    if (n > fixed_.size()) heap_.assign(n, false);
  }
  bool get(size_t i) const { return n_ > fixed_.size() ? heap_[i] : fixed_[i]; }
  void set(size_t i) {
    if (n_ > fixed_.size()) {
      heap_[i] = true;
    } else {
      fixed_[i] = true;
    }
  }

 private:
  size_t n_;
  std::array<bool, 33> fixed_{};
  std::vector<bool> heap_;
};

// Runs without the lock. Two threads may both allocate a record, but install keeps one and hands
// it to both, so the flags and tables of a line live in a single place.
lineCaret& recordOf(const Line& line) {
  if (lineCaret* c = line.caret.get()) return *c;
  return *line.caret.install(std::make_unique<lineCaret>());
}

// One entry per rune plus one for the caret after the last: Start 5 and End 9 give 5. The result
// is at least 1, which callers rely on when they clamp an offset to size - 1.
size_t tableLength(const Line& line) {
  return static_cast<size_t>(std::max<int64_t>(line.End - line.Start, 0)) + 1;
}

// The caller holds buildMu. Clusters are visited in glyph order and write a caret for each rune
// they cover. A cluster with first 4, runes 2, left 10 and right 30, without padding, puts 10 at
// index 4, 20 at index 5, and offers 30 for index 6.
void buildTablesLocked(const Layout& l, const Line& line, lineCaret& c) {
  const size_t len = tableLength(line);
  c.carets.assign(len, 0);
  flags set(len);
  auto inLine = [&](int64_t i) { return i >= line.Start && i <= line.End; };
  bool up = true, down = true, any = false;
  int64_t prev = 0;
  for (size_t g = 0; g < line.Glyphs.size();) {
    const caretCluster cl = clusterAt(l, line, g);
    g = cl.next;
    if (cl.runes <= 0) continue;
    // Equal starts keep both flags true, and a line with at most one cluster is both up and down.
    // AppendSelection depends on these flags for its binary search and early exits.
    if (any) {
      up = up && cl.first >= prev;
      down = down && cl.first <= prev;
    }
    any = true;
    prev = cl.first;
    for (int64_t k = 0; k < cl.runes; ++k) {
      const int64_t i = cl.first + k;
      // A cluster can reach past the ends of the line, and such an index has no slot in the table.
      if (!inLine(i)) continue;
      c.carets[static_cast<size_t>(i - line.Start)] = caretX(cl, k);
      set.set(static_cast<size_t>(i - line.Start));
    }
    // A trailing edge serves only where no cluster starts.
    const int64_t end = cl.first + cl.runes;
    // A cluster visited later still overwrites this value if it covers the index, since the loop
    // above writes without looking at the flags. A leading edge therefore wins in either visiting
    // order.
    if (inLine(end) && !set.get(static_cast<size_t>(end - line.Start))) {
      c.carets[static_cast<size_t>(end - line.Start)] = caretX(cl, cl.runes);
      set.set(static_cast<size_t>(end - line.Start));
    }
  }
  // Indices that no cluster covered take the caret of the index after them, so the walk goes
  // backwards to have that value ready. The last index falls back to the reading end of the line:
  // X for right-to-left, X + Width otherwise. An empty line gets its single entry this way.
  for (size_t i = len; i-- > 0;) {
    if (set.get(i)) continue;
    c.carets[i] = i + 1 < len ? c.carets[i + 1] : (line.RTL ? line.X : line.X + line.Width);
    set.set(i);
  }
  c.up = up;
  c.down = down;
}

// One segmenter serves all layouts, so it may be touched only while buildMu is held.
Boundaries& sharedBoundaries() {
  static Boundaries b;
  return b;
}

const std::vector<int64_t>& graphemesLocked(const Layout& l) {
  // Layouts from the System always have their extra record; one made by hand
  // gets it here.
  if (!l.extra) l.extra = std::make_shared<layoutExtra>();
  layoutExtra& x = *l.extra;
  // Relaxed is enough here because the caller holds buildMu, under which the flag is set.
  if (!x.boundariesMade.load(std::memory_order_relaxed)) {
    Boundaries& b = sharedBoundaries();
    b.Reset(l.Runes.span());
    x.boundaries = b.graphemes;
    // The segmenter is static and can outlive the layout, so it must not keep hold of the layout's
    // text.
    b.runes = {};
    // Stored after the list is complete: graphemeStarts reads the list without the lock once it
    // sees this flag.
    x.boundariesMade.store(true, std::memory_order_release);
  }
  return x.boundaries;
}

// The caller holds buildMu and has already built c.carets. Each cluster edge or inner position
// that falls on a grapheme boundary becomes a stop. An index between two clusters can thus have
// two stops, upstream at the end of one and downstream at the start of the other, which lie apart
// where the text changes direction.
void buildStopsLocked(const Layout& l, size_t li, const Line& line, lineCaret& c) {
  const std::vector<int64_t>& starts = graphemesLocked(l);
  auto isStart = [&](int64_t i) { return std::binary_search(starts.begin(), starts.end(), i); };
  auto inLine = [&](int64_t i) { return i >= line.Start && i <= line.End; };
  // Starting from a copy gives indices without a trailing edge the same x for both affinities.
  c.upstream = c.carets;
  const size_t len = tableLength(line);
  flags seen(len);
  c.stops.clear();
  for (size_t g = 0; g < line.Glyphs.size();) {
    const caretCluster cl = clusterAt(l, line, g);
    g = cl.next;
    if (cl.runes <= 0) continue;
    for (int64_t k = 0; k <= cl.runes; ++k) {
      const int64_t i = cl.first + k;
      // Positions inside a grapheme are passed over, so a caret move cannot split one.
      if (!isStart(i)) continue;
      const float x = caretX(cl, k);
      const bool trailing = k == cl.runes;
      // The direction of a move that ends at this edge after crossing the cluster. In
      // left-to-right text a move left ends at the leading edge (-1) and a move right at the
      // trailing edge (1). Right-to-left clusters mirror this, and inner positions stay 0.
      int arrival = k == 0 ? -1 : (trailing ? 1 : 0);
      if (cl.rtl) arrival = -arrival;
      if (inLine(i)) {
        if (trailing) c.upstream[static_cast<size_t>(i - line.Start)] = x;
        seen.set(static_cast<size_t>(i - line.Start));
      }
      c.stops.push_back({{i, trailing ? kUpstream : kDownstream}, x, arrival});
    }
  }
  // True when the next line begins at the very index where this one ends, so no rune lies between
  // them and the index belongs to both lines.
  const bool soft = li + 1 < l.Lines.size() && l.Lines[li + 1].Start == line.End;
  // Boundaries that no cluster reached still need a stop, placed at the x the table filled in for
  // them.
  for (auto it = std::lower_bound(starts.begin(), starts.end(), line.Start);
       it != starts.end() && *it <= line.End; ++it) {
    const int64_t i = *it;
    if (seen.get(static_cast<size_t>(i - line.Start))) continue;
    // At a soft wrap the shared index must be upstream to stay on this line, as caretLine would
    // take a downstream one to the next. An empty line has nothing before its end, so its stop
    // remains downstream.
    const bool upstream = i == line.End && soft && line.Start < i;
    c.stops.push_back({{i, upstream ? kUpstream : kDownstream},
                       c.carets[static_cast<size_t>(i - line.Start)], 0});
  }
  // Keeps the list non-empty, which PositionAt, MoveCaret and chooseStop need because they call
  // front() unchecked.
  if (c.stops.empty()) c.stops.push_back({{line.Start, kDownstream}, line.X, 0});
  // Stable, so that stops at the same x keep glyph order and chooseStop gives the same answer each
  // time.
  std::stable_sort(c.stops.begin(), c.stops.end(),
                   [](const caretStop& a, const caretStop& b) { return a.x < b.x; });
}

// The first stop within 0.01 of |x1| that a move in direction |d| arrives
// at, else the last one within 0.01.
CaretPosition chooseStop(const std::vector<caretStop>& stops, float x1, int d) {
  const caretStop* last = nullptr;
  for (const caretStop& s : stops) {
    if (!(std::fabs(s.x - x1) <= 0.01f)) continue;
    if (s.arrival == d) return s.position;
    last = &s;
  }
  return last ? last->position : stops.front().position;
}

// The no-break space, 0xA0, counts as white space in ICU, but is not treated as a trailing space
// here.
bool isTrailingSpace(int32_t r) { return r != 0xA0 && r >= 0 && u_isUWhiteSpace(r); }

// A line's selection pieces, kept in a fixed buffer unless there are many.
class pieceList {
 public:
  size_t size() const { return n_; }
  // Index 7 is the last in the fixed buffer and index 8 is more_[0]. This holds because push fills
  // the fixed part first and clear resets both together.
  Rect& operator[](size_t i) { return i < fixed_.size() ? fixed_[i] : more_[i - fixed_.size()]; }
  Rect& back() { return (*this)[n_ - 1]; }
  void push(const Rect& r) {
    if (n_ < fixed_.size()) {
      fixed_[n_] = r;
    } else {
      more_.push_back(r);
    }
    n_++;
  }
  void clear() {
    n_ = 0;
    more_.clear();
  }
  void sortByX() {  // Stable insertion sort.
    for (size_t i = 1; i < n_; ++i) {
      const Rect r = (*this)[i];
      // The strict comparison below leaves pieces with equal X in the order they were pushed.
      size_t j = i;
      for (; j > 0 && (*this)[j - 1].X > r.X; --j) (*this)[j] = (*this)[j - 1];
      (*this)[j] = r;
    }
  }

 private:
  std::array<Rect, 8> fixed_{};
  std::vector<Rect> more_;
  size_t n_ = 0;
};

// True when two neighbouring spans are slices of one box with no edge between them: the lower one
// is open at its end and the upper one at its start. The order of the arguments does not matter,
// and an index outside the list is never joined.
bool isJoined(std::span<const Span> spans, int64_t a, int64_t b) {
  const auto n = static_cast<int64_t>(spans.size());
  if (a < 0 || b < 0 || a >= n || b >= n || (a - b != 1 && b - a != 1)) return false;
  const Span& lo = spans[static_cast<size_t>(std::min(a, b))];
  const Span& hi = spans[static_cast<size_t>(std::max(a, b))];
  return lo.Slice && hi.Slice && lo.OpenEnd && hi.OpenStart;
}

}  // namespace

// Returns the record that ended up in the slot. If another thread was first, |c| still owns the
// losing record and frees it on return. The strong exchange matters: a weak one may fail while the
// slot is empty, and this would then return null.
lineCaret* caretSlot::install(std::unique_ptr<lineCaret> c) const {
  lineCaret* expected = nullptr;
  if (p_.compare_exchange_strong(expected, c.get(), std::memory_order_acq_rel))
    return c.release();
  return expected;
}

// Frees the record, so references handed out earlier by lineCarets or visualStops for this line
// dangle afterwards.
void caretSlot::reset() { delete p_.exchange(nullptr, std::memory_order_acq_rel); }

void setUIThread() { uiThread.store(std::this_thread::get_id(), std::memory_order_relaxed); }

// Gathers the adjacent glyphs that share Cluster and Runes into one box, from the leftmost to the
// rightmost edge among them. The returned next is greater than |g| for any valid |g|, so loops
// that step by it end.
caretCluster clusterAt(const Layout& l, const Line& line, size_t g) {
  const auto& gs = line.Glyphs;
  caretCluster c;
  if (g >= gs.size()) {
    c.next = gs.size();
    return c;
  }
  const Glyph& a = gs[g];
  c.first = a.Cluster;
  c.runes = a.Runes;
  c.rtl = a.RTL;
  c.left = a.X;
  c.right = a.X + a.Advance;
  size_t e = g + 1;
  for (; e < gs.size() && gs[e].Cluster == a.Cluster && gs[e].Runes == a.Runes; ++e) {
    c.left = std::min(c.left, gs[e].X);
    c.right = std::max(c.right, gs[e].X + gs[e].Advance);
  }
  c.next = e;
  // Padding is kept apart from left and right, so that caretX adds it at the outer edges without
  // stretching the positions between.
  if (l.extra && l.extra->caretPadding && line.padding > 0 && a.Runes > 0) {
    if (auto pad = l.extra->caretPadding(line, g, e)) {
      c.padLeft = pad->first;
      c.padRight = pad->second;
    }
  }
  return c;
}

// Here |k| counts runes in reading order from 0 to c.runes, and f is the same position counted
// from the left. With left 10, right 40 and 3 runes, k = 1 gives 20 in left-to-right text, and 30
// in right-to-left text, where f is 2. A cluster without runes stops at f == 0, before the
// division.
float caretX(const caretCluster& c, int64_t k) {
  const int64_t n = c.runes;
  const int64_t f = c.rtl ? n - k : k;
  if (f == 0) return c.left - c.padLeft;
  if (f == n) return c.right + c.padRight;
  return c.left + (c.right - c.left) * static_cast<float>(f) / static_cast<float>(n);
}

const lineCaret& lineCarets(const Layout& l, const Line& line) {
  checkThread();
  lineCaret& c = recordOf(line);
  // Pairs with the release store below: a reader that sees the flag also sees the finished tables
  // and needs no lock.
  if (c.tablesMade.load(std::memory_order_acquire)) return c;
  std::lock_guard lock(buildMu());
  if (!c.tablesMade.load(std::memory_order_relaxed)) {
    buildTablesLocked(l, line, c);
    c.tablesMade.store(true, std::memory_order_release);
  }
  return c;
}

// Takes the line's index, not the line itself, because the stops depend on where the next line
// starts.
const lineCaret& visualStops(const Layout& l, size_t i) {
  checkThread();
  const Line& line = l.Lines[i];
  lineCaret& c = recordOf(line);
  if (c.stopsMade.load(std::memory_order_acquire)) return c;
  std::lock_guard lock(buildMu());
  if (!c.stopsMade.load(std::memory_order_relaxed)) {
    // Built directly and not through lineCarets, which would lock buildMu a second time;
    // std::mutex is not recursive.
    if (!c.tablesMade.load(std::memory_order_relaxed)) {
      buildTablesLocked(l, line, c);
      c.tablesMade.store(true, std::memory_order_release);
    }
    buildStopsLocked(l, i, line, c);
    c.stopsMade.store(true, std::memory_order_release);
  }
  return c;
}

const std::vector<int64_t>& graphemeStarts(const Layout& l) {
  checkThread();
  if (const layoutExtra* x = l.extra.get(); x && x->boundariesMade.load(std::memory_order_acquire))
    return x->boundaries;
  std::lock_guard lock(buildMu());
  return graphemesLocked(l);
}

size_t caretLine(const Layout& l, int64_t index, Affinity affinity) {
  const auto& lines = l.Lines;
  if (lines.empty()) return 0;
  size_t chosen = lines.size() - 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    if (index < lines[i].End ||
        (index == lines[i].End && (last || index < lines[i + 1].Start))) {
      chosen = i;
      break;
    }
  }
  if (affinity == kUpstream && chosen > 0 && index == lines[chosen].Start &&
      index == lines[chosen - 1].End)
    chosen--;
  return chosen;
}

std::tuple<float, float, float> Layout::Caret(int64_t index) const {
  if (Lines.empty()) return {0, 0, 0};
  index = std::clamp<int64_t>(index, 0, static_cast<int64_t>(Runes.size()));
  const Line& line = Lines[caretLine(*this, index, kDownstream)];
  const lineCaret& c = lineCarets(*this, line);
  // An index in the gap before this line is below Start and is moved to the line's first caret.
  const auto k = std::clamp<int64_t>(index - line.Start, 0,
                                     static_cast<int64_t>(c.carets.size()) - 1);
  return {c.carets[static_cast<size_t>(k)], line.Y, line.Height};
}

std::tuple<float, float, float> Layout::CaretAt(CaretPosition p) const {
  if (Lines.empty()) return {0, 0, 0};
  const int64_t index = std::clamp<int64_t>(p.Index, 0, static_cast<int64_t>(Runes.size()));
  const size_t i = caretLine(*this, index, p.Affinity);
  const Line& line = Lines[i];
  const lineCaret& c = visualStops(*this, i);
  const auto k = std::clamp<int64_t>(index - line.Start, 0,
                                     static_cast<int64_t>(c.carets.size()) - 1);
  // The tables differ where a cluster's trailing edge lies away from the next one's leading edge,
  // as at a change of direction.
  const auto& table = p.Affinity == kUpstream ? c.upstream : c.carets;
  return {table[static_cast<size_t>(k)], line.Y, line.Height};
}

CaretPosition Layout::PositionAt(float x, float y) const {
  if (Lines.empty()) return {};
  size_t i = Lines.size() - 1;
  for (size_t k = 0; k < Lines.size(); ++k) {
    // The first line whose bottom is below |y| wins, so a point above the text picks the first
    // line and one below it the last.
    if (Lines[k].Y + Lines[k].Height > y) {
      i = k;
      break;
    }
  }
  const auto& stops = visualStops(*this, i).stops;
  const caretStop* best = &stops.front();
  bool has = false;
  float dist = 0;
  for (const caretStop& s : stops) {
    const float d = std::fabs(s.x - x);
    // On equal distance the earlier stop stays, except that the downstream stop of the same index
    // replaces the upstream one.
    if (!has || d < dist ||
        (d == dist && s.position.Index == best->position.Index &&
         s.position.Affinity == kDownstream)) {
      best = &s;
      dist = d;
      has = true;
    }
  }
  return best->position;
}

// Moves by what is seen, not by index: a negative |dir| goes left on the screen whatever the
// direction of the text. Past either end of the text |p| comes back unchanged.
CaretPosition Layout::MoveCaret(CaretPosition p, int dir) const {
  if (dir == 0 || Lines.empty()) return p;
  const int d = dir < 0 ? -1 : 1;
  CaretPosition q = p;
  q.Index = std::clamp<int64_t>(p.Index, 0, static_cast<int64_t>(Runes.size()));
  const size_t b = caretLine(*this, q.Index, q.Affinity);
  const float x0 = std::get<0>(CaretAt(q));
  const auto& stops = visualStops(*this, b).stops;
  if (d < 0) {
    // The nearest stop on that side must differ by more than 0.001, so stops at the caret's own x
    // are skipped and each move is visible. chooseStop then decides between the stops that share
    // the new x.
    for (size_t k = stops.size(); k-- > 0;)
      if (stops[k].x < x0 - 0.001f) return chooseStop(stops, stops[k].x, d);
  } else {
    for (const caretStop& s : stops)
      if (s.x > x0 + 0.001f) return chooseStop(stops, s.x, d);
  }
  // Off the end of the line: on to the neighbouring line in that direction.
  const auto nb = static_cast<int64_t>(b) + (Lines[b].RTL ? -d : d);
  if (nb < 0 || nb >= static_cast<int64_t>(Lines.size())) return p;
  const auto& next = visualStops(*this, static_cast<size_t>(nb)).stops;
  // A move right enters at the leftmost stop of the new line, a move left at the rightmost.
  return chooseStop(next, d > 0 ? next.front().x : next.back().x, d);
}

// Caret tables and stops that are already built are not rebuilt, so this has to run before the
// first caret query on the layout.
void Layout::EnablePaddedCarets() const {
  std::vector<Span> spans = DecodeSpans(Params.Spans);
  clampSpanEnds(spans, static_cast<int64_t>(Runes.size()));
  if (!padded(spans)) return;
  std::lock_guard lock(buildMu());
  if (!extra) extra = std::make_shared<layoutExtra>();
  // The function owns its decoded spans, so it does not depend on this call's locals when
  // clusterAt uses it later.
  extra->caretPadding = [spans = std::move(spans)](const Line& line, size_t g, size_t next)
      -> std::optional<std::pair<float, float>> {
    const auto& gs = line.Glyphs;
    const Glyph& a = gs[g];
    const lineBox box{spans, line.Start, line.End, line.RTL};
    auto spanOf = [&](const Glyph& x) { return static_cast<int64_t>(spanIndex(spans, x.Cluster)); };
    const int64_t s = spanOf(a);
    float left = 0, right = 0;
    // A cluster gets left padding at the start of the line, or where the glyph before it belongs
    // to another span that is not joined to this one. The right side follows the same rule with
    // the glyph after the cluster.
    if (g == 0) {
      left = box.edge(s, true, a.RTL).second;
    } else if (const int64_t o = spanOf(gs[g - 1]); o != s && !isJoined(spans, o, s)) {
      left = box.edge(s, true, a.RTL).second;
    }
    if (next >= gs.size()) {
      right = box.edge(s, false, a.RTL).second;
    } else if (const int64_t o = spanOf(gs[next]); o != s && !isJoined(spans, o, s)) {
      right = box.edge(s, false, a.RTL).second;
    }
    if (s >= 0 && s < static_cast<int64_t>(spans.size()) && spans[static_cast<size_t>(s)].Slice) {
      // Padding only at the outer ends of a box sliced across spans.
      const auto [f, la] = boxRunes(spans, static_cast<size_t>(s));
      const int64_t box_start = f > 0 ? spans[f - 1].End : 0;
      const int64_t box_end = spans[la].End;
      // The text indices at the cluster's left and right edges, which swap for right-to-left
      // glyphs. In a left-to-right line with a box over runes 4 to 10, a one-rune cluster at 6 has
      // vis_left 6, not 4, and so loses its left padding.
      const int64_t vis_left = a.RTL ? a.Cluster + a.Runes : a.Cluster;
      const int64_t vis_right = a.RTL ? a.Cluster : a.Cluster + a.Runes;
      if (vis_left != (line.RTL ? box_end : box_start)) left = 0;
      if (vis_right != (line.RTL ? box_start : box_end)) right = 0;
    }
    return std::pair{left, right};
  };
}

std::vector<Rect> Layout::AppendSelection(std::vector<Rect> dst, int64_t a, int64_t b,
                                          bool to_end) const {
  const auto nr = static_cast<int64_t>(Runes.size());
  const int64_t lo = std::min(a, b);
  // One past the text length makes the test line.End < hi hold for the last line too, which lets
  // its tail piece be added.
  const int64_t hi = to_end ? nr + 1 : std::max(a, b);
  const size_t first_new = dst.size();
  const float size = Params.Style.Size > 0 ? Params.Style.Size : 14;
  pieceList pieces;
  for (size_t i = 0; i < Lines.size(); ++i) {
    const Line& line = Lines[i];
    // A line that ends exactly at |lo| is kept, because the break after it may be selected even
    // though none of its glyphs are.
    if (line.End < lo || line.Start >= hi) continue;
    const lineCaret& c = lineCarets(*this, line);
    pieces.clear();
    const auto& gs = line.Glyphs;
    size_t g = 0;
    // One-direction lines: start near the range and stop past it.
    if (c.up && line.Start < lo) {
      // Skips the clusters that end at or before |lo|. The binary search needs them in ascending
      // order, which c.up ensures.
      g = static_cast<size_t>(std::partition_point(gs.begin(), gs.end(), [lo](const Glyph& x) {
                                return x.Cluster + x.Runes <= lo;
                              }) - gs.begin());
    } else if (c.down && line.End > hi) {
      // In a descending line the clusters at or past |hi| come first and are skipped.
      g = static_cast<size_t>(std::partition_point(gs.begin(), gs.end(), [hi](const Glyph& x) {
                                return x.Cluster >= hi;
                              }) - gs.begin());
    }
    while (g < gs.size()) {
      const caretCluster cl = clusterAt(*this, line, g);
      g = cl.next;
      const int64_t m = cl.first, n = cl.runes, o = m + n;
      if (c.up && m >= hi) break;
      if (c.down && n > 0 && o <= lo) break;
      // The part of the cluster inside the range. A partly selected cluster is cut at the
      // interpolated caret positions, so one letter of a ligature can be highlighted.
      const int64_t t = std::max(lo, m), e = std::min(o, hi);
      if (t >= e) continue;
      const float x1 = caretX(cl, t - m), x2 = caretX(cl, e - m);
      const float x = std::min(x1, x2), w = std::fabs(x2 - x1);
      if (pieces.size() > 0) {
        Rect& prev = pieces.back();
        // Pieces that touch or overlap within 0.01 grow the previous one, which avoids seams
        // between clusters.
        if (prev.X + prev.W >= x - 0.01f && prev.X <= x + 0.01f) {
          const float right = std::max(prev.X + prev.W, x + w);
          prev.X = std::min(prev.X, x);
          prev.W = right - prev.X;
          continue;
        }
      }
      pieces.push({x, line.Y, w, line.Height});
    }
    if (lo <= line.End && line.End < hi) {
      const bool last = i + 1 == Lines.size();
      // A selected line end shows as a tail a third of the font size wide, 5 for size 15. It
      // appears where runes lie between this line and the next, such as a line break; a wrap
      // without such a gap gets none.
      if ((!last && line.End < Lines[i + 1].Start) || (last && to_end)) {
        const float w = size / 3;
        pieces.push({line.RTL ? line.X - w : line.X + line.Width, line.Y, w, line.Height});
      }
    }
    // The tail of a right-to-left line is pushed last but lies leftmost, and the merge below
    // compares neighbours from left to right.
    pieces.sortByX();
    for (size_t k = 0; k < pieces.size(); ++k) {
      const Rect& p = pieces[k];
      if (!(p.W > 0)) continue;
      // Rectangles that the caller already had in |dst| are never widened, because merging starts
      // at first_new.
      if (dst.size() > first_new && dst.back().Y == p.Y &&
          dst.back().X + dst.back().W >= p.X - 0.01f) {
        Rect& r = dst.back();
        r.W = std::max(r.X + r.W, p.X + p.W) - r.X;
        continue;
      }
      dst.push_back(p);
    }
  }
  return dst;
}

// Selects by what lies between the two carets on the screen and returns the matching text ranges,
// so a selection across mixed directions can yield several. They come out ascending, without
// overlaps or touching ends.
std::vector<Range> Layout::SelectionRanges(CaretPosition p, CaretPosition q) const {
  std::vector<Range> out;
  if (Lines.empty()) return out;
  const auto nr = static_cast<int64_t>(Runes.size());
  p.Index = std::clamp<int64_t>(p.Index, 0, nr);
  q.Index = std::clamp<int64_t>(q.Index, 0, nr);
  size_t lp = caretLine(*this, p.Index, p.Affinity), lq = caretLine(*this, q.Index, q.Affinity);
  float xp = std::get<0>(CaretAt(p)), xq = std::get<0>(CaretAt(q));
  // Orders the two ends by line. On the same line no swap is needed, since min and max of the x
  // values give the bounds.
  if (lq < lp) {
    std::swap(p, q);
    std::swap(lp, lq);
    std::swap(xp, xq);
  }
  const std::vector<int64_t>& starts = graphemeStarts(*this);
  for (size_t j = lp; j <= lq; ++j) {
    const Line& line = Lines[j];
    float left = line.X, right = line.X + line.Width;
    if (lp == lq) {
      left = std::min(xp, xq);
      right = std::max(xp, xq);
    } else {
      // The first line is covered from the caret to its reading end and the last from its reading
      // start to the caret. For right-to-left lines these are the opposite sides.
      if (j == lp) (line.RTL ? right : left) = xp;
      if (j == lq) (line.RTL ? left : right) = xq;
    }
    const lineCaret& c = visualStops(*this, j);
    auto at = [&](const std::vector<float>& table, int64_t i) {
      const auto k = std::clamp<int64_t>(i - line.Start, 0, static_cast<int64_t>(table.size()) - 1);
      return table[static_cast<size_t>(k)];
    };
    for (auto it = std::lower_bound(starts.begin(), starts.end(), line.Start);
         it != starts.end() && *it < line.End && it + 1 != starts.end(); ++it) {
      const int64_t s = *it, s2 = *(it + 1);
      // A grapheme that runs over the end of the line has no trailing edge here.
      if (s2 > line.End) break;
      // The end is read from the upstream table: at a change of direction the downstream caret of
      // s2 sits at the next cluster, not at the edge of this grapheme.
      const float a = at(c.carets, s), b = at(c.upstream, s2);
      const float lo = std::min(a, b), hi = std::max(a, b);
      if (hi - lo > 0 && lo >= left - 0.01f && hi <= right + 0.01f) out.push_back({s, s2});
    }
    // The trailing spaces and the break between this line and the next.
    if (j < lq && j + 1 < Lines.size()) {
      int64_t g = std::min(line.End, nr);
      if (!Params.KeepSpaces)
        while (g > line.Start && isTrailingSpace(Runes[static_cast<size_t>(g - 1)])) g--;
      // When the selection starts within the trailing spaces, those before the caret stay out.
      if (j == lp && g < p.Index && p.Index <= line.End) g = p.Index;
      // With End 5, a space at 4 and the next line at 5, g becomes 4 and the range 4-5 covers the
      // space.
      if (g < Lines[j + 1].Start) out.push_back({g, Lines[j + 1].Start});
    }
  }
  // The range for trailing spaces is added after the line's graphemes and may start before some of
  // them, while the merge needs ascending starts.
  std::stable_sort(out.begin(), out.end(),
                   [](const Range& a, const Range& b) { return a.Start < b.Start; });
  std::vector<Range> merged;
  for (const Range& r : out) {
    // Touching ranges join as well: 0-1 and 1-2 become 0-2.
    if (!merged.empty() && r.Start <= merged.back().End) {
      merged.back().End = std::max(merged.back().End, r.End);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

}  // namespace vesk::text
