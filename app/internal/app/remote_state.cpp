// The phone remote's view of the App: the switch, the pairing metadata, the
// state snapshot, the poster and the hand-over of every request to the UI thread.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "app/internal/app/remote_adapter.h"
#include "app/internal/emby/chapters.h"
#include "framework/base/str_util.h"

namespace orvan::app {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kUIUnavailable = "remote: player UI unavailable";

// Labels outside the table give 1, which covers "1.0x" but also "1.3x". buildRemoteStateOnUI
// therefore prefers the speed libmpv reports and uses the label only as a fallback.
double parseRate(std::string_view label) {
  static constexpr std::pair<std::string_view, double> kRates[] = {
      {"0.5x", 0.5}, {"0.75x", 0.75}, {"1.25x", 1.25}, {"1.5x", 1.5}, {"1.75x", 1.75}, {"2.0x", 2}};
  for (const auto& r : kRates)
    if (r.first == label) return r.second;
  return 1;
}

// The hand-over between a request thread and the UI thread. Whoever moves the
// call out of kWaiting decides: the UI thread runs it, or the caller gave up and
// it never runs. A call that started is always waited for, so a command that
// acted is reported as such and the phone does not send it again.
struct uiCall {
  // A call goes from kWaiting to kRunning to kDone, or from kWaiting to kAbandoned; no other
  // change happens.
  enum Phase { kWaiting, kRunning, kAbandoned, kDone };
  std::mutex mu;
  std::condition_variable cv;
  Phase phase = kWaiting;  // Guarded by mu.
};

}  // namespace

// Runs fn on the UI thread and blocks the caller until it has finished or given up. It must not be
// called on the UI thread itself, which could not take the posted call while it waits here.
vesk::Status App::callOnUIErased(const vesk::Context& ctx, std::function<void()> fn) {
  std::optional<vesk::ui::Context> ui;
  {
    std::lock_guard lock(mu_);
    ui = playerUICtx_ ? playerUICtx_ : uiCtx_;
  }
  if (!ui) return vesk::Fail(vesk::Error(std::string(kUIUnavailable)));
  // The wait ends at whichever comes first, the caller's own cancellation or remoteUITimeout.
  auto timed = vesk::WithTimeout(ctx, remoteUITimeout);
  vesk::Context dctx = timed.first;
  vesk::CancelFunc cancel = std::move(timed.second);
  auto call = std::make_shared<uiCall>();
  // The closure owns fn and shares the call record, because it may run after this function has
  // returned on a timeout.
  vesk::ui::Post(*ui, [call, dctx, fn = std::move(fn)] {
    {
      std::lock_guard lock(call->mu);
      if (call->phase != uiCall::kWaiting) return;
      // The deadline may have passed before the waiter woke up. Marking the call abandoned here
      // makes both sides agree that it did not run.
      if (dctx.Done()) {
        call->phase = uiCall::kAbandoned;
        return;
      }
      call->phase = uiCall::kRunning;
    }
    // Runs without the lock; otherwise the cancel hook and the waiter would be stuck on the mutex
    // for as long as fn takes.
    fn();
    {
      std::lock_guard lock(call->mu);
      call->phase = uiCall::kDone;
    }
    call->cv.notify_all();
  });
  // A condition variable knows nothing of the context, so cancellation has to notify it. Taking
  // the mutex keeps the notice from falling between the waiter's check and its sleep.
  auto unhook = dctx.AfterCancel([call] {
    std::lock_guard lock(call->mu);
    call->cv.notify_all();
  });
  std::unique_lock lock(call->mu);
  call->cv.wait(lock, [&] { return call->phase == uiCall::kDone || dctx.Done(); });
  if (call->phase == uiCall::kWaiting) call->phase = uiCall::kAbandoned;
  // This wait has no deadline. With a limit of 200 ms, a call that starts at 190 ms and takes 300
  // ms is still reported as done.
  if (call->phase == uiCall::kRunning) call->cv.wait(lock, [&] { return call->phase == uiCall::kDone; });
  const bool done = call->phase == uiCall::kDone;
  // The cancel hook locks the same mutex, so it is released before unhook and cancel are called.
  lock.unlock();
  unhook();
  // A finished call counts as success even if the deadline passed meanwhile. The error is read
  // before cancel, so it tells why the wait ended and not that it was tidied up.
  std::optional<vesk::Error> err = done ? std::nullopt : dctx.Err();
  cancel();
  if (err) return vesk::Fail(*err);
  return vesk::Ok();
}

// --- Switch and pairing metadata ----------------------------------------------------

