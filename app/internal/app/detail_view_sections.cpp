// The sections under the detail page's header: chapters, cast and the items of
// a collection, and a series' season chips over its episodes, 24 rows a page.
#include <algorithm>
#include <span>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/detail_view.h"
#include "app/internal/app/state.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/types.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/regions.h"
#include "framework/ui/scrolling.h"
#include "framework/ui/text_node.h"
#include "framework/ui/tooltip.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

// Builds the lower part of a detail page from the data handed in and from the App's signals.
// Chapters and cast pass horizontalShelf a lambda that owns its data through a shared pointer,
// while the collection and the episodes sit in Dynamic blocks that follow the signals they read.
// Season chips pick the season; its list then goes through pageEpisodes with the stored filter and
// page, and the resulting range becomes episode rows. Click handlers change signals or call App
// methods rather than editing elements. Children blocks borrow locals by reference, whereas click
// and hover handlers run later and hold copies.
s::Attr liftOnHover(vesk::reactive::Signal<bool> hovered, float rest_y, float rest_blur, float rest_spread) {
  return s::Dynamic([hovered, rest_y, rest_blur, rest_spread] {
    const s::Color shadow = appColors().shadow;
    // Both branches set the offset and the shadow, so leaving the card brings back its resting
    // look. The colour is fetched inside the lambda, each time the look is worked out.
    if (hovered.Get()) return s::Of(s::Y(-3), s::Shadow(s::BoxShadow{0, 12, 26, -6, shadow, false, {}}));
    return s::Of(s::Y(0), s::Shadow(s::BoxShadow{0, rest_y, rest_blur, rest_spread, shadow, false, {}}));
  });
}

// A rounded pill of the episode list; |on| (may be empty) turns it accent.
Element listPill(const std::string& label, float height, float pad_x, std::function<bool()> on) {
  // Gives only the shape and colours. Callers add the visible text or icon as children and attach
  // the click handler themselves.
  const colorTokens& c = appColors();
  std::vector<s::Attr> look = {s::Height(height), s::Padding(0, pad_x), s::Gap(5), s::Radius(999), s::NoShrink(true),
                               s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                               s::Background(c.card), s::TextColor(c.text), s::Hover(s::Background(c.fillBg))};
  // An empty function must not reach the condition, so a pill without an on state, such as a pager
  // arrow, simply never gets the accent look.
  if (on) look.push_back(s::When(std::move(on), s::Background(c.accent), s::TextColor(c.onAccent)));
  look.push_back(vesk::ui::Animate(tables().colorTransition));
  Element b = vesk::ui::ButtonBase().Label(label).Style({s::Of(std::span<const s::Attr>(look))});
  vesk::ui::FocusRing(b, false);
  return b;
}

}  // namespace

