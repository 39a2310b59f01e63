// The settings dialog: the section sidebar with its search field, the content
// area that shows one section or the search results, the row and switch
// builders, and the reset confirmation.
#include "app/internal/app/settings_view.h"

#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/server_manager.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "framework/base/str_util.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/dialog.h"
#include "framework/ui/dividers.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_animated.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/painter.h"
#include "framework/ui/regions.h"
#include "framework/ui/scrolling.h"
#include "framework/ui/text_input.h"
#include "framework/ui/text_node.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

// Passed to roleColor for the fill of the button that confirms the reset.
constexpr uint8_t kRoleDanger = 12;

// The dialogs' own colours.
struct settingsColours {
  // Set by position in colours(). The fields share one type, so adding or moving one here without
  // the same change there compiles and gives wrong colours.
  s::Color raised, faintFill, subtleFill, hoverFill, hairline, dialogBg, dialogBorder, cardDivider;
};

// Built on the first call and shared after that. Each entry pairs a light and a dark colour, so
// nothing here depends on the theme at that moment; code that paints by hand must resolve an entry
// first, as the switch does.
const settingsColours& colours() {
  static const settingsColours c{
      s::LightDark(s::Hex("#f1f1f3"), s::Hex("#17171a")),
      s::LightDark(rgba(20, 20, 26, 0x11), rgba(255, 255, 255, 0x11)),
      s::LightDark(rgba(20, 20, 26, 0x0b), rgba(255, 255, 255, 0x0f)),
      s::LightDark(rgba(20, 20, 26, 0x16), rgba(255, 255, 255, 0x1b)),
      s::LightDark(rgba(20, 20, 26, 0x0d), rgba(255, 255, 255, 0x0e)),
      s::LightDark(s::Hex("#ffffff"), s::Hex("#1e1e22")),
      s::LightDark(rgba(20, 20, 26, 0x17), rgba(255, 255, 255, 0x14)),
      s::LightDark(rgba(20, 20, 26, 0x0e), rgba(255, 255, 255, 0x0b)),
  };
  return c;
}

// Equality decides whether the content area has something new to show. resetGen is not used to
// draw; it makes two keys differ when a reset changed the values behind the same tab and query, so
// the cards are built again.
struct contentKey {
  std::string tab, query;
  int64_t resetGen = 0;
  friend bool operator==(const contentKey&, const contentKey&) = default;
};

vesk::ui::Animation switchSpring() {
  vesk::ui::Animation a;
  a.Spring.Duration = std::chrono::milliseconds(220);
  a.Spring.Bounce = 0.12;
  return a;
}

}  // namespace

// Trimming makes a field of blanks an empty key, which the dialog takes as no search. The field
// keeps the raw text, so spaces typed between words are not eaten while the user types.
std::string settingsQueryKey(std::string_view raw) { return vesk::ToLower(vesk::TrimSpace(raw)); }

// A plain substring test, one text at a time, so a query cannot match across the end of a title
// and the start of its subtitle. An empty query is found in any text, but an empty list still
// gives false.
bool settingsTextMatches(std::string_view query, const std::vector<std::string>& texts) {
  for (const std::string& t : texts) {
    if (vesk::ToLower(t).find(query) != std::string::npos) return true;
  }
  return false;
}

// Runs the card once with two builders that compare texts and ignore the build argument, so no
// control is created. A null card, or one that calls neither builder, matches nothing.
bool settingsCardMatches(const settingsCardFn& card, std::string_view query) {
  bool hit = false;
  const std::string q(query);
  // |hit| is captured by reference, so a card must call its builders before it returns and must
  // not keep them. After the first hit later texts are not compared, though the card still runs to
  // its end.
  settingsRowFn row = [&hit, q](const std::string& title, const std::string& subtitle, const std::function<void()>&) {
    if (!hit) hit = settingsTextMatches(q, {title, subtitle});
  };
  settingsBlockFn block = [&hit, q](const std::string& keywords, const std::function<void()>&) {
    if (!hit) hit = settingsTextMatches(q, {keywords});
  };
  if (card) card(row, block);
  return hit;
}

// The title is tried first, so a section can match without its cards being run, even when it has
// none. The id and icon take no part in matching.
bool settingsSectionMatches(const std::string&, const std::string& title, const std::shared_ptr<const vesk::ui::SVG>&,
                            const std::vector<settingsCardSpec>& cards, std::string_view query) {
  if (settingsTextMatches(query, {title})) return true;
  return std::any_of(cards.begin(), cards.end(),
                     [query](const settingsCardSpec& c) { return settingsCardMatches(c.build, query); });
}

