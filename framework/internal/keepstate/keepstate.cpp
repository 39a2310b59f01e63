/*
 * Converts window placements to and from JSON and carries them between saved records and native
 * windows. Int and Bool judge single fields and their callers fold the verdicts into one: a wrong
 * type rejects the whole text, while a number out of range costs only its table entry or its half
 * of a development record. Restore offers the pixel rectangle to the back end, then tries to fit
 * the device-independent one onto a display, and otherwise centres the window. Requested and
 * Capture go the other way and build records from options or a live window.
 */
#include "framework/internal/keepstate/keepstate.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

namespace vesk::keepstate {

namespace {

using nlohmann::ordered_json;
using Wide = __int128;

// Saved values beyond this are no screen's and are dropped with their entry.
constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();

// Saturates instead of wrapping. Callers add positions and sizes near the 64-bit ends in 128 bits
// and cut the result back only here.
int64_t Narrow(Wide v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Position and size are written even when 0. The other fields are left out at their defaults,
// which reads back the same because a missing key leaves the caller's default in place.
ordered_json StateJSON(const WindowState& s) {
  ordered_json j = ordered_json::object();
  j["x"] = s.X;
  j["y"] = s.Y;
  j["width"] = s.Width;
  j["height"] = s.Height;
  if (s.Maximized) j["maximized"] = true;
  if (s.FullScreen) j["fullScreen"] = true;
  if (s.PixelX) j["pixelX"] = s.PixelX;
  if (s.PixelY) j["pixelY"] = s.PixelY;
  if (s.PixelWidth) j["pixelWidth"] = s.PixelWidth;
  if (s.PixelHeight) j["pixelHeight"] = s.PixelHeight;
  return j;
}

enum class Read { kOk, kDrop, kBad };

// One integer field: absent is 0; a number out of range drops the entry; any
// other type spoils the whole file.
Read Int(const ordered_json& j, const char* key, int64_t& out) {
  auto it = j.find(key);
  if (it == j.end()) return Read::kOk;
  if (it->is_number_integer()) {
    // Must come before the signed read: 18446744073709551615 fetched as int64_t would turn into -1
    // and pass the range check.
    if (it->is_number_unsigned()) {
      if (it->get<uint64_t>() > static_cast<uint64_t>(kLimit)) return Read::kDrop;
      out = static_cast<int64_t>(it->get<uint64_t>());
      return Read::kOk;
    }
    int64_t v = it->get<int64_t>();
    if (v > kLimit || v < -kLimit) return Read::kDrop;
    out = v;
    return Read::kOk;
  }
  if (it->is_number_float()) return Read::kDrop;
  return Read::kBad;
}

Read Bool(const ordered_json& j, const char* key, bool& out) {
  auto it = j.find(key);
  if (it == j.end()) return Read::kOk;
  if (!it->is_boolean()) return Read::kBad;
  out = it->get<bool>();
  return Read::kOk;
}

// On anything but kOk, |s| may be partly filled, so callers must skip or reset it.
Read StateOf(const ordered_json& j, WindowState& s) {
  if (!j.is_object()) return Read::kBad;
  Read worst = Read::kOk;
  auto take = [&](Read r) {
    // The verdict only gets worse: kDrop replaces kOk, kBad replaces either. Fields are still read
    // after a kDrop, since a later wrong type must reject the whole text.
    if (r == Read::kBad || (r == Read::kDrop && worst == Read::kOk)) worst = r;
  };
  take(Int(j, "x", s.X));
  take(Int(j, "y", s.Y));
  take(Int(j, "width", s.Width));
  take(Int(j, "height", s.Height));
  take(Bool(j, "maximized", s.Maximized));
  take(Bool(j, "fullScreen", s.FullScreen));
  take(Int(j, "pixelX", s.PixelX));
  take(Int(j, "pixelY", s.PixelY));
  take(Int(j, "pixelWidth", s.PixelWidth));
  take(Int(j, "pixelHeight", s.PixelHeight));
  if (worst == Read::kOk && (s.PixelWidth < 0 || s.PixelHeight < 0)) worst = Read::kDrop;
  return worst;
}

// Negative when there is a gap. A window at 1820, 800 wide, against an area from 0 to 1920 gives
// min(2620, 1920) - 1820 = 100.
Wide Overlap(Wide a, Wide alen, Wide b, Wide blen) { return std::min(a + alen, b + blen) - std::max(a, b); }

}  // namespace

std::string EncodeTable(const Table& table) {
  ordered_json j = ordered_json::object();
  for (const auto& [key, s] : table) j[key] = StateJSON(s);
  // A state key is the application's text and may hold bytes that are not
  // UTF-8 (a key made from a file name); the strict writer would throw on them
  // while the window closes.
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

Result<Table> DecodeTable(std::string_view text) {
  ordered_json j = ordered_json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Failf("window states: not a JSON object");
  Table table;
  for (const auto& [key, value] : j.items()) {
    WindowState s;
    Read r = StateOf(value, s);
    if (r == Read::kBad) return Failf("window states: entry {} has the wrong shape", key);
    // A missing width or height was left at 0 and is dropped here too, so the table holds only the
    // positive sizes Restore needs.
    if (r == Read::kDrop || s.Width <= 0 || s.Height <= 0) continue;
    table[key] = s;
  }
  return table;
}

std::string EncodeDevRecords(const std::vector<DevRecord>& records) {
  ordered_json list = ordered_json::array();
  for (const DevRecord& r : records) {
    ordered_json asked = ordered_json::object();
    asked["x"] = r.asked.X;
    asked["y"] = r.asked.Y;
    asked["width"] = r.asked.Width;
    asked["height"] = r.asked.Height;
    if (r.asked.Center) asked["center"] = true;
    if (r.asked.ContentSize) asked["contentSize"] = true;
    if (r.asked.Maximized) asked["maximized"] = true;
    if (r.asked.FullScreen) asked["fullScreen"] = true;
    ordered_json rec = ordered_json::object();
    rec["asked"] = asked;
    rec["state"] = StateJSON(r.state);
    list.push_back(rec);
  }
  return list.dump(2);
}

std::vector<DevRecord> DecodeDevRecords(std::string_view text) {
  ordered_json j = ordered_json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return {};
  std::vector<DevRecord> out;
  for (const auto& rec : j) {
    if (!rec.is_object()) return {};
    DevRecord r;
    auto asked = rec.find("asked");
    auto state = rec.find("state");
    if (asked != rec.end()) {
      if (!asked->is_object()) return {};
      Read worst = Read::kOk;
      for (Read x : {Int(*asked, "x", r.asked.X), Int(*asked, "y", r.asked.Y), Int(*asked, "width", r.asked.Width),
                     Int(*asked, "height", r.asked.Height), Bool(*asked, "center", r.asked.Center),
                     Bool(*asked, "contentSize", r.asked.ContentSize), Bool(*asked, "maximized", r.asked.Maximized),
                     Bool(*asked, "fullScreen", r.asked.FullScreen)}) {
        if (x == Read::kBad || (x == Read::kDrop && worst == Read::kOk)) worst = x;
      }
      if (worst == Read::kBad) return {};
      // Clears the fields read beside the out-of-range one; the record itself stays in the list,
      // unlike a table entry.
      if (worst == Read::kDrop) r.asked = {};
    }
    if (state != rec.end()) {
      Read s = StateOf(*state, r.state);
      if (s == Read::kBad) return {};
      if (s == Read::kDrop) r.state = {};
    }
    out.push_back(r);
  }
  return out;
}

const platform::Display* Primary(const std::vector<platform::Display>& displays) {
  for (const auto& d : displays) {
    if (d.Primary) return &d;
  }
  return displays.empty() ? nullptr : &displays.front();
}

void Restore(const WindowState& e, platform::WindowOptions& opts, const std::vector<platform::Display>& displays,
             platform::WindowStateBackend* restorer) {
  opts.UseContentSize = false;
  opts.Maximized = e.Maximized;
  opts.FullScreen = e.FullScreen;
  opts.Width = e.Width;
  opts.Height = e.Height;
  // Flags and size must be set by now, because an accepting back end ends the restore here.
  if (restorer && restorer->RestoreWindowState(opts, {e.PixelX, e.PixelY, e.PixelWidth, e.PixelHeight})) return;

  const platform::Display* on = nullptr;
  Wide best = 0;
  const Wide need_x = std::min<int64_t>(e.Width, 100), need_y = std::min<int64_t>(e.Height, 50);
  for (const auto& d : displays) {
    const platform::Rect& w = d.WorkArea;
    Wide ox = Overlap(e.X, e.Width, w.X, w.Width), oy = Overlap(e.Y, e.Height, w.Y, w.Height);
    if (ox < need_x || oy < need_y) continue;
    if (!on || ox * oy > best) {
      on = &d;
      best = ox * oy;
    }
  }
  bool same_scale = true;
  for (const auto& d : displays) same_scale = same_scale && d.ScaleFactor == displays.front().ScaleFactor;
  // After a refusal the device-independent rectangle is used only if no pixel rectangle was saved
  // and the displays share one scale.
  bool use = on && (!restorer || (e.PixelWidth == 0 && same_scale));
  if (use) {
    const platform::Rect& w = on->WorkArea;
    Wide width = std::min(w.Width, e.Width), height = std::min(w.Height, e.Height);
    Wide keep_x = std::min<Wide>(width, 100), keep_y = std::min<Wide>(height, 50);
    // A window shrunk to the area's width starts at its left edge: x 500 with width 2600 on a 1920
    // wide area at 0 becomes x 0, width 1920.
    Wide x0 = e.Width > w.Width ? Wide(w.X) : Wide(e.X);
    Wide y0 = e.Height > w.Height ? Wide(w.Y) : Wide(e.Y);
    // Keeps keep_x pixels on the display at either side: 800 wide on 0 to 1920 may start from -700
    // to 1820. Vertically the top never rises above the work area, so a height of 600 on 0 to 1040
    // may start from 0 to 990.
    Wide x = std::max<Wide>(w.X + keep_x - width, std::min<Wide>(Wide(w.X) + w.Width - keep_x, x0));
    Wide y = std::max<Wide>(w.Y, std::min<Wide>(Wide(w.Y) + w.Height - keep_y, y0));
    opts.X = Narrow(x);
    opts.Y = Narrow(y);
    opts.Width = Narrow(width);
    opts.Height = Narrow(height);
    opts.Center = false;
    return;
  }
  // No display qualified: X and Y are left as they came and only the size is fitted. Without
  // displays it stays as saved.
  if (const platform::Display* p = Primary(displays)) {
    opts.Width = std::min(opts.Width, p->WorkArea.Width);
    opts.Height = std::min(opts.Height, p->WorkArea.Height);
  }
  opts.Center = true;
}

WindowState Requested(const platform::WindowOptions& opts, const std::vector<platform::Display>& displays) {
  WindowState s;
  s.X = opts.X;
  s.Y = opts.Y;
  s.Width = opts.Width;
  s.Height = opts.Height;
  if (opts.Center) {
    if (const platform::Display* p = Primary(displays)) {
      const platform::Rect& w = p->WorkArea;
      // The halved difference is cut toward zero, and is negative for a window larger than the
      // area: 2000 on 1920 gives -40.
      s.X = Narrow(Wide(w.X) + (Wide(w.Width) - opts.Width) / 2);
      s.Y = Narrow(Wide(w.Y) + (Wide(w.Height) - opts.Height) / 2);
    }
  }
  s.Maximized = opts.Maximized;
  s.FullScreen = opts.FullScreen;
  return s;
}

WindowState Capture(WindowState s, platform::Window& w) {
  if (w.IsMinimized()) {
    // Win32 drops the maximised style while a window is minimised; what the
    // window comes back as is what it was before.
    s.Maximized = s.Maximized || w.IsMaximized();
    s.FullScreen = s.FullScreen || w.IsFullScreen();
    return s;
  }
  // The flags are refreshed before the early return so that leaving the maximised state is
  // recorded, while the screen-filling bounds of such a window never replace the normal ones.
  s.Maximized = w.IsMaximized();
  s.FullScreen = w.IsFullScreen();
  if (s.Maximized || s.FullScreen) return s;
  platform::Rect b = w.Bounds();
  platform::Rect px;
  if (auto* ws = dynamic_cast<platform::WindowStateWindow*>(&w)) {
    px = ws->WindowStateBounds();
    // Returns before either rectangle is touched, so a new position is never paired with an old
    // pixel rectangle.
    if (px.Width < 1 || px.Height < 1) return s;
  }
  if (b.Width > 0 && b.Height > 0) {
    s.X = b.X;
    s.Y = b.Y;
    s.Width = b.Width;
    s.Height = b.Height;
    s.PixelX = px.X;
    s.PixelY = px.Y;
    s.PixelWidth = px.Width;
    s.PixelHeight = px.Height;
  }
  return s;
}

}  // namespace vesk::keepstate
