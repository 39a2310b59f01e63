// The signed-in shell: the sidebar, the routed page area with its top bar,
// and the home page.
#include <chrono>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/shell_parts.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "framework/base/str_util.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/plugins/glass/blur.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/materials.h"
#include "framework/ui/motion_animated.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_live_attrs.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"
#include "framework/ui/tooltip.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

// Builds one sidebar row and returns its element so the caller can chain onto it, as the library
// loop does with Key. The row is highlighted while sidebarID equals id, so id must match the value
// sidebarID takes for that page, or the row never lights up.
Element App::navItem(const std::string& id, const svgPtr& icon, const std::string& label,
                     std::function<void()> on_click) {
  // Every row reads sidebarID, but what its styles depend on is this yes/no answer. Going from
  // "home" to "genres" flips the answer for those two rows, while it stays false for the others.
  auto selected = vesk::reactive::NewMemo([this, id] { return sidebarID.Get() == id; });
  const colorTokens& c = appColors();
  Element el = vesk::ui::ButtonBase()
                   .Label(label)
                   .Style({s::Width(s::Percent(100)), s::Height(34), s::Padding(0, 10), s::Gap(10), s::Radius(8),
                           s::Align(s::Alignment::Center), s::Justify(s::Alignment::Start),
                           s::Background([selected, c] {
                             return selected.Get() ? c.fillBg : s::Color{0, 0, 0, 0, 0, true, {}};
                           }),
                           s::Hover(s::Background(c.hoverBg)), vesk::ui::Animate(tables().colorTransition)})
                   .OnClick(std::move(on_click));
  vesk::ui::FocusRing(el, false);
  // This builder captures by reference, but the colour closure inside it takes selected and c by
  // value: it is evaluated again after navItem has returned, when the locals are gone.
  el.Children([&] {
    vesk::ui::Icon(icon).Style({s::FontSize(17), s::Width(17), s::Height(17), s::NoShrink(true),
                                s::TextColor([selected, c] { return selected.Get() ? c.accent : c.text; })});
    vesk::ui::Text(label).Style({s::FontSize(13.5f), s::FontWeight(500), s::TextColor(c.text), s::SingleLine(true)});
  });
  return el;
}

