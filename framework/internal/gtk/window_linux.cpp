#include "framework/internal/gtk/window_linux.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "fmt/format.h"
#include "framework/base/context.h"
#include "framework/internal/gtk/menu_linux.h"

namespace vesk::gtk {

namespace {

enum Edge { kTop = 0, kBottom = 1, kLeft = 2, kRight = 3 };

const char* const kButtonIcons[3] = {"window-minimize-symbolic", "window-maximize-symbolic",
                                     "window-close-symbolic"};

// Runs |fn| once from the loop while the window lives.
void Later(const std::shared_ptr<Window*>& self, guint delay_ms, std::function<void(Window*)> fn) {
  struct Job {
    std::weak_ptr<Window*> self;
    std::function<void(Window*)> fn;
  };
  auto* job = new Job{self, std::move(fn)};
  auto run = +[](gpointer p) -> gboolean {
    auto* j = static_cast<Job*>(p);
    if (auto s = j->self.lock()) j->fn(*s);
    return G_SOURCE_REMOVE;
  };
  auto drop = +[](gpointer p) { delete static_cast<Job*>(p); };
  if (delay_ms == 0) {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run, job, drop);
  } else {
    g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, run, job, drop);
  }
}

// The stand-in engine's answer channel behind the platform's: the page's
// application-scheme requests go to the window's handler like any engine's.
class engineResponder final : public platform::SchemeResponder {
 public:
  explicit engineResponder(std::shared_ptr<cdp::SchemeResponder> r) : r_(std::move(r)) {}
  void Respond(int status, const platform::HeaderMap& header) override {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [name, values] : header) {
      for (const auto& v : values) fields.emplace_back(name, v);
    }
    r_->Start(status, std::move(fields));
  }
  void Write(std::string_view bytes) override {
    if (failed_) return;
    if (!r_->Write(bytes)) failed_ = true;
  }
  void Finish() override {
    if (!failed_) r_->Finish();
  }
  void Fail(const Error&) override {
    failed_ = true;
    r_->FailRequest("Failed");
  }

 private:
  std::shared_ptr<cdp::SchemeResponder> r_;
  bool failed_ = false;
};

// |page| ends when the window closes: a handler still answering then hears
// it in its writes and stops instead of serving a page nobody reads.
cdp::SchemeHandler SchemeHandlerOf(platform::WindowHandler* handler, Context page) {
  return [handler, page](const cdp::SchemeRequest& rq, std::shared_ptr<cdp::SchemeResponder> responder) {
    platform::SchemeRequest req;
    req.Context = page;
    req.Method = rq.Method;
    req.URL = rq.URL;
    req.Header = rq.Headers;
    if (!rq.Body.empty() || (rq.Method != "GET" && rq.Method != "HEAD")) req.Body = rq.Body;
    req.Responder = std::make_shared<engineResponder>(std::move(responder));
    handler->SchemeRequest(req);
  };
}

