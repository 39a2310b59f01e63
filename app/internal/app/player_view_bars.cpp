// The bottom control bar of the player's heads-up display and its tool
// cluster: the scrub row over the transport, volume and tool buttons, in the
// full and the picture-in-picture layout.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/player_view.h"
#include "app/internal/app/player_view_layers.h"
#include "app/internal/app/player_view_rules.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/bitrate.h"
#include "app/internal/mpv/player.h"
#include "framework/plugins/glass/blur.h"
#include "framework/plugins/glass/glass.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_live_attrs.h"
#include "framework/ui/painter.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"
#include "framework/ui/tooltip.h"
#include "framework/ui/video/video_player.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;
template <typename T>
using Signal = vesk::reactive::Signal<T>;

// The first entry, index 0, and the "nothing current" index -1 both answer no. fullControls hides
// the previous button on this result, so the button leaves the row instead of standing there
// disabled.
bool queueHasPrevious(size_t queue_len, int64_t index) { return queue_len > 0 && index > 0; }

// Index -1 is accepted and means that nothing is current yet, so a queue of one at -1 still has a
// next entry (0 < 1). The lower bound is needed because an index of -2 would otherwise pass as -1
// < length. The cast keeps the comparison signed. With three entries, index 1 gives 2 < 3, yes,
// and index 2 gives 3 < 3, no.
bool queueHasNext(size_t queue_len, int64_t index) {
  return queue_len > 0 && index >= -1 && index + 1 < static_cast<int64_t>(queue_len);
}

// A volume of 0.001 or less counts as silent even when the mute flag is off, so a slider dragged
// to the bottom shows the muted icon. The negated comparison also sends a NaN volume to the muted
// side, which a plain "volume <= 0.001" would not.
bool volumeShowsMuted(bool muted, double volume) { return muted || !(volume > 0.001); }

// The LAN case wins over any measured rate. Otherwise the rate is appended, unless the formatter
// returns an empty text, in which case the plain label stands without a dangling separator.
std::string directPlayTooltip(const emby::NetworkProfile& profile, bool zh) {
  if (profile.IsLAN) return zh ? "原画直连（局域网）" : "Direct Play (LAN)";
  const std::string rate = emby::FormatBandwidthMbps(profile.MeasuredBps);
  // The parentheses matter: + binds tighter than ?:, so without them the rate would join the
  // English text alone and the Chinese tooltip would lose it.
  if (!rate.empty()) return (zh ? "原画直连 · " : "Direct Play · ") + rate;
  return zh ? "原画直连" : "Direct Play";
}

// A queue counts as a list from two entries up, since a single entry is just the item being
// played. Twelve entries with no chapters and own_queue set give "Season Episodes"; one entry with
// eight chapters gives "Chapters". The last return also catches an empty queue without chapters,
// but bottomToolCluster does not show the button then.
std::string episodesTooltip(size_t queue_len, size_t chapters, bool own_queue, bool zh) {
  if (queue_len > 1 && chapters > 0) {
    if (own_queue) return zh ? "选集与章节" : "Episodes & Chapters";
    return zh ? "播放列表与章节" : "Playlist & Chapters";
  }
  if (queue_len > 1) {
    if (own_queue) return zh ? "本季剧集" : "Season Episodes";
    return zh ? "播放列表" : "Playlist";
  }
  return zh ? "章节" : "Chapters";
}

