// The item detail page: skeleton, error card or the content of one item: the
// hero band with its backdrop, the header with poster, title or clear logo,
// facts, stream pickers, actions, progress, tagline, overview and credits, and
// below it the sections that suit the item's type. The page only reads the
// loader's signals and hands its actions to the App.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/detail_view.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/types.h"
#include "framework/base/str_util.h"
#include "framework/plugins/glass/blur.h"
#include "framework/internal/reactive/runtime.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_live_attrs.h"
#include "framework/ui/regions.h"
#include "framework/ui/scrolling.h"
#include "framework/ui/select.h"
#include "framework/ui/text_node.h"
#include "framework/ui/tooltip.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

// The theme's pair of a hero scrim, chosen when painting so that a theme
// change needs no restyle.
void scrim(const vesk::ui::LinearGradient appTables::*dark, const vesk::ui::LinearGradient appTables::*light) {
  // The layer has no content or background of its own; it exists to carry the draw hook, and it
  // lets pointer input through so that it can lie over other elements.
  Element el = vesk::ui::Box().Style({tables().coverParent});
  vesk::ui::PassThrough(el, true);
  // Without a node there is no engine record to hang the hook on, so the function stops before
  // el.eng() is used.
  if (!el.node()) return;
  el.eng()->x(el.id).draw = [dark, light](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
    // A painter without an engine or a theme counts as not dark and gets the light gradient.
    const bool is_dark = p.e && p.e->theme && p.e->theme->Dark;
    // The hook holds member pointers, not gradients, so tables() is asked again at each paint and
    // the present table supplies the colours.
    p.FillGradient(tables().*(is_dark ? dark : light), box.X, box.Y, box.W, box.H, 0);
  };
}

// The attribute list is built on the first call and shared afterwards, so it must hold nothing
// that differs from one caption to the next.
const s::Attr& captionLook() {
  static const s::Attr a =
      s::Of(s::FontSize(12.5f), s::TextColor(appColors().textSecondary), s::NoWrap(true));
  return a;
}

// Built once and shared like captionLook(). It styles the streams that are shown as plain text
// because there is nothing to pick: the video stream and a lone audio track.
const s::Attr& valueLook() {
  static const s::Attr a =
      s::Of(s::FontSize(13), s::FontWeight(500), s::TextColor(appColors().text), s::NoWrap(true));
  return a;
}

// value is called while the row is being built, so whatever it creates lands in the row behind the
// caption. NoShrink keeps the pair whole, and a wrapping parent moves both to the next line
// together.
void streamGroup(const std::string& caption, const std::function<void()>& value) {
  vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(7), s::NoShrink(true)}).Children([&] {
    vesk::ui::Text(caption).Style({captionLook()});
    value();
  });
}

}  // namespace

// The nested conditions set the precedence: loading hides an error, and an error hides the item.
// An error or item left from an earlier load therefore stays out of sight while detailLoading is
// true.
void App::detailView() {
  vesk::ui::Show(
      [this] { return detailLoading.Get(); }, [this] { detailSkeleton(); },
      [this] {
        vesk::ui::Show(
            [this] { return !detailErr.Get().empty(); },
            [this] {
              const colorTokens& c = appColors();
              vesk::ui::Column()
                  .Style({tables().fillParent, s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                          s::Gap(12), s::Padding(32)})
                  .Children([&] {
                    vesk::ui::Text(tr("Couldn't load this title", "无法加载此内容"))
                        .Style({s::FontSize(20), s::FontWeight(700), s::TextColor(c.text)});
                    // The signal itself is passed instead of its present text, so a new message
                    // can replace the old one without building the card again.
                    vesk::ui::Text(detailErr).Style({s::FontSize(13), s::TextColor(c.textSecondary),
                                                     s::TextAlign(s::Alignment::Center), s::MaxWidth(520)});
                    vesk::ui::Row().Style({s::Gap(10), s::Margin(6, 0, 0, 0)}).Children([&] {
                      pillButton(tables().iconRefresh, tr("Retry", "重试"), c.accent, c.onAccent).OnClick([this] {
                        // The route is read at the click, not when the card is built, and Peek
                        // makes no subscription. Retry does nothing unless the current route is a
                        // detail page with an ID.
                        const route r = currentRoute.Peek();
                        if (r.Kind == "detail" && !r.ID.empty()) loadDetail(r.ID);
                      });
                      pillButton(nullptr, tr("Go Back", "返回"), c.card, c.text).OnClick([this] {
                        goBack();
                      });
                    });
                  });
            },
            [this] {
              // Identity, not value: a toggle stores the same item with new user
              // data as a new record, and the content starts over.
              vesk::ui::DynamicOn([this] { return detailItem.Get(); },
                                  [this](const ItemPtr& item) {
                                    // With no load running, no error and no item, the page stays
                                    // empty.
                                    if (item) detailContent(*item);
                                  });
            });
      });
}

