// The drawer's info tab: what the server says about the playing item.
#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/player_drawer_tabs.h"
#include "app/internal/app/player_view_rules.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/types.h"
#include "framework/base/str_util.h"
#include "framework/base/utf8.h"
#include "framework/style/options.h"
#include "framework/ui/image_element.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;

// Copies whole characters while they fit in |max_bytes|, so the result may be shorter than the
// limit but never ends inside a character. For "ab重" (1 + 1 + 3 bytes), a limit of 4 gives "ab"
// and a limit of 5 gives all of it. Inside this function |s| is the text, not the style namespace.
std::string cutAtCharBoundary(std::string_view s, size_t max_bytes) {
  size_t end = 0;
  while (end < s.size()) {
    int width = 1;
    vesk::DecodeUTF8(s, end, &width);
    // Tested before |end| moves, so a character that would cross the limit is left out whole.
    if (end + static_cast<size_t>(width) > max_bytes) break;
    end += static_cast<size_t>(width);
  }
  return std::string(s.substr(0, end));
}

std::string infoDateText(const emby::BaseItem& item) {
  // More than 9 bytes means at least the ten of a date such as "2024-03-15", and the cut drops any
  // time after it. Episodes with a shorter value fall through to the year, like every other type;
  // without a positive year the text is empty and the caller shows nothing.
  if (item.Type == "Episode" && item.PremiereDate.size() > 9) return cutAtCharBoundary(item.PremiereDate, 10);
  if (item.ProductionYear > 0) return fmt::format("{}", item.ProductionYear);
  return "";
}

std::string infoTagline(const emby::BaseItem& item) {
  // front() on an empty vector is undefined, so this check has to come first. Just the first
  // tagline is considered: if it is blank, the result is empty even when others follow.
  if (item.Taglines.empty()) return "";
  return std::string(vesk::TrimSpace(item.Taglines.front()));
}

std::vector<std::string> infoCast(const emby::BaseItem& item) {
  std::vector<std::string> cast;
  for (const emby::Person& p : item.People) {
    // The cap of six counts names kept, not people looked at, so directors or blank entries early
    // in the list use up no places.
    if (cast.size() >= 6) break;
    // The type is matched without regard to ASCII case. Trimming serves only the blank test; the
    // name is stored as it came.
    if (!vesk::EqualFoldAscii(p.Type, "Actor") || vesk::TrimSpace(p.Name).empty()) continue;
    cast.push_back(p.Name);
  }
  return cast;
}

std::string joinNames(const std::vector<std::string>& names, bool zh) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // The separator goes before every name but the first, so one name stands alone and an empty
    // list gives an empty string.
    if (i > 0) out += zh ? "、" : ", ";
    out += names[i];
  }
  return out;
}