namespace {

const s::Color kWhite = rgba(255, 255, 255, 255);
const s::Color kActiveFill = rgba(255, 255, 255, 56);

void icon(const svgPtr& svg, float size) {
  vesk::ui::Icon(svg).Style({s::FontSize(size), s::Width(size), s::Height(size)});
}

// Highlights a tool button while the drawer is open on its tab. The condition runs later and keeps
// the bare pointer, so tab must outlive the button; the callers pass string literals.
s::Attr activeOn(App& app, const char* tab) {
  Signal<bool> open = app.playerDrawer;
  Signal<std::string> current = app.playerDrawerTab;
  return s::When([open, current, tab] { return open.Get() && current.Get() == tab; }, s::Background(kActiveFill));
}

// The engine's playing state, read tracked.
std::function<bool()> playingReader(App& app, const std::shared_ptr<overlayBuild>& b) {
  // The source is picked once, when the button is built: mpv first, then the built-in video
  // player, then a constant false when there is no session or engine. The returned closures hold
  // the signal or status handle and not the overlay, so they do not keep b alive.
  if (b->session && b->session->MPV) {
    Signal<mpv::Snapshot> snap = app.mpvSnap;
    return [snap] {
      // Both flags are taken from one copy of the snapshot, so they describe the same moment. A
      // file that has ended but is not paused reads as not playing.
      const mpv::Snapshot sn = snap.Get();
      return !sn.Paused && !sn.Ended;
    };
  }
  if (b->session && b->session->Player) {
    std::shared_ptr<vesk::ui::video::VideoPlayer> p = b->session->Player;
    auto st = p->Status();
    return [st] { return st.Get().playing; };
  }
  return [] { return false; };
}

// The click only calls the overlay's toggle; the icon does not change by itself but follows the
// engine state from playingReader. If the engine does not react to the toggle, the icon therefore
// stays as it was.
void playPauseButton(App& app, const std::shared_ptr<overlayBuild>& b, bool compact) {
  const bool zh = app.isZHPeek();
  Element btn = vesk::ui::ButtonBase().Label(zh ? "播放 / 暂停" : "Play or Pause");
  vesk::ui::Tooltip(btn, zh ? "播放 / 暂停 (空格)" : "Play / Pause (Space)");
  vesk::ui::FocusRing(btn, false);
  // Copied out of b when the button is built, like the mute and skip callbacks elsewhere in the
  // bar. The handler then needs no hold on the overlay, but a callback assigned to b afterwards is
  // not picked up.
  std::function<void()> toggle = b->togglePause;
  btn.OnClick([toggle] {
    if (toggle) toggle();
  });
  const float d = compact ? 32 : 40;
  btn.Style({s::Width(d), s::Height(d), s::Padding(0), s::Radius(999), s::NoShrink(true),
             s::Background(rgba(255, 255, 255, 41)), s::BorderWidth(0.5),
             s::BorderColor(compact ? rgba(255, 255, 255, 51) : rgba(255, 255, 255, 56)),
             compact ? s::Shadow(s::BoxShadow{.X = 0, .Y = 1, .Color = rgba(255, 255, 255, 56), .Inset = true},
                                 s::BoxShadow{.X = 0, .Y = 2, .Blur = 8, .Color = rgba(0, 0, 0, 71)})
                     : s::Shadow(s::BoxShadow{.X = 0, .Y = 1, .Color = rgba(255, 255, 255, 61), .Inset = true},
                                 s::BoxShadow{.X = 0, .Y = 4, .Blur = 14, .Spread = -2, .Color = rgba(0, 0, 0, 92)}),
             s::TextColor(kWhite), s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
             s::Hover(s::Background(rgba(255, 255, 255, 66))), s::Pressed(s::Scale(0.9f)),
             vesk::ui::Animate(tables().buttonTransition)});
  std::function<bool()> playing = playingReader(app, b);
  btn.Children([&] { playPauseIcon(playing, compact ? 15 : 19); });
}

// Filled by position in skipTextsOf. All four fields are strings, so reordering them here without
// changing that return statement would still compile and put the wrong words on the buttons.
struct skipTexts {
  std::string backName, backTip, fwdName, fwdTip;
};

skipTexts skipTextsOf(App& app) {
  // Untracked reads: the texts are fixed until the controls are built again. A back setting of 10
  // gives the name "Back 10s" and the tooltip "Back 10s (←)".
  const int64_t back = app.skipBackSec.Peek(), fwd = app.skipForwardSec.Peek();
  return {app.trf("Back %ds", "后退 %d 秒", back), app.trf("Back %ds (←)", "后退 %d 秒 (←)", back),
          app.trf("Forward %ds", "快进 %d 秒", fwd), app.trf("Forward %ds (→)", "快进 %d 秒 (→)", fwd)};
}

// A click reads the setting again, so a change applies before the names do.
std::function<void()> skipClick(App& app, const std::shared_ptr<overlayBuild>& b, bool forward) {
  // The direction picks the setting now, while its value is read at the click. skipStep turns that
  // value into a duration, which is negated for a backward skip.
  Signal<int64_t> secs = forward ? app.skipForwardSec : app.skipBackSec;
  std::function<void(std::chrono::nanoseconds)> skip = b->skipBy;
  return [secs, skip, forward] {
    if (!skip) return;
    const std::chrono::nanoseconds d = skipStep(secs.Peek());
    skip(forward ? d : -d);
  };
}

std::function<svgPtr()> volumeIcon(App& app) {
  Signal<bool> muted = app.playerMuted;
  Signal<double> volume = app.playerVolume;
  // Both signals are read as arguments before the test runs, so the icon depends on the volume
  // even while muted. Moving the || in here would skip the volume read in that state.
  return [muted, volume] { return volumeShowsMuted(muted.Get(), volume.Get()) ? tables().iconMuted : tables().iconVolume; };
}

// Three groups share the row. The outer two grow into the spare width and may shrink below their
// content because of MinWidth(0), while the transport group in the middle refuses to shrink. The
// [&] child builders borrow locals of this function, so they rely on Children running them before
// it returns; handlers and Show builders, which run later, capture by value.
void fullControls(App& app, const std::shared_ptr<overlayBuild>& b) {
  App* a = &app;
  const bool zh = app.isZHPeek();
  const skipTexts sk = skipTextsOf(app);
  // Decides between "Video" and "Episode" wording for the previous and next buttons. Only local
  // playback of something other than an episode says "Video", and a local overlay without a
  // session falls there too. This is the exact opposite of own_queue in bottomToolCluster, so
  // change both together.
  const bool video_texts = b->localPlayback && !(b->session && b->session->Item.Type == "Episode");
  Signal<ItemList> queue = app.playerQueue;
  Signal<int64_t> idx = app.playerQueueIdx;
  std::function<void()> mute = b->toggleMute;
  vesk::ui::Row()
      .Style({s::Width(s::Percent(100)), s::Height(40), s::Align(s::Alignment::Center), s::Gap(12)})
      .Children([&] {
        vesk::ui::Row()
            .Style({s::Grow(1), s::MinWidth(0), s::Align(s::Alignment::Center), s::Gap(8)})
            .Children([&] {
              Element m = playerIconBtn(zh ? "静音" : "Mute", kWhite);
              vesk::ui::Tooltip(m, zh ? "静音 (M)" : "Mute (M)");
              m.OnClick([mute] {
                if (mute) mute();
              });
              // Passed to Icon as a function, not as a picture, so that muting or moving the
              // slider swaps the icon without rebuilding the button.
              std::function<svgPtr()> vi = volumeIcon(app);
              m.Children([&] { vesk::ui::Icon(vi).Style({s::FontSize(16), s::Width(16), s::Height(16)}); });
              a->cinemaVolumeBar();
            });
        vesk::ui::Row()
            .Style({s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center), s::Gap(6), s::NoShrink(true)})
            .Children([&] {
              // Reads the queue and the index tracked, so the button comes and goes as either
              // changes. Its builder may run long after this function has returned, hence the
              // copied captures.
              vesk::ui::Show([queue, idx] { return queueHasPrevious(queue.Get().size(), idx.Get()); },
                             [a, zh, video_texts] {
                               Element p = playerTransportBtn(
                                   video_texts ? (zh ? "上一个视频" : "Previous Video") : (zh ? "上一集" : "Previous Episode"));
                               vesk::ui::Tooltip(p, video_texts ? (zh ? "上一个视频 (Shift+P)" : "Previous Video (Shift+P)")
                                                                : (zh ? "上一集 (Shift+P)" : "Previous Episode (Shift+P)"));
                               p.OnClick([a] { a->playPrevInQueue(); });
                               p.Children([] { icon(tables().iconPrevious, 17); });
                             });
              Element back = playerTransportBtn(sk.backName);
              vesk::ui::Tooltip(back, sk.backTip);
              back.OnClick(skipClick(*a, b, false));
              back.Children([] { icon(tables().iconSkipBack, 17); });
              playPauseButton(*a, b, false);
              Element fwd = playerTransportBtn(sk.fwdName);
              vesk::ui::Tooltip(fwd, sk.fwdTip);
              fwd.OnClick(skipClick(*a, b, true));
              fwd.Children([] { icon(tables().iconSkipForward, 17); });
              vesk::ui::Show([queue, idx] { return queueHasNext(queue.Get().size(), idx.Get()); },
                             [a, zh, video_texts] {
                               Element n = playerTransportBtn(
                                   video_texts ? (zh ? "下一个视频" : "Next Video") : (zh ? "下一集" : "Next Episode"));
                               vesk::ui::Tooltip(n, video_texts ? (zh ? "下一个视频 (Shift+N)" : "Next Video (Shift+N)")
                                                                : (zh ? "下一集 (Shift+N)" : "Next Episode (Shift+N)"));
                               n.OnClick([a] { a->playNextInQueue(); });
                               n.Children([] { icon(tables().iconNext, 17); });
                             });
            });
        vesk::ui::Row()
            .Style({s::Grow(1), s::MinWidth(0), s::Align(s::Alignment::Center), s::Justify(s::Alignment::End),
                    s::Gap(4)})
            .Children([&] { bottomToolCluster(*a, b); });
      });
}

