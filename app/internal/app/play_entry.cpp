// The play entry: which item a play button starts, with which queue and media
// source, or which page it opens instead.
#include <memory>
#include <utility>

#include "app/internal/app/app.h"

namespace orvan::app {

namespace {

// Turns a played item into a page change or into a playRequest that startPlayback appends to
// playRequests. The detail page's episodes, members and source choice apply only when sameItem
// finds the item shown there, and an item without an ID never matches.
bool sameItem(const ItemPtr& shown, const emby::BaseItem& item) {
  return shown && !item.ID.empty() && shown->ID == item.ID;
}

}  // namespace

void App::playItem(const emby::BaseItem& item) {
  const ItemPtr shown = detailItem.Peek();
  const bool on_detail = sameItem(shown, item);
  if (item.Type == "Series") {
    if (!on_detail) {
      navigate("detail", item.ID, "", true);
      return;
    }
    const ItemList episodes = detailEpisodes.Peek();
    // A next episode found in the list plays with the whole list as its queue; one outside it
    // plays alone.
    if (const ItemPtr next = detailNextEp.Peek()) {
      for (const ItemPtr& ep : episodes) {
        if (ep && ep->ID == next->ID) {
          playEpisodeWithQueue(episodes, *next);
          return;
        }
      }
      startPlayback({next, {}, 0, ""});
      return;
    }
    if (const ItemPtr pick = pickNextEpisode(episodes)) playEpisodeWithQueue(episodes, *pick);
    return;
  }
  if (item.Type == "Folder") {
    navigate("library", item.ID, item.Name, true);
    return;
  }
  if (item.Type == "BoxSet") {
    const ItemList members = detailCollectionItems.Peek();
    // Without loaded members there is nothing to pick, so control falls through to the navigation.
    if (on_detail && !members.empty()) {
      if (const ItemPtr pick = pickNextEpisode(members)) startPlayback({pick, {}, 0, ""});
      return;
    }
    navigate("detail", item.ID, "", true);
    return;
  }
  startPlayback({std::make_shared<const emby::BaseItem>(item), {}, 0, on_detail ? detailSourceID.Peek() : ""});
}

void App::playItemAt(int64_t position_ticks, const emby::BaseItem& item) {
  // The position travels inside a copy, leaving the caller's item untouched.
  auto copy = std::make_shared<emby::BaseItem>(item);
  copy->UserData.PlaybackPositionTicks = position_ticks;
  copy->UserData.PlayedPercentage = 0;
  const bool on_detail = sameItem(detailItem.Peek(), item);
  startPlayback({std::move(copy), {}, 0, on_detail ? detailSourceID.Peek() : ""});
}

void App::playEpisodeWithQueue(const ItemList& queue, const emby::BaseItem& episode) {
  // Stays 0 if the episode is not in the queue. Null entries are skipped but keep their place: [a,
  // null, b] gives 2 for b.
  int64_t index = 0;
  for (size_t i = 0; i < queue.size(); ++i) {
    if (queue[i] && queue[i]->ID == episode.ID) {
      index = static_cast<int64_t>(i);
      break;
    }
  }
  startPlayback({std::make_shared<const emby::BaseItem>(episode), queue, index, ""});
}

void App::startPlayback(playRequest req) { playRequests.push_back(std::move(req)); }

}  // namespace orvan::app
