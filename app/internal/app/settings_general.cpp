// The General and Playback cards of the settings, their value maps, and the
// reset of the playback, subtitle and storage settings.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/lang.h"
#include "app/internal/app/open_with.h"
#include "app/internal/app/post_live.h"
#include "app/internal/app/themes.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/control.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"

namespace orvan::app {

namespace s = vesk::style;

// Dark is the fallback in both directions: an unknown stored mode shows as index 0, and an index
// other than 1 or 2 gives "dark".
int themeToIndex(std::string_view mode) { return mode == "light" ? 1 : mode == "system" ? 2 : 0; }
std::string indexToTheme(int i) { return i == 1 ? "light" : i == 2 ? "system" : "dark"; }

// Turns a label into the mode and bitrate pair to store. The match is exact, down to the middle
// dot and spaces, so a label reworded in the choices must be reworded here too, or it silently
// becomes automatic. "1080p · 8 Mbps" gives "hls" with 8000000 bits per second; "direct" and
// "auto" carry 0, no fixed bitrate.
qualityChoice choiceToQuality(std::string_view label) {
  if (label == "Original (Direct Play)" || label == "原画直连") return {"direct", 0};
  if (label == "4K · 40 Mbps") return {"hls", 40'000'000};
  if (label == "1080p · 15 Mbps") return {"hls", 15'000'000};
  if (label == "1080p · 8 Mbps") return {"hls", 8'000'000};
  if (label == "720p · 4 Mbps") return {"hls", 4'000'000};
  return {"auto", 0};
}

// Reads the leading number of a label and ignores what follows, so "10s" and "10 秒" both give 10
// without knowing the language. Leading spaces are skipped; a minus sign isn't a digit, so "-5"
// gives the fallback.
int64_t parseSkipSec(std::string_view label, int64_t fallback) {
  size_t i = 0;
  while (i < label.size() && label[i] == ' ') ++i;
  int64_t v = 0;
  bool any = false;
  for (; i < label.size() && label[i] >= '0' && label[i] <= '9'; ++i) {
    any = true;
    // Checked before the multiplication, so v is at most 1000000000 there and the result at most
    // 10000000009, well inside int64_t. Checking afterwards could come too late for a long run of
    // digits.
    if (v > 1'000'000'000) return fallback;  // no length that long is meant
    v = v * 10 + (label[i] - '0');
  }
  // No digits and a plain zero both give the fallback, so a positive fallback means the caller
  // gets a step above 0.
  return any && v > 0 ? v : fallback;
}

namespace {

// Same layout as the subtitle language table: the stored code, then the label in each language.
struct audioLangLabel {
  std::string_view code, en, zh;
};
// Row 0 is the fallback of audioLangToLabel and has to stay Auto. "orig" is a choice of its own:
// it is stored as a code, whereas Auto is stored as the empty string. Labels must be unique, since
// the way back goes by label.
constexpr audioLangLabel kAudioLangs[] = {
    {"", "Auto", "自动（智能）"},         {"zh", "Chinese", "中文优先"},     {"en", "English", "英语优先"},
    {"ja", "Japanese", "日语优先"}, {"orig", "File Default", "跟随文件默认"},
};

}  // namespace

// Follows the table order, so a row added to kAudioLangs appears in the select without a change
// here.
std::vector<std::string> App::audioLangChoices() {
  std::vector<std::string> out;
  for (const audioLangLabel& l : kAudioLangs) out.push_back(tr(l.en, l.zh));
  return out;
}

// An empty or unknown code ends at row 0. "orig" gives the File Default label, and "" gives Auto.
std::string App::audioLangToLabel(std::string_view code) {
  for (const audioLangLabel& l : kAudioLangs) {
    if (!l.code.empty() && l.code == code) return tr(l.en, l.zh);
  }
  return tr(kAudioLangs[0].en, kAudioLangs[0].zh);
}

// Accepts the label in either language, so it works whichever one audioLangChoices produced. A
// label not in the table gives "", which means Auto.
std::string labelToAudioLang(std::string_view label) {
  for (const audioLangLabel& l : kAudioLangs) {
    if (label == l.en || label == l.zh) return std::string(l.code);
  }
  return "";
}

// The number must come first in both formats, because parseSkipSec reads the seconds back from the
// front of this label.
std::string App::fmtSkipSec(int64_t sec) { return trf("%ds", "%d 秒", sec); }

// Calls |on_change| with each later value of |value|; a watch's first run, at
// its making, is not a change.
void watchLater(vesk::reactive::Signal<std::string> value, std::function<void(const std::string&)> on_change) {
  // Held by a shared pointer so that copies of the callback see one flag. It also lets the
  // callback change the flag without being mutable, as the pointer itself stays the same.
  auto started = std::make_shared<bool>(false);
  vesk::ui::Watch([value] { return value.Get(); },
                  [started, on_change](const std::string& now, const std::string& was) {
                    // The first run reports the value the signal was made with. Passing it on
                    // would make each select store its setting merely by being shown.
                    if (!*started) {
                      *started = true;
                      return;
                    }
                    // Drops runs in which the label didn't change, so choosing the current entry
                    // again stores nothing.
                    if (now != was) on_change(now);
                  });
}

namespace {

// A select over |choices| starting at |initial|; |on_change| sees each later
// label the user picks.
void selectWithHandler(App& a, const std::string& initial, std::vector<std::string> choices, const std::string& label,
                       float width, std::function<void(const std::string&)> on_change) {
  // The signal starts at `initial` before the watch is made, so that label is the one watchLater
  // swallows. Later labels reach on_change, which has to translate them back to a stored value.
  auto value = vesk::ui::NewSignal(initial);
  watchLater(value, std::move(on_change));
  a.styledSelect(value, std::move(choices), label, width);
}

// A switch row whose handler writes the signal and then the store.
void switchRow(App& a, const settingsRowFn& row, const std::string& title, const std::string& subtitle,
               vesk::reactive::Signal<bool> value, std::function<void(bool)> store) {
  // The lambdas copy the signal, title and callback, so they need nothing from this call once it
  // returns. The switch shows the App's own signal, and the callers' callbacks check that there is
  // a store before they use it.
  row(title, subtitle, [value, title, store] {
    settingsSwitch(value, title, [value, store](bool on) {
      value.Set(on);
      store(on);
    });
  });
  (void)a;
}

}  // namespace

// Three cards: appearance, language and file association, then updates, then the shortcut list.
std::vector<settingsCardSpec> App::settingsGeneralCards() {
  settingsCardFn looks = [this](const settingsRowFn& row, const settingsBlockFn&) {
    row(tr("Appearance", "外观"), tr("Switch between Dark, Light, or OS theme", "选择深色、浅色或跟随系统外观"), [this] {
      // SetThemeMode gets the mode's name, so the segment order matters just to the two theme maps
      // and the labels below. Picking "System" passes 2, which becomes "system".
      auto idx = vesk::ui::NewSignal(themeToIndex(themeMode.Peek()));
      segmentedControl(idx, tr("Appearance", "外观"), [this](int i) { SetThemeMode(indexToTheme(i)); },
                       {tr("Dark", "深色"), tr("Light", "浅色"), tr("System", "跟随系统")});
    });
    row(tr("Language", "界面语言"), tr("Display language for menus & metadata", "控制应用界面与元信息的显示语言"), [this] {
      auto idx = vesk::ui::NewSignal(langToIndex(langMode.Peek()));
      segmentedControl(idx, tr("Language", "界面语言"), [this](int i) { SetLanguageMode(indexToLang(i)); },
                       {tr("Auto", "跟随系统"), "中文", "English"});
    });
    // The row is added while the card runs, so where the registration isn't supported it is absent
    // rather than disabled.
    if (supportsWindowsOpenWithReg()) {
      // Asked once for each run of the card. A registration changed outside the app while the card
      // is open isn't noticed until the card runs again.
      const bool registered = isWindowsOpenWithRegistered();
      row(tr("System Open With", "系统「打开方式」"),
          tr("Add Orvan to Windows Explorer Open With menu for local video files",
             "将 Orvan 注册到系统右键「打开方式」列表，可直接关联本地视频文件"),
          [this, registered] {
            // Holds the button's state from here on. It starts with the answer above and turns
            // true after a successful registration, which changes the label without rebuilding the
            // row.
            auto flag = vesk::ui::NewSignal(registered);
            const colorTokens& c = appColors();
            pillButtonDyn(nullptr, [this, flag] { return flag.Get() ? tr("Registered", "已注册") : tr("Register", "添加关联"); },
                          c.card, c.text)
                .Style({s::Height(30), s::Padding(0, 14)})
                .OnClick([this, flag] {
                  // On failure the handler returns before the flag is set, so the button still
                  // says "Register" and can be tried again. It isn't disabled after success
                  // either, so another click registers once more.
                  if (auto st = registerWindowsOpenWith(); !st) {
                    toast(tr("Registration Failed", "注册失败"), st.error().Message(), "");
                    return;
                  }
                  flag.Set(true);
                  toast(tr("Registered in Open With", "已添加到系统「打开方式」"),
                        tr("Right-click any video file -> Open with -> Orvan", "现在可右键任意视频文件 → 打开方式 → 选择 Orvan"),
                        "");
                });
          });
    }
  };
  settingsCardFn updates = [this](const settingsRowFn& row, const settingsBlockFn& block) {
    block(tr("Orvan version updates check update", "版本 更新 检查更新"), [this] {
      const colorTokens& c = appColors();
      vesk::ui::Row()
          .Style({s::Width(s::Percent(100)), s::Padding(13, 18), s::Align(s::Alignment::Center),
                  s::Justify(s::Alignment::SpaceBetween), s::Gap(12)})
          .Children([&] {
            vesk::ui::Column().Style({s::Grow(1), s::MinWidth(0), s::Gap(2)}).Children([&] {
              vesk::ui::Text(fmt::sprintf("%s v%s", "Orvan", appVersion()))
                  .Style({s::FontSize(13.5f), s::FontWeight(600), s::TextColor(c.text)});
              // The order of the tests is the priority of the states: installed, downloading,
              // checking, available, the last status, then the default line. The first two name a
              // version, so without one they fall through to the later tests.
              vesk::ui::Text([this] {
                const std::string v = updateAvailableVersion.Get();
                if (updateInstalled.Get() && !v.empty()) {
                  return trf("v%s ready to install — restart to apply", "新版本 v%s 已就绪，重启即可生效", v);
                }
                if (updateDownloading.Get() && !v.empty()) {
                  // With no known total there is nothing to take a percentage of, so the text
                  // names just the version. Otherwise the ratio runs through a factor of 100: 0.42
                  // is shown as 42%.
                  if (updateTotal.Get() < 1) return trf("Downloading v%s…", "正在下载 v%s…", v);
                  return trf("Downloading v%s (%.0f%%)…", "正在下载 v%s (%.0f%%)…", v, updateDownloadRatio() * 100);
                }
                // Comes before the test for a found version, so a new check shows as checking even
                // when an earlier one already found an update.
                if (updateChecking.Get()) return tr("Checking for updates…", "正在检查更新…");
                if (!v.empty()) return trf("New version v%s available", "发现新版本 v%s", v);
                const std::string status = updateStatus.Get();
                if (!status.empty()) return status;
                return tr("Signed automatic updates enabled", "已启用官方签名自动更新");
              }).Style({s::FontSize(11.5f), s::TextColor(c.textSecondary), s::SingleLine(true)});
            });
            vesk::ui::Row().Style({s::NoShrink(true), s::Align(s::Alignment::Center), s::Gap(6)}).Children([&] {
              // The states differ in label, colours and click action, so the whole button is built
              // again when a signal read here changes. A state added to the status text above
              // usually needs its branch here too.
              vesk::ui::Dynamic([this] {
                // Fetched again inside the function, so a rebuilt button takes the colours in
                // force at that time and doesn't rely on the outer variable.
                const colorTokens& c = appColors();
                const s::Attr size = s::Of(s::Height(30), s::Padding(0, 14));
                // Needs no version, unlike the text: an installed update offers the restart even
                // if the version string is empty.
                if (updateInstalled.Get()) {
                  pillButton(nullptr, tr("Restart Now", "立即重启"), c.accent, c.onAccent).Style({size}).OnClick([this] {
                    RelaunchForUpdate();
                  });
                } else if (updateDownloading.Get()) {
                  pillButton(nullptr, tr("View Progress", "查看进度"), c.card, c.text).Style({size}).OnClick([this] {
                    OpenUpdateDialog();
                  });
                } else if (!updateAvailableVersion.Get().empty()) {
                  pillButton(nullptr, tr("Update Now", "立即更新"), c.accent, c.onAccent).Style({size}).OnClick([this] {
                    OpenUpdateDialog();
                  });
                } else {
                  // A plain bool is enough for Disabled, since a change of updateChecking rebuilds
                  // the button. This branch is reached when no version is known; during a check
                  // with one known, the button stays at "Update Now" while the text says that it
                  // is checking.
                  const bool checking = updateChecking.Get();
                  pillButton(nullptr, checking ? tr("Checking…", "检查中…") : tr("Check Updates", "检查更新"), c.card,
                             c.text)
                      .Style({size})
                      .Disabled(checking)
                      .OnClick([this] { CheckForUpdates(); });
                }
              });
            });
          });
    });
    const std::string title = tr("Auto-Check Updates", "启动时自动检查更新");
    row(title,
        tr("Automatically check for signed Orvan updates using system proxy when active",
           "后台自动检查签名更新与增量补丁，自动遵循系统代理"),
        [this, title] { settingsSwitch(autoCheckUpdates, title, [this](bool on) { SetAutoCheckUpdates(on); }); });
  };
  settingsCardFn keys = [this](const settingsRowFn&, const settingsBlockFn& block) {
    block(tr("Keyboard Shortcuts Play Pause Skip Volume Fullscreen", "常用快捷键 播放 暂停 快进 音量 全屏"), [this] {
      const colorTokens& c = appColors();
      // These strings describe the keys and bind nothing, so a changed shortcut has to be changed
      // here by hand as well.
      const std::pair<std::string, std::string> items[] = {
          {"Space / K", tr("Play / Pause", "播放 / 暂停")},
          {"← / →", tr("Skip Back / Forward", "快退 / 快进")},
          {"↑ / ↓ · M", tr("Volume · Mute", "音量 · 静音")},
          {"T / I", tr("Tracks / Overview", "音轨 / 剧情简介")},
          {"Enter", tr("Skip Intro / Next", "跳过片头 / 下一集")},
          {"F / P / Esc", tr("Fullscreen / PiP / Back", "全屏 / 画中画 / 返回")},
      };
      vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Padding(12, 16), s::Gap(10)}).Children([&] {
        vesk::ui::Text(tr("Keyboard Shortcuts", "常用快捷键"))
            .Style({s::FontSize(12), s::FontWeight(600), s::TextColor(c.textSecondary)});
        vesk::ui::Row().Style({s::Width(s::Percent(100)), s::Wrap(true), s::Gap(8)}).Children([&] {
          for (const auto& [cap, action] : items) {
            // Named copies, because lambdas couldn't capture structured bindings before C++20, and
            // the nested lambdas below need both strings.
            const std::string cap_text = cap, action_text = action;
            vesk::ui::Row()
                .Style({s::Width(226), s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween),
                        s::Gap(8)})
                .Children([&] {
                  vesk::ui::Text(action_text).Style({s::FontSize(12), s::TextColor(c.textSecondary)});
                  vesk::ui::Box().Style({s::Padding(2, 7), s::Radius(5), s::Background(c.card)}).Children([&] {
                    vesk::ui::Text(cap_text).Style(
                        {s::FontSize(11), s::FontWeight(600), s::TextColor(c.text), s::NoWrap(true)});
                  });
                });
          }
        });
      });
    });
  };
  return {{looks}, {updates}, {keys}};
}