// The picture-in-picture row has room for mute, the two skips with play between them, and the exit
// button. Queue navigation, the volume slider and the tool cluster are left to fullControls.
// SpaceBetween puts mute and exit at the ends.
void compactControls(App& app, const std::shared_ptr<overlayBuild>& b) {
  App* a = &app;
  const bool zh = app.isZHPeek();
  const skipTexts sk = skipTextsOf(app);
  std::function<void()> mute = b->toggleMute;
  const s::Color white = kWhite;
  vesk::ui::Row()
      .Style({s::Width(s::Percent(100)), s::Height(32), s::Align(s::Alignment::Center),
              s::Justify(s::Alignment::SpaceBetween), s::Gap(4)})
      .Children([&] {
        Element m = playerCompactIconBtn(zh ? "静音" : "Mute", white);
        vesk::ui::Tooltip(m, zh ? "静音 (M)" : "Mute (M)");
        m.OnClick([mute] {
          if (mute) mute();
        });
        std::function<svgPtr()> vi = volumeIcon(app);
        m.Children([&] { vesk::ui::Icon(vi).Style({s::FontSize(14), s::Width(14), s::Height(14)}); });
        vesk::ui::Row()
            .Style({s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center), s::Gap(4), s::NoShrink(true)})
            .Children([&] {
              Element back = playerCompactIconBtn(sk.backName, white);
              vesk::ui::Tooltip(back, sk.backTip);
              back.OnClick(skipClick(*a, b, false));
              back.Children([] { icon(tables().iconSkipBack, 14); });
              playPauseButton(*a, b, true);
              Element fwd = playerCompactIconBtn(sk.fwdName, white);
              vesk::ui::Tooltip(fwd, sk.fwdTip);
              fwd.OnClick(skipClick(*a, b, true));
              fwd.Children([] { icon(tables().iconSkipForward, 14); });
            });
        Element exit = playerCompactIconBtn(zh ? "退出画中画" : "Exit Picture in Picture", white);
        vesk::ui::Tooltip(exit, zh ? "退出画中画 (P)" : "Exit Picture in Picture (P)");
        exit.OnClick([a] { a->exitPiP(); });
        exit.Children([] { icon(tables().iconPiPExit, 14); });
      });
}

}  // namespace

