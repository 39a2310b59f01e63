// The drawer's playback tab: speed, the picture's aspect and deinterlacing
// under libmpv, and the stream quality of server sessions.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/player_drawer.h"
#include "app/internal/app/player_view.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/bitrate.h"
#include "app/internal/emby/types.h"
#include "app/internal/mpv/player.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/control.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/text_node.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;
template <typename T>
using Signal = vesk::reactive::Signal<T>;

namespace {

const s::Color kWhite = rgba(255, 255, 255, 255);
const s::Color kSecondary = rgba(255, 255, 255, 194);


void heading(const std::string& text) {
  vesk::ui::Text(text).Style(
      {s::FontSize(11), s::FontWeight(700), s::TextColor(kSecondary), s::LetterSpacing(0.6f)});
}

// The selected function is passed on without being called here, to both the style and the
// accessibility state, so the colour and the reported state follow the same signals without the
// pill being rebuilt. The text doubles as the label.
void pill(const std::string& text, float pad_y, float pad_x, std::function<bool()> selected,
          std::function<void()> click) {
  Element btn = vesk::ui::ButtonBase();
  btn.Label(text);
  btn.Style({s::Radius(999), s::Padding(pad_y, pad_x), s::Background(rgba(255, 255, 255, 18)), s::TextColor(kWhite),
             s::Hover(s::Background(rgba(255, 255, 255, 36))),
             s::When(selected, s::Background(drawerAccent()), s::TextColor(kWhite)),
             vesk::ui::Animate(drawerColorTransition())});
  btn.AccessSelected(selected);
  vesk::ui::FocusRing(btn, false);
  btn.OnClick(click);
  btn.Children([&] { vesk::ui::Text(text).Style({s::FontSize(12), s::FontWeight(500)}); });
}

// The texts are for display only; mode and cap are what a click passes on and what marks the row
// as selected. Each pair must be unique, or two rows would be highlighted together.
struct qualityRow {
  const char* en;
  const char* zh;
  const char* mode;
  int64_t cap;
};
// Rows appear in this order. The cap is in bits per second and has to agree with the text, 8000000
// for 8 Mbps; the auto and direct rows carry 0.
constexpr qualityRow kQualityRows[] = {
    {"Auto (Match Speed)", "自动（按网速匹配）", "auto", 0},
    {"Original (Direct Play)", "原画直连", "direct", 0},
    {"4K · 40 Mbps", "4K · 40 Mbps", "hls", 40000000},
    {"1080p · 15 Mbps", "1080p · 15 Mbps", "hls", 15000000},
    {"1080p · 8 Mbps", "1080p · 8 Mbps", "hls", 8000000},
    {"720p · 4 Mbps", "720p · 4 Mbps", "hls", 4000000},
};

}  // namespace

