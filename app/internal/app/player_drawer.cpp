// The player's side drawer: the glass panel, its header and tab strip, and the
// body region that follows the selected tab; and the small builders its tabs
// share.
#include "app/internal/app/player_drawer.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "app/internal/mpv/video_host.h"
#include "framework/plugins/glass/blur.h"
#include "framework/plugins/glass/glass.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/materials.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_live_attrs.h"
#include "framework/ui/painter.h"
#include "framework/ui/regions.h"
#include "framework/ui/svg_image.h"
#include "framework/ui/text_node.h"
#include "framework/ui/tooltip.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;
template <typename T>
using Signal = vesk::reactive::Signal<T>;

namespace {

const s::Color kWhite = rgba(255, 255, 255, 255);
const s::Color kSecondary = rgba(255, 255, 255, 194);


// The check mark of a selected row, drawn in the text colour.
const svgPtr& checkMark() {
  // The drawing names no fixed colour, only currentColor, so each row picks the tint through
  // TextColor. The raw-string pieces join into one literal, which is why the first piece ends with
  // a space before stroke-width.
  static constexpr std::string_view kDrawing =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
      R"(stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round">)"
      R"(<polyline points="19 7 9.5 16.5 5 12"/></svg>)";
  // Parsed on the first call and then shared by reference, so opening a tab with many rows does
  // not parse the drawing again.
  static const svgPtr icon = vesk::ui::MustParseSVG(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kDrawing.data()), kDrawing.size()));
  return icon;
}

// Paints |g| behind the element's content with rounded corners. The draw callback keeps the bare
// pointer, so the gradient has to outlive the element; the callers here pass gradients held by
// tables(), never a local.
void fillWith(Element el, const vesk::ui::LinearGradient* g, float radius) {
  // An element without a node has no engine entry to hang the callback on, so it is left as it is.
  if (!el.node()) return;
  el.eng()->x(el.id).draw = [g, radius](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
    p.FillGradient(*g, box.X, box.Y, box.W, box.H, radius);
  };
}

// A backdrop layer over the whole panel that lets the pointer through.
Element backdropLayer() {
  // All four insets are 0, so the layer takes its size from the panel. The radius repeats the
  // panel's 16; change both together or the corners no longer match.
  Element layer = vesk::ui::Box().Style(
      {s::Position(s::PositionMode::Absolute), s::Top(0), s::Right(0), s::Bottom(0), s::Left(0), s::Radius(16)});
  vesk::ui::PassThrough(layer, true);
  return layer;
}

}  // namespace

vesk::ui::Transition drawerColorTransition() {
  vesk::ui::Transition t;
  t.Animation.Duration = std::chrono::milliseconds(120);
  t.Colors = true;
  return t;
}

vesk::style::Color drawerAccent() { return rgba(244, 102, 79, 255); }

// --- Shared builders -----------------------------------------------------------

void drawerTabBtnDyn(Signal<std::string> tab, const std::string& key, std::function<std::string()> label) {
  // |tab| is the one piece of state behind the strip: a click writes the key, and the highlight,
  // the heading and the body each read it. No button knows about its neighbours, so exactly the
  // buttons whose key equals the value look selected.
  Element btn = vesk::ui::ButtonBase();
  btn.Label(label);
  btn.Style({s::Grow(1), s::Height(28), s::Radius(7), s::Align(s::Alignment::Center),
             s::Justify(s::Alignment::Center), s::Background(transparentColor()), s::TextColor(kSecondary),
             s::Hover(s::TextColor(kWhite)),
             s::When([tab, key] { return tab.Get() == key; }, s::Background(rgba(255, 255, 255, 36)),
                     s::TextColor(kWhite)),
             vesk::ui::Animate(drawerColorTransition())});
  // The same test as the highlight above, so what assistive tools are told agrees with what is
  // drawn.
  btn.AccessSelected([tab, key] { return tab.Get() == key; });
  vesk::ui::FocusRing(btn, false);
  btn.OnClick([tab, key] { tab.Set(key); });
  btn.Children([&] {
    vesk::ui::Text(label).Style({s::FontSize(12), s::FontWeight(600), s::NoWrap(true)});
  });
}