void App::applyRemoteEnabled(bool on, bool persist) {
  // A failed start returns before the save, so the stored setting keeps its old value. With
  // persist false the switch changes for this run only.
  if (!remoteSrv) return;
  if (on) {
    if (auto st = remoteListenAddr.empty() ? remoteSrv->Start() : remoteSrv->StartOnAddr(remoteListenAddr); !st) {
      remoteErr.Set(st.error().Message());
      remoteEnabled.Set(false);
      return;
    }
    remoteErr.Set("");
    remoteEnabled.Set(true);
    // Comes after the start, because syncRemoteMetadata clears the addresses and PIN while the
    // server is not running.
    syncRemoteMetadata();
  } else {
    // The signals are reset at once, without waiting for the asynchronous close to finish.
    remoteSrv->CloseAsync();
    remoteErr.Set("");
    remoteEnabled.Set(false);
    remoteAddrs.Set({});
    remotePIN.Set("");
    remoteClients.Set(0);
  }
  if (persist && store) {
    if (auto st = store->SetRemoteEnabled(on); !st)
      toast(tr("Failed to save configuration", "保存配置失败"), st.error().Message(), "error");
  }
}

void App::SetRemoteEnabled(bool on) { applyRemoteEnabled(on, true); }

void App::RegenerateRemoteCode() {
  if (!remoteSrv || !remoteSrv->Running()) return;
  remoteSrv->RegenerateAuth();
  syncRemoteMetadata();
  toast(tr("Pairing Code Updated", "配对码已刷新"),
        tr("Scan the new QR code on your phone to reconnect", "请用手机重新扫描新二维码连接"), "");
}

void App::syncRemoteMetadata() {
  // The list signal wakes its readers on every write: an unchanged list is not
  // written, so that the pairing card's own refresh cannot wake the card again.
  const auto setAddrs = [this](std::vector<remote::Address> addrs) {
    if (remoteAddrs.Peek() != addrs) remoteAddrs.Set(std::move(addrs));
  };
  if (remoteSrv && remoteSrv->Running()) {
    auto addrs = remoteSrv->Addresses();
    // Counted before the list is moved away on the next line.
    const auto n = static_cast<int64_t>(addrs.size());
    setAddrs(std::move(addrs));
    const int64_t idx = remoteAddrIdx.Peek();
    // If the list shrinks from three addresses to two, a selected index of 2 no longer exists and
    // falls back to 0.
    if (idx < 0 || idx >= n) remoteAddrIdx.Set(0);
    remotePIN.Set(remoteSrv->PIN());
  } else {
    setAddrs({});
    remotePIN.Set("");
  }
}

// --- Pending values that need the session ----------------------------------------

double App::sessionDurationSec(const playerSession* s) {
  if (!s) return 0;
  double d = 0;
  if (s->MPV) {
    d = static_cast<double>(mpvSnap.Peek().Duration) / 1e9;
  } else if (s->Player) {
    d = std::chrono::duration<double>(s->Player->Duration()).count();
  }
  // Written as !(d > 0) so that a NaN also falls back to the item's run time; 36,000,000,000 ticks
  // give 3600 s.
  if (!(d > 0) && s->Item.RunTimeTicks > 0)
    return std::chrono::duration<double>(emby::TicksToDuration(s->Item.RunTimeTicks)).count();
  return d;
}

// Shows the requested speed until the player comes within 0.01 of it or two seconds have passed.
// With 2 pending and 1 reported it gives 2; once 1.995 is reported, it clears the flag and passes
// the report through.
double App::effectiveSpeed(double reported) {
  if (pendingSpeedSet && std::abs(pendingSpeed_ - reported) >= 0.01 && steadyNow() - pendingSpeedAt_ < 2s)
    return pendingSpeed_;
  pendingSpeedSet = false;
  return reported;
}

// --- State ------------------------------------------------------------------------

namespace {

std::string primaryTagOf(const emby::BaseItem& item) {
  auto it = item.ImageTags.find("Primary");
  return it == item.ImageTags.end() ? std::string() : it->second;
}

}  // namespace

std::string App::remotePosterURL(const playerSession* s) {
  if (!s || !s->Client) return "";
  const emby::BaseItem& item = s->Item;
  std::string id = item.ID, tag = primaryTagOf(item);
  // The id and tag are replaced together, since an image tag belongs to one item: an episode
  // without its own picture uses the series poster, and failing that a backdrop.
  if (tag.empty() && !item.SeriesID.empty() && !item.SeriesPrimaryImageTag.empty()) {
    id = item.SeriesID;
    tag = item.SeriesPrimaryImageTag;
  }
  if (!tag.empty() && !id.empty()) return s->Client->ImageURL(id, "Primary", tag, 420, 630);
  const emby::ImageRef bd = emby::BackdropImageInfo(item);
  if (!bd.ItemID.empty() && !bd.Tag.empty()) return s->Client->ImageURL(bd.ItemID, "Backdrop", bd.Tag, 640, 360);
  return "";
}