GdkRectangle WorkAreaAt(int x, int y) {
  GdkRectangle work{0, 0, 0, 0};
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* m = d ? gdk_display_get_monitor_at_point(d, x, y) : nullptr;
  if (!m && d) m = gdk_display_get_primary_monitor(d);
  if (!m && d && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  if (m) gdk_monitor_get_workarea(m, &work);
  return work;
}

GdkRectangle PrimaryWorkArea() {
  GdkRectangle work{0, 0, 0, 0};
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
  if (!m && d && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  if (m) gdk_monitor_get_workarea(m, &work);
  return work;
}

void AddCss(GtkWidget* w, const std::string& css) {
  GtkCssProvider* p = gtk_css_provider_new();
  gtk_css_provider_load_from_data(p, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(p),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(p);
}

}  // namespace

int TopEdgeAt(int64_t x, int64_t strip_width, int64_t corner, bool caption_buttons) {
  if (x < corner) return -1;
  if (caption_buttons || x < strip_width - corner) return 0;
  return 1;
}

Window::Window(Backend* b, const platform::WindowOptions& opts, platform::WindowHandler* handler)
    : b_(b), opts_(opts), handler_(handler), self_(std::make_shared<Window*>(this)) {}

Result<std::unique_ptr<Window>> Window::Make(Backend* b, const platform::WindowOptions& opts,
                                             platform::WindowHandler* handler) {
  cdp::Browser* browser = nullptr;
  if (!opts.Surface) {
    ASSIGN_OR_RETURN(browser, b->pageBrowser(opts));
  }
  std::unique_ptr<Window> w(new Window(b, opts, handler));
  w->Build();
  if (!w->win_) return Fail(Error("vesk: cannot create a window"));
  if (browser) {
    // The page draws nowhere on screen: the stand-in engine runs headless.
    auto [page, cancel] = WithCancel(Context::Background());
    w->page_cancel_ = std::move(cancel);
    w->page_ = browser->NewPage(handler, opts.Schemes, SchemeHandlerOf(handler, page), opts.UserScripts);
    w->page_->SetUserAgent(opts.UserAgent, opts.UserAgentSuffix);
    w->page_->SetBackgroundColor(
        platform::pageBackground(!opts.Vibrancy.empty(), opts.Transparent, false, opts.BackgroundColor));
  }
  return w;
}

void Window::LoadURL(const std::string& url) {
  if (page_ && !closed_) page_->LoadURL(url);
}
void Window::Reload(bool ignore_cache) {
  if (page_ && !closed_) page_->Reload(ignore_cache);
}
void Window::Eval(const std::string& script) {
  if (page_ && !closed_) page_->Eval(script);
}
void Window::EditCommand(const std::string& command) {
  if (!page_ || closed_) return;
  if (command == "pasteAndMatchStyle") {
    // Reading another program's clipboard runs the main loop, which may
    // close this window meanwhile.
    std::weak_ptr<Window*> alive = self_;
    const std::string text = b_->Clipboard()->ReadText();
    if (alive.expired() || !page_ || closed_) return;
    page_->InsertText(text);
    return;
  }
  page_->EditCommand(command);
}
void Window::SetUserScripts(const std::vector<platform::UserScript>& scripts) {
  if (page_ && !closed_) page_->SetUserScripts(scripts);
}

void Window::Build() {
  // The parent counts only while it is a live window of this back end.
  if (auto* p = dynamic_cast<Window*>(opts_.Parent)) {
    auto& live = b_->windows_;
    if (std::find(live.begin(), live.end(), p) != live.end() && !p->closed_) parent_ = p;
  }
  const bool flyout = is_flyout();
  hidden_title_bar_ = !opts_.Frameless && !flyout &&
                      (opts_.TitleBarStyle == "hidden" || opts_.TitleBarStyle == "hiddenInset");
  closable_ = opts_.Closable;
  min_ = opts_.MinSize;
  max_ = opts_.MaxSize;

  win_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!win_) return;
  GtkWindow* gw = GTK_WINDOW(win_);
  gtk_window_set_title(gw, opts_.Title.c_str());
  gtk_window_set_decorated(gw, !(opts_.Frameless || hidden_title_bar_ || flyout));
  gtk_window_set_resizable(gw, opts_.Resizable && !flyout);
  bool focusable = flyout ? opts_.Flyout->Focusable : opts_.Focusable;
  gtk_window_set_accept_focus(gw, focusable);
  gtk_window_set_focus_on_map(gw, focusable);
  if (parent_) gtk_window_set_transient_for(gw, parent_->gtk_window());
  if (opts_.Modal && parent_) gtk_window_set_modal(gw, TRUE);
  if (opts_.Panel) gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_UTILITY);
  if (flyout) {
    // A focusable flyout must be given the focus when it maps, which window
    // managers do for dialogs of the active window but not for utilities.
    gtk_window_set_type_hint(gw, opts_.Flyout->Focusable ? GDK_WINDOW_TYPE_HINT_DIALOG : GDK_WINDOW_TYPE_HINT_UTILITY);
    if (parent_ && parent_->above_) gtk_window_set_keep_above(gw, TRUE);
  }
  above_ = opts_.AlwaysOnTop || opts_.Panel;
  if (above_) gtk_window_set_keep_above(gw, TRUE);
  if (opts_.SkipTaskbar || opts_.Panel || flyout) {
    gtk_window_set_skip_taskbar_hint(gw, TRUE);
    gtk_window_set_skip_pager_hint(gw, TRUE);
  }
  if (opts_.Transparent) {
    // Without a compositor an RGBA visual shows black where it is clear.
    GdkScreen* screen = gtk_widget_get_screen(win_);
    if (gdk_screen_is_composited(screen)) {
      if (GdkVisual* v = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win_, v);
      gtk_widget_set_app_paintable(win_, TRUE);
    }
  }

  overlay_ = gtk_overlay_new();
  content_ = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(overlay_), content_);
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box_), overlay_, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(win_), box_);
  gtk_widget_add_events(win_, GDK_BUTTON_PRESS_MASK | GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);

  // Strips to resize by where the window has no frame of its own.
  if ((opts_.Frameless || hidden_title_bar_) && !flyout) {
    for (int e = 0; e < 4; ++e) {
      GtkWidget* strip = gtk_event_box_new();
      gtk_event_box_set_visible_window(GTK_EVENT_BOX(strip), FALSE);
      gtk_event_box_set_above_child(GTK_EVENT_BOX(strip), TRUE);
      bool horizontal = e == kTop || e == kBottom;
      gtk_widget_set_size_request(strip, horizontal ? -1 : static_cast<int>(kResizeBorder),
                                  horizontal ? static_cast<int>(kResizeBorder) : -1);
      gtk_widget_set_halign(strip, e == kLeft ? GTK_ALIGN_START : e == kRight ? GTK_ALIGN_END : GTK_ALIGN_FILL);
      gtk_widget_set_valign(strip, e == kTop ? GTK_ALIGN_START : e == kBottom ? GTK_ALIGN_END : GTK_ALIGN_FILL);
      g_object_set_data(G_OBJECT(strip), "vesk-edge", GINT_TO_POINTER(e));
      gtk_widget_add_events(strip, GDK_BUTTON_PRESS_MASK);
      g_signal_connect(strip, "button-press-event", G_CALLBACK(OnEdgePress), this);
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), strip);
      edges_[e] = strip;
    }
  }

  if (hidden_title_bar_) {
    caption_box_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_halign(caption_box_, GTK_ALIGN_END);
    gtk_widget_set_valign(caption_box_, GTK_ALIGN_START);
    int64_t height = opts_.TitleBarHeight > 0 ? opts_.TitleBarHeight : kCaptionButtonHeight;
    // All three are made; which of them show follows the window's abilities.
    for (int i = 0; i < 3; ++i) {
      GtkWidget* button = gtk_button_new_from_icon_name(kButtonIcons[i], GTK_ICON_SIZE_MENU);
      gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
      gtk_widget_set_can_focus(button, FALSE);
      gtk_widget_set_no_show_all(button, TRUE);
      gtk_widget_set_size_request(button, static_cast<int>(kCaptionButtonWidth), static_cast<int>(height));
      AddCss(button, "button { min-width: 0; min-height: 0; padding: 0; margin: 0; border-radius: 0; }");
      g_object_set_data(G_OBJECT(button), "vesk-button", GINT_TO_POINTER(i));
      g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* btn, gpointer p) {
                         auto* w = static_cast<Window*>(p);
                         if (w->closed_) return;
                         switch (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(btn), "vesk-button"))) {
                           case 0: w->Minimize(); break;
                           case 1: w->IsMaximized() ? w->Unmaximize() : w->Maximize(); break;
                           default: w->Destroy(true); break;
                         }
                       }),
                       this);
      gtk_box_pack_start(GTK_BOX(caption_box_), button, FALSE, FALSE, 0);
      buttons_[i] = button;
    }
    UpdateButtons();
    caption_native_ = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(caption_native_), TRUE);
    gtk_widget_set_halign(caption_native_, GTK_ALIGN_END);
    gtk_widget_set_valign(caption_native_, GTK_ALIGN_START);
    gtk_container_add(GTK_CONTAINER(caption_native_), caption_box_);
    g_signal_connect_after(caption_native_, "realize", G_CALLBACK(OnCaptionRealize), nullptr);
    g_signal_connect(caption_native_, "draw", G_CALLBACK(OnCaptionDraw), this);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), caption_native_);
  }

  g_signal_connect(win_, "configure-event", G_CALLBACK(OnConfigure), this);
  g_signal_connect(win_, "window-state-event", G_CALLBACK(OnState), this);
  // GTK gives a window that is no longer active the backdrop look, then
  // tells: the look is decided again after it.
  g_signal_connect(win_, "notify::is-active", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer p) {
                     static_cast<Window*>(p)->ApplyActiveLook();
                   }),
                   this);
  g_signal_connect(win_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(win_, "destroy", G_CALLBACK(OnDestroy), this);
  g_signal_connect(win_, "focus-in-event", G_CALLBACK(OnFocusIn), this);
  g_signal_connect(win_, "focus-out-event", G_CALLBACK(OnFocusOut), this);
  g_signal_connect(win_, "button-press-event", G_CALLBACK(OnPress), this);
  g_signal_connect(win_, "realize", G_CALLBACK(OnRealize), this);

  if (opts_.Surface) {
    surface_ = std::make_unique<gtk::Surface>(b_, this, win_, content_, handler_, focusable);
    if (opts_.BackgroundColor) surface_->SetBackground(*opts_.BackgroundColor);
  }
  if (opts_.BackgroundColor) SetBackgroundColor(*opts_.BackgroundColor);
  ApplyGeometryHints();
  gtk_widget_show_all(overlay_);
  gtk_widget_show(box_);
  LayoutControls();
  RefreshMenuBar();
  b_->windows_.push_back(this);
  // Placed before the native window exists, so that it is made at its size.
  PlaceInitially();
  // Realised now, hidden: the X window id is there before the first show.
  gtk_widget_realize(win_);
  // Other connections (the video host's) parent into the id: it must exist
  // on the server, not only in this connection's output buffer.
  gdk_display_flush(gtk_widget_get_display(win_));
  if (opts_.FullScreen) {
    full_screen_ = true;
    gtk_window_fullscreen(gw);
  } else if (opts_.Maximized) {
    show_maximized_ = true;
    gtk_window_maximize(gw);
  }
}