// Lays out the signed-in window as a row: a fixed-width sidebar, then the page area taking the
// remaining width. It also installs what must live alongside both: the scroll watcher, the search
// shortcuts and the query watcher.
void App::shellView() {
  vesk::ui::Context ctx = vesk::ui::Current();
  auto bar = ctx.TitleBar();
  auto vibrancy = vesk::ui::Vibrancy(ctx);
  const colorTokens& c = appColors();
  const appTables& t = tables();
  // A page scrolled by half a pixel or less counts as at the top.
  if (auto scroll = pageScroll) {
    // Reduces the scroll offset to a bool, which pageTop reads through underTop to fade in its
    // backdrop and title. An offset of 0.5 still gives false; 0.6 gives true.
    vesk::ui::Watch([scroll] { return scroll->Y() > 0.5f; }, [this](bool under, bool) { underTop.Set(under); });
  }
  // The search field's input, filled when the sidebar is built below.
  auto search_input = std::make_shared<Element>();
  // Does nothing while a player exists or while the input has no node yet. The shared pointer
  // matters because this closure is made before the field is, and must see the element that gets
  // filled in later. Peek reads the player without subscribing to it.
  auto focus_search = [this, search_input] {
    if (player.Peek() == nullptr && search_input->node() != 0) search_input->Focus();
  };
  vesk::ui::ShortcutWhen(ctx, vesk::platform::modifier::kCtrl, vesk::platform::key::Letter('K'), nullptr,
                         focus_search);
  vesk::ui::ShortcutWhen(ctx, vesk::platform::modifier::kCtrl, vesk::platform::key::Letter('F'), nullptr,
                         focus_search);
  searchWatcher(ctx);
  vesk::ui::Row()
      .Style({s::Width(s::Percent(100)), s::Height(s::Percent(100)), s::Align(s::Alignment::Stretch)})
      .Children([&] {
        // Padding and background are closures so that they follow live state: the top padding
        // tracks the title bar's metrics, and the background switches between the glass colour and
        // the opaque window colour as vibrancy goes on or off.
        Element side = vesk::ui::Column().Style(
            {s::Width(kSidebarWidth), s::NoShrink(true), s::Height(s::Percent(100)), s::Gap(6),
             s::BorderWidth(0, 0.5, 0, 0),
             s::BorderColor(LightDark(rgba(20, 20, 26, 13), rgba(255, 255, 255, 14))),
             s::Dynamic([bar] { return s::Padding(sidebarTopPadding(bar()), 14, 14, 14); }),
             s::Background([vibrancy, t, c] { return vibrancy.Get() ? t.sidebarGlass : c.windowBg; })});
        // Lets the sidebar act as a handle for moving the window, as the two top bar layers in
        // pageTop do.
        side.DragWindow();
        side.Children([&] {
          Element sw = vesk::ui::ButtonBase()
                           .Label(tr("Switch Server", "切换服务器"))
                           .Style({s::Width(s::Percent(100)), s::Height(36), s::Padding(0, 10), s::Gap(10),
                                   s::Radius(8), s::Align(s::Alignment::Center), s::Justify(s::Alignment::Start),
                                   s::Hover(s::Background(c.hoverBg)), s::Pressed(s::Background(c.fillBg))})
                           .OnClick([this] { serverMgrOpen.Set(true); });
          vesk::ui::FocusRing(sw, false);
          sw.Children([&] {
            brandLogo(false, 24);
            // A server name that is empty or only spaces falls back to "Orvan", so the button
            // always has text. Grow with a zero minimum width lets a long name give way instead of
            // pushing the chevron out.
            vesk::ui::Text([this] {
              const std::string name(vesk::TrimSpace(serverName.Get()));
              return name.empty() ? std::string("Orvan") : name;
            }).Style({s::FontSize(14), s::FontWeight(600), s::TextColor(c.text), s::SingleLine(true), s::Grow(1),
                      s::MinWidth(0)});
            vesk::ui::Icon(t.iconChevronsUpDown)
                .Style({s::FontSize(14), s::Width(14), s::Height(14), s::NoShrink(true),
                        s::TextColor(c.textSecondary)});
          });
          vesk::ui::Box().Style({s::Width(s::Percent(100)), s::Margin(2, 0, 6, 0)}).Children([&] {
            // The field writes its input element through the raw pointer, which is the element
            // focus_search later focuses. The shared pointer held by the shortcut closures keeps
            // that element alive.
            styledSearchField(
                searchQuery, tr("Search", "搜索"), tr("Search library", "搜索媒体库"), search_input.get(),
                [this] { openSearch(); },
                [this] {
                  // The field has emptied the query already, but the query's
                  // watcher runs only once this click is handled, when the
                  // route is home and it would keep the results: they go here.
                  if (currentRoute.Peek().Kind != "search") return;
                  searchItems.Set({});
                  searchPeople.Set({});
                  navigate("home", "", "Home", true);
                });
          });
          // The negative side margin and the equal padding cancel out: the scroll view reaches 6
          // further on each side, while the rows inside stay aligned with the rest of the sidebar.
          Element list = vesk::ui::ScrollView().Style({s::Grow(1), s::Margin(0, -6), s::Padding(0, 6)});
          vesk::ui::Scrollbars(list, false);
          list.Children([&] {
            vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(2)}).Children([&] {
              navItem("home", t.iconHome, tr("Home", "首页"), [this] { navigate("home", "", "Home", true); });
              navItem("genres", t.iconTag, tr("Genres", "类型"), [this] { navigate("genres", "", "Genres", true); });
              navItem("favorites", t.iconHeart, tr("Favorites", "收藏"),
                      [this] { navigate("favorites", "", "Favorites", true); });
              // The row exists only while the trimmed query has text, so typing just spaces does
              // not bring it up.
              vesk::ui::Show([this] { return !vesk::TrimSpace(searchQuery.Get()).empty(); },
                             [this] {
                               navItem("search", tables().iconSearch, tr("Search Results", "搜索结果"),
                                       [this] { openSearch(); });
                             });
              // Runs again whenever views changes. With no libraries it returns before the
              // heading, so an empty section leaves no stray title.
              vesk::ui::Dynamic([this] {
                const ItemList libs = views.Get();
                if (libs.empty()) return;
                vesk::ui::Text(tr("Libraries", "媒体库"))
                    .Style({s::FontSize(11.5f), s::FontWeight(600), s::TextColor(appColors().textSecondary),
                            s::Padding(16, 10, 6, 10)});
                for (const ItemPtr& lib : libs) {
                  // Null entries are skipped because the lines below dereference the pointer.
                  if (!lib) continue;
                  const std::string name = fmtLibraryName(*lib);
                  // The "lib:" prefix keeps library ids apart from the fixed rows: a library whose
                  // ID was "home" would become "lib:home" and not light up with the Home row. The
                  // click closure copies the ID and name, since it outlives this loop. Key ties
                  // the row to its library rather than to its position when the list is rebuilt.
                  navItem("lib:" + lib->ID, libraryIcon(*lib), name,
                          [this, id = lib->ID, name] { navigate("library", id, name, true); })
                      .Key(lib->ID);
                }
              });
            });
          });
          // The badge shows in two situations, an update being available or one already installed.
          // Its text comes from updateBadgeText inside a closure, so it can change without the
          // badge being rebuilt.
          vesk::ui::Show(
              [this] { return !updateAvailableVersion.Get().empty() || updateInstalled.Get(); },
              [this] {
                // Fetched again here instead of capturing the outer c: this builder can run long
                // after shellView has returned, whenever the condition above turns true.
                const colorTokens& c = appColors();
                Element badge = vesk::ui::ButtonBase()
                                    .Label(tr("Software Update", "软件更新"))
                                    .Style({s::Width(s::Percent(100)), s::Padding(7, 10), s::Radius(8),
                                            s::Margin(0, 0, 4, 0), s::Background(c.accent.Alpha(0.14f)),
                                            s::BorderWidth(0.5), s::BorderColor(c.accent.Alpha(0.28f)),
                                            s::Hover(s::Background(c.accent.Alpha(0.22f))),
                                            s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween),
                                            s::Gap(6)})
                                    .OnClick([this] { OpenUpdateDialog(); });
                vesk::ui::FocusRing(badge, false);
                badge.Children([&] {
                  vesk::ui::Text([this] { return updateBadgeText(); })
                      .Style({s::FontSize(11.5f), s::FontWeight(600), s::TextColor(c.accent), s::SingleLine(true)});
                  vesk::ui::Icon(tables().iconChevronRight)
                      .Style({s::FontSize(13), s::Width(13), s::Height(13), s::NoShrink(true),
                              s::TextColor(c.accent)});
                });
              });
          vesk::ui::Row()
              .Style({s::Width(s::Percent(100)), s::Padding(6, 0, 0, 0), s::Align(s::Alignment::Center), s::Gap(2)})
              .Children([&] {
                // Opens the same server manager as the button at the top of the sidebar. The zero
                // minimum widths here and on the text column let long user or server names shrink
                // rather than squeeze out the two icon buttons beside them.
                Element account = vesk::ui::ButtonBase()
                                      .Label(tr("Account", "账户"))
                                      .Style({s::Grow(1), s::MinWidth(0), s::Height(38), s::Padding(0, 8), s::Gap(9),
                                              s::Radius(8), s::Align(s::Alignment::Center),
                                              s::Justify(s::Alignment::Start), s::Hover(s::Background(c.hoverBg))})
                                      .OnClick([this] { serverMgrOpen.Set(true); });
                vesk::ui::FocusRing(account, false);
                account.Children([&] {
                  userAvatar(userAvatarURL, [this] { return username.Get(); }, 28);
                  vesk::ui::Column().Style({s::Grow(1), s::MinWidth(0)}).Children([&] {
                    vesk::ui::Text(username).Style(
                        {s::FontSize(13), s::FontWeight(500), s::TextColor(c.text), s::SingleLine(true)});
                    vesk::ui::Text(serverName).Style(
                        {s::FontSize(10.5f), s::TextColor(c.textSecondary), s::SingleLine(true)});
                  });
                });
                Element toggle = roundButton(tr("Toggle Theme", "切换外观"), 15, c.textSecondary)
                                     .OnClick([this] { ToggleTheme(); });
                vesk::ui::Tooltip(toggle, tr("Toggle Light / Dark", "切换浅色 / 深色模式"));
                toggle.Children([&] {
                  // The icon is picked in a closure so that it changes with the theme. It shows
                  // the sun while the theme is dark, and the moon while it is light or when no
                  // theme is available.
                  vesk::ui::Icon([ctx] {
                    auto th = vesk::ui::ThemeOf(ctx);
                    return th && th->Dark ? tables().iconSun : tables().iconMoon;
                  }).Style({s::FontSize(15), s::Width(15), s::Height(15)});
                });
                Element gear = iconButton(t.iconSettings, tr("Settings", "设置"), 15, c.textSecondary)
                                   .OnClick([this] { settingsOpen.Set(true); });
                vesk::ui::Tooltip(gear, tr("Settings", "设置"));
              });
        });
        pageArea();
      });
}

