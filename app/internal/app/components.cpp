/*
 * Builds the small shared pieces of the interface and holds the plain rules that decide what
 * cards, badges and menus show. A builder adds its elements as it is called, nests them through
 * Children, and takes colours, icons and transitions from appColors() and tables(). The rules read
 * an item and return values without touching the interface: a card picks its picture, works out
 * the watched fraction, and passes that to the progress rule and then to the bar. Lambdas that
 * build children capture by reference and must run before their function returns, while those kept
 * for later painting or updates capture by value.
 */
#include "app/internal/app/components.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "app/internal/app/app.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/client.h"
#include "framework/base/str_util.h"
#include "framework/base/utf8.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/motion_animated.h"
#include "framework/ui/motion_live_attrs.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/text_node.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

// A kind's colour at 0.18 of full opacity: alpha 46.
s::Color tinted(std::string_view hex) { return s::Hex(hex).Alpha(0.18f); }

}  // namespace

s::Color transparentColor() { return s::Color{0, 0, 0, 0, 0, true, {}}; }

Element roundButton(const std::string& label, float icon_size, s::Color colour) {
  // With no padding and centred content, the extra 16 leaves 8 on each side of the glyph: an icon
  // of 18 gives a button 34 across. The radius of 999 is far above half of that, which makes the
  // square a circle.
  const float d = icon_size + 16;
  Element el = vesk::ui::ButtonBase()
                   .Label(label)
                   .Style({s::Width(d), s::Height(d), s::Padding(0), s::NoShrink(true), s::Align(s::Alignment::Center),
                           s::Justify(s::Alignment::Center), s::Radius(999), s::TextColor(colour),
                           s::Background(transparentColor()), s::Hover(s::Background(rgba(128, 128, 128, 36))),
                           s::Pressed(s::Scale(0.88f)), vesk::ui::Animate(tables().buttonTransition)});
  vesk::ui::FocusRing(el, false);
  return el;
}

// The glyph is given a size but no colour of its own; the colour goes to the button as its text
// colour.
Element iconButton(const svgPtr& icon, const std::string& label, float icon_size, s::Color colour) {
  return roundButton(label, icon_size, colour).Children([&] {
    vesk::ui::Icon(icon).Style({s::FontSize(icon_size), s::Width(icon_size), s::Height(icon_size)});
  });
}

// The palette comparisons come first, so the accent and neutral pills get their hand-picked hover
// colours and never reach the mixing below. The result is a fixed value: pillBase asks for it
// once, while it builds the button.
s::Color pillHoverColor(const s::Color& c) {
  const colorTokens& k = appColors();
  if (c == k.accent) return tables().accentPillHover;
  if (c == k.card) return tables().pillHover;
  const s::Color white = s::Hex("#ffffff");
  s::Color light, dark;
  // Pair fills both sides when the colour has a light and a dark form. Each side is mixed
  // separately and the two are joined again, so the hover fill keeps following the theme.
  if (c.Pair(&light, &dark)) return s::LightDark(light.Mix(white, 0.12f), dark.Mix(white, 0.12f));
  return c.Mix(white, 0.12f);
}

namespace {

// The common shell of both pill builders, without label or content; the callers add those, so a
// change of height, padding or press effect here reaches the fixed and the live pill alike.
Element pillBase(s::Color bg, s::Color fg) {
  Element el = vesk::ui::ButtonBase().Style(
      {s::Height(36), s::Padding(0, 18), s::Gap(8), s::NoShrink(true), s::Radius(999), s::Align(s::Alignment::Center),
       s::Justify(s::Alignment::Center), s::TextColor(fg), s::Background(bg), s::Hover(s::Background(pillHoverColor(bg))),
       s::Pressed(s::Scale(0.96f)), vesk::ui::Animate(tables().pillTransition)});
  vesk::ui::FocusRing(el, false);
  return el;
}

// Built on the first call and shared from then on, so each pill reuses one attribute set. It must
// not depend on the theme or on anything else that changes while the program runs.
const s::Attr& pillTextLook() {
  static const s::Attr a = s::Of(s::FontSize(13.5f), s::FontWeight(600), s::SingleLine(true));
  return a;
}

}  // namespace

