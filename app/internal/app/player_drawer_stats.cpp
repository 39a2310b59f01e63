// The drawer's stats tab: the stream as the player sees it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>
#include <string>
#include <utility>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/player_drawer_tabs.h"
#include "app/internal/app/player_view_rules.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/bitrate.h"
#include "app/internal/emby/types.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/element.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"
#include "framework/ui/video/video_player.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;

namespace {

// Builds the stats card out of label and value rows and, below it, the buttons that act on the
// stream. drawerStatsTab picks the rows from the session: facts fixed for the session go through
// statKV as plain text, while libmpv figures go through statKVDyn, whose functions read mpvSnap
// and hand the snapshot to the stat formatters. Those formatters work from their arguments alone,
// so tests can call them without a window. Rows that come and go with a figure sit in Show, and
// the network row sits in Dynamic, since both have to react after the card is built.
const s::Color kPrimary = rgba(255, 255, 255, 255);
const s::Color kSecondary = rgba(255, 255, 255, 194);
const s::Color kAccent = rgba(244, 102, 79, 255);

// Lays out one row, calling |value| inside the row's children so that whatever it creates lands to
// the right of the label. The builder captures by reference, so it has to run before statRow
// returns.
void statRow(const std::string& label, std::function<void()> value) {
  vesk::ui::Row()
      .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween),
              s::Gap(12)})
      .Children([&] {
        // The label refuses to shrink and the value's look allows it, so in a narrow drawer a long
        // value gives way first.
        vesk::ui::Text(label).Style({s::FontSize(12), s::TextColor(kSecondary), s::NoShrink(true)});
        value();
      });
}

// One shared list for fixed and live values, so both kinds of row look the same. It is static
// because the callers pass a span over it, which needs storage that outlives the call.
const std::vector<s::Attr>& valueLook() {
  static const std::vector<s::Attr> look = {s::FontSize(12), s::FontWeight(500), s::TextColor(kPrimary),
                                            s::SingleLine(true), s::Shrink(1), s::MinWidth(0)};
  return look;
}

}  // namespace

void statKV(const std::string& label, const std::string& value) {
  // Callers pass a formatter's result straight in and rely on this test to drop the row when it
  // came back empty.
  if (value.empty()) return;
  statRow(label, [&] { vesk::ui::Text(value).Style({s::Of(std::span<const s::Attr>(valueLook()))}); });
}

void statKVDyn(const std::string& label, std::function<std::string()> value) {
  // The reader is moved into the text node, so statRow must call this lambda just once; a second
  // call would pass on an emptied function.
  statRow(label, [&] { vesk::ui::Text(std::move(value)).Style({s::Of(std::span<const s::Attr>(valueLook()))}); });
}

const vesk::ui::Transition& drawerTransition() {
  // Filled by a lambda that runs on the first call only; later calls return the same const object,
  // so the reference stays valid.
  static const vesk::ui::Transition t = [] {
    vesk::ui::Transition x;
    x.Animation.Duration = std::chrono::milliseconds(120);
    x.Colors = x.Opacity = x.Radius = x.Shadow = x.Pose = x.ClipInset = true;
    return x;
  }();
  return t;
}

std::string statVideoText(const mpv::Snapshot& s) {
  // One missing side makes the whole size unknown: 320 by 0 gives the dash, not "320x0".
  if (s.VideoW <= 0 || s.VideoH <= 0) return "—";
  std::string out = fmt::format("{}x{}", s.VideoW, s.VideoH);
  // Infinity would pass the test against 0, so isfinite is what keeps it out. A rate of 23.976
  // prints as "23.98 fps"; an unusable rate leaves the size alone.
  if (std::isfinite(s.FPS) && s.FPS > 0) out += fmt::sprintf(" @ %.2f fps", s.FPS);
  return out;
}

std::string statCodecText(const mpv::Snapshot& s) {
  const std::string c = shortCodec(s.VideoCodec);
  return c.empty() ? "—" : c;
}

std::string statDecoderText(const mpv::Snapshot& s, bool zh) {
  // libmpv reports "no" when no hardware decoder is in use, and an empty name means nothing was
  // reported yet; both read as software.
  if (s.Hwdec.empty() || s.Hwdec == "no") return zh ? "软件解码" : "Software";
  return s.Hwdec;
}