// The button shows an icon without text, so label is used twice: as the control's label and as its
// tooltip. Callers therefore pass a label that tells the present state, such as "Watched" or "Mark
// Watched".
void App::detailCircleBtn(const std::shared_ptr<const vesk::ui::SVG>& icon, const std::string& label,
                          std::function<void()> on_click, vesk::style::Color color) {
  const appTables& t = tables();
  Element b = vesk::ui::ButtonBase()
                  .Label(label)
                  .Style({s::Width(40), s::Height(40), s::Padding(0), s::Radius(999), s::NoShrink(true),
                          s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                          s::Background(t.heroButtonBg), s::Hover(s::Background(t.pillHover)), s::TextColor(color),
                          s::BorderWidth(0.5f), s::BorderColor(appColors().border), s::Pressed(s::Scale(0.92f)),
                          vesk::ui::Animate(t.buttonTransition)})
                  .OnClick(std::move(on_click));
  vesk::ui::Tooltip(b, label);
  vesk::ui::FocusRing(b, false);
  // The icon sets no colour of its own; color was given to the button as its text colour.
  b.Children([&] { vesk::ui::Icon(icon).Style({s::FontSize(17), s::Width(17), s::Height(17)}); });
}

// selected holds the text of the chosen option, not a position, so the options must differ from
// one another. The function reports a choice through that signal alone; the caller watches it and
// maps the text back to an ID or a stream index.
void App::detailPillSelect(Signal<std::string> selected, std::vector<std::string> options, const std::string& label) {
  // The open state is created here and handed to the select so that the trigger's border below can
  // react to it.
  auto open = vesk::ui::NewSignal(false);
  auto parts = vesk::ui::SelectBaseOpen(selected, open);
  const colorTokens& c = appColors();
  const appTables& t = tables();
  Element trigger = parts.Trigger;
  trigger.Label(label);
  vesk::ui::FocusRing(trigger, false);
  trigger.Style({s::Height(28), s::MaxWidth(240), s::Padding(0, 10, 0, 12), s::Gap(6), s::Radius(999),
                 s::NoShrink(true), s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween),
                 s::Background(t.heroButtonBg), s::BorderWidth(0.5f),
                 s::Dynamic([open] {
                   // While the popup is open the border takes the accent colour at 0.75 alpha;
                   // closing it brings back the normal border, and colorTransition animates the
                   // change.
                   return open.Get() ? s::BorderColor(scaledAlpha(appColors().accent, 0.75f))
                                     : s::BorderColor(appColors().border);
                 }),
                 vesk::ui::Animate(t.colorTransition)});
  trigger.Children([&] {
    // Shrink with a minimum width of 0 lets a long label give way inside the 240 limit, while the
    // chevron keeps its 11.
    vesk::ui::Text(selected).Style({s::FontSize(12.5f), s::FontWeight(500), s::TextColor(c.text),
                                    s::SingleLine(true), s::Shrink(1), s::MinWidth(0)});
    vesk::ui::Icon(t.iconChevronsUpDown)
        .Style({s::FontSize(11), s::Width(11), s::Height(11), s::TextColor(c.textSecondary), s::NoShrink(true)});
  });
  // The builder owns copies of the parts, the options and the signal because it can run after this
  // function has returned. For the same reason it fetches colours and tables again instead of
  // using c and t.
  parts.Popup([parts, options = std::move(options), selected](Element root) {
    const colorTokens& k = appColors();
    const appTables& tt = tables();
    root.Style({s::Margin(6, 0, 0, 0), s::Padding(5), s::Gap(2), s::MinWidth(200), s::MaxWidth(320),
                s::MaxHeight(260), s::Radius(12), s::Background(tt.popupBg), s::BorderWidth(0.5f),
                s::BorderColor(tt.popupBorder), s::Shadow(s::BoxShadow{0, 14, 36, -6, k.shadow, false, {}})});
    root.Children([&] {
      for (const std::string& option : options) {
        parts.Item(option)
            .Label(option)
            .Style({s::Height(30), s::Padding(0, 10, 0, 8), s::Gap(8), s::Radius(7), s::Align(s::Alignment::Center),
                    s::Hover(s::Background(k.hoverBg)), s::Focused(s::Background(k.fillBg))})
            .Children([&] {
              // Each row has its check mark, and just the opacity changes between 1 and 0. The
              // labels stay aligned whichever row is chosen, and a new choice needs no rebuild of
              // the list.
              vesk::ui::Icon(tt.iconCheck)
                  .Style({s::FontSize(13), s::Width(13), s::Height(13), s::TextColor(k.accent), s::NoShrink(true),
                          vesk::ui::LiveOpacity([selected, option] { return selected.Get() == option ? 1.0f : 0.0f; })});
              vesk::ui::Text(option).Style({s::FontSize(12.5f), s::TextColor(k.text), s::SingleLine(true),
                                            s::Shrink(1), s::MinWidth(0)});
            });
      }
    });
  });
}