// Draws a panel for each card that has something to show. A heading is given for search results,
// where sections follow one another; the single-section view passes none because the bar above
// already names it.
void drawSettingsSection(const std::string& id, const std::string& title, const std::shared_ptr<const vesk::ui::SVG>&,
                         const std::vector<settingsCardSpec>& cards, const std::string& heading,
                         std::string_view query) {
  const colorTokens& c = appColors();
  if (!heading.empty()) {
    vesk::ui::Text(heading).Style({s::FontSize(12), s::FontWeight(600), s::TextColor(c.textSecondary),
                                   s::Margin(6, 4, -4, 4)});
  }
  // A query found in the title shows the section in full, even rows that do not contain it: "play"
  // on Playback keeps each row, while "gpu" keeps just the rows whose texts have it.
  const bool whole = query.empty() || settingsTextMatches(query, {title});
  // The row and block builders each take a copy of this string, so they do not hold a view into
  // the caller's query.
  const std::string q(query);
  for (size_t i = 0; i < cards.size(); ++i) {
    const settingsCardSpec& card = cards[i];
    // Probing before the panel is made avoids an empty box. It also means a filtered card runs at
    // least twice, once to probe and once to draw, so side effects belong in the build functions
    // and not in the card itself.
    if (!whole && !settingsCardMatches(card.build, q)) continue;
    // The key uses the card's place in the full list, not among those drawn. If a search leaves
    // just the second Storage card, its key is still "storage-1".
    Element box = vesk::ui::Column()
                      .Key(fmt::format("{}-{}", id, i))
                      .Style({s::Width(s::Percent(100)), s::Radius(12), tables().panelStyle});
    vesk::ui::Dividers(box, vesk::ui::Rule{0.5f, colours().cardDivider});
    box.Children([&] {
      // The same test as the probe's, with the same texts, so a card that passed the probe draws
      // at least one row or block. Changing one of the two without the other would bring back
      // empty panels.
      settingsRowFn row = [whole, q](const std::string& t, const std::string& sub, const std::function<void()>& build) {
        if (!whole && !settingsTextMatches(q, {t, sub})) return;
        settingsRow(t, sub, build);
      };
      // Unlike a row, a block gets no layout or text of its own; what it shows comes wholly from
      // its build function.
      settingsBlockFn block = [whole, q](const std::string& keywords, const std::function<void()>& build) {
        if (!whole && !settingsTextMatches(q, {keywords})) return;
        if (build) build();
      };
      if (card.build) card.build(row, block);
    });
  }
}

void settingsRow(const std::string& title, const std::string& subtitle, const std::function<void()>& build) {
  const colorTokens& c = appColors();
  vesk::ui::Row()
      .Style({s::Width(s::Percent(100)), s::Padding(13, 18), s::MinHeight(50), s::Align(s::Alignment::Center),
              s::Justify(s::Alignment::SpaceBetween), s::Gap(16)})
      .Children([&] {
        // The text column may shrink to nothing while the control's box may not shrink, so a long
        // subtitle gives way to the control instead of pushing it out of the row.
        vesk::ui::Column().Style({s::Grow(1), s::Shrink(1), s::MinWidth(0), s::Gap(3)}).Children([&] {
          vesk::ui::Text(title).Style({s::FontSize(13), s::FontWeight(500), s::TextColor(c.text)});
          if (!subtitle.empty()) {
            vesk::ui::Text(subtitle).Style({s::FontSize(12), s::TextColor(c.textSecondary), s::LineHeight(1.4f)});
          }
        });
        vesk::ui::Box().Style({s::NoShrink(true)}).Children([&] {
          if (build) build();
        });
      });
}