// Turns changes of the search query into navigation and delayed searches. Each change first
// cancels the waiting search, then drops filters that no longer match the text, and finally either
// schedules a new search or, for a blank query, shuts the search down.
void App::searchWatcher(const vesk::ui::Context& ctx) {
  // Holds the cancel function of the last scheduled search. It is shared so that it survives from
  // one run of the watcher to the next.
  auto pending = std::make_shared<std::function<void()>>();
  // The engine is remembered together with its slot and serial, so that the pointer can be checked
  // against engineAt before it is used.
  vesk::ui::engine* e = ctx.e;
  uint32_t slot = ctx.slot, serial = ctx.serial;
  watchChanges([this] { return searchQuery.Get(); },
               [this, pending, e, slot, serial](const std::string& now, const std::string&) {
                 // Cancelling comes before every early return, so no outcome leaves an older
                 // search waiting. Typing "a", "ab", "abc" with under 220 ms between keys
                 // therefore runs one search, for "abc". The function is moved out and the slot
                 // cleared before the call, so pending is already empty while cancel runs.
                 if (*pending) {
                   auto cancel = std::move(*pending);
                   *pending = nullptr;
                   cancel();
                 }
                 // A one-time pass: the flag is consumed by the next query change, which then
                 // neither navigates, clears filters nor schedules a search. A search already
                 // waiting has still been cancelled above.
                 if (searchSkipDeb) {
                   searchSkipDeb = false;
                   return;
                 }
                 const std::string q(vesk::TrimSpace(now));
                 // The person filter holds only while the query spells that person's name. With
                 // the name "Ann Lee", a trailing space keeps the filter, but editing to "Ann Le"
                 // clears it. ID and name are cleared together so they never describe different
                 // people.
                 if (q != vesk::TrimSpace(searchPersonName.Peek())) {
                   searchPersonID.Set("");
                   searchPersonName.Set("");
                 }
                 // The same rule for the genre filter: any text other than the genre's name ends
                 // it.
                 if (q != vesk::TrimSpace(searchGenre.Peek())) searchGenre.Set("");
                 if (!q.empty()) {
                   // Only the first character typed on another page navigates. Later ones find the
                   // route already on search, so they do not navigate again.
                   if (currentRoute.Peek().Kind != "search") navigate("search", "", "Search", true);
                   // The window's timer, not the shell's: it still runs when the shell goes.
                   if (vesk::ui::engineAt(slot, serial) == e) {
                     *pending = e->schedule(std::chrono::milliseconds(220), [this] { runSearch(); });
                   }
                   return;
                 }
                 // Reached when the query is blank, including only spaces. Besides the waiting
                 // timer, work registered under "search" is cancelled, and the loading flag is
                 // reset here rather than left to that cancelled work.
                 cancelCtx({"search"});
                 searchLoading.Set(false);
                 // Results are cleared only while the search page is showing; on any other route
                 // they are left as they are.
                 if (currentRoute.Peek().Kind == "search") {
                   searchItems.Set({});
                   searchPeople.Set({});
                 }
               });
}