// The choices live in detailSourceID, detailAudioIdx and detailSubIdx; the label signals made here
// merely feed the pills. The version picker stands outside the dynamic region, so it survives a
// change of version, while the stream pickers inside are built again for the new source.
void App::detailInlineStreamBar(const std::vector<emby::MediaSource>& sources) {
  if (sources.empty()) return;
  // The dynamic region runs again after the caller's reference may be gone, so it shares ownership
  // of a copy of the list.
  auto all = std::make_shared<const std::vector<emby::MediaSource>>(sources);
  // The language is read once without a subscription; the labels made below and the map keys
  // derived from them stay in that language for the life of this bar.
  const bool zh = isZHPeek();
  vesk::ui::Row()
      .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Wrap(true), s::Gap(18)})
      .Children([&] {
        // With a single source there is nothing to choose, so the bar starts with the streams.
        if (all->size() >= 2) {
          // The labels double as map keys and must be unique: if two versions were both called
          // "1080p", the second ID would overwrite the first and that version could not be picked.
          // Entry i must also still belong to source i, because the loop below pairs them by
          // position.
          const std::vector<std::string> labels = uniqueLabels(versionBaseLabels(*all, zh));
          std::map<std::string, std::string> ids;
          for (size_t i = 0; i < labels.size(); ++i) ids[labels[i]] = (*all)[i].ID;
          // The result of versionPreselect is used directly as an index into labels. Peek is
          // enough, because afterwards the pill itself is what changes the source.
          auto sel = vesk::ui::NewSignal(labels[versionPreselect(*all, detailSourceID.Peek())]);
          watchChanges([sel] { return sel.Get(); },
                       [this, ids = std::move(ids)](const std::string& now, const std::string&) {
                         auto it = ids.find(now);
                         // A label that is not in the map changes nothing, so the earlier version
                         // and its track choices stay.
                         if (it == ids.end()) return;
                         // One flush: the streams region rebuilds once, with the
                         // new version's defaults.
                         vesk::reactive::Batch([&] {
                           detailSourceID.Set(it->second);
                           // Track indexes belong to one source and mean nothing in another, so
                           // both are reset with the version. Audio uses -1 for "no pick yet";
                           // subtitles need -2 for that, because -1 is already the stored value of
                           // the Off entry.
                           detailAudioIdx.Set(-1);
                           detailSubIdx.Set(-2);
                         });
                       });
          streamGroup(tr("Version", "版本"), [&] { detailPillSelect(sel, labels, tr("Version", "版本")); });
        }
        // detailSourceID is the one signal read with Get here, so a new version rebuilds the
        // region. The audio and subtitle indexes are read with Peek further down; with Get, each
        // track choice would tear down the very pill that made it.
        vesk::ui::Dynamic([this, all, zh] {
          const emby::MediaSource& src = chosenSource(*all, detailSourceID.Get());
          // The groups hold pointers to streams, not copies. They are used during this build only,
          // and the watchers below capture maps of labels and numbers instead.
          const streamsByType st = splitStreams(src);
          vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Wrap(true), s::Gap(18)}).Children([&] {
            // Just the first video stream is shown, as plain text; further ones get neither a
            // label nor a picker.
            if (!st.video.empty()) {
              streamGroup(tr("Video", "视频"),
                          [&] { vesk::ui::Text(fmtStreamLabel(*st.video.front())).Style({valueLook()}); });
            }
            // No audio stream gives no group, one gives plain text, and two or more give a picker.
            if (st.audio.size() == 1) {
              streamGroup(tr("Audio", "音频"),
                          [&] { vesk::ui::Text(fmtStreamLabel(*st.audio.front())).Style({valueLook()}); });
            } else if (st.audio.size() >= 2) {
              std::vector<std::string> base;
              for (const auto* a : st.audio) base.push_back(fmtStreamLabel(*a));
              const std::vector<std::string> labels = uniqueLabels(base);
              std::map<std::string, int64_t> idx;
              // The map stores the stream's own Index, not its position among the audio streams.
              // With video at Index 0 and audio at 1 and 2, picking the second audio label stores
              // 2, although its position is 1.
              for (size_t i = 0; i < labels.size(); ++i) idx[labels[i]] = st.audio[i]->Index;
              // After a change of version the stored index is -1, and audioPreselect then has to
              // settle the starting track from the source. Its result is a position in labels, not
              // a stream Index.
              auto sel = vesk::ui::NewSignal(labels[audioPreselect(src, st.audio, detailAudioIdx.Peek())]);
              watchChanges([sel] { return sel.Get(); },
                           [this, idx = std::move(idx)](const std::string& now, const std::string&) {
                             auto it = idx.find(now);
                             if (it != idx.end()) detailAudioIdx.Set(it->second);
                           });
              streamGroup(tr("Audio", "音频"),
                          [&] { detailPillSelect(sel, labels, tr("Audio Track", "选择音轨")); });
            }
            // One subtitle track is enough for a picker, unlike audio, because Off is a second
            // choice beside it.
            if (!st.subtitle.empty()) {
              const std::string off = zh ? "关闭" : "Off";
              std::vector<std::string> base;
              for (const auto* sub : st.subtitle) base.push_back(fmtStreamLabel(*sub));
              // Off is handed over as a name already taken. A track with that same label would
              // replace the -1 entry in the map below, and subtitles could no longer be turned
              // off.
              std::vector<std::string> labels = uniqueLabels(base, {off});
              // Putting Off in front shifts the tracks by one, so label i + 1 belongs to subtitle
              // i. Two tracks give three labels: position 0 maps to -1, position 1 to the first
              // track's Index and position 2 to the second's.
              labels.insert(labels.begin(), off);
              std::map<std::string, int64_t> idx{{off, -1}};
              for (size_t i = 0; i < st.subtitle.size(); ++i) idx[labels[i + 1]] = st.subtitle[i]->Index;
              // subtitlePreselect must return a position in the shifted list, where 0 is Off. It
              // gets the stored index, which is -2 before a pick, -1 for Off, or a stream's Index.
              auto sel = vesk::ui::NewSignal(labels[subtitlePreselect(src, st.subtitle, detailSubIdx.Peek())]);
              watchChanges([sel] { return sel.Get(); },
                           [this, idx = std::move(idx)](const std::string& now, const std::string&) {
                             auto it = idx.find(now);
                             if (it != idx.end()) detailSubIdx.Set(it->second);
                           });
              streamGroup(tr("Subtitles", "字幕"),
                          [&] { detailPillSelect(sel, labels, tr("Subtitle Track", "选择字幕")); });
            }
          });
        });
      });
}