// State flows one way: a click asks through |on_change|, the owner may then set |value|, and that
// change drives the animation and the repaint. If the owner refuses, the thumb stays where it is.
void settingsSwitch(vesk::reactive::Signal<bool> value, const std::string& label, std::function<void(bool)> on_change) {
  auto t = vesk::ui::AnimateTo([value] { return value.Get() ? 1.0f : 0.0f; }, switchSpring());
  Element b = vesk::ui::ButtonBase()
                  .Label(label)
                  .Style({s::Width(40), s::Height(22), s::Radius(999), s::NoShrink(true),
                          s::Background(transparentColor())})
                  .OnClick([value, on_change] {
                    // The value is read at click time, so after a change made elsewhere the click
                    // asks for the opposite of what is now set, not of what was set when the
                    // switch was built.
                    if (on_change) on_change(!value.Peek());
                  });
  vesk::ui::FocusRing(b, false);
  if (b.node()) {
    b.eng()->x(b.id).draw = [t](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
      // Peek reads the animated position without subscribing; the effect below subscribes and asks
      // for the repaints.
      const float v = t.Peek();
      // Both ends are light and dark pairs, so they are resolved before being mixed. Doing it at
      // each draw lets the track follow the theme.
      const s::Color track = mixChannels(p.resolve(colours().hoverFill), p.resolve(appColors().accent), v);
      p.Fill(box.X, box.Y, box.W, box.H, box.H / 2, track);
      // The thumb keeps a margin of 2 on each side. In the 40 by 22 box d is 18, so kx runs from X
      // + 2 when off to X + 2 + (40 - 18 - 4) = X + 20 when on, and the thumb then ends at X + 38.
      const float d = box.H - 4;
      const float kx = box.X + 2 + (box.W - d - 4) * v;
      const float ky = box.Y + 2;
      // Drawn before the thumb, which then covers the middle of it.
      p.Shadow(kx, ky, d, d, d / 2, 0, 1, 3, 0, rgba(0, 0, 0, 0x47));
      p.Fill(kx, ky, d, d, d / 2, s::Hex("#ffffff"));
    };
  }
  // The Get call has no use for its result; it ties the effect to the animated value, so each step
  // repaints the button. Without it the thumb would not be redrawn as it moves.
  vesk::ui::Effect([t, b] {
    t.Get();
    b.Repaint();
  });
}

// The first test also catches zero and negative amounts. Without it 0 would pass as a multiple of
// 1024 and read "0 GB"; 1536 stays "1536 MB" because it is not a whole number of gigabytes.
std::string formatMBQuota(int64_t mb) {
  if (mb < 1024 || mb % 1024 != 0) return fmt::format("{} MB", mb);
  return fmt::format("{} GB", mb / 1024);
}

// The order here is the order of the sidebar and of the search results, and the first entry is
// shown when no known tab is set, so the list must not be empty. The ids do not change with the
// language and are what settingsTab holds; the sidebar also compares against "storage", so
// renaming that id needs a change there.
std::vector<settingsSectionSpec> App::buildSettingsSections() {
  const appTables& t = tables();
  return {
      {"general", tr("General", "通用"), t.iconSettings, settingsGeneralCards()},
      {"playback", tr("Playback", "播放"), t.iconSliders, settingsPlaybackCards()},
      {"subtitles", tr("Subtitles", "字幕"), t.iconSubtitles, settingsSubtitlesCards()},
      {"remote", tr("Remote", "手机遥控"), t.iconPhone, settingsRemoteCards()},
      {"storage", tr("Storage", "缓存与存储"), t.iconStorage, settingsStorageCards()},
  };
}

// The input is bound to settingsQuery itself, so typing needs no handler here: settingsBody
// derives the search key from that signal.
void App::settingsSearchField() {
  auto focused = vesk::ui::NewSignal(false);
  const colorTokens& c = appColors();
  const s::Color accent = c.accent;
  vesk::ui::Row()
      .Style({s::Width(s::Percent(100)), s::Height(30), s::Radius(8), s::Align(s::Alignment::Stretch),
              s::Margin(0, 0, 8, 0), s::BorderWidth(0.5), s::Dynamic([focused, accent] {
                const colorTokens& c = appColors();
                if (focused.Get()) {
                  return s::Of(s::Background(c.bg), s::BorderColor(accent.Alpha(0.65f)),
                               s::Shadow(s::BoxShadow{0, 0, 0, 3, accent.Alpha(0.22f), false, {}}));
                }
                // Sets the same three properties as the focused branch; the shadow has no spread
                // and no colour, so the ring disappears.
                return s::Of(s::Background(colours().subtleFill), s::BorderColor(colours().faintFill),
                             s::Shadow(s::BoxShadow{0, 0, 0, 0, transparentColor(), false, {}}));
              })})
      .Children([&] {
        vesk::ui::TextInputElement input =
            vesk::ui::TextInputBase(settingsQuery).Placeholder(tr("Search", "搜索设置"));
        input.Label(tr("Search Settings", "搜索设置"));
        // The input's own ring is off because the row around it shows focus, through |focused|.
        vesk::ui::FocusRing(input, false);
        input.OnFocus([focused](bool on) { focused.Set(on); });
        input.Style({s::Grow(1), s::MinWidth(0), s::Padding(0, 9, 0, 29), s::FontSize(12.5f), s::TextColor(c.text)});
        // The icon lies over the input: it starts at 9 and is 13 wide, so it ends at 22, and the
        // input's left padding of 29 keeps the text 7 clear of it. It ignores input so that a
        // click on it is not taken from the field.
        vesk::ui::Icon(tables().iconSearch)
            .Style({s::FontSize(13), s::Width(13), s::Height(13), s::TextColor(c.textSecondary),
                    s::Position(s::PositionMode::Absolute), s::Left(9), s::Top(8.5f)})
            .IgnoreInput(true);
      });
}

