// Picture-in-picture hooks of the video player. They act only for an engine
// that hands out a native player, which no engine of the framework does, and
// only once something made the player's pip state.
#include "framework/internal/platform/pip.h"

#include <algorithm>

#include "framework/ui/element.h"
#include "framework/ui/layout.h"
#include "framework/ui/video/video_player.h"

namespace vesk::ui::video {

namespace {

// The player as the surface's handler: it takes no callbacks.
class pipHandler : public platform::PictureInPictureHandler {
 public:
  void PictureInPictureChanged(bool) override {}
  void PictureInPictureRestore() override {}
};
pipHandler& handler() {
  static pipHandler* h = new pipHandler;
  return *h;
}

// The surface the native player was handed to, while the window it came from
// is open: a closed window's surface went with it.
platform::PictureInPictureSurface* heldSurface(const VideoPlayer::videoPiP& pip) {
  engine* w = pip.surface ? engineAt(pip.winSlot, pip.winSerial) : nullptr;
  return w && !w->closed ? pip.surface : nullptr;
}

bool shown(engine& w, nodeID id) {
  for (nodeID a = id; a; a = w.n(a).parent) {
    if (w.n(a).flags & (kHidden | kRetired | kLeaving)) return false;
  }
  return true;
}

}  // namespace

std::pair<bool, platform::RectF> VideoPlayer::pipFrame(engine& w) {
  for (const auto& v : views) {
    if (v.slot != w.slot || v.serial != w.serial) continue;
    if (!w.alive(v.id, v.gen) || !shown(w, v.id)) continue;
    // The picture fills the content box: border and padding stay the
    // element's own.
    const scene::Rect r = w.absRect(v.id);
    const edges4 ed = edges(w.style(v.id));
    return {true,
            {r.X + ed.l, r.Y + ed.t, std::max(0.0f, r.W - ed.l - ed.r), std::max(0.0f, r.H - ed.t - ed.b)}};
  }
  return {false, {}};
}

void VideoPlayer::syncPiP() {
  engine* d = driver();
  if (!pip || !pip->used || closed || !d) return;
  auto* np = dynamic_cast<media::NativePlayer*>(eng.get());
  auto* ph = dynamic_cast<pipSurfaceHost*>(d->h);
  if (!np || !ph) return;
  platform::PictureInPictureSurface* s = ph->pipSurface();
  if (!s) return;
  if (s == pip->surface && pip->autoOn == pip->sentAuto) return;
  // The native player shows in one surface at a time: the one it leaves lets
  // go of it.
  if (s != pip->surface) {
    if (auto* old = heldSurface(*pip)) old->ReleasePictureInPicture(np->NativePlayerHandle());
  }
  pip->surface = s;
  pip->sentAuto = pip->autoOn;
  pip->winSlot = d->slot;
  pip->winSerial = d->serial;
  if (auto [ok, f] = pipFrame(*d); ok) pip->frame = f;
  s->SetPictureInPicture(np->NativePlayerHandle(), pip->frame, pip->autoOn, &handler());
}

void VideoPlayer::placePiP(engine& w) {
  if (!pip || !pip->surface || closed || w.slot != pip->winSlot || w.serial != pip->winSerial) return;
  auto* np = dynamic_cast<media::NativePlayer*>(eng.get());
  if (!np) return;
  if (auto [ok, f] = pipFrame(w); ok && !(f == pip->frame)) {
    pip->frame = f;
    pip->surface->SetPictureInPicture(np->NativePlayerHandle(), f, pip->autoOn, &handler());
  }
  if (pip->restoring) {
    pip->restoring = false;
    pip->surface->PictureInPictureRestored(np->NativePlayerHandle());
  }
}

void VideoPlayer::releasePiP() {
  if (!pip || !pip->surface) return;
  auto* np = dynamic_cast<media::NativePlayer*>(eng.get());
  if (auto* s = heldSurface(*pip); s && np) s->ReleasePictureInPicture(np->NativePlayerHandle());
  pip->surface = nullptr;
  pip->active.Set(false);
}

}  // namespace vesk::ui::video