// Builds one line of clickable director names; an item without directors gets no line at all, not
// an empty label.
void App::detailInlineCredits(emby::BaseItem item) {
  const std::vector<emby::Person> directors = emby::DirectorPeople(item);
  if (directors.empty()) return;
  const colorTokens& c = appColors();
  vesk::ui::Row()
      .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Wrap(true), s::Gap(4),
              s::Margin(2, 0, 0, 0)})
      .Children([&] {
        vesk::ui::Text(tr("Director:", "导演：")).Style({s::FontSize(12.5f), s::TextColor(c.textSecondary)});
        // At most three names appear and the rest are dropped without a mark. Five directors give
        // three links and two separators.
        for (size_t i = 0; i < directors.size() && i < 3; ++i) {
          if (i > 0) vesk::ui::Text(tr(",", "、")).Style({s::FontSize(12.5f), s::TextColor(c.textSecondary)});
          // The click handler needs its own copy of the person, since the directors vector is gone
          // once this function returns.
          const emby::Person p = directors[i];
          Element link = vesk::ui::ButtonBase()
                             .Label(p.Name)
                             .Style({s::Padding(1, 2), s::Radius(4), s::Background(transparentColor()),
                                     s::TextColor(c.textSecondary), s::Hover(s::TextColor(c.accent)),
                                     vesk::ui::Animate(tables().colorTransition)})
                             .OnClick([this, p] { openPersonSearch(p); });
          vesk::ui::FocusRing(link, false);
          link.Children([&] { vesk::ui::Text(p.Name).Style({s::FontSize(12.5f)}); });
        }
      });
}

// The section follows the same detailSourceID as the version picker in the header, so choosing
// another version there replaces the cards here. The heading stands outside the dynamic region and
// is not rebuilt.
void App::detailMediaInfoSection(const std::vector<emby::MediaSource>& sources) {
  if (sources.empty()) return;
  // As in the stream bar, a shared copy keeps the sources alive for later runs of the dynamic
  // region.
  auto all = std::make_shared<const std::vector<emby::MediaSource>>(sources);
  const bool zh = isZHPeek();
  vesk::ui::Column()
      .Style({s::Width(s::Percent(100)), s::Padding(20, 0, 0, 0), s::BorderWidth(0.5f, 0, 0, 0),
              s::BorderColor(tables().dividerColor), s::Gap(16)})
      .Children([&] {
        sectionHeading(tr("Media Info", "媒体信息"));
        vesk::ui::Dynamic([this, all, zh] {
          const emby::MediaSource& src = chosenSource(*all, detailSourceID.Get());
          // Passing fmtStreamLabel in gives the cards the same wording for a stream as the pickers
          // use.
          const auto cards = mediaInfoCards(src, zh, [this](const emby::MediaStream& st) { return fmtStreamLabel(st); });
          const colorTokens& c = appColors();
          vesk::ui::Row()
              .Style({s::Width(s::Percent(100)), s::Gap(14), s::Wrap(true), s::Align(s::Alignment::Stretch)})
              .Children([&] {
                for (const infoCard& card : cards) {
                  vesk::ui::Column()
                      .Style({s::MinWidth(240), s::Grow(1), s::Basis(260), s::Padding(18, 20), s::Radius(14),
                              tables().panelStyle, s::Gap(14)})
                      .Children([&] {
                        vesk::ui::Row()
                            .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center),
                                    s::Justify(s::Alignment::SpaceBetween), s::Gap(10)})
                            .Children([&] {
                              vesk::ui::Text(card.title).Style(
                                  {s::FontSize(13), s::FontWeight(600), s::TextColor(c.text), s::NoWrap(true)});
                              // The subtitle is the part that shrinks to a single cut line, so a
                              // long one does not push the title out of the card.
                              if (!card.subtitle.empty()) {
                                vesk::ui::Text(card.subtitle)
                                    .Style({s::FontSize(11.5f), s::FontWeight(500), s::TextColor(c.textTertiary),
                                            s::SingleLine(true), s::Shrink(1), s::MinWidth(0)});
                              }
                            });
                        vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(9)}).Children([&] {
                          for (const auto& row : card.rows) {
                            const auto& key = row.first;
                            const auto& value = row.second;
                            vesk::ui::Row()
                                .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Start),
                                        s::Justify(s::Alignment::SpaceBetween), s::Gap(16)})
                                .Children([&] {
                                  // The key keeps its full width and the value takes what is left,
                                  // wrapping to two lines at most.
                                  vesk::ui::Text(key).Style(
                                      {s::NoShrink(true), s::FontSize(12), s::TextColor(c.textSecondary)});
                                  vesk::ui::Text(value).Style({s::Shrink(1), s::MinWidth(0), s::FontSize(12.5f),
                                                               s::FontWeight(500), s::TextColor(c.text),
                                                               s::TextAlign(s::Alignment::End), s::MaxLines(2)});
                                });
                          }
                        });
                      });
                }
              });
        });
      });
}

