// The libmpv video host under or over the overlay: whether it shows, where it
// lies, and which parts of the overlay it must leave visible (holes in a host
// above the UI) or blur (an underlay).
#include <memory>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/video_host.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"

namespace orvan::app {

namespace overlay {

using mpv::CutoutDIP;

namespace {

// The element's rectangle when it has been laid out larger than a pixel.
bool regionOf(const vesk::ui::Element& el, float radius_or_neg, std::vector<CutoutDIP>* out, bool half_w = false,
              bool half_h = false) {
  if (!el.node()) return false;
  auto r = el.Bounds();
  if (!(r.W > 1) || !(r.H > 1)) return false;
  float radius = half_w ? r.W / 2 : (half_h ? r.H / 2 : radius_or_neg);
  out->push_back(CutoutDIP{r.X, r.Y, r.W, r.H, radius});
  return true;
}

// The libmpv picture is not to be shown through any region: failed, not up,
// or ended with a next entry waiting.
bool coversAll(App& a, overlayBuild& o, const mpv::Snapshot& s, bool tracked) {
  const ItemList& q = tracked ? a.playerQueue.Get() : a.playerQueue.Peek();
  int64_t idx = tracked ? a.playerQueueIdx.Get() : a.playerQueueIdx.Peek();
  bool has_next = !q.empty() && idx >= -1 && idx + 1 < static_cast<int64_t>(q.size());
  bool dismissed = tracked ? o.upNextDismissed.Get() : o.upNextDismissed.Peek();
  return !s.Err.empty() || (s.Ended && !dismissed && has_next) || !s.Ready || s.VideoPending;
}

}  // namespace

vesk::style::Color RootBackground(overlayBuild& b) {
  if (b.underlay && !(b.hideVideo && b.hideVideo())) return vesk::style::Color{0, 0, 0, 0, 0, true, {}};
  return vesk::style::Hex("#111113");
}

void InstallHostVisibility(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  App* a = b->app;
  auto sess = b->session;
  b->hideVideo = [w, a, sess] {
    auto self = w.lock();
    if (!self) return true;
    if (!a->usesSeparatePlayerWindow() &&
        (a->settingsOpen.Get() || a->serverMgrOpen.Get() || a->updateDialogOpen.Get())) {
      return true;
    }
    if (self->upNextActive()) return true;
    if (sess->Opening || !sess->MPV) return true;
    if (self->streamLoading()) return true;
    return !a->mpvSnap.Get().Err.empty();
  };
  if (!sess->Host) return;
  vesk::ui::Watch([w] { auto self = w.lock(); return !self || self->hideVideo(); },
                  [sess](bool hide, bool) { sess->Host->SetVisible(!hide); });
}

void MakeRegionSync(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  App* a = b->app;
  auto sess = b->session;
  b->videoCovered = vesk::reactive::NewMemo([w, a, sess] {
    auto self = w.lock();
    if (!self || !sess->MPV) return false;
    const auto& s = a->mpvSnap.Get();
    return coversAll(*a, *self, s, true);
  });
  b->syncVideoRegions = [w, a, sess] {
    auto self = w.lock();
    if (!self || self->disposed || !sess->Host) return;
    overlayBuild& o = *self;
    auto& host = *sess->Host;
    vesk::scene::Rect root{};
    if (o.overlayRoot.node()) root = o.overlayRoot.Bounds();
    const bool laid_out = root.W > 1 && root.H > 1;
    if (laid_out) host.SetBoundsDIP(root.X, root.Y, root.W, root.H);
    if (sess->MPV) {
      if (coversAll(*a, o, a->mpvSnap.Peek(), false)) {
        sess->MPV->SetBlurRegions({}, host.Scale());
        if (!host.Underlay() && laid_out) host.SetCutoutsDIP({CutoutDIP{root.X, root.Y, root.W, root.H, 0}});
        return;
      }
    }
    std::vector<CutoutDIP> holes, blurs;
    auto both = [&](const vesk::ui::Element& el, float radius, bool half_w, bool half_h) {
      if (regionOf(el, radius, &holes, half_w, half_h)) blurs.push_back(holes.back());
    };
    if (o.hudVisibleNow()) {
      regionOf(o.topBarRef, 0, &holes);
      if (o.hasEngine()) both(o.bottomBarRef, a->isPiP.Peek() ? 14 : 20, false, false);
    }
    if (a->playerDrawer.Peek()) both(o.drawerRef, 16, false, false);
    if (o.pausedNow()) both(o.pausedIndicatorRef, 0, true, false);
    if (o.promptKind && !o.promptKind.Peek().empty()) both(o.promptRef, 0, false, true);
    if (o.badgeBannerVisibleNow && o.badgeBannerVisibleNow()) regionOf(o.badgeBannerRef, 6, &holes);
    if (host.Underlay()) {
      if (sess->MPV) sess->MPV->SetBlurRegions(blurs, host.Scale());
    } else {
      host.SetCutoutsDIP(holes);
    }
  };
}

void InstallHandleWatches(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  App* a = b->app;
  // Each part loses its region as soon as its condition ends, while its
  // element may still fade out. A part that comes back before its fade ends
  // is not built again, so its element takes its region back.
  auto forgetWhenOff = [w](std::function<bool(overlayBuild&)> on, vesk::ui::Element overlayBuild::*ref) {
    auto fading = std::make_shared<vesk::ui::Element>();
    vesk::ui::Watch([w, on] { auto self = w.lock(); return self && on(*self); },
                    [w, ref, fading](bool now_on, bool) {
                      auto self = w.lock();
                      if (!self || self->disposed) return;
                      vesk::ui::Element& handle = (*self).*ref;
                      if (now_on) {
                        // A part built again has filled its handle already.
                        if (!handle.node() && fading->node()) {
                          handle = *fading;
                          self->syncVideoRegions();
                        }
                        *fading = {};
                        return;
                      }
                      *fading = handle;
                      handle = {};
                      self->syncVideoRegions();
                    });
  };
  forgetWhenOff([a](overlayBuild&) { return a->playerDrawer.Get(); }, &overlayBuild::drawerRef);
  forgetWhenOff([](overlayBuild& o) { return o.pausedIndicatorVisible(); }, &overlayBuild::pausedIndicatorRef);
  forgetWhenOff([](overlayBuild& o) { return !o.promptKind.Get().empty(); }, &overlayBuild::promptRef);
  forgetWhenOff([](overlayBuild& o) { return o.badgeBannerVisible(); }, &overlayBuild::badgeBannerRef);
}

}  // namespace overlay

}  // namespace orvan::app
