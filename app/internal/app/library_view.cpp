// The library page of a library or of the favourites: a header counting the
// titles with the filter bar, and one state below it (skeleton, error with
// Retry, empty, or a grid of poster or landscape cards). The page never asks
// the server: its controls write App signals and reload through the loader.
#include <string>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/library_view.h"
#include "app/internal/app/themes.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/grid_view.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/text_node.h"
#include "framework/ui/tooltip.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

// One choice of the sort control: its label in both languages, and the field and direction that
// choosing it writes to libSort and libSortOrder.
struct sortRow {
  const char* en;
  const char* zh;
  const char* field;
  const char* order;
};

// sortFieldToLabel picks rows by position, so a row that is inserted or moved here needs its
// indexes changed as well.
constexpr sortRow kSortRows[] = {
    {"Title", "标题", "SortName", "Ascending"},
    {"Date Added", "添加日期", "DateCreated", "Descending"},
    {"Release Year", "发行年份", "PremiereDate", "Descending"},
    {"Rating", "评分", "CommunityRating", "Descending"},
    {"Runtime", "时长", "Runtime", "Descending"},
};

}  // namespace

// Accepts a label in either language whatever the current one is, so a label made before a
// language change still resolves: "评分" and "Rating" both give CommunityRating, Descending. An
// unknown label sorts by title, ascending.
std::pair<std::string, std::string> sortForLabel(std::string_view label) {
  for (const sortRow& r : kSortRows) {
    if (label == r.en || label == r.zh) return {r.field, r.order};
  }
  return {"SortName", "Ascending"};
}

// A majority vote over the primary image tags: true when video thumbnails are at least as many as
// other images. Null items and items without a primary tag don't vote.
bool landscapeLibrary(const ItemList& items) {
  static const std::string kPrimary = "Primary";
  int64_t thumbs = 0, others = 0;
  const int64_t n = static_cast<int64_t>(items.size());
  for (int64_t i = 0; i < n; ++i) {
    // A large library is decided long before its end once the items left
    // could no longer turn the count.
    const int64_t left = n - i;
    // Here left still counts the current item. Of 100 items, if the first 51 are all others, the
    // loop stops at i = 51, since the 49 left can't catch up. This test is strict because a tie
    // goes to landscape.
    if (others > thumbs + left) return false;
    // The mirror case may stop on equality: 50 thumbnails at the start of 100 items already win at
    // i = 50, as the other 50 could at best tie.
    if (thumbs >= 1 && thumbs >= others + left) return true;
    const ItemPtr& it = items[static_cast<size_t>(i)];
    if (!it) continue;
    auto tag = it->ImageTags.find(kPrimary);
    if (tag == it->ImageTags.end() || tag->second.empty()) continue;
    if (isVideoThumbTag(tag->second)) {
      ++thumbs;
    } else {
      ++others;
    }
  }
  // Without the first condition a list with no votes, such as an empty one, would tie at 0 to 0
  // and come out as landscape.
  return thumbs >= 1 && thumbs >= others;
}

std::vector<std::string> App::sortFieldOptions() {
  std::vector<std::string> out;
  const bool zh = isZHPeek();
  for (const sortRow& r : kSortRows) out.emplace_back(zh ? r.zh : r.en);
  return out;
}

// The way back from a stored field to its label. ProductionYear shares the release year row,
// though sortForLabel answers PremiereDate for that label. An unknown field shows as the title
// row.
std::string App::sortFieldToLabel(std::string_view field) {
  const sortRow* row = &kSortRows[0];
  if (field == "DateCreated") row = &kSortRows[1];
  if (field == "PremiereDate" || field == "ProductionYear") row = &kSortRows[2];
  if (field == "CommunityRating") row = &kSortRows[3];
  if (field == "Runtime") row = &kSortRows[4];
  return isZHPeek() ? row->zh : row->en;
}

// A filter pill of the bar: accent while |on|, neutral otherwise.
Element filterPill(const std::string& label, vesk::reactive::Signal<bool> on) {
  const colorTokens& c = appColors();
  // The pill comes back without a click handler or children, and both callers add their own. The
  // When entry follows the signal, so a change of the filter recolours the pill without building
  // it again.
  Element pill = vesk::ui::ButtonBase()
                     .Label(label)
                     .Style({s::Height(32), s::Padding(0, 12), s::Gap(6), s::Radius(999), s::NoShrink(true),
                             s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                             s::Background(c.card), s::TextColor(c.text), s::Hover(s::Background(c.fillBg)),
                             s::When(on, s::Background(c.accent), s::TextColor(c.onAccent)),
                             s::Pressed(s::Scale(0.96f)), vesk::ui::Animate(tables().pillTransition)});
  vesk::ui::FocusRing(pill, false);
  return pill;
}