Window::~Window() {
  if (surface_) surface_->Detach();
  if (!closed_ && win_) {
    // Ended without Close: no callback may run any more.
    Disconnect();
    closed_ = true;
    if (auto cancel = std::exchange(page_cancel_, {})) cancel();
    LeaveChildren();
    b_->Forget(this);
    gtk_widget_destroy(win_);
  }
}

void Window::LeaveChildren() {
  // GTK keeps the windows of a closed owner open; they must not reach it
  // through their families any more.
  for (Window* w : b_->windows_) {
    if (w->parent_ == this) w->parent_ = nullptr;
  }
}

int Window::ShownButtons() const {
  if (opts_.HideWindowButtons) return 0;
  bool min_box = opts_.Minimizable, max_box = opts_.Resizable && opts_.Maximizable;
  return !min_box && !max_box ? 1 : 3;
}

void Window::ApplyGeometryHints() {
  GdkGeometry g{};
  int mask = 0;
  if (min_.Width > 0 || min_.Height > 0) {
    g.min_width = static_cast<gint>(std::max<int64_t>(min_.Width, 1));
    g.min_height = static_cast<gint>(std::max<int64_t>(min_.Height, 1));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (max_.Width > 0 || max_.Height > 0) {
    g.max_width = static_cast<gint>(max_.Width > 0 ? max_.Width : G_MAXSHORT);
    g.max_height = static_cast<gint>(max_.Height > 0 ? max_.Height : G_MAXSHORT);
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (aspect_ > 0) {
    // The window manager keeps the ratio while the user resizes.
    g.min_aspect = g.max_aspect = aspect_;
    mask |= GDK_HINT_ASPECT;
  }
  gtk_window_set_geometry_hints(gtk_window(), nullptr, mask ? &g : nullptr, static_cast<GdkWindowHints>(mask));
}

void Window::PlaceInitially() {
  GtkWindow* gw = gtk_window();
  if (is_flyout()) {
    SizeContent(opts_.Width, opts_.Height);
    PlaceFlyout(*opts_.Flyout, {opts_.Width, opts_.Height});
    return;
  }
  int scale = std::max(1, gtk_widget_get_scale_factor(win_));
  if (opts_.StateBounds) {
    // Saved bounds are pixels.
    const platform::Rect& r = *opts_.StateBounds;
    SizeContent(r.Width / scale, r.Height / scale);
    gtk_window_move(gw, static_cast<int>(r.X / scale), static_cast<int>(r.Y / scale));
    return;
  }
  int w = static_cast<int>(std::max<int64_t>(opts_.Width, 1)), h = static_cast<int>(std::max<int64_t>(opts_.Height, 1));
  SizeContent(w, h);
  // The size asked is the outer one, but the frame is known only once the
  // window manager has framed the mapped window: the content is made smaller then.
  if (!opts_.UseContentSize && gtk_window_get_decorated(gw)) outer_asked_ = {w, h};
  if (opts_.Center) {
    GdkRectangle work = PrimaryWorkArea();
    gtk_window_move(gw, work.x + (work.width - w) / 2, work.y + (work.height - h) / 2);
  } else {
    gtk_window_move(gw, static_cast<int>(opts_.X), static_cast<int>(opts_.Y));
  }
}

void Window::SizeContent(int64_t w, int64_t h) {
  int cw = static_cast<int>(std::max<int64_t>(w, 1)), ch = static_cast<int>(std::max<int64_t>(h, 1));
  // A window the user may not resize takes the size its content asks for;
  // without a request GTK would give it its default 200 x 200.
  if (!gtk_window_get_resizable(gtk_window())) {
    gtk_widget_set_size_request(content_, cw, ch);
    gtk_window_resize(gtk_window(), cw, ch);
    return;
  }
  if (!gtk_widget_get_mapped(win_)) gtk_window_set_default_size(gtk_window(), cw, ch);
  gtk_window_resize(gtk_window(), cw, ch);
}

void Window::FitAskedOuterSize() {
  if (outer_asked_.Width <= 0 || !gtk_widget_get_mapped(win_)) return;
  // Measured only while the content has the size it was given: a maximised
  // or full-screen window, or one on its way back, sits in another frame (the
  // frame can still be the maximised one when the window state has changed).
  if (maximizedAsShown() || full_screen_) return;
  platform::Rect outer = Bounds(), inner = ContentBounds();
  if (inner.Width != outer_asked_.Width || inner.Height != outer_asked_.Height) return;
  int64_t dw = outer.Width - inner.Width, dh = outer.Height - inner.Height;
  if (dw <= 0 && dh <= 0) return;  // not framed yet
  platform::Size asked = std::exchange(outer_asked_, {});
  SizeContent(asked.Width - std::max<int64_t>(dw, 0), asked.Height - std::max<int64_t>(dh, 0));
}

void Window::FitAskedContentOrigin() {
  if (!content_asked_ || !gtk_widget_get_mapped(win_)) return;
  // Measured in the frame of the normal window only, as the outer size is.
  if (maximizedAsShown() || full_screen_) return;
  platform::Rect outer = Bounds(), inner = ContentBounds();
  int64_t fx = inner.X - outer.X, fy = inner.Y - outer.Y;
  if (fx <= 0 && fy <= 0) return;  // not framed yet
  platform::Point at = *std::exchange(content_asked_, std::nullopt);
  if (inner.X != at.X || inner.Y != at.Y) {
    gtk_window_move(gtk_window(), static_cast<int>(at.X - fx), static_cast<int>(at.Y - fy));
  }
}

void Window::LayoutControls() {
  if (closed_) return;
  bool shown_buttons = caption_box_ && !full_screen_ && ShownButtons() > 0;
  if (caption_box_) {
    gtk_widget_set_visible(caption_box_, shown_buttons);
    if (caption_native_) gtk_widget_set_visible(caption_native_, shown_buttons);
  }
  bool strips = opts_.Resizable && !full_screen_ && !maximizedAsShown();
  for (int e = 0; e < 4; ++e) {
    if (!edges_[e]) continue;
    gtk_widget_set_visible(edges_[e], strips);
  }
  if (edges_[kTop]) {
    // The top strip ends where the caption buttons begin.
    int end = shown_buttons ? static_cast<int>(kCaptionButtonWidth * ShownButtons()) : 0;
    gtk_widget_set_margin_end(edges_[kTop], end);
  }
  UpdateButtonGlyph();
}

void Window::UpdateButtons() {
  if (!caption_box_) return;
  int shown = ShownButtons();
  gtk_widget_set_visible(buttons_[0], shown == 3);
  gtk_widget_set_visible(buttons_[1], shown == 3);
  gtk_widget_set_visible(buttons_[2], shown >= 1);
  gtk_widget_set_sensitive(buttons_[0], opts_.Minimizable);
  gtk_widget_set_sensitive(buttons_[1], opts_.Resizable && opts_.Maximizable);
  gtk_widget_set_sensitive(buttons_[2], closable_);
}

void Window::CaptionChanged() {
  UpdateButtons();
  LayoutControls();
  if (HasCaptionBar()) handler_->TitleBarChanged();
}

void Window::SetMinimizable(bool on) {
  if (closed_) return;
  opts_.Minimizable = on;
  CaptionChanged();
}

void Window::SetMaximizable(bool on) {
  if (closed_) return;
  opts_.Maximizable = on;
  CaptionChanged();
}

void Window::UpdateButtonGlyph() {
  if (!buttons_[1]) return;
  const char* icon = maximizedAsShown() ? "window-restore-symbolic" : "window-maximize-symbolic";
  gtk_button_set_image(GTK_BUTTON(buttons_[1]), gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_MENU));
}

// ---- Callbacks ----

gboolean Window::OnConfigure(GtkWidget*, GdkEventConfigure* ev, gpointer p) {
  auto* w = static_cast<Window*>(p);
  if (w->closed_) return FALSE;
  gint x = ev->x, y = ev->y;
  if (GdkWindow* gdk = gtk_widget_get_window(w->win_)) gdk_window_get_origin(gdk, &x, &y);
  platform::Rect now{x, y, ev->width, ev->height};
  bool moved = !w->configured_ || now.X != w->last_.X || now.Y != w->last_.Y;
  bool resized = !w->configured_ || now.Width != w->last_.Width || now.Height != w->last_.Height;
  w->configured_ = true;
  w->last_ = now;
  w->FitAskedOuterSize();
  w->FitAskedContentOrigin();
  std::weak_ptr<Window*> alive = w->self_;
  if (moved) w->handler_->Moved();
  if (resized && !alive.expired() && !w->closed_) w->handler_->Resized();
  return FALSE;
}

gboolean Window::OnState(GtkWidget*, GdkEventWindowState* ev, gpointer p) {
  auto* w = static_cast<Window*>(p);
  if (w->closed_) return FALSE;
  std::weak_ptr<Window*> alive = w->self_;
  auto live = [&] { return !alive.expired() && !w->closed_; };
  const auto changed = ev->changed_mask;
  const auto state = ev->new_window_state;
  if (changed & GDK_WINDOW_STATE_ICONIFIED) {
    w->minimized_ = state & GDK_WINDOW_STATE_ICONIFIED;
    if (w->minimized_) {
      w->handler_->Minimized();
    } else {
      w->handler_->Restored();
    }
    if (!live()) return FALSE;
  }
  if (changed & GDK_WINDOW_STATE_MAXIMIZED) {
    w->maximized_ = state & GDK_WINDOW_STATE_MAXIMIZED;
    w->show_maximized_ = false;
    if (w->asked_maximized_ == w->maximized_) w->asked_maximized_.reset();
    w->LayoutControls();
    if (w->maximized_) {
      w->handler_->Maximized();
    } else {
      w->handler_->Unmaximized();
    }
    if (!live()) return FALSE;
  }
  if (changed & GDK_WINDOW_STATE_FULLSCREEN) {
    w->full_screen_ = state & GDK_WINDOW_STATE_FULLSCREEN;
    if (w->asked_full_screen_ == w->full_screen_) w->asked_full_screen_.reset();
    w->LayoutControls();
    if (w->full_screen_) {
      w->handler_->EnteredFullScreen();
    } else {
      w->handler_->LeftFullScreen();
    }
    if (!live()) return FALSE;
    if (w->HasCaptionBar()) w->handler_->TitleBarChanged();
  }
  return FALSE;
}

gboolean Window::OnDelete(GtkWidget*, GdkEvent*, gpointer p) {
  // The window manager's close request: the framework may refuse it.
  static_cast<Window*>(p)->Destroy(true);
  return TRUE;
}

void Window::Disconnect() {
  g_signal_handlers_disconnect_by_data(win_, this);
  for (GtkWidget* child : buttons_) {
    if (child) g_signal_handlers_disconnect_by_data(child, this);
  }
  for (GtkWidget* child : edges_) {
    if (child) g_signal_handlers_disconnect_by_data(child, this);
  }
}

void Window::OnDestroy(GtkWidget*, gpointer p) {
  auto* w = static_cast<Window*>(p);
  if (w->closed_) return;
  w->closed_ = true;
  // The rest of the destruction may emit more signals; none may reach this
  // object, which the handler may delete.
  w->Disconnect();
  if (w->surface_) w->surface_->Detach();
  if (w->page_) w->page_->Close();
  if (auto cancel = std::exchange(w->page_cancel_, {})) cancel();
  w->LeaveChildren();
  w->b_->Forget(w);
  // Last: the handler may destroy this object.
  w->handler_->Closed();
}

gboolean Window::OnFocusIn(GtkWidget*, GdkEvent*, gpointer p) {
  auto* w = static_cast<Window*>(p);
  if (w->closed_ || w->focused_) return FALSE;
  w->focused_ = true;
  // The owner of a focused flyout keeps looking active.
  for (Window* a = w->is_flyout() ? w->parent_ : nullptr; a; a = a->is_flyout() ? a->parent_ : nullptr) {
    a->ApplyActiveLook();
  }
  w->handler_->Focused();
  return FALSE;
}

gboolean Window::OnFocusOut(GtkWidget*, GdkEvent*, gpointer p) {
  auto* w = static_cast<Window*>(p);
  if (w->closed_ || !w->focused_) return FALSE;
  w->focused_ = false;
  if (w->is_flyout()) {
    // The owners look as their own focus says once the flyout lets it go.
    Later(w->self_, 0, [](Window* self) {
      for (Window* a = self->parent_; a; a = a->is_flyout() ? a->parent_ : nullptr) {
        auto& live = self->b_->windows_;
        if (std::find(live.begin(), live.end(), a) == live.end()) break;
        a->ApplyActiveLook();
      }
    });
  }
  bool check = w->is_flyout() && w->opts_.Flyout->Focusable && !w->flyout_check_queued_;
  if (check) {
    // The window that takes the focus learns it in the same burst of events;
    // a short wait lets it arrive before the family is looked at.
    w->flyout_check_queued_ = true;
    Later(w->self_, 50, [](Window* self) {
      self->flyout_check_queued_ = false;
      self->CheckFlyoutFocus();
    });
  }
  w->handler_->Blurred();
  return FALSE;
}

gboolean Window::OnPress(GtkWidget*, GdkEventButton* ev, gpointer p) {
  auto* w = static_cast<Window*>(p);
  if (ev->type == GDK_BUTTON_PRESS) {
    w->press_button_ = ev->button;
    w->press_x_ = static_cast<gint>(ev->x_root);
    w->press_y_ = static_cast<gint>(ev->y_root);
    w->press_time_ = ev->time;
  }
  return FALSE;
}

gboolean Window::OnEdgePress(GtkWidget* strip, GdkEventButton* ev, gpointer p) {
  auto* w = static_cast<Window*>(p);
  if (w->closed_ || ev->type != GDK_BUTTON_PRESS || ev->button != 1) return FALSE;
  int e = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(strip), "vesk-edge"));
  int64_t wide = gtk_widget_get_allocated_width(strip), high = gtk_widget_get_allocated_height(strip);
  bool buttons = w->caption_box_ && gtk_widget_get_visible(w->caption_box_);
  GdkWindowEdge edge;
  switch (e) {
    case kTop: {
      int at = TopEdgeAt(static_cast<int64_t>(ev->x), wide, kResizeCorner, buttons);
      edge = at < 0 ? GDK_WINDOW_EDGE_NORTH_WEST : at > 0 ? GDK_WINDOW_EDGE_NORTH_EAST : GDK_WINDOW_EDGE_NORTH;
      break;
    }
    case kBottom: {
      int at = TopEdgeAt(static_cast<int64_t>(ev->x), wide, kResizeCorner, false);
      edge = at < 0 ? GDK_WINDOW_EDGE_SOUTH_WEST : at > 0 ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_SOUTH;
      break;
    }
    case kLeft: {
      int at = TopEdgeAt(static_cast<int64_t>(ev->y), high, kResizeCorner, false);
      edge = at < 0 ? GDK_WINDOW_EDGE_NORTH_WEST : at > 0 ? GDK_WINDOW_EDGE_SOUTH_WEST : GDK_WINDOW_EDGE_WEST;
      break;
    }
    default: {
      int at = TopEdgeAt(static_cast<int64_t>(ev->y), high, kResizeCorner, false);
      edge = at < 0 ? GDK_WINDOW_EDGE_NORTH_EAST : at > 0 ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_EAST;
      break;
    }
  }
  gtk_window_begin_resize_drag(w->gtk_window(), edge, static_cast<gint>(ev->button), static_cast<gint>(ev->x_root),
                               static_cast<gint>(ev->y_root), ev->time);
  return TRUE;
}