Element pillButton(const svgPtr& icon, const std::string& label, s::Color bg, s::Color fg) {
  return pillBase(bg, fg).Label(label).Children([&] {
    // A null icon adds no child at all, so the gap of 8 does not push the text off centre.
    if (icon) vesk::ui::Icon(icon).Style({s::FontSize(14), s::Width(14), s::Height(14), s::NoShrink(true)});
    vesk::ui::Text(label).Style({pillTextLook()});
  });
}

// The label function goes to both the button's label and the visible text, so the two cannot drift
// apart when it changes.
Element pillButtonDyn(std::function<svgPtr()> icon_fn, std::function<std::string()> label_fn, s::Color bg,
                      s::Color fg) {
  return pillBase(bg, fg).Label(label_fn).Children([&] {
    // Calling an empty std::function throws, so it is tested before any lambda that would call it
    // is made. Past this point the function exists but may still return null, which the Show
    // condition handles by leaving the icon out.
    if (icon_fn) {
      // Both lambdas copy the function because they can run again after this builder has returned.
      vesk::ui::Show([icon_fn] { return icon_fn() != nullptr; },
                     [icon_fn] {
                       vesk::ui::Icon(icon_fn).Style(
                           {s::FontSize(14), s::Width(14), s::Height(14), s::NoShrink(true)});
                     });
    }
    vesk::ui::Text(label_fn).Style({pillTextLook()});
  });
}

// The play glyph mirrors the pause glyph on the same spring. At v = 0.25 it takes the pose for
// 0.75, opacity 0.75 and scale 0.85, while the pause glyph has opacity 0.25 and scale 0.55.
glyphPose playGlyphPose(float v) { return pauseGlyphPose(1 - v); }

glyphPose pauseGlyphPose(float v) {
  glyphPose g;
  // A value that is not finite is treated as 0, which gives opacity 0. Since 1 - v is then not
  // finite either, both glyphs are hidden in that case.
  if (!std::isfinite(v)) v = 0;
  // Opacity is cut to 0 up to 0.01 and capped at 1, because the spring may swing past either end.
  // The scale is left uncapped so the bounce stays visible: v = 1.1 gives opacity 1 and scale
  // 1.06.
  g.opacity = v <= 0.01f ? 0 : std::min(v, 1.0f);
  g.scale = 0.4f + 0.6f * v;
  return g;
}

// One spring running between 0 (paused) and 1 (playing) drives both glyphs, so their fades stay in
// step. The glyphs are placed absolutely in a box of fixed size, so neither moves the other or the
// surrounding layout.
void playPauseIcon(std::function<bool()> playing, float size) {
  vesk::ui::Animation spring;
  spring.Spring.Duration = std::chrono::milliseconds(320);
  spring.Spring.Bounce = 0.25;
  auto v = vesk::ui::AnimateTo([playing] { return playing() ? 1.0f : 0.0f; }, spring);
  vesk::ui::Box().Style({s::Width(size), s::Height(size), s::NoShrink(true)}).Children([&] {
    // The pose function is called separately for the opacity and for the scale. It is captured by
    // value because the live attributes keep calling it long after the builder is done.
    auto glyph = [size](const svgPtr& icon, std::function<glyphPose()> pose) {
      vesk::ui::Icon(icon).Style(
          {s::Position(s::PositionMode::Absolute), s::Top(0), s::Left(0), s::Width(size), s::Height(size),
           s::FontSize(size), vesk::ui::LiveOpacity([pose] { return pose().opacity; }), vesk::ui::LivePose([pose] {
             s::Transform t;
             t.Scale = pose().scale;
             return t;
           })});
    };
    glyph(tables().iconPlay, [v] { return playGlyphPose(v.Get()); });
    glyph(tables().iconPause, [v] { return pauseGlyphPose(v.Get()); });
  });
}

Element sectionHeading(const std::string& title) {
  return vesk::ui::Text(title).Style({s::FontSize(19), s::FontWeight(700), s::LetterSpacing(-0.3f),
                                      s::TextColor(appColors().text), s::SingleLine(true)});
}

