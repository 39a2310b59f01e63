// The search page: what the search loader found for the sidebar's query or a
// person, under a header that names the search and a type filter. The page only
// reads the search signals; the filter and the person chips rerun the search
// through the loader.
#include <string>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/search_view.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/backend.h"
#include "framework/base/str_util.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/grid_view.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/regions.h"
#include "framework/ui/scrolling.h"
#include "framework/ui/text_node.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

// The numbers are positions in the segmented control's label list and must match its order and
// searchFilterFor. A filter not listed here, such as "bogus", shows as position 0, All.
int searchFilterIndex(const std::string& filter) {
  if (filter == "Movie") return 1;
  if (filter == "Series") return 2;
  if (filter == "Episode") return 3;
  return 0;
}

const char* searchFilterFor(int index) {
  switch (index) {
    case 1:
      return "Movie";
    case 2:
      return "Series";
    case 3:
      return "Episode";
    default:
      return "all";
  }
}

// Returns an empty string when the item has no primary picture, which personChip takes as the sign
// to draw an initial.
std::string primaryTag(const emby::BaseItem& it) {
  auto tag = it.ImageTags.find("Primary");
  return tag == it.ImageTags.end() ? std::string() : tag->second;
}

}  // namespace

std::string personInitial(std::string_view name) {
  if (vesk::TrimSpace(name).empty()) return "?";
  return userInitial(name);
}

// Builds the page once. What changes later is inside closures that read signals with Get and so
// run again by themselves, while this function does not.
void App::searchView() {
  const colorTokens& c = appColors();
  const appTables& t = tables();
  // Peek reads the filter without subscribing whatever is building the page to it; later changes
  // arrive through the watcher below.
  auto filter_index = vesk::ui::NewSignal(searchFilterIndex(searchFilter.Peek()));
  // Created here and not inside the grid's branch, so the selection outlives the grid, which is
  // taken down while a search is loading and built again afterwards.
  auto result_selection = vesk::ui::NewSignal(std::string());
  // A person search started while the page is shown searches every type: the
  // control follows, so that it shows the types searched and choosing the one
  // it showed before searches that one again.
  watchChanges([this] { return searchFilter.Get(); },
               [filter_index](const std::string& now, const std::string&) {
                 filter_index.Set(searchFilterIndex(now));
               });
  vesk::ui::Column().Style({t.fillParent}).Children([&] {
    vesk::ui::Row()
        .Style({s::Width(s::Percent(100)), s::Padding(58, 40, 16, 40), s::Align(s::Alignment::End),
                s::Justify(s::Alignment::SpaceBetween), s::Gap(16), s::NoShrink(true)})
        .Children([&] {
          vesk::ui::Column().Style({s::Gap(4), s::Shrink(1), s::MinWidth(0)}).Children([&] {
            vesk::ui::Text([this] {
              // All three signals are read before the first return, so the line follows each of
              // them whichever branch is taken. The person is tested first because a person search
              // also puts the name into searchQuery: twelve titles then give "CAST & CREW · 12
              // RESULTS".
              const bool person = !vesk::TrimSpace(searchPersonName.Get()).empty();
              const bool query = !vesk::TrimSpace(searchQuery.Get()).empty();
              const int64_t n = static_cast<int64_t>(searchItems.Get().size());
              if (person) return tr("CAST & CREW", "演职人员") + " · " + fmtResultCount(n);
              if (query) return fmtResultCount(n);
              return tr("SEARCH", "搜索");
            }).Style({s::FontSize(11.5f), s::FontWeight(600), s::TextColor(c.textSecondary), s::LetterSpacing(0.4f)});
            vesk::ui::Text([this] {
              const std::string q(vesk::TrimSpace(searchQuery.Get()));
              // The query is an argument of the format, never the format.
              return q.empty() ? tr("Search", "搜索") : trf("Results for “%s”", "“%s”的搜索结果", q);
            }).Style({s::FontSize(30), s::FontWeight(700), s::LetterSpacing(-0.6f), s::TextColor(c.text),
                      s::SingleLine(true)});
          });
          // The callback also has to cope with the watcher moving filter_index. A person chip sets
          // the filter to "all", the watcher moves the control to 0, and the callback finds "all"
          // already set and returns, so one click sends one search and not two.
          segmentedControl(
              filter_index, tr("Search filter", "搜索筛选"),
              [this](int index) {
                // Following the filter set elsewhere is no new choice.
                if (searchFilter.Peek() == searchFilterFor(index)) return;
                // The filter must be written before runSearch, which takes no argument and finds
                // the choice in the signal.
                searchFilter.Set(searchFilterFor(index));
                runSearch();
              },
              {tr("All", "全部"), tr("Movies", "电影"), tr("TV Shows", "剧集"), tr("Episodes", "单集")});
        });
    // The row stands outside the loading switch further down, so it has to test searchLoading
    // itself; without that, the people of the last search would stay above the skeleton.
    vesk::ui::Show([this] { return !searchLoading.Get() && !searchPeople.Get().empty(); }, [this] { searchPeopleRow(); });
    vesk::ui::Box().Style({s::Grow(1), s::Width(s::Percent(100)), s::MinHeight(0)}).Children([&] {
      // The nested conditions are tried in a fixed order: loading, then nothing searched for, then
      // nothing found, then the grid. Loading comes first so that results not yet in are never
      // announced as no matches.
      vesk::ui::Show(
          [this] { return searchLoading.Get(); },
          [this] { posterGridSkeleton(tr("Searching…", "正在搜索…")); },
          [this, result_selection] {
            vesk::ui::Show(
                [this] {
                  return vesk::TrimSpace(searchQuery.Get()).empty() && vesk::TrimSpace(searchPersonName.Get()).empty();
                },
                [this] {
                  emptyState(tables().iconSearch, tr("Search your library", "搜索媒体库"),
                             tr("Type in the sidebar search box or press Cmd/Ctrl+F from anywhere.",
                                "在左侧搜索框输入关键词，或随时按 Cmd/Ctrl+F 快速搜索。"));
                },
                [this, result_selection] {
                  // People count as a match: with two people and no titles the page shows an empty
                  // grid under the people row, not a message that would contradict the row.
                  vesk::ui::Show([this] { return searchItems.Get().empty() && searchPeople.Get().empty(); },
                                 [this] {
                                   emptyState(tables().iconSearch, tr("No matches found", "未找到匹配结果"),
                                              tr("Try a different title or clear the category filter.",
                                                 "请尝试其他关键词或切换分类筛选。"));
                                 },
                                 [this, result_selection] { searchResultGrid(result_selection); });
                });
          });
    });
  });
}

