/*
 * Runs an in-process event loop and keeps the desktop's state in public fields of Backend, which
 * tests fill in and read back. Signal, Wake and Inject leave work under a mutex or in an atomic
 * flag; Step collects it, runs the injected closures and then calls the handler's Dispatch at most
 * once. Windows add themselves to the list of live windows and leave it on closing, and a surface
 * looks its window up there before it delivers a frame. Init must succeed before Run, which calls
 * the handler without a check.
 */
#include "framework/internal/platform/headless/headless.h"

#include <algorithm>
#include <chrono>

namespace vesk::platform::headless {

namespace {

// ExitBackend is a base class, so whether the capability is offered is fixed by which type New
// builds.
class WithExit : public Backend, public ExitBackend {
 public:
  explicit WithExit(Options opts) : Backend(std::move(opts)) {}
  void Exiting() override { exiting_calls++; }
};

class WithoutExit : public Backend {
 public:
  explicit WithoutExit(Options opts) : Backend(std::move(opts)) {}
};

}  // namespace

// Like the other helpers below, it keeps no state but the back pointer. Backend owns the helpers,
// so the pointer stays valid as long as they live.
class Backend::AppControllerImpl : public AppController {
 public:
  explicit AppControllerImpl(Backend* b) : b_(b) {}
  void AllowForeground() override { b_->foreground_allowed++; }
  Status ClearRecentDocuments() override {
    b_->recent_cleared++;
    if (b_->clear_recent_error) return Fail(*b_->clear_recent_error);
    return Ok();
  }
  void SetDockMenu(const Menu* menu) override {
    if (menu) {
      b_->dock_menu = *menu;
    } else {
      b_->dock_menu.reset();
    }
  }
  std::vector<std::string> PreferredLanguages() override { return b_->preferred_languages; }
  platform::Region Region() override { return b_->region; }
  std::optional<std::string> SavedLocale() override { return b_->saved_locale; }
  std::optional<PackageInfo> Package() override { return b_->package; }
  void SetLanguages(const std::vector<std::string>& languages, bool right_to_left) override {
    b_->set_languages.push_back({languages, right_to_left});
  }

 private:
  Backend* b_;
};

class Backend::ClipboardImpl : public platform::Clipboard {
 public:
  explicit ClipboardImpl(Backend* b) : b_(b) {}
  void Close() override { b_->clipboard_closed = true; }
  std::string ReadText() override { return b_->clipboard_text; }
  void WriteText(const std::string& text) override { b_->clipboard_text = text; }
  void Clear() override { b_->clipboard_text.clear(); }
  Status WriteData(const transfer::Data& payload, bool concealed, std::function<void()> release) override {
    b_->clipboard_writes++;
    // A scripted failure returns before anything changes: the earlier payload stays held and its
    // release is not called, though the attempt is counted.
    if (b_->clipboard_write_error) return Fail(*b_->clipboard_write_error);
    // Taken out now but called only once the new payload is in place, so a callback that looks at
    // the clipboard finds the new content.
    std::function<void()> previous = std::move(b_->clipboard_release);
    b_->clipboard_data = payload;
    // Text readers see the payload's text, as on a desktop clipboard.
    b_->clipboard_text = payload.Read("text/plain").value_or("");
    b_->clipboard_concealed = concealed;
    b_->clipboard_release = release;
    if (previous) previous();
    if (b_->release_during_write) {
      // Dropped before the call, so that the next write does not release this payload a second
      // time.
      b_->clipboard_release = nullptr;
      release();
    }
    return Ok();
  }
  Status Flush() override {
    b_->clipboard_flushes++;
    if (b_->clipboard_flush_error) return Fail(*b_->clipboard_flush_error);
    return Ok();
  }

 private:
  Backend* b_;
};

class Backend::DialogsImpl : public platform::Dialogs {
 public:
  explicit DialogsImpl(Backend* b) : b_(b) {}
  void ShowOpenDialog(platform::Window* parent, const OpenDialogOptions& opts,
                      std::function<void(std::vector<std::string>, std::optional<Error>)> done) override {
    (void)parent;
    b_->last_open_options = opts;
    // Answers from the loop, as a real dialog would after the user chose.
    std::vector<std::string> paths = std::move(b_->next_open_paths);
    // A moved-from vector has no promised content. Clearing it makes a second dialog answer with
    // no paths unless the test sets new ones.
    b_->next_open_paths.clear();
    b_->Inject([done = std::move(done), paths = std::move(paths)] { done(paths, std::nullopt); });
  }