void starRatingInline(double rating, float font_size, s::Color colour) {
  // Written as a negated comparison so that a NaN, which fails every comparison, is rejected as
  // well; the second test then stops positive infinity.
  if (!(rating > 0) || !std::isfinite(rating)) return;
  // The star is one unit smaller than the text but never below 10: text of 11.5 gives a star of
  // 10.5, and text of 10 gives 10.
  const float star = std::max(font_size - 1, 10.0f);
  vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(3), s::NoShrink(true)}).Children([&] {
    vesk::ui::Icon(tables().iconStar)
        .Style({s::FontSize(star), s::Width(star), s::Height(star), s::TextColor(tables().starColor),
                s::NoShrink(true)});
    vesk::ui::Text(fmt::format("{:.1f}", rating))
        .Style({s::FontSize(font_size), s::FontWeight(600), s::TextColor(colour), s::NoWrap(true)});
  });
}

void officialRatingBadge(const std::string& rating, bool on_dark) {
  if (rating.empty()) return;
  const colorTokens& c = appColors();
  // On a dark ground the three colours are fixed whites, at alpha 71 (about 28 %) for the border
  // and 26 (about 10 %) for the fill, so they ignore the theme. Otherwise all three come from the
  // palette.
  const s::Color text = on_dark ? s::Hex("#ffffff") : c.textSecondary;
  const s::Color border = on_dark ? rgba(255, 255, 255, 71) : c.border;
  const s::Color fill = on_dark ? rgba(255, 255, 255, 26) : c.hoverBg;
  vesk::ui::Box()
      .Style({s::Padding(2, 6), s::Radius(4), s::Background(fill), s::BorderWidth(0.5f), s::BorderColor(border),
              s::NoShrink(true)})
      .Children([&] {
        vesk::ui::Text(rating).Style({s::FontSize(11), s::FontWeight(600), s::TextColor(text), s::NoWrap(true),
                                      s::LetterSpacing(0.2f)});
      });
}

namespace {

void paintGradient(Element el, const vesk::ui::LinearGradient& g, float radius) {
  // The element's engine record is reached through the node, so an element without one is left
  // alone.
  if (!el.node()) return;
  // The gradient is copied into the painter, which runs on later frames when the caller's argument
  // may be gone. Assigning the hook replaces an earlier painter, so an element can carry one
  // gradient at a time.
  el.eng()->x(el.id).draw = [g, radius](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
    p.FillGradient(g, box.X, box.Y, box.W, box.H, radius);
  };
}

}  // namespace

Element brandLogo(bool shadow, float size) {
  // The corner grows with the tile, 17.28 for a size of 64. The same value goes to the style and
  // to the painter, as the gradient would otherwise not match the tile's rounded shape.
  const float r = 0.27f * size;
  Element tile = vesk::ui::Box().Style(
      {s::Width(size), s::Height(size), s::Radius(r), s::NoShrink(true), s::Align(s::Alignment::Center),
       s::Justify(s::Alignment::Center),
       shadow ? s::Shadow(s::BoxShadow{0, 10, 28, -6, appColors().shadow, false, {}}) : s::Attr{}});
  paintGradient(tile, tables().brandTile, r);
  tile.Children([&] {
    vesk::ui::Image(tables().brandMark).Style({tables().coverParent, s::TextColor(s::Hex("#ffffff"))});
  });
  return tile;
}

void emptyState(const svgPtr& icon, const std::string& title, const std::string& hint) {
  const colorTokens& c = appColors();
  vesk::ui::Column()
      .Style({s::Width(s::Percent(100)), s::Padding(80, 32), s::Align(s::Alignment::Center),
              s::Justify(s::Alignment::Center), s::Gap(10)})
      .Children([&] {
        vesk::ui::Box()
            .Style({s::Width(64), s::Height(64), s::Radius(18), s::Background(c.hoverBg), s::Align(s::Alignment::Center),
                    s::Justify(s::Alignment::Center), s::Margin(0, 0, 6, 0), s::NoShrink(true)})
            .Children([&] {
              vesk::ui::Icon(icon).Style(
                  {s::FontSize(28), s::Width(28), s::Height(28), s::TextColor(c.textSecondary)});
            });
        vesk::ui::Text(title).Style(
            {s::FontSize(20), s::FontWeight(700), s::LetterSpacing(-0.3f), s::TextColor(c.text)});
        // An empty text element would still take part in the column and add its gap of 10, so none
        // is made.
        if (!hint.empty()) {
          vesk::ui::Text(hint).Style({s::FontSize(13.5f), s::TextColor(c.textSecondary),
                                      s::TextAlign(s::Alignment::Center), s::MaxWidth(400),
                                      s::LineHeight(1.45f)});
        }
      });
}

