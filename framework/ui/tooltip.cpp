// Tooltips: one state per window shows at most one bubble, above the element
// the pointer rests on or at once above the element with keyboard focus. The
// state is a small timer machine driven by the engine's notes of hover, focus,
// presses and opening layers.
#include "framework/ui/tooltip.h"

#include <chrono>

#include "framework/ui/cstyle.h"
#include "framework/ui/engine.h"
#include "framework/ui/richtext.h"
#include "framework/ui/text_node.h"

namespace vesk::ui {

namespace {

using namespace std::chrono_literals;

// Makes a colour that names a theme token instead of fixed channels; set marks the value as given.
style::Color role(uint8_t r) {
  style::Color c;
  c.token = r;
  c.set = true;
  c.A = 255;
  return c;
}

}  // namespace

// The layer l is a member reused for each bubble, so its flags and dismiss callback are set once
// here. The callback must copy shown before hide() clears it, or the element would not be
// remembered and the next update would show the bubble again.
tipState::tipState(engine* en, const Context& ctx) : e(en), c(ctx), text(reactive::NewSignal<std::string>("")) {
  l.flags = kLayerEscape | kLayerPassive;
  l.place = Placement{2, 2, 6, 0, false};
  l.dismiss = [this] {
    dismissed = shown;
    hide();
  };
}

// Decides by order: a tip of one of the text's links wins, then the element's own description,
// then its cut-off text. Stale ids, retired nodes and elements without the tooltip flag give
// {false, -1}, so callers may pass any id they have kept.
std::pair<bool, int> tipState::tipped(nodeID n, bool byFocus) {
  if (!n || n >= e->nodes.size() || (e->nodes[n].flags & kRetired)) return {false, -1};
  if (!(e->nodes[n].flags & kTooltip) || !e->ext[n]) return {false, -1};
  if (textNode* t = richOf(*e, n); t && t->tips) {
    if (const int64_t k = t->tipLink(byFocus); k >= 0) return {true, static_cast<int>(k)};
  }
  const nodeExt& x = *e->ext[n];
  if (!x.desc.empty()) return {true, -1};
  if (x.tipCut) return {e->truncated(n), -1};
  return {false, -1};
}

// Tells whether some other open layer, such as a menu, belongs to n. The bubble's own layer is
// skipped: it is anchored to the element too, and counting it would make each shown tooltip
// dismiss itself.
bool tipState::openOn(nodeID n) {
  for (const layer& o : e->layers) {
    if (!o.open || o.ghost || (l.root && o.root == l.root)) continue;
    if (o.anchor == n || (o.byFrom && o.from == n)) return true;
  }
  return false;
}

// Works the state out afresh from the engine's hover and focus, then shows, waits or hides to
// match. Calling it again with nothing changed has no effect, because the two early returns keep a
// bubble or a running delay as it is.
void tipState::update() {
  const Time now = e->h ? e->h->now() : Time{};
  nodeID hv = 0;
  int hvLink = -1;
  // The nearest ancestor with a tooltip wins, so a label inside a button brings up the button's
  // tooltip.
  for (nodeID a = e->hovered; a && a < e->nodes.size(); a = e->nodes[a].parent) {
    if (auto [yes, k] = tipped(a, false); yes) {
      hv = a, hvLink = k;
      break;
    }
  }
  nodeID fc = 0;
  int fcLink = -1;
  if (e->focused && e->focusVisible && !e->disabledUp(e->focused)) {
    if (auto [yes, k] = tipped(e->focused, true); yes) fc = e->focused, fcLink = k;
  }
  // The times restart only when the element changes. They decide below which of hover and focus is
  // newer.
  if (hv != hover) hover = hv, hoverSince = now;
  if (fc != focus) focus = fc, focusSince = now;
  // A dismissal lasts while the pointer, the focus or an open layer is still on the element. Once
  // all have left, the element may show its tooltip again.
  if (dismissed && dismissed != hover && dismissed != focus && !openOn(dismissed)) dismissed = 0;
  if (hover && openOn(hover)) dismissed = hover;
  if (focus && openOn(focus)) dismissed = focus;
  // Clears the local candidate and leaves the hover member alone, so the element still counts as
  // hovered and the dismissal above is not dropped too early.
  if (hv == dismissed) hv = 0;
  if (fc == dismissed) fc = 0;
  nodeID target = 0;
  int tl = -1;
  bool byFocus = false;
  if (hv && fc) {
    // The newer of the two wins, and a tie goes to the focus.
    byFocus = !(focusSince < hoverSince);
    target = byFocus ? fc : hv;
    tl = byFocus ? fcLink : hvLink;
  } else if (fc) {
    target = fc, tl = fcLink, byFocus = true;
  } else {
    target = hv, tl = hvLink;
  }
  if (target && target == shown && link == tl && !waiting) return;
  // Without this return, each update during the delay would start it over and a slowly moving
  // pointer would never get its tooltip.
  if (target && target == waiting && waitLink == tl) return;
  // Must be read before hide() resets shown; it lets a move from one bubble straight to another
  // element skip the delay.
  const bool wasShown = shown != 0;
  hide();
  if (!target) return;
  std::chrono::nanoseconds delay = 600ms;
  // Zero in the theme means not set and keeps 600 ms; a negative value means no delay at all.
  if (auto th = e->themeOf(target); th && th->TooltipDelay != std::chrono::nanoseconds(0)) delay = th->TooltipDelay;
  if (delay < std::chrono::nanoseconds(0)) delay = std::chrono::nanoseconds(0);
  // Two thirds without doubling first: a theme may give the largest delay.
  const auto warm = delay / 3 * 2 + delay % 3 * 2 / 3;
  // A default hidden time means that no bubble has gone yet, so the first hover waits. With 600 ms
  // the window is 600 / 3 * 2 = 400 ms, and a return at exactly 400 ms still counts.
  const bool recently = hidden != Time{} && now - hidden <= warm;
  if (byFocus || wasShown || recently || delay == std::chrono::nanoseconds(0)) {
    show(target, tl, !byFocus);
    return;
  }
  waiting = target;
  waitLink = tl;
  // Ids are reused, so the generation is kept to tell whether the same element is still there when
  // the timer fires.
  const uint32_t gen = e->nodes[target].gen;
  cancel = e->schedule(delay, [this, target, tl, gen] {
    // The timer has fired, so its cancel function is dropped before a later hide() could call it.
    cancel = nullptr;
    if (waiting != target || waitLink != tl) return;
    waiting = 0;
    waitLink = -1;
    if (e->alive(target, gen)) show(target, tl, true);
  });
}

void tipState::show(nodeID n, int lnk, bool byPointer) {
  (void)byPointer;  // no element sets a placement of its own that follows the pointer
  if (!n || n >= e->nodes.size() || (e->nodes[n].flags & kRetired) || !e->ext[n]) return;
  shown = n;
  link = lnk;
  l.anchor = n;
  l.anchorGen = e->nodes[n].gen;
  l.place = Placement{2, 2, 6, 0, false};
  l.follow = 0;
  // Element tooltips are placed by anchor and generation, link tooltips by a fixed box, so the
  // link branch clears the anchor.
  textNode* rich = lnk >= 0 ? richOf(*e, n) : nullptr;
  if (rich) {
    // A link's bubble stands against the link itself (its first line), not
    // against the whole text.
    const textNode::tip t = rich->linkTip(lnk);
    l.anchor = 0;
    l.anchorGen = 0;
    l.at = t.box;
    text.Set(t.text);
  } else {
    link = -1;
    const std::string& d = e->ext[n]->desc;
    // An empty description is the cut-off case: the bubble repeats the element's whole text.
    text.Set(d.empty() ? e->fullText(n) : d);
  }
  auto th = e->themeOf(n);
  const float size = (th ? th->FontSize : 14) - 1;
  reactive::Signal<std::string> t = text;
  // The label is bound to the text signal, so setting the signal changes an open bubble without
  // pushing the layer again.
  e->pushLayer(l, [this, t, size](Element root) {
    root.Role(15);
    cstyle s{};
    s.MaxWidth = style::Length(320);
    s.MarkSet(6);
    s.Padding.Top = s.Padding.Bottom = 4;
    s.Padding.Left = s.Padding.Right = 8;
    s.Padding.set = true;
    for (int u = 8; u <= 11; u++) s.MarkSet(u);
    s.Radius = 5;
    s.MarkSet(66);
    s.Background = role(19);
    s.MarkSet(57);
    s.TextColor = role(20);
    s.MarkSet(100);
    s.FontSize = size;
    s.MarkSet(96);
    s.Shadow.Y = 2;
    s.Shadow.Blur = 8;
    s.Shadow.Color.A = 51;
    s.Shadow.Color.set = true;
    s.MarkSet(70);
    e->setBase(root.id, e->styles.internp(s));
    Element label = Text(t.Peek());
    bindText(label, [t] { return t.Get(); });
  });
}

// Ends both the waiting and the shown state and may be called in either or neither. Members are
// cleared before the cancel function and popLayer run, so a call coming back in from them finds
// nothing left to undo. The hidden time is noted only if a bubble was up; giving up a delay opens
// no warm window.
void tipState::hide() {
  if (cancel) {
    auto cn = std::move(cancel);
    cancel = nullptr;
    cn();
  }
  waiting = 0;
  waitLink = -1;
  if (shown) {
    shown = 0;
    link = -1;
    hidden = e->h ? e->h->now() : Time{};
    e->popLayer(l);
  }
}

void tipState::pointerMoved() {}

void tipState::pressed() {
  if (hover && hover < e->nodes.size() && e->ext[hover]) {
    const nodeExt& x = *e->ext[hover];
    // An element disabled for assistive technology only keeps its tooltip.
    if (x.accessDisabled && x.role != 28 && !x.onMenu) return;
  }
  // Remembered even when the tooltip is still waiting, so a press during the delay keeps it from
  // appearing.
  if (hover) dismissed = hover;
  hide();
}

// Keeps the tooltip of n away after n was activated or opened something, and hides it if it is up
// or waiting. Other elements' tooltips are left alone.
void tipState::keyed(nodeID n) {
  if (n && (n == focus || n == hover)) dismissed = n;
  if (n && (n == shown || n == waiting)) hide();
}

void tipState::opened(nodeID n) { keyed(n); }

// Finds the element that a new layer belongs to, by its anchor or else by the node it was opened
// from. The bubble's own layer is ignored, or showing a tooltip would hide it again.
void tipState::layerOpened(nodeID root) {
  if (!root || root == l.root) return;
  const layer* o = e->layerOf(root);
  if (!o) return;
  if (o->anchor) {
    opened(o->anchor);
  } else if (o->byFrom) {
    opened(o->from);
  }
}

tipState& tipsOf(engine& e) {
  if (auto* t = dynamic_cast<tipState*>(e.tips.get())) return *t;
  Context* cur = currentContext();
  // The current context is used only if it belongs to this engine; otherwise the engine's own one
  // serves.
  Context c = cur && cur->e == &e ? *cur : e.ctx;
  auto t = std::make_shared<tipState>(&e, c);
  e.tips = t;
  return *t;
}

namespace {

void setTip(Element el, const std::string& v) {
  engine* en = el.eng();
  if (!en || !el.node()) return;
  en->x(el.id).desc = v;
  en->mark(el.id, kDirtyAccess);
  auto* t = dynamic_cast<tipState*>(en->tips.get());
  // Refreshes an open bubble in place. With a link's tip showing, the text belongs to that link
  // and must not be overwritten.
  if (t && t->shown == el.id && t->link == -1) t->text.Set(v);
}

}  // namespace

Element Tooltip(Element el, const std::string& s) {
  if (!el.node()) return el;
  engine& e = *el.eng();
  tipsOf(e);
  e.n(el.id).flags |= kHoverTracked | kTooltip;
  setTip(el, s);
  return el;
}

Element Tooltip(Element el, std::function<std::string()> read) {
  if (!el.node()) return el;
  engine& e = *el.eng();
  tipsOf(e);
  e.n(el.id).flags |= kHoverTracked | kTooltip;
  // setTip runs again with each new value, which also keeps the description for assistive
  // technology up to date.
  reactive::Bind(std::move(read), [el](const std::string& v) { setTip(el, v); });
  return el;
}

Element TooltipTruncated(Element el) {
  if (!el.node()) return el;
  engine& e = *el.eng();
  tipsOf(e);
  e.n(el.id).flags |= kHoverTracked | kTooltip;
  // No text is stored: whether it is cut off is asked at each update and the text is read when the
  // bubble is shown, so both follow later layout changes.
  e.x(el.id).tipCut = true;
  return el;
}

// --- truncation ---

bool engine::truncated(nodeID id) {
  if (!id || id >= nodes.size()) return false;
  const node& N = nodes[id];
  if (!N.laid || (N.flags & (kHidden | kRetired | kLeaving))) return false;
  if (N.kind != kText) {
    // An element that is not text counts as cut off as soon as one descendant is.
    for (nodeID k = N.first; k; k = nodes[k].next) {
      if (truncated(k)) return true;
    }
    return false;
  }
  const cstyle& s = style(id);
  const float padL = s.Padding.Left + s.Borders.Left, padR = s.Padding.Right + s.Borders.Right;
  const float avail = std::max(nodes[id].w - padL - padR, 0.0f);
  const text::Layout& l = shape(id, avail);
  if (l.Truncated) return true;
  const textStyle ts = textStyleOf(id);
  const bool single = ts.noWrap || ts.maxLines == 1;
  // Text that may wrap onto more lines is not cut by a narrow box; one line has to be measured.
  if (!single) return false;
  if (l.Width > avail + 0.5f) return true;
  // The text was compared with its own fixed box just above, so the parent has no say.
  if (s.Width.v > 0 && s.Width.v < kUnbounded) return false;  // a fixed width
  const nodeID p = nodes[id].parent;
  if (!p) return false;
  const auto mode = static_cast<uint8_t>(style(p).Overflow);
  if (mode == 4 || mode == 5) return false;
  const scene::Rect me = absRect(id), pr = absRect(p);
  const cstyle& ps = style(p);
  const float pl = pr.X + ps.Padding.Left + ps.Borders.Left;
  const float prr = pr.X + pr.W - ps.Padding.Right - ps.Borders.Right;
  const float left = me.X + padL;
  // The line is compared with the parent's content box, allowing half a pixel. A 40 wide line
  // starting at 0 in a box of 0 to 20 ends beyond 20.5 and is cut off.
  return left < pl - 0.5f || left + l.Width > prr + 0.5f;
}

// Joins the texts below the node in tree order with single spaces and skips empty ones: "Save", ""
// and "As" give "Save As".
std::string engine::fullText(nodeID id) {
  if (!id || id >= nodes.size()) return "";
  if (nodes[id].kind == kText) return texts[id];
  std::string out;
  for (nodeID k = nodes[id].first; k; k = nodes[k].next) {
    std::string t = fullText(k);
    if (t.empty()) continue;
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

}  // namespace vesk::ui