remote::State App::buildRemoteStateOnUI() {
  // Signals are read untracked, so building a state does not subscribe the surrounding UI code to
  // them.
  return vesk::ui::untracked([&] {
    remote::State st;
    // Seq grows with each state built, whereas CmdSeq only copies the command counter, so two
    // states in a row can share a CmdSeq.
    st.Seq = ++remoteStateSeq;
    st.CmdSeq = remoteCmdSeq;
    st.ServerName = serverName.Peek().empty() ? "Orvan" : serverName.Peek();
    st.SkipBackSec = skipBackSec.Peek();
    st.SkipFwdSec = skipForwardSec.Peek();
    st.Volume = std::round(playerVolume.Peek() * 100);
    st.Muted = playerMuted.Peek();
    const double label_speed = parseRate(playerRate.Peek());
    st.Speed = label_speed;
    st.Fullscreen = isFullscreen.Peek();
    const std::shared_ptr<playerSession> s = player.Peek();
    if (!s) return st;
    st.Active = true;
    const emby::BaseItem& item = s->Item;
    st.Title = item.Name;
    if (item.Type == "Episode" && !item.SeriesName.empty()) {
      st.Title = item.SeriesName;
      st.Subtitle = std::string(vesk::TrimSpace(fmt::sprintf("%s · %s", emby::EpisodeCode(item), item.Name)));
    } else if (item.ProductionYear > 0) {
      st.Subtitle = fmt::sprintf("%d", item.ProductionYear);
    }
    if (!remotePosterURL(s.get()).empty()) {
      st.HasPoster = true;
      // Changes with the session or the item: session 3 playing e5 gives "3-e5".
      st.PosterRev = fmt::sprintf("%d-%s", s->SessionKey, item.ID);
    }
    const auto n = static_cast<int64_t>(playerQueue.Peek().size());
    const int64_t i = playerQueueIdx.Peek();
    // In a queue of three, index 0 has only a next item, index 1 has both and index 2 only a
    // previous one.
    st.HasPrev = n > 1 && i > 0;
    st.HasNext = n > 1 && i + 1 < n;
    const std::string off = tr("Off", "关闭");
    if (s->MPV) {
      // One copy serves the whole branch, so the track list and the selected ids come from the
      // same moment.
      const mpv::Snapshot snap = mpvSnap.Peek();
      st.Paused = effectivePaused(snap.Paused);
      st.Buffering = snap.Buffering;
      st.Position = reconcilePendingSeek(s.get(), static_cast<double>(snap.Position) / 1e9).position;
      st.Duration = sessionDurationSec(s.get());
      st.Speed = effectiveSpeed(snap.Speed > 0 ? snap.Speed : label_speed);
      st.Muted = effectiveMuted(snap.Muted);
      // When the server does not deliver the original file, the list comes from the source's
      // streams, and ids are stream indexes instead of mpv track ids.
      const bool server_subs = s->PlayMethod != "DirectPlay" && s->Source != nullptr;
      bool off_added = false;
      for (const mpv::Track& t : snap.Tracks) {
        if (t.Type == "audio") {
          st.AudioTracks.push_back({fmt::sprintf("%d", t.ID), fmtMPVTrackLabel(t), "", snap.AudioID == t.ID});
        } else if (t.Type == "sub" && !server_subs) {
          // "Off" is added just before the first subtitle track, so a file without subtitles gets
          // an empty list.
          if (!off_added) {
            st.SubTracks.push_back({"0", off, "", snap.SubID == 0});
            off_added = true;
          }
          st.SubTracks.push_back({fmt::sprintf("%d", t.ID), fmtMPVTrackLabel(t), "", snap.SubID == t.ID});
        }
      }
      if (server_subs) {
        std::vector<const emby::MediaStream*> subs;
        for (const emby::MediaStream& ms : s->Source->MediaStreams)
          if (ms.Type == "Subtitle") subs.push_back(&ms);
        if (!subs.empty()) {
          int64_t sel = -1;
          // The first match wins: a burned-in subtitle, then one still loading, then the player's
          // track translated to a stream index, then the chosen target if the session agrees.
          // Otherwise -1 selects "off".
          if (s->BurnedSubIndex) {
            sel = *s->BurnedSubIndex;
          } else if (playerSubLoading.Peek() >= 0) {
            sel = playerSubLoading.Peek();
          } else if (snap.SubID > 0) {
            const auto [idx, ok] = resolveMPVTrackEmbySubIndex(s, snap.SubID);
            sel = ok ? idx : -1;
          } else if (playerSubTarget.Peek() >= 0 && s->SubtitleIndex && playerSubTarget.Peek() == *s->SubtitleIndex) {
            sel = playerSubTarget.Peek();
          }
          // Off is "-1" here because 0 can be a real stream index; in mpv's numbering 0 means no
          // track.
          st.SubTracks.push_back({"-1", off, "", sel < 0});
          for (const emby::MediaStream* ms : subs)
            st.SubTracks.push_back({fmt::sprintf("%d", ms->Index), fmtStreamLabel(*ms), "", sel == ms->Index});
        }
      }
    } else if (s->Player) {
      st.Paused = effectivePaused(!s->Player->Playing());
      st.Position = reconcilePendingSeek(s.get(), std::chrono::duration<double>(s->Player->Position()).count()).position;
      st.Duration = sessionDurationSec(s.get());
      st.Speed = effectiveSpeed(label_speed);
      st.Muted = effectiveMuted(playerMuted.Peek());
      const auto kind = s->Client ? s->Client->ServerType() : config::ServerType();
      if (kind == "emby" || kind == "jellyfin") {
        for (const emby::MediaStream& ms : s->AudioStreams)
          st.AudioTracks.push_back(
              {fmt::sprintf("%d", ms.Index), fmtStreamLabel(ms), "", s->AudioIndex && *s->AudioIndex == ms.Index});
        if (!s->SubtitleStreams.empty()) {
          st.SubTracks.push_back({"-1", off, "", !s->SubtitleIndex || *s->SubtitleIndex < 0});
          for (const emby::MediaStream& ms : s->SubtitleStreams)
            st.SubTracks.push_back({fmt::sprintf("%d", ms.Index), fmtStreamLabel(ms), "",
                                    s->SubtitleIndex && *s->SubtitleIndex == ms.Index});
        }
      }
    } else {
      st.Duration = sessionDurationSec(s.get());
    }
    const std::vector<emby::Chapter> chapters = playerChapters.Peek();
    for (const emby::Chapter& c : chapters) {
      const double start = c.StartPositionTicks > 0
                               ? std::chrono::duration<double>(emby::TicksToDuration(c.StartPositionTicks)).count()
                               : 0;
      st.Chapters.push_back({c.Name, start});
    }
    if (skipIntroEnabled.Peek() && st.Duration > 0) {
      const auto dur = secondsToNanos(st.Duration);
      const emby::IntroAndCredits ic = emby::DetectIntroAndCredits(chapters, dur);
      const auto pos = secondsToNanos(st.Position);
      // The offer ends 1.5 s before the intro does: for an intro from 1 s to 12 s it holds from 1
      // s up to 10.5 s.
      st.CanSkipIntro = ic.Intro.Valid && pos >= ic.Intro.Start && pos < ic.Intro.End - 1500ms;
    }
    return st;
  });
}