void bottomToolCluster(App& app, const std::shared_ptr<overlayBuild>& b) {
  App* a = &app;
  const bool zh = app.isZHPeek();
  const bool local = b->localPlayback;
  // True when the queue is treated as the item's own season, which is so for anything that is not
  // local and for local episodes. It chooses between season and playlist wording in
  // episodesTooltip.
  const bool own_queue = !local || (b->session && b->session->Item.Type == "Episode");
  // Tested once while building, so the chip reflects the play method the session had at that
  // moment. The tooltip is a function instead, and follows the network profile as new measurements
  // arrive.
  if (!local && b->session && b->session->PlayMethod == "DirectPlay") {
    // Because this colour is not opaque white, playerIconBtn uses it unchanged both at rest and on
    // hover.
    Element chip = playerIconBtn(zh ? "原画直连" : "Direct Play", s::Hex("#FF7A5C"));
    Signal<emby::NetworkProfile> net = app.netProfile;
    vesk::ui::Tooltip(chip, std::function<std::string()>([a, net] { return directPlayTooltip(net.Get(), a->isZHPeek()); }));
    chip.Style({activeOn(app, "stats")});
    chip.OnClick([a] { a->togglePlayerDrawerTab("stats"); });
    chip.Children([] { icon(tables().iconBolt, 16); });
  }
  Element tracks = playerIconBtn(zh ? "音轨与字幕" : "Audio and Subtitles", kWhite);
  vesk::ui::Tooltip(tracks, zh ? "音轨与字幕 (T)" : "Audio & Subtitles (T)");
  tracks.Style({activeOn(app, "tracks")});
  tracks.OnClick([a] { a->togglePlayerDrawerTab("tracks"); });
  tracks.Children([] { icon(tables().iconSubtitles, 16); });

  Signal<std::string> rate = app.playerRate;
  const std::string settings_name = zh ? "播放设置" : "Playback Settings";
  // Built from ButtonBase and not playerIconBtn, since that one has a fixed width and this button
  // must widen to hold the rate text.
  Element pill = vesk::ui::ButtonBase().Label(settings_name);
  vesk::ui::Tooltip(pill, settings_name);
  pill.Style({s::Height(32), s::MinWidth(32), s::Radius(999), s::NoShrink(true), s::Align(s::Alignment::Center),
              s::Justify(s::Alignment::Center), s::Gap(4), s::Dynamic([rate] {
                // Normal speed is recognised by the exact text "1.0x"; any other spelling of it
                // would count as a changed speed. At "1.0x" there is no padding and the 32 by 32
                // minimum makes a circle. At "1.5x" the sides get 10 each and the pill grows
                // around icon and text. The Show below must use the same test, or padding and text
                // would disagree.
                return rate.Get() == "1.0x" ? s::Padding(0) : s::Padding(0, 10);
              }),
              s::Background(rgba(0, 0, 0, 0)), s::TextColor(kWhite), s::Hover(s::Background(rgba(255, 255, 255, 41))),
              s::Pressed(s::Scale(0.9f)), activeOn(app, "playback"), vesk::ui::Animate(tables().buttonTransition)});
  vesk::ui::FocusRing(pill, false);
  pill.OnClick([a] { a->togglePlayerDrawerTab("playback"); });
  pill.Children([&] {
    icon(tables().iconSliders, 16);
    vesk::ui::Show([rate] { return rate.Get() != "1.0x"; },
                   [rate] {
                     vesk::ui::Text(rate).Style({s::FontSize(11.5f), s::FontWeight(600), s::TextColor(kWhite)});
                   });
  });

  Signal<ItemList> queue = app.playerQueue;
  Signal<std::vector<emby::Chapter>> chapters = app.playerChapters;
  // Same threshold as episodesTooltip: more than one queue entry, or at least one chapter.
  // Loosening it here would let the tooltip say "Chapters" for an item that has none.
  vesk::ui::Show([queue, chapters] { return queue.Get().size() > 1 || !chapters.Get().empty(); },
                 [a, zh, queue, chapters, own_queue] {
                   Element list = playerIconBtn(zh ? "选集与章节" : "Episodes and Chapters", kWhite);
                   // Computed from the signals, so the wording changes when chapters arrive after
                   // the button was built.
                   vesk::ui::Tooltip(list, std::function<std::string()>([a, queue, chapters, own_queue] {
                                       return episodesTooltip(queue.Get().size(), chapters.Get().size(), own_queue,
                                                              a->isZHPeek());
                                     }));
                   list.Style({activeOn(*a, "list")});
                   list.OnClick([a] { a->togglePlayerDrawerTab("list"); });
                   list.Children([] { icon(tables().iconList, 16); });
                 });
  Element pip = playerIconBtn(zh ? "画中画" : "Picture in Picture", kWhite);
  vesk::ui::Tooltip(pip, zh ? "画中画 (P)" : "Picture in Picture (P)");
  pip.OnClick([a] { a->togglePiP(); });
  pip.Children([] { icon(tables().iconPiP, 16); });
  Element fs = playerIconBtn(zh ? "全屏" : "Fullscreen", kWhite);
  vesk::ui::Tooltip(fs, zh ? "全屏 (F)" : "Fullscreen (F)");
  fs.OnClick([a] { a->toggleFullscreen(); });
  Signal<bool> full = app.isFullscreen;
  fs.Children([&] {
    vesk::ui::Icon([full] { return full.Get() ? tables().iconExitFullscreen : tables().iconFullscreen; })
        .Style({s::FontSize(16), s::Width(16), s::Height(16)});
  });
}