// The first card covers decoding, quality, network and sound; the second covers episodes and
// skipping. Most switches go through switchRow, while quality and skip lengths need their own
// handling, since one control there touches two stored values.
std::vector<settingsCardSpec> App::settingsPlaybackCards() {
  settingsCardFn first = [this](const settingsRowFn& row, const settingsBlockFn& block) {
    switchRow(*this, row, tr("Hardware Decoding", "硬件加速解码"),
              tr("Use GPU decoding to lower CPU usage; turn off if playback glitches", "使用 GPU 硬解降低功耗，遇到异常画面时可关闭"),
              hwdecEnabled, [this](bool on) {
                if (store) (void)store->SetHwdecEnabled(on);
              });
    row(tr("Default Quality", "默认画质"),
        tr("Auto picks original on fast networks and adapts when slow, or lock to Original / a target bitrate",
           "默认按网速自动匹配原画或合适码率，也可固定为原画直连或指定画质"),
        [this] {
          // One label stands for two settings, the mode and the bitrate. The signal is written
          // from two sides, by the select and by the watch below, which is why both watches
          // compare before they write.
          auto value = vesk::ui::NewSignal(fmtQualityChoice(playMode.Peek(), maxBitrate.Peek()));
          // Follows changes made elsewhere (the player's quality choice)
          // without storing anything again.
          vesk::ui::Watch([this] { return fmtQualityChoice(playMode.Get(), maxBitrate.Get()); },
                          [value](const std::string& label, const std::string&) {
                            // The comparison ends the loop: after a pick has reached the settings,
                            // the label made from them matches the one selected and there is
                            // nothing to set.
                            if (value.Peek() != label) value.Set(label);
                          });
          watchLater(value, [this](const std::string& now) {
            // The label the settings already give came from the follower
            // above, not from the user.
            if (now == fmtQualityChoice(playMode.Peek(), maxBitrate.Peek())) return;
            // Picking "720p · 4 Mbps" gives {"hls", 4000000}. Coming from "1080p · 8 Mbps", the
            // mode is equal and only the bitrate is set and stored; coming from automatic, both
            // are.
            const qualityChoice q = choiceToQuality(now);
            if (q.mode != playMode.Peek()) {
              playMode.Set(q.mode);
              if (store) (void)store->SetPlayMode(q.mode);
            }
            // Tested apart from the mode, because going between direct and automatic changes the
            // mode while the bitrate stays 0, and that should cost one save, not two.
            if (q.bitrate != maxBitrate.Peek()) {
              maxBitrate.Set(q.bitrate);
              if (store) (void)store->SetMaxBitrate(q.bitrate);
            }
          });
          styledSelect(value, qualityChoices(), tr("Default Quality", "默认画质"), 196);
        });
    block(tr("Network Speed bandwidth test", "网络与测速 带宽 测试"), [this] {
      const colorTokens& c = appColors();
      vesk::ui::Row()
          .Style({s::Width(s::Percent(100)), s::Padding(12, 16), s::Align(s::Alignment::Center),
                  s::Justify(s::Alignment::SpaceBetween), s::Gap(12)})
          .Children([&] {
            vesk::ui::Column().Style({s::Grow(1), s::MinWidth(0), s::Gap(2)}).Children([&] {
              vesk::ui::Text(tr("Network Speed", "网络与测速"))
                  .Style({s::FontSize(13.5f), s::FontWeight(500), s::TextColor(c.text)});
              vesk::ui::Text([this] {
                // While a probe runs, this text replaces the last result. When netProbing turns
                // false, the summary of the current netProfile comes back, whether or not the
                // probe changed it.
                if (netProbing.Get()) return tr("Measuring download speed from media server…", "正在向媒体服务器测速…");
                return fmtNetworkSummary(netProfile.Get());
              }).Style({s::FontSize(11.5f), s::TextColor(c.textSecondary)});
            });
            // Label and disabled state read the same signal, so the button can't say "Testing…"
            // and still take a click that would start a second probe.
            pillButtonDyn(nullptr, [this] { return netProbing.Get() ? tr("Testing…", "测速中…") : tr("Test Speed", "重新测速"); },
                          c.card, c.text)
                .Style({s::Height(30), s::Padding(0, 12)})
                .Disabled([this] { return netProbing.Get(); })
                .OnClick([this] { probeNetworkAsync(); });
          });
    });
    row(tr("Preferred Audio", "首选音轨语言"),
        tr("Default audio track priority when opening a video", "播放时优先自动选择的音轨语言"), [this] {
          // The select works on labels while the setting holds a code, so the value is translated
          // on the way in and again in the handler: "ja" becomes its label here, and a pick of
          // "File Default" stores "orig".
          selectWithHandler(*this, audioLangToLabel(preferredAudio.Peek()), audioLangChoices(),
                            tr("Preferred Audio", "首选音轨语言"), 162, [this](const std::string& label) {
                              const std::string code = labelToAudioLang(label);
                              preferredAudio.Set(code);
                              if (store) (void)store->SetPreferredAudio(code);
                            });
        });
    // Passthrough and exclusive output are independent here: neither handler changes the other's
    // signal.
    switchRow(*this, row, tr("Audio Passthrough (HDMI / S/PDIF)", "音频源码直通（HDMI / 光纤）"),
              tr("Bitstream TrueHD Atmos, DTS-HD MA, E-AC-3 & AC-3 directly to AVR or soundbar",
                 "将 TrueHD 全景声、DTS-HD MA、杜比数字+ 等源码直通至功放或回音壁"),
              audioPassthrough, [this](bool on) {
                if (store) (void)store->SetAudioPassthrough(on);
              });
    switchRow(*this, row, tr("Exclusive Audio Output", "音频独占输出"),
              tr("Bypass OS mixer for bit-perfect lossless output to AVR or Hi-Fi DAC",
                 "绕过系统混音器以实现无损源码直出，适合外接功放或 Hi-Fi DAC"),
              audioExclusive, [this](bool on) {
                if (store) (void)store->SetAudioExclusive(on);
              });
  };
  settingsCardFn second = [this](const settingsRowFn& row, const settingsBlockFn&) {
    switchRow(*this, row, tr("Auto-Play Next Episode", "自动播放下一集"),
              tr("Show Up Next countdown and play next episode automatically", "剧集播完后自动倒计时并继续播放下一集"),
              autoPlayNext, [this](bool on) {
                if (store) (void)store->SetAutoPlayNext(on);
              });
    switchRow(*this, row, tr("Skip Intro Button", "跳过片头按钮"),
              tr("Show a floating Skip Intro button during TV openings", "剧集片头期间在右下角显示「跳过片头」按钮"),
              skipIntroEnabled, [this](bool on) {
                if (store) (void)store->SetSkipIntroEnabled(on);
              });
    switchRow(*this, row, tr("Next Episode Button", "片尾下一集按钮"),
              tr("Show a floating Next Episode button near credits or ending", "剧集临近片尾时在右下角显示「下一集」按钮"),
              nextEpPromptEnabled, [this](bool on) {
                if (store) (void)store->SetNextEpPromptEnabled(on);
              });
    row(tr("Skip Back / Forward", "快退 / 快进时长"),
        tr("Step length for ← / → keys and player skip buttons", "控制方向键及播放器快退/快进按钮的单次跳转秒数"), [this] {
          vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(8)}).Children([&] {
            // The start label is made from the stored seconds and needn't be among the choices: a
            // stored 20 starts as "20s" in English although the list offers 5, 10, 15 and 30.
            selectWithHandler(*this, fmtSkipSec(skipBackSec.Peek()),
                              {fmtSkipSec(5), fmtSkipSec(10), fmtSkipSec(15), fmtSkipSec(30)},
                              tr("Skip Back", "快退时长"), 84, [this](const std::string& label) {
                                // "15s" is parsed back to 15. The fallback 10 equals the value the
                                // reset uses, so change both together.
                                skipBackSec.Set(parseSkipSec(label, 10));
                                // The store takes both lengths in one call, so the untouched one
                                // is read from its signal. The Set has to come first: with forward
                                // at 30, picking "15s" then saves 15 and 30 rather than the old
                                // back length.
                                if (store) (void)store->SetSkipIntervals(skipBackSec.Peek(), skipForwardSec.Peek());
                              });
            selectWithHandler(*this, fmtSkipSec(skipForwardSec.Peek()),
                              {fmtSkipSec(10), fmtSkipSec(15), fmtSkipSec(30), fmtSkipSec(60)},
                              tr("Skip Forward", "快进时长"), 84, [this](const std::string& label) {
                                // Mirrors the handler for skipping back, with 30 as fallback,
                                // again the same as in the reset.
                                skipForwardSec.Set(parseSkipSec(label, 30));
                                if (store) (void)store->SetSkipIntervals(skipBackSec.Peek(), skipForwardSec.Peek());
                              });
          });
        });
  };
  return {{first}, {second}};
}