// The caller works out |selected|, since it depends on the search and on which section comes
// first, neither of which one item knows.
void App::settingsSidebarItem(const std::string& id, const std::string& title,
                              const std::shared_ptr<const vesk::ui::SVG>& icon, const std::vector<settingsCardSpec>&,
                              vesk::reactive::Memo<bool> selected) {
  const colorTokens& c = appColors();
  Element b = vesk::ui::ButtonBase()
                  .Key(id)
                  .Label(title)
                  .Style({s::Width(s::Percent(100)), s::Height(34), s::Padding(0, 10), s::Gap(10), s::Radius(8),
                          s::Align(s::Alignment::Center), s::Justify(s::Alignment::Start),
                          vesk::ui::Animate(tables().colorTransition), s::Dynamic([selected] {
                            // The hover colour equals the background, so the selected item does
                            // not change under the pointer.
                            if (selected.Get()) {
                              return s::Of(s::Background(colours().hoverFill),
                                           s::Hover(s::Background(colours().hoverFill)));
                            }
                            return s::Of(s::Background(transparentColor()),
                                         s::Hover(s::Background(colours().subtleFill)));
                          })})
                  .OnClick([this, id] {
                    // Clearing the query is what leaves search mode; without it the results would
                    // stay up and the chosen section would not show. Storage alone shows cache
                    // figures, so they are fetched again when it is picked.
                    settingsTab.Set(id);
                    settingsQuery.Set("");
                    if (id == "storage") refreshCacheStats();
                  });
  vesk::ui::FocusRing(b, false);
  b.Children([&] {
    // Copied because the style callback below runs again after this function has returned.
    const s::Color accent = c.accent, text = c.text;
    vesk::ui::Icon(icon).Style({s::FontSize(17), s::Width(17), s::Height(17), s::NoShrink(true),
                                s::Dynamic([selected, accent, text] {
                                  return s::TextColor(selected.Get() ? accent : text);
                                })});
    vesk::ui::Text(title).Style({s::FontSize(13.5f), s::FontWeight(500), s::TextColor(c.text), s::SingleLine(true),
                                 s::Shrink(1), s::MinWidth(0)});
  });
}

