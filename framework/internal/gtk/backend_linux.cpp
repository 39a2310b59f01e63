#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <utility>

#include "framework/base/files.h"
#include "framework/base/paths.h"
#include "framework/base/quote.h"
#include "framework/internal/cdp/browser.h"
#include "framework/internal/gtk/gtk.h"
#include "framework/internal/gtk/menu_linux.h"
#include "framework/internal/gtk/services_linux.h"
#include "framework/internal/gtk/window_linux.h"
#include "framework/internal/webview2/runtime.h"

namespace vesk::gtk {

namespace {

// Step waits at most this long for a native event.
constexpr guint kStepBoundMs = 500;
// Step dispatches at most this many ready sources, so that a source that is
// always ready cannot hold it.
constexpr int kStepDispatchLimit = 10000;

gboolean NothingToDo(gpointer) { return G_SOURCE_REMOVE; }

// Windows are drawn by the CPU renderer through cairo and video by the
// player's own context, so GDK's GL is never used; left on, its probe of GL
// visuals at start loads the GL driver, tens of megabytes resident under
// software GL. A GDK_GL the user set is kept. Set while the program
// initialises: by the time the back end starts other threads may be reading
// the environment, and setenv under a concurrent getenv can crash.
[[maybe_unused]] const bool g_gl_off = (::setenv("GDK_GL", "disable", 0), true);

}  // namespace

std::unique_ptr<Backend> Backend::New() { return std::unique_ptr<Backend>(new Backend()); }

Backend::Backend()
    : app_(std::make_unique<AppControllerImpl>(this)),
      clipboard_(std::make_unique<ClipboardImpl>(this)),
      dialogs_(std::make_unique<DialogsImpl>(this)),
      screen_(std::make_unique<ScreenImpl>(this)),
      shell_(std::make_unique<ShellImpl>(this)),
      theme_(std::make_unique<ThemeImpl>(this)) {}

Backend::~Backend() = default;

platform::AppController* Backend::App() { return app_.get(); }
platform::Clipboard* Backend::Clipboard() { return clipboard_.get(); }
platform::Dialogs* Backend::Dialogs() { return dialogs_.get(); }
platform::Screen* Backend::Screen() { return screen_.get(); }
platform::Shell* Backend::Shell() { return shell_.get(); }
platform::Theme* Backend::Theme() { return theme_.get(); }

Status Backend::Init(platform::AppHandler* handler, const platform::AppOptions& opts) {
  handler_ = handler;
  app_options_ = opts;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    init_error_ = Error("vesk: cannot open the display: DISPLAY is not set");
    return Fail(*init_error_);
  }
  // The video host parents its window into an X window id, which only the X11
  // back end of GDK hands out; on a Wayland desktop this runs through XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    init_error_ = Error("vesk: cannot open the display " + Quote(CheckedText(display, 256)));
    return Fail(*init_error_);
  }
  // GTK took every category of the user's locale. Messages, collation and
  // character classes stay the user's; numbers go back to "C": libmpv will not
  // open a player under any other numeric locale, and a number printed or
  // parsed through the C library would use the user's decimal comma.
  std::setlocale(LC_NUMERIC, "C");
  if (!opts.Name.empty()) g_set_application_name(opts.Name.c_str());
  initialised_ = true;
  theme_->Watch();
  screen_->Watch();
  return Ok();
}