void App::searchPeopleRow() {
  const colorTokens& c = appColors();
  vesk::ui::Column()
      .Style({s::Width(s::Percent(100)), s::Padding(0, 40, 12, 40), s::Gap(8), s::NoShrink(true)})
      .Children([&] {
        vesk::ui::Text(tr("People", "演职人员"))
            .Style({s::FontSize(13), s::FontWeight(600), s::TextColor(c.textSecondary)});
        // Only this part is rebuilt when the people change; the heading above stays. The list is
        // copied, so the loop does not depend on the signal keeping its value.
        vesk::ui::Dynamic([this] {
          const ItemList people = searchPeople.Get();
          Element row = vesk::ui::Row().Style({s::Width(s::Percent(100)), s::Overflow(s::OverflowMode::ScrollX),
                                               s::Gap(10), s::Align(s::Alignment::Center)});
          vesk::ui::Scrollbars(row, false);
          row.Children([&] {
            for (const ItemPtr& p : people) {
              // The list holds pointers, and a null one is skipped before personChip dereferences
              // it.
              if (p) personChip(*p);
            }
          });
        });
      });
}

void App::personChip(const emby::BaseItem& person) {
  const colorTokens& c = appColors();
  const std::string tag = primaryTag(person);
  // The click handler captures this copy. The person reference belongs to the list, which
  // openPersonSearch empties, so a captured reference would dangle.
  emby::Person who{person.ID, person.Name, "", "", tag};
  Element chip = vesk::ui::ButtonBase()
                     .Label(person.Name)
                     .Style({s::Padding(6, 12, 6, 6), s::Radius(999), s::NoShrink(true),
                             s::Align(s::Alignment::Center), s::Gap(8), s::Background(c.card), s::TextColor(c.text),
                             s::Hover(s::Background(c.fillBg)), s::Pressed(s::Scale(0.96f)),
                             vesk::ui::Animate(tables().pillTransition)})
                     .OnClick([this, who] { openPersonSearch(who); });
  vesk::ui::FocusRing(chip, false);
  chip.Children([&] {
    vesk::ui::Box()
        .Style({s::Width(28), s::Height(28), s::Radius(999), s::NoShrink(true), s::Overflow(s::OverflowMode::Clip),
                s::Background(c.hoverBg), s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center)})
        .Children([&] {
          // The address needs both the id and the tag, and building it needs a client. Without an
          // id the path would have an empty segment, so such a person gets the initial even with a
          // tag.
          if (!tag.empty() && !person.ID.empty() && client) {
            // The picture is asked for at 96 pixels for a circle of 28 units, which keeps it sharp
            // on displays scaled up to three times.
            asyncCover(client->ImageURL(person.ID, "Primary", tag, 96, 96), 96, nullptr, 999);
          } else {
            vesk::ui::Text(personInitial(person.Name))
                .Style({s::FontSize(12), s::FontWeight(600), s::TextColor(c.textSecondary)});
          }
        });
    vesk::ui::Text(person.Name).Style({s::FontSize(12.5f), s::FontWeight(500), s::NoWrap(true)});
  });
}

// The grid is bound to searchItems and follows it without being rebuilt. Items are told apart by
// ID, which is also what the selection holds, so a selected title stays selected when it turns up
// at another position.
void App::searchResultGrid(vesk::reactive::Signal<std::string> selection) {
  auto& grid = vesk::ui::GridView(
      searchItems, [](const ItemPtr& it) { return it ? it->ID : std::string(); },
      [this](vesk::ui::ListRow, const ItemPtr& it) { posterCardCore(true, 160, 240, it); });
  // The cell must be larger than the 160 by 240 given to posterCardCore; it leaves 4 across and 54
  // down. Change the two together.
  grid.CellSize(164, 294)
      .Select(selection)
      .OnActivate([this](const ItemPtr& it) {
        if (it) openItem(*it);
      })
      .ItemLabel([](const ItemPtr& it) { return it ? it->Name : std::string(); });
  grid.Label(tr("Search results", "搜索结果"));
  grid.Style({tables().fillParent, s::Padding(8, 40, 40, 40), s::Gap(20)});
}

}  // namespace orvan::app