void drawerTabBtn(Signal<std::string> tab, const std::string& key, const std::string& label) {
  // Wraps the fixed text in a function so that both kinds of button share one look; use the Dyn
  // form when the text depends on signals.
  drawerTabBtnDyn(std::move(tab), key, [label] { return label; });
}

void drawerOptionRowWithLoading(const std::string& label, std::function<bool()> selected,
                                std::function<bool()> loading, const std::string& loading_text,
                                std::function<void()> click) {
  // Calling an empty std::function throws, so missing predicates become ones that answer false.
  // The code below can then call both without checking.
  std::function<bool()> is_loading = loading ? loading : std::function<bool()>([] { return false; });
  std::function<bool()> is_selected = selected ? selected : std::function<bool()>([] { return false; });
  // Loading wins over selected: a row that is both shows the loading text and no check, yet keeps
  // its selected background and accent text, which depend on is_selected alone.
  std::function<bool()> show_check = [is_selected, is_loading] { return is_selected() && !is_loading(); };
  Element row = vesk::ui::ButtonBase();
  row.Label(label);
  row.Style({s::Width(s::Percent(100)), s::Padding(8, 10), s::Radius(8), s::Background(transparentColor()),
             s::Hover(s::Background(rgba(255, 255, 255, 20))),
             s::When(is_selected, s::Background(rgba(255, 255, 255, 26))), s::Align(s::Alignment::Center),
             s::Justify(s::Alignment::SpaceBetween), s::Gap(8), vesk::ui::Animate(drawerColorTransition())});
  row.AccessSelected(is_selected);
  vesk::ui::FocusRing(row, false);
  row.OnClick([click] {
    if (click) click();
  });
  row.Children([&] {
    // Grow with a minimum width of 0 lets a long label give way to the check or loading text,
    // which do not shrink. The tooltip below then covers a label that was cut.
    Element text = vesk::ui::Text(label).Style({s::FontSize(12.5f), s::FontWeight(500), s::TextColor(kWhite),
                                                s::When(is_selected, s::TextColor(drawerAccent())),
                                                s::SingleLine(true), s::Grow(1), s::MinWidth(0)});
    vesk::ui::TooltipTruncated(text);
    vesk::ui::Show(is_loading,
                   [loading_text] {
                     vesk::ui::Text(loading_text).Style({s::FontSize(11), s::FontWeight(500),
                                                         s::TextColor(kSecondary), s::NoShrink(true),
                                                         s::NoWrap(true)});
                   },
                   [show_check] {
                     // The inner Show sits in the "not loading" branch, so a row that is neither
                     // loading nor selected has nothing on its right.
                     vesk::ui::Show(show_check, [] {
                       vesk::ui::Icon(checkMark()).Style({s::FontSize(13), s::Width(13), s::Height(13),
                                                          s::TextColor(drawerAccent()), s::NoShrink(true)});
                     });
                   });
  });
}

void nudgeBtn(const std::string& label, std::function<void()> click) {
  // A zero duration is the framework's default spring.
  vesk::ui::Transition spring;
  // Two things animate: the hover background needs Colors, and the pressed scale of 0.92 needs
  // Pose.
  spring.Colors = true;
  spring.Pose = true;
  Element btn = vesk::ui::ButtonBase();
  btn.Label(label);
  btn.Style({s::Width(26), s::Height(26), s::Radius(6), s::Align(s::Alignment::Center),
             s::Justify(s::Alignment::Center), s::Background(rgba(255, 255, 255, 26)), s::TextColor(kWhite),
             s::Hover(s::Background(rgba(255, 255, 255, 46))), s::Pressed(s::Scale(0.92f)),
             vesk::ui::Animate(spring)});
  vesk::ui::FocusRing(btn, false);
  btn.OnClick([click] {
    if (click) click();
  });
  btn.Children([&] { vesk::ui::Text(label).Style({s::FontSize(13), s::FontWeight(700)}); });
}