// Takes the item by value and moves it into a shared pointer, because the shelf's lambda and the
// play handlers need it after this call has returned.
void App::chaptersSection(emby::BaseItem item_value) {
  auto item = std::make_shared<const emby::BaseItem>(std::move(item_value));
  horizontalShelf(
      tr("Chapters", "章节"), nullptr,
      [this, item] {
        const colorTokens& c = appColors();
        const appTables& t = tables();
        const bool zh = isZHPeek();
        for (size_t i = 0; i < item->Chapters.size(); ++i) {
          const emby::Chapter& ch = item->Chapters[i];
          // The chapter's position in the list is part of the picture request, so the loop must
          // run over the full, unfiltered list in its own order. Without a client or a tag the
          // address stays empty, and asyncCover also gets the film icon.
          const std::string url = client && !ch.ImageTag.empty()
                                      ? client->ChapterImageURL(item->ID, static_cast<int64_t>(i), ch.ImageTag, 420, 236)
                                      : std::string();
          const std::string name = chapterTitle(ch, i, zh);
          // Copied out as ticks so that the handler doesn't depend on the loop's reference to the
          // chapter.
          const int64_t start = ch.StartPositionTicks;
          auto hovered = vesk::ui::NewSignal(false);
          // One handler serves both the whole card and the round button on its picture, so either
          // starts at the chapter's position.
          auto play = [this, item, start] { playItemAt(*item, start); };
          Element card = vesk::ui::ButtonBase()
                             .Label(name)
                             .Style({s::Direction(s::Axis::Column), s::Width(212), s::NoShrink(true), s::Gap(8),
                                     s::Align(s::Alignment::Stretch), s::Justify(s::Alignment::Start)})
                             .OnHover([hovered](bool on) { hovered.Set(on); })
                             .OnClick(play);
          vesk::ui::FocusRing(card, false);
          card.Children([&] {
            // The picture is requested at 420 × 236, about twice this 212 × 119 box in each
            // direction.
            vesk::ui::Box()
                .Style({s::Width(212), s::Height(119), s::Radius(10), s::NoShrink(true),
                        vesk::ui::Animate(t.cardTransition), liftOnHover(hovered, 2, 8, -2)})
                .Children([&] {
                  asyncCover(url, 420, t.iconMovies, 10);
                  // Placed absolutely, so the clock lies over the picture's lower left corner and
                  // takes no room in the layout.
                  vesk::ui::Box()
                      .Style({s::Position(s::PositionMode::Absolute), s::Bottom(8), s::Left(8), s::Padding(2, 7),
                              s::Radius(5), s::Background(t.cardChipBg), s::TextColor(s::Hex("#ffffff"))})
                      .Children([&] {
                        vesk::ui::Text(chapterClock(ch)).Style({s::FontSize(10.5f), s::FontWeight(600),
                                                                s::NoWrap(true)});
                      });
                  coverPlayButton(hovered, play);
                });
            vesk::ui::TooltipTruncated(vesk::ui::Text(name).Style(
                {s::FontSize(13), s::FontWeight(500), s::TextColor(c.text), s::SingleLine(true)}));
          });
        }
      },
      460);
}

// Copies at most kCastShown people, in list order, into a vector shared with the shelf's lambda.
// The std::min keeps the end iterator inside a shorter list; 5 people give 5 cards, 40 give 18.
void App::castSection(const std::vector<emby::Person>& people_in) {
  auto people = std::make_shared<const std::vector<emby::Person>>(
      people_in.begin(), people_in.begin() + static_cast<std::ptrdiff_t>(std::min(people_in.size(), kCastShown)));
  horizontalShelf(
      tr("Cast & Crew", "演职人员"), nullptr,
      [this, people] {
        const colorTokens& c = appColors();
        for (const emby::Person& p : *people) {
          // One signal per card, so that hovering lifts that card alone.
          auto hovered = vesk::ui::NewSignal(false);
          Element card = vesk::ui::ButtonBase()
                             .Label(p.Name)
                             .Style({s::Direction(s::Axis::Column), s::Width(124), s::NoShrink(true),
                                     s::Align(s::Alignment::Stretch), s::Gap(8), s::Background(transparentColor())})
                             .OnHover([hovered](bool on) { hovered.Set(on); })
                             .OnClick([this, p] { openPersonSearch(p); });
          vesk::ui::Tooltip(card, trf("Search titles with %s", "搜索 %s 的作品", p.Name));
          vesk::ui::FocusRing(card, false);
          card.Children([&] {
            vesk::ui::Box()
                .Style({s::Width(124), s::Height(176), s::Radius(10), s::NoShrink(true), s::Background(c.hoverBg),
                        s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                        vesk::ui::Animate(tables().cardTransition), liftOnHover(hovered, 4, 14, -4)})
                .Children([&] {
                  // An address needs the tag, the person's ID and a client; if one is missing, the
                  // initial of the name fills the box, centred by the box's own alignment.
                  if (!p.PrimaryImageTag.empty() && !p.ID.empty() && client) {
                    asyncCover(client->ImageURL(p.ID, "Primary", p.PrimaryImageTag, 260, 380), 260, nullptr, 10);
                  } else {
                    vesk::ui::Text(personInitial(p.Name))
                        .Style({s::FontSize(28), s::FontWeight(600), s::TextColor(c.textSecondary)});
                  }
                });
            // The zero minimum width goes with the single-line texts: long names and roles are to
            // be cut to the card's width, with a tooltip for the full text, rather than widen it.
            vesk::ui::Column()
                .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Start), s::Gap(2), s::MinWidth(0)})
                .Children([&] {
                  vesk::ui::TooltipTruncated(vesk::ui::Text(p.Name).Style(
                      {s::FontSize(13), s::FontWeight(600), s::TextColor(c.text), s::SingleLine(true)}));
                  vesk::ui::TooltipTruncated(vesk::ui::Text(fmtPersonRole(p)).Style(
                      {s::FontSize(11.5f), s::TextColor(c.textSecondary), s::SingleLine(true)}));
                });
          });
        }
      },
      480);
}