// Sets the signals, applies the cache limits, saves once, announces the reset and then refreshes
// the cache figures. Theme, language, the update check and the phone remote are left alone.
// ResetPlaybackDefaults takes no values, so a setting added to this list has to be covered by the
// store's method as well, or the signals and the saved file disagree.
void App::resetPlaybackAndSubtitleDefaults() {
  playMode.Set("auto");
  maxBitrate.Set(0);
  hwdecEnabled.Set(true);
  audioPassthrough.Set(false);
  audioExclusive.Set(false);
  autoPlayNext.Set(true);
  skipIntroEnabled.Set(true);
  nextEpPromptEnabled.Set(true);
  // These two lengths share one store call in normal use, which is why twenty signals here stand
  // for nineteen saves.
  skipBackSec.Set(10);
  skipForwardSec.Set(30);
  preferredAudio.Set("");
  subMode.Set("default");
  preferredSub.Set("");
  subScale.Set(1.0);
  subPos.Set(100);
  subOverrideASS.Set(false);
  // Written directly to the signals rather than through SetImageCacheMaxMB and SetImageCacheDays,
  // so the image cache has to be told separately below.
  imageCacheMaxMB.Set(512);
  imageCacheDays.Set(30);
  videoBufferMB.Set(256);
  remoteThumbsEnabled.Set(true);
  // SetLimits takes bytes, so 512 MB becomes 536870912. The numbers repeat the quota and days set
  // above and must change with them. This comes before the task starts, so that its Prune works
  // with the new limits.
  if (images) images->SetLimits(int64_t{512} * 1048576, 30);
  // One save for the whole reset: nineteen would each rewrite config.json on
  // the UI thread.
  if (store) (void)store->ResetPlaybackDefaults();
  // Raised after the signals hold their defaults, so whoever reacts to it reads the new values.
  // The cards' local indexes and labels don't follow most App signals by themselves. A counter
  // also makes two resets in a row two distinct changes, which a flag left at true would not.
  settingsResetGen.Set(settingsResetGen.Peek() + 1);
  // fetch_add returns the old number, so adding 1 gives the number this request now owns: from 7,
  // the counter and gen both become 8.
  const uint64_t gen = cacheStatsGen.fetch_add(1) + 1;
  runTask([this, gen] {
    // Pruning comes before collecting, so the figures describe what is left under the default
    // limits rather than what was there before.
    if (images) images->Prune();
    cacheStatistics st = collectCacheStats();
    postAlive(*this, [gen, st = std::move(st)](App& a) {
      // Drops the result if the counter has moved on. If another request raised it to 9 in the
      // meantime, the figures collected for 8 are older and must not overwrite the newer ones. The
      // App comes in as the argument `a`, so this callback doesn't capture `this`.
      if (a.cacheStatsGen.load() == gen) a.cacheStats.Set(st);
    });
  });
  // Called outside the task, so the message reports the reset settings and not the outcome of the
  // pruning.
  toast(tr("Defaults Restored", "已恢复默认设置"),
        tr("Playback, subtitle, and cache settings reset", "播放、字幕与缓存策略已重置为默认值"), "");
}

}  // namespace orvan::app
