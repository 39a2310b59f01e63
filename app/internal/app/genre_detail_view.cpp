// The genre detail page: the titles of the open genre as a grid of posters
// under a header with the genre's dimmed backdrop, its name and a filter bar.
// The controls write their App signals and reload through the genre loader;
// only Retry forces a reload past the cache.
#include <string>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/genres_view.h"
#include "app/internal/app/library_view.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/grid_view.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/painter.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"
#include "framework/ui/theme.h"
#include "framework/ui/tooltip.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

// Nested Show regions decide what fills the body: loading comes before an error, an error before
// the empty state, and that before the grid. The header stands outside them, so its controls stay
// usable while titles load or after a load has failed.
void App::genreDetailView() {
  const appTables& t = tables();
  // The segmented control works with an index while App keeps a text, so the index is seeded once
  // from the filter. Peek reads it without subscribing this build to later changes.
  auto media_index = vesk::ui::NewSignal(mediaFilterIndex(genreDetailFilter.Peek()));
  auto sort_label = vesk::ui::NewSignal(sortFieldToLabel(genreDetailSort.Peek()));
  // The select writes only sort_label; this watcher turns a changed label into a field and its
  // order. Both are set before the load, so one choice makes one reload with a matching pair:
  // "Title" gives SortName with Ascending, "Rating" gives CommunityRating with Descending.
  watchChanges([sort_label] { return sort_label.Get(); },
               [this](const std::string& now, const std::string&) {
                 const auto [field, order] = sortForLabel(now);
                 genreDetailSort.Set(field);
                 genreDetailOrder.Set(order);
                 loadGenreDetail(false);
               });
  vesk::ui::Column().Style({t.fillParent}).Children([&] {
    vesk::ui::Box()
        .Style({s::Width(s::Percent(100)), s::Overflow(s::OverflowMode::Clip), s::NoShrink(true)})
        .Children([&] {
          // Reading genreDetailActive inside Dynamic rebuilds just the backdrop when the genre
          // changes. It is built before the header so that the header's text is painted over it.
          vesk::ui::Dynamic([this] {
            const std::string url = genreDetailActive.Get().BackdropURL;
            if (url.empty()) return;
            genreHeroBackdrop(url);
          });
          genreDetailHeader(media_index, sort_label);
        });
    // Grow(1) gives the body the height the header leaves over, and MinHeight(0) lets it be
    // smaller than its content, so a long list cannot stretch the page.
    vesk::ui::Box().Style({s::Grow(1), s::Width(s::Percent(100)), s::MinHeight(0)}).Children([&] {
      // Loading is tested first, so an error or a list left from the load before stays hidden
      // while a new one runs.
      vesk::ui::Show(
          [this] { return genreDetailLoading.Get(); },
          [this] { posterGridSkeleton(tr("Loading titles…", "正在加载影片…")); },
          [this] {
            vesk::ui::Show(
                [this] { return !genreDetailErr.Get().empty(); },
                [this] {
                  vesk::ui::Column()
                      .Style({tables().fillParent, s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                              s::Gap(12)})
                      .Children([&] {
                        vesk::ui::Text(genreDetailErr).Style({s::TextColor(appColors().textSecondary)});
                        // Passing true skips the cached answer, whereas the filter and sort
                        // controls pass false and may be served from the cache.
                        pillButton(tables().iconRefresh, tr("Retry", "重试"), appColors().accent,
                                   appColors().onAccent)
                            .OnClick([this] { loadGenreDetail(true); });
                      });
                },
                [this] {
                  vesk::ui::Show([this] { return genreDetailItems.Get().empty(); },
                                 [this] {
                                   emptyState(tables().iconMovies, tr("No titles in this genre", "该分类暂无内容"),
                                              tr("Try switching media type or clearing filters.",
                                                 "请尝试切换媒体类型或清除筛选条件。"));
                                 },
                                 [this] { genreDetailGrid(); });
                });
          });
    });
  });
}

// Stacks two layers over the parent's area: the blurred picture at 28 percent opacity, then a
// gradient that keeps the header readable. Both let pointer input through.
void App::genreHeroBackdrop(const std::string& url) {
  // The image cache's blurred rendition stands for a blur over the dimmed
  // picture: the same look, made once off the UI thread and kept in memory.
  Element picture = vesk::ui::Box().Style({tables().coverParent, s::Opacity(0.28f)});
  vesk::ui::PassThrough(picture, true);
  // Size 1280 and radius 5 are part of the cache lookup. Code that peeks for this same picture,
  // such as the golden test, has to use the same pair.
  picture.Children([&] { asyncBlurredCover(url, 1280, 5); });
  Element shade = vesk::ui::Box().Style({tables().coverParent});
  vesk::ui::PassThrough(shade, true);
  if (shade.node()) {
    shade.eng()->x(shade.id).draw = [](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
      // The theme is read at each paint, not when the page is built, so the gradient follows the
      // theme the painter carries. A painter without an environment or theme gets the light
      // gradient.
      const bool dark = p.e && p.e->theme && p.e->theme->Dark;
      const appTables& t = tables();
      p.FillGradient(dark ? t.genreHeroScrimDark : t.genreHeroScrimLight, box.X, box.Y, box.W, box.H, 0);
    };
  }
}

