// The detail page's rules shared with the playback session.
#include "app/internal/app/app.h"
#include "framework/base/str_util.h"

namespace orvan::app {

namespace {

bool ofSeries(const ItemPtr& ep, std::string_view series_id) {
  return ep && vesk::EqualFoldAscii(ep->SeriesID, series_id);
}

ItemPtr firstOf(const ItemList& list, std::string_view series_id) {
  for (const auto& ep : list) {
    if (ofSeries(ep, series_id)) return ep;
  }
  return nullptr;
}

}  // namespace

ItemPtr App::resolveSeriesContinueEpisode(std::string_view series_id, const ItemList& first, const ItemList& second,
                                          const ItemList& third, const ItemList& fourth, const ItemList& fifth) {
  if (series_id.empty()) return nullptr;
  for (const ItemList* list : {&first, &second}) {
    if (ItemPtr ep = firstOf(*list, series_id)) return ep;
  }
  // Of the third list, the one resumed most recently, else any of the series.
  ItemPtr best;
  for (const auto& ep : third) {
    if (!ofSeries(ep, series_id) || ep->UserData.PlaybackPositionTicks <= 0) continue;
    if (!best || ep->UserData.LastPlayedDate > best->UserData.LastPlayedDate) best = ep;
  }
  if (best) return best;
  if (ItemPtr ep = firstOf(third, series_id)) return ep;
  for (const ItemList* list : {&fourth, &fifth}) {
    if (ItemPtr ep = firstOf(*list, series_id)) return ep;
  }
  return nullptr;
}

}  // namespace orvan::app
