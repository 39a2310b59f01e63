/*
 * Links a window to the content drawn in it. attachContent fills a connection object with
 * callbacks into the window and hands it to the content, which sets its own hooks there, such as
 * Event and Changed. Native events enter through surfaceEvent and go on to routeEvent, which
 * offers them to the content before the window's own file-drop listeners. Repaints start in
 * Invalidate, which posts a task that calls Changed or requests a frame. Both sides share the
 * connection through conn_, which can be null, so its users test it first.
 */
#include <algorithm>
#include <cmath>

#include "framework/background.h"
#include "framework/base/misuse.h"
#include "framework/base/numbers.h"
#include "framework/locale.h"
#include "framework/main_loop.h"
#include "framework/modules.h"
#include "framework/window.h"

namespace vesk {

namespace {

using Weak = std::weak_ptr<Window>;

// The window when it still has its native window.
std::shared_ptr<Window> Live(const Weak& weak) {
  auto w = weak.lock();
  if (!w || !w->native()) return nullptr;
  return w;
}

// std::round takes halves away from zero: 1.5 gives 2 and -2.5 gives -3. NaN and the infinities
// become 0, because converting them to an integer is undefined.
int64_t RoundAway(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int64_t>(std::round(v));
}

}  // namespace

void Window::attachContent(const std::shared_ptr<Content>& content) {
  platform::Surface* surface = native_->Surface();
  if (!surface) {
    throw Misuse("vesk: the backend " + backend().Name() + " created no surface for the window's Content");
  }
  // The callbacks hold the window weakly. The window owns the connection through conn_, so a
  // strong reference in a callback would form a cycle and keep the window alive.
  Weak weak = weak_from_this();
  auto c = std::make_shared<surface::Conn>();
  c->Surface = surface;
  c->Window = weak;
  c->Menus = weak;
  c->Clipboard = backend().Clipboard();
  c->StartDrag = [weak] {
    if (auto w = Live(weak)) w->native()->StartDrag();
  };
  c->TitleBarDoubleClicked = [weak] {
    if (auto w = Live(weak)) w->native()->TitleBarDoubleClicked();
  };
  // Other windows leave ContentCorners empty, so a caller tests it before calling. The radius is
  // worked out at each call because the window's state can change after attaching.
  if (transparent_ && frameless_ && corner_radius_ > 0) {
    c->ContentCorners = [weak]() -> double {
      auto w = Live(weak);
      if (!w) return 0;
      platform::Window* n = w->native();
      if (n->CornerRadius() != 0 || n->IsMaximized() || n->IsFullScreen()) return 0;
      return static_cast<double>(w->corner_radius_);
    };
  }
  c->Escape = [weak] {
    auto w = weak.lock();
    return w && w->escape();
  };
  // Data drags from a window arrive with the clipboard and drag services.
  c->StartDataDrag = [weak](std::any payload, std::any local, std::any options, double x, double y) -> Status {
    auto w = weak.lock();
    if (!w) return Failf("vesk: window has been destroyed");
    const auto* data = std::any_cast<transfer::Data>(&payload);
    const auto* opts = std::any_cast<transfer::DragOptions>(&options);
    if (data == nullptr || opts == nullptr) return Failf("vesk: a data drag needs transfer data and drag options");
    std::shared_ptr<void> kept;
    // any_cast matches the exact type: a shared_ptr<void> is passed on as it is, while a
    // shared_ptr<int> or a plain value is wrapped in a shared std::any. An empty |local| leaves
    // |kept| null.
    if (auto* p = std::any_cast<std::shared_ptr<void>>(&local)) {
      kept = *p;
    } else if (local.has_value()) {
      kept = std::make_shared<std::any>(std::move(local));
    }
    return w->startDataDrag(*data, std::move(kept), *opts, x, y);
  };
  c->CancelDataDrag = [weak] {
    if (auto w = weak.lock()) w->cancelDataDrag();
  };
  c->IsDark = [] { return backend().Theme()->IsDark(); };
  c->Preferences = [] { return backend().Theme()->Preferences(); };
  c->Locale = [] { return App.Locale(); };
  c->Region = [] { return localeNow()->region; };
  c->RightToLeft = [] { return appRightToLeft(); };
  c->UIFont = [] { return backend().Theme()->UIFont(); };
  c->FontRendering = [] { return backend().Theme()->FontRendering(); };
  c->TitleBar = [weak]() -> platform::TitleBar {
    auto w = Live(weak);
    if (!w || !w->hidden_title_bar_) return {};
    return w->native()->TitleBar();
  };
  c->Active = [weak] {
    auto w = weak.lock();
    return w && w->active_;
  };
  // The shell call runs in the background and its result is posted back to the main thread. |done|
  // gets nullopt on success, and is dropped if the native window has gone by then.
  c->OpenURL = [weak](const std::string& url, std::function<void(std::optional<Error>)> done) {
    runInBackground([weak, url, done = std::move(done)] {
      Status st = Shell.OpenExternal(url);
      if (!done) return;
      std::optional<Error> err;
      if (!st) err = st.error();
      postMain([weak, done, err] {
        if (Live(weak)) done(err);
      });
    });
  };
  c->DevTools = dev_tools_;
  c->Invalidate = [weak] {
    if (auto w = weak.lock()) w->Invalidate();
  };
  c->Post = [weak](std::function<void()> fn) {
    postMain([weak, fn = std::move(fn)] {
      if (Live(weak)) fn();
    });
  };
  c->PostMain = [](std::function<void()> fn) { return postMain(std::move(fn)); };
  c->IsMainThread = [] { return backend().IsMainThread(); };
  c->Ready = [weak] {
    if (auto w = weak.lock()) w->readyToShow();
  };
  c->PopupMenu = [weak](const platform::Menu& menu, double x, double y, std::function<void(int64_t)> chosen) {
    platform::Point at{RoundAway(x), RoundAway(y)};
    // The menu is captured by value, since the caller's reference may have ended when the task
    // runs.
    postMain([weak, menu, at, chosen = std::move(chosen)] {
      auto w = Live(weak);
      if (!w) return;
      // Clicks come back through the window's handler by item id, before
      // PopupMenu returns. The popup's ids (1..N) are also the ids of the
      // first application-menu items, so they name the popup's items only
      // while it is open.
      std::function<void(const platform::Menu&)> note = [&](const platform::Menu& m) {
        for (const platform::MenuItem& item : m.Items) {
          if (chosen) w->popup_items_[item.ID] = chosen;
          if (item.Submenu) note(*item.Submenu);
        }
      };
      w->popup_items_.clear();
      note(menu);
      backend().PopupMenu(menu, w->native(), at);
      w->popup_items_.clear();
    });
  };
  c->PlaceWebViews = [weak](const std::vector<platform::WebViewPlacement>& placements) {
    if (auto w = Live(weak)) w->placeWebViews(placements);
  };
  // Stored before AttachContent runs, so an event or repaint that arises during attaching already
  // finds this connection.
  conn_ = c;
  if (flyout_ && fit_ && fit_->native) fit_->native(this, c.get());
  content->AttachContent(c);
}

void Window::Invalidate() {
  if (!content_) return;
  bool expected = false;
  // Calls made while a repaint is pending return here, so a burst of them posts one task.
  if (!invalidating_.compare_exchange_strong(expected, true)) return;
  Weak weak = weak_from_this();
  postMain([weak] {
    auto w = weak.lock();
    if (!w) return;
    // Cleared before Changed runs: an Invalidate made from inside Changed then posts a new repaint
    // instead of being lost.
    w->invalidating_ = false;
    std::shared_ptr<surface::Conn> c = w->conn_;
    if (!c || !w->native()) return;
    if (c->Changed) {
      c->Changed();
    } else if (c->Surface) {
      c->Surface->RequestFrame();
    }
  });
}

bool Window::surfaceEvent(const platform::SurfaceEvent& e) {
  // A handler may drop the last outside reference to the window. This one is declared before
  // |scope|, so it outlives the destructor that still uses the window.
  auto self = shared_from_this();
  if (e.Kind != platform::event_kind::kFrame) return routeEvent(e);
  // Framing only for the time of this call, whichever way it ends.
  struct framingScope {
    Window* w;
    bool before;
    ~framingScope() {
      w->framing_ = before;
      // A frame nested in another sees |before| as true and leaves the posting to the outermost
      // one. The show is settled in a posted task, after the frame has left the stack.
      if (before || !w->show_later_) return;
      Weak weak = w->weak_from_this();
      postMain([weak] {
        if (auto s = weak.lock()) s->settleShow();
      });
    }
  } scope{this, framing_};
  framing_ = true;
  return routeEvent(e);
}

bool Window::routeEvent(const platform::SurfaceEvent& e) {
  namespace kind = platform::event_kind;
  platform::DataDragEvent* drag = e.Drag;
  if (drag) resolveDataDrag(*drag);
  std::shared_ptr<surface::Conn> c = conn_;
  if (!c || !c->Event) return false;
  if (c->Event(e)) return true;
  if (drag) {
    if (e.Kind == kind::kDataDragOver || e.Kind == kind::kDataDrop) {
      const auto& formats = drag->Offer.Formats;
      bool files = drag->HasFiles ||
                   std::find(formats.begin(), formats.end(), transfer::kFileList) != formats.end();
      if (files) {
        // File drops ask for a copy, so a source that allows just a move ends with kNone and no
        // file event is sent.
        transfer::Operation op = transfer::Negotiate(drag->Offer, {{std::string(transfer::kFileList)}, transfer::kCopy});
        if (op == transfer::kNone) {
          drag->Operation = transfer::kNone;
          return false;
        }
        platform::SurfaceEvent fe;
        fe.X = e.X;
        fe.Y = e.Y;
        fe.Kind = kind::kFileDragOver;
        if (e.Kind == kind::kDataDrop) {
          fe.Kind = kind::kFileDrop;
          fe.Files = e.Files;
          if (fe.Files.empty()) {
            if (auto paths = drag->Data.Files()) fe.Files = std::move(*paths);
          }
          if (fe.Files.empty()) {
            drag->Operation = transfer::kNone;
            return false;
          }
        }
        // Set before the file event is sent and taken back below if nobody accepts it. |fe| has no
        // Drag, so the nested call takes the plain file path and cannot come back here.
        drag->Operation = op;
        drag->Formats = {std::string(transfer::kFileList)};
        if (surfaceEvent(fe)) return true;
      }
    } else if (e.Kind == kind::kDataDragLeft) {
      platform::SurfaceEvent left;
      left.Kind = kind::kFileDragLeft;
      // conn_ is read again because the content's handler, called above, may have closed the
      // window.
      if (auto now = conn_; now && now->Event) now->Event(left);
    }
    drag->Operation = transfer::kNone;
    return false;
  }
  if (e.Kind == platform::event_kind::kFileDragOver) return onFileDrop.len() > 0;
  if (e.Kind == platform::event_kind::kFileDrop) {
    if (onFileDrop.len() == 0) return false;
    FileDropEvent drop;
    drop.Paths = e.Files;
    // Coordinates lose their fraction towards zero: 10.9 becomes 10 and -3.7 becomes -3.
    drop.X = TruncInt64(e.X);
    drop.Y = TruncInt64(e.Y);
    onFileDrop.fire(drop);
    return true;
  }
  return false;
}

// Windows without a connection, and contents that left the hook empty, are skipped.
void contentThemeChanged() {
  for (const auto& w : Windows()) {
    auto c = w->conn();
    if (c && c->ThemeChanged) c->ThemeChanged();
  }
}

void contentLocaleChanged() {
  for (const auto& w : Windows()) {
    auto c = w->conn();
    if (c && c->LocaleChanged) c->LocaleChanged();
  }
}

}  // namespace vesk
