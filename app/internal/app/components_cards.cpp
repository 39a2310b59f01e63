// Poster and landscape cards, the overlays over their pictures and the item
// context menu. Every handler holds the list's shared item: a card built for a
// long grid copies no record.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/themes.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/menu_trigger.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/text_node.h"
#include "framework/ui/tooltip.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

// Both states set the same three attributes, so an element moving between them has a start and an
// end value for each. The hidden pose changes opacity, offset and scale but leaves the element in
// the tree.
s::Attr shownPose(bool shown, float hidden_scale, float hidden_y, float shown_scale) {
  if (shown) return s::Of(s::Opacity(1), s::Y(0), s::Scale(shown_scale));
  return s::Of(s::Opacity(0), s::Y(hidden_y), s::Scale(hidden_scale));
}

// The lift and the stronger shadow are worked out again whenever the signal changes. Both branches
// set the offset and the shadow; leaving one out at rest would not state the value to return to.
s::Attr imageBoxHover(vesk::reactive::Signal<bool> hovered) {
  return s::Dynamic([hovered] {
    // Read inside the function, so the shadow uses the palette in force when the attributes are
    // worked out.
    const s::Color shadow = appColors().shadow;
    if (hovered.Get()) return s::Of(s::Y(-3), s::Shadow(s::BoxShadow{0, 12, 26, -6, shadow, false, {}}));
    return s::Of(s::Y(0), s::Shadow(s::BoxShadow{0, 2, 8, -2, shadow, false, {}}));
  });
}

}  // namespace

void App::coverPlayButton(Signal<bool> hovered, std::function<void()> on_play) {
  // Tracks the pointer over the button itself, apart from the card's signal. The button stays
  // visible while either is true, so it does not vanish under the pointer if the card stops
  // reporting a hover.
  auto own = vesk::ui::NewSignal(false);
  const colorTokens& c = appColors();
  Element el = vesk::ui::ButtonBase()
                   .Label(tr("Play", "播放"))
                   .Style({s::Position(s::PositionMode::Absolute), s::Bottom(12), s::Right(10), s::Width(38),
                           s::Height(38), s::Radius(999), s::Align(s::Alignment::Center),
                           s::Justify(s::Alignment::Center), s::Background(c.accent), s::TextColor(c.onAccent),
                           s::Shadow(s::BoxShadow{0, 4, 12, 0, rgba(0, 0, 0, 82), false, {}}),
                           s::Dynamic([hovered, own] {
                             // With neither signal set the button is hidden at scale 0.8 and
                             // offset 6. Hovering the card brings it to scale 1, and hovering the
                             // button itself to 1.07.
                             return shownPose(hovered.Get() || own.Get(), 0.8f, 6, own.Get() ? 1.07f : 1.0f);
                           }),
                           s::Pressed(s::Scale(0.92f)), vesk::ui::Animate(tables().fadeTransition)})
                   .OnHover([own](bool on) { own.Set(on); })
                   .OnClick(std::move(on_play));
  vesk::ui::FocusRing(el, false);
  el.Children([&] { vesk::ui::Icon(tables().iconPlay).Style({s::FontSize(16), s::Width(16), s::Height(16)}); });
}

// The strip sits at the top left, clear of the top right corner that cardStatusCorner and the
// landscape badge use. Its visibility follows the same two-signal rule as the play button, without
// the extra growth.
void App::cardHoverActions(Signal<bool> hovered, ItemPtr item) {
  if (!item) return;
  auto own = vesk::ui::NewSignal(false);
  const appTables& t = tables();
  vesk::ui::Row()
      .Style({s::Position(s::PositionMode::Absolute), s::Top(8), s::Left(8), s::Padding(3), s::Gap(2), s::Radius(999),
              s::Background(t.cardChipBg), s::Align(s::Alignment::Center),
              s::Dynamic([hovered, own] { return shownPose(hovered.Get() || own.Get(), 0.9f, 0, 1); }),
              vesk::ui::Animate(t.fadeTransition)})
      .OnHover([own](bool on) { own.Set(on); })
      .Children([&] {
        // Makes one round button of the strip. The icon, its colour and the label are plain values
        // fixed while the card is built, whereas the tip is a function that reads the item's state
        // each time it is called.
        auto toggle = [&](const std::string& label, std::function<std::string()> tip, const svgPtr& icon, float size,
                          s::Color colour, std::function<void()> click) {
          Element b = vesk::ui::ButtonBase()
                          .Label(label)
                          .Style({s::Width(24), s::Height(24), s::Radius(999), s::Align(s::Alignment::Center),
                                  s::Justify(s::Alignment::Center), s::Background(transparentColor()),
                                  s::Hover(s::Background(rgba(255, 255, 255, 41))), s::Pressed(s::Scale(0.88f)),
                                  vesk::ui::Animate(tables().buttonTransition)})
                          .OnClick(std::move(click));
          vesk::ui::FocusRing(b, false);
          vesk::ui::Tooltip(b, std::move(tip));
          b.Children([&] {
            vesk::ui::Icon(icon).Style({s::FontSize(size), s::Width(size), s::Height(size), s::TextColor(colour)});
          });
        };
        const emby::UserData& u = item->UserData;
        const s::Color white = s::Hex("#ffffff");
        // The watched state changes the colour of the check mark and keeps the glyph.
        toggle(
            tr("Toggle Watched", "切换已看状态"),
            [this, item] {
              return item->UserData.Played ? tr("Mark Unwatched", "标记为未看") : tr("Mark Watched", "标记为已看");
            },
            t.iconCheck, 13, u.Played ? t.favoriteColor : white, [this, item] { togglePlayed(*item); });
        // The favourite state changes both the glyph, outlined or filled, and its colour.
        toggle(
            tr("Toggle Favorite", "切换收藏状态"),
            [this, item] {
              return item->UserData.IsFavorite ? tr("Remove Favorite", "取消收藏") : tr("Add Favorite", "加入收藏");
            },
            u.IsFavorite ? t.iconHeartFilled : t.iconHeart, 12, u.IsFavorite ? t.brandCoral : white,
            [this, item] { toggleFavorite(*item); });
      });
}