void Window::OnRealize(GtkWidget*, gpointer p) { static_cast<Window*>(p)->ApplyInputShape(); }

gboolean Window::OnCaptionDraw(GtkWidget* w, cairo_t* cr, gpointer p) {
  auto* self = static_cast<Window*>(p);
  if (!self->closed_ && self->surface_) self->surface_->PaintKeptUnder(w, cr);
  return FALSE;  // the buttons draw over it
}

void Window::QueueCaptionDraw() {
  if (closed_ || !caption_native_ || !gtk_widget_get_visible(caption_native_)) return;
  gtk_widget_queue_draw(caption_native_);
}

void Window::OnCaptionRealize(GtkWidget* w, gpointer) {
  GdkWindow* gw = gtk_widget_get_window(w);
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
  gdk_window_ensure_native(gw);
  XClassHint hint{const_cast<char*>("caption"), const_cast<char*>("VeskCaption")};
  XSetClassHint(GDK_WINDOW_XDISPLAY(gw), GDK_WINDOW_XID(gw), &hint);
}

// ---- Ending ----

void Window::Destroy(bool ask) {
  if (closed_ || destroying_) return;
  if (ask) {
    std::weak_ptr<Window*> alive = self_;
    bool ok = handler_->ShouldClose();
    // The handler may have closed or destroyed the window itself.
    if (alive.expired() || closed_ || destroying_ || !ok) return;
  }
  destroying_ = true;
  Window* parent = opts_.Modal ? parent_ : nullptr;
  bool refocus = parent && IsFocused();
  if (refocus) {
    auto& live = b_->windows_;
    if (std::find(live.begin(), live.end(), parent) != live.end() && !parent->closed_ && parent->IsVisible() &&
        !parent->IsMinimized()) {
      parent->Focus();
    }
  }
  // Raises Closed from the destroy signal; this object may be gone after it.
  gtk_widget_destroy(win_);
}

