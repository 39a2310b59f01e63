// The rich-text state of a text node: span lookup and styles, the cursor, the
// node's own selection gestures and commands, and painting in the order
// background, selection, glyphs, lines.
#include "framework/ui/richtext.h"

#include <algorithm>
#include <cmath>

#include "framework/base/utf8.h"
#include "framework/style/options.h"
#include "framework/ui/apply_style.h"
#include "framework/ui/textselect.h"

namespace vesk::ui {

runBlurPainter blurRuns;

namespace {

// Style unit numbers for cstyle::IsSet. They tell a value that a look really gives, such as an
// underline switched off, from a field that was left alone.
constexpr int kUInvisible = 56, kUOpacity = 73, kUUnderline = 106, kUStrike = 107;

// Scales an alpha with rounding: 255 at 0.5 gives floor(127.5 + 0.5) = 128. The test is written as
// !(v > 0) so that NaN ends at 0 too, and both range checks come before the cast, which would be
// undefined for a value out of range.
uint8_t scaledAlpha(uint8_t a, float f) {
  const float v = a / 255.0f * f;
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(std::floor(255 * v + 0.5f));
}

// The opacity factor a span look asks for: (whether it asks, factor).
std::pair<bool, float> opacityOf(const cstyle& s) {
  // Invisible is tested first, so it wins over any opacity in the same look.
  if (s.IsSet(kUInvisible) && s.Invisible) return {true, 0};
  if (s.IsSet(kUOpacity) || s.Opacity.set) return {true, s.Opacity.v};
  return {false, 1};
}

void scaleColor(style::Color& c, float f) {
  // An unset colour stays unset, because callers such as colors use IsSet to decide whether to
  // fall back to the paragraph's colour.
  if (c.IsSet()) c.A = scaledAlpha(c.A, f);
}

// The look every link starts from: the accent colour, underlined on hover.
cstyle linkLook(engine& e) {
  const styleattr::Attr attrs[] = {style::TextColor(roleColor(8)), style::Hover(style::Underline(true))};
  // Interned, so its hover look is a kept record and not scratch.
  cstyle r = resolveAttrs(e.styles, attrs);
  return e.styles.get(e.styles.internp(r));
}

// Tells whether a line needs more than a plain stroke. paintLines sends such lines through
// decoLines instead of decorateAs.
bool fancy(const lineDeco& d) {
  return d.wavy || d.dotted || d.color.IsSet() || d.thick > 0 || d.offset != 0 || d.shift != 0;
}

}  // namespace

// Returns the node's text state and creates it on first use. A widget of another type on this node
// is replaced. The node's extension owns the new state, so the returned reference lasts as long as
// that widget stays in place.
textNode& textNodeOf(engine& e, nodeID id) {
  nodeExt& X = e.x(id);
  if (auto* t = dynamic_cast<textNode*>(X.widget.get())) return *t;
  auto t = std::make_shared<textNode>(&e, id);
  std::weak_ptr<textNode> weak = t;
  X.widget = t;
  // The callbacks hold weak pointers, so they do not keep the state alive once the widget is
  // replaced. Locking keeps it alive while an event is handled.
  X.onPointer = [weak](const PointerEvent& ev) {
    if (auto s = weak.lock()) s->pointer(ev);
  };
  X.onHover = [weak](bool in) {
    if (auto s = weak.lock()) s->hovered(in);
  };
  X.fingerPans = true;
  e.n(id).flags |= kPointerTarget | kHoverTracked;
  return *t;
}

// Looks up without creating: id 0, an id past the table, a node without an extension and a widget
// of another type all give null.
textNode* richOf(engine& e, nodeID id) {
  if (id == 0 || id >= e.ext.size() || !e.ext[id]) return nullptr;
  return dynamic_cast<textNode*>(e.ext[id]->widget.get());
}

nodeID paraOf(engine& e, nodeID id) {
  nodeID a = id;
  // Climbs through groups and nested inline runs to the enclosing text node. Any other kind on the
  // way ends the search with 0, and so does a text node that is not composed.
  while (a && a < e.nodes.size()) {
    const uint8_t k = e.nodes[a].kind;
    if (k == kText) break;
    if (k == kGroup) {
      a = e.nodes[a].parent;
      continue;
    }
    const nodeExt* X = e.ext[a].get();
    if (k != kInline || !X || !X->run || !X->run->nest) return 0;
    a = e.nodes[a].parent;
  }
  if (!a || a >= e.nodes.size() || a == e.root) return 0;
  const textNode* t = richOf(e, a);
  return t && t->composed ? a : 0;
}

void textNode::chars() {
  const std::string& s = e->texts[id];
  // The runes are decoded again when the text differs from the last one decoded. Methods that
  // index runes_ call this or count() first.
  if (s == charsOf_ && (!runes_.empty() || s.empty())) return;
  charsOf_ = s;
  text::DecodeRunes(s, runes_);
}

int64_t textNode::count() {
  // Counts code points, not bytes. Caret, anchor and span ends are offsets in this unit.
  chars();
  return static_cast<int64_t>(runes_.size());
}

int64_t textNode::spanAt(int64_t offset) const {
  // Binary search for the first end greater than the offset; ends must be ascending, and each is
  // exclusive. With three spans and ends {3, 3, 7}, offset 2 gives span 0, offset 3 skips the
  // empty span 1 and gives 2, and offset 7 gives -1.
  size_t lo = 0, hi = ends.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (ends[mid] <= offset) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < spans.size() && lo < ends.size() ? static_cast<int64_t>(lo) : -1;
}

cstyle textNode::spanStyle(int64_t i) {
  if (i < 0 || static_cast<size_t>(i) >= looks.size()) return cstyle{};
  cstyle s = looks[static_cast<size_t>(i)];
  // The order matters: the span's look goes on top of the link look, the hover look on top of
  // both, and opacity comes last so that it fades the colours that finally apply.
  if (isLink(i)) {
    cstyle base = linkLook(*e);
    e->styles.merge(base, s);
    s = base;
  }
  if (i == hover && s.Hover) styleattr::MergeOwn(raw(s), raw(*s.Hover));
  if (auto [asks, f] = opacityOf(s); asks) {
    scaleColor(s.TextColor, f);
    scaleColor(s.Background, f);
    scaleColor(s.TextBackground, f);
    scaleColor(s.DecorationColor, f);
    scaleColor(s.TextShadow.color, f);
    scaleColor(s.TextStroke.color, f);
  }
  return s;
}

textNode::laid textNode::layout() {
  const cstyle& S = e->style(id);
  const edges4 ed = edges(S);
  // Padding and borders wider than the node would make the width negative, so it stops at 0. The
  // returned left and top are where the text starts inside the node; indexAt subtracts them from
  // pointer positions.
  const float cw = std::max(e->nodes[id].w - ed.l - ed.r, 0.0f);
  return {&e->shape(id, cw), ed.l, ed.t};
}

int textNode::pointerOver(float x, float y) {
  const int64_t h = runs.empty() ? -1 : linkAt(x, y);
  // Repaints and updates the tips only when another link, or none, comes under the pointer, not on
  // each move.
  if (h != hover) {
    hover = h;
    e->mark(id, kDirtyPaint);
    if (tips && e->tips) e->tips->update();
  }
  if (isLink(hover)) return 2;
  // unselectable blocks an enclosing selection scope but not the node's own selectable flag.
  if (selectable || (!unselectable && selScopeAround(*e, id))) return 3;
  return 0;
}

void textNode::hovered(bool in) {
  // Entering needs no work, since pointerOver finds the link from the position.
  if (in) return;
  hover = -1;
  e->mark(id, kDirtyPaint);
}

void textNode::pointer(const PointerEvent& ev) {
  // Kind 1 starts a gesture, 2 continues it, and 3 and 4 both end it, but only 3 can open a link.
  // A gesture belongs to one of three takers until it ends: a pressed link, the enclosing scope,
  // or this node's own selection.
  switch (ev.Kind) {
    case 1: {
      press = -1;
      const int64_t at = linkAt(ev.X, ev.Y);
      if (isLink(at)) press = at;
      if (press >= 0 && e->focused == id) focusLink(press);
      scoped.reset();
      if (press < 0 && !selectable && !unselectable) {
        if (selScope* sc = selScopeAround(*e, id)) {
          scoped = std::static_pointer_cast<selScope>(sc->shared_from_this());
          // The local copy keeps the scope alive through the call even if handling the event
          // resets scoped.
          auto keep = scoped;
          keep->pointer(ev);
          return;
        }
      }
      if (press < 0 && selectable && ev.Button == 0) {
        // Read before setFocus, so that the check afterwards can tell whether this id still names
        // the same node.
        const uint32_t gen = e->nodes[id].gen;
        e->setFocus(id, false);
        if (!e->alive(id, gen)) return;
        const int64_t index = indexAt(ev.X, ev.Y);
        // The click count becomes the selection unit: 1 for a position, 2 for a word, 3 or more
        // for a line.
        unit = std::max<int64_t>(1, std::min<int64_t>(ev.Clicks, 3));
        if ((ev.Mods & 1) && unit == 1) {
          caret = index;
          // Extends the existing selection: the anchor stays, and an empty start range makes a
          // following drag turn around it.
          from = to = anchor;
        } else {
          std::tie(from, to) = unitAt(index, unit);
          anchor = from;
          caret = to;
        }
        if (selecting) selecting->Set(selecting->Peek() + 1);
        e->mark(id, kDirtyPaint);
      }
      return;
    }
    case 2: {
      if (scoped) {
        auto keep = scoped;
        keep->pointer(ev);
        return;
      }
      // unit is 0 when no selection drag was started here, so such moves are ignored.
      if (press >= 0 || !selectable || unit == 0) return;
      dragTo(ev.X, ev.Y);
      edge.drag(
          *e, id, [this] { return unit > 0 && press < 0; },
          [this](float wx, float wy) {
            // The callback gets window coordinates, and the node's place is looked up on each call
            // because it may have changed since the drag began.
            const scene::Rect r = e->absRect(id);
            dragTo(wx - r.X, wy - r.Y);
          },
          ev.Window.X, ev.Window.Y);
      return;
    }
    case 3:
    case 4: {
      if (scoped) {
        auto keep = std::move(scoped);
        scoped.reset();
        keep->pointer(ev);
        return;
      }
      // The gesture's state is saved and cleared before the signal is set and the link opened, so
      // code run by either finds the gesture over. The link opens only if the release hits the one
      // that was pressed.
      const int64_t wasPress = press, wasUnit = unit;
      press = -1;
      unit = 0;
      edge.stop();
      if (wasUnit > 0 && wasPress < 0 && selecting) selecting->Set(selecting->Peek() + 1);
      if (ev.Kind == 3 && wasPress >= 0 && linkAt(ev.X, ev.Y) == wasPress) open(wasPress);
      return;
    }
    default:
      return;
  }
}

void textNode::dragTo(float x, float y) {
  auto [s, en] = unitAt(indexAt(x, y), unit);
  // Keeps the unit first pressed selected in both directions. In "one two three", a double click
  // on "two" gives from 4 and to 7. Dragging back to "one" sets anchor 7 and caret 0; dragging on
  // to "three" sets anchor 4 and caret 13.
  if (s < from) {
    anchor = to;
    caret = s;
  } else {
    anchor = from;
    caret = std::max(en, to);
  }
  e->mark(id, kDirtyPaint);
}

int64_t textNode::indexAt(float x, float y) {
  const laid L = layout();
  int64_t i = L.l->PositionAt(x - L.left, y - L.top).Index;
  // When the node has children, an index from the layout is capped at the node's own character
  // count.
  if (e->nodes[id].first) i = std::min(i, count());
  return std::max<int64_t>(i, 0);
}

std::pair<int64_t, int64_t> textNode::unitAt(int64_t index, int64_t u) {
  chars();
  const auto n = static_cast<int64_t>(runes_.size());
  if (u == 2) {
    if (n == 0) return {0, 0};
    // Reset runs again only when the text has changed, so the moves of a drag do not repeat it.
    if (!bMade || bText != charsOf_) {
      bText = charsOf_;
      bRunes = runes_;
      b.Reset(bRunes);
      bMade = true;
    }
    // The clamp to n - 1 lets a position after the last character still pick a word.
    return b.WordAt(std::clamp<int64_t>(index, 0, n - 1));
  }
  if (u == 3) {
    const int64_t i = std::clamp<int64_t>(index, 0, n);
    int64_t s = i;
    while (s > 0 && runes_[static_cast<size_t>(s - 1)] != '\n') s--;
    int64_t en = i;
    while (en < n && runes_[static_cast<size_t>(en)] != '\n') en++;
    // The line includes its newline. In "ab\ncd\n", index 4 gives {3, 6}.
    if (en < n) en++;
    return {s, en};
  }
  return {index, index};
}

bool textNode::Command(const std::string& name, bool run) {
  if (!selectable) return false;
  const int64_t n = count();
  // The text may have become shorter since the selection was made. Clamping keeps the copy loop
  // inside runes_, and it happens even when run is false and the call merely asks whether the
  // command applies.
  caret = std::clamp<int64_t>(caret, 0, n);
  anchor = std::clamp<int64_t>(anchor, 0, n);
  if (name == "selectAll") {
    if (n == 0) return false;
    if (run) {
      anchor = 0;
      caret = n;
      e->mark(id, kDirtyPaint);
    }
    return true;
  }
  if (name == "copy") {
    if (caret == anchor) return false;
    if (run && e->h) {
      std::string out;
      for (int64_t i = std::min(caret, anchor); i < std::max(caret, anchor); i++) {
        AppendUTF8(out, static_cast<char32_t>(runes_[static_cast<size_t>(i)]));
      }
      e->h->clipboard().write(out);
    }
    return true;
  }
  return false;
}

std::tuple<int64_t, int64_t, bool> textNode::selShown() {
  if (selectable) {
    return {std::min(caret, anchor), std::max(caret, anchor), e->showsSelection(id)};
  }
  if (scope) {
    const int64_t n = count();
    // The scope's range is cut to the text's present length.
    return {std::min(n, sa), std::min(n, sb), showsScope(*e, scope)};
  }
  return {0, 0, false};
}

void textNode::paintText(Painter& p, const text::Layout& l, const textStyle& ts, float x, float y) {
  // Fills posed. If it is not empty, the text is painted in several parts; otherwise one pass
  // paints everything.
  posedRuns(l, x, y);
  if (!posed.empty()) {
    paintParts(p, l, ts, x, y);
  } else {
    paintAll(p, l, ts, x, y);
  }
}

namespace {

// Whether the span's run belongs to the part being painted.
bool inPart(const textNode& t, int64_t span) {
  if (!t.parted) return true;
  const nodeID r = span >= 0 && static_cast<size_t>(span) < t.runs.size() ? t.runs[static_cast<size_t>(span)] : 0;
  // A nonzero part stands for that run alone. Part 0 is the rest: spans without a run, and runs
  // that are not in posed.
  if (t.part != 0) return r == t.part;
  if (r == 0) return true;
  for (const posedRun& pr : t.posed) {
    if (pr.id == r) return false;
  }
  return true;
}

}  // namespace

void textNode::paintAll(Painter& p, const text::Layout& l, const textStyle& ts, float x, float y) {
  // Painted with part 0 only, so the passes for the other parts do not lay it over the text again.
  if (ts.background.IsSet() && part == 0) p.textBackground(l, x, y, ts.background);
  const bool withSpans = !spans.empty() && !ends.empty();
  std::vector<cstyle> effective;
  auto at = [this](int64_t c) { return static_cast<int>(spanAt(c)); };
  const std::function<int(int64_t)> spanFn = at;
  if (withSpans) {
    effective.reserve(spans.size());
    for (size_t i = 0; i < spans.size() && i < looks.size(); i++) effective.push_back(spanStyle(static_cast<int64_t>(i)));
    std::vector<spanBackdrop> backs;
    backs.reserve(effective.size());
    for (size_t i = 0; i < effective.size(); i++) {
      // backs points into effective, which therefore has to be complete before this loop and must
      // not grow after it.
      backs.push_back({&effective[i], i < ends.size() ? ends[i] : 0, inPart(*this, static_cast<int64_t>(i))});
    }
    paintSpanBackgrounds(p, l, backs, spanFn, x, y);
  }
  paintSelection(p, l, ts, x, y);
  if (!withSpans) {
    textStyle plain = ts;
    // The background is already painted; drawing it again here would cover the selection.
    plain.background = style::Color{};
    p.styledText(l, plain, x, y);
    return;
  }
  const std::vector<style::Color> cols = colors(ts);
  glyphLook look;
  look.ts = &ts;
  look.tn = this;
  look.colors = cols;
  p.glyphEffects(l, look, shadows, strokes, x, y);
  style::Color clear;
  clear.set = true;
  const glyphColorFn fn = [&](int64_t cluster, const text::Glyph&, float, float, float) -> std::pair<bool, style::Color> {
    const int64_t r = spanAt(cluster);
    // The whole layout goes through glyphs in each pass, and glyphs outside the current part get
    // the clear colour.
    if (!inPart(*this, r)) return {true, clear};
    if (r >= 0 && static_cast<size_t>(r) < cols.size()) return {true, cols[static_cast<size_t>(r)]};
    return {true, ts.color};
  };
  p.glyphs(&l, &fn, x, y, ts.color);
  paintLines(p, l, ts, cols, x, y);
  paintRing(p, l, x, y);
}

void textNode::paintSelection(Painter& p, const text::Layout& l, const textStyle& ts, float x, float y) {
  auto [s, en, shown] = selShown();
  if (!shown || s >= en) return;
  const style::Color c = ts.selection.IsSet() ? ts.selection : roleColor(15);
  selParts(s, en, [&](int64_t a, int64_t b) {
    for (const text::Rect& r : l.AppendSelection({}, a, b, false)) p.Fill(x + r.X, y + r.Y, r.W, r.H, 0, c);
  });
}

std::vector<style::Color> textNode::colors(const textStyle& ts) {
  std::vector<style::Color> out;
  out.reserve(spans.size());
  for (size_t i = 0; i < spans.size() && i < looks.size(); i++) {
    const cstyle st = spanStyle(static_cast<int64_t>(i));
    if (st.TextColor.IsSet()) {
      out.push_back(st.TextColor);
      continue;
    }
    style::Color c = ts.color;
    // spanStyle fades only colours that the span sets itself, so an inherited text colour has to
    // be faded here.
    if (auto [asks, f] = opacityOf(looks[i]); asks && c.IsSet()) c.A = scaledAlpha(c.A, f);
    out.push_back(c);
  }
  return out;
}

void textNode::paintLines(Painter& p, const text::Layout& l, const textStyle& ts, const std::vector<style::Color>& cols,
                          float x, float y) {
  std::vector<spanDeco> recorded;
  bool recording = false;
  int64_t start = 0;
  for (size_t i = 0; i < spans.size() && i < looks.size() && i < ends.size(); i++) {
    const int64_t end = ends[i];
    const auto si = static_cast<int64_t>(i);
    if (!inPart(*this, si)) {
      // A skipped span must still move start on, or the next span's line would begin too early.
      start = end;
      continue;
    }
    const cstyle st = spanStyle(si);
    const bool under = st.IsSet(kUUnderline) ? st.Underline : ts.underline;
    const bool strike = st.IsSet(kUStrike) ? st.Strikethrough : ts.strike;
    const lineDeco d = spanLines(st, ts.lines);
    const style::Color c = i < cols.size() ? cols[i] : ts.color;
    const bool f = fancy(d);
    // From the first fancy span on, later spans are recorded too, plain ones included, and drawn
    // together at the end. For plain, wavy, plain, the first is drawn at once and the other two go
    // to decoLines.
    if (!recording && f) {
      recording = true;
      recorded.assign(spans.size(), spanDeco{});
    }
    if (recording) {
      recorded[i] = {d, c, under, strike, start, f, true};
    } else if (under || strike) {
      p.decorateAs(&l, start, end, under, strike, nullptr, x, y, c);
    }
    start = end;
  }
  if (recording) {
    const std::function<int(int64_t)> at = [this](int64_t c) { return static_cast<int>(spanAt(c)); };
    p.decoLines(l, recorded, ends, at, x, y);
  }
}

}  // namespace vesk::ui