void App::nudgeRow(const std::string& title, std::function<std::string()> value, std::function<void()> minus,
                   std::function<void()> reset, std::function<void()> plus) {
  // The [&] lambdas below run while the row is being built and may use the parameters by
  // reference. Click handlers run later, after this call has returned, so they capture their
  // callbacks by value.
  App* a = this;
  vesk::ui::Row()
      .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween),
              s::Gap(8)})
      .Children([&] {
        vesk::ui::Text(title).Style({s::FontSize(12), s::TextColor(kWhite)});
        vesk::ui::Row()
            .Style({s::Align(s::Alignment::Center), s::Gap(4), s::NoShrink(true)})
            .Children([&] {
              // |minus| and |plus| may be empty because nudgeBtn checks before calling; |reset|
              // gets the same check in its own handler below.
              nudgeBtn("\u2212", minus);
              Element btn = vesk::ui::ButtonBase();
              btn.Label(a->trf("Reset %s", "重置%s", title));
              vesk::ui::Tooltip(btn, a->tr("Click to reset", "点击重置"));
              btn.Style({s::Height(26), s::MinWidth(52), s::Padding(0, 8), s::Radius(6),
                         s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                         s::Background(rgba(255, 255, 255, 15)), s::TextColor(kWhite),
                         s::Hover(s::Background(rgba(255, 255, 255, 31)))});
              vesk::ui::FocusRing(btn, false);
              btn.OnClick([reset] {
                if (reset) reset();
              });
              // The middle button doubles as the readout. Its text is passed as a function, so it
              // follows the value after each step; with no |value| it stays blank but still
              // resets.
              std::function<std::string()> shown = value ? value : std::function<std::string()>([] {
                return std::string();
              });
              btn.Children([&] {
                // The button's minimum width of 52 keeps the step buttons from shifting while
                // short readouts change length.
                vesk::ui::Text(shown).Style({s::FontSize(11.5f), s::FontWeight(600), s::NoWrap(true)});
              });
              nudgeBtn("+", plus);
            });
      });
}

// --- The frame -----------------------------------------------------------------