 private:
  Backend* b_;
};

class Backend::ScreenImpl : public platform::Screen {
 public:
  explicit ScreenImpl(Backend* b) : b_(b) {}
  Point CursorPoint() override { return b_->cursor; }
  std::vector<Display> Displays() override { return b_->displays; }

 private:
  Backend* b_;
};

class Backend::ShellImpl : public platform::Shell {
 public:
  explicit ShellImpl(Backend* b) : b_(b) {}
  Status OpenExternal(const std::string& url) override { return Record(url); }
  Status OpenPath(const std::string& path) override { return Record(path); }

 private:
  Status Record(const std::string& what) {
    // A failed open is not added to the list, so opened holds only the calls that succeeded.
    if (b_->shell_error) return Fail(*b_->shell_error);
    b_->opened.push_back(what);
    return Ok();
  }
  Backend* b_;
};

class Backend::ThemeImpl : public platform::Theme {
 public:
  explicit ThemeImpl(Backend* b) : b_(b) {}
  platform::FontRendering FontRendering() override { return b_->font_rendering; }
  // An explicit source wins over the scripted desktop: with dark set and the source "light" the
  // answer is false. Any source but these two leaves it to dark.
  bool IsDark() override {
    if (b_->theme_source == "dark") return true;
    if (b_->theme_source == "light") return false;
    return b_->dark;
  }
  platform::Preferences Preferences() override { return b_->preferences; }
  void SetSource(const std::string& source) override { b_->theme_source = source; }
  std::string UIFont() override { return b_->ui_font; }

