/*
 * Resolves a font family list to one primary family and its backups, and picks the face nearest to
 * a requested weight and slant. Both list walks split the text with familyList and treat an entry
 * as generic before trying it as a named family, so they agree on which entry is the primary.
 * Nothing is kept between calls: fonts, aliases and the existence test all come from the caller.
 */
#include "framework/internal/text/fontpick.h"

#include <tuple>

#include "framework/base/str_util.h"
#include "framework/internal/text/engine.h"

namespace vesk::text {

const std::vector<std::string>& genericFonts::of(std::string_view generic) const {
  if (generic == "serif") return serif;
  if (generic == "sans-serif") return sansSerif;
  if (generic == "monospace") return monospace;
  // Any other name lands here too, so a lookup always yields a list.
  return systemUI;
}

namespace {

const std::string* firstExisting(const std::vector<std::string>& fonts,
                                 const familyExists& has_system) {
  for (const auto& f : fonts) {
    // The pointer aims into the caller's vector and is valid only while that vector is unchanged.
    if (has_system(f)) return &f;
  }
  return nullptr;
}

// The named (non-generic) entry resolved, or nothing.
bool resolveNamed(const std::string& entry, const familyAliases& aliases,
                  const familyExists& has_system, familyPick& out) {
  // Alias keys are lower case, so the entry is lowered before the lookup; asking here first is
  // what lets an application family win.
  if (auto it = aliases.find(AsciiLower(entry)); it != aliases.end()) {
    out = {it->second, true};
    return true;
  }
  if (has_system(entry)) {
    out = {entry, false};
    return true;
  }
  return false;
}

}  // namespace

familyPick pickFamily(std::string_view list, const genericFonts& g,
                      const familyAliases& aliases, const familyExists& has_system) {
  for (const auto& entry : familyList(list)) {
    // Tested before the aliases, so an application family registered as "serif" cannot take over
    // the generic name.
    if (auto gen = generic(entry); !gen.empty()) {
      if (const auto* f = firstExisting(g.of(gen), has_system)) return {*f, false};
      continue;
    }
    familyPick p;
    if (resolveNamed(entry, aliases, has_system, p)) return p;
  }
  if (const auto* f = firstExisting(g.systemUI, has_system)) return {*f, false};
  return {g.lastResort, false};
}

std::vector<familyPick> fallbackSecondaries(std::string_view list, const genericFonts& g,
                                            const familyAliases& aliases,
                                            const familyExists& has_system) {
  std::vector<familyPick> out;
  bool primary = false;
  for (const auto& entry : familyList(list)) {
    if (auto gen = generic(entry); !gen.empty()) {
      // A generic entry can only claim the primary place; once that is taken, its fonts are not
      // even tested.
      if (!primary && firstExisting(g.of(gen), has_system)) primary = true;
      continue;
    }
    familyPick p;
    if (!resolveNamed(entry, aliases, has_system, p)) continue;
    if (!primary) {
      primary = true;
    } else {
      out.push_back(std::move(p));
    }
  }
  return out;
}

int nearestFace(std::span<const faceTraits> faces, int64_t weight, bool italic) {
  const auto w = static_cast<float>(weight);
  auto rank = [&](const faceTraits& f) {
    // Text is asked for at normal width, which comes first: narrower widths
    // nearest first, then wider ones nearest first.
    const int width = f.width < 1 || f.width > 9 ? 5 : f.width;
    // Widths 5, 4 and 1 give 0, 1 and 4, while 6 and 9 stay 6 and 9, so any narrower face beats
    // any wider one.
    const int stretch = width <= 5 ? 5 - width : width;
    const int slant = f.italic == italic ? 0 : 1;
    if (w >= f.minWeight && w <= f.maxWeight) {
      return std::tuple<int, int, int, float>{stretch, slant, 0, 0.f};
    }
    if (w >= 400 && w <= 500) {
      // For weight 450, a 500 face ranks (1, 50), a 400 face (2, 50) and a 700 face (3, 250),
      // after stretch and slant.
      if (f.minWeight > w && f.minWeight <= 500) return std::tuple{stretch, slant, 1, f.minWeight - w};
      if (f.maxWeight < w) return std::tuple{stretch, slant, 2, w - f.maxWeight};
      return std::tuple{stretch, slant, 3, f.minWeight - w};
    }
    if (w < 400) {
      if (f.maxWeight < w) return std::tuple{stretch, slant, 1, w - f.maxWeight};
      return std::tuple{stretch, slant, 2, f.minWeight - w};
    }
    if (f.minWeight > w) return std::tuple{stretch, slant, 1, f.minWeight - w};
    return std::tuple{stretch, slant, 2, w - f.maxWeight};
  };
  int best = -1;
  std::tuple<int, int, int, float> best_rank;
  for (size_t i = 0; i < faces.size(); ++i) {
    auto r = rank(faces[i]);
    // The first face must be taken unconditionally, since best_rank starts as all zeros, which no
    // rank can beat. Strict less-than keeps the earlier face on ties.
    if (best < 0 || r < best_rank) {
      best = static_cast<int>(i);
      best_rank = r;
    }
  }
  return best;
}

}  // namespace vesk::text