// Built on first use and then shared by the pills, so it holds only fixed sizes. A colour from
// appColors() would stay as it was on that first call.
const s::Attr& pillTextLook() {
  static const s::Attr a = s::Of(s::FontSize(12.5f), s::FontWeight(500), s::NoWrap(true));
  return a;
}

const s::Attr& pillIconLook() {
  static const s::Attr a = s::Of(s::FontSize(13), s::Width(13), s::Height(13), s::NoShrink(true));
  return a;
}


// Builds the page once and leaves later changes to the signals it reads. The controls write their
// signal first and call reloadActiveLibrary after it, and the nested Shows pick the state to
// display from libLoading, libErr and libItems.
void App::libraryView(const std::string& title, bool favorites) {
  const colorTokens& c = appColors();
  const appTables& t = tables();
  // The select works on display labels, while the App keeps a field and a direction. This local
  // signal joins the two: it starts from the current field, and the watcher below translates each
  // change back.
  auto sort_label = vesk::ui::NewSignal(sortFieldToLabel(libSort.Peek()));
  watchChanges([sort_label] { return sort_label.Get(); },
               [this](const std::string& now, const std::string&) {
                 // Choosing a field also resets the direction to that row's default: after an
                 // ascending title sort, picking Rating gives Descending. Both signals are set
                 // before the one reload.
                 const auto [field, order] = sortForLabel(now);
                 libSort.Set(field);
                 libSortOrder.Set(order);
                 reloadActiveLibrary();
               });
  vesk::ui::Column().Style({t.fillParent}).Children([&] {
    vesk::ui::Row()
        .Style({s::Width(s::Percent(100)), s::Padding(58, 40, 16, 40), s::Align(s::Alignment::End),
                s::Justify(s::Alignment::SpaceBetween), s::Gap(16), s::Wrap(true), s::NoShrink(true)})
        .Children([&] {
          vesk::ui::Column().Style({s::Gap(4)}).Children([&] {
            vesk::ui::Text([this] {
              // A total of 0 falls back to the number of items loaded: with libTotal at 0 and 12
              // items the header counts 12.
              const int64_t total = libTotal.Get();
              return fmtTitleCount(total != 0 ? total : static_cast<int64_t>(libItems.Get().size()));
            }).Style({s::FontSize(11.5f), s::FontWeight(600), s::TextColor(c.textSecondary), s::LetterSpacing(0.4f)});
            vesk::ui::Text(title).Style(
                {s::FontSize(30), s::FontWeight(700), s::LetterSpacing(-0.6f), s::TextColor(c.text)});
          });
          vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(8), s::Wrap(true)}).Children([&] {
            filterPill(tr("Unplayed", "未观看"), libOnlyUnplayed)
                .OnClick([this] {
                  libOnlyUnplayed.Set(!libOnlyUnplayed.Peek());
                  reloadActiveLibrary();
                })
                .Children([&] {
                  vesk::ui::Show([this] { return libOnlyUnplayed.Get(); },
                                 [] {
                                   vesk::ui::Icon(tables().iconCheck)
                                       .Style({pillIconLook()});
                                 });
                  vesk::ui::Text(tr("Unplayed", "未观看")).Style({pillTextLook()});
                });
            // The favourites page leaves out this pill, as its titles are favourites already.
            if (!favorites) {
              filterPill(tr("Favorites Filter", "仅看收藏"), libOnlyFav)
                  .OnClick([this] {
                    libOnlyFav.Set(!libOnlyFav.Peek());
                    reloadActiveLibrary();
                  })
                  .Children([&] {
                    vesk::ui::Icon([this] { return libOnlyFav.Get() ? tables().iconHeartFilled : tables().iconHeart; })
                        .Style({pillIconLook()});
                    vesk::ui::Text(tr("Favorites", "收藏")).Style({pillTextLook()});
                  });
            }
            styledSelect(sort_label, sortFieldOptions(), tr("Sort By", "排序方式"), 148);
            // Changes only the direction. It writes libSortOrder directly and doesn't pass through
            // sort_label, so the row's default isn't applied again.
            sortOrderButton(libSortOrder, [this] { reloadActiveLibrary(); });
          });
        });
    vesk::ui::Box().Style({s::Grow(1), s::Width(s::Percent(100)), s::MinHeight(0)}).Children([&] {
      // The nesting sets the priority: loading hides an error, an error hides the empty state, and
      // only a non-empty list reaches the grid. An old error or list therefore stays out of sight
      // while libLoading is true. The branches copy title because they can be built after
      // libraryView has returned, when its reference parameter may be gone.
      vesk::ui::Show(
          [this] { return libLoading.Get(); },
          [this, title] { posterGridSkeleton(trf("Loading %s…", "正在加载%s…", title)); },
          [this, title, favorites] {
            vesk::ui::Show(
                [this] { return !libErr.Get().empty(); }, [this] { libraryError(); },
                [this, title, favorites] {
                  vesk::ui::Show(
                      [this] { return libItems.Get().empty(); },
                      [this, favorites] {
                        if (favorites) {
                          emptyState(tables().iconHeart, tr("No favorites yet", "暂无收藏"),
                                     tr("Mark movies or shows with the heart button to see them here.",
                                        "点击心形按钮收藏影片后，它们将显示在这里。"));
                        } else {
                          emptyState(tables().iconMovies, tr("No items found", "暂无内容"),
                                     tr("Try clearing filters or refreshing this library.",
                                        "请尝试清除筛选条件或刷新此媒体库。"));
                        }
                      },
                      [this, title] {
                        // The card shape is decided from the loaded items, so a reload that
                        // changes the majority swaps one grid for the other.
                        vesk::ui::Show([this] { return landscapeLibrary(libItems.Get()); },
                                       [this, title] { libraryGrid(title, true); },
                                       [this, title] { libraryGrid(title, false); });
                      });
                });
          });
    });
  });
}

