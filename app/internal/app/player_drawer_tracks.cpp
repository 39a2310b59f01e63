// The drawer's tracks tab: audio and subtitle choice, in the player's own
// track list under libmpv or the server's streams under the system player,
// and the libmpv sync card.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "app/internal/app/app.h"
#include "app/internal/app/player_drawer.h"
#include "app/internal/app/player_subtitles.h"
#include "app/internal/app/themes.h"
#include "app/internal/mpv/player.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"

namespace orvan::app {

namespace s = vesk::style;
template <typename T>
using Signal = vesk::reactive::Signal<T>;

// Only type, id, language and title of audio and sub tracks enter the key, so a snapshot that
// differs in position, delay or selected track gives the same string and the rows built from it
// can stay. An audio track 1 in "eng" titled "Main" adds "audio:1:eng:Main|"; with no such tracks
// the key is empty.
std::string drawerTrackKey(const mpv::Snapshot& snap) {
  std::string key;
  for (const mpv::Track& t : snap.Tracks) {
    if (t.Type != "audio" && t.Type != "sub") continue;
    key += fmt::format("{}:{}:{}:{}|", t.Type, t.ID, t.Lang, t.Title);
  }
  return key;
}

namespace {

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Tenths, halves away from zero; + 0.0 turns a rounded -0 into 0.
double tenths(double v) { return std::round(v * 10) / 10 + 0.0; }

}  // namespace

// Rounding after every step keeps binary error from piling up: 0.1 + 0.2 is stored as 0.3, not
// 0.30000000000000004. A delay off the grid is pulled onto it, so 0.13 with a step of 0.1 gives
// 0.2. A current value that is not finite counts as 0.
double nudgedDelay(double current, double step) { return tenths(finiteOr(current, 0) + step); }

// The limit is applied only in the direction of the step: 1.95 up stops at 2.0 and 0.5 down stays
// at 0.5, while 3.0 down gives 2.9 instead of jumping to 2.0. A scale that is not finite, zero or
// negative starts from 1, so up gives 1.1.
double nudgedSubScale(double current, bool up) {
  double scale = finiteOr(current, 1);
  if (scale <= 0) scale = 1;
  if (up) return std::min(2.0, tenths(scale + 0.1));
  return std::max(0.5, tenths(scale - 0.1));
}

// Rounding makes 1.1 read 110 even though 100 * 1.1 is not exact. Anything that rounds below 1 %
// reads 100, and the cap at a million comes before the cast because converting a double outside
// int's range is undefined.
int subScalePercent(double scale) {
  const double pct = std::round(100 * finiteOr(scale, 1));
  if (!(pct >= 1)) return 100;
  return static_cast<int>(std::min(pct, 1e6));
}

std::string signedSeconds(double seconds) { return fmt::sprintf("%+.1fs", finiteOr(seconds, 0) + 0.0); }

namespace {

const s::Color kSecondary = rgba(255, 255, 255, 194);

void heading(const std::string& text) {
  vesk::ui::Text(text).Style(
      {s::FontSize(11), s::FontWeight(700), s::TextColor(kSecondary), s::LetterSpacing(0.6f)});
}

// Bodies passed in here capture their caller's locals by reference and are valid only while that
// caller is on the stack. The row callbacks inside them run later, on a click or a refresh, and
// therefore capture by value.
void section(float gap, const std::function<void()>& body) {
  vesk::ui::Box().Style({s::Width(s::Percent(100)), s::Gap(gap)}).Children(body);
}

// The message callback is optional; calling an empty std::function would throw.
void say(const App::drawerOSD& osd, const std::string& text) {
  if (osd) osd(text);
}

struct mpvChoice {
  int id = 0;
  std::string label;
};

}  // namespace

// Draws one of two lists. The player's own tracks appear only if |isMPV| is set and the session
// holds a libmpv player; in any other case the server's streams are offered. The App pointer is
// copied into the row callbacks, so the App must outlive the rows.
void App::drawerTracksTab(std::shared_ptr<playerSession> session, bool isMPV, drawerOSD osd) {
  if (!session) return;
  App* a = this;
  if (!(isMPV && session->MPV)) {
    // Every choice here restarts the stream as a server transcode.
    Signal<std::string> audio = playerAudio;
    // Both signals hold a stream index as text, with "off" for no subtitle, which is why the rows
    // below compare strings while the switch call takes the number.
    Signal<std::string> sub = playerSub;
    if (!session->AudioStreams.empty()) {
      section(6, [&] {
        heading(tr("AUDIO TRACK", "音轨"));
        for (const emby::MediaStream& st : session->AudioStreams) {
          const std::string idx = fmt::format("{}", st.Index);
          const int64_t index = st.Index;
          drawerOptionRowWithLoading(
              fmtStreamLabel(st), [audio, idx] { return audio.Get() == idx; }, nullptr, "",
              [a, audio, idx, index, session] {
                // The signal is set first, so the highlight moves to the clicked row before the
                // switch begins. The subtitle index is read from the session at click time, which
                // leaves the other choice as it stands then.
                audio.Set(idx);
                a->switchPlayerTracks(index, session->SubtitleIndex);
              });
        }
      });
    }
    if (!session->SubtitleStreams.empty()) {
      section(6, [&] {
        heading(tr("SUBTITLES", "字幕"));
        drawerOptionRowWithLoading(
            tr("Off", "关闭"), [sub] { return sub.Get() == "off"; }, nullptr, "",
            [a, sub, session] {
              // No subtitle is "off" in the signal but -1 in the call.
              sub.Set("off");
              a->switchPlayerTracks(session->AudioIndex, -1);
            });
        for (const emby::MediaStream& st : session->SubtitleStreams) {
          const std::string idx = fmt::format("{}", st.Index);
          const int64_t index = st.Index;
          drawerOptionRowWithLoading(
              fmtStreamLabel(st), [sub, idx] { return sub.Get() == idx; }, nullptr, "",
              [a, sub, idx, index, session] {
                sub.Set(idx);
                a->switchPlayerTracks(session->AudioIndex, index);
              });
        }
      });
    }
    return;
  }

  Signal<mpv::Snapshot> snap = mpvSnap;
  // The key is read with Get and the list below with Peek, so the rows depend on the track key and
  // not on each new snapshot. What changes during playback is read inside the small per-row
  // functions.
  vesk::ui::DynamicOn([snap] { return drawerTrackKey(snap.Get()); }, [a, session, osd, snap](const std::string&) {
    const mpv::Snapshot now = snap.Peek();
    std::vector<mpvChoice> audios, subs;
    for (const mpv::Track& t : now.Tracks) {
      if (t.Type == "audio") audios.push_back({t.ID, a->fmtMPVTrackLabel(t)});
      if (t.Type == "sub") subs.push_back({t.ID, a->fmtMPVTrackLabel(t)});
    }
    // The callbacks hold this pointer themselves, so a click reaches the player whose tracks are
    // listed and keeps it alive.
    std::shared_ptr<mpv::Player> player = session->MPV;
    section(18, [&] {
      section(6, [&] {
        heading(a->tr("AUDIO TRACK", "音轨"));
        if (audios.empty()) {
          vesk::ui::Text(a->tr("Default audio track", "默认音轨"))
              .Style({s::FontSize(12), s::TextColor(kSecondary)});
        }
        for (const mpvChoice& c : audios) {
          const int id = c.id;
          const std::string label = c.label;
          // The highlight follows the audio id in the snapshot, not the click, so a row lights up
          // once the player reports the track.
          drawerOptionRowWithLoading(
              label, [snap, id] { return snap.Get().AudioID == id; }, nullptr, "",
              [a, session, player, osd, id, label] {
                player->SetAudioTrack(id);
                a->rememberMPVAudioSelection(session, id);
                say(osd, a->trf("Audio: %s", "音轨：%s", label));
              });
        }
      });
      section(6, [&] {
        heading(a->tr("SUBTITLES", "字幕"));
        // The server's list is used only when the stream is not direct play and the source has a
        // subtitle stream. A null source leaves this false, and the loop over the source's streams
        // further down relies on that.
        bool has_server_subs = false;
        if (session->PlayMethod != "DirectPlay" && session->Source) {
          for (const emby::MediaStream& st : session->Source->MediaStreams) {
            if (st.Type == "Subtitle") has_server_subs = true;
          }
        }
        if (!has_server_subs) {
          drawerOptionRowWithLoading(
              a->tr("Off", "关闭"), [snap] { return snap.Get().SubID == 0; }, nullptr, "",
              [a, session, player, osd] {
                player->SetSubtitleTrack(0);
                a->rememberMPVSubtitleSelection(session, 0);
                say(osd, a->tr("Subtitles: Off", "字幕：关闭"));
              });
          for (const mpvChoice& c : subs) {
            const int id = c.id;
            const std::string label = c.label;
            drawerOptionRowWithLoading(
                label, [snap, id] { return snap.Get().SubID == id; }, nullptr, "",
                [a, session, player, osd, id, label] {
                  player->SetSubtitleTrack(id);
                  a->rememberMPVSubtitleSelection(session, id);
                  say(osd, a->trf("Subtitles: %s", "字幕：%s", label));
                });
          }
          // Leaves only this section's body; the sync card is still built.
          return;
        }
        // The selection functions outlive this build, so they share one map instead of each
        // copying it. If two files name the same stream index, the later one wins.
        auto urls = std::make_shared<std::map<int64_t, std::string>>();
        for (const emby::ExternalSubtitle& x : session->ExternalSubtitles) (*urls)[x.StreamIndex] = x.URL;
        Signal<int64_t> loading = a->playerSubLoading;
        Signal<int64_t> target = a->playerSubTarget;
        const std::optional<int64_t> burned = session->BurnedSubIndex;
        std::function<void(const std::string&)> message = osd;
        // Off is lit only when no subtitle is burned into the picture, none is being fetched (a
        // negative index means none) and the player shows none.
        drawerOptionRowWithLoading(
            a->tr("Off", "关闭"),
            [burned, loading, snap] { return !burned && loading.Get() < 0 && snap.Get().SubID == 0; }, nullptr, "",
            [a, message] { a->selectHLSMPVSubtitle(-1, message); });
        const std::string loading_text = a->tr("Loading…", "加载中…");
        for (const emby::MediaStream& st : session->Source->MediaStreams) {
          if (st.Type != "Subtitle") continue;
          const int64_t index = st.Index;
          // The order decides which row is lit. A burned subtitle overrides everything, then a
          // fetch under way, then what the player shows. With a fetch for stream 5 while stream
          // 3's file is still on screen, row 5 is lit and row 3 is not.
          std::function<bool()> selected = [burned, loading, snap, target, urls, session, index] {
            if (burned) return *burned == index;
            const int64_t fetching = loading.Get();
            if (fetching >= 0) return fetching == index;
            const mpv::Snapshot sn = snap.Get();
            if (sn.SubID <= 0) return false;
            // SubID is the player's numbering and |index| the server's, so they can't be compared
            // directly; the track's file name links the two.
            auto it = std::find_if(sn.Tracks.begin(), sn.Tracks.end(),
                                   [&](const mpv::Track& t) { return t.Type == "sub" && t.ID == sn.SubID; });
            if (it != sn.Tracks.end() && !it->ExternalFilename.empty()) {
              // The player's file may be the local copy recorded in the session or the server's
              // own address, so both are tried.
              if (sameSubPath(it->ExternalFilename, session->loadedSubPath(index))) return true;
              auto url = urls->find(index);
              return sameSubPath(it->ExternalFilename, url == urls->end() ? std::string() : url->second);
            }
            // A track without a file name can't be matched that way, so the last requested index
            // decides.
            return target.Get() == index;
          };
          std::function<bool()> is_loading = [burned, loading, index] {
            return !burned && loading.Get() == index;
          };
          drawerOptionRowWithLoading(a->fmtStreamLabel(st), selected, is_loading, loading_text,
                                     [a, message, index] { a->selectHLSMPVSubtitle(index, message); });
        }
      });
      vesk::ui::Box()
          .Style({s::Width(s::Percent(100)), s::Padding(12), s::Radius(10), s::Gap(12),
                  s::Background(rgba(255, 255, 255, 10)), s::BorderWidth(0.5f),
                  s::BorderColor(rgba(255, 255, 255, 18))})
          .Children([&] {
            heading(a->tr("SYNC & APPEARANCE", "同步与外观"));
            // Peek reads the delay at click time without subscribing. The new value goes to the
            // player and into the message as it is, without waiting for the next snapshot.
            auto sub_delay_step = [a, snap, player, osd](double step) {
              const double v = nudgedDelay(snap.Peek().SubDelay, step);
              player->SetSubDelay(v);
              say(osd, a->trf("Sub Delay %+.1fs", "字幕偏移 %+.1fs", v));
            };
            // The three callbacks are step down, reset and step up. Subtitles move by 0.2 s a
            // step, audio below by 0.1 s.
            a->nudgeRow(
                a->tr("Subtitle Offset", "字幕偏移"), [snap] { return signedSeconds(snap.Get().SubDelay); },
                [sub_delay_step] { sub_delay_step(-0.2); },
                [a, player, osd] {
                  player->SetSubDelay(0);
                  say(osd, a->tr("Sub Delay Reset", "字幕偏移已重置"));
                },
                [sub_delay_step] { sub_delay_step(0.2); });
            // The message and the row's value use the same percent function, so they agree: one
            // step up from 1 shows 110% in both.
            auto scale_step = [a, snap, player, osd](bool up) {
              const double v = nudgedSubScale(snap.Peek().SubScale, up);
              player->SetSubScale(v);
              say(osd, a->trf("Sub Size %d%%", "字幕大小 %d%%", subScalePercent(v)));
            };
            a->nudgeRow(
                a->tr("Subtitle Size", "字幕大小"),
                [snap] { return fmt::format("{}%", subScalePercent(snap.Get().SubScale)); },
                [scale_step] { scale_step(false); },
                [a, player, osd] {
                  player->SetSubScale(1);
                  say(osd, a->tr("Sub Size 100%", "字幕大小 100%"));
                },
                [scale_step] { scale_step(true); });
            auto audio_step = [a, snap, player, osd](double step) {
              const double v = nudgedDelay(snap.Peek().AudioDelay, step);
              player->SetAudioDelay(v);
              say(osd, a->trf("Audio Delay %+.1fs", "音频偏移 %+.1fs", v));
            };
            a->nudgeRow(
                a->tr("Audio Delay", "音频偏移"), [snap] { return signedSeconds(snap.Get().AudioDelay); },
                [audio_step] { audio_step(-0.1); },
                [a, player, osd] {
                  player->SetAudioDelay(0);
                  say(osd, a->tr("Audio Delay Reset", "音频偏移已重置"));
                },
                [audio_step] { audio_step(0.1); });
          });
    });
  });
}

}  // namespace orvan::app