vesk::Result<remote::State> App::RemoteState(const vesk::Context& ctx) {
  return callOnUI<remote::State>(ctx, [this]() -> vesk::Result<remote::State> { return buildRemoteStateOnUI(); });
}

vesk::Result<App::remoteSnap> App::activeRemoteClient(const vesk::Context& ctx) {
  // The client and server name are taken in one UI call, so a server switch cannot mix the two.
  return callOnUI<remoteSnap>(ctx, [this]() -> vesk::Result<remoteSnap> {
    return remoteSnap{client, std::string(vesk::TrimSpace(serverName.Peek()))};
  });
}

vesk::Result<remote::Image> App::RemotePoster(const vesk::Context& ctx) {
  struct posterTarget {
    std::string url;
    std::shared_ptr<vesk::HttpClient> hc;
  };
  // The UI thread only picks the URL and HTTP client; the download then runs on the request
  // thread, so a slow server does not hold up the UI.
  auto target = callOnUI<posterTarget>(ctx, [this]() -> vesk::Result<posterTarget> {
    const std::shared_ptr<playerSession> s = player.Peek();
    // An empty target is not a failed hand-over; the check after the call turns it into "no
    // poster".
    if (!s || !s->Client) return posterTarget{};
    return posterTarget{remotePosterURL(s.get()), s->Client->HTTPClient()};
  });
  if (!target) return std::unexpected(target.error());
  if (target->url.empty() || !target->hc) return vesk::Fail(vesk::Error("no poster"));
  return fetchLimitedImage(ctx, *target->hc, target->url, "poster");
}

}  // namespace orvan::app