// Sets up both dialogs, each shown by its own signal. Opening and closing elsewhere is just a
// matter of setting settingsOpen; the watcher does the work that goes with it.
void App::settingsDialog() {
  // Opening starts without a search and with fresh cache figures. settingsTab is left alone, so
  // the dialog comes back to the section last shown.
  vesk::ui::Watch([this] { return settingsOpen.Get(); }, [this](bool open, bool) {
    if (open) {
      settingsQuery.Set("");
      refreshCacheStats();
    } else {
      // The confirmation is a dialog of its own and would otherwise remain after the settings
      // beneath it had closed.
      confirmResetOpen.Set(false);
    }
  });
  vesk::ui::Dialog(settingsOpen, [this](Element panel) {
    // The language is switched from inside this panel, which stays open.
    panel
        .Label(trLive("Settings", "设置"))
        .Style({s::Width(780), s::MaxWidth(820), s::Height(640), s::Padding(0), s::Gap(0), s::Radius(16),
                s::Overflow(s::OverflowMode::Clip), s::Background(tables().settingsBg), s::BorderWidth(0.5),
                s::BorderColor(colours().dialogBorder),
                s::Shadow(s::BoxShadow{0, 20, 52, -10, rgba(0, 0, 0, 0x5c), false, {}})});
    panel.Children([this] {
      suppressDialogAutoFocus();
      // Rebuilds the body when the language changes, while the panel around it stays. That is why
      // the panel's label uses trLive and the texts inside can use tr.
      vesk::ui::DynamicOn([this] { return isZH(); }, [this](bool) { settingsBody(); });
    });
  });
  vesk::ui::Dialog(confirmResetOpen, [this](Element panel) {
    panel
        .Label(trLive("Reset to Defaults?", "恢复默认设置？"))
        .Style({s::Width(392), s::Padding(24), s::Gap(16), s::Radius(16), s::Background(colours().dialogBg),
                s::BorderWidth(0.5), s::BorderColor(colours().dialogBorder),
                s::Shadow(s::BoxShadow{0, 20, 48, -8, rgba(0, 0, 0, 0x66), false, {}})});
    panel.Children([this] {
      suppressDialogAutoFocus();
      vesk::ui::DynamicOn([this] { return isZH(); }, [this](bool) {
        const colorTokens& c = appColors();
        vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(16)}).Children([&] {
          vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(6)}).Children([&] {
            vesk::ui::Text(tr("Reset to Defaults?", "确认恢复默认设置？"))
                .Style({s::FontSize(16), s::FontWeight(700), s::LetterSpacing(-0.2f), s::TextColor(c.text)});
            vesk::ui::Text(tr("Playback, subtitle, and cache settings will be restored to default values. Your saved "
                              "servers and sign-in sessions will not be affected.",
                              "将把播放、字幕与缓存策略恢复为默认值，不会影响已保存的服务器和登录状态。"))
                .Style({s::FontSize(13), s::TextColor(c.textSecondary), s::LineHeight(1.5f)});
          });
          vesk::ui::Row()
              .Style({s::Width(s::Percent(100)), s::Justify(s::Alignment::End), s::Align(s::Alignment::Center),
                      s::Gap(8)})
              .Children([&] {
                pillButton(nullptr, tr("Cancel", "取消"), c.card, c.text)
                    .Style({s::Height(32), s::Padding(0, 14)})
                    .OnClick([this] { confirmResetOpen.Set(false); });
                pillButton(nullptr, tr("Confirm Reset", "确认恢复"), vesk::ui::roleColor(kRoleDanger),
                           s::Hex("#ffffff"))
                    .Style({s::Height(32), s::Padding(0, 16)})
                    .OnClick([this] {
                      // Only the confirmation closes. The settings stay open behind it, and a new
                      // settingsResetGen makes them show the restored values.
                      confirmResetOpen.Set(false);
                      resetPlaybackAndSubtitleDefaults();
                    });
              });
        });
      });
    });
  });
}