namespace {

const s::Color kPrimary = rgba(255, 255, 255, 255);
const s::Color kSecondary = rgba(255, 255, 255, 194);
// The same value as drawerAccent(), written out again; a new accent has to be set in both places.
const s::Color kAccent = rgba(244, 102, 79, 255);

// A rating shows only as a positive finite number, and is kept to its scale
// (10, or 100 per cent) so that a wild figure still reads as a short text.
bool ratingShown(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

void App::drawerInfoTab(std::shared_ptr<playerSession> session) {
  Signal<emby::BaseItem> meta = playerItemMeta;
  // The metadata can arrive after the tab is on screen; reading the signal here rebuilds the whole
  // tab when it changes.
  vesk::ui::Dynamic([this, session, meta] {
    emby::BaseItem item = meta.Get();
    // Everything past the one read above is untracked, so no other signal touched while building
    // can trigger a rebuild of the tab.
    vesk::ui::untracked([&] {
      // An empty ID means no metadata has been stored yet, so the item the session was started
      // with fills in. |item| is a local copy, and the signal keeps its value.
      if (item.ID.empty() && session) item = session->Item;
      const bool zh = isZHPeek();
      vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(14)}).Children([&] {
        vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(4)}).Children([&] {
          if (item.Type == "Episode" && !item.SeriesName.empty()) {
            vesk::ui::Text(item.SeriesName).Style({s::FontSize(12), s::FontWeight(600), s::TextColor(kAccent)});
          }
          vesk::ui::Text(itemTitleLine(item))
              .Style({s::FontSize(16.5f), s::FontWeight(700), s::TextColor(kPrimary), s::LineHeight(1.3f)});
        });
        // Each entry in this row is built only when it has something to show, so missing data
        // leaves no gap. Wrapping moves entries that do not fit to a further line.
        vesk::ui::Row()
            .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Wrap(true), s::Gap(10)})
            .Children([&] {
              if (ratingShown(item.CommunityRating)) {
                vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(4), s::NoShrink(true)}).Children([&] {
                  vesk::ui::Icon(tables().iconStar)
                      .Style({s::Width(13), s::Height(13), s::FontSize(13), s::TextColor(rgba(251, 191, 36, 255))});
                  // Limited to 10 and shown with one decimal: 7.84 reads "7.8" and 73 reads
                  // "10.0".
                  vesk::ui::Text(fmt::sprintf("%.1f", std::min(item.CommunityRating, 10.0)))
                      .Style({s::FontSize(13.5f), s::FontWeight(700), s::TextColor(kPrimary), s::NoWrap(true)});
                });
              }
              if (ratingShown(item.CriticRating)) {
                vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(4), s::NoShrink(true)}).Children([&] {
                  vesk::ui::Box().Style(
                      {s::Width(8), s::Height(8), s::Radius(4), s::Background(rgba(239, 68, 68, 255))});
                  // Limited to 100 and shown without decimals, the doubled sign printing one per
                  // cent sign: 87.4 reads "87%" and 250 reads "100%".
                  vesk::ui::Text(fmt::sprintf("%.0f%%", std::min(item.CriticRating, 100.0)))
                      .Style({s::FontSize(12.5f), s::FontWeight(600), s::TextColor(kPrimary), s::NoWrap(true)});
                });
              }
              const std::string date = infoDateText(item);
              if (!date.empty()) {
                vesk::ui::Text(date).Style({s::FontSize(12.5f), s::TextColor(kSecondary), s::NoWrap(true)});
              }
              const std::string runtime = fmtRuntime(item.RunTimeTicks);
              if (!runtime.empty()) {
                vesk::ui::Text(runtime).Style({s::FontSize(12.5f), s::TextColor(kSecondary), s::NoWrap(true)});
              }
              if (!item.OfficialRating.empty()) {
                vesk::ui::Box()
                    .Style({s::Padding(1, 6), s::Radius(4), s::NoShrink(true), s::BorderWidth(0.5),
                            s::BorderColor(rgba(255, 255, 255, 61))})
                    .Children([&] {
                      vesk::ui::Text(item.OfficialRating)
                          .Style({s::FontSize(11), s::FontWeight(600), s::TextColor(kSecondary), s::NoWrap(true)});
                    });
              }
            });
        if (!item.Genres.empty()) {
          vesk::ui::Row().Style({s::Width(s::Percent(100)), s::Wrap(true), s::Gap(6)}).Children([&] {
            // At most five genres, in the order they came; the smaller count keeps the index
            // within a shorter list.
            const size_t n = std::min<size_t>(item.Genres.size(), 5);
            for (size_t i = 0; i < n; ++i) {
              vesk::ui::Box()
                  .Style({s::Padding(3, 9), s::Radius(999), s::Background(rgba(255, 255, 255, 20))})
                  .Children([&] {
                    vesk::ui::Text(item.Genres[i])
                        .Style({s::FontSize(11.5f), s::TextColor(kSecondary), s::NoWrap(true)});
                  });
            }
          });
        }
        const std::string tagline = infoTagline(item);
        if (!tagline.empty()) {
          vesk::ui::Text(tagline).Style(
              {s::FontSize(13), s::FontWeight(600), s::TextColor(kPrimary), s::LineHeight(1.45f)});
        }
        // Unlike the sections around it, this card is built even without text and then says that
        // there is no overview.
        vesk::ui::Column()
            .Style({s::Width(s::Percent(100)), s::Padding(12, 14), s::Radius(12), s::Gap(6),
                    s::Background(rgba(255, 255, 255, 10)), s::BorderWidth(0.5),
                    s::BorderColor(rgba(255, 255, 255, 18))})
            .Children([&] {
              vesk::ui::Text(tr("OVERVIEW", "剧情简介"))
                  .Style({s::FontSize(11), s::FontWeight(700), s::TextColor(kAccent), s::LetterSpacing(0.6f)});
              // Trimmed before the test, so an overview of nothing but white space counts as
              // missing.
              const std::string overview(vesk::TrimSpace(item.Overview));
              if (!overview.empty()) {
                vesk::ui::Text(overview).Style(
                    {s::FontSize(13), s::TextColor(rgba(255, 255, 255, 230)), s::LineHeight(1.6f)});
              } else {
                vesk::ui::Text(tr("No overview available.", "暂无简介。"))
                    .Style({s::FontSize(12.5f), s::TextColor(kSecondary), s::LineHeight(1.55f)});
              }
            });
        std::vector<std::string> directors = emby::Directors(item);
        // The size test matters: resize(3) on a shorter list would pad it with empty names, and
        // joinNames would print their separators.
        if (directors.size() > 3) directors.resize(3);
        const std::vector<std::string> cast = infoCast(item);
        // The column is skipped when both lists are empty, since an empty one would still take up
        // a gap in the parent column.
        if (!directors.empty() || !cast.empty()) {
          vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(6)}).Children([&] {
            const std::vector<s::Attr> look = {s::FontSize(12), s::TextColor(kSecondary), s::LineHeight(1.45f)};
            if (!directors.empty()) {
              vesk::ui::Text(tr("Director: ", "导演：") + joinNames(directors, zh)).Style({s::Of(std::span<const s::Attr>(look))});
            }
            if (!cast.empty()) vesk::ui::Text(tr("Cast: ", "主演：") + joinNames(cast, zh)).Style({s::Of(std::span<const s::Attr>(look))});
          });
        }
      });
    });
  });
}

}  // namespace orvan::app
