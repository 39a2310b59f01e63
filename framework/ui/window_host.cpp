#include "framework/ui/window_host.h"

#include <cmath>
#include <limits>
#include <utility>

#include "framework/base/background.h"
#include "framework/base/log.h"
#include "framework/internal/text/system.h"
#include "framework/ui/graph_host.h"
#include "framework/ui/window_pacing.h"

namespace vesk::ui {

namespace {

// Roles whose selection the platform reads from the checked state: tab, table
// row, table cell, column header, tree item, list item, row header.
bool selectsByCheck(uint8_t role) {
  switch (role) {
    case 18: case 22: case 23: case 24: case 26: case 27: case 49:
      return true;
    default:
      return false;
  }
}

}  // namespace

windowHost::windowHost(std::shared_ptr<surface::Conn> c) : conn(std::move(c)) {}

windowHost::~windowHost() {
  // A destroyed host must leave no timer that could post into it.
  stopDisplayWait();
  timers.clear();
  idleTimer.Cancel();
  releaseGPU();
  if (parked) parked->Release();
}

void windowHost::post(std::function<void()> fn) {
  if (conn && conn->Post) conn->Post(std::move(fn));
}

void windowHost::requestFrame() {
  // The surface belongs to the UI thread, which frees it once the window has
  // closed: a request of another thread that passed the detached test could
  // reach it after that. Such a request travels through the connection's post
  // instead, which runs only while the window lives, once while it is pending.
  if (conn && conn->IsMainThread && conn->Post && !conn->IsMainThread()) {
    if (framePosted.exchange(true)) return;
    std::weak_ptr<windowHost> weak = weak_from_this();
    conn->Post([weak] {
      auto h = weak.lock();
      if (!h) return;
      h->framePosted = false;
      h->requestFrame();
    });
    return;
  }
  if (detached || !conn || !conn->Surface) return;
  conn->Surface->RequestFrame();
}

bool windowHost::popupMenu(float x, float y, const platform::Menu& menu, std::function<void(int64_t)> chosen) {
  if (!conn || !conn->PopupMenu) return false;
  conn->PopupMenu(menu, static_cast<double>(x), static_cast<double>(y), std::move(chosen));
  return true;
}

void windowHost::setCursor(int shape) {
  if (detached || !conn || !conn->Surface) return;
  conn->Surface->SetCursor(static_cast<platform::Cursor>(shape == 0 ? 0 : shape - 1));
}

void windowHost::setTextInput(const textInputState& state) {
  if (detached || !conn || !conn->Surface) return;
  conn->Surface->SetTextInput(state);
}

platform::PrimarySelectionSurface* windowHost::primarySelection() {
  if (detached || !conn || !conn->Surface) return nullptr;
  return dynamic_cast<platform::PrimarySelectionSurface*>(conn->Surface);
}

void windowHost::updateAccessibility(const AccessTree& tree) {
  if (detached || !conn || !conn->Surface) return;
  conn->Surface->UpdateAccessibility(&tree);
}

std::string windowHost::read() {
  return conn && conn->Clipboard ? conn->Clipboard->ReadText() : std::string();
}

void windowHost::write(const std::string& text) {
  if (conn && conn->Clipboard) conn->Clipboard->WriteText(text);
}

bool windowHost::occluded() {
  if (!shown || !conn || !conn->Surface) return false;
  auto* o = dynamic_cast<platform::OccludableSurface*>(conn->Surface);
  return o && o->Occluded();
}

void windowHost::prepareAccess(AccessTree& tree) {
  for (auto& n : tree.Nodes) {
    if (selectsByCheck(n.Role) && (n.States & platform::StateSelected)) {
      n.States = (n.States & ~platform::StateSelected) | platform::StateChecked;
    }
  }
}

std::string windowHost::framePath() {
  if (!gpu) return "drawn on the CPU";
  if (auto* f = dynamic_cast<frameInfoRenderer*>(gpu.get())) return "drawn on the GPU: " + f->FrameInfo();
  return "drawn on the GPU";
}

std::string windowHost::locale() { return conn && conn->Locale ? conn->Locale() : std::string(); }

std::function<void()> windowHost::after(std::chrono::nanoseconds d, std::function<void()> fn) {
  uint64_t id = ++timerSeq;
  std::function<void(std::function<void()>)> poster = conn ? conn->Post : nullptr;
  std::weak_ptr<windowHost> weak = weak_from_this();
  auto shared_fn = std::make_shared<std::function<void()>>(std::move(fn));
  DelayedCall call = AfterDelay(d, [poster, weak, id, shared_fn] {
    if (!poster) return;
    poster([weak, id, shared_fn] {
      auto h = weak.lock();
      if (!h) return;
      h->timers.erase(id);
      // Every timer serves the engine, and a closed one has nothing left.
      if (h->detached || (h->e && h->e->closed)) return;
      (*shared_fn)();
    });
  });
  timers.emplace(id, std::move(call));
  return [weak, id] {
    if (auto h = weak.lock()) h->timers.erase(id);
  };
}

std::function<void()> windowHost::wakeAt(Time at, std::function<void()> fired) {
  auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(at - now());
  return after(d, [this, fired = std::move(fired)] {
    if (fired) {
      fired();
    } else if (e) {
      e->runTimers(now());
    }
  });
}

void windowHost::mount() {
  if (!view || detached || !e) return;
  auto v = std::move(view);
  view = nullptr;
  e->mount(v);
}

Time windowHost::frameTime(Time at, double surfaceSeconds) {
  using std::chrono::nanoseconds;
  double offset_ns = (surfaceSeconds - frameClock0) * 1e9;
  Time candidate = frameOrigin;
  bool fits = std::isfinite(offset_ns) && std::abs(offset_ns) < 9e18;
  if (fits) candidate = frameOrigin + nanoseconds(static_cast<int64_t>(offset_ns));
  Time result = candidate;
  constexpr auto kAgree = std::chrono::milliseconds(50);
  if (frameClock0 == 0 || frameClock0 > surfaceSeconds || !fits || candidate - at > kAgree ||
      at - candidate > kAgree) {
    frameClock0 = surfaceSeconds;
    frameOrigin = at;
    result = at;
  }
  if (result < lastFrameAt) result = lastFrameAt;
  lastFrameAt = result;
  return result;
}

bool windowHost::holds() {
  if (inputDue || (e && e->inFrame) || !shown) return false;
  if (!conn || !conn->Surface) return false;
  auto* o = dynamic_cast<platform::OccludableSurface*>(conn->Surface);
  return o && o->Occluded();
}

void windowHost::readSize() {
  if (!conn || !conn->Surface || !e) return;
  platform::SurfaceSize s = conn->Surface->Size();
  // Sizes and the scale go on as floats. A value that is no number or does not
  // fit a float would make the renderer allocate an image of the largest size
  // (or fail the frame): such a side counts as empty, such a scale as 1.
  auto usable = [](double v) { return std::isfinite(v) && std::abs(v) <= std::numeric_limits<float>::max(); };
  double scale = s.Scale > 0 && usable(s.Scale) ? s.Scale : 1;  // NaN fails the test too
  double width = usable(s.Width) ? s.Width : 0, height = usable(s.Height) ? s.Height : 0;
  e->setSize(static_cast<float>(width), static_cast<float>(height), static_cast<float>(scale));
}

void windowHost::readDirection() {
  if (conn && conn->RightToLeft && e) e->setDirection(conn->RightToLeft());
}

void windowHost::readFont() {
  if (!conn) return;
  auto& ts = text::System::Shared();
  if (conn->UIFont) ts.SetUIFamily(conn->UIFont());
  if (conn->FontRendering) {
    platform::FontRendering r = conn->FontRendering();
    ts.SetFontRendering(r.Antialias, r.Hinting, r.Subpixels);
  }
}

Preferences preferencesFrom(const platform::Preferences& p) {
  Preferences out;
  out.ReduceMotion = p.ReduceMotion;
  out.ReduceTransparency = p.ReduceTransparency;
  out.HighContrast = p.HighContrast;
  if (p.Accent.A > 0) {
    out.Accent.R = p.Accent.R;
    out.Accent.G = p.Accent.G;
    out.Accent.B = p.Accent.B;
    out.Accent.A = 255;
    out.Accent.set = true;
  }
  float scale = static_cast<float>(p.TextScale);
  out.TextScale = scale > 0 ? scale : 1;  // also NaN
  out.Pointer = p.Pointer;
  out.AnyPointer = p.AnyPointer;
  out.NoHover = p.NoHover;
  out.NoAnyHover = p.NoAnyHover;
  return out;
}

void windowHost::readPreferences() {
  if (!conn || !conn->Preferences || !e) return;
  e->setPreferences(preferencesFrom(conn->Preferences()));
}

bool windowHost::event(const platform::SurfaceEvent& ev) {
  namespace k = platform::event_kind;
  if (detached || !e || e->closed) return false;
  mount();
  if (detached || e->closed) return false;
  switch (ev.Kind) {
    case k::kFrame: {
      Time t = now();
      if (ev.FrameTime > 0) t = frameTime(t, ev.FrameTime);
      // The display wait takes a paced request over; a frame time it kept
      // from a released request is the one drawn.
      if (ev.Paced && waitDisplay(t)) return true;
      t = unholdDisplay(t);
      if (holds()) {
        held = true;
        return false;
      }
      held = false;
      inputDue = false;
      framing = true;
      struct unframe {
        bool* f;
        ~unframe() { *f = false; }
      } guard{&framing};
      readSize();
      uint64_t before = presents;
      bool wasDeferred = deferred;
      e->frame(t);
      if (detached) return false;
      bool none = presents == before;
      if (last && (unshown || (wasDeferred && none))) {
        present(*last);
      } else if (none && e->asked && last) {
        skipped();
      }
      return false;
    }
    case k::kSurfaceChanged:
      if (auto* inv = dynamic_cast<invalidator*>(gpu.get())) inv->Invalidate();
      soft.Invalidate();
      readSize();
      e->wake();
      return false;
    case k::kParkRenderer:
    case k::kLowMemory:
      if (ev.Kind == k::kParkRenderer && dynamic_cast<renewableRenderer*>(gpu.get())) {
        dynamic_cast<renewableRenderer*>(gpu.get())->Detach();
        if (parked) parked->Release();
        parked = std::move(gpu);
      } else {
        releaseGPU();
      }
      if (ev.Kind == k::kLowMemory && parked) {
        parked->Release();
        parked.reset();
      }
      gpu.reset();
      gpuTried = false;
      retryAt = Time{};
      // Every node paints afresh, so nothing is copied from the scene the
      // dropped pixels showed.
      e->markAll(kDirtyPaint);
      soft.Invalidate();
      if (ev.Kind == k::kParkRenderer) renewed = true;
      requestFrame();
      return false;
    default:
      break;
  }
  if (ev.Kind == k::kHidden) inputDue = false;
  if (ev.Kind == k::kShown || ev.Kind == k::kHidden) {
    tellOccluded();
    if (ev.Kind == k::kShown && held) {
      bool occ = false;
      if (auto* o = dynamic_cast<platform::OccludableSurface*>(conn->Surface)) occ = o->Occluded();
      if (!(shown && occ)) {
        held = false;
        requestFrame();
      }
    }
  }
  if (!last && !e->inFrame && !e->closed) {
    readSize();
    e->frame(now());
    if (detached) return false;
  }
  switch (ev.Kind) {
    case k::kFocusGained:
    case k::kFocusLost:
    case k::kShown:
    case k::kHidden:
    case k::kEditCommandEnabled:
      break;
    default:
      inputDue = true;
      if (held) {
        held = false;
        requestFrame();
      }
      break;
  }
  return e->event(ev);
}

void windowHost::present(const scene::Scene& s) {
  if (detached) return;
  last = &s;
  if (s.Width <= 0 || s.Height <= 0) return;
  if (!(s.Background == bg)) {
    bg = s.Background;
    if (auto* b = dynamic_cast<platform::BackgroundSurface*>(conn->Surface)) b->SetBackground({bg.R, bg.G, bg.B, bg.A});
  }
  if (!framing) {
    unshown = true;
    requestFrame();
    return;
  }
  unshown = false;
  lastPresent = now();
  armIdle(kIdleAfter);
  gpuCheck();
  if (const wideFuncs* wf = wideEnabled()) wf->host(*this, s, now());
  presents++;
  deferred = false;
  if (render(s)) {
    if (soft.image.Pix) soft.Release();
    if (auto* d = dynamic_cast<deferringRenderer*>(gpu.get())) deferred = d->Deferred();
    ready();
    return;
  }
  std::span<const scene::IRect> damage = soft.Render(s);
  const raster::Image& img = soft.image;
  std::string_view px(reinterpret_cast<const char*>(img.Pix), static_cast<size_t>(img.Len()));
  if (auto* d = dynamic_cast<platform::DamageSurface*>(conn->Surface)) {
    std::vector<platform::Rect> rects;
    rects.reserve(damage.size());
    for (const auto& r : damage) rects.push_back({r.Min.X, r.Min.Y, r.Max.X - r.Min.X, r.Max.Y - r.Min.Y});
    d->PresentDamage(px, img.Stride, img.W, img.H, rects);
  } else {
    conn->Surface->PresentPixels(px, img.Stride, img.W, img.H);
  }
  refreshPresented();
  ready();
}

void windowHost::ready() {
  if (shown && !renewed) return;
  shown = true;
  renewed = false;
  if (auto* f = dynamic_cast<platform::FirstFrameSurface*>(conn->Surface)) f->FirstFrame();
  if (!readyPosted && conn->Ready && conn->Post) {
    readyPosted = true;
    auto r = conn->Ready;
    conn->Post([r] { r(); });
  }
}

void windowHost::skipped() {
  // Without a renderer the display refresh waiter restarts, so the next paced
  // request is not held by a present that never happened.
  if (!gpu) refreshPresented();
  if (auto* sk = dynamic_cast<skippingRenderer*>(gpu.get())) sk->SkipFrame();
}

void windowHost::armIdle(std::chrono::nanoseconds d) {
  if (!conn || !conn->Post) return;
  Time at = now() + d;
  if (idleArmed && idleAt <= at) return;
  idleAt = at;
  idleArmed = true;
  std::weak_ptr<windowHost> weak = weak_from_this();
  auto poster = conn->Post;
  idleTimer = AfterDelay(d, [weak, poster] {
    poster([weak] {
      if (auto h = weak.lock()) h->idle();
    });
  });
}

void windowHost::idle() {
  idleArmed = false;
  if (detached) return;
  auto since = now() - lastPresent;
  if (since < kIdleAfter) {
    armIdle(std::chrono::duration_cast<std::chrono::nanoseconds>(kIdleAfter - since));
    return;
  }
  soft.Release();
  text::System::Shared().ReleaseShaping();
  if (auto* t = dynamic_cast<idleImageTrimmer*>(gpu.get())) t->TrimIdleImages();
  if (auto* i = dynamic_cast<platform::IdleSurface*>(conn->Surface)) i->Idle();
}

std::tuple<int64_t, int64_t, std::string> windowHost::capture() {
  if (detached || !e || e->closed) return {0, 0, {}};
  mount();
  // Another window's frame may have moved, dropped or written over the glyphs
  // the last scene points at.
  if (last && e->textAtlasesChanged()) e->markAll(kDirtyPaint);
  if (!last || e->dirty() || e->width != e->laidW || e->height != e->laidH || e->restack) {
    readSize();
    e->frame(now());
  }
  if (!last || last->Width <= 0 || last->Height <= 0) return {0, 0, {}};
  raster::Image img;
  img.Resize(last->Width, last->Height);
  raster::Render(img, *last);
  std::vector<uint8_t> rgba = img.RGBA();
  return {last->Width, last->Height, std::string(rgba.begin(), rgba.end())};
}

void windowHost::detach() {
  if (detached) return;
  detached = true;
  // Inside a frame or an event handler the engine finishes closing when it
  // leaves them; the host is already deaf by then.
  if (e) e->close();
  stopDisplayWait();
  timers.clear();
  idleTimer.Cancel();
  idleArmed = false;
  soft.Release();
  releaseGPU();
  if (parked) parked->Release();
  parked.reset();
  last = nullptr;
  // The connection's event callback is what keeps this host alive, and the host
  // keeps the connection: hand the callback to the UI thread's queue so the pair
  // is freed once the current call (perhaps an event of this host) has returned.
  if (conn && conn->Event) {
    auto keep = std::make_shared<std::function<bool(const platform::SurfaceEvent&)>>(std::move(conn->Event));
    conn->Event = nullptr;
    if (eventDepth > 0) {
      // An event of this host is running: the callback is handed to the queue
      // when the outermost one returns. Posted now, a nested loop inside the
      // handler (a clipboard read, a native menu) would free the host under it.
      retained = std::move(keep);
    } else if (conn->Post) {
      conn->Post([keep] {});
    }
    // Otherwise no event of this host is running, and the callback (perhaps the
    // host's last owner) can go now; nothing of the host is touched after this.
  }
}

bool windowHost::fitNow() {
  mount();
  if (detached || !e || e->closed || e->inFrame || !last) return false;
  if (!e->asked && !e->dirty()) return false;
  readSize();
  e->frame(now());
  return true;
}

void preloadFonts() {
  try {
    runInBackground([] { text::System::Shared().Preload(); });
  } catch (const std::exception& ex) {
    // The first text shaped resolves the fonts instead.
    log::Printf("ui: cannot preload fonts: {}", ex.what());
  }
}

surface::Conn* currentConn() {
  Context* c = currentContext();
  if (!c || !c->e) return nullptr;
  auto* wh = dynamic_cast<windowHost*>(c->e->h);
  return wh ? wh->conn.get() : nullptr;
}

std::shared_ptr<windowHost> attachContent(const std::shared_ptr<surface::Conn>& conn, std::function<void()> view) {
  auto h = std::make_shared<windowHost>(conn);
  h->e = std::make_unique<engine>(h.get());
  h->e->accessPace = std::chrono::milliseconds(100);
  std::weak_ptr<windowHost> weak = h;
  h->e->accessLater = [weak](std::chrono::nanoseconds d, std::function<void()> fn) {
    if (auto s = weak.lock()) s->after(d, std::move(fn));
  };
  // The connection keeps the host alive: the window drops its callbacks when it
  // closes, and Detach has run by then.
  conn->Event = [h](const platform::SurfaceEvent& ev) {
    // A detach under this event keeps the callback (and so |h|) alive.
    ++h->eventDepth;
    struct leave {
      windowHost* host;
      ~leave() {
        if (--host->eventDepth > 0 || !host->retained) return;
        // Detached under this event. Without a queue to free it after this
        // call, keeping it is safer than freeing the host under its own event.
        if (host->conn && host->conn->Post) {
          host->conn->Post([keep = std::move(host->retained)] {});
          host->retained = nullptr;
        }
      }
    } guard{h.get()};
    return h->event(ev);
  };
  // The other callbacks reach the host weakly: the window may keep and call
  // them after the host was freed, and after the engine closed itself.
  auto live = [](const std::shared_ptr<windowHost>& h) { return h && !h->detached && h->e && !h->e->closed; };
  conn->ThemeChanged = [weak, live] {
    auto h = weak.lock();
    if (!live(h)) return;
    h->readFont();
    h->readPreferences();
    h->e->systemTheme();
  };
  conn->Changed = [weak, live] {
    auto h = weak.lock();
    if (!live(h)) return;
    h->readDirection();
    h->e->wake();
  };
  conn->Handle = [weak, live](std::function<void()> fn) {
    auto h = weak.lock();
    if (live(h)) h->e->handle(fn);
  };
  conn->LocaleChanged = [weak, live] {
    auto h = weak.lock();
    if (!live(h)) return;
    // Through the engine, so that laid-out text shapes again and readers of
    // the locale run.
    h->e->setLanguage(h->locale());
    h->readDirection();
  };
  conn->ActiveChanged = [weak, live] {
    auto h = weak.lock();
    if (!live(h)) return;
    if (h->conn->Active) h->e->setActive(h->conn->Active());
  };
  conn->Capture = [weak]() -> std::tuple<int64_t, int64_t, std::string> {
    auto h = weak.lock();
    if (!h) return {0, 0, {}};
    return h->capture();
  };
  conn->Detach = [weak] {
    if (auto h = weak.lock()) h->detach();
  };
  if (conn->ContentCorners) {
    auto cc = conn->ContentCorners;
    h->e->corners = [cc] { return static_cast<float>(cc()); };
  }
  if (conn->Escape) h->e->escapeFn = conn->Escape;
  if (conn->ContentSize && conn->FitWidth) {
    h->fit = std::make_unique<fitter>(h->e.get(), conn->FitWidth, conn->ContentSize);
    h->e->framed.push_back([weak] {
      if (auto s = weak.lock(); s && !s->detached && s->fit) s->fit->measure();
    });
    conn->Fit = [weak] {
      auto s = weak.lock();
      return s && s->fitNow();
    };
  }
  h->readFont();
  h->readPreferences();
  if (conn->Active) h->e->setActive(conn->Active());
  text::System::Shared().SetLanguage(h->locale());
  h->readDirection();
  preloadFonts();
  if (h->preparesGPU()) prepareGPU()(conn->Surface, nullptr);
  h->e->systemTheme();
  h->readSize();
  h->view = std::move(view);
  if (graphAlone() && conn->PostMain && conn->IsMainThread) useMain({conn->PostMain, conn->IsMainThread});
  if (conn->Post) {
    conn->Post([weak] {
      if (auto s = weak.lock()) s->mount();
    });
  }
  h->requestFrame();
  return h;
}

TitleBar windowHost::titleBar() {
  if (detached || !conn || !conn->TitleBar) return {};
  const platform::TitleBar b = conn->TitleBar();
  return {static_cast<float>(b.Height),       static_cast<float>(b.Left),
          static_cast<float>(b.Right),        static_cast<float>(b.Bottom),
          static_cast<float>(b.ControlsLeft), static_cast<float>(b.ControlsRight)};
}

void windowHost::watchTitleBar(std::function<void()> changed) {
  if (conn) conn->TitleBarChanged = std::move(changed);
}

void windowHost::startDrag() {
  if (!detached && conn && conn->StartDrag) conn->StartDrag();
}

void windowHost::titleBarDoubleClicked() {
  if (!detached && conn && conn->TitleBarDoubleClicked) conn->TitleBarDoubleClicked();
}

}  // namespace vesk::ui