// Turns the plain entries of itemMenuEntries into menu rows with handlers. The entries are worked
// out inside the menu's builder, so their wording reflects the item's state and the language at
// the time that builder runs.
void App::attachItemContextMenu(Element el, ItemPtr item) {
  if (!item) return;
  vesk::ui::PopoverMenu(el, [this, item](vesk::ui::Menu& m) {
    const appTables& t = tables();
    m.Style({s::Padding(4), s::Radius(10), s::MinWidth(0), s::Background(t.popupBg), s::BorderWidth(0.5f),
             s::BorderColor(t.popupBorder), s::Shadow(s::BoxShadow{0, 10, 28, -6, rgba(0, 0, 0, 61), false, {}})});
    m.ItemStyle({s::Padding(6, 12), s::Radius(6), s::FontSize(13)});
    m.SeparatorStyle({s::Margin(4, 6), s::Height(0.5f), s::Background(t.sectionLine)});
    // The vector is a temporary that lives as long as the loop. The handlers run later, so they
    // capture the shared item and never the entry.
    for (const itemMenuEntry& entry : itemMenuEntries(*item, isZHPeek())) {
      if (entry.action == itemMenuEntry::kSeparator) {
        m.Separator();
        continue;
      }
      std::function<void()> act;
      switch (entry.action) {
        case itemMenuEntry::kOpenFolder:
          act = [this, item] { navigate("library", item->ID, item->Name, true); };
          break;
        // One action serves "Play", "Resume" and "Play Next Episode". The handler passes the item
        // alone, so the wording chosen by itemMenuEntries has no influence on where playback
        // starts.
        case itemMenuEntry::kPlay:
          act = [this, item] { playItem(*item); };
          break;
        // Passes an explicit start of 0 in place of the stored position.
        case itemMenuEntry::kPlayFromStart:
          act = [this, item] { playItemAt(*item, 0); };
          break;
        case itemMenuEntry::kGoToSeries:
          act = [this, item] { navigate("detail", item->SeriesID, "", true); };
          break;
        case itemMenuEntry::kDetails:
          // The details entry is listed for every item that is not a folder, even one without an
          // id, so the check is made on the click, which then does nothing.
          act = [this, item] {
            if (!item->ID.empty()) navigate("detail", item->ID, "", true);
          };
          break;
        case itemMenuEntry::kPlayed:
          act = [this, item] { togglePlayed(*item); };
          break;
        case itemMenuEntry::kFavorite:
          act = [this, item] { toggleFavorite(*item); };
          break;
        // Separators were dealt with before the switch; the case is listed so that every action is
        // covered. A new action needs a case here too, or its row gets an empty handler.
        case itemMenuEntry::kSeparator:
          break;
      }
      m.Item(entry.text).OnClick(std::move(act));
    }
  });
}

std::string App::cardImageURL(const std::string& id, const std::string& type, const std::string& tag, float width,
                              float height) {
  // An empty address is the signal for no picture. It covers both an item without a usable image
  // and the time when no client is set.
  if (id.empty() || !client) return "";
  // Asks for twice the layout size so the picture stays sharp on dense screens: a 150 by 225 card
  // requests 300 by 450. Doubling before the cast keeps a half unit, so 150.5 becomes 301 and not
  // 300.
  return client->ImageURL(id, type, tag, static_cast<int64_t>(2 * width), static_cast<int64_t>(2 * height));
}