// Trimming comes first so that a leading space is not taken for the initial. A whole code point is
// decoded instead of the first byte, which keeps a character of several bytes in one piece: "
// anna" gives "A".
std::string userInitial(std::string_view name) {
  const std::string_view trimmed = vesk::TrimSpace(name);
  if (trimmed.empty()) return "U";
  int width = 1;
  const int cp = vesk::DecodeUTF8(trimmed, 0, &width);
  std::string first;
  // A negative code point reports bytes that do not decode; the replacement character stands in
  // for it.
  vesk::AppendUTF8(first, cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
  return vesk::ToUpper(first);
}

double watchedFraction(const emby::BaseItem& item) {
  const emby::UserData& u = item.UserData;
  double f = 0;
  if (u.PlayedPercentage > 0) {
    // The stored percentage wins over the position when both are present; 25 becomes 0.25.
    f = u.PlayedPercentage / 100;
  } else if (u.PlaybackPositionTicks > 0 && item.RunTimeTicks > 0) {
    // Both tick counts are converted before dividing, as whole-number division would give 0 for a
    // half-watched item. The test above keeps a zero runtime out of the divisor.
    f = static_cast<double>(u.PlaybackPositionTicks) / static_cast<double>(item.RunTimeTicks);
  }
  // An infinite percentage counts as nothing watched, not as fully watched. A finite value that is
  // too high, such as 120 %, is capped at 1 below.
  if (!std::isfinite(f) || f < 0) return 0;
  return std::min(f, 1.0);
}

s::Color scaledAlpha(const s::Color& c, float f) {
  auto one = [f](s::Color x) {
    const float a = std::round(255.0f * (static_cast<float>(x.A) / 255.0f) * f);
    // The range is settled before the cast because converting a float outside 0 to 255 to a byte
    // is undefined. With alpha 200, f = 0.5 gives 100 and f = 2 gives 255; a negative or NaN
    // factor ends at 0.
    x.A = !(a > 0) ? 0 : a >= 255 ? 255 : static_cast<uint8_t>(a);
    return x;
  };
  s::Color light, dark;
  if (c.Pair(&light, &dark)) return s::LightDark(one(light), one(dark));
  return one(c);
}

bool isVideoThumbTag(std::string_view tag) { return tag.starts_with("vthumb:"); }

namespace {

// A missing entry and an empty tag both come back as an empty string, so the callers need a single
// test.
std::string primaryTag(const emby::BaseItem& item) {
  auto it = item.ImageTags.find("Primary");
  return it == item.ImageTags.end() ? std::string() : it->second;
}

}  // namespace

// The series fallback needs both the series id and its tag, because the tag belongs to the series'
// picture and not to the item's. With neither source the empty id makes App::cardImageURL return
// an empty address.
imageChoice posterImageFor(const emby::BaseItem& item) {
  if (std::string tag = primaryTag(item); !tag.empty()) return {item.ID, "Primary", tag};
  if (!item.SeriesID.empty() && !item.SeriesPrimaryImageTag.empty()) {
    return {item.SeriesID, "Primary", item.SeriesPrimaryImageTag};
  }
  return {};
}

// Items other than episodes get the backdrop, even if its id is empty. For an episode with its own
// picture the choice depends on what both pictures are: own artwork wins over the backdrop, a
// video frame loses to real artwork, and a video frame is still used when the backdrop is missing
// or is itself a frame.
imageChoice landscapeImageFor(const emby::BaseItem& item) {
  const emby::ImageRef back = emby::BackdropImageInfo(item);
  imageChoice out{back.ItemID, "Backdrop", back.Tag};
  const std::string own = primaryTag(item);
  if (item.Type == "Episode" && !own.empty()) {
    const bool real_backdrop = !back.ItemID.empty() && !back.Tag.empty() && !isVideoThumbTag(back.Tag);
    if (!(isVideoThumbTag(own) && real_backdrop)) out = {item.ID, "Primary", own};
  }
  return out;
}

// The negated test also turns away a NaN. A resume position is enough for a bar; a series without
// one shows its share as long as it is not marked played, so a series at 0.4 gets a bar while a
// film with a percentage but no position does not.
bool posterShowsProgress(const emby::BaseItem& item, double fraction) {
  if (!(fraction > 0.01)) return false;
  return item.UserData.PlaybackPositionTicks > 0 || (item.Type == "Series" && !item.UserData.Played);
}

// The order is the priority, since a card has room for one badge. A favourite series with 3
// unplayed episodes shows the count, and once played it shows the check mark instead.
statusBadge statusBadgeFor(const emby::BaseItem& item) {
  if (item.UserData.Played) return statusBadge::kPlayed;
  if (item.Type == "Series" && item.UserData.UnplayedItemCount > 0) return statusBadge::kUnplayedCount;
  if (item.UserData.IsFavorite) return statusBadge::kFavorite;
  return statusBadge::kNone;
}

void cardStatusCorner(const emby::BaseItem& item) {
  const statusBadge b = statusBadgeFor(item);
  if (b == statusBadge::kNone) return;
  const appTables& t = tables();
  const colorTokens& c = appColors();
  // The placement and height shared by the three badges; each branch adds its own width and
  // colours.
  const auto corner = s::Of(s::Position(s::PositionMode::Absolute), s::Top(8), s::Right(8), s::Height(22),
                            s::Radius(999), s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                            s::NoShrink(true));
  if (b == statusBadge::kPlayed) {
    vesk::ui::Box()
        .Style({corner, s::Width(22), s::Background(t.favoriteColor), s::TextColor(s::Hex("#ffffff")),
                s::Shadow(s::BoxShadow{0, 2, 6, 0, rgba(0, 0, 0, 77), false, {}})})
        .Children([&] {
          vesk::ui::Icon(t.iconCheck).Style({s::FontSize(12), s::Width(12), s::Height(12)});
        });
  } else if (b == statusBadge::kUnplayedCount) {
    // A minimum width with side padding, unlike the fixed 22 of the others, lets the badge stretch
    // into a pill for longer counts while a single digit stays compact.
    vesk::ui::Box()
        .Style({corner, s::MinWidth(22), s::Padding(0, 7), s::Background(c.accent), s::TextColor(c.onAccent),
                s::Shadow(s::BoxShadow{0, 2, 6, 0, rgba(0, 0, 0, 71), false, {}})})
        .Children([&] {
          vesk::ui::Text(fmt::format("{}", item.UserData.UnplayedItemCount))
              .Style({s::FontSize(11), s::FontWeight(700), s::NoWrap(true)});
        });
  } else {
    // This branch stands for the favourite badge, as kNone has already returned. A new statusBadge
    // value would end up here unless it gets a branch of its own.
    vesk::ui::Box()
        .Style({corner, s::Width(22), s::Background(t.cardChipBg), s::TextColor(t.brandCoral)})
        .Children([&] {
          vesk::ui::Icon(t.iconHeartFilled).Style({s::FontSize(11), s::Width(11), s::Height(11)});
        });
  }
}

void cardBottomProgress(double fraction, float radius) {
  if (!(fraction > 0.01)) return;
  fraction = std::min(fraction, 1.0);
  const appTables& t = tables();
  // The bar and the scrim have square corners; clipping them to a box with the picture's radius
  // makes them follow its rounded bottom edge.
  Element box = vesk::ui::Box().Style(
      {t.coverParent, s::Radius(radius), s::Overflow(s::OverflowMode::Clip)});
  vesk::ui::PassThrough(box, true);
  box.Children([&] {
    // The gradient strip is added before the bar so that it lies beneath it.
    Element scrim = vesk::ui::Box().Style({s::Position(s::PositionMode::Absolute), s::Left(0), s::Right(0),
                                           s::Bottom(0), s::Height(22)});
    paintGradient(scrim, t.progressScrim, 0);
    vesk::ui::Box()
        .Style({s::Position(s::PositionMode::Absolute), s::Left(0), s::Right(0), s::Bottom(0), s::Height(3.5f),
                s::Background(rgba(255, 255, 255, 61))})
        .Children([&] {
          // The filled part is a percentage of the track, so it needs no pixel width: 0.4 fills 40
          // % of it.
          vesk::ui::Box().Style({s::Height(s::Percent(100)),
                                 s::Width(s::Percent(static_cast<float>(std::max(fraction, 0.0) * 100))),
                                 s::Background(appColors().accent)});
        });
  });
}

// The entries are returned in display order, and App::attachItemContextMenu gives each action its
// handler. A half-watched episode with a series id yields seven: resume with its clock time, play
// from the beginning, go to series, details, a separator, watched and favourite.
std::vector<itemMenuEntry> itemMenuEntries(const emby::BaseItem& item, bool zh) {
  auto tr = [zh](const char* en, const char* cn) { return std::string(zh ? cn : en); };
  const emby::UserData& u = item.UserData;
  const std::string fav =
      u.IsFavorite ? tr("Remove from Favorites", "取消收藏") : tr("Add to Favorites", "加入收藏");
  // A folder returns early, so it is offered neither playback nor a watched state.
  if (item.Type == "Folder") {
    return {{itemMenuEntry::kOpenFolder, tr("Open Folder", "打开文件夹")},
            {itemMenuEntry::kSeparator, ""},
            {itemMenuEntry::kFavorite, fav}};
  }
  std::vector<itemMenuEntry> out;
  const bool series = item.Type == "Series";
  if (series) {
    out.push_back({itemMenuEntry::kPlay, tr("Play Next Episode", "播放下一集")});
  } else if (u.PlaybackPositionTicks < 1) {
    out.push_back({itemMenuEntry::kPlay, tr("Play", "播放")});
  } else {
    out.push_back({itemMenuEntry::kPlay, tr("Resume", "继续播放") + " · " +
                                             emby::FormatClock(emby::TicksToDuration(u.PlaybackPositionTicks))});
  }
  if (!series && u.PlaybackPositionTicks > 0) {
    out.push_back({itemMenuEntry::kPlayFromStart, tr("Play from Beginning", "从头播放")});
  }
  // The series id is required here because the handler for this entry navigates to it without a
  // further check.
  if (item.Type == "Episode" && !item.SeriesID.empty()) {
    out.push_back({itemMenuEntry::kGoToSeries, tr("Go to Series", "前往剧集")});
  }
  out.push_back({itemMenuEntry::kDetails, tr("View Details", "查看详情")});
  out.push_back({itemMenuEntry::kSeparator, ""});
  out.push_back({itemMenuEntry::kPlayed, u.Played ? tr("Mark as Unwatched", "标记为未看")
                                                  : tr("Mark as Watched", "标记为已看")});
  out.push_back({itemMenuEntry::kFavorite, fav});
  return out;
}

// The comparison is exact and in lower case, so "SMB", an empty kind or an unknown one gets the
// final look. That one uses palette colours and follows the theme, while the named kinds keep
// fixed colours.
serverBadgeLook serverBadgeLookOf(std::string_view kind) {
  if (kind == "smb") return {"SMB", tinted("#2DD4BF"), s::Hex("#2DD4BF")};
  if (kind == "plex") return {"Plex", tinted("#E5A00D"), s::Hex("#FBBF24")};
  if (kind == "local") return {"Local", tinted("#34D399"), s::Hex("#34D399")};
  if (kind == "webdav") return {"WebDAV", tinted("#38BDF8"), s::Hex("#38BDF8")};
  if (kind == "jellyfin") return {"Jellyfin", tinted("#AA5CC3"), s::Hex("#C084FC")};
  return {"Emby", appColors().card, appColors().textSecondary};
}

Element serverTypeBadge(std::string_view kind) {
  const serverBadgeLook look = serverBadgeLookOf(kind);
  return vesk::ui::Box()
      .Style({s::Padding(1, 6), s::Radius(4), s::NoShrink(true), s::Background(look.background)})
      .Children([&] {
        vesk::ui::Text(look.label).Style(
            {s::FontSize(10), s::FontWeight(600), s::NoWrap(true), s::TextColor(look.text)});
      });
}

}  // namespace orvan::app