void Window::Close() { Destroy(false); }

// ---- Geometry ----

platform::Rect Window::Bounds() {
  if (closed_) return {};
  GdkWindow* gdk = gtk_widget_get_window(win_);
  if (gdk && gtk_widget_get_mapped(win_)) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    // While the window manager is still building its frame the frame can be
    // smaller than the window inside it; the window is the answer then.
    if (r.width >= gdk_window_get_width(gdk) && r.height >= gdk_window_get_height(gdk)) {
      return {r.x, r.y, r.width, r.height};
    }
    gint x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    return {x, y, gdk_window_get_width(gdk), gdk_window_get_height(gdk)};
  }
  gint x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(gtk_window(), &x, &y);
  gtk_window_get_size(gtk_window(), &w, &h);
  return {x, y, w, h};
}

platform::Rect Window::ContentBounds() {
  if (closed_) return {};
  GdkWindow* gdk = gtk_widget_get_window(win_);
  if (gdk && gtk_widget_get_mapped(win_)) {
    gint x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    return {x, y, gdk_window_get_width(gdk), gdk_window_get_height(gdk)};
  }
  return Bounds();
}

void Window::SetBounds(platform::Rect r) {
  if (closed_) return;
  // A placed window is a normal one; the window manager would keep a
  // maximised window as it is and move it only once it is restored.
  bool was_maximized = std::exchange(show_maximized_, false) || IsMaximized();
  if (was_maximized) {
    asked_maximized_ = false;
    gtk_window_unmaximize(gtk_window());
  }
  outer_asked_ = {};
  content_asked_.reset();
  platform::Rect outer = Bounds(), inner = ContentBounds();
  int64_t dw = std::max<int64_t>(outer.Width - inner.Width, 0), dh = std::max<int64_t>(outer.Height - inner.Height, 0);
  gtk_window_move(gtk_window(), static_cast<int>(r.X), static_cast<int>(r.Y));
  if ((was_maximized || !gtk_widget_get_mapped(win_)) && gtk_window_get_decorated(gtk_window())) {
    // The maximised frame is not the normal one, and a hidden window has no
    // frame yet: the normal frame is taken out once the window is in it.
    SizeContent(r.Width, r.Height);
    outer_asked_ = {std::max<int64_t>(r.Width, 1), std::max<int64_t>(r.Height, 1)};
    return;
  }
  SizeContent(r.Width - dw, r.Height - dh);
}

