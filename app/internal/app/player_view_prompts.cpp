// The skip-intro and next-episode prompts, the up-next countdown and the one
// automatic switch from a failed direct play to a server transcode.
#include "app/internal/app/app.h"
#include "app/internal/app/player_view.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/ui/bindings.h"
#include "framework/ui/input.h"
#include "framework/ui/video/video_player.h"

namespace orvan::app {

using namespace std::chrono_literals;

std::string choosePrompt(const promptInputs& in) {
  if (in.blocked || !in.engineReady) return "";
  const auto& intro = in.markers.intro;
  if (in.skipIntroEnabled && !in.introSkipped && intro.Valid && intro.Start <= in.pos && in.pos < intro.End - 1s) {
    return "skip_intro";
  }
  if (!in.nextEpPromptEnabled || !in.hasNext) return "";
  std::chrono::nanoseconds threshold;
  const auto credits = in.markers.creditsStart;
  if (in.markers.hasCredits && credits >= 1ns && (in.dur <= 0ns || credits < in.dur - 2s)) {
    threshold = credits;
  } else if (in.dur >= 180s) {
    threshold = in.dur - 45s;
  } else if (in.dur >= 30s) {
    threshold = in.dur - 10s;
  } else {
    return "";
  }
  return in.pos >= threshold ? "next_episode" : "";
}

namespace overlay {

namespace {

bool hasNext(App& a) {
  const ItemList& q = a.playerQueue.Get();
  int64_t idx = a.playerQueueIdx.Get();
  return !q.empty() && idx >= -1 && idx + 1 < static_cast<int64_t>(q.size());
}

// The position of the prompts: playerSeek in whole nanoseconds.
std::chrono::nanoseconds seekPosition(App& a) { return secondsToDuration(a.playerSeek.Get()); }

// A fallback is offered for an error of a direct play that has not fallen back.
void autoFallback(App& a, const std::shared_ptr<playerSession>& sess, bool libmpv) {
  if (sess->PlayMethod != "DirectPlay" || sess->AutoFallbackDone) return;
  a.toast(a.trf("Switching to Transcode", "正在切换至转码播放"),
          libmpv ? a.trf("Direct playback failed, retrying via server transcode", "原画播放失败，正在切换服务器转码重试")
                 : a.trf("Unsupported format for direct playback, switching to server transcode",
                         "当前格式不支持直接播放，正在切换服务器转码"),
          "");
  FallbackToTranscode(a, sess);
}

// One step of the countdown a second; the last one plays the next entry.
void upNextStep(overlayBuild& o) {
  o.upNextTimer = nullptr;
  int v = o.upNextCountdown.Peek();
  if (v - 1 <= 0) {
    o.app->playNextInQueue();
    return;
  }
  o.upNextCountdown.Set(v - 1);
  if (auto me = o.weakSelf.lock()) o.upNextTimer = After(me, 1s, upNextStep);
}

}  // namespace

void MakeUpNext(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  vesk::ui::Watch([w] { auto self = w.lock(); return self && self->upNextActive(); },
                  [w](bool active, bool) {
                    auto self = w.lock();
                    if (!self || self->disposed) return;
                    overlayBuild::cancel(self->upNextTimer);
                    if (!active) return;
                    self->upNextCountdown.Set(8);
                    self->upNextTimer = After(self, 1s, upNextStep);
                  });
}

void MakePrompts(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  App* a = b->app;
  auto sess = b->session;
  b->markers = vesk::reactive::NewMemo([w, a]() -> markerInfo {
    auto self = w.lock();
    if (!self) return {};
    auto found = emby::DetectIntroAndCredits(a->playerChapters.Get(), secondsToDuration(self->durationSec()));
    return markerInfo{found.Intro, found.CreditsStart, found.CreditsFound};
  });
  b->promptKind = vesk::reactive::NewMemo([w, a, sess]() -> std::string {
    auto self = w.lock();
    if (!self || sess->Opening || a->playerDrawer.Get() || self->upNextActive()) return "";
    promptInputs in;
    if (sess->MPV) {
      const auto& s = a->mpvSnap.Get();
      in.engineReady = s.Ready && !s.Ended && s.Err.empty();
    } else if (sess->Player) {
      in.engineReady = sess->Player->Ready() && !sess->Player->Err();
    }
    if (!in.engineReady) return "";
    in.skipIntroEnabled = a->skipIntroEnabled.Get();
    in.introSkipped = in.skipIntroEnabled && self->introSkipped.Get();
    in.nextEpPromptEnabled = a->nextEpPromptEnabled.Get();
    in.hasNext = hasNext(*a);
    in.markers = self->markers.Get();
    in.pos = seekPosition(*a);
    in.dur = secondsToDuration(self->durationSec());
    return choosePrompt(in);
  });
  // The skip flag lasts only while the position stays inside the intro.
  vesk::ui::Watch(
      [w, a] {
        auto self = w.lock();
        if (!self || !self->introSkipped.Get()) return false;
        const auto& intro = self->markers.Get().intro;
        auto pos = seekPosition(*a);
        return !intro.Valid || pos < intro.Start || pos >= intro.End - 1s;
      },
      [w](bool leave, bool) {
        auto self = w.lock();
        if (leave && self && !self->disposed) self->introSkipped.Set(false);
      });
  svgPtr skip_icon = tables().iconSkipForward;
  b->skipIntro = [w, a, skip_icon] {
    auto self = w.lock();
    if (!self || self->disposed) return;
    markerInfo m = self->markers.Peek();
    if (!m.intro.Valid) return;
    self->introSkipped.Set(true);
    self->applySeek(m.intro.End);
    self->showOSD(skip_icon, a->trf("Skipped Intro", "已跳过片头"), -1);
  };
  vesk::ui::ShortcutWhen(b->ctx, 0, vesk::platform::key::kEnter, nullptr, [w, a] {
    auto self = w.lock();
    if (!self || self->disposed || a->playerDrawer.Peek()) return;
    std::string kind = self->promptKind.Peek();
    if (kind == "skip_intro") {
      self->skipIntro();
    } else if (kind == "next_episode") {
      a->playNextInQueue();
    }
  });
}

void InstallFallback(const std::shared_ptr<overlayBuild>& b) {
  App* a = b->app;
  auto sess = b->session;
  if (sess->MPV) {
    a->watchChanges([a] { return a->mpvSnap.Get().Err; },
                    [a, sess](const std::string& err, const std::string&) {
                      if (!err.empty()) autoFallback(*a, sess, true);
                    });
  } else if (sess->Player) {
    a->watchChanges(
        [sess] {
          auto e = sess->Player->Err();
          return e ? e->Message() : std::string();
        },
        [a, sess](const std::string& err, const std::string&) {
          if (!err.empty()) autoFallback(*a, sess, false);
        });
  }
}

}  // namespace overlay

}  // namespace orvan::app