// Picks the most telling short line for each type. An episode joins its code and series name, or
// uses whichever of the two exists; a box set shows its size; anything else shows its year, or
// failing that its type. The result can be empty, and posterCardCore then adds no text.
std::string App::posterSubtitle(const emby::BaseItem& item) {
  if (item.Type == "Episode") {
    const std::string code = emby::EpisodeCode(item);
    if (!code.empty() && !item.SeriesName.empty()) return code + " · " + item.SeriesName;
    if (!item.SeriesName.empty()) return item.SeriesName;
    return code;
  }
  if (item.Type == "BoxSet") {
    // The recursive count is consulted when the direct count is exactly 0. If the chosen number is
    // not positive, the general word for a collection replaces it.
    const int64_t n = item.ChildCount != 0 ? item.ChildCount : item.RecursiveItemCount;
    if (n <= 0) return tr("Collection", "合集");
    if (isZHPeek()) return fmt::format("{} 部影片", n);
    return n == 1 ? std::string("1 title") : fmt::format("{} titles", n);
  }
  if (item.ProductionYear > 0) return fmt::format("{}", item.ProductionYear);
  if (!item.Type.empty()) return fmtItemType(item.Type);
  return "";
}

// For an episode the series name becomes the title and the episode's own name moves to the second
// line, after its code if it has one. An episode without a series name is treated like any other
// item.
std::pair<std::string, std::string> App::landscapeTexts(const emby::BaseItem& item) {
  if (item.Type == "Episode" && !item.SeriesName.empty()) {
    const std::string code = emby::EpisodeCode(item);
    return {item.SeriesName, code.empty() ? item.Name : code + " · " + item.Name};
  }
  return {item.Name, fmtSubtitleLine(item)};
}

void App::posterCard(float width, float height, ItemPtr item) { posterCardCore(false, width, height, std::move(item)); }

// Builds both forms of the poster card. With fill set the card takes its parent's size and the
// picture its full width, but the picture keeps the given height, and width and height still
// decide how large an image is requested.
void App::posterCardCore(bool fill, float width, float height, ItemPtr item) {
  if (!item) return;
  const imageChoice pic = posterImageFor(*item);
  // Worked out before the elements are built; an id left empty by posterImageFor gives an empty
  // address, which is handed on to asyncCover.
  const std::string url = cardImageURL(pic.ID, pic.Type, pic.Tag, width, height);
  const double fraction = watchedFraction(*item);
  // One signal per card links its parts: the card writes it, and the picture's lift, the action
  // strip and the play button read it.
  auto hovered = vesk::ui::NewSignal(false);
  const colorTokens& c = appColors();
  Element card = vesk::ui::ButtonBase()
                     .Label(item->Name)
                     .Style({s::Direction(s::Axis::Column), s::Gap(8), s::Align(s::Alignment::Stretch),
                             s::Justify(s::Alignment::Start),
                             fill ? s::Of(s::Width(s::Percent(100)), s::Height(s::Percent(100)), s::Padding(4, 2, 0, 2))
                                  : s::Of(s::Width(width), s::NoShrink(true))})
                     .OnHover([hovered](bool on) { hovered.Set(on); })
                     .OnClick([this, item] { openItem(*item); });
  vesk::ui::FocusRing(card, false);
  // Attached to the card as a whole, so the menu belongs to the text below as well as to the
  // picture.
  attachItemContextMenu(card, item);
  card.Children([&] {
    vesk::ui::Box()
        .Style({s::Height(height), fill ? s::Width(s::Percent(100)) : s::Width(width), s::Radius(10),
                s::NoShrink(true), imageBoxHover(hovered), vesk::ui::Animate(tables().cardTransition)})
        .Children([&] {
          // The cover goes in first because the overlays added after it have to lie on top. Its
          // size limit is twice the longer side, 450 for a 150 by 225 card, and its last argument
          // repeats the box's radius of 10.
          asyncCover(url, static_cast<int64_t>(2 * std::max(width, height)), tables().iconMovies, 10);
          // The rule decides whether this kind of item deserves a bar; cardBottomProgress then
          // applies its own threshold and cap.
          if (posterShowsProgress(*item, fraction)) cardBottomProgress(fraction, 10);
          cardStatusCorner(*item);
          cardHoverActions(hovered, item);
          // Folders get no play button, in line with itemMenuEntries, which offers them no play
          // entry.
          if (item->Type != "Folder") coverPlayButton(hovered, [this, item] { playItem(*item); });
        });
    vesk::ui::Column().Style({s::Gap(3), s::MinWidth(0)}).Children([&] {
      vesk::ui::TooltipTruncated(vesk::ui::Text(item->Name).Style(
          {s::FontSize(13), s::FontWeight(500), s::TextColor(c.text), s::SingleLine(true)}));
      vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(6), s::MinWidth(0)}).Children([&] {
        const std::string sub = posterSubtitle(*item);
        if (!sub.empty()) {
          // The subtitle may shrink to nothing while the rating next to it may not, so a long
          // series name is cut and the star and number stay whole.
          vesk::ui::Text(sub).Style({s::FontSize(11.5f), s::TextColor(c.textSecondary), s::SingleLine(true),
                                     s::Shrink(1), s::MinWidth(0)});
        }
        // Episodes show no rating here, which leaves the row to their code and series name.
        if (item->CommunityRating > 0 && item->Type != "Episode") {
          starRatingInline(item->CommunityRating, 11.5f, c.textSecondary);
        }
      });
    });
  });
}