std::string statAudioText(const mpv::Snapshot& s, bool zh) {
  std::string out = vesk::ToUpper(s.AudioCodec);
  // The separators are added without checking |out|, so an empty codec with 6 channels would start
  // with " · 6ch". The card avoids that by showing the row only while AudioCodec is set.
  if (s.AudioChannels >= 1) out += fmt::format(" · {}ch", s.AudioChannels);
  if (s.AudioPassthroughActive()) out += zh ? " · 源码直通" : " · Passthrough";
  return out;
}

std::string statBufferText(const mpv::Snapshot& s, bool zh) {
  // While buffering, the percentage replaces the seconds. It is clamped, so 900 reads as 100%; the
  // doubled percent sign in the format prints one.
  if (s.Buffering) return fmt::sprintf(zh ? "正在缓冲 %d%%" : "Buffering %d%%", std::clamp(s.CachePct, 0, 100));
  // CacheTime is in nanoseconds and a negative one counts as 0: 12,340,000,000 becomes 12.34 and
  // prints as 12.3.
  const double ahead = static_cast<double>(std::max<int64_t>(s.CacheTime, 0)) / 1e9;
  return fmt::sprintf(zh ? "已缓冲 %.1f 秒" : "%.1fs ahead", ahead);
}

// Builds the card, then the buttons. |session| may be null: the card still appears with its title
// and network row, and the function returns before the buttons.
void App::drawerStatsTab(std::shared_ptr<playerSession> session, const vesk::ui::Context& drawerCtx) {
  const bool is_mpv = session && session->Engine == "libmpv";
  // Standalone is tested before Client, so a standalone session needs no client to count as local.
  const bool is_local =
      session && (session->Standalone || (session->Client && session->Client->ServerType() == "local"));
  const bool zh = isZHPeek();
  Signal<mpv::Snapshot> snap = mpvSnap;
  vesk::ui::Box()
      .Style({s::Width(s::Percent(100)), s::Padding(14), s::Radius(12), s::Gap(8),
              s::Background(rgba(255, 255, 255, 10)), s::BorderWidth(0.5), s::BorderColor(rgba(255, 255, 255, 20))})
      .Children([&] {
        vesk::ui::Text(tr("PLAYBACK DIAGNOSTICS", "播放诊断信息"))
            .Style({s::FontSize(11), s::FontWeight(700), s::TextColor(kAccent), s::LetterSpacing(0.6f)});
        if (is_local) {
          statKV(tr("Source", "播放源"), tr("Local File", "本地文件"));
        } else {
          // Without a session the value is an empty string, which makes statKV leave the row out.
          statKV(tr("Play Method", "播放方式"), session ? fmtPlayMethod(session->PlayMethod) : std::string());
          Signal<emby::NetworkProfile> net = netProfile;
          vesk::ui::Dynamic([this, net] {
            // Reading the profile here, outside the untracked block, is what ties the row to it: a
            // new measurement builds the row again. Reads made while building the row add no
            // further dependency.
            const emby::NetworkProfile p = net.Get();
            vesk::ui::untracked([&] {
              std::string value = p.IsLAN ? tr("LAN", "局域网") : tr("Remote", "远程网络");
              const std::string bw = emby::FormatBandwidthMbps(p.MeasuredBps);
              // A profile without a measurement formats to nothing, and the row then shows "LAN"
              // or "Remote" with no separator behind it.
              if (!bw.empty()) value += " · " + bw;
              statKV(tr("Network", "网络状态"), value);
            });
          });
        }
        if (session && session->Source) {
          const emby::MediaSource& src = *session->Source;
          statKV(tr("Container", "封装格式"), vesk::ToUpper(src.Container));
          statKV(tr("Bitrate", "码率"), emby::FormatBitrate(src.Bitrate));
          statKV(tr("File Size", "文件大小"), emby::FormatBytes(src.Size));
        }
        if (is_mpv) {
          vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(8)}).Children([&] {
            // The live readers capture the signal by value because they run again after this
            // function has returned.
            statKVDyn(tr("Video", "视频"), [snap] { return statVideoText(snap.Get()); });
            statKVDyn(tr("Video Codec", "视频编码"), [snap] { return statCodecText(snap.Get()); });
            statKVDyn(tr("Decoder", "解码器"), [snap, zh] { return statDecoderText(snap.Get(), zh); });
            const std::string color_label = tr("Color / HDR", "色彩 / HDR");
            // The label is translated beforehand and copied in, as the row is built each time a
            // colour space appears and removed when it empties.
            vesk::ui::Show([snap] { return !snap.Get().ColorSpace.empty(); },
                           [snap, color_label] { statKVDyn(color_label, [snap] { return snap.Get().ColorSpace; }); });
            statKVDyn(tr("Dropped Frames", "丢帧数"),
                      [snap] { return fmt::format("{}", snap.Get().DroppedFrames); });
            const std::string audio_label = tr("Audio", "音频");
            vesk::ui::Show([snap] { return !snap.Get().AudioCodec.empty(); },
                           [snap, audio_label, zh] {
                             statKVDyn(audio_label, [snap, zh] { return statAudioText(snap.Get(), zh); });
                           });
            if (!is_local) statKVDyn(tr("Buffer", "缓冲"), [snap, zh] { return statBufferText(snap.Get(), zh); });
            const std::string log_prefix = tr("Log: ", "日志：");
            vesk::ui::Show([snap] { return !snap.Get().LastWarn.empty(); },
                           [snap, log_prefix] {
                             // Player messages can name the stream with its key.
                             vesk::ui::Text([snap, log_prefix] {
                               return log_prefix + vesk::RedactSecrets(snap.Get().LastWarn);
                             }).Style({s::FontSize(11), s::TextColor(rgba(252, 211, 77, 255)), s::MaxLines(3)});
                           });
          });
        } else if (session && session->Player) {
          // The text's function holds its own reference to the player, so the player lives at
          // least as long as the line.
          std::shared_ptr<vesk::ui::video::VideoPlayer> player = session->Player;
          vesk::ui::Text([player, zh]() -> std::string {
            const std::pair<int64_t, int64_t> size = player->Size();
            const bool ready = player->Ready();
            if (zh) return fmt::format("画面：{}x{} · 就绪={}", size.first, size.second, ready);
            return fmt::format("Frame: {}x{} · Ready={}", size.first, size.second, ready);
          }).Style({s::FontSize(11.5f), s::TextColor(kSecondary)});
        }
      });
  if (!session) return;
  const std::string method = session->PlayMethod;
  const std::string url = session->StreamURL;
  // Neither button would apply, as for a DirectStream without an address, so no empty Row is
  // added.
  if (method != "DirectPlay" && url.empty()) return;
  // The click handlers hold the App weakly, so the buttons do not keep it alive; a click after it
  // is gone skips the App's part.
  std::weak_ptr<App> weak = weak_from_this();
  const vesk::ui::Context ui = drawerCtx;
  vesk::ui::Row().Style({s::Gap(8), s::Wrap(true)}).Children([&] {
    const s::Color fill = rgba(255, 255, 255, 31);
    if (method == "DirectPlay") {
      pillButton(nullptr, tr("Switch to Transcode", "切换为转码播放"), fill, kPrimary)
          .Style({s::Height(32), s::Padding(0, 14)})
          .OnClick([weak] {
            if (auto a = weak.lock()) a->fallbackToHLS(false);
          });
    }
    if (!url.empty()) {
      pillButton(nullptr, tr("Copy Stream URL", "复制串流地址"), fill, kPrimary)
          .Style({s::Height(32), s::Padding(0, 14)})
          .OnClick([weak, ui, url] {
            // The copy needs only the drawer's context and the captured address; the App is locked
            // afterwards, for the toast alone.
            vesk::ui::WriteClipboard(ui, url);
            if (auto a = weak.lock()) {
              a->toast(a->tr("Copied", "已复制"), a->tr("Stream URL copied to clipboard", "串流地址已复制到剪贴板"),
                       "");
            }
          });
    }
  });
}

}  // namespace orvan::app
