// The settings dialog's builders: the card contract shared by rendering and
// search, the row and switch every settings row uses, and the quota label.
//
// A card is one function of a row builder and a block builder. The frame runs
// it with rendering builders to draw it and with probing builders that only
// collect texts for search, so whatever a card shows takes part in search.
// Probes never call a row's or block's build function.
#ifndef APP_INTERNAL_APP_SETTINGS_VIEW_H_
#define APP_INTERNAL_APP_SETTINGS_VIEW_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/reactive/signal.h"
#include "framework/ui/svg_image.h"

namespace orvan::app {

// (title, subtitle, build): build adds the row's control, only when rendered.
using settingsRowFn = std::function<void(const std::string&, const std::string&, const std::function<void()>&)>;
// (keywords, build): the keywords are all that search sees of the block.
using settingsBlockFn = std::function<void(const std::string&, const std::function<void()>&)>;
using settingsCardFn = std::function<void(const settingsRowFn&, const settingsBlockFn&)>;

struct settingsCardSpec {
  settingsCardFn build;
};

struct settingsSectionSpec {
  std::string id, title;
  std::shared_ptr<const vesk::ui::SVG> icon;
  std::vector<settingsCardSpec> cards;
};

// |query| is trimmed and lower-cased already; each text is lower-cased alone.
bool settingsTextMatches(std::string_view query, const std::vector<std::string>& texts);
bool settingsCardMatches(const settingsCardFn& card, std::string_view query);
bool settingsSectionMatches(const std::string& id, const std::string& title,
                            const std::shared_ptr<const vesk::ui::SVG>& icon,
                            const std::vector<settingsCardSpec>& cards, std::string_view query);
void drawSettingsSection(const std::string& id, const std::string& title,
                         const std::shared_ptr<const vesk::ui::SVG>& icon, const std::vector<settingsCardSpec>& cards,
                         const std::string& heading, std::string_view query);
void settingsRow(const std::string& title, const std::string& subtitle, const std::function<void()>& build);
// Never writes |value|: a click calls |on_change| with its negation.
void settingsSwitch(vesk::reactive::Signal<bool> value, const std::string& label,
                    std::function<void(bool)> on_change);
// Calls |on_change| with each later value of |value|, not the one it has now.
void watchLater(vesk::reactive::Signal<std::string> value, std::function<void(const std::string&)> on_change);
// "%d MB", or "%d GB" for a whole number of gigabytes.
std::string formatMBQuota(int64_t mb);
// The settings query as search uses it: trimmed and lower-cased.
std::string settingsQueryKey(std::string_view raw);

// The settings' value maps between stored values and control positions
// (settings_cards.cpp). Stored values the controls do not offer map to the
// position named by each rule.
int themeToIndex(std::string_view mode);
std::string indexToTheme(int index);
struct qualityChoice {
  std::string mode;
  int64_t bitrate = 0;
};
qualityChoice choiceToQuality(std::string_view label);
int64_t parseSkipSec(std::string_view label, int64_t fallback);
std::string labelToAudioLang(std::string_view label);
int subModeToIndex(std::string_view mode);
std::string indexToSubMode(int index);
std::string labelToSubLang(std::string_view label);
int subScaleToIndex(double scale);
double indexToSubScale(int index);
int subPosToIndex(int64_t pos);
int64_t indexToSubPos(int index);
int cacheQuotaToIndex(int64_t mb);
int64_t indexToCacheQuota(int index);
int cacheDaysToIndex(int64_t days);
int64_t indexToCacheDays(int index);
int videoBufToIndex(int64_t mb);
int64_t indexToVideoBuf(int index);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_SETTINGS_VIEW_H_