// Holds the routed page and, over it, the top bar. The page is rebuilt when the route changes,
// while the bar sits outside that dynamic block and persists across pages.
void App::pageArea() {
  vesk::ui::Box()
      .Style({s::Grow(1), s::MinWidth(0), s::Height(s::Percent(100)), s::Background(appColors().bg)})
      .Children([&] {
        // Keyed by the whole route: a new ID or title is a new page.
        vesk::ui::DynamicOn([this] { return currentRoute.Get(); },
                            [this](const route& r) {
                              // Library and favorites share one view, told apart by its second
                              // argument. Any kind not listed, "home" included, ends in the final
                              // branch and shows the home page.
                              if (r.Kind == "library") {
                                libraryView(fmtRouteTitle(r), false);
                              } else if (r.Kind == "favorites") {
                                libraryView(tr("Favorites", "收藏"), true);
                              } else if (r.Kind == "search") {
                                searchView();
                              } else if (r.Kind == "genres") {
                                genresView();
                              } else if (r.Kind == "genre_detail") {
                                genreDetailView();
                              } else if (r.Kind == "detail") {
                                detailView();
                              } else {
                                homeView();
                              }
                            });
        // Added after the page so that it lies on top. Its layers are absolutely positioned and
        // take no layout space, which is why a page must leave room for the bar itself, as
        // homeContent does with its top padding.
        pageTop();
      });
}