 private:
  Backend* b_;
};

std::unique_ptr<Backend> Backend::New(Options opts) {
  if (opts.exit_backend) return std::make_unique<WithExit>(std::move(opts));
  return std::make_unique<WithoutExit>(std::move(opts));
}

// The helpers receive this while the object is still being built, which works because their
// constructors only store it.
Backend::Backend(Options opts)
    : opts_(std::move(opts)),
      app_(std::make_unique<AppControllerImpl>(this)),
      clipboard_(std::make_unique<ClipboardImpl>(this)),
      dialogs_(std::make_unique<DialogsImpl>(this)),
      screen_(std::make_unique<ScreenImpl>(this)),
      shell_(std::make_unique<ShellImpl>(this)),
      theme_(std::make_unique<ThemeImpl>(this)) {
  displays.push_back(Display{1, "Headless 1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1, 0, true, true});
  preferences.TextScale = 1;
}

Backend::~Backend() = default;

AppController* Backend::App() { return app_.get(); }
platform::Clipboard* Backend::Clipboard() { return clipboard_.get(); }
platform::Dialogs* Backend::Dialogs() { return dialogs_.get(); }
platform::Screen* Backend::Screen() { return screen_.get(); }
platform::Shell* Backend::Shell() { return shell_.get(); }
platform::Theme* Backend::Theme() { return theme_.get(); }

// Signals are folded: three of them before a Step count 3 in signals_ but lead to one dispatch.
// Only the call that turns the flag on wakes the loop; the others rely on that wake.
void Backend::Signal() {
  signals_++;
  if (dispatch_pending_.exchange(true)) return;
  {
    // Changed under the mutex so that the notify cannot fall between the loop's check of its
    // condition and its going to sleep.
    std::lock_guard lock(mu_);
    woken_ = true;
  }
  cv_.notify_all();
}

// Ends a wait without asking for a dispatch, unlike Signal.
void Backend::Wake() {
  {
    std::lock_guard lock(mu_);
    woken_ = true;
  }
  cv_.notify_all();
}

void Backend::Inject(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

Status Backend::Init(AppHandler* handler, const AppOptions& opts) {
  // On a scripted failure handler_ stays as it was, null on a first Init, and Step then skips the
  // dispatch.
  if (opts_.init_error) return Fail(*opts_.init_error);
  handler_ = handler;
  app_options_ = opts;
  return Ok();
}

Status Backend::Run() {
  // Cleared before Ready is called, so a Quit made inside Ready still counts and the loop does not
  // start. A later Run loops again but does not repeat Ready.
  quit_ = false;
  if (!ready_) {
    ready_ = true;
    handler_->Ready();
  }
  while (!quit_) Step();
  return Ok();
}

void Backend::Quit() {
  quits_++;
  quit_ = true;
  // Leaves woken_ set, so a Step made after this does not sit out its bound.
  Wake();
}

void Backend::Step() {
  steps_++;
  std::deque<std::function<void()>> events;
  {
    std::unique_lock lock(mu_);
    // The condition is checked before sleeping, so work left earlier is picked up at once. When
    // the bound runs out the step goes on with an empty queue, which lets Run look at quit_ again.
    cv_.wait_for(lock, step_bound_.load(), [&] { return woken_ || !events_.empty() || dispatch_pending_.load(); });
    woken_ = false;
    // Swapped out so the closures run without mu_ held: one that calls Inject would otherwise lock
    // it twice. What it adds runs in the next Step.
    events.swap(events_);
  }
  for (auto& fn : events) fn();
  // Cleared before the dispatch so that a Signal made while it runs asks for
  // another one.
  if (dispatch_pending_.exchange(false) && handler_) {
    dispatches_++;
    handler_->Dispatch();
  }
}

Result<std::unique_ptr<platform::Window>> Backend::NewWindow(const WindowOptions& opts, WindowHandler* handler) {
  return std::unique_ptr<platform::Window>(std::make_unique<HeadlessWindow>(this, opts, handler));
}

void Backend::PopupMenu(const Menu& menu, platform::Window* window, std::optional<Point> at) {
  popups.push_back({menu, at});
  if (!popup_choice) return;
  const std::optional<int64_t> id = popup_choice(menu);
  if (!id) return;
  // The choice goes to exactly one handler. A window of another type, or one without a handler,
  // loses it; it does not fall through to the application.
  if (auto* w = dynamic_cast<HeadlessWindow*>(window); w != nullptr && w->handler() != nullptr) {
    w->handler()->MenuItemClicked(*id);
  } else if (window == nullptr && handler_ != nullptr) {
    handler_->MenuItemClicked(*id);
  }
}

void Backend::SetApplicationMenu(const Menu* menu) {
  application_menu_set = true;
  if (menu) {
    application_menu = *menu;
  } else {
    application_menu.reset();
  }
}

// The update is recorded even with no application menu set. Otherwise every top-level item with
// the same ID is replaced.
void Backend::UpdateMenuItem(const MenuItem& item) {
  menu_updates.push_back(item);
  if (!application_menu) return;
  for (MenuItem& it : application_menu->Items) {
    if (it.ID == item.ID) it = item;
  }
}

Result<WebView*> HeadlessSurface::NewWebView(const WindowOptions& opts, WindowHandler* handler) {
  if (web_view_error) return Fail(*web_view_error);
  web_views.push_back(std::make_unique<HeadlessWebView>(opts, handler));
  // The list holds pointers, so this address stays good when more views are added and the vector
  // moves its elements.
  return web_views.back().get();
}

SurfaceSize HeadlessSurface::Size() {
  Rect r = window_->ContentBounds();
  return {static_cast<double>(r.Width), static_cast<double>(r.Height), scale};
}

// Requests fold into one pending frame: three before the loop runs give frame_requests 3 and
// frames_sent 1.
void HeadlessSurface::RequestFrame() {
  frame_requests++;
  if (frame_pending_) return;
  frame_pending_ = true;
  // Copied into locals so that the closure can look for the window without reading through the
  // surface.
  HeadlessWindow* w = window_;
  uint64_t serial = w->serial();
  Backend* backend = backend_;
  backend_->Inject([this, backend, w, serial] {
    // The window may have closed since the request, and another may have been
    // made at the same address: the serial tells them apart. Until that is
    // known this surface may be gone with its window, so nothing of it is read.
    auto& live = backend->windows;
    if (std::find_if(live.begin(), live.end(), [&](HeadlessWindow* x) { return x == w && x->serial() == serial; }) ==
        live.end()) {
      return;
    }
    // Cleared before the event goes out, so a handler that asks for the next frame while drawing
    // this one gets it.
    frame_pending_ = false;
    frames_sent++;
    SurfaceEvent e;
    e.Kind = event_kind::kFrame;
    w->SendSurfaceEvent(e);
  });
}

// Drops the padding at the end of each row. With w 2, h 2 and stride 12 it needs 24 bytes and
// keeps 8 of each row, 16 in all. A frame with bad sizes or too few bytes is ignored, and the last
// good one stays.
void HeadlessSurface::PresentPixels(std::string_view px, int64_t stride, int64_t w, int64_t h) {
  if (w <= 0 || h <= 0 || stride < w * 4) return;
  if (px.size() < static_cast<size_t>(stride) * static_cast<size_t>(h)) return;
  pixels.clear();
  pixels.reserve(static_cast<size_t>(w * h * 4));
  for (int64_t y = 0; y < h; ++y) pixels.append(px.substr(static_cast<size_t>(y * stride), static_cast<size_t>(w * 4)));
  width = w;
  height = h;
  presents++;
}

void HeadlessSurface::PresentDamage(std::string_view px, int64_t stride, int64_t w, int64_t h,
                                    const std::vector<Rect>& changed) {
  // PresentPixels reports nothing, so an unchanged count is the sign that it refused the frame;
  // the damage is then not recorded either.
  int before = presents;
  PresentPixels(px, stride, w, h);
  if (presents == before) return;
  damage_presents++;
  damage = changed;
}

HeadlessWindow::HeadlessWindow(Backend* backend, const WindowOptions& opts, WindowHandler* handler)
    : backend_(backend), opts_(opts), handler_(handler), title_(opts.Title) {
  static std::atomic<uint64_t> next_serial{0};
  // Counted up first, so serials start at 1. The counter is shared by all back ends in the
  // process.
  serial_ = ++next_serial;
  bounds_ = {opts.X, opts.Y, opts.Width, opts.Height};
  maximized_ = opts.Maximized;
  full_screen_ = opts.FullScreen;
  if (opts.BackgroundColor) background_ = *opts.BackgroundColor;
  // Without this option Surface() returns null.
  if (opts.Surface) surface_ = std::make_unique<HeadlessSurface>(backend, this);
  backend_->windows.push_back(this);
}

HeadlessWindow::~HeadlessWindow() {
  auto& live = backend_->windows;
  // Finds nothing when Close has already taken the window out. A window destroyed without Close
  // leaves the list here, and its handler is not told.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void HeadlessWindow::SetBounds(Rect r) {
  bool moved = r.X != bounds_.X || r.Y != bounds_.Y;
  bool resized = r.Width != bounds_.Width || r.Height != bounds_.Height;
  // Stored before the handler is called, so Bounds() already gives the new values there. A change
  // of both place and size reports Moved and then Resized; the same rectangle again reports
  // nothing.
  bounds_ = r;
  if (moved) handler_->Moved();
  if (resized) handler_->Resized();
}

void HeadlessWindow::Maximize() {
  // A repeated call is silent: this handler, like those of the other state changes here, hears
  // only of real changes.
  if (maximized_) return;
  maximized_ = true;
  handler_->Maximized();
}

void HeadlessWindow::SetFullScreen(bool on) {
  if (full_screen_ == on) return;
  full_screen_ = on;
  if (on) {
    handler_->EnteredFullScreen();
  } else {
    handler_->LeftFullScreen();
  }
}

void HeadlessWindow::Minimize() {
  if (minimized_) return;
  minimized_ = true;
  handler_->Minimized();
}

void HeadlessWindow::Unmaximize() {
  if (!maximized_) return;
  maximized_ = false;
  handler_->Unmaximized();
}

void HeadlessWindow::Show() {
  visible_ = true;
  Focus();
}

void HeadlessWindow::Focus() {
  if (focused_ || closed_) return;
  // The window losing focus is told before the one gaining it, and its flag is already off when
  // Blurred runs.
  for (HeadlessWindow* w : backend_->windows) {
    if (w != this && w->focused_) {
      w->focused_ = false;
      w->handler_->Blurred();
    }
  }
  focused_ = true;
  handler_->Focused();
}

void HeadlessWindow::Close() {
  if (closed_) return;
  // Set before the handler runs, so a Close made from inside Closed returns at once.
  closed_ = true;
  visible_ = false;
  auto& live = backend_->windows;
  // Leaving the list here also cancels a frame still waiting in the loop, since its closure no
  // longer finds the window.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // Last: the handler may destroy this window.
  handler_->Closed();
}

void HeadlessWindow::UserClose() {
  if (closed_) return;
  // Only this path asks ShouldClose; a direct Close cannot be refused.
  if (handler_->ShouldClose()) Close();
}

bool HeadlessWindow::SendSurfaceEvent(const SurfaceEvent& e) {
  // After closing, the handler is left alone and the event counts as not handled; before that the
  // answer is the handler's own.
  if (closed_) return false;
  return handler_->SurfaceEvent(e);
}

}  // namespace vesk::platform::headless