// Speed is offered for every session, aspect and deinterlacing only when the session has an mpv
// player, and quality last. The language is read once for the headings and labels, which keep it
// until the tab is built again; texts made inside callbacks ask the App each time they run.
void App::drawerPlaybackTab(std::shared_ptr<playerSession> session, std::function<void(const std::string&)> setRate,
                            drawerOSD osd) {
  if (!session) return;
  App* a = this;
  const bool zh = isZHPeek();
  auto row_box = [](float gap, const std::function<void()>& body) {
    vesk::ui::Box().Style({s::Width(s::Percent(100)), s::Gap(gap)}).Children(body);
  };

  Signal<std::string> rate = playerRate;
  row_box(8, [&] {
    heading(zh ? "播放倍速" : "PLAYBACK SPEED");
    vesk::ui::Row().Style({s::Gap(6), s::Wrap(true)}).Children([&] {
      for (std::string_view l : kSpeedLabels) {
        const std::string label(l);
        // A click only calls setRate and does not write playerRate here, so the highlight moves
        // when that signal changes, not with the click itself. setRate may be empty.
        pill(label, 5, 11, [rate, label] { return rate.Get() == label; },
             [setRate, label] {
               if (setRate) setRate(label);
             });
      }
    });
  });

  // The handlers below hold their own shared_ptr, so the player object stays alive as long as a
  // button can still call it.
  if (std::shared_ptr<mpv::Player> player = session->MPV) {
    Signal<std::string> aspect = playerAspect;
    struct aspectPill {
      const char* key;
      const char* en;
      const char* zh;
    };
    // The key goes to both the signal and the player, so it must be a mode the player knows; the
    // two texts serve the pill and the message.
    static constexpr aspectPill kAspects[] = {
        {"auto", "Auto", "自动"}, {"cover", "Fill (Crop)", "填充裁剪"}, {"stretch", "Stretch", "拉伸铺满"}};
    row_box(8, [&] {
      heading(zh ? "画面比例" : "ASPECT RATIO");
      vesk::ui::Row().Style({s::Gap(6), s::Wrap(true)}).Children([&] {
        for (const aspectPill& p : kAspects) {
          const std::string key = p.key;
          const std::string text = zh ? p.zh : p.en;
          pill(text, 6, 12, [aspect, key] { return aspect.Get() == key; },
               [a, aspect, player, osd, key, text] {
                 aspect.Set(key);
                 player->SetAspectMode(key);
                 if (osd) osd(a->trf("Aspect: %s", "画面比例：%s", text));
               });
        }
      });
    });

    Signal<bool> deint = playerDeinterlace;
    vesk::ui::Row()
        .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween)})
        .Children([&] {
          vesk::ui::Text(zh ? "反交错" : "Deinterlace")
              .Style({s::FontSize(13), s::FontWeight(500), s::TextColor(kWhite)});
          Element toggle = vesk::ui::ButtonBase();
          // The button's own text is only On or Off, so the label says what is being switched.
          toggle.Label(zh ? "反交错" : "Deinterlace");
          toggle.Style({s::Padding(5, 12), s::Radius(999), s::Background(rgba(255, 255, 255, 20)),
                        s::TextColor(kWhite), s::When(deint, s::Background(drawerAccent())),
                        vesk::ui::Animate(drawerColorTransition())});
          toggle.AccessSelected(deint);
          vesk::ui::FocusRing(toggle, false);
          toggle.OnClick([a, deint, player, osd] {
            // The old value is read once and both the signal and the player get its opposite,
            // which keeps them in step. The message is chosen from the old value as well, so was
            // == true reports Off.
            const bool was = deint.Peek();
            deint.Set(!was);
            player->SetDeinterlace(!was);
            if (osd) osd(was ? a->tr("Deinterlace: Off", "反交错：关闭") : a->tr("Deinterlace: On", "反交错：开启"));
          });
          toggle.Children([&] {
            vesk::ui::Text([a, deint] { return deint.Get() ? a->tr("On", "开启") : a->tr("Off", "关闭"); })
                .Style({s::FontSize(12), s::FontWeight(500)});
          });
        });
  }

  // Leaves the tab here for sessions without a choice of quality, so a section meant for every
  // session has to go above this line.
  if (!session->supportsTranscodeQuality()) return;
  Signal<std::string> mode = playMode;
  Signal<int64_t> cap = maxBitrate;
  Signal<emby::NetworkProfile> net = netProfile;
  // Method and bitrate are copied when the tab is built, while the network profile is a signal
  // read inside the text function, so only the LAN or speed part updates by itself.
  const std::string method = session->PlayMethod;
  const int64_t bitrate = session->EffectiveBitrate;
  row_box(6, [&] {
    heading(zh ? "视频画质" : "STREAM QUALITY");
    vesk::ui::Text([a, net, method, bitrate] {
      std::string text = a->fmtPlayMethod(method);
      // Direct play shows no bitrate, and neither does a bitrate of 0 or less.
      if (method != "DirectPlay" && bitrate > 0) text += " · " + emby::FormatBitrate(bitrate);
      const emby::NetworkProfile p = net.Get();
      // LAN takes precedence over a measured speed; an empty speed text falls through to the plain
      // line.
      if (p.IsLAN) return a->trf("Active: %s · LAN", "当前：%s · 局域网", text);
      const std::string speed = emby::FormatBandwidthMbps(p.MeasuredBps);
      if (!speed.empty()) return a->trf("Active: %s · Speed %s", "当前：%s · 测速 %s", text, speed);
      return a->trf("Active: %s", "当前：%s", text);
    }).Style({s::FontSize(11.5f), s::TextColor(kSecondary)});
    for (const qualityRow& q : kQualityRows) {
      const std::string row_mode = q.mode;
      const int64_t row_cap = q.cap;
      // Mode and cap must both match: "hls" with 8000000 selects only the 1080p · 8 Mbps row, and
      // an hls cap not in the table selects none.
      drawerOptionRowWithLoading(
          zh ? q.zh : q.en, [mode, cap, row_mode, row_cap] { return mode.Get() == row_mode && cap.Get() == row_cap; },
          nullptr, "", [a, row_mode, row_cap] { a->applyPlayerQuality(row_mode, row_cap); });
    }
  });
}

}  // namespace orvan::app