// Builds the bar as two overlapping layers of equal height: a glass backdrop that fades, and a row
// with the back button, title and refresh button that stays in place.
void App::pageTop() {
  vesk::ui::Context ctx = vesk::ui::Current();
  auto bar = ctx.TitleBar();
  const colorTokens& c = appColors();
  vesk::ui::Animation fade;
  fade.Duration = std::chrono::milliseconds(180);
  auto hovered = vesk::ui::NewSignal(false);
  // The backdrop appears when content has scrolled beneath the bar or the pointer is over it. The
  // title below follows scrolling alone, so hovering at the top of a page shows the glass without
  // the title.
  auto backdrop = vesk::ui::AnimateTo(
      [this, hovered] { return underTop.Get() || hovered.Get() ? 1.0f : 0.0f; }, fade);
  Element glass = vesk::ui::Box()
                      .Style({s::Position(s::PositionMode::Absolute), s::Top(0), s::Left(0), s::Right(0),
                              s::Height(kTopBarHeight), vesk::ui::LiveOpacity(backdrop)})
                      .Material(std::make_shared<vesk::glass::ScrollEdge>(true, false, c.bg));
  glass.DragWindow();
  auto title_shown = vesk::ui::AnimateTo([this] { return underTop.Get() ? 1.0f : 0.0f; }, fade);
  // The right padding adds the title bar's right inset to the usual 20, keeping the refresh button
  // clear of whatever the title bar reserves there. An inset of 100 gives 120.
  Element row = vesk::ui::Row().Style(
      {s::Position(s::PositionMode::Absolute), s::Top(0), s::Left(0), s::Right(0), s::Height(kTopBarHeight),
       s::Align(s::Alignment::Center), s::Gap(8),
       s::Dynamic([bar] { return s::Padding(0, 20 + bar().Right, 0, 20); })});
  row.DragWindow();
  // The row lies over the whole backdrop layer and takes the pointer there, so
  // the bar counts as hovered while the pointer is over the row or its buttons.
  row.OnHover([hovered](bool on) { hovered.Set(on); });
  row.Children([&] {
    // The back button exists only while there is history to return to.
    vesk::ui::Show([this] { return !history.Get().empty(); },
                   [this] {
                     Element back = iconButton(tables().iconChevronLeft, tr("Back", "返回"), 17,
                                               appColors().textSecondary)
                                        .OnClick([this] { goBack(); });
                     vesk::ui::Tooltip(back, tr("Back (Esc)", "返回 (Esc)"));
                   });
    // Detail pages prefer the name of the loaded item or genre. Until that is present, meaning a
    // null item or an empty genre key, the title falls through to the one carried by the route, so
    // the bar is not left waiting for data.
    vesk::ui::Text([this] {
      const route r = currentRoute.Get();
      if (r.Kind == "detail") {
        if (ItemPtr it = detailItem.Get()) return it->Name;
      }
      if (r.Kind == "genre_detail") {
        const genreCardData g = genreDetailActive.Get();
        if (!g.Key.empty()) return genreDisplayName(g);
      }
      return fmtRouteTitle(r);
    }).Style({s::FontSize(13.5f), s::FontWeight(600), s::TextColor(c.text), s::SingleLine(true), s::Shrink(1),
              s::MinWidth(0), vesk::ui::LiveOpacity(title_shown)});
    // An empty growing box that takes up the free width and so pushes the refresh button to the
    // right edge.
    vesk::ui::Box().Style({s::Grow(1)});
    Element refresh = iconButton(tables().iconRefresh, tr("Refresh", "刷新"), 15, c.textSecondary)
                          .OnClick([this] { refreshCurrentView(); });
    vesk::ui::Tooltip(refresh, tr("Refresh (⌘R)", "刷新 (⌘R)"));
  });
}