void App::playerSideDrawer(std::shared_ptr<playerSession> session, std::function<void(Element)> panelSlot,
                           vesk::ui::Animated openness, std::function<void()> onPaint,
                           std::function<void(const std::string&)> setRate,
                           std::function<void(std::chrono::nanoseconds)> seek, drawerOSD osd) {
  // From here on the session is dereferenced without checks, so a null one is replaced by an empty
  // one. The facts derived from it below are plain values fixed for the life of this panel; they
  // do not follow later changes to the session.
  if (!session) session = std::make_shared<playerSession>();
  App* a = this;
  const bool zh = isZHPeek();
  const vesk::ui::Context ctx = vesk::ui::Current();
  const bool is_mpv = session->Engine == "libmpv";
  const bool is_local = session->Standalone || (session->Client && session->Client->ServerType() == "local");
  const bool has_quality = session->supportsTranscodeQuality();
  // Native glass needs every condition: the libmpv engine, a host whose Underlay() holds, and
  // support in this context. The order matters, since Host is tested before it is used.
  const bool native_glass =
      is_mpv && session->Host && session->Host->Underlay() && vesk::ui::NativeGlassSupported(ctx);
  // Decides the wording for a queue. Anything from a server reads as episodes; a local item does
  // so only when its type is Episode, and otherwise the queue is called a playlist.
  const bool own_episodes = !is_local || session->Item.Type == "Episode";

  Signal<std::string> tab = playerDrawerTab;
  Signal<bool> open = playerDrawer;
  // The tab choice lives in the App and outlasts this panel, while a local item gets no info
  // button in the strip. A leftover "info" is therefore moved to "tracks", or the body would show
  // a tab that no button marks.
  if (is_local && tab.Peek() == "info") tab.Set("tracks");

  // Unlike the tab, the list mode is made anew with each panel and starts at "episodes"; on_kind
  // corrects it straight away if there are only chapters.
  Signal<std::string> list_mode = vesk::ui::NewSignal(std::string("episodes"));
  Signal<ItemList> queue = playerQueue;
  Signal<std::vector<emby::Chapter>> chapters = playerChapters;
  // A queue of one holds nothing to switch to, so it does not count as a list.
  std::function<bool()> has_queue = [queue] { return queue.Get().size() > 1; };
  std::function<bool()> has_chapters = [chapters] { return !chapters.Get().empty(); };
  std::function<bool()> has_list = [has_queue, has_chapters] { return has_queue() || has_chapters(); };

  // Brings the list tab in line with what there is to list. With chapters only, the mode must be
  // "chapters". With a queue, a choice of "chapters" is kept as long as chapters exist. With
  // neither, the list button disappears, so an open list tab falls back to "tracks". Values are
  // peeked at, so that this adds no dependencies.
  auto on_kind = [list_mode, chapters, tab](int kind) {
    if (kind == 1) {
      list_mode.Set("chapters");
    } else if (kind == 2) {
      if (list_mode.Peek() != "chapters" || chapters.Peek().empty()) list_mode.Set("episodes");
    } else if (tab.Peek() == "list") {
      tab.Set("tracks");
    }
  };
  // A queue outranks chapters: 5 items and 12 chapters give 2, 1 item and 12 chapters give 1, and
  // 1 item with no chapters gives 0.
  auto kind_of = [has_queue, has_chapters] { return has_queue() ? 2 : (has_chapters() ? 1 : 0); };
  // Applied once by hand for the starting state, then by Watch on changes. Reading it untracked
  // keeps the surrounding build from depending on the queue and the chapters.
  on_kind(vesk::ui::untracked(kind_of));
  vesk::ui::Watch(kind_of, [on_kind](const int& now, const int&) { on_kind(now); });

  Element panel = vesk::ui::Box();
  // The caller receives the element before it has its style or children.
  if (panelSlot) panelSlot(panel);
  // Closing does not remove the panel; it only fades and slides. Without this, an invisible panel
  // would go on catching clicks meant for the video.
  panel.IgnoreInput([open] { return !open.Get(); });
  if (panel.node()) {
    // The gradient is looked up at each paint, and |onPaint| runs with each paint too, so it
    // should stay cheap.
    panel.eng()->x(panel.id).draw = [onPaint](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
      p.FillGradient(tables().drawerBg, box.X, box.Y, box.W, box.H, 16);
      if (onPaint) onPaint();
    };
  }
  panel.Style({s::Position(s::PositionMode::Absolute), s::Top(62), s::Right(16), s::Bottom(118), s::Width(342),
               s::Radius(16), s::Overflow(s::OverflowMode::Clip), s::BorderWidth(0.5f),
               s::BorderColor(rgba(255, 255, 255, 33)),
               s::Shadow(s::BoxShadow{.X = 0, .Y = 1, .Color = rgba(255, 255, 255, 28), .Inset = true},
                         s::BoxShadow{.X = 0, .Y = 14, .Blur = 36, .Spread = -6, .Color = rgba(0, 0, 0, 138)}),
               vesk::ui::LiveOpacity(openness), vesk::ui::LivePose([openness] {
                 // The offset falls to 0 as the panel opens: openness 0 gives 24, 0.5 gives 12 and
                 // 1 gives 0. Opacity follows the same value, so fade and slide stay in step.
                 s::Transform t;
                 t.X = 24 * (1 - openness.Get());
                 return t;
               })});

  panel.Children([&] {
    // Three cases: a blur for the system player, native glass for mpv where it is available, and
    // otherwise no extra layer, which leaves just the gradient from the panel's own draw callback.
    if (!is_mpv) {
      // The system player draws the video inside the UI, so the panel blurs it.
      backdropLayer().Material(std::make_shared<vesk::glass::Blur>(24.0f));
      fillWith(backdropLayer(), &tables().drawerBg, 16);
    } else if (native_glass) {
      // The glass layers exist only while |open| holds, whereas the blur layers above stay for the
      // life of the panel.
      vesk::ui::Show(open, [] {
        auto m = std::make_shared<vesk::glass::Glass>();
        m->Style = 1;
        m->Tint = rgba(10, 10, 12, 82);
        m->Native = true;
        m->Interactive = false;
        m->Clarity = 0;
        backdropLayer().Material(m);
        fillWith(backdropLayer(), &tables().drawerBgDeep, 16);
      });
    }

    vesk::ui::Box()
        .Style({s::Width(s::Percent(100)), s::Padding(14, 16, 12, 16), s::Gap(12), s::BorderWidth(0, 0, 0.5f, 0),
                s::BorderColor(rgba(255, 255, 255, 18))})
        .Children([&] {
          vesk::ui::Row()
              .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center),
                      s::Justify(s::Alignment::SpaceBetween)})
              .Children([&] {
                // The heading is computed from signals, so it changes with the tab, the queue, the
                // chapters and the list mode. "remote" has a heading and a body but no button in
                // this strip, and unknown keys end in the tracks title, matching the fallback of
                // the body below.
                vesk::ui::Text([a, tab, has_queue, has_chapters, list_mode, own_episodes, has_quality] {
                  const std::string t = tab.Get();
                  if (t == "info") return a->tr("Overview & Ratings", "简介与评分");
                  if (t == "list") {
                    // The mode counts only if there are chapters too: with a queue, no chapters
                    // and a mode still at "chapters", the heading names the episodes or playlist.
                    if (has_queue() && !(has_chapters() && list_mode.Get() == "chapters")) {
                      return own_episodes ? a->tr("Season Episodes", "本季剧集") : a->tr("Playlist", "播放列表");
                    }
                    return a->tr("Chapters", "章节");
                  }
                  if (t == "stats") return a->tr("Stats for Nerds", "统计信息");
                  if (t == "remote") return a->tr("Phone Remote", "手机扫码遥控");
                  if (t == "playback") {
                    return has_quality ? a->tr("Playback & Quality", "播放与画质")
                                       : a->tr("Playback & Video", "播放与画面");
                  }
                  return a->tr("Audio & Subtitles", "音轨与字幕");
                }).Style({s::FontSize(14.5f), s::FontWeight(700), s::TextColor(kWhite)});
                Element close =
                    iconButton(tables().iconClose, zh ? "关闭面板" : "Close Drawer", 15, rgba(255, 255, 255, 194));
                close.OnClick([open] { open.Set(false); });
              });
          vesk::ui::Row()
              .Style({s::Width(s::Percent(100)), s::Padding(3), s::Radius(9), s::Background(rgba(255, 255, 255, 15)),
                      s::Gap(2)})
              .Children([&] {
                drawerTabBtn(tab, "tracks", zh ? "音轨" : "Tracks");
                drawerTabBtn(tab, "playback", zh ? "画面" : "Video");
                // The button comes and goes with has_list, and its label is a function because the
                // queue can arrive or vanish while the button stays.
                vesk::ui::Show(has_list, [a, tab, has_queue, own_episodes] {
                  drawerTabBtnDyn(tab, "list", [a, has_queue, own_episodes] {
                    if (!has_queue()) return a->tr("Chapters", "章节");
                    return own_episodes ? a->tr("Episodes", "选集") : a->tr("Playlist", "列表");
                  });
                });
                if (!is_local) drawerTabBtn(tab, "info", zh ? "简介" : "Info");
                drawerTabBtn(tab, "stats", zh ? "统计" : "Stats");
              });
        });

    // Takes the height left under the header. The minimum of 0 lets it become smaller than its
    // content, so that long tabs scroll inside the panel.
    vesk::ui::ScrollView().Style({s::Width(s::Percent(100)), s::Grow(1), s::MinHeight(0)}).Children([&] {
      vesk::ui::Box().Style({s::Width(s::Percent(100)), s::Padding(16), s::Gap(16)}).Children([&] {
        // Only a change of the key swaps the body. The builder runs again long after this call has
        // returned, hence the captures by value.
        vesk::ui::DynamicOn([tab] { return tab.Get(); },
                            [a, session, is_mpv, osd, setRate, seek, list_mode, ctx](const std::string& key) {
                              if (key == "playback") {
                                a->drawerPlaybackTab(session, setRate, osd);
                              } else if (key == "list") {
                                a->drawerListTab(session, list_mode, seek, osd);
                              } else if (key == "info") {
                                // The extra Dynamic gives this body its own scope, so that signals
                                // read while building it rebuild this part and not the tab switch
                                // around it.
                                vesk::ui::Dynamic([a, session] { a->drawerInfoTab(session); });
                              } else if (key == "stats") {
                                a->drawerStatsTab(session, ctx);
                              } else if (key == "remote") {
                                vesk::ui::Dynamic([a] { a->remotePairingCard(true); });
                              } else {
                                a->drawerTracksTab(session, is_mpv, osd);
                              }
                            });
      });
    });
  });
}

}  // namespace orvan::app