// The wide card, built like the poster card but with its own choice of picture, texts and badge.
// It draws no status corner, because its text badge takes that place.
void App::landscapeCard(float width, float height, ItemPtr item) {
  if (!item) return;
  const imageChoice pic = landscapeImageFor(*item);
  const std::string url = cardImageURL(pic.ID, pic.Type, pic.Tag, width, height);
  const double fraction = watchedFraction(*item);
  // The pair is kept in a named variable because title and subtitle are references into it and are
  // used until the last child is built.
  const std::pair<std::string, std::string> texts = landscapeTexts(*item);
  const std::string& title = texts.first;
  const std::string& subtitle = texts.second;
  auto hovered = vesk::ui::NewSignal(false);
  const colorTokens& c = appColors();
  Element card = vesk::ui::ButtonBase()
                     .Label(title)
                     .Style({s::Direction(s::Axis::Column), s::Gap(8), s::Align(s::Alignment::Stretch),
                             s::Justify(s::Alignment::Start), s::Width(width), s::NoShrink(true)})
                     .OnHover([hovered](bool on) { hovered.Set(on); })
                     .OnClick([this, item] {
                       // A click on an episode opens its series, although the play button plays
                       // the episode itself. Without a series id the item's own page opens, and
                       // with no id at all the click does nothing.
                       if (item->Type == "Episode" && !item->SeriesID.empty()) {
                         navigate("detail", item->SeriesID, "", true);
                       } else if (!item->ID.empty()) {
                         navigate("detail", item->ID, "", true);
                       }
                     });
  vesk::ui::FocusRing(card, false);
  attachItemContextMenu(card, item);
  card.Children([&] {
    vesk::ui::Box()
        .Style({s::Width(width), s::Height(height), s::Radius(10), s::NoShrink(true), imageBoxHover(hovered),
                vesk::ui::Animate(tables().cardTransition)})
        .Children([&] {
          // The limit follows the width alone, so a card 320 wide asks for 640.
          asyncCover(url, static_cast<int64_t>(2 * width), tables().iconTV, 10);
          // The remaining time has priority for the badge and the episode code fills in when there
          // is none. If both are empty no chip is drawn, which avoids an empty padded box over the
          // picture.
          std::string badge = fmtRemaining(*item);
          if (badge.empty()) badge = emby::EpisodeCode(*item);
          if (!badge.empty()) {
            vesk::ui::Box()
                .Style({s::Position(s::PositionMode::Absolute), s::Top(8), s::Right(8), s::Padding(2, 8), s::Radius(6),
                        s::Background(tables().cardChipBg)})
                .Children([&] {
                  vesk::ui::Text(badge).Style({s::FontSize(10.5f), s::FontWeight(600),
                                               s::TextColor(s::Hex("#ffffff")), s::NoWrap(true)});
                });
          }
          // Stricter than posterShowsProgress: a resume position is required for every type, so a
          // series known by its percentage alone shows no bar here.
          if (fraction > 0.01 && item->UserData.PlaybackPositionTicks > 0) cardBottomProgress(fraction, 10);
          cardHoverActions(hovered, item);
          coverPlayButton(hovered, [this, item] { playItem(*item); });
        });
    vesk::ui::Column().Style({s::Gap(2), s::MinWidth(0)}).Children([&] {
      vesk::ui::TooltipTruncated(vesk::ui::Text(title).Style(
          {s::FontSize(13), s::FontWeight(500), s::TextColor(c.text), s::SingleLine(true)}));
      vesk::ui::TooltipTruncated(vesk::ui::Text(subtitle).Style(
          {s::FontSize(11.5f), s::TextColor(c.textSecondary), s::SingleLine(true)}));
    });
  });
}

}  // namespace orvan::app