// Runs once for each item record, so what depends on the record alone is worked out as plain
// values during the build. Signals are bound just where something can change under the same
// record: the next episode, the collection's items, similar titles, the chosen version and the
// open overview.
void App::detailContent(emby::BaseItem item_value) {
  // The record moves into shared ownership because the button handlers outlive this call. They
  // capture item; the reference it is for use while building.
  auto item = std::make_shared<const emby::BaseItem>(std::move(item_value));
  const emby::BaseItem& it = *item;
  const colorTokens& c = appColors();
  const appTables& t = tables();
  const detailLook look = detailLookFor(client.get(), it);
  const bool episode = it.Type == "Episode";
  // The fraction is capped at 1 here, but a value below 0 is not caught until the progress bar
  // computes its width.
  const double fraction = std::min(watchedFraction(it), 1.0);

  Element scroll = vesk::ui::ScrollView().Style({t.fillParent});
  // pageScroll may be null; the page then still scrolls, and the parallax below works with an
  // offset of 0.
  if (pageScroll) vesk::ui::TrackScroll(scroll, pageScroll);
  // This moves the scrollbar alone; the content gets its distance from the top through
  // look.contentTop.
  s::Edges inset;
  inset.Top = 46;
  inset.set = true;
  vesk::ui::ScrollbarInsets(scroll, inset);
  scroll.Children([&] {
    vesk::ui::Box().Style({s::Width(s::Percent(100))}).Children([&] {
      // The band is positioned absolutely and takes no room in the layout, so the content column
      // lies over it. Without a backdrop the whole band, with its frost and scrims, is left out.
      if (!look.backdrop.empty()) {
        vesk::ui::Box()
            .Style({s::Position(s::PositionMode::Absolute), s::Top(0), s::Left(0), s::Right(0),
                    s::Height(look.heroHeight), s::Overflow(s::OverflowMode::Clip)})
            .Children([&] {
              // The pose callback keeps its own shared pointer, so the scroll state stays alive as
              // long as the picture reads it.
              std::shared_ptr<vesk::ui::ScrollState> at = pageScroll;
              // The picture reaches 20 beyond the band at the top and the bottom, and the band
              // clips it. For a hero 500 high it spans from -20 to 520, which leaves heroParallax
              // room to shift it before an edge would show.
              vesk::ui::Box()
                  .Style({s::Position(s::PositionMode::Absolute), s::Top(-20), s::Left(0), s::Right(0),
                          s::Height(look.heroHeight + 40), vesk::ui::LivePose([at] {
                            // The scroll position is read inside the pose, so scrolling updates
                            // this picture's pose and not the content around it.
                            return heroParallax(at ? at->place.Get().y : 0);
                          })})
                  .Children([&] { asyncCover(look.backdrop, 1600, nullptr, 0); });
              // The picture frosts towards the hero's foot, where the header's
              // text stands over it; the strip takes no pointer input.
              Element frost = vesk::ui::Box()
                                  .Style({s::Position(s::PositionMode::Absolute), s::Bottom(0), s::Left(0),
                                          s::Right(0), s::Height(240)})
                                  .Material(std::make_shared<vesk::glass::Blur>(20.0f, &t.detailFade));
              vesk::ui::PassThrough(frost, true);
              // The scrims must come after the picture and the frost, because later siblings are
              // painted over earlier ones.
              scrim(&appTables::detailScrimDarkH, &appTables::detailScrimLightH);
              scrim(&appTables::detailScrimDarkV, &appTables::detailScrimLightV);
            });
      }
      // This column is a sibling of the hero band, not a child, so the band's clipping does not
      // cut it off, and it comes later so that it is painted on top.
      vesk::ui::Column()
          .Style({s::Width(s::Percent(100)), s::Padding(look.contentTop, 40, 64, 40), s::Gap(34)})
          .Children([&] {
            vesk::ui::Row().Style({s::Width(s::Percent(100)), s::Gap(34), s::Align(s::Alignment::Start)}).Children([&] {
              // Episodes, and looks with framePoster set, have no poster column; the info column
              // then starts at the left edge of the row.
              if (!episode && !look.framePoster) {
                vesk::ui::Box()
                    .Style({s::Width(224), s::Height(336), s::Radius(12), s::NoShrink(true), s::BorderWidth(0.5f),
                            s::BorderColor(t.posterBorder),
                            s::Shadow(s::BoxShadow{0, 22, 48, -12, c.shadow, false, {}},
                                      s::BoxShadow{0, 4, 14, -2, rgba(0, 0, 0, 61), false, {}})})
                    .Children([&] {
                      // The cover's corner radius is 11 against the frame's 12, so the picture
                      // stays inside the curve of the border.
                      asyncCover(look.poster, 480, t.iconMovies, 11);
                      // The bar needs more than 1% watched and a stored position, and a series is
                      // excluded. A film at 40% with a position shows it; one at 0.5% does not,
                      // nor does one whose position is back at 0.
                      if (fraction > 0.01 && it.Type != "Series" && it.UserData.PlaybackPositionTicks > 0) {
                        cardBottomProgress(fraction, 11);
                      }
                    });
              }
              // A minimum width of 0 lets this column become narrower than its longest text, so
              // the text wraps beside the poster instead of widening the row.
              vesk::ui::Column()
                  .Style({s::Grow(1), s::Shrink(1), s::MinWidth(0), s::Gap(12), s::MaxWidth(look.infoWidth)})
                  .Children([&] {
                    // Both fields are needed: without the ID the link would lead nowhere, and
                    // without the name it would have no text.
                    if (episode && !it.SeriesID.empty() && !it.SeriesName.empty()) {
                      vesk::ui::Row()
                          .Style({s::Align(s::Alignment::Center), s::Gap(8), s::Wrap(true)})
                          .Children([&] {
                            Element link = vesk::ui::ButtonBase()
                                               .Label(it.SeriesName)
                                               .Style({s::Align(s::Alignment::Center), s::Gap(3), s::Padding(0),
                                                       s::Background(transparentColor()), s::TextColor(c.accent),
                                                       s::Hover(s::Opacity(0.82f))})
                                               .OnClick([this, series = it.SeriesID] {
                                                 if (!series.empty()) navigate("detail", series, "", true);
                                               });
                            vesk::ui::FocusRing(link, false);
                            link.Children([&] {
                              vesk::ui::Text(it.SeriesName)
                                  .Style({s::FontSize(13.5f), s::FontWeight(600), s::LetterSpacing(0.2f)});
                              vesk::ui::Icon(t.iconChevronRight)
                                  .Style({s::FontSize(13), s::Width(13), s::Height(13)});
                            });
                            std::string season;
                            // A season number above 0 gives a label in the user's language, so 2
                            // becomes "Season 2". For 0 the item's own SeasonName is used, and if
                            // that is empty too, the dot is left out with it.
                            if (it.ParentIndexNumber > 0) {
                              season = trf("Season %d", "第 %d 季", it.ParentIndexNumber);
                            } else {
                              season = it.SeasonName;
                            }
                            if (!season.empty()) {
                              vesk::ui::Text("·").Style({s::FontSize(13), s::TextColor(c.textSecondary)});
                              vesk::ui::Text(season).Style(
                                  {s::FontSize(13), s::FontWeight(500), s::TextColor(c.textSecondary)});
                            }
                          });
                    }
                    // The size is copied out of look, and the name is copied as well, so that the
                    // title builder can run after this function has returned.
                    const float title_size = look.titleSize;
                    renderClearLogo(
                        look.logo, false,
                        [name = it.Name, title_size] {
                          vesk::ui::Text(name).Style({s::FontSize(title_size), s::FontWeight(700),
                                                      s::LetterSpacing(-0.7f), s::TextColor(appColors().text),
                                                      s::MaxLines(2), s::LineHeight(1.14f)});
                        },
                        58, 360);
                    // Facts.
                    vesk::ui::Row()
                        .Style({s::Align(s::Alignment::Center), s::Gap(12), s::Wrap(true)})
                        .Children([&] {
                          const s::Attr fact = s::Of(s::FontSize(13.5f), s::TextColor(c.text));
                          // A rating of 0 counts as no rating here, so neither the stars nor the
                          // percentage appear for it.
                          if (it.CommunityRating > 0) starRatingInline(it.CommunityRating, 13.5f, c.text);
                          if (it.CriticRating > 0) {
                            vesk::ui::Row()
                                .Style({s::Align(s::Alignment::Center), s::Gap(4), s::NoShrink(true)})
                                .Children([&] {
                                  vesk::ui::Box().Style(
                                      {s::Width(8), s::Height(8), s::Radius(4), s::Background(s::Hex("#EF4444"))});
                                  // The score is rounded to a whole number, so 86.6 is shown as
                                  // "87%".
                                  vesk::ui::Text(fmt::sprintf("%.0f%%", it.CriticRating))
                                      .Style({s::FontSize(13), s::FontWeight(600), s::TextColor(c.text),
                                              s::NoWrap(true)});
                                });
                          }
                          // An episode shows its code and premiere date in place of the production
                          // year; each part is dropped when its text is empty or the year is 0.
                          if (episode) {
                            const std::string code = emby::EpisodeCode(it);
                            if (!code.empty()) {
                              vesk::ui::Text(code).Style({fact, s::FontWeight(600)});
                            }
                            const std::string premiere = fmtPremiere(it);
                            if (!premiere.empty()) vesk::ui::Text(premiere).Style({fact});
                          } else if (it.ProductionYear > 0) {
                            vesk::ui::Text(fmt::format("{}", it.ProductionYear)).Style({fact});
                          }
                          const std::string runtime = fmtRuntime(it.RunTimeTicks);
                          if (!runtime.empty()) vesk::ui::Text(runtime).Style({fact});
                          officialRatingBadge(it.OfficialRating, false);
                          if (it.Type == "BoxSet") {
                            // The count is a bound text because the collection's items sit in a
                            // signal of their own and can change while this header stands.
                            vesk::ui::Text([this] {
                              return collectionCountText(detailCollectionItems.Get().size(), isZHPeek());
                            }).Style({fact, s::FontWeight(500)});
                          }
                          if (!it.Genres.empty()) {
                            vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(4)}).Children([&] {
                              // Only the first three genres are shown, with a slash before each
                              // one but the first.
                              for (size_t i = 0; i < it.Genres.size() && i < 3; ++i) {
                                if (i > 0) {
                                  vesk::ui::Text("/").Style({s::FontSize(12.5f), s::TextColor(c.textSecondary)});
                                }
                                // A copy for the click handler, which should not depend on the
                                // loop or on the item's list.
                                const std::string genre = it.Genres[i];
                                Element chip = vesk::ui::ButtonBase()
                                                   .Label(genre)
                                                   .Style({s::Padding(1, 3), s::Radius(4),
                                                           s::Background(transparentColor()), s::TextColor(c.text),
                                                           s::Hover(s::TextColor(c.accent)),
                                                           vesk::ui::Animate(t.colorTransition)})
                                                   .OnClick([this, genre] { openGenreByName(genre); });
                                vesk::ui::FocusRing(chip, false);
                                chip.Children([&] { vesk::ui::Text(genre).Style({s::FontSize(13.5f)}); });
                              }
                            });
                          }
                        });
                    if (!it.MediaSources.empty()) detailInlineStreamBar(it.MediaSources);
                    // Actions.
                    const bool resumable = detailResumable(it);
                    vesk::ui::Row()
                        .Style({s::Gap(10), s::Margin(4, 0, 4, 0), s::Align(s::Alignment::Center), s::Wrap(true)})
                        .Children([&] {
                          Element play;
                          if (it.Type == "Series") {
                            // The label of a series depends on detailNextEp, which can change
                            // after the page is built, so it is computed from the signal. While
                            // there is no next episode, seriesPlayLabel gets a null pointer. Other
                            // types have a label fixed by the item itself.
                            play = pillButtonDyn([] { return tables().iconPlay; },
                                                 [this] {
                                                   const ItemPtr next = detailNextEp.Get();
                                                   return seriesPlayLabel(next.get(), isZHPeek());
                                                 },
                                                 c.accent, c.onAccent);
                          } else {
                            play = pillButton(t.iconPlay, detailPlayLabel(it, isZHPeek()), c.accent, c.onAccent);
                          }
                          play.Style({s::Height(40), s::Padding(0, 22),
                                      s::Shadow(s::BoxShadow{0, 1, 0, 0, rgba(255, 255, 255, 71), true, {}},
                                                s::BoxShadow{0, 8, 22, -4, scaledAlpha(c.accent, 0.42f), false, {}})})
                              .OnClick([this, item] { playItem(*item); });
                          if (resumable) {
                            pillButton(t.iconRestart, tr("Play from Beginning", "从头播放"), t.heroButtonBg, c.text)
                                .Style({s::Height(40), s::Padding(0, 18), s::BorderWidth(0.5f),
                                        s::BorderColor(c.border)})
                                .OnClick([this, item] { playItemAt(*item, 0); });
                          }
                          // Both branches call the same toggle and differ in label and colour
                          // alone. A plain if is enough, since the toggle stores a new record and
                          // the content is built again from it; the favourite button below works
                          // the same way.
                          if (it.UserData.Played) {
                            detailCircleBtn(t.iconCheck, tr("Watched", "已看"), [this, item] { togglePlayed(*item); },
                                            t.favoriteColor);
                          } else {
                            detailCircleBtn(t.iconCheck, tr("Mark Watched", "标记为已看"),
                                            [this, item] { togglePlayed(*item); }, c.text);
                          }
                          if (it.UserData.IsFavorite) {
                            detailCircleBtn(t.iconHeartFilled, tr("Favorited", "已收藏"),
                                            [this, item] { toggleFavorite(*item); }, c.accent);
                          } else {
                            detailCircleBtn(t.iconHeart, tr("Favorite", "收藏"),
                                            [this, item] { toggleFavorite(*item); }, c.text);
                          }
                        });
                    // An episode has no poster to carry a progress bar, so it gets one here under
                    // the same 1% and position conditions, with the remaining time beside it.
                    if (episode && it.UserData.PlaybackPositionTicks > 0 && fraction > 0.01) {
                      vesk::ui::Row()
                          .Style({s::Align(s::Alignment::Center), s::Gap(10), s::Margin(0, 0, 2, 0)})
                          .Children([&] {
                            vesk::ui::Box()
                                .Style({s::Width(220), s::Height(4), s::Radius(999), s::Background(c.card),
                                        s::Overflow(s::OverflowMode::Clip)})
                                .Children([&] {
                                  // The width is a percentage of the track: a fraction of 0.35
                                  // gives 35%, which is 77 of the 220.
                                  vesk::ui::Box().Style({s::Height(s::Percent(100)),
                                                         s::Width(s::Percent(static_cast<float>(
                                                             std::max(0.0, fraction) * 100))),
                                                         s::Radius(999), s::Background(c.accent)});
                                });
                            const std::string left = fmtRemaining(it);
                            if (!left.empty()) {
                              vesk::ui::Text(left).Style(
                                  {s::FontSize(12), s::FontWeight(500), s::TextColor(c.textSecondary)});
                            }
                          });
                    }
                    // Just the first tagline counts. Trimming serves the test for a blank line;
                    // the text is drawn as it came.
                    if (!it.Taglines.empty() && !vesk::TrimSpace(it.Taglines.front()).empty()) {
                      vesk::ui::Text(it.Taglines.front())
                          .Style({s::FontSize(14.5f), s::FontWeight(600), s::TextColor(c.text), s::Margin(4, 0, 0, 0)});
                    }
                    if (!it.Overview.empty()) {
                      // Whether the text is long is decided once from the overview itself; a short
                      // one gets neither the line limit nor the toggle.
                      const bool long_text = overviewIsLong(it.Overview);
                      // The state belongs to this build of the content, so a new record, for
                      // example after marking the item watched, starts with the overview folded
                      // again.
                      auto expanded = vesk::ui::NewSignal(false);
                      vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(4)}).Children([&] {
                        vesk::ui::Text(it.Overview)
                            .Style({s::FontSize(13.5f), s::LineHeight(1.62f), s::TextColor(c.text), s::Opacity(0.84f),
                                    s::Dynamic([expanded, long_text] {
                                      // A limit of 0 lifts the restriction. A long text therefore
                                      // has four lines until it is expanded, and a short one is
                                      // shown in full from the start.
                                      return s::MaxLines(long_text && !expanded.Get() ? 4 : 0);
                                    })});
                        if (long_text) {
                          Element toggle = vesk::ui::ButtonBase()
                                               .Label(tr("Toggle Overview", "展开/收起简介"))
                                               .Style({s::Padding(2, 0), s::Background(transparentColor()),
                                                       s::TextColor(c.accent), s::Hover(s::Opacity(0.8f)),
                                                       s::AlignSelf(s::Alignment::Start)})
                                               .OnClick([expanded] { expanded.Set(!expanded.Peek()); });
                          vesk::ui::FocusRing(toggle, false);
                          toggle.Children([&] {
                            // The caption is a function of the expanded signal, so it changes
                            // together with the line limit while the button itself stays.
                            vesk::ui::Text([this, expanded] {
                              return expanded.Get() ? tr("Show less", "收起") : tr("Show more", "展开全部");
                            }).Style({s::FontSize(12.5f), s::FontWeight(600)});
                          });
                        }
                      });
                    }
                    detailInlineCredits(it);
                  });
            });
            // From here on the sections use the full width below the header row, and each one
            // whose condition fails adds nothing to the column.
            if (it.Type == "Series") seriesEpisodesSection(it.ID);
            if (it.Type == "BoxSet" || it.Type == "Folder") collectionItemsSection();
            if (!it.People.empty()) castSection(it.People);
            if (!it.Chapters.empty()) chaptersSection(it);
            // Similar titles have a signal of their own, so the shelf has its own region: a new
            // list rebuilds this shelf and not the page, and it keeps its place before the media
            // information. An empty list draws no heading either.
            vesk::ui::Dynamic([this] {
              const ItemList similar = detailSimilar.Get();
              if (!similar.empty()) posterShelf(tr("More Like This", "更多类似内容"), "", "", similar);
            });
            if (!it.MediaSources.empty()) detailMediaInfoSection(it.MediaSources);
          });
    });
  });
}

}  // namespace orvan::app
