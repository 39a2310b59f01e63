/*
 * Turns raw presses, keys, touches and rectangles into click counts, paired key events, gestures
 * and positions. The click counter, key tracker and touch gesture remember earlier calls, so they
 * must be fed in order of arrival. Keys pass through Track before delivery, while Lift sends a
 * release itself and leaves a mark by which Track swallows the real one. Text around the caret is
 * read from the client with the composition cut out, and Range maps offsets in it back to the
 * client. The geometry at the end depends only on its inputs.
 */
#include "framework/internal/platform/input.h"

#include <algorithm>
#include <cmath>

namespace vesk::platform {

int64_t ClickCounter::Press(int64_t button, uint32_t ms, Duration double_click, double x, double y, double max_dx,
                            double max_dy) {
  // Unsigned 32-bit difference: the message clock wraps about every 49 days.
  uint32_t since = ms - ms_;
  int64_t limit = std::chrono::duration_cast<std::chrono::milliseconds>(double_click).count();
  // Compares with the previous press, not the first: with a limit of 4, presses at x 0, 4 and 8
  // count 1, 2, 3. Limits are inclusive. The test of count_ keeps the very first press from
  // matching the zeroed fields.
  bool series = count_ >= 1 && button == button_ && static_cast<int64_t>(since) <= limit &&
                std::abs(x - x_) <= max_dx && std::abs(y - y_) <= max_dy;
  count_ = series ? count_ + 1 : 1;
  ms_ = ms;
  x_ = x;
  y_ = y;
  button_ = button;
  return count_;
}

bool HeldKeys::Matches(const heldKey& h, Key key, Key physical) {
  // The physical key is tried first, so an up still pairs when the logical key changed since the
  // down. Zero means unknown and matches nothing.
  if (h.physical != 0 && physical != 0 && h.physical == physical) return true;
  return key != 0 && h.key == key;
}

bool HeldKeys::Track(const SurfaceEvent& e) {
  auto find = [&](std::vector<heldKey>& list) {
    return std::find_if(list.begin(), list.end(), [&](const heldKey& h) { return Matches(h, e.Key, e.PhysicalKey); });
  };
  switch (e.Kind) {
    case event_kind::kKeyDown: {
      // The content sees this new press, so the mark left by Lift must go, or it could swallow a
      // later up.
      if (auto it = find(gone_); it != gone_.end()) gone_.erase(it);
      // A repeated down is delivered but recorded once, so a single up clears it.
      if (find(held_) == held_.end() && (e.Key != 0 || e.PhysicalKey != 0)) {
        held_.push_back({e.Key, e.PhysicalKey, e.Code});
      }
      return true;
    }
    case event_kind::kKeyUp: {
      if (auto it = find(held_); it != held_.end()) {
        held_.erase(it);
        return true;
      }
      if (auto it = find(gone_); it != gone_.end()) {
        gone_.erase(it);
        return false;
      }
      return true;
    }
    case event_kind::kFocusLost:
      held_.clear();
      gone_.clear();
      return true;
    default:
      return true;
  }
}

// Gives the oldest entry. Lifting what it returns removes that entry, so a caller can repeat the
// pair until nothing is held.
std::optional<std::pair<Key, Key>> HeldKeys::First() const {
  if (held_.empty()) return std::nullopt;
  return std::pair<Key, Key>{held_.front().key, held_.front().physical};
}

void HeldKeys::Lift(Key key, Key physical, Modifiers mods, const std::function<void(const SurfaceEvent&)>& deliver) {
  auto it = std::find_if(held_.begin(), held_.end(), [&](const heldKey& h) { return Matches(h, key, physical); });
  if (it == held_.end()) return;
  // Copied because the callback may change held_ and leave the iterator dangling. The event is
  // built from this entry, so a caller that knows only the physical key still sends both.
  heldKey h = *it;
  SurfaceEvent up;
  up.Kind = event_kind::kKeyUp;
  up.Key = h.key;
  up.PhysicalKey = h.physical;
  up.Code = h.code;
  up.Mods = mods;
  deliver(up);
  // The delivery may have changed the list.
  auto again = std::find_if(held_.begin(), held_.end(), [&](const heldKey& x) {
    // All fields are compared here, since Matches could pick another key that shares just one of
    // them.
    return x.key == h.key && x.physical == h.physical && x.code == h.code;
  });
  if (again != held_.end()) held_.erase(again);
  gone_.push_back(h);
}

namespace {

// Set-1 scan codes 0 to 88 (not extended) to keyboard-page usages.
constexpr std::array<uint8_t, 89> kSet1 = {
    0,   41,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  45,  46,  42,  43,   // 0-15
    20,  26,  8,   21,  23,  28,  24,  12,  18,  19,  47,  48,  40,  224, 4,   22,   // 16-31
    7,   9,   10,  11,  13,  14,  15,  51,  52,  53,  225, 49,  29,  27,  6,   25,   // 32-47
    5,   17,  16,  54,  55,  56,  229, 85,  226, 44,  57,  58,  59,  60,  61,  62,   // 48-63
    63,  64,  65,  66,  67,  72,  71,  95,  96,  97,  86,  92,  93,  94,  87,  89,   // 64-79
    90,  91,  98,  99,  70,  0,   100, 68,  69,                                       // 80-88
};

// Serves the codes above the table. 100 to 110 form one run, so 105 gives 109; 0 means no usage.
KeyCode HighCode(uint8_t sc) {
  if (sc >= 100 && sc <= 110) return static_cast<KeyCode>(104 + (sc - 100));
  switch (sc) {
    case 89: return 103;
    case 112: return 136;
    case 113: return 145;
    case 114: return 144;
    case 115: return 135;
    case 118: return 115;
    case 119: return 147;
    case 120: return 146;
    case 121: return 138;
    case 123: return 139;
    case 125: return 137;
    case 126: return 133;
    default: return 0;
  }
}

// An extended code names a different key from the plain one: 28 gives 88 here but 40 in the table.
KeyCode ExtendedCode(uint8_t sc) {
  switch (sc) {
    case 28: return 88;
    case 29: return 228;
    case 53: return 84;
    case 54: return 229;
    case 55: return 70;
    case 56: return 230;
    case 69: return 83;
    case 70: return 72;
    case 71: return 74;
    case 72: return 82;
    case 73: return 75;
    case 75: return 80;
    case 77: return 79;
    case 79: return 77;
    case 80: return 81;
    case 81: return 78;
    case 82: return 73;
    case 83: return 76;
    case 91: return 227;
    case 92: return 231;
    case 93: return 101;
    case 94: return 102;
    default: return 0;
  }
}

// The length in bytes and the UTF-16 units of the UTF-8 sequence at |text[i]|;
// a malformed byte counts as one byte and one unit.
std::pair<size_t, int64_t> NextChar(std::string_view text, size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  // The high bits of the first byte give the length: 0xF0 >> 3 is 30, so four bytes. A stray
  // continuation byte falls through to 1.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the text counts as single bytes, which keeps the reads below
  // in range.
  if (i + len > text.size()) len = 1;
  for (size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return {1, 1};
  }
  // Four-byte sequences lie above U+FFFF and take a surrogate pair in UTF-16.
  return {len, len == 4 ? 2 : 1};
}

}  // namespace

KeyCode KeyCodeForXT(uint8_t scan_code, bool extended) {
  if (extended) return ExtendedCode(scan_code);
  if (scan_code == 69) return 72;
  if (scan_code == 84) return 70;
  if (scan_code < kSet1.size()) return kSet1[scan_code];
  return HighCode(scan_code);
}

size_t UTF16ByteOffset(std::string_view text, int64_t units) {
  size_t i = 0;
  while (i < text.size()) {
    auto [len, count] = NextChar(text, i);
    // With "a", a four-byte character and "b", 2 units stop at byte 1 because one unit is left and
    // the character needs two; 3 units give byte 5. A negative count gives 0, one past the end the
    // size.
    if (units < count) return i;
    units -= count;
    i += len;
  }
  return text.size();
}

int64_t UTF16Length(std::string_view text) {
  int64_t n = 0;
  for (size_t i = 0; i < text.size();) {
    auto [len, count] = NextChar(text, i);
    n += count;
    i += len;
  }
  return n;
}

void InputComposition::End(TextInputClient* client) {
  // Read before UnmarkText, which ends the marking. Without a marked range an earlier pending one
  // stays.
  auto [range, has] = client->MarkedRange();
  if (has) pending_ = range;
  client->UnmarkText();
}

void InputComposition::Cancel(TextInputClient* client) {
  pending_.reset();
  auto [range, has] = client->MarkedRange();
  if (has) {
    // Empties the text while it is still marked; End, by contrast, leaves the text in place.
    client->SetMarkedText(std::nullopt, "", TextRange{});
    client->UnmarkText();
  }
}

TextRange TextContext::Range(TextRange r) const {
  int64_t len = UTF16Length(Text);
  int64_t a = std::clamp<int64_t>(r.Start, 0, len), b = std::clamp<int64_t>(r.End, 0, len);
  if (a > b) std::swap(a, b);
  a += Base;
  b += Base;
  // Offsets past the cut skip the composition: with Base 0 and a composition at 3 to 6, offset 4
  // becomes 7. Offset 3, at the cut itself, stays in front of it.
  if (CompositionCut) {
    int64_t cut = CompositionEnd - CompositionStart;
    if (a > CompositionStart) a += cut;
    if (b > CompositionStart) b += cut;
  }
  return {a, b};
}

TextContext clientTextContext(TextInputClient* client, int64_t before, int64_t after) {
  TextSelection sel = client->Selection();
  const auto marked_range = client->MarkedRange();
  const TextRange marked = marked_range.first;
  const bool composing = marked_range.second;
  int64_t caret = sel.Reversed ? sel.Range.Start : sel.Range.End;
  int64_t anchor = std::max<int64_t>(0, composing ? marked.Start : caret);
  TextRange want{std::max<int64_t>(0, anchor - before), anchor + after};
  // Widens the request to take in the whole composition, as the cut below needs: 2 units either
  // side of a composition at 3 to 6 ask for 1 to 5, which becomes 1 to 6.
  if (composing) {
    want.Start = std::min(want.Start, std::max<int64_t>(0, marked.Start));
    want.End = std::max(want.End, marked.End);
  }
  auto [text, got] = client->TextForRange(want);
  TextContext ctx;
  ctx.Text = std::move(text);
  ctx.Base = got.Start;
  ctx.CompositionStart = composing ? marked.Start : 0;
  ctx.CompositionEnd = composing ? marked.End : 0;
  int64_t comp_len = 0;
  // Cuts only when the returned range holds the whole composition. Otherwise the text stays as it
  // is and Range adds no gap.
  if (composing && marked.Start >= got.Start && marked.End <= got.Start + UTF16Length(ctx.Text) &&
      marked.End >= marked.Start) {
    size_t from = UTF16ByteOffset(ctx.Text, marked.Start - got.Start);
    size_t to = UTF16ByteOffset(ctx.Text, marked.End - got.Start);
    ctx.Text.erase(from, to - from);
    ctx.CompositionCut = true;
    comp_len = marked.End - marked.Start;
  }
  int64_t len = UTF16Length(ctx.Text);
  // Copies: clang 14 cannot capture structured bindings.
  auto place = [&, marked_start = marked.Start, marked_end = marked.End](int64_t pos) {
    // Maps a client offset into the cut text. With a composition at 3 to 6 and Base 0, 8 becomes
    // 5, and 4, inside it, collapses to 3.
    if (ctx.CompositionCut) {
      if (pos >= marked_end) {
        pos -= comp_len;
      } else if (pos > marked_start) {
        pos = marked_start;
      }
    }
    return std::clamp<int64_t>(pos - ctx.Base, 0, len);
  };
  if (composing) {
    int64_t at = place(marked.Start);
    ctx.SelectionStart = ctx.SelectionEnd = ctx.Caret = at;
  } else {
    ctx.SelectionStart = place(sel.Range.Start);
    ctx.SelectionEnd = place(sel.Range.End);
    ctx.Caret = place(caret);
  }
  return ctx;
}

// Sets the point and finger distance that the next Move measures from. It runs whenever a finger
// joins or leaves, so the jump from one finger to a midpoint is not reported as a scroll.
void TouchGesture::Anchor() {
  if (fingers_.empty()) return;
  if (fingers_.size() == 1) {
    x_ = fingers_[0].x;
    y_ = fingers_[0].y;
    dist_ = 0;
    return;
  }
  const touchFinger &a = fingers_[0], &b = fingers_[1];
  x_ = (a.x + b.x) / 2;
  y_ = (a.y + b.y) / 2;
  dist_ = std::hypot(a.x - b.x, a.y - b.y);
}

std::vector<SurfaceEvent> TouchGesture::Begin(uint64_t id, uint32_t ms, double x, double y) {
  for (const touchFinger& f : fingers_) {
    if (f.id == id) return {};
  }
  fingers_.push_back({id, x, y});
  if (fingers_.size() == 1) {
    tap_ = true;
    start_x_ = x;
    start_y_ = y;
    start_ = ms;
  }
  Anchor();
  return {};
}

std::vector<SurfaceEvent> TouchGesture::Move(uint64_t id, double x, double y) {
  std::vector<SurfaceEvent> out;
  size_t index = fingers_.size();
  for (size_t i = 0; i < fingers_.size(); ++i) {
    if (fingers_[i].id == id) index = i;
  }
  if (index == fingers_.size()) return out;
  fingers_[index].x = x;
  fingers_[index].y = y;
  // A third finger drives nothing, but its position is stored above because it moves up in the
  // list when an earlier one lifts.
  if (index > 1) return out;
  auto scroll = [&](double nx, double ny) {
    SurfaceEvent e;
    e.Kind = event_kind::kScroll;
    e.Precise = true;
    e.X = x_;
    e.Y = y_;
    // Old minus new: a finger going from y 100 to 120 gives DY -20.
    e.DX = x_ - nx;
    e.DY = y_ - ny;
    out.push_back(e);
    x_ = nx;
    y_ = ny;
  };
  if (fingers_.size() == 1) {
    // Within 8 units of the start it may still be a tap. The reference point stays put meanwhile,
    // so the first scroll covers the whole distance.
    if (tap_ && std::hypot(x - start_x_, y - start_y_) < 8) return out;
    tap_ = false;
    if (x != x_ || y != y_) scroll(x, y);
    return out;
  }
  const touchFinger &a = fingers_[0], &b = fingers_[1];
  double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
  double dist = std::hypot(a.x - b.x, a.y - b.y);
  tap_ = false;
  if (mx != x_ || my != y_) scroll(mx, my);
  // The scale is relative to the last measured distance, not the start: 100 to 200 gives 2, then
  // 300 gives 1.5. Zero distances are skipped to avoid dividing by zero.
  if (dist > 0 && dist_ > 0 && dist != dist_) {
    SurfaceEvent e;
    e.Kind = event_kind::kZoom;
    e.X = mx;
    e.Y = my;
    e.Scale = dist / dist_;
    out.push_back(e);
  }
  dist_ = dist;
  return out;
}

std::vector<SurfaceEvent> TouchGesture::End(uint64_t id, uint32_t ms, bool cancelled, double x, double y) {
  std::vector<SurfaceEvent> out;
  // The lifting position counts as a move, so a finger lifted 9 units away scrolls instead of
  // tapping.
  if (!cancelled) out = Move(id, x, y);
  auto it = std::find_if(fingers_.begin(), fingers_.end(), [&](const touchFinger& f) { return f.id == id; });
  if (it == fingers_.end()) return out;
  fingers_.erase(it);
  if (!fingers_.empty()) {
    Anchor();
    return out;
  }
  if (tap_ && !cancelled) {
    SurfaceEvent press;
    press.Kind = event_kind::kPointerDown;
    press.X = start_x_;
    press.Y = start_y_;
    // The unsigned difference survives a wrap of the clock. A hold of 600 ms gives button 1, one
    // of 100 ms button 0.
    press.Button = static_cast<uint32_t>(ms - start_) >= 500 ? 1 : 0;
    SurfaceEvent release = press;
    release.Kind = event_kind::kPointerUp;
    out.push_back(press);
    out.push_back(release);
  }
  tap_ = false;
  SurfaceEvent left;
  left.Kind = event_kind::kPointerLeft;
  out.push_back(left);
  return out;
}

bool TouchGesture::Has(uint64_t id) const {
  return std::any_of(fingers_.begin(), fingers_.end(), [id](const touchFinger& f) { return f.id == id; });
}

void TouchGesture::Reset() {
  fingers_.clear();
  tap_ = false;
}

namespace {

// One axis: |p| picks the anchor's point, |q| the flyout's point put there.
std::pair<int64_t, bool> PlaceAxis(int64_t start, int64_t length, int64_t size, int64_t p, int64_t q, int64_t gap,
                                   int64_t lo, int64_t hi) {
  // -1, 0 and 1 pick the start, middle and end. Centring a size of 200 on an anchor at 100 of
  // length 50 gives 100 + 25 - 100 = 25.
  int64_t pos = start + length * (p + 1) / 2 + gap - size * (q + 1) / 2;
  auto fits = [&](int64_t v) { return v >= lo && v + size <= hi; };
  if (fits(pos)) return {pos, false};
  // Swaps both points and the gap's direction: an anchor at 750 of length 20, size 100 and gap 4
  // do not fit at 774 below 800, so the flyout goes to 750 - 4 - 100 = 646.
  int64_t mirrored = start + length * (1 - p) / 2 - gap - size * (1 - q) / 2;
  if (fits(mirrored)) return {mirrored, true};
  return {pos, false};
}

}  // namespace

FlyoutPlacement Flyout::Place(Rect anchor, platform::Size size, Rect work) const {
  FlyoutPlacement out;
  // Turns Align 0, 1, 2 into the -1, 0, 1 that PlaceAxis expects.
  int64_t along = static_cast<int64_t>(Align) - 1;
  int64_t right = work.X + work.Width, bottom = work.Y + work.Height;
  if (Side <= 1) {
    int64_t p = Side == 0 ? 1 : -1;
    auto [y, fy] = PlaceAxis(anchor.Y, anchor.Height, size.Height, p, -p, Side == 0 ? Gap : -Gap, work.Y, bottom);
    auto [x, fx] = PlaceAxis(anchor.X, anchor.Width, size.Width, along, along, 0, work.X, right);
    out = {x, y, size.Width, size.Height, fx, fy};
  } else {
    int64_t p = Side == 2 ? 1 : -1;
    auto [x, fx] = PlaceAxis(anchor.X, anchor.Width, size.Width, p, -p, Side == 2 ? Gap : -Gap, work.X, right);
    auto [y, fy] = PlaceAxis(anchor.Y, anchor.Height, size.Height, along, along, 0, work.Y, bottom);
    out = {x, y, size.Width, size.Height, fx, fy};
  }
  // The near edge wins over the far one, so an oversized flyout starts at the area's top left and
  // is shrunk next: height 900 in an area of 800 gives Y 0 and height 800.
  out.X = std::max(work.X, std::min(out.X, right - out.Width));
  out.Y = std::max(work.Y, std::min(out.Y, bottom - out.Height));
  out.Width = std::max<int64_t>(1, std::min(out.Width, right - out.X));
  out.Height = std::max<int64_t>(1, std::min(out.Height, bottom - out.Y));
  return out;
}

Rect WorkAreaFor(Rect r, const std::vector<Display>& displays) {
  // The rectangle may come from anywhere (a stored placement); edges, centre
  // and distances are measured wider than 64 bits so that no sum wraps, and
  // each length is capped so that a product stays in range.
  using wide = __int128;
  // Two squares of at most 2^62 add up to 2^125, within the signed 128-bit range.
  constexpr wide kCap = wide{1} << 62;
  const Display* best = nullptr;
  wide best_area = 0;
  for (const Display& d : displays) {
    const Rect& w = d.WorkArea;
    wide ow = std::min(wide{r.X} + r.Width, wide{w.X} + w.Width) - std::max(wide{r.X}, wide{w.X});
    wide oh = std::min(wide{r.Y} + r.Height, wide{w.Y} + w.Height) - std::max(wide{r.Y}, wide{w.Y});
    if (ow < 1 || oh < 1) continue;
    wide area = std::min(ow, kCap) * std::min(oh, kCap);
    // Strictly greater, so the first display wins a tie.
    if (area > best_area) {
      best_area = area;
      best = &d;
    }
  }
  // Nothing overlaps a work area, so the distance to the full bounds decides; it is 0 for a centre
  // inside them.
  if (!best) {
    wide cx = wide{r.X} + r.Width / 2, cy = wide{r.Y} + r.Height / 2;
    wide best_dist = 0;
    for (const Display& d : displays) {
      const Rect& b = d.Bounds;
      auto outside = [&](wide v, wide lo, wide hi) -> wide {
        if (v < lo) return std::min(lo - v, kCap);
        if (v > hi) return std::min(v - hi, kCap);
        return 0;
      };
      wide dx = outside(cx, b.X, wide{b.X} + b.Width), dy = outside(cy, b.Y, wide{b.Y} + b.Height);
      wide dist = dx * dx + dy * dy;
      if (!best || dist < best_dist) {
        best = &d;
        best_dist = dist;
      }
    }
  }
  return best ? best->WorkArea : Rect{};
}

bool InsideCorners(double width, double height, double x, double y, const std::array<double, 4>& radii) {
  // Circle centres: top left, top right, bottom right, bottom left.
  const double cx[4] = {radii[0], width - radii[1], width - radii[2], radii[3]};
  const double cy[4] = {radii[0], radii[1], height - radii[2], height - radii[3]};
  const bool left[4] = {true, false, false, true};
  const bool top[4] = {true, true, false, false};
  for (int i = 0; i < 4; ++i) {
    double r = radii[static_cast<size_t>(i)];
    if (r <= 0) continue;
    bool beyond_x = left[i] ? x < cx[i] : x > cx[i];
    bool beyond_y = top[i] ? y < cy[i] : y > cy[i];
    // Only a point beyond the circle's centre on both axes can be cut off. With radius 20, (1, 1)
    // is about 26.9 from (20, 20) and falls outside, while (20, 1) stays in.
    if (beyond_x && beyond_y && std::hypot(x - cx[i], y - cy[i]) > r) return false;
  }
  return true;
}

bool WebViewPlacement::At(double x, double y) const {
  // Left and top edges belong to the area, right and bottom ones do not, so adjoining areas never
  // both claim a point.
  if (x < Clip.X || y < Clip.Y || x >= Clip.X + Clip.W || y >= Clip.Y + Clip.H) return false;
  for (const RectF& c : Covers) {
    if (x >= c.X && y >= c.Y && x < c.X + c.W && y < c.Y + c.H) return false;
  }
  if (Radii[0] == 0 && Radii[1] == 0 && Radii[2] == 0 && Radii[3] == 0) return true;
  if (Width > 0 && Height > 0) {
    // Scales the point to the page's own units, in which the radii are then given: for a 200-wide
    // page in a 100-wide frame at 10, x 12 becomes 4.
    return InsideCorners(Width, Height, (x - Frame.X) / (Frame.W / Width), (y - Frame.Y) / (Frame.H / Height), Radii);
  }
  return InsideCorners(Frame.W, Frame.H, x - Frame.X, y - Frame.Y, Radii);
}

}  // namespace vesk::platform