void bottomControlBar(App& app, const std::shared_ptr<overlayBuild>& b, vesk::ui::Animated hud_fade) {
  Signal<bool> pip = app.isPiP;
  // Closures that stay in the element tree and need the overlay itself take this weak pointer. A
  // strong one would keep the overlay alive for as long as the elements, and b in turn holds a
  // reference to the card.
  std::weak_ptr<overlayBuild> weak = b;
  App* a = &app;
  // A strip along the bottom edge that centres the card and passes input through, so the area
  // beside the card stays usable. In a window 1280 wide the strip is 1280 - 2 * 24 = 1232 and the
  // card stops at its 740 limit; in a picture-in-picture window 480 wide the card gets 480 - 2 *
  // 12 = 456.
  Element place = vesk::ui::Box().Style(
      {s::Dynamic([pip] {
        const bool p = pip.Get();
        return s::Of(s::Position(s::PositionMode::Absolute), s::Align(s::Alignment::Center),
                     s::Justify(s::Alignment::Center), s::Left(p ? 12 : 24), s::Right(p ? 12 : 24),
                     s::Bottom(p ? 12 : 22));
      })});
  vesk::ui::PassThrough(place, true);
  place.Children([&] {
    Element card = vesk::ui::Column();
    b->bottomBarRef = card;
    std::function<bool()> visible = b->hudVisible;
    // The card fades but stays in the tree, so it has to refuse input while hidden or invisible
    // buttons would take clicks. An unset hudVisible counts as hidden.
    card.IgnoreInput([visible] { return !(visible && visible()); });
    Signal<bool> hovered = b->hudHovered;
    card.OnHover([hovered](bool in) { hovered.Set(in); });
    if (card.node()) {
      // Paints the card's gradient, with corners that must match the 14 and 20 set as Radius
      // below. Painting uses Peek because the Dynamic style already follows the layout change.
      card.eng()->x(card.id).draw = [weak, pip](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
        p.FillGradient(tables().playerPanelBg, box.X, box.Y, box.W, box.H, pip.Peek() ? 14 : 20);
        // Runs with each paint of the card, so the regions are synced whenever it is redrawn. The
        // callback is looked up on the live overlay, so unlike the copied handlers it may be set
        // after the bar is built; if the overlay is gone, nothing happens.
        if (auto b = weak.lock(); b && b->syncVideoRegions) b->syncVideoRegions();
      };
    }
    card.Style({s::Width(s::Percent(100)), s::Dynamic([pip] {
                  if (pip.Get()) return s::Of(s::MaxWidth(520), s::Padding(7, 12, 8, 12), s::Gap(4), s::Radius(14));
                  return s::Of(s::MaxWidth(740), s::Padding(12, 20, 12, 20), s::Gap(8), s::Radius(20));
                }),
                s::BorderWidth(0.5), s::BorderColor(rgba(255, 255, 255, 33)),
                s::Shadow(s::BoxShadow{.X = 0, .Y = 1, .Color = rgba(255, 255, 255, 28), .Inset = true},
                          s::BoxShadow{.X = 0, .Y = 14, .Blur = 36, .Spread = -6, .Color = rgba(0, 0, 0, 133)}),
                vesk::ui::LiveOpacity(hud_fade), vesk::ui::LivePose([hud_fade] {
                  // The card rises and grows slightly as it fades in: at 0 it sits 12 lower at
                  // scale 0.985, at 0.5 it is 6 lower at 0.9925, and at 1 it rests in place at
                  // full size.
                  const float f = hud_fade.Get();
                  s::Transform t;
                  t.Y = (1 - f) * 12;
                  t.Scale = 0.985f + 0.015f * f;
                  return t;
                })});
    card.Children([&] {
      // Chooses the backdrop by engine. Without libmpv a blur and a tint lie behind the controls;
      // with libmpv the glass material is used if nativeGlass is set, and otherwise the card's own
      // gradient stands alone. These layers are added before the controls so that they lie beneath
      // them.
      if (!b->isLibmpv) {
        Element blur = vesk::ui::Box().Style({tables().coverParent, s::Radius(16)});
        vesk::ui::PassThrough(blur, true);
        blur.Material(std::make_shared<vesk::glass::Blur>(20.0f));
        Element tint = vesk::ui::Box().Style({tables().coverParent, s::Radius(16)});
        vesk::ui::PassThrough(tint, true);
        if (tint.node()) {
          tint.eng()->x(tint.id).draw = [](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
            p.FillGradient(tables().playerPanelBg, box.X, box.Y, box.W, box.H, 16);
          };
        }
      } else if (b->nativeGlass) {
        std::function<bool()> shown = b->hudVisible;
        // The glass is present only while the HUD is visible, instead of merely fading with the
        // card.
        vesk::ui::Show([shown] { return shown && shown(); },
                       [pip] {
                         // One radius shared by glass and tint, with the same 14 and 20 as the
                         // card, so their corners stay aligned when the layout switches.
                         auto radius = s::Dynamic([pip] { return s::Radius(pip.Get() ? 14 : 20); });
                         Element glass = vesk::ui::Box().Style({tables().coverParent, radius});
                         vesk::ui::PassThrough(glass, true);
                         auto m = std::make_shared<vesk::glass::Glass>();
                         m->Style = 1;
                         m->Tint = rgba(10, 10, 12, 61);
                         m->Native = true;
                         glass.Material(m);
                         Element tint = vesk::ui::Box().Style({tables().coverParent, radius});
                         vesk::ui::PassThrough(tint, true);
                         if (tint.node()) {
                           tint.eng()->x(tint.id).draw = [pip](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
                             p.FillGradient(tables().playerPanelBgDeep, box.X, box.Y, box.W, box.H,
                                            pip.Peek() ? 14 : 20);
                           };
                         }
                       });
      }
      // Entering or leaving picture-in-picture rebuilds the scrub row and the buttons, while the
      // card and its backdrop stay. The rebuild also refreshes what was read once, such as
      // language, skip texts and engine. It can run after the overlay has gone, so a failed lock
      // builds nothing.
      vesk::ui::DynamicOn([pip] { return pip.Get(); }, [a, weak](bool compact) {
        auto b = weak.lock();
        if (!b) return;
        Signal<mpv::Snapshot> snap = a->mpvSnap;
        const bool has_mpv = b->session && b->session->MPV;
        std::function<std::chrono::nanoseconds()> cached, cached_now;
        if (has_mpv) {
          // Two readers of the same cache time: the tracked one makes its user update with each
          // snapshot, the Peek one gives the current value without subscribing. Without mpv both
          // report zero.
          cached = [snap] { return std::chrono::nanoseconds(snap.Get().CacheTime); };
          cached_now = [snap] { return std::chrono::nanoseconds(snap.Peek().CacheTime); };
        } else {
          cached = [] { return std::chrono::nanoseconds(0); };
          cached_now = cached;
        }
        a->cinemaScrubRow(b->durationSec, b->durationSecNow, b->scrubbing, b->seekTo, b->showHUD, cached,
                          cached_now, compact);
        if (compact) {
          compactControls(*a, b);
        } else {
          fullControls(*a, b);
        }
      });
    });
  });
}

}  // namespace orvan::app