// Chooses between three states in order: loading hides everything else, then an error, then the
// content. The time is read once, from wallClock if one is set, and passed down so that the date
// line and the greeting agree even around midnight.
void App::homeView() {
  const auto at = wallClock ? wallClock() : std::chrono::system_clock::now();
  vesk::ui::Show([this] { return homeLoading.Get(); }, [this] { homeSkeleton(); },
                 [this, at] {
                   vesk::ui::Show(
                       [this] { return !homeErr.Get().empty(); },
                       [this] {
                         const colorTokens& c = appColors();
                         vesk::ui::Column()
                             .Style({tables().fillParent, s::Align(s::Alignment::Center),
                                     s::Justify(s::Alignment::Center), s::Gap(12), s::Padding(32)})
                             .Children([&] {
                               vesk::ui::Text(tr("Couldn't load your library", "无法加载媒体库"))
                                   .Style({s::FontSize(20), s::FontWeight(700), s::TextColor(c.text)});
                               vesk::ui::Text(homeErr).Style({s::FontSize(13), s::TextColor(c.textSecondary)});
                               pillButton(nullptr, tr("Retry", "重试"), c.accent, c.onAccent).OnClick([this] {
                                 loadWorkspace();
                               });
                             });
                       },
                       [this, at] { homeContent(at); });
                 });
}

