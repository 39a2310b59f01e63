/*
 * Shared groundwork for the platform engines, in three strands. Shaping scratch is emptied between
 * layouts, and UTF-16 text goes out with a map that brings code unit positions back to runes. A
 * shaped run is cut so that every piece carries the font of its glyphs. A native face travels from
 * own, through the deleter of its last holder, into a queue guarded by a mutex, and leaves it when
 * releaseDead runs. The name and feature parsers keep no state and skip entries they cannot use.
 */
#include "framework/internal/text/engine.h"

#include <algorithm>

#include "framework/base/numbers.h"
#include "framework/base/str_util.h"

namespace vesk::text {

// Spans taken from the scratch before this call must no longer be used. The glyph capacity alone
// decides for all three lists: blocks doubling from 64 add up to 4032 after six and are kept,
// while a seventh brings the sum past 4096.
void resetScratch(shapeScratch& s) {
  if (s.glyphs.capacity() > 4096) {
    s.glyphs.drop();
    s.runs.drop();
    s.lines.drop();
  }
  s.glyphs.clear();
  s.runs.clear();
  s.lines.clear();
}

void add(deadFonts& d, uintptr_t handle) {
  std::lock_guard lock(d.mu);
  d.live--;
  d.native.push_back(handle);
}

void take(deadFonts& d, std::vector<uintptr_t>& out) {
  std::lock_guard lock(d.mu);
  // Copying instead of swapping leaves native its capacity, which own reserved for later releases.
  out.insert(out.end(), d.native.begin(), d.native.end());
  d.native.clear();
}

std::shared_ptr<Font> own(nativeFonts& n, std::unique_ptr<Font> font) {
  if (!n.dead) n.dead = std::make_shared<deadFonts>();
  {
    std::lock_guard lock(n.dead->mu);
    n.dead->live++;
    // Room ahead of time, so that a release on another thread rarely grows it.
    const auto want = n.dead->native.size() + static_cast<size_t>(n.dead->live);
    // With 3 handles queued and 2 fonts live, room for 5 is kept, enough for both to be queued
    // without an allocation.
    if (n.dead->native.capacity() < want) n.dead->native.reserve(want);
  }
  // Read before the pointer is given up, since the deleter needs the handle after the Font is
  // deleted. The deleter also shares ownership of the queue, so a Font may outlive the nativeFonts
  // it came from.
  const uintptr_t handle = font->native;
  return std::shared_ptr<Font>(font.release(), [dead = n.dead, handle](Font* f) {
    delete f;
    add(*dead, handle);
  });
}

void releaseDead(nativeFonts& n, const std::function<void(uintptr_t)>& release) {
  if (!n.dead) return;
  n.out.clear();
  take(*n.dead, n.out);
  // The mutex is free here, so a release that drops another Font can queue its handle without
  // deadlock; that one waits for the next call.
  for (uintptr_t h : n.out) release(h);
  n.out.clear();
}

std::string generic(std::string_view name) {
  const std::string n = AsciiLower(name);
  if (n.empty() || n == "system-ui" || n == "-apple-system" || n == "ui-sans-serif" ||
      n == "blinkmacsystemfont")
    return "system-ui";
  if (n == "serif" || n == "ui-serif") return "serif";
  if (n == "sans-serif") return "sans-serif";
  if (n == "monospace" || n == "ui-monospace") return "monospace";
  return "";
}

namespace {

std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

template <typename F>
void splitCommas(std::string_view s, F&& f) {
  // Calls f at least once, with an empty piece for empty input or between adjacent commas, so
  // callers filter those out.
  while (true) {
    const size_t comma = s.find(',');
    f(s.substr(0, comma));
    if (comma == std::string_view::npos) return;
    s.remove_prefix(comma + 1);
  }
}

}  // namespace

std::vector<std::string> familyList(std::string_view family) {
  std::vector<std::string> out;
  splitCommas(family, [&](std::string_view piece) {
    piece = trimQuotes(TrimSpace(piece));
    if (!piece.empty()) out.emplace_back(piece);
  });
  return out;
}

std::vector<feature> features(std::string_view s) {
  std::vector<feature> out;
  if (s.empty()) return out;
  splitCommas(s, [&](std::string_view piece) {
    piece = TrimSpace(piece);
    const size_t eq = piece.find('=');
    const std::string_view tag = TrimSpace(piece.substr(0, eq));
    // A bare tag means on: "liga=0, kern" gives liga 0 and kern 1. Each return below leaves only
    // the current entry out.
    uint32_t value = 1;
    if (eq != std::string_view::npos) {
      const std::string_view digits = TrimSpace(piece.substr(eq + 1));
      // Unsigned decimal only: no sign, no blanks inside.
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return;
      auto v = ParseInt<uint32_t>(digits);
      if (!v) return;
      value = *v;
    }
    if (tag.size() != 4) return;
    feature f;
    for (size_t i = 0; i < 4; ++i) {
      const auto c = static_cast<unsigned char>(tag[i]);
      if (c < 0x20 || c > 0x7E) return;
      f.tag[i] = static_cast<char>(c);
    }
    f.value = value;
    out.push_back(f);
  });
  return out;
}

void appendUTF16(std::u16string& units, std::vector<int64_t>& index,
                 std::span<const int32_t> runes) {
  for (size_t i = 0; i < runes.size(); ++i) {
    const int32_t r = runes[i];
    const auto at = static_cast<int64_t>(i);
    if (r >= 0x10000 && r <= 0x10FFFF) {
      // U+1F600 becomes D83D DE00, and both units map to the same rune. A lone surrogate or a
      // value out of range becomes one U+FFFD, so no rune disappears from the map.
      units.push_back(static_cast<char16_t>(0xD800 + ((r - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (r & 0x3FF)));
      index.push_back(at);
      index.push_back(at);
    } else if (r < 0 || (r >= 0xD800 && r <= 0xDFFF) || r > 0x10FFFF) {
      units.push_back(u'\uFFFD');
      index.push_back(at);
    } else {
      units.push_back(static_cast<char16_t>(r));
      index.push_back(at);
    }
  }
  index.push_back(static_cast<int64_t>(runes.size()));
}

void splitByFont(const shapedRun& run,
                 const std::function<std::shared_ptr<Font>(const Font*)>& owner,
                 std::vector<shapedRun>& out) {
  const std::span<Glyph> gs = run.glyphs;
  const Font* own = run.font.get();
  if (std::all_of(gs.begin(), gs.end(), [own](const Glyph& g) { return g.Font == own; })) {
    out.push_back(run);
    return;
  }
  // The run's clusters in order, so that each piece finds the next one after
  // its own without a pass over the whole run.
  std::vector<int64_t> clusters;
  clusters.reserve(gs.size());
  for (const Glyph& g : gs) clusters.push_back(g.Cluster);
  std::sort(clusters.begin(), clusters.end());
  for (size_t i0 = 0; i0 < gs.size();) {
    size_t i1 = i0 + 1;
    while (i1 < gs.size() && gs[i1].Font == gs[i0].Font) ++i1;
    shapedRun part;
    const Font* f = gs[i0].Font;
    part.font = f == own ? run.font : f ? owner(f) : nullptr;
    part.glyphs = gs.subspan(i0, i1 - i0);
    int64_t lo = run.end, hi = run.start;
    for (const Glyph& g : part.glyphs) {
      lo = std::min(lo, g.Cluster);
      hi = std::max(hi, g.Cluster);
    }
    // Searching past hi also skips further glyphs of that same cluster. For a right-to-left run 0
    // to 5 with clusters 4 3 | 2 1 0, the pieces cover 3 to 5 and 0 to 3.
    const auto next = std::upper_bound(clusters.begin(), clusters.end(), hi);
    const int64_t end = next != clusters.end() && *next < run.end ? *next : run.end;
    part.start = lo;
    part.end = end;
    out.push_back(std::move(part));
    i0 = i1;
  }
}

void utf16Text(std::span<const int32_t> runes, std::u16string& units,
               std::vector<int64_t>& index) {
  units.clear();
  index.clear();
  units.reserve(runes.size() + 1);
  index.reserve(runes.size() + 1);
  appendUTF16(units, index, runes);
}

}  // namespace vesk::text
