// The fixed resources the views share: the icon set, the format badges, the
// brand and component colours with their light/dark pairs, the gradients, the
// shared transitions and style bundles, and the genre catalogue with its index.
//
// THREAD-SAFETY: everything is made once, by the first call of tables() (the
// program calls it before it opens a window), and read-only afterwards, so any
// thread may read it without a lock. The SVG documents are immutable values.
#ifndef APP_INTERNAL_APP_TABLES_H_
#define APP_INTERNAL_APP_TABLES_H_

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/styleattr/attr.h"
#include "framework/style/color.h"
#include "framework/ui/gradient.h"
#include "framework/ui/motion_transition.h"
#include "framework/ui/svg_image.h"

namespace orvan::app {

using svgPtr = std::shared_ptr<const vesk::ui::SVG>;

// One row of the built-in genre catalogue.
struct genreSpec {
  std::string Key, NameEN, NameZH;
  std::vector<std::string> Aliases;
  friend bool operator==(const genreSpec&, const genreSpec&) = default;
};

struct appTables {
  // Icons, in the order they are parsed.
  svgPtr iconHome, iconMovies, iconTV, iconGrid, iconMusic, iconFolder, iconLayers, iconSearch, iconTag,
      iconHeart, iconHeartFilled, iconCheck, iconStar, iconInfo, iconClock, brandMark, iconPlay, iconPause,
      iconPrevious, iconNext, iconRestart, iconSkipBack, iconSkipForward, iconVolume, iconMuted, iconSubtitles,
      iconList, iconSliders, iconFullscreen, iconExitFullscreen, iconPiP, iconPiPExit, iconBolt,
      iconChevronLeft, iconPageLeft, iconChevronRight, iconChevronsUpDown, iconArrowUp, iconArrowDown,
      iconSettings, iconRefresh, iconClose, iconSun, iconMoon, iconPlus, iconTrash, iconRadar, iconStorage,
      iconPhone;
  // The format badges by file name ("4k_uhd.svg"), loaded in kBadgeFiles order.
  std::map<std::string, svgPtr, std::less<>> badges;

  // Colours; the pairs are LightDark tokens the theme resolves at paint time.
  vesk::style::Color brandRed, brandCoral, favoriteColor, starColor, accentPillHover, pillHover,
      segmentTrackBg, segmentThumbBg, segmentThumbEdge, popupBg, popupBorder, sidebarGlass, dividerColor,
      panelBg, formCardBg, panelBorder, sectionLine, panelShadow, settingsBg, heroButtonBg, posterBorder,
      shimmerBase, shimmerHighlight, overlayWhite, overlayTextSoft, cardChipBg, playerChipBg;

  vesk::ui::LinearGradient genreCardFallback, genreCardScrim, genreHeroScrimDark, genreHeroScrimLight, brandTile,
      detailScrimDarkV, detailScrimDarkH, detailScrimLightV, detailScrimLightH, detailFade, shelfFadeDarkStart,
      shelfFadeDarkEnd, shelfFadeLightStart, shelfFadeLightEnd, playerScrim, playerPanelBg, playerPanelBgDeep,
      drawerBg, drawerBgDeep, progressScrim;

  vesk::ui::Transition buttonTransition, pillTransition, cardTransition, fadeTransition, colorTransition;

  // Style bundles.
  vesk::styleattr::Attr fillParent, coverParent, panelStyle;

  // The catalogue in its order, and the index from key or normalised alias to
  // a row of it.
  std::vector<genreSpec> genres;
  std::map<std::string, size_t, std::less<>> genreIndex;
};

// Made on the first call; a malformed built-in document raises (misuse).
const appTables& tables();

// The badge files in the order they load.
inline constexpr std::string_view kBadgeFiles[] = {
    "4k_uhd.svg",   "dolby_vision.svg", "hdr10_plus.svg", "hdr10.svg",     "hlg.svg",
    "dolby_atmos.svg", "dolby_truehd.svg", "dts_x.svg",   "dts_hd_ma.svg", "flac.svg"};

// A file stored in the program ("assets/badges/hlg.svg"), or the error of a
// missing one.
vesk::Result<std::span<const uint8_t>> embeddedFile(std::string_view path);
// "assets/badges/" + |name| parsed as SVG; raises "missing embedded badge svg
// NAME: ERROR" when it cannot be read or parsed.
svgPtr mustLoadBadgeSVG(std::string_view name);

// The catalogue row for a raw genre name (looked up by App::normalizeGenreKey)
// and true; otherwise the custom genre
// ("custom:" + the normalised name, both display names the trimmed raw name, no
// aliases) and false.
std::pair<genreSpec, bool> lookupGenreSpec(std::string_view raw);

// Channel-by-channel mix of |a| |t| of the way to |b| in 32-bit floats, each
// channel truncated after adding 0.5.
vesk::style::Color mixChannels(const vesk::style::Color& a, const vesk::style::Color& b, float t);

namespace internal {
// The icon documents as stored, in table order, for tests.
std::vector<std::pair<std::string, std::span<const uint8_t>>> iconFilesForTesting();
}  // namespace internal

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_TABLES_H_