Status Backend::Run() {
  if (init_error_) return Fail(*init_error_);
  if (!initialised_) return Fail(Error("vesk: the back end was not initialised"));
  quit_ = false;
  if (!ready_sent_) {
    ready_sent_ = true;
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
          auto* b = static_cast<Backend*>(p);
          if (b->handler_) b->handler_->Ready();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  // A quit flag rather than gtk_main_quit: a Quit that arrives inside a nested
  // Step must still end this loop, and one made before the loop runs too.
  while (!quit_) g_main_context_iteration(nullptr, TRUE);
  return Ok();
}

void Backend::Quit() {
  quit_ = true;
  g_main_context_wakeup(nullptr);
}

void Backend::Step() {
  GMainContext* ctx = g_main_context_default();
  if (!g_main_context_pending(ctx)) {
    // Nothing ready: block once, but never longer than the bound. A Wake made
    // before this point stays signalled and ends the wait at once.
    GSource* bound = g_timeout_source_new(kStepBoundMs);
    g_source_set_callback(bound, NothingToDo, nullptr, nullptr);
    g_source_attach(bound, ctx);
    g_main_context_iteration(ctx, TRUE);
    g_source_destroy(bound);
    g_source_unref(bound);
  }
  for (int i = 0; i < kStepDispatchLimit && g_main_context_pending(ctx); ++i) g_main_context_iteration(ctx, FALSE);
}

void Backend::Signal() {
  bool expected = false;
  if (!dispatch_pending_.compare_exchange_strong(expected, true)) return;
  signal_idles_++;
  // An idle on the default context, never g_main_context_invoke: with no loop
  // owning the context that would run the dispatch at once on this thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* b = static_cast<Backend*>(p);
        // Cleared before the dispatch, so that a Signal made while it runs
        // asks for another one.
        b->dispatch_pending_.store(false);
        if (b->handler_) b->handler_->Dispatch();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void Backend::Wake() { g_main_context_wakeup(nullptr); }

void Backend::post(std::function<void()> fn) {
  size_t n;
  {
    std::lock_guard lock(posted_mu_);
    posted_.push_back(std::move(fn));
    n = posted_.size();
  }
  if (n != 1) return;
  post_idles_++;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        static_cast<Backend*>(p)->RunPosted();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void Backend::RunPosted() {
  std::vector<std::function<void()>> run;
  {
    std::lock_guard lock(posted_mu_);
    run.swap(posted_);
  }
  for (auto& fn : run) fn();
}

void Backend::Exiting() {
  if (exiting_ || !initialised_) return;
  if (!IsMainThread()) return;
  exiting_ = true;
  dialogs_->CancelAll();
  // Closing a window removes it from the list, and its Closed handler may end
  // others: always take the first one still there.
  while (!windows_.empty()) {
    Window* w = windows_.front();
    w->Destroy(false);
    if (!windows_.empty() && windows_.front() == w) Forget(w);  // a window that could not be destroyed
  }
  if (browser_) browser_->Close();
}

std::string PageDataFolder(std::string_view app_name) {
  std::string base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    base = "/tmp";
  }
  return JoinPath(JoinPath(base, webview2::dataFolderName(app_name)), "Chromium");
}

Result<cdp::Browser*> Backend::pageBrowser(const platform::WindowOptions& first) {
  if (browser_ && !browser_->ended()) return browser_.get();
  // A browser that went (or was closed at an exit that did not end the
  // program) is replaced; its pages have failed already.
  if (browser_) browser_->Close();
  const std::string folder = PageDataFolder(app_options_.Name);
  // The browser reports a folder it cannot use itself.
  (void)files::MakeDirs(folder);
  std::vector<std::string> languages = app_->languages();
  if (languages.empty()) languages = app_->PreferredLanguages();
  auto opts = cdp::PageLaunchOptions(folder, languages, first.NoBackgroundThrottling, first.Autoplay);
  auto started = cdp::Browser::Start(opts, [this](std::function<void()> fn) { post(std::move(fn)); });
  if (!started) return Fail(Error("vesk: cannot start the page engine: " + started.error().Message()));
  browser_ = std::move(*started);
  browser_->SetPageOf([](platform::Window* w) -> cdp::PageTarget* {
    auto* own = dynamic_cast<Window*>(w);
    return own ? own->page() : nullptr;
  });
  return browser_.get();
}

Result<std::unique_ptr<platform::Window>> Backend::NewWindow(const platform::WindowOptions& opts,
                                                              platform::WindowHandler* handler) {
  if (!initialised_) return Fail(Error("vesk: cannot create a window: the back end was not initialised"));
  auto w = Window::Make(this, opts, handler);
  if (!w) return Fail(w.error());
  return std::unique_ptr<platform::Window>(std::move(*w));
}

void Backend::Forget(Window* w) { std::erase(windows_, w); }

void Backend::PopupMenu(const platform::Menu& menu, platform::Window* window, std::optional<platform::Point> at) {
  if (!initialised_ || menu.Items.empty()) return;
  auto* owner = dynamic_cast<Window*>(window);
  if (owner && (std::find(windows_.begin(), windows_.end(), owner) == windows_.end() || owner->closed())) {
    owner = nullptr;
  }
  GtkWidget* m = gtk_menu_new();
  g_object_ref_sink(m);
  std::optional<int64_t> chosen;
  auto click = std::make_shared<std::function<void(int64_t)>>([&chosen](int64_t id) { chosen = id; });
  FillMenu(GTK_MENU_SHELL(m), menu, click);
  // Set either way, so a menu keeps its own direction whatever the user's locale;
  // right to left, GTK also hangs the menu to the left of its point.
  SetMenuDirection(m, menu.RightToLeft ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  GdkWindow* where = nullptr;
  GdkRectangle r{0, 0, 1, 1};
  if (owner) {
    gtk_menu_attach_to_widget(GTK_MENU(m), GTK_WIDGET(owner->gtk_window()), nullptr);
    where = gtk_widget_get_window(GTK_WIDGET(owner->gtk_window()));
  }
  if (!where) where = gdk_get_default_root_window();
  if (at) {
    r.x = static_cast<int>(at->X);
    r.y = static_cast<int>(at->Y);
    // The point is the content's, which the window's menu bar pushes down.
    gint x = 0, y = 0;
    if (owner && gtk_widget_translate_coordinates(owner->content_widget(), GTK_WIDGET(owner->gtk_window()), r.x, r.y,
                                                  &x, &y)) {
      r.x = x;
      r.y = y;
    }
  } else {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(where));
    if (GdkDevice* ptr = seat ? gdk_seat_get_pointer(seat) : nullptr) {
      gdk_window_get_device_position(where, ptr, &r.x, &r.y, nullptr);
    }
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  gulong done = g_signal_connect_swapped(m, "deactivate", G_CALLBACK(g_main_loop_quit), loop);
  gtk_menu_popup_at_rect(GTK_MENU(m), where, &r, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  // Shown only when it could take the pointer; otherwise it is gone already.
  if (gtk_widget_get_visible(m)) {
    popup_ = m;
    g_main_loop_run(loop);
    popup_ = nullptr;
  }
  g_signal_handler_disconnect(m, done);
  g_main_loop_unref(loop);
  *click = nullptr;
  gtk_widget_destroy(m);
  g_object_unref(m);
  if (!chosen) return;
  // The owner may have closed while the menu was open.
  if (owner && std::find(windows_.begin(), windows_.end(), owner) != windows_.end() && !owner->closed()) {
    owner->MenuClicked(*chosen);
  } else if (!owner && handler_) {
    handler_->MenuItemClicked(*chosen);
  }
}

void Backend::SetApplicationMenu(const platform::Menu* menu) {
  if (menu) {
    app_menu_ = *menu;
  } else {
    app_menu_.reset();
  }
  std::vector<Window*> live = windows_;
  for (Window* w : live) {
    if (std::find(windows_.begin(), windows_.end(), w) != windows_.end()) w->RefreshMenuBar();
  }
}

void Backend::UpdateMenuItem(const platform::MenuItem& item) {
  bool in_app = app_menu_ && app_menu_->Apply(item);
  std::vector<Window*> live = windows_;
  for (Window* w : live) {
    if (std::find(windows_.begin(), windows_.end(), w) != windows_.end()) w->UpdateMenuItem(item, in_app);
  }
}

}  // namespace vesk::gtk