// Both signals come from genreDetailView. The segment's handler stores the filter and reloads by
// itself, while the select only writes sort_label and leaves the reload to the watcher there.
void App::genreDetailHeader(vesk::reactive::Signal<int> media_index, vesk::reactive::Signal<std::string> sort_label) {
  const colorTokens& c = appColors();
  vesk::ui::Row()
      .Style({s::Width(s::Percent(100)), s::Padding(58, 40, 16, 40), s::Align(s::Alignment::End),
              s::Justify(s::Alignment::SpaceBetween), s::Gap(16), s::Wrap(true)})
      .Children([&] {
        vesk::ui::Column().Style({s::Gap(4), s::Shrink(1), s::MinWidth(0)}).Children([&] {
          vesk::ui::Text([this] {
            // A total of 0 falls back to the number of loaded items: total 0 with 3 items reads as
            // 3 titles, while total 240 with 2 items loaded reads as 240.
            const int64_t total = genreDetailTotal.Get();
            const int64_t n = total != 0 ? total : static_cast<int64_t>(genreDetailItems.Get().size());
            return tr("GENRE", "类型") + " · " + fmtTitleCount(n);
          }).Style({s::FontSize(11.5f), s::FontWeight(600), s::TextColor(c.textSecondary), s::LetterSpacing(0.4f)});
          vesk::ui::Text([this] {
            const std::string name = genreDisplayName(genreDetailActive.Get());
            return name.empty() ? tr("Genre", "类型") : name;
          }).Style({s::FontSize(30), s::FontWeight(700), s::LetterSpacing(-0.6f), s::TextColor(c.text),
                    s::SingleLine(true)});
        });
        vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(8), s::Wrap(true)}).Children([&] {
          segmentedControl(
              media_index, tr("Media Type", "媒体类型"),
              [this](int index) {
                // This mapping must keep the order of the three labels below and agree with
                // mediaFilterIndex, which turns the stored text back into an index when the page
                // is next built.
                genreDetailFilter.Set(index == 1 ? "Movie" : index == 2 ? "Series" : "all");
                loadGenreDetail(false);
              },
              {tr("All", "全部"), tr("Movies", "电影"), tr("TV Shows", "剧集")});
          filterPill(tr("Unplayed", "未观看"), genreDetailUnplay)
              .OnClick([this] {
                // The flag is flipped before the load, because the loader takes no filter argument
                // and is called right after.
                genreDetailUnplay.Set(!genreDetailUnplay.Peek());
                loadGenreDetail(false);
              })
              .Children([&] {
                vesk::ui::Show([this] { return genreDetailUnplay.Get(); },
                               [] { vesk::ui::Icon(tables().iconCheck).Style({pillIconLook()}); });
                vesk::ui::Text(tr("Unplayed", "未观看")).Style({pillTextLook()});
              });
          filterPill(tr("Favorites Filter", "仅看收藏"), genreDetailFav)
              .OnClick([this] {
                genreDetailFav.Set(!genreDetailFav.Peek());
                loadGenreDetail(false);
              })
              .Children([&] {
                vesk::ui::Icon([this] {
                  return genreDetailFav.Get() ? tables().iconHeartFilled : tables().iconHeart;
                }).Style({pillIconLook()});
                vesk::ui::Text(tr("Favorites", "收藏")).Style({pillTextLook()});
              });
          styledSelect(sort_label, sortFieldOptions(), tr("Sort By", "排序方式"), 148);
          // The button writes genreDetailOrder itself; the callback only has to start the reload.
          sortOrderButton(genreDetailOrder, [this] { loadGenreDetail(false); });
        });
      });
}

// Items are keyed by ID, and a null item gets an empty key and an empty label instead of being
// dereferenced. The grid takes the list signal itself, so it follows a reload.
void App::genreDetailGrid() {
  auto& grid = vesk::ui::GridView(
      genreDetailItems, [](const ItemPtr& it) { return it ? it->ID : std::string(); },
      [this](vesk::ui::ListRow, const ItemPtr& it) { posterCardCore(true, 160, 240, it); });
  // The card is built for 160 by 240, so the cell leaves 4 across and 54 down around that size. A
  // change to one pair of numbers needs a look at the other.
  grid.CellSize(164, 294)
      .Select(genreDetailSelID)
      .OnActivate([this](const ItemPtr& it) {
        // A null item or one without an ID has no detail page to open, so activating it leaves the
        // route as it is.
        if (it && !it->ID.empty()) navigate("detail", it->ID, "", true);
      })
      .ItemLabel([](const ItemPtr& it) { return it ? it->Name : std::string(); });
  grid.Label(tr("Genre titles grid", "类型影片网格"));
  grid.Style({tables().fillParent, s::Padding(8, 40, 40, 40), s::Gap(20)});
}

}  // namespace orvan::app