void Window::SetContentBounds(platform::Rect r) {
  if (closed_) return;
  // A placed window is a normal one; the window manager would keep a
  // maximised window as it is and move it only once it is restored.
  if (std::exchange(show_maximized_, false) || IsMaximized()) {
    asked_maximized_ = false;
    gtk_window_unmaximize(gtk_window());
  }
  outer_asked_ = {};
  content_asked_.reset();
  platform::Rect outer = Bounds(), inner = ContentBounds();
  // GTK moves the frame; the client sits inside it by the frame's left and top.
  gtk_window_move(gtk_window(), static_cast<int>(r.X - (inner.X - outer.X)),
                  static_cast<int>(r.Y - (inner.Y - outer.Y)));
  SizeContent(r.Width, r.Height);
  // A hidden window has no frame yet: the content is moved to its place once
  // the window manager has framed it.
  if (!gtk_widget_get_mapped(win_) && gtk_window_get_decorated(gtk_window())) content_asked_ = {r.X, r.Y};
}

void Window::Center() {
  if (closed_) return;
  content_asked_.reset();
  platform::Rect b = Bounds();
  GdkRectangle work = WorkAreaAt(static_cast<int>(b.X + b.Width / 2), static_cast<int>(b.Y + b.Height / 2));
  gtk_window_move(gtk_window(), static_cast<int>(work.x + (work.width - b.Width) / 2),
                  static_cast<int>(work.y + (work.height - b.Height) / 2));
}

void Window::SetMinimumSize(platform::Size s) {
  if (closed_) return;
  min_ = s;
  ApplyGeometryHints();
}

void Window::SetMaximumSize(platform::Size s) {
  if (closed_) return;
  max_ = s;
  ApplyGeometryHints();
}

void Window::SetAspectRatio(double ratio) {
  if (closed_) return;
  aspect_ = std::isfinite(ratio) && ratio > 0 ? ratio : 0;
  ApplyGeometryHints();
}

platform::Rect Window::WindowStateBounds() {
  platform::Rect r = Bounds();
  int64_t scale = closed_ ? 1 : std::max(1, gtk_widget_get_scale_factor(win_));
  return {r.X * scale, r.Y * scale, r.Width * scale, r.Height * scale};
}