// Runs once for each language shown. The section list built here is copied into the callbacks
// below, which run again long after this function returns.
void App::settingsBody() {
  // One normal form for the sidebar, the heading and the content, so they agree on whether a
  // search is on: blanks alone count as none for all three.
  auto query = vesk::reactive::NewMemo([this] { return settingsQueryKey(settingsQuery.Get()); });
  const std::vector<settingsSectionSpec> sections = buildSettingsSections();
  const colorTokens& c = appColors();
  const std::string first = sections.front().id;
  vesk::ui::Row().Style({tables().fillParent, s::Align(s::Alignment::Stretch)}).Children([&] {
    vesk::ui::Column()
        .Style({s::Width(204), s::NoShrink(true), s::Height(s::Percent(100)), s::Padding(16, 12, 14, 12), s::Gap(4),
                s::Background(colours().raised), s::BorderWidth(0, 0.5, 0, 0), s::BorderColor(colours().hairline)})
        .Children([&] {
          vesk::ui::Text(tr("Settings", "设置"))
              .Style({s::FontSize(12), s::FontWeight(700), s::TextColor(c.textSecondary), s::LetterSpacing(0.3f),
                      s::Padding(0, 8, 6, 8)});
          settingsSearchField();
          vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(2)}).Children([&] {
            for (const settingsSectionSpec& sec : sections) {
              const std::string id = sec.id;
              // No item is selected during a search, as the results may come from several
              // sections. An empty tab stands for the first section, so something is marked before
              // the user has picked one.
              auto selected = vesk::reactive::NewMemo([this, query, id, first] {
                if (!query.Get().empty()) return false;
                const std::string tab = settingsTab.Get();
                return (tab.empty() ? first : tab) == id;
              });
              settingsSidebarItem(sec.id, sec.title, sec.icon, sec.cards, selected);
            }
          });
        });
    vesk::ui::Column()
        .Style({s::Grow(1), s::MinWidth(0), s::Height(s::Percent(100)), s::Background(tables().settingsBg)})
        .Children([&] {
          vesk::ui::Row()
              .Style({s::Width(s::Percent(100)), s::Height(52), s::NoShrink(true), s::Padding(0, 16, 0, 24),
                      s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween),
                      s::BorderWidth(0, 0, 0.5, 0), s::BorderColor(colours().hairline)})
              .Children([&] {
                // Given as a callback so the heading follows the tab and the query without a
                // rebuild of the bar. A tab that names no section gets the first title, matching
                // the section settingsContent falls back to.
                vesk::ui::Text([this, query, sections] {
                  if (!query.Get().empty()) return tr("Search Results", "搜索结果");
                  const std::string tab = settingsTab.Get();
                  for (const settingsSectionSpec& sec : sections) {
                    if (sec.id == tab) return sec.title;
                  }
                  return sections.front().title;
                }).Style({s::FontSize(16), s::FontWeight(700), s::LetterSpacing(-0.3f), s::TextColor(c.text),
                          s::SingleLine(true)});
                iconButton(tables().iconClose, tr("Close", "关闭"), 15, c.textSecondary).OnClick([this] {
                  settingsOpen.Set(false);
                });
              });
          // A minimum height of zero lets this area be smaller than its cards, which then scroll
          // inside it.
          vesk::ui::Box().Style({s::Grow(1), s::MinHeight(0), s::Width(s::Percent(100))}).Children([&] {
            // Joins the three signals into one value, so the content has a single reason to
            // rebuild: a different key.
            auto key = vesk::reactive::NewMemo(
                [this, query] { return contentKey{settingsTab.Get(), query.Get(), settingsResetGen.Get()}; });
            vesk::ui::DynamicOn([key] { return key.Get(); },
                                [this, sections](const contentKey& k) { settingsContent(sections, k.tab, k.query); });
          });
        });
  });
}

void App::settingsContent(const std::vector<settingsSectionSpec>& sections, const std::string& tab,
                          const std::string& query) {
  // The scroll state belongs to the App and outlives each rebuild, so without this a new section
  // would open at the old one's offset.
  if (settingsScroll) settingsScroll->ScrollTo(0, 0);
  // The zero byte keeps tab and query apart, so "ab" with "c" and "a" with "bc" give different
  // keys. It is built with a count because a "\0" literal would be appended as an empty string.
  Element scroll = vesk::ui::ScrollView().Key(tab + std::string(1, '\0') + query).Style({tables().fillParent});
  if (settingsScroll) vesk::ui::TrackScroll(scroll, settingsScroll);
  scroll.Children([&] {
    vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Padding(16, 24, 24, 24), s::Gap(12)}).Children([&] {
      if (query.empty()) {
        // Falls back to the first section when the tab is empty or names none of them.
        const settingsSectionSpec* shown = &sections.front();
        for (const settingsSectionSpec& sec : sections) {
          if (sec.id == tab) shown = &sec;
        }
        drawSettingsSection(shown->id, shown->title, shown->icon, shown->cards, "", "");
        return;
      }
      bool any = false;
      for (const settingsSectionSpec& sec : sections) {
        // Tested before drawing, because drawSettingsSection puts up its heading without checking
        // that a card follows.
        if (!settingsSectionMatches(sec.id, sec.title, sec.icon, sec.cards, query)) continue;
        any = true;
        drawSettingsSection(sec.id, sec.title, sec.icon, sec.cards, sec.title, query);
      }
      // Leaves the callback once something was drawn; what follows is the notice for a search
      // without results.
      if (any) return;
      const colorTokens& c = appColors();
      vesk::ui::Column()
          .Style({s::Width(s::Percent(100)), s::Padding(40, 16), s::Align(s::Alignment::Center), s::Gap(6)})
          .Children([&] {
            vesk::ui::Icon(tables().iconSearch)
                .Style({s::FontSize(22), s::Width(22), s::Height(22), s::TextColor(c.textTertiary)});
            vesk::ui::Text(tr("No settings found", "未找到匹配的设置项"))
                .Style({s::FontSize(13.5f), s::TextColor(c.textSecondary)});
          });
    });
  });
}

}  // namespace orvan::app