void App::libraryError() {
  vesk::ui::Column()
      .Style({tables().fillParent, s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center), s::Gap(12)})
      .Children([&] {
        vesk::ui::Text(libErr).Style({s::TextColor(appColors().textSecondary)});
        // Retry runs the same reload as the filters, with their current values. A null icon makes
        // this a text-only pill.
        pillButton(nullptr, tr("Retry", "重试"), appColors().accent, appColors().onAccent).OnClick([this] {
          reloadActiveLibrary();
        });
      });
}

// Posters are 160 by 240, a ratio of 2:3, and landscape cards 252 by 142, close to 16:9. The cells
// are higher than the cards by 54 and 58, so change the two pairs of sizes together.
void App::libraryGrid(const std::string& title, bool landscape) {
  const float min_w = landscape ? 260 : 164, cell_h = landscape ? 200 : 294;
  const float card_w = landscape ? 252 : 160, card_h = landscape ? 142 : 240;
  // Rows are keyed by item ID. A null item gets an empty key here and an empty label below, and
  // activating it does nothing.
  auto& grid = vesk::ui::GridView(
      libItems, [](const ItemPtr& it) { return it ? it->ID : std::string(); },
      [this, card_w, card_h](vesk::ui::ListRow, const ItemPtr& it) { posterCardCore(true, card_w, card_h, it); });
  grid.CellSize(min_w, cell_h)
      .Select(libSelectedID)
      .OnActivate([this](const ItemPtr& it) {
        if (it) openItem(*it);
      })
      .ItemLabel([](const ItemPtr& it) { return it ? it->Name : std::string(); });
  grid.Label(title + " grid");
  grid.Style({tables().fillParent, s::Padding(8, 40, 40, 40), s::Gap(20)});
}

// The caller must pass a callable changed: it is moved into the click handler and called there
// without a check. It runs after the new order is set, so it can read that value.
void App::sortOrderButton(Signal<std::string> order, std::function<void()> changed) {
  const colorTokens& c = appColors();
  Element button = vesk::ui::ButtonBase()
                       .Label(tr("Sort Order", "排序方向"))
                       .Style({s::Width(32), s::Height(32), s::Radius(999), s::NoShrink(true),
                               s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                               s::Background(c.card), s::TextColor(c.text), s::Hover(s::Background(c.fillBg)),
                               s::Pressed(s::Scale(0.92f)), vesk::ui::Animate(tables().buttonTransition)})
                       .OnClick([order, changed = std::move(changed)] {
                         // Anything other than "Descending" counts as ascending, so an empty order
                         // becomes "Descending" on the first click. The tooltip and the arrow
                         // below use the same test and agree with it.
                         order.Set(order.Peek() == "Descending" ? "Ascending" : "Descending");
                         changed();
                       });
  vesk::ui::FocusRing(button, false);
  // Given as a function so that the text follows the order; a plain string would keep the
  // direction that held when the button was built.
  vesk::ui::Tooltip(button, std::function<std::string()>([this, order] {
                      return order.Get() == "Descending"
                                 ? tr("Descending (click for Ascending)", "降序（点击切换为升序）")
                                 : tr("Ascending (click for Descending)", "升序（点击切换为降序）");
                    }));
  button.Children([&] {
    vesk::ui::Icon([order] { return order.Get() == "Descending" ? tables().iconArrowDown : tables().iconArrowUp; })
        .Style({s::FontSize(14), s::Width(14), s::Height(14)});
  });
}

}  // namespace orvan::app