platform::Handle Window::Handle() {
  if (closed_) return 0;
  GdkWindow* gdk = gtk_widget_get_window(win_);
  if (!gdk) return 0;
  // The handle goes to other X connections (a video output making a child of
  // it), and GDK may not have sent the window's creation yet: one round trip
  // before the first hand-out makes the window exist on the server for them.
  if (!handle_on_server_) {
    gdk_display_sync(gdk_window_get_display(gdk));
    handle_on_server_ = true;
  }
  return static_cast<platform::Handle>(GDK_WINDOW_XID(gdk));
}

// ---- Visibility and state ----

bool Window::IsVisible() { return !closed_ && (gtk_widget_get_visible(win_) || (surface_ && surface_->show_held())); }

bool Window::HoldsShow() const {
  // A new window stays off the screen until its content has a frame.
  return surface_ && !surface_->drawn() && !gtk_widget_get_visible(win_);
}

bool Window::IsFocused() {
  bool focusable = is_flyout() ? opts_.Flyout->Focusable : opts_.Focusable;
  return focusable && !closed_ && gtk_window_is_active(gtk_window());
}

bool Window::IsMaximized() { return show_maximized_ || asked_maximized_.value_or(maximized_); }

void Window::ApplyStartupToken() {
  const std::string& token = b_->activation_token();
  if (!token.empty()) gtk_window_set_startup_id(gtk_window(), token.c_str());
}

void Window::Show() {
  if (closed_) return;
  bool focusable = is_flyout() ? opts_.Flyout->Focusable : opts_.Focusable;
  if (!focusable) {
    ShowInactive();
    return;
  }
  if (HoldsShow()) {
    surface_->HoldShow([this] { ShowNow(false); });
    return;
  }
  ShowNow(false);
}

void Window::ShowNow(bool inactive) {
  if (closed_) return;
  if (inactive) {
    GtkWindow* gw = gtk_window();
    bool on_map = gtk_window_get_focus_on_map(gw);
    gtk_window_set_focus_on_map(gw, FALSE);
    if (show_maximized_) gtk_window_maximize(gw);
    gtk_widget_show(win_);
    gtk_window_set_focus_on_map(gw, on_map);
    return;
  }
  ApplyStartupToken();
  if (show_maximized_) gtk_window_maximize(gtk_window());
  gtk_window_present(gtk_window());
}

void Window::ShowInactive() {
  if (closed_) return;
  if (HoldsShow()) {
    surface_->HoldShow([this] { ShowNow(true); });
    return;
  }
  ShowNow(true);
}

void Window::Hide() {
  if (closed_) return;
  if (surface_) surface_->CancelHeldShow();
  gtk_widget_hide(win_);
}

void Window::Focus() {
  if (closed_) return;
  bool focusable = is_flyout() ? opts_.Flyout->Focusable : opts_.Focusable;
  if (!focusable) {
    if (is_flyout()) Show();
    return;
  }
  if (minimized_) gtk_window_deiconify(gtk_window());
  ApplyStartupToken();
  gtk_window_present(gtk_window());
}

void Window::Minimize() {
  if (closed_) return;
  gtk_window_iconify(gtk_window());
}

void Window::Maximize() {
  if (closed_) return;
  // A hidden window keeps the request for its first show; GTK does the same
  // with a maximise of an unmapped window.
  if (!gtk_widget_get_visible(win_)) {
    show_maximized_ = true;
  } else if (gtk_window_get_resizable(gtk_window())) {
    // The window manager keeps a window of a fixed size as it is.
    asked_maximized_ = true;
  }
  gtk_window_maximize(gtk_window());
}

void Window::Unmaximize() {
  if (closed_) return;
  if (show_maximized_) {
    show_maximized_ = false;
    gtk_window_unmaximize(gtk_window());
    return;
  }
  if (IsMaximized()) {
    asked_maximized_ = false;
    gtk_window_unmaximize(gtk_window());
  }
}

void Window::SetFullScreen(bool on) {
  if (closed_ || on == IsFullScreen()) return;
  asked_full_screen_ = on;
  if (on) {
    gtk_window_fullscreen(gtk_window());
  } else {
    gtk_window_unfullscreen(gtk_window());
  }
}

void Window::TitleBarDoubleClicked() {
  if (closed_) return;
  if (IsMaximized()) {
    Unmaximize();
  } else if (opts_.Resizable && opts_.Maximizable) {
    Maximize();
  }
}

void Window::StartDrag() {
  if (closed_ || !gtk_widget_get_visible(win_)) return;
  gtk_window_begin_move_drag(gtk_window(), press_button_ ? static_cast<gint>(press_button_) : 1, press_x_, press_y_,
                             press_time_);
}

// ---- Appearance ----

void Window::SetTitle(const std::string& title) {
  if (closed_) return;
  gtk_window_set_title(gtk_window(), title.c_str());
}

// Spelt out: the X headers above define Status as a macro.
std::expected<void, Error> Window::SetIcon(const platform::Bytes& png) {
  if (closed_) return Fail(Error("vesk: the window is closed"));
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return Fail(Error("vesk: cannot read PNG icons"));
  GError* err = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &err) &&
            gdk_pixbuf_loader_close(loader, &err);
  GdkPixbuf* pix = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pix) {
    // The icon travels in one X property: a big image is scaled to 256 pixels.
    int w = gdk_pixbuf_get_width(pix), h = gdk_pixbuf_get_height(pix);
    if (w > 256 || h > 256) {
      double k = 256.0 / std::max(w, h);
      GdkPixbuf* small = gdk_pixbuf_scale_simple(pix, std::max(1, static_cast<int>(w * k)),
                                                 std::max(1, static_cast<int>(h * k)), GDK_INTERP_BILINEAR);
      if (small) {
        gtk_window_set_icon(gtk_window(), small);
        g_object_unref(small);
      }
    } else {
      gtk_window_set_icon(gtk_window(), pix);
    }
  }
  std::string why = err && err->message ? err->message : "not an image";
  if (err) g_error_free(err);
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  if (!pix) return Fail(Error("vesk: cannot set the window icon: " + why));
  return {};
}

