// Routes and history: which page the main window shows, how it got there, and
// the loader each page starts on arrival.
#include <string>
#include <vector>

#include "app/internal/app/app.h"
#include "framework/base/str_util.h"

namespace orvan::app {

// Records the page being left, switches the route, then starts the new page's loader. The loaders
// come last so that they run with currentRoute already set.
void App::navigate(const std::string& kind, const std::string& id, const std::string& title, bool push) {
  route next{kind, id, title};
  route current = currentRoute.Peek();
  // Opening the page already shown adds no entry, so going back never lands on the same page. The
  // comparison includes the title.
  if (push && current != next) {
    std::vector<route> h = history.Peek();
    // Trimming happens before the push, so the list holds at most kHistoryKeep + 1 entries: with a
    // limit of 3, four entries are cut to the newest three and the push makes four again.
    if (h.size() > kHistoryKeep) h.erase(h.begin(), h.end() - kHistoryKeep);
    h.push_back(current);
    history.Set(std::move(h));
  }
  currentRoute.Set(next);
  if (pageScroll) pageScroll->ScrollTo(0, 0);
  underTop.Set(false);

  if (kind == "home") {
    sidebarID.Set("home");
    if (homeShelves.Peek().empty() && !homeLoading.Peek()) loadWorkspace();
  } else if (kind == "detail") {
    loadDetail(id);
  } else if (kind == "genres") {
    sidebarID.Set("genres");
    loadGenres(false);
  } else if (kind == "search") {
    sidebarID.Set("search");
    runSearch();
  } else if (kind == "library") {
    sidebarID.Set("lib:" + id);
    libOnlyFav.Set(false);
    loadLibrary(id, false);
  } else if (kind == "favorites") {
    sidebarID.Set("favorites");
    libOnlyFav.Set(false);
    loadLibrary("", true);
  } else if (kind == "genre_detail") {
    sidebarID.Set("genres");
    loadGenreDetailFromRoute(next);
  }
}

void App::goBack() {
  std::vector<route> h = history.Peek();
  if (h.empty()) {
    if (currentRoute.Peek().Kind != "home") navigate("home", "", "Home", false);
    return;
  }
  route prev = h.back();
  h.pop_back();
  // The shortened history is stored first and navigate is told not to push. Otherwise the page
  // being left would be recorded and going back would swing between two pages.
  history.Set(std::move(h));
  navigate(prev.Kind, prev.ID, prev.Title, false);
}

void App::openItem(const emby::BaseItem& item) {
  if (item.Type == "Folder") {
    navigate("library", item.ID, item.Name, true);
  } else if (!item.ID.empty()) {
    navigate("detail", item.ID, "", true);
  }
}

void App::openSearch() {
  if (currentRoute.Peek().Kind == "search") {
    runSearch();
    return;
  }
  navigate("search", "", "Search", true);
}

void App::openPersonSearch(const emby::Person& person) {
  std::string name(vesk::TrimSpace(person.Name));
  std::string id(vesk::TrimSpace(person.ID));
  if (name.empty() && id.empty()) return;
  searchGenre.Set("");
  searchPersonID.Set(id);
  searchPersonName.Set(name);
  searchPeople.Set({});
  searchFilter.Set("all");
  std::string query = name.empty() ? id : name;
  // The flag below may be raised only when the text really changes; left standing, it would
  // swallow the user's next edit.
  if (query != searchQuery.Peek()) {
    // The search field's change handler skips this one change, so the person
    // filter survives and no delayed text search starts.
    searchSkipDeb = true;
    searchQuery.Set(query);
  }
  openSearch();
}

}  // namespace orvan::app
