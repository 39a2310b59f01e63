/*
 * Builds the views' shared resources into one appTables object, which tables() fills on its first
 * call and then hands out by const reference. Icons and badges start as bytes compiled into the
 * program: embeddedFile finds them by path, and a missing or malformed one throws, so the first
 * tables() call fails instead of leaving a null image. Colours are computed from the two palettes
 * before the style bundles that use them. Genre names are resolved by lookupGenreSpec through an
 * index over the catalogue that is built in the same pass.
 */
#include "app/internal/app/tables.h"

#include <cstring>

#include <fmt/format.h>

#include "app/internal/app/app.h"
#include "app/internal/app/themes.h"
#include "framework/base/str_util.h"
#include "framework/base/misuse.h"
#include "framework/style/options.h"
#include "framework/ui/motion_fade.h"

namespace orvan::app {

namespace {

// A row of kEmbedded, which embeddedFile searches by path. The data pointer and size go out as a
// span without a copy.
struct storedFile {
  const char* path;
  const uint8_t* data;
  size_t size;
};

#include "embedded_assets.inc"

using vesk::style::Color;
using vesk::style::Hex;
using vesk::style::LightDark;
using vesk::ui::GradientStop;
using vesk::ui::LinearGradient;

// The same colour at another alpha (out of 255).
Color withAlpha(Color c, uint8_t a) {
  c.A = a;
  return c;
}

// For icons a missing file and a malformed one both raise, so callers never check the result.
svgPtr mustAsset(std::string_view path) {
  auto bytes = embeddedFile(path);
  if (!bytes) throw vesk::Misuse(fmt::format("ui: {}", bytes.error().Message()));
  return vesk::ui::MustParseSVG(*bytes);
}

LinearGradient linear(float angle, std::vector<GradientStop> stops) {
  LinearGradient g;
  g.Angle = angle;
  g.Stops = std::move(stops);
  return g;
}

// Stops of one colour at several alphas.
std::vector<GradientStop> alphaStops(Color c, std::initializer_list<std::pair<uint8_t, float>> at) {
  std::vector<GradientStop> out;
  // Each pair is alpha first, then position: {41, 0.55f} becomes the colour at alpha 41, placed 55
  // % of the way along the gradient.
  for (const auto& [a, pos] : at) out.push_back({withAlpha(c, a), pos});
  return out;
}

// The flags pick which groups of properties animate; the 500 ms spring is common to every caller.
// They are positional, so (true, false, false, true) means colours and pose.
vesk::ui::Transition springOf(bool colors, bool opacity, bool shadow, bool pose) {
  vesk::ui::Transition t;
  t.Animation.Spring.Duration = std::chrono::milliseconds(500);
  t.Animation.Spring.Bounce = 0.15;
  t.Colors = colors;
  t.Opacity = opacity;
  t.Shadow = shadow;
  t.Pose = pose;
  return t;
}

// The alias lists do not own their elements. Those of kGenres have static lifetime because the
// table is initialised at namespace scope; a row assembled from a temporary list inside a function
// could be left dangling.
struct genreRow {
  const char* key;
  const char* en;
  const char* zh;
  std::initializer_list<const char*> aliases;
};

// Row order matters: it becomes the order of appTables::genres and the positions held in the
// index.
const genreRow kGenres[] = {
    {"action", "Action", "动作", {"action", "动作", "動作"}},
    {"scifi", "Sci-Fi", "科幻", {"science fiction", "sci-fi", "scifi", "科幻"}},
    {"fantasy", "Fantasy", "奇幻", {"fantasy", "奇幻", "魔幻"}},
    {"adventure", "Adventure", "冒险", {"adventure", "冒险", "冒險"}},
    {"action_adventure", "Action & Adventure", "动作冒险",
     {"action & adventure", "action and adventure", "动作冒险", "动作与冒险"}},
    {"scifi_fantasy", "Sci-Fi & Fantasy", "科幻奇幻",
     {"sci-fi & fantasy", "sci-fi and fantasy", "科幻奇幻", "科幻与奇幻"}},
    {"animation", "Animation", "动画", {"animation", "anime", "动画", "動畫", "动漫", "動漫"}},
    {"drama", "Drama", "剧情", {"drama", "剧情", "劇情"}},
    {"comedy", "Comedy", "喜剧", {"comedy", "喜剧", "喜劇"}},
    {"crime", "Crime", "犯罪", {"crime", "犯罪"}},
    {"thriller", "Thriller", "惊悚", {"thriller", "suspense", "惊悚", "驚悚"}},
    {"mystery", "Mystery", "悬疑", {"mystery", "悬疑", "懸疑", "推理"}},
    {"horror", "Horror", "恐怖", {"horror", "恐怖"}},
    {"romance", "Romance", "爱情", {"romance", "爱情", "愛情"}},
    {"family", "Family", "家庭", {"family", "家庭"}},
    {"children", "Kids & Family", "儿童", {"children", "kids", "儿童", "兒童", "少儿"}},
    {"documentary", "Documentary", "纪录片", {"documentary", "纪录", "纪录片", "紀錄", "紀錄片"}},
    {"war", "War", "战争", {"war", "war & politics", "战争", "戰爭"}},
    {"history", "History", "历史", {"history", "historical", "历史", "歷史"}},
    {"music", "Music", "音乐", {"music", "musical", "音乐", "音樂", "歌舞"}},
    {"western", "Western", "西部", {"western", "西部"}},
    {"biography", "Biography", "传记", {"biography", "biopic", "传记", "傳記"}},
    {"sport", "Sport", "运动", {"sport", "sports", "运动", "体育", "運動", "體育"}},
    {"reality", "Reality", "真人秀", {"reality", "reality tv", "真人秀", "综艺", "綜藝"}},
};

// One list drives both the parsing in makeIcons and the test listing. A name added here must also
// be a svgPtr member of appTables and have a stored document at the path iconPath gives.
#define ORVAN_ICONS(X)                                                                                       \
  X(iconHome) X(iconMovies) X(iconTV) X(iconGrid) X(iconMusic) X(iconFolder) X(iconLayers) X(iconSearch)    \
  X(iconTag) X(iconHeart) X(iconHeartFilled) X(iconCheck) X(iconStar) X(iconInfo) X(iconClock)              \
  X(brandMark) X(iconPlay) X(iconPause) X(iconPrevious) X(iconNext) X(iconRestart) X(iconSkipBack)          \
  X(iconSkipForward) X(iconVolume) X(iconMuted) X(iconSubtitles) X(iconList) X(iconSliders)                 \
  X(iconFullscreen) X(iconExitFullscreen) X(iconPiP) X(iconPiPExit) X(iconBolt) X(iconChevronLeft)          \
  X(iconPageLeft) X(iconChevronRight) X(iconChevronsUpDown) X(iconArrowUp) X(iconArrowDown) X(iconSettings) \
  X(iconRefresh) X(iconClose) X(iconSun) X(iconMoon) X(iconPlus) X(iconTrash) X(iconRadar) X(iconStorage)   \
  X(iconPhone)

std::string iconPath(std::string_view name) {
  // The brand mark is its own document, not one of the line icons.
  if (name == "brandMark") return "assets/brand_mark.svg";
  // The file carries the member's exact name, so iconHome is read from assets/icons/iconHome.svg.
  return fmt::format("assets/icons/{}.svg", name);
}

void makeIcons(appTables& t) {
// The name serves as member and as string: iconHome expands to t.iconHome =
// mustAsset(iconPath("iconHome")).
#define ORVAN_PARSE_ICON(name) t.name = mustAsset(iconPath(#name));
  ORVAN_ICONS(ORVAN_PARSE_ICON)
#undef ORVAN_PARSE_ICON
  for (std::string_view file : kBadgeFiles) t.badges.emplace(std::string(file), mustLoadBadgeSVG(file));
}

void makeGenres(appTables& t) {
  for (const genreRow& r : kGenres) {
    genreSpec g{r.key, r.en, r.zh, {}};
    for (const char* a : r.aliases) g.Aliases.emplace_back(a);
    t.genres.push_back(std::move(g));
  }
  // The index stores positions, not pointers, so it stays valid when the tables are copied or
  // moved.
  for (size_t i = 0; i < t.genres.size(); ++i) {
    // Keys go in as written while aliases are normalised first, the same way lookupGenreSpec
    // normalises its input. On a clash the later row wins, because insert_or_assign overwrites.
    t.genreIndex.insert_or_assign(t.genres[i].Key, i);
    for (const std::string& a : t.genres[i].Aliases) t.genreIndex.insert_or_assign(App::normalizeGenreKey(a), i);
  }
}

void makeColours(appTables& t) {
  const palette& l = lightPalette();
  const palette& d = darkPalette();
  const Color white = Hex("#ffffff"), black = Hex("#000000");
  t.brandRed = Hex("#e0483b");
  t.brandCoral = Hex("#f4664f");
  t.favoriteColor = Hex("#ff7a5c");
  t.starColor = Hex("#fbbf24");
  // The light value comes first, then the dark one. Here both accents move 12 % of the way to
  // white.
  t.accentPillHover = LightDark(mixChannels(l.accent, white, 0.12f), mixChannels(d.accent, white, 0.12f));
  t.pillHover = LightDark(mixChannels(l.card, black, 0.05f), mixChannels(d.card, white, 0.08f));
  // The fourth argument of rgba is alpha out of 255, so 15 is about 6 % and 20 about 8 %.
  t.segmentTrackBg = LightDark(rgba(20, 20, 26, 15), rgba(255, 255, 255, 20));
  t.segmentThumbBg = LightDark(white, rgba(255, 255, 255, 56));
  t.segmentThumbEdge = LightDark(rgba(20, 20, 26, 33), rgba(255, 255, 255, 33));
  t.popupBg = LightDark(white, Hex("#1e1e22"));
  t.popupBorder = LightDark(rgba(20, 20, 26, 23), rgba(255, 255, 255, 20));
  t.sidebarGlass = LightDark(rgba(241, 241, 243, 173), rgba(23, 23, 27, 214));
  t.dividerColor = LightDark(rgba(20, 20, 26, 13), rgba(255, 255, 255, 14));
  t.panelBg = LightDark(white, Hex("#161618"));
  t.formCardBg = LightDark(Hex("#f5f4f2"), Hex("#1d1d21"));
  t.panelBorder = LightDark(rgba(20, 20, 26, 18), rgba(255, 255, 255, 15));
  t.sectionLine = LightDark(rgba(20, 20, 26, 14), rgba(255, 255, 255, 11));
  // The dark side has zero alpha, so panels cast no visible shadow in the dark theme.
  t.panelShadow = LightDark(rgba(20, 20, 26, 10), rgba(0, 0, 0, 0));
  t.settingsBg = LightDark(Hex("#fafaf9"), Hex("#111113"));
  t.heroButtonBg = LightDark(rgba(255, 255, 255, 107), rgba(24, 24, 28, 92));
  t.posterBorder = LightDark(rgba(20, 20, 26, 26), rgba(255, 255, 255, 36));
  // The dark sides are white at 6.5 % and 13.5 % of full alpha.
  t.shimmerBase = LightDark(rgba(20, 20, 26, 15), white.Alpha(0.065f));
  t.shimmerHighlight = LightDark(rgba(20, 20, 26, 5), white.Alpha(0.135f));
  t.overlayWhite = white;
  t.overlayTextSoft = rgba(255, 255, 255, 194);
  t.cardChipBg = rgba(17, 17, 19, 184);
  t.playerChipBg = rgba(14, 14, 17, 133);
}

void makeGradients(appTables& t) {
  const Color g17 = Hex("#111113"), g250 = Hex("#fafafa");
  // The zero alpha here is only a placeholder, since alphaStops replaces it at every stop.
  const Color r12 = rgba(12, 12, 14, 0), r10 = rgba(10, 10, 12, 0);
  t.genreCardFallback = linear(145, {{Hex("#1f1f24"), 0}, {Hex("#141417"), 1}});
  t.genreCardScrim = linear(180, alphaStops(r12, {{10, 0}, {41, 0.55f}, {133, 1}}));
  t.genreHeroScrimDark = linear(180, alphaStops(g17, {{115, 0}, {199, 0.58f}, {255, 1}}));
  t.genreHeroScrimLight = linear(180, alphaStops(g250, {{140, 0}, {214, 0.58f}, {255, 1}}));
  t.brandTile = linear(160, {{Hex("#ff9466"), 0}, {Hex("#f0304f"), 1}});
  // The alpha falls from 107 to 56 at 22 %, then climbs to opaque at the far end, so the picture
  // shows most clearly in the upper part.
  t.detailScrimDarkV =
      linear(180, alphaStops(g17, {{107, 0}, {56, 0.22f}, {112, 0.54f}, {214, 0.78f}, {247, 0.92f}, {255, 1}}));
  t.detailScrimDarkH = linear(90, alphaStops(g17, {{219, 0}, {173, 0.42f}, {82, 0.72f}, {20, 1}}));
  t.detailScrimLightV =
      linear(180, alphaStops(g250, {{107, 0}, {51, 0.24f}, {143, 0.56f}, {224, 0.8f}, {255, 1}}));
  t.detailScrimLightH = linear(90, alphaStops(g250, {{224, 0}, {168, 0.42f}, {61, 0.75f}, {20, 1}}));
  // This one is given as a From/To pair and leaves Stops empty, unlike the other gradients.
  t.detailFade.Angle = 180;
  t.detailFade.From = rgba(0, 0, 0, 0);
  t.detailFade.To = Hex("#000000");
  // The clear end keeps the background's own red, green and blue, so only alpha changes along the
  // fade. The End variants use the same stops turned round to 270 degrees.
  t.shelfFadeDarkStart = linear(90, {{g17, 0}, {withAlpha(g17, 0), 1}});
  t.shelfFadeDarkEnd = linear(270, {{g17, 0}, {withAlpha(g17, 0), 1}});
  t.shelfFadeLightStart = linear(90, {{g250, 0}, {withAlpha(g250, 0), 1}});
  t.shelfFadeLightEnd = linear(270, {{g250, 0}, {withAlpha(g250, 0), 1}});
  t.playerScrim = linear(180, alphaStops(r10, {{143, 0}, {56, 0.65f}, {0, 1}}));
  t.playerPanelBg = linear(180, {{rgba(14, 14, 17, 117), 0}, {rgba(9, 9, 11, 143), 1}});
  t.playerPanelBgDeep = linear(180, {{rgba(10, 10, 12, 122), 0}, {rgba(6, 6, 8, 153), 1}});
  t.drawerBg = linear(180, {{rgba(14, 14, 17, 158), 0}, {rgba(9, 9, 11, 184), 1}});
  t.drawerBgDeep = linear(180, {{rgba(10, 10, 12, 143), 0}, {rgba(6, 6, 8, 173), 1}});
  t.progressScrim = linear(180, {{rgba(0, 0, 0, 0), 0}, {rgba(0, 0, 0, 140), 1}});
}

void makeTransitions(appTables& t) {
  t.buttonTransition = springOf(true, false, false, true);
  t.pillTransition = springOf(true, false, false, true);
  t.cardTransition = springOf(false, false, true, true);
  t.fadeTransition = springOf(false, true, false, true);
  // A plain 120 ms duration, with the spring fields left at their defaults.
  t.colorTransition.Animation.Duration = std::chrono::milliseconds(120);
  t.colorTransition.Colors = true;
}

void makeBundles(appTables& t) {
  namespace s = vesk::style;
  t.fillParent = s::Of(s::Width(s::Percent(100)), s::Height(s::Percent(100)));
  // Absolute with all four edges at 0 stretches the element over its positioned parent.
  t.coverParent =
      s::Of(s::Position(s::PositionMode::Absolute), s::Top(0), s::Right(0), s::Bottom(0), s::Left(0));
  t.panelStyle = s::Of(s::Background(t.panelBg), s::BorderWidth(0.5), s::BorderColor(t.panelBorder),
                       s::Shadow(s::BoxShadow{0, 1, 2, 0, t.panelShadow, false, {}}));
}

}  // namespace

// Alpha is mixed like the other channels. The clamp is written as !(t > 0), so a NaN weight also
// ends up as 0 and yields |a|.
Color mixChannels(const Color& a, const Color& b, float t) {
  // A spring overshoots its end a little; a byte channel past 255 (or below 0)
  // has no defined conversion, so the weight holds at the ends as Color::Mix's.
  t = !(t > 0) ? 0.0f : t > 1 ? 1.0f : t;
  // Adding 0.5 before truncation rounds to nearest: 200 towards 255 at 0.12 is 206.6, which gives
  // 207. With the weight held in 0 to 1 the sum is at most 255.5, so it fits a byte.
  auto ch = [t](uint8_t x, uint8_t y) {
    const float v = static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t;
    return static_cast<uint8_t>(v + 0.5f);
  };
  return rgba(ch(a.R, b.R), ch(a.G, b.G), ch(a.B, b.B), ch(a.A, b.A));
}

// A linear search for an exact, case-sensitive path. The span points straight at the stored bytes,
// so the caller must not free them.
vesk::Result<std::span<const uint8_t>> embeddedFile(std::string_view path) {
  for (const auto& f : kEmbedded) {
    if (path == f.path) return std::span<const uint8_t>(f.data, f.size);
  }
  return std::unexpected(vesk::Error(vesk::ErrorCode::kNotFound, fmt::format("open {}: file does not exist", path)));
}

svgPtr mustLoadBadgeSVG(std::string_view name) {
  // Only builds the exception; the throw stays at each call, so both failures share one message
  // format.
  auto fail = [name](const std::string& why) {
    return vesk::Misuse(fmt::format("missing embedded badge svg {}: {}", name, why));
  };
  auto bytes = embeddedFile(fmt::format("assets/badges/{}", name));
  if (!bytes) throw fail(bytes.error().Message());
  // The non-throwing parser is used so that a parse error can be reported with the badge's name.
  auto parsed = vesk::ui::ParseSVG(*bytes);
  if (!parsed) throw fail(parsed.error().Message());
  return *parsed;
}

// The row is returned as a copy, so changing it leaves the catalogue alone. The first call may
// build all the tables.
std::pair<genreSpec, bool> lookupGenreSpec(std::string_view raw) {
  const appTables& t = tables();
  const std::string key = App::normalizeGenreKey(raw);
  if (auto it = t.genreIndex.find(key); it != t.genreIndex.end()) return {t.genres[it->second], true};
  // The display name keeps the caller's spelling with only the outer spaces removed: an unlisted "
  // Noir " is shown as "Noir", while its key uses the normalised form.
  const std::string shown(vesk::TrimSpace(raw));
  return {genreSpec{"custom:" + key, shown, shown, {}}, false};
}

const appTables& tables() {
  // The order of the steps: the colours come from the palettes, and the
  // bundles hold colours.
  static const appTables t = [] {
    // Initialisation of a local static runs once even when threads race here. If a step throws,
    // nothing is kept and the next call starts again. No step may call tables() itself, as
    // re-entering the initialisation is undefined behaviour.
    appTables t;
    makeGenres(t);
    makeIcons(t);
    makeColours(t);
    makeGradients(t);
    makeTransitions(t);
    makeBundles(t);
    return t;
  }();
  return t;
}

namespace internal {

// Returns the raw bytes without parsing them or touching tables(). Badges are not included.
std::vector<std::pair<std::string, std::span<const uint8_t>>> iconFilesForTesting() {
  std::vector<std::pair<std::string, std::span<const uint8_t>>> out;
#define ORVAN_ICON_FILE(name) out.emplace_back(#name, *embeddedFile(iconPath(#name)));
  ORVAN_ICONS(ORVAN_ICON_FILE)
#undef ORVAN_ICON_FILE
  return out;
}

}  // namespace internal

}  // namespace orvan::app