void Window::SetBackgroundColor(platform::Color c) {
  if (closed_) return;
  if (page_) page_->SetBackgroundColor(platform::pageBackground(!opts_.Vibrancy.empty(), opts_.Transparent, false, c));
  if (css_) {
    gtk_style_context_remove_provider(gtk_widget_get_style_context(win_), GTK_STYLE_PROVIDER(css_));
    g_object_unref(css_);
  }
  css_ = gtk_css_provider_new();
  std::string css = fmt::format("* {{ background-color: rgba({}, {}, {}, {:.3f}); }}", c.R, c.G, c.B, c.A / 255.0);
  gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(win_), GTK_STYLE_PROVIDER(css_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void Window::SetAlwaysOnTop(bool on) {
  if (closed_) return;
  above_ = on;
  gtk_window_set_keep_above(gtk_window(), on);
}

void Window::SetSkipTaskbar(bool on) {
  if (closed_) return;
  gtk_window_set_skip_taskbar_hint(gtk_window(), on);
  gtk_window_set_skip_pager_hint(gtk_window(), on);
}

void Window::SetClosable(bool on) {
  if (closed_) return;
  closable_ = on;
  gtk_window_set_deletable(gtk_window(), on);
  UpdateButtons();
}

platform::TitleBar Window::TitleBar() {
  if (closed_ || !HasCaptionBar() || full_screen_) return {};
  int n = ShownButtons();
  if (n == 0) return {};
  int64_t height = opts_.TitleBarHeight > 0 ? opts_.TitleBarHeight : kCaptionButtonHeight;
  return {height, 0, kCaptionButtonWidth * n, height, 0, 0};
}

// ---- Flyouts and click-through ----

void Window::PlaceFlyout(const platform::Flyout& f, platform::Size size) {
  if (closed_ || !is_flyout()) return;
  opts_.Flyout = f;
  auto& live = b_->windows_;
  if (!parent_ || std::find(live.begin(), live.end(), parent_) == live.end() || parent_->closed_) return;
  platform::Rect origin = parent_->ContentBounds();
  platform::Rect anchor{origin.X + f.Anchor.X, origin.Y + f.Anchor.Y, std::max<int64_t>(f.Anchor.Width, 1),
                        std::max<int64_t>(f.Anchor.Height, 1)};
  GdkRectangle work = WorkAreaAt(static_cast<int>(anchor.X + anchor.Width / 2),
                                 static_cast<int>(anchor.Y + anchor.Height / 2));
  platform::FlyoutPlacement at = f.Place(anchor, size, {work.x, work.y, work.width, work.height});
  gtk_window_move(gtk_window(), static_cast<int>(at.X), static_cast<int>(at.Y));
  SizeContent(at.Width, at.Height);
}

void Window::CheckFlyoutFocus() {
  if (closed_ || !IsVisible()) return;
  for (Window* w : b_->windows_) {
    if (w->closed_) continue;
    // An open modal child keeps the flyout, whoever has the focus.
    if (w->parent_ == this && w->opts_.Modal && !w->destroying_) return;
    if (!gtk_window_is_active(w->gtk_window())) continue;
    for (Window* a = w; a; a = a->parent_) {
      if (a == this) return;  // the focus stayed with the flyout or a descendant
    }
  }
  Destroy(true);
}

void Window::SetIgnoreMouseEvents(bool on) {
  if (closed_) return;
  ignore_mouse_ = on;
  ApplyInputShape();
}

void Window::ApplyInputShape() {
  if (closed_) return;
  // Through the widget: GtkWindow sets its own input shape again on every
  // resize, and keeps the widget's in it.
  if (ignore_mouse_) {
    // An empty input shape: clicks fall through to the windows below.
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(win_, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(win_, nullptr);
  }
}

// ---- Active look ----

bool Window::FlyoutFocused() const {
  for (Window* w : b_->windows_) {
    if (w->closed_ || !w->is_flyout() || !w->focused_) continue;
    for (Window* a = w->parent_; a; a = a->is_flyout() ? a->parent_ : nullptr) {
      if (a == this) return true;
    }
  }
  return false;
}

void Window::ApplyActiveLook() {
  if (closed_) return;
  bool active = gtk_window_is_active(gtk_window()) || keep_active_ || FlyoutFocused();
  if (active) {
    gtk_widget_unset_state_flags(win_, GTK_STATE_FLAG_BACKDROP);
  } else {
    gtk_widget_set_state_flags(win_, GTK_STATE_FLAG_BACKDROP, FALSE);
  }
}

void Window::SetActiveAppearance(bool active) {
  if (closed_) return;
  keep_active_ = active;
  ApplyActiveLook();
}

// ---- Menus ----

void Window::SetMenu(const platform::Menu* menu) {
  if (closed_) return;
  if (menu) {
    menu_ = *menu;
  } else {
    menu_.reset();
  }
  RefreshMenuBar();
}

void Window::RefreshMenuBar() {
  if (closed_) return;
  if (menubar_) {
    gtk_widget_destroy(menubar_);
    menubar_ = nullptr;
  }
  // Windows that draw their own title bar, and flyouts, show no menu bar.
  if (opts_.Frameless || hidden_title_bar_ || is_flyout()) return;
  // A panel shows only a menu of its own.
  const platform::Menu* m = menu_ ? &*menu_ : opts_.Panel ? nullptr : b_->application_menu();
  if (!m || m->Items.empty()) return;
  menubar_ = gtk_menu_bar_new();
  std::weak_ptr<Window*> alive = self_;
  auto click = std::make_shared<std::function<void(int64_t)>>([alive](int64_t id) {
    if (auto s = alive.lock()) (*s)->MenuClicked(id);
  });
  FillMenu(GTK_MENU_SHELL(menubar_), *m, click);
  gtk_box_pack_start(GTK_BOX(box_), menubar_, FALSE, FALSE, 0);
  gtk_widget_show(menubar_);
}

void Window::UpdateMenuItem(const platform::MenuItem& item, bool in_application_menu) {
  if (closed_) return;
  // Only a change of the menu this window shows touches its bar.
  bool shown = menu_ ? menu_->Apply(item) : in_application_menu;
  if (!shown || !menubar_) return;
  if (!PatchMenu(GTK_MENU_SHELL(menubar_), item)) RefreshMenuBar();
}

void Window::MenuClicked(int64_t id) {
  if (closed_) return;
  handler_->MenuItemClicked(id);
}

}  // namespace vesk::gtk
