// The overlay's commands on whichever engine plays, and the player window's
// keyboard shortcuts that call them. A command registers the value it asks
// for as pending before it commands the engine, so that the engine's older
// reports do not flicker the overlay or the phone back, and tells the remote
// last.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view.h"
#include "app/internal/app/player_view_rules.h"
#include "app/internal/mpv/player.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/ui/bindings.h"
#include "framework/ui/input.h"
#include "framework/ui/video/video_player.h"

namespace orvan::app {

namespace key = vesk::platform::key;
using vesk::platform::modifier::kShift;

// Matches the labels exactly. Any other text, the normal-speed label included, gives 1, so the
// result is always a positive rate; "2x" without the decimal would give 1 as well.
double speedLabelRate(std::string_view label) {
  if (label == "0.5x") return 0.5;
  if (label == "0.75x") return 0.75;
  if (label == "1.25x") return 1.25;
  if (label == "1.5x") return 1.5;
  if (label == "1.75x") return 1.75;
  if (label == "2.0x") return 2;
  return 1;
}

// Moves delta places along kSpeedLabels and stops at the ends instead of wrapping: a step down
// from the first label returns the first label. A label that is not in the list is treated as
// standing at index 2.
std::string_view steppedSpeedLabel(std::string_view label, int delta) {
  constexpr int kCount = static_cast<int>(std::size(kSpeedLabels));
  int idx = 2;
  for (int i = 0; i < kCount; i++) {
    if (kSpeedLabels[i] == label) idx = i;
  }
  // Widened so that a huge delta cannot overflow.
  int64_t next = std::clamp<int64_t>(int64_t{idx} + delta, 0, kCount - 1);
  return kSpeedLabels[next];
}

// Returns the index of the chapter to jump to, or -1 without chapters. A chapter counts as current
// from 2 s before its start. With chapters at 0, 60 and 120 s and the position at 59 s, the limit
// is 61 s and the current chapter is index 1, so +1 gives 2 and -1 gives 0.
int64_t chapterJumpTarget(const std::vector<emby::Chapter>& chapters, int64_t pos_ticks, int delta) {
  if (chapters.empty()) return -1;
  constexpr int64_t kLead = 20'000'000;  // 2 s in ticks
  // Stops at the largest value instead of overflowing when the position is within 2 s of it.
  const int64_t limit =
      pos_ticks > std::numeric_limits<int64_t>::max() - kLead ? std::numeric_limits<int64_t>::max() : pos_ticks + kLead;
  int64_t c = 0;
  // The last chapter at or before the limit wins, which relies on the list being in order of
  // start. If none qualifies, the first chapter counts as current.
  for (size_t i = 0; i < chapters.size(); i++) {
    if (chapters[i].StartPositionTicks <= limit) c = static_cast<int64_t>(i);
  }
  // Beyond either end the first or last chapter is chosen, so a jump back within the first chapter
  // goes to its start.
  return std::clamp<int64_t>(c + delta, 0, static_cast<int64_t>(chapters.size()) - 1);
}

namespace overlay {

namespace {

using Duration = std::chrono::nanoseconds;

// Seconds of a signed duration.
double seconds(Duration d) { return static_cast<double>(d.count()) / 1e9; }

// NaN counts as nothing; the rest is clamped to 0..1.
double unitClamp(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// Rounds half up after clamping, so 0.125 gives 13, while NaN gives 0 and 1.2 gives 100.
int percentOf(double v) { return static_cast<int>(std::floor(unitClamp(v) * 100 + 0.5)); }

}  // namespace

// Fills the build's command slots with closures. They hold the build weakly because the build owns
// them, and a shared pointer back to it would keep it alive for good. The session is held by a
// copy, so it stays valid while a command runs.
void MakeCommands(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  App* a = b->app;
  auto sess = b->session;
  const auto& t = tables();
  svgPtr clock = t.iconClock, back = t.iconSkipBack, fwd = t.iconSkipForward, vol = t.iconVolume,
         muted = t.iconMuted, sliders = t.iconSliders;

  // The gate the acting commands pass first. It yields null once the build is gone or disposed or
  // has no engine, so after it a null MPV means that Player can be used.
  auto live = [w]() -> std::shared_ptr<overlayBuild> {
    auto self = w.lock();
    if (!self || self->disposed || !self->hasEngine()) return nullptr;
    return self;
  };

  // Until the engine stands where the playback was asked to start, a skip
  // measures from that start, not from the 0 the engine still reports.
  b->currentPositionSec = [a, sess] {
    // Peek reads the snapshot without subscribing, so asking for the position never makes the
    // caller rebuild.
    const double pos = seconds(sessionStandingPosition(*sess, a->mpvSnap.Peek()));
    // A seek still under way can replace the engine's position here. The result's hold and notify
    // flags are not used; the position watch in player_view_engine.cpp acts on them.
    return a->reconcilePendingSeek(sess.get(), pos).position;
  };

  b->togglePause = [live, a, sess] {
    auto self = live();
    if (!self) return;
    // Pausing hides the controls unless the pointer is over them or the drawer is open. Resuming
    // leaves them as they are.
    auto hideIfPaused = [&](bool paused_now) {
      if (paused_now && !self->hudHovered.Peek() && !a->playerDrawer.Peek()) self->setHUD(false);
    };
    if (sess->MPV) {
      // Decides on the effective state and not on the engine's bare report, which can lag behind a
      // command just given; a quick second press then reverses the first.
      bool paused = a->effectivePaused(a->mpvSnap.Peek().Paused);
      a->setPendingPaused(!paused);
      if (paused) {
        sess->MPV->Play();
      } else {
        sess->MPV->Pause();
      }
      hideIfPaused(!paused);
    } else {
      auto& p = *sess->Player;
      bool playing = vesk::ui::untracked([&] { return p.Playing(); });
      bool paused = a->effectivePaused(!playing);
      a->setPendingPaused(!paused);
      if (paused) {
        p.Play();
      } else {
        p.Pause();
      }
      hideIfPaused(!paused);
    }
    a->notifyRemote();
  };

  b->applySeek = [live, a, sess, clock](Duration target) {
    auto self = live();
    if (!self) return;
    if (target.count() < 0) target = Duration(0);
    // Read before the new seek is registered, because afterwards this would already reckon with
    // the new target.
    double from = self->currentPositionSec();
    if (sess->MPV) {
      // The value returned here is the one sent to the engine and shown on screen, so the two
      // always agree.
      double to = a->beginPendingSeek(sess.get(), from, seconds(target));
      Duration at = secondsToDuration(to);
      sess->MPV->Seek(at.count());
      self->showOSD(clock, emby::FormatClock(at), -1);
      a->notifyRemote();
      return;
    }
    // A system player that is not ready drops the seek before anything is registered as pending,
    // so no pending seek is left that was never sent.
    if (!vesk::ui::untracked([&] { return sess->Player->Ready(); })) return;
    sess->Player->Seek(secondsToDuration(a->beginPendingSeek(sess.get(), from, seconds(target))));
    a->notifyRemote();
  };

  // The entry for deliberate jumps: it clears introSkipped before seeking, which applySeek alone
  // does not do.
  b->seekTo = [live](Duration target) {
    auto self = live();
    if (!self) return;
    self->introSkipped.Set(false);
    self->applySeek(target);
  };

  b->skipBy = [live, a, sess, back, fwd](Duration offset) {
    auto self = live();
    if (!self) return;
    self->introSkipped.Set(false);
    double from = self->currentPositionSec();
    double d = seconds(offset);
    if (sess->MPV) {
      double to = a->beginPendingSeek(sess.get(), from, from + d);
      sess->MPV->Seek(secondsToDuration(to).count());
      // Whole seconds, cut toward zero. The number brings its own minus sign, so only the forward
      // text adds a sign: -10 s shows "-10s" and 10 s shows "+10s".
      int64_t whole = offset.count() / 1'000'000'000;
      if (offset.count() < 0) {
        self->showOSD(back, fmt::format("{}s", whole), -1);
      } else {
        self->showOSD(fwd, fmt::format("+{}s", whole), -1);
      }
      a->notifyRemote();
      return;
    }
    if (!vesk::ui::untracked([&] { return sess->Player->Ready(); })) return;
    // The system player's seek goes through applySeek, which shows no OSD for it.
    self->applySeek(secondsToDuration(std::max(0.0, from + d)));
  };

  b->stepVolume = [live, a, sess, vol, muted](double delta) {
    auto self = live();
    if (!self || std::isnan(delta)) return;
    // The stored volume is clamped before the step as well as after it, so a value out of range
    // cannot swallow the step: 0.98 plus 0.05 ends at 1.
    double v = unitClamp(unitClamp(a->playerVolume.Peek()) + delta);
    // This write also wakes the volume watch in player_view_engine.cpp, which lifts a mute when
    // the new volume is above 0.
    a->playerVolume.Set(v);
    if (sess->MPV) {
      // mpv takes the volume as 0 to 100, the system player as 0 to 1.
      sess->MPV->SetVolume(100 * v);
      self->showOSD(v <= 0.001 ? muted : vol, a->trf("Volume %d%%", "音量 %d%%", percentOf(v)), v);
    } else {
      sess->Player->SetVolume(v);
    }
    a->notifyRemote();
  };

  b->toggleMute = [live, a, sess, vol, muted] {
    auto self = live();
    if (!self) return;
    // mpv reports its mute state in the snapshot; for the system player the app's own flag stands
    // in for a report.
    bool reported = sess->MPV ? a->mpvSnap.Peek().Muted : a->playerMuted.Peek();
    bool was = a->effectiveMuted(reported);
    a->playerMuted.Set(!was);
    a->setPendingMuted(!was);
    if (sess->MPV) {
      sess->MPV->SetMuted(!was);
      if (was) {
        // Unmuting shows the volume that is audible again, muting shows an empty bar.
        double v = unitClamp(a->playerVolume.Peek());
        self->showOSD(vol, a->trf("Volume %d%%", "音量 %d%%", percentOf(v)), v);
      } else {
        self->showOSD(muted, a->trf("Muted", "已静音"), 0);
      }
    } else {
      sess->Player->SetMuted(!was);
    }
    a->notifyRemote();
  };

  b->setSpeed = [live, a, sess, sliders](const std::string& label) {
    auto self = live();
    if (!self) return;
    // The label is stored, not the rate, since stepSpeed finds its place in the list by label.
    a->playerRate.Set(label);
    double rate = speedLabelRate(label);
    a->setPendingSpeed(rate);
    if (sess->MPV) {
      sess->MPV->SetSpeed(rate);
      self->showOSD(sliders, a->trf("Speed %s", "倍速 %s", label), -1);
    } else {
      sess->Player->SetRate(rate > 0 ? rate : 1);
    }
    a->notifyRemote();
  };

  b->stepSpeed = [live, a](int delta) {
    auto self = live();
    if (!self) return;
    self->setSpeed(std::string(steppedSpeedLabel(a->playerRate.Peek(), delta)));
  };

  b->jumpChapter = [live, a, sess](int delta) {
    auto self = live();
    if (!self) return;
    const auto chapters = a->playerChapters.Peek();
    if (chapters.empty()) return;
    // As for a skip: until the engine stands where the playback was asked to
    // start, the chapter is the one of that start, not of the 0 it reports.
    const Duration pos = sessionStandingPosition(*sess, a->mpvSnap.Peek());
    int64_t idx = chapterJumpTarget(chapters, durationToTicks(pos), delta);
    if (idx < 0) return;
    const emby::Chapter& ch = chapters[static_cast<size_t>(idx)];
    self->seekTo(ticksToDuration(ch.StartPositionTicks));
    // Shown after the seek, because on mpv the seek puts up its own clock text first.
    if (!ch.Name.empty()) self->showOSDText(a->trf("Chapter: %s", "章节：%s", ch.Name));
  };
}

// Binds the keys to the build's commands. The wrapper checks only that the build lives; the engine
// check is left to the commands, so fullscreen, picture-in-picture, the drawer and the queue keys
// also work without an engine.
void RegisterShortcuts(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  App* a = b->app;
  const vesk::ui::Context& c = b->ctx;
  // Each runs the build's command while the build lives; the shortcut itself
  // goes with the build's owner.
  auto run = [w](auto fn) {
    return [w, fn] {
      auto self = w.lock();
      if (self && !self->disposed) fn(*self);
    };
  };
  using vesk::ui::ShortcutWhen;
  auto pause = run([](overlayBuild& o) { o.togglePause(); });
  ShortcutWhen(c, 0, key::kSpace, nullptr, pause);
  ShortcutWhen(c, 0, key::Letter('K'), nullptr, pause);
  // The step is read at each press, so a changed setting applies from the next press on.
  auto back = run([a](overlayBuild& o) { o.skipBy(-skipStep(a->skipBackSec.Peek())); });
  auto fwd = run([a](overlayBuild& o) { o.skipBy(skipStep(a->skipForwardSec.Peek())); });
  ShortcutWhen(c, 0, key::kLeft, nullptr, back);
  ShortcutWhen(c, 0, key::kRight, nullptr, fwd);
  ShortcutWhen(c, 0, key::Letter('J'), nullptr, back);
  ShortcutWhen(c, 0, key::Letter('L'), nullptr, fwd);
  // One press moves the volume by 5 points, for example from 50 % to 55 %.
  ShortcutWhen(c, 0, key::kUp, nullptr, run([](overlayBuild& o) { o.stepVolume(0.05); }));
  ShortcutWhen(c, 0, key::kDown, nullptr, run([](overlayBuild& o) { o.stepVolume(-0.05); }));
  ShortcutWhen(c, 0, key::Letter('M'), nullptr, run([](overlayBuild& o) { o.toggleMute(); }));
  ShortcutWhen(c, 0, key::Letter('F'), nullptr, run([a](overlayBuild&) { a->toggleFullscreen(); }));
  ShortcutWhen(c, 0, key::Letter('P'), nullptr, run([a](overlayBuild&) { a->togglePiP(); }));
  ShortcutWhen(c, 0, key::Letter('T'), nullptr, run([a](overlayBuild&) { a->togglePlayerDrawerTab("tracks"); }));
  ShortcutWhen(c, 0, key::Letter('I'), nullptr,
               run([a](overlayBuild& o) { a->togglePlayerDrawerTab(o.localPlayback ? "stats" : "info"); }));
  ShortcutWhen(c, 0, key::kLeftBracket, nullptr, run([](overlayBuild& o) { o.stepSpeed(-1); }));
  ShortcutWhen(c, 0, key::kRightBracket, nullptr, run([](overlayBuild& o) { o.stepSpeed(1); }));
  ShortcutWhen(c, 0, key::kPageUp, nullptr, run([](overlayBuild& o) { o.jumpChapter(-1); }));
  ShortcutWhen(c, 0, key::kPageDown, nullptr, run([](overlayBuild& o) { o.jumpChapter(1); }));
  // The modifier is part of the binding, so Shift+P goes back in the queue while P alone toggles
  // picture-in-picture.
  ShortcutWhen(c, kShift, key::Letter('N'), nullptr, run([a](overlayBuild&) { a->playNextInQueue(); }));
  ShortcutWhen(c, kShift, key::Letter('P'), nullptr, run([a](overlayBuild&) { a->playPrevInQueue(); }));
}

}  // namespace overlay

}  // namespace orvan::app