// Builds the scrolling home page: date and greeting, then the shelves. Each kind of shelf has its
// own dynamic block, so a change to one list does not rebuild the others.
void App::homeContent(std::chrono::system_clock::time_point at) {
  const colorTokens& c = appColors();
  Element scroll = vesk::ui::ScrollView().Style({tables().fillParent});
  // Ties this page to the shared scroll state that shellView watches. Without it, scrolling the
  // home page would not bring up the bar's backdrop and title.
  if (pageScroll) vesk::ui::TrackScroll(scroll, pageScroll);
  // Starts the scrollbar below the top bar, while the content itself still scrolls underneath it.
  s::Edges inset;
  inset.Top = kTopBarHeight;
  inset.set = true;
  vesk::ui::ScrollbarInsets(scroll, inset);
  scroll.Children([&] {
    vesk::ui::Column()
        .Style({s::Width(s::Percent(100)), s::Padding(58, 40, 56, 40), s::Gap(28)})
        .Children([&] {
          vesk::ui::Column().Style({s::Gap(4)}).Children([&] {
            vesk::ui::Text(fmtHomeDate(at)).Style(
                {s::FontSize(12), s::FontWeight(600), s::LetterSpacing(0.4f), s::TextColor(c.textSecondary)});
            vesk::ui::Text([this, at] { return homeGreeting(at); })
                .Style({s::FontSize(30), s::FontWeight(700), s::LetterSpacing(-0.6f), s::TextColor(c.text)});
          });
          vesk::ui::Dynamic([this] {
            const ItemList items = homeResume.Get();
            if (!items.empty()) landscapeShelf(tr("Continue Watching", "继续观看"), items);
          });
          vesk::ui::Dynamic([this] {
            const ItemList items = homeNextUp.Get();
            if (!items.empty()) landscapeShelf(tr("Next Up", "即将播放"), items);
          });
          vesk::ui::Dynamic([this] {
            const std::vector<latestShelf> shelves = homeShelves.Get();
            // Read untracked, so this block reruns for homeShelves but not for the other two
            // lists. The empty message therefore reflects what those lists held when homeShelves
            // last changed, which makes the order in which the three are set matter.
            const bool none = vesk::ui::untracked([this] { return homeResume.Get().empty() && homeNextUp.Get().empty(); });
            if (shelves.empty() && none) {
              emptyState(tables().iconMovies, tr("Nothing here yet", "暂无内容"),
                         tr("Add media folders in your Emby server and refresh.",
                            "请在 Emby 服务器中添加媒体文件夹后刷新。"));
              return;
            }
            for (const latestShelf& sh : shelves) {
              // Keyed by library so that a shelf stays matched to its library when the order or
              // number of shelves changes.
              vesk::ui::Box().Key(sh.LibraryID).Style({s::Width(s::Percent(100))}).Children([&] {
                posterShelf(trf("Latest in %s", "最新%s", sh.LibraryName), sh.LibraryID, sh.LibraryName, sh.Items);
              });
            }
          });
        });
  });
}

// A shelf of wide cards with no "see all" action, hence the null callback. The builder keeps its
// own copy of items, and null entries are skipped.
void App::landscapeShelf(const std::string& title, const ItemList& items) {
  horizontalShelf(
      title, nullptr,
      [this, items] {
        for (const ItemPtr& it : items) {
          if (it) landscapeCard(260, 146, it);
        }
      },
      556);
}

void App::posterShelf(const std::string& title, const std::string& library_id, const std::string& library_name,
                      const ItemList& items) {
  std::function<void()> see_all;
  // Without a library ID there is nowhere to navigate, so see_all stays empty and is passed on
  // that way.
  if (!library_id.empty()) {
    see_all = [this, library_id, library_name] { navigate("library", library_id, library_name, true); };
  }
  // The shape is decided once for the whole shelf, so its cards line up: 240 by 135 is 16:9, and
  // 152 by 228 is 2:3. The last argument to horizontalShelf depends on the same choice, so change
  // them together.
  const bool landscape = landscapeShelfFor(items);
  const float w = landscape ? 240 : 152, h = landscape ? 135 : 228;
  horizontalShelf(
      title, std::move(see_all),
      [this, items, w, h] {
        for (const ItemPtr& it : items) {
          if (it) posterCardCore(false, w, h, it);
        }
      },
      landscape ? 556 : 510);
}

}  // namespace orvan::app