void App::collectionItemsSection() {
  // Wrapped in Dynamic because the items live in a signal and may change after the section is
  // built; the block then runs again and swaps between the empty state and the grid.
  vesk::ui::Dynamic([this] {
    // A local copy of the list, so the heading's count and the cards come from the same state.
    const ItemList items = detailCollectionItems.Get();
    if (items.empty()) {
      emptyState(tables().iconLayers, tr("Empty collection", "合集为空"),
                 tr("No movies or shows are linked to this collection yet.", "此合集中暂无关联影片。"));
      return;
    }
    vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(16)}).Children([&] {
      // The count is cast to int to match the %d of the format.
      sectionHeading(trf("Items in Collection (%d)", "合集内容（%d）", static_cast<int>(items.size())));
      vesk::ui::Row()
          .Style({s::Width(s::Percent(100)), s::Wrap(true), s::Gap(20), s::Align(s::Alignment::Start)})
          .Children([&] {
            for (const ItemPtr& it : items) posterCard(156, 234, it);
          });
    });
  });
}

// Builds one row with three click targets: the row opens the episode's page, the button on the
// cover plays it, and the check mark toggles its watched state. The queue passed in is what
// playback continues through, so it should be the list the user expects to follow, not just the
// visible page.
void App::episodeRow(const ItemList& queue_in, emby::BaseItem episode) {
  // The row's handlers and its context menu share this one copy of the episode and keep it alive.
  auto ep = std::make_shared<const emby::BaseItem>(std::move(episode));
  // Each row holds its own copy of the list, since its play handler may run after the caller's
  // list is gone.
  auto queue = std::make_shared<const ItemList>(queue_in);
  const colorTokens& c = appColors();
  const appTables& t = tables();
  auto hovered = vesk::ui::NewSignal(false);
  double fraction = watchedFraction(*ep);
  // A position beyond the stated run time would otherwise draw a bar wider than the cover.
  fraction = std::min(fraction, 1.0);
  // Needs more than 1 % watched and a stored position: a fraction of 0.005 shows no bar, and
  // neither does an episode whose position is zero.
  const bool bar = fraction > 0.01 && ep->UserData.PlaybackPositionTicks > 0;
  Element row = vesk::ui::ButtonBase()
                    .Label(ep->Name)
                    .Style({s::Width(s::Percent(100)), s::Padding(10, 12), s::Radius(10),
                            s::Background(transparentColor()), s::Hover(s::Background(c.hoverBg)),
                            s::Pressed(s::Background(c.fillBg)), s::Gap(16), s::Align(s::Alignment::Center),
                            vesk::ui::Animate(t.colorTransition)})
                    .OnHover([hovered](bool on) { hovered.Set(on); })
                    .OnClick([this, ep] {
                      // An episode without an ID has no page to open, so the click does nothing.
                      if (!ep->ID.empty()) navigate("detail", ep->ID, "", true);
                    });
  vesk::ui::FocusRing(row, false);
  attachItemContextMenu(row, ep);
  row.Children([&] {
    vesk::ui::Box().Style({s::Width(176), s::Height(99), s::Radius(8), s::NoShrink(true)}).Children([&] {
      // The raw pointer may be null here; episodeCoverURL then returns an empty address, and the
      // television icon is passed along for the cover.
      asyncCover(episodeCoverURL(client.get(), *ep), 384, t.iconTV, 8);
      const std::string left = fmtRemaining(*ep);
      if (!left.empty()) {
        vesk::ui::Box()
            .Style({s::Position(s::PositionMode::Absolute), s::Top(6), s::Right(6), s::Padding(2, 6), s::Radius(5),
                    s::Background(t.cardChipBg), s::TextColor(s::Hex("#ffffff"))})
            .Children([&] {
              vesk::ui::Text(left).Style({s::FontSize(10), s::FontWeight(600), s::NoWrap(true)});
            });
      }
      if (bar) cardBottomProgress(fraction, 8);
      // Dereferenced only on the click; the captured shared pointers keep both the list and the
      // episode valid until then.
      coverPlayButton(hovered, [this, queue, ep] { playEpisodeWithQueue(*queue, *ep); });
    });
    // Takes the room left between the cover and the check mark. The zero minimum width lets it
    // shrink below the length of its texts, so a long title can't push the button out of the row.
    vesk::ui::Column().Style({s::Grow(1), s::Shrink(1), s::MinWidth(0), s::Gap(4)}).Children([&] {
      vesk::ui::Row()
          .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Gap(8), s::MinWidth(0)})
          .Children([&] {
            const std::string code = emby::EpisodeCode(*ep);
            if (!code.empty()) {
              vesk::ui::Text(code).Style(
                  {s::FontSize(12), s::FontWeight(600), s::TextColor(c.accent), s::NoShrink(true)});
            }
            vesk::ui::TooltipTruncated(vesk::ui::Text(ep->Name).Style({s::FontSize(14), s::FontWeight(600),
                                                                       s::TextColor(c.text), s::SingleLine(true),
                                                                       s::Shrink(1), s::MinWidth(0)}));
            // An empty growing box: it takes the free space, so that rating, date and run time end
            // up at the right edge whichever of them are present.
            vesk::ui::Box().Style({s::Grow(1)});
            if (ep->CommunityRating > 0) starRatingInline(ep->CommunityRating, 11.5f, c.textSecondary);
            const std::string premiere = fmtPremiere(*ep);
            if (!premiere.empty()) {
              vesk::ui::Text(premiere).Style({s::FontSize(11.5f), s::TextColor(c.textSecondary), s::NoShrink(true)});
            }
            const std::string runtime = fmtRuntime(ep->RunTimeTicks);
            if (!runtime.empty()) {
              vesk::ui::Text(runtime).Style(
                  {s::FontSize(12), s::FontWeight(500), s::TextColor(c.textSecondary), s::NoShrink(true)});
            }
          });
      if (!ep->Overview.empty()) {
        vesk::ui::Text(ep->Overview)
            .Style({s::FontSize(12.5f), s::LineHeight(1.45f), s::TextColor(c.textSecondary), s::MaxLines(2)});
      }
    });
    // Read once while the row is built. Colour and tooltip describe that moment and change only
    // when the row is built again.
    const bool played = ep->UserData.Played;
    Element toggle = roundButton(tr("Toggle Episode Watched", "切换已看状态"), 15,
                                 played ? t.favoriteColor : c.textTertiary)
                         .OnClick([this, ep] { togglePlayed(*ep); });
    vesk::ui::Tooltip(toggle, played ? tr("Watched (click to mark unwatched)", "已看（点击标记为未看）")
                                     : tr("Mark as Watched", "标记为已看"));
    toggle.Children([&] { vesk::ui::Icon(t.iconCheck).Style({s::FontSize(15), s::Width(15), s::Height(15)}); });
  });
}

