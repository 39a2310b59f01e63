// The engine-neutral rules of font resolution: which family of a family list
// text is set in, which families back it up, and which face of a family is
// nearest to a weight and slant. Engines supply the existence test and the
// table of fonts standing for the generic families.
#ifndef FRAMEWORK_INTERNAL_TEXT_FONTPICK_H_
#define FRAMEWORK_INTERNAL_TEXT_FONTPICK_H_

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::text {

// A family and whether it lies in the application's own collection.
struct familyPick {
  std::string name;
  bool custom = false;
  bool operator==(const familyPick&) const = default;
};

// The installed fonts that stand for each generic family, first existing wins,
// and the family used when nothing at all exists.
struct genericFonts {
  std::vector<std::string> systemUI, sansSerif, serif, monospace;
  std::string lastResort;
  // The list of "system-ui", "sans-serif", "serif" or "monospace".
  const std::vector<std::string>& of(std::string_view generic) const;
};

// Lower-cased application family name to the registered name.
using familyAliases = std::map<std::string, std::string>;
using familyExists = std::function<bool(const std::string& name)>;

// The first resolvable entry of |list|: a generic name resolves to the first of
// its fonts that exists, an application family wins over a system one, and a
// system family keeps the request's spelling. Nothing resolving gives the first
// existing "system-ui" font, then the last resort.
familyPick pickFamily(std::string_view list, const genericFonts& g,
                      const familyAliases& aliases, const familyExists& has_system);

// The families that back up the primary of |list|, in list order: every
// resolvable named entry after the first resolved one. Generic entries can be
// the primary but are never secondaries.
std::vector<familyPick> fallbackSecondaries(std::string_view list, const genericFonts& g,
                                            const familyAliases& aliases,
                                            const familyExists& has_system);

// One face of a family as matching sees it; a variable face spans its weight
// axis. |width| is the OpenType width class, 1 (ultra-condensed) to 9
// (ultra-expanded), 5 being normal.
struct faceTraits {
  float minWeight = 400;
  float maxWeight = 400;
  bool italic = false;
  int width = 5;
};

// The index of the face nearest to normal width, |weight| and |italic| as CSS
// font matching orders them (width first, narrower before wider; then slant;
// then weight: between 400 and 500 heavier faces up to 500 first, then
// lighter, then heavier; below 400 lighter first; above 500 heavier first);
// ties go to the earlier face. -1 for no faces.
int nearestFace(std::span<const faceTraits> faces, int64_t weight, bool italic);

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_FONTPICK_H_