// The heading, the season chips and the episode list each follow their own signals, so a page
// change rebuilds the list but leaves the season row alone.
void App::seriesEpisodesSection(const std::string& series_id) {
  const colorTokens& c = appColors();
  vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(14)}).Children([&] {
    vesk::ui::Row()
        .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween),
                s::Wrap(true), s::Gap(12)})
        .Children([&] {
          vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(10)}).Children([&] {
            sectionHeading(tr("Episodes", "剧集"));
            vesk::ui::Text([this] {
              // Counts the whole season whatever the filter and page are. Zero gives an empty
              // text, so no "0" shows before the episodes are there.
              const size_t n = detailEpisodes.Get().size();
              return n == 0 ? std::string() : fmt::format("{}", n);
            }).Style({s::FontSize(13), s::FontWeight(600), s::TextColor(c.textSecondary)});
          });
          vesk::ui::Dynamic([this, series_id] {
            const ItemList seasons = detailSeasons.Get();
            // Leaves the block empty, so only the heading remains in this row of the page.
            if (seasons.empty()) return;
            Element row = vesk::ui::Row().Style({s::Overflow(s::OverflowMode::ScrollX), s::Gap(6),
                                                 s::Align(s::Alignment::Center), s::MaxWidth(s::Percent(100))});
            // The scroll state is made inside the block, so a new list of seasons starts with a
            // fresh one.
            vesk::ui::TrackScroll(row, vesk::ui::NewScrollState());
            vesk::ui::Scrollbars(row, false);
            row.Children([&] {
              for (const ItemPtr& season : seasons) {
                // Entries are pointers and may be null; such a season gets no chip.
                if (!season) continue;
                const std::string id = season->ID;
                // The comparison reads the signal inside the pill's own condition, so choosing a
                // season recolours the chips without building the row again.
                Element chip = listPill(season->Name, 30, 14, [this, id] { return detailSeasonID.Get() == id; });
                chip.Style({s::Gap(6)}).OnClick([this, series_id, id] {
                  // The continue episode is looked up at the click, not when the chip is built, so
                  // a value that arrived in between is used.
                  selectSeasonWithTarget(series_id, id, detailNextEp.Peek());
                });
                chip.Children([&] {
                  vesk::ui::Text(season->Name).Style({s::FontSize(12.5f), s::FontWeight(600), s::NoWrap(true)});
                  // The badge is left out at zero, so a fully watched season shows its name alone.
                  if (season->UserData.UnplayedItemCount > 0) {
                    vesk::ui::Text(fmt::format("{}", season->UserData.UnplayedItemCount))
                        .Style({s::FontSize(11), s::FontWeight(600), s::Opacity(0.75f)});
                  }
                });
              }
            });
          });
        });
    // While loading, four placeholder rows stand in for the whole list, controls included; the
    // block below is the other branch.
    vesk::ui::Show([this] { return detailEpisodesLoading.Get(); }, [this] { episodesListSkeleton(4); },
                   [this] {
                     vesk::ui::Dynamic([this] {
                       // Reading the list, the filter and the page with Get ties this block to all
                       // three: setting any of them builds the controls and the rows again.
                       const ItemList all = detailEpisodes.Get();
                       const bool only_unplayed = detailEpOnlyUnplayed.Get();
                       const int64_t stored = detailEpPage.Get();
                       const colorTokens& k = appColors();
                       const appTables& t = tables();
                       // Tests the unfiltered list, so this text means the season has no episodes.
                       // A season emptied by the filter gets a different text further down.
                       if (all.empty()) {
                         vesk::ui::Text(tr("No episodes available for this season.", "本季暂无剧集。"))
                             .Style({s::FontSize(13), s::TextColor(k.textSecondary)});
                         return;
                       }
                       // From here on the clamped page is used rather than the stored one, which
                       // may be too high for a shorter list.
                       const episodePage pg = pageEpisodes(all, only_unplayed, stored);
                       const int64_t page = pg.page, pages = pg.pages;
                       // Only writes the signal; the surrounding block then draws the new page.
                       // Handlers copy this small lambda, which holds nothing but the App pointer.
                       auto go = [this](int64_t to) { detailEpPage.Set(to); };
                       // Compares the unfiltered total. If the filter cuts 60 episodes down to 3,
                       // the controls stay, and with them the button that turns the filter off;
                       // testing the filtered count would take it away.
                       if (pg.total > kEpisodesPerPage) {
                         vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(10)}).Children([&] {
                           vesk::ui::Row()
                               .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center),
                                       s::Justify(s::Alignment::SpaceBetween), s::Wrap(true), s::Gap(8)})
                               .Children([&] {
                                 vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(8)}).Children([&] {
                                   // The accent state comes from the signal, the check icon from
                                   // the value read at the top of the block, which is built again
                                   // when the filter changes.
                                   listPill(tr("Unplayed Episodes", "仅看未播剧集"), 28, 12,
                                            [this] { return detailEpOnlyUnplayed.Get(); })
                                       .OnClick([this] {
                                         detailEpOnlyUnplayed.Set(!detailEpOnlyUnplayed.Peek());
                                         // A page number of one list means nothing in the other,
                                         // so switching the filter starts from the first page.
                                         detailEpPage.Set(0);
                                       })
                                       .Children([&] {
                                         if (only_unplayed) {
                                           vesk::ui::Icon(t.iconCheck)
                                               .Style({s::FontSize(12), s::Width(12), s::Height(12)});
                                         }
                                         vesk::ui::Text(tr("Unwatched Only", "仅看未播"))
                                             .Style({s::FontSize(12), s::FontWeight(500), s::NoWrap(true)});
                                       });
                                   // Peek reads the value without tying the block to it, unlike
                                   // the Get calls at the top.
                                   const ItemPtr next = detailNextEp.Peek();
                                   // A missing continue episode goes in as null and yields no
                                   // target, so inside this branch next can be dereferenced.
                                   if (auto target = jumpTargetPage(all, next.get(), only_unplayed, page)) {
                                     const std::string code = emby::EpisodeCode(*next);
                                     const std::string label = code.empty()
                                                                   ? tr("Jump to Current", "跳转至当前进度")
                                                                   : trf("Jump to %s", "跳转至 %s", code);
                                     Element jump =
                                         vesk::ui::ButtonBase()
                                             .Label(label)
                                             .Style({s::Height(28), s::Padding(0, 12), s::Gap(5), s::Radius(999),
                                                     s::NoShrink(true), s::Align(s::Alignment::Center),
                                                     s::Justify(s::Alignment::Center),
                                                     s::Background(scaledAlpha(k.accent, 0.14f)),
                                                     s::TextColor(k.accent),
                                                     s::Hover(s::Background(scaledAlpha(k.accent, 0.22f))),
                                                     vesk::ui::Animate(t.colorTransition)})
                                             .OnClick([go, to = *target] { go(to); });
                                     vesk::ui::FocusRing(jump, false);
                                     jump.Children([&] {
                                       vesk::ui::Icon(t.iconPlay).Style({s::FontSize(11), s::Width(11), s::Height(11)});
                                       vesk::ui::Text(label).Style(
                                           {s::FontSize(12), s::FontWeight(600), s::NoWrap(true)});
                                     });
                                   }
                                 });
                                 vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(6)}).Children([&] {
                                   vesk::ui::Text(trf("Page %d / %d", "第 %d / %d 页", static_cast<int>(page + 1),
                                                      static_cast<int>(pages)))
                                       .Style({s::FontSize(12), s::TextColor(k.textSecondary)});
                                   // Shared by both arrows. It always builds the button, so the
                                   // layout doesn't move at the first or last page; there it is
                                   // only dimmed.
                                   auto arrow = [&](const std::string& label, const svgPtr& icon, bool can,
                                                    int64_t to) {
                                     // No side padding and a width equal to the height turn the
                                     // pill into a circle.
                                     Element b = listPill(label, 28, 0, nullptr);
                                     b.Style({s::Width(28), s::Opacity(can ? 1.0f : 0.35f)}).OnClick([go, can, to] {
                                       // Dimming doesn't stop clicks, so the handler checks again;
                                       // otherwise the first page would store -1.
                                       if (can) go(to);
                                     });
                                     b.Children([&] {
                                       vesk::ui::Icon(icon).Style({s::FontSize(14), s::Width(14), s::Height(14)});
                                     });
                                   };
                                   arrow(tr("Previous Episodes Page", "上一页"), t.iconChevronLeft, page > 0,
                                         page - 1);
                                   arrow(tr("Next Episodes Page", "下一页"), t.iconChevronRight, page + 1 < pages,
                                         page + 1);
                                 });
                               });
                           // With the filter on, a long season may fit on one page, and a single
                           // range chip would offer no choice.
                           if (pages >= 2) {
                             Element chips = vesk::ui::Row().Style({s::Width(s::Percent(100)),
                                                                    s::Overflow(s::OverflowMode::ScrollX), s::Gap(6),
                                                                    s::Padding(2, 0)});
                             vesk::ui::TrackScroll(chips, vesk::ui::NewScrollState());
                             vesk::ui::Scrollbars(chips, false);
                             chips.Children([&] {
                               for (int64_t i = 0; i < pages; ++i) {
                                 // The same half-open range as pageEpisodes computes, for every
                                 // page: with 50 shown and 24 a page the slices are 0 to 24, 24 to
                                 // 48 and 48 to 50.
                                 const int64_t from = i * kEpisodesPerPage;
                                 // Must be limited by the shown count, not the season's total,
                                 // because the slice is cut from the shown list and would
                                 // otherwise run past its end.
                                 const int64_t to = std::min(from + kEpisodesPerPage, pg.count);
                                 const ItemList slice(pg.shown.begin() + from, pg.shown.begin() + to);
                                 // Labels use the episodes' own numbers where they can, so under
                                 // the filter a chip may read 3–40 although it holds just 24
                                 // episodes.
                                 const std::string label = episodeRangeLabel(slice, from, to);
                                 const bool current = i == page;
                                 // Kept in a variable because the hover colour is derived from it,
                                 // so the current page's chip and the others each get a matching
                                 // one.
                                 const s::Color bg = current ? k.accent : k.card;
                                 Element chip =
                                     vesk::ui::ButtonBase()
                                         .Label("Episodes " + label)
                                         .Style({s::Height(26), s::Padding(0, 11), s::Radius(999), s::NoShrink(true),
                                                 s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                                                 s::Background(bg), s::TextColor(current ? k.onAccent : k.text),
                                                 s::Hover(s::Background(pillHoverColor(bg))),
                                                 vesk::ui::Animate(t.colorTransition)})
                                         .OnClick([go, i] { go(i); });
                                 vesk::ui::FocusRing(chip, false);
                                 chip.Children([&] {
                                   vesk::ui::Text(label).Style(
                                       {s::FontSize(11.5f), s::FontWeight(600), s::NoWrap(true)});
                                 });
                               }
                             });
                           }
                         });
                       }
                       // Reached only with the filter on, since the list itself isn't empty and
                       // the unfiltered view keeps every entry. It comes after the controls so
                       // that the filter can still be switched off.
                       if (pg.count == 0) {
                         vesk::ui::Text(tr("All episodes in this season are watched.", "本季所有剧集均已看完。"))
                             .Style({s::FontSize(13), s::TextColor(k.textSecondary), s::Padding(12, 0)});
                         return;
                       }
                       vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(4)}).Children([&] {
                         for (int64_t i = pg.start; i < pg.end; ++i) {
                           // The unfiltered view may hold null entries, which are skipped. The
                           // queue is the full season, not the filtered or visible part, so
                           // playback has the episodes of other pages too.
                           if (pg.shown[static_cast<size_t>(i)]) episodeRow(all, *pg.shown[static_cast<size_t>(i)]);
                         }
                       });
                       // A second pager under the rows, so that after reading a full page one
                       // needn't scroll back up; left out when there is just one page.
                       if (pages >= 2) {
                         vesk::ui::Row()
                             .Style({s::Width(s::Percent(100)), s::Padding(12, 0, 0, 0), s::Align(s::Alignment::Center),
                                     s::Justify(s::Alignment::SpaceBetween)})
                             .Children([&] {
                               const bool prev = page > 0, next = page + 1 < pages;
                               pillButton(t.iconChevronLeft, tr("Previous", "上一页"), k.card, k.text)
                                   .Style({s::Height(32), s::Padding(0, 14), s::Opacity(prev ? 1.0f : 0.38f)})
                                   .OnClick([go, prev, page] {
                                     // The button stays clickable while dimmed, so the bound is
                                     // tested here as well.
                                     if (prev) go(page - 1);
                                   });
                               // The start is zero-based and the end exclusive, so only the start
                               // needs 1 added: 24 and 48 of 50 read "Showing 25–48 of 50
                               // episodes". The total is the filtered count, in line with the
                               // range.
                               vesk::ui::Text(trf("Showing %d–%d of %d episodes", "第 %d–%d 集，共 %d 集",
                                                  static_cast<int>(pg.start + 1), static_cast<int>(pg.end),
                                                  static_cast<int>(pg.count)))
                                   .Style({s::FontSize(12.5f), s::TextColor(k.textSecondary)});
                               pillButton(t.iconChevronRight, tr("Next", "下一页"), k.card, k.text)
                                   .Style({s::Height(32), s::Padding(0, 14), s::Opacity(next ? 1.0f : 0.38f)})
                                   .OnClick([go, next, page] {
                                     if (next) go(page + 1);
                                   });
                             });
                       }
                     });
                   });
  });
}

}  // namespace orvan::app
