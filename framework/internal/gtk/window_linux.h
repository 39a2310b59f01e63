// One framework window over one GtkWindow: creation from the window options,
// the state callbacks, the window operations, the caption buttons and resize
// strips of a hidden title bar, and flyouts. UI thread only.
#ifndef FRAMEWORK_INTERNAL_GTK_WINDOW_LINUX_H_
#define FRAMEWORK_INTERNAL_GTK_WINDOW_LINUX_H_

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/internal/cdp/browser.h"
#include "framework/internal/gtk/gtk.h"
#include "framework/internal/gtk/surface_linux.h"

namespace vesk::gtk {

// Caption button sizes in DIPs.
inline constexpr int64_t kCaptionButtonWidth = 46;
inline constexpr int64_t kCaptionButtonHeight = 32;
// The resize strips along the edges of a window without a frame, and the
// corner zone at the ends of the top strip.
inline constexpr int64_t kResizeBorder = 8;
inline constexpr int64_t kResizeCorner = 16;

class Window : public platform::Window, public platform::WindowStateWindow, public platform::EditCommandWindow {
 public:
  static Result<std::unique_ptr<Window>> Make(Backend* b, const platform::WindowOptions& opts,
                                              platform::WindowHandler* handler);
  ~Window() override;

  platform::Rect Bounds() override;
  platform::Rect ContentBounds() override;
  void SetBounds(platform::Rect r) override;
  void SetContentBounds(platform::Rect r) override;
  void Center() override;
  bool IsMaximized() override;
  bool IsMinimized() override { return minimized_; }
  bool IsFullScreen() override { return asked_full_screen_.value_or(full_screen_); }
  bool IsVisible() override;
  bool IsFocused() override;
  bool IsAlwaysOnTop() override { return above_; }
  void Maximize() override;
  void Minimize() override;
  void Unmaximize() override;
  void SetFullScreen(bool on) override;
  void Show() override;
  void ShowInactive() override;
  void Hide() override;
  void Focus() override;
  void Close() override;
  void SetTitle(const std::string& title) override;
  Status SetIcon(const platform::Bytes& png) override;
  void SetBackgroundColor(platform::Color c) override;
  void SetActiveAppearance(bool active) override;
  void SetAlwaysOnTop(bool on) override;
  void SetSkipTaskbar(bool on) override;
  void SetIgnoreMouseEvents(bool on) override;
  void SetClosable(bool on) override;
  void SetMinimizable(bool on) override;
  void SetMaximizable(bool on) override;
  void SetMinimumSize(platform::Size s) override;
  void SetMaximumSize(platform::Size s) override;
  void SetAspectRatio(double ratio) override;
  platform::TitleBar TitleBar() override;
  void TitleBarDoubleClicked() override;
  void StartDrag() override;
  void PlaceFlyout(const platform::Flyout& f, platform::Size size) override;
  platform::Handle Handle() override;
  platform::Rect WindowStateBounds() override;
  platform::Surface* Surface() override { return surface_.get(); }
  void SetMenu(const platform::Menu* menu) override;

  // The page of a page window, a target of the back end's page engine; the
  // page operations do nothing for a native-content window.
  cdp::PageTarget* page() const { return page_.get(); }
  void LoadURL(const std::string& url) override;
  std::string URL() override { return page_ ? page_->URL() : ""; }
  void Reload(bool ignore_cache) override;
  void Eval(const std::string& script) override;
  void EditCommand(const std::string& command) override;
  void SetUserScripts(const std::vector<platform::UserScript>& scripts) override;

  // The menu bar shows the window's own menu, else the application menu.
  void RefreshMenuBar();
  // One menu item changed; |in_application_menu| says whether the
  // application menu holds it.
  void UpdateMenuItem(const platform::MenuItem& item, bool in_application_menu);
  // A chosen menu item, reported to the framework.
  void MenuClicked(int64_t id);
  // For tests: the menu bar, null without one.
  GtkWidget* menu_bar() const { return menubar_; }

  GtkWindow* gtk_window() const { return GTK_WINDOW(win_); }
  // What the content fills, below the menu bar: content positions are
  // relative to it.
  GtkWidget* content_widget() const { return content_; }
  Window* parent() const { return parent_; }
  bool is_flyout() const { return opts_.Flyout.has_value(); }
  bool closed() const { return closed_; }
  // The caption buttons' native child shows the content's new frame under it.
  void QueueCaptionDraw();
  bool modal() const { return opts_.Modal; }
  // Destroys the native window; |ask| first asks the framework (a close
  // request of the user or the window manager).
  void Destroy(bool ask);
  // For tests: the caption buttons (minimise, maximise, close; null without a
  // hidden title bar).
  GtkWidget* caption_button(int i) const { return buttons_[i]; }

 private:
  Window(Backend* b, const platform::WindowOptions& opts, platform::WindowHandler* handler);
  void Build();
  void PlaceInitially();
  void ApplyGeometryHints();
  void LayoutControls();
  void SizeContent(int64_t w, int64_t h);
  // Takes the window manager's frame out of the asked outer size, once the
  // frame is known.
  void FitAskedOuterSize();
  // Moves the content to the origin asked of a hidden window, once the
  // window manager's frame around it is known.
  void FitAskedContentOrigin();
  void UpdateButtonGlyph();
  void UpdateButtons();
  // After a change of the minimise or maximise ability.
  void CaptionChanged();
  void ApplyInputShape();
  void ApplyStartupToken();
  void CheckFlyoutFocus();
  void Disconnect();
  // The windows owned by this one forget it as it goes.
  void LeaveChildren();
  void ShowNow(bool inactive);
  // Keeps or drops the active look while the window has no focus.
  void ApplyActiveLook();
  // Whether one of this window's flyouts has the focus.
  bool FlyoutFocused() const;
  // Whether a show waits for the surface's first frame.
  bool HoldsShow() const;
  bool HasCaptionBar() const { return hidden_title_bar_; }
  int ShownButtons() const;

  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer);
  static gboolean OnState(GtkWidget*, GdkEventWindowState*, gpointer);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer);
  static void OnDestroy(GtkWidget*, gpointer);
  static gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer);
  static gboolean OnFocusOut(GtkWidget*, GdkEvent*, gpointer);
  static gboolean OnPress(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean OnEdgePress(GtkWidget*, GdkEventButton*, gpointer);
  static void OnRealize(GtkWidget*, gpointer);
  static void OnCaptionRealize(GtkWidget*, gpointer);
  static gboolean OnCaptionDraw(GtkWidget*, cairo_t*, gpointer);

  Backend* b_;
  platform::WindowOptions opts_;
  platform::WindowHandler* handler_;
  Window* parent_ = nullptr;
  GtkWidget* win_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menubar_ = nullptr;
  std::optional<platform::Menu> menu_;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* content_ = nullptr;
  GtkWidget* caption_box_ = nullptr;
  // The caption buttons' own native child window (class "VeskCaption"), so that
  // a native video window over the content can leave them above it or hide them.
  GtkWidget* caption_native_ = nullptr;
  GtkWidget* buttons_[3] = {nullptr, nullptr, nullptr};
  GtkWidget* edges_[4] = {nullptr, nullptr, nullptr, nullptr};  // top, bottom, left, right
  GtkCssProvider* css_ = nullptr;
  bool hidden_title_bar_ = false;
  bool closed_ = false, destroying_ = false;
  bool handle_on_server_ = false;  // the first Handle() made its round trip
  bool minimized_ = false, maximized_ = false, full_screen_ = false, focused_ = false;
  bool show_maximized_ = false;
  // A state asked of the window manager that it has not reported yet: what
  // the window will be, so that a second toggle undoes the first.
  std::optional<bool> asked_maximized_, asked_full_screen_;
  // Maximised as the frame and controls show it: reported, or kept for the
  // first show; a request not yet answered does not count here.
  bool maximizedAsShown() const { return show_maximized_ || maximized_; }
  bool above_ = false, ignore_mouse_ = false, closable_ = true;
  bool configured_ = false;
  platform::Rect last_{};  // last configured content rectangle
  // The outer size asked of a framed window without the content-size option,
  // until its frame is known; 0 x 0 when none is pending.
  platform::Size outer_asked_{};
  // The content origin asked of a framed window while it was hidden, until
  // its frame is known.
  std::optional<platform::Point> content_asked_;
  platform::Size min_{}, max_{};
  double aspect_ = 0;  // content width over height; 0 is free
  // The button press that StartDrag turns into a move.
  guint press_button_ = 0;
  gint press_x_ = 0, press_y_ = 0;
  guint32 press_time_ = 0;
  bool flyout_check_queued_ = false;
  bool keep_active_ = false;  // the framework asked for the active look
  // Alive while the window is: idles queued for it hold a weak share.
  std::unique_ptr<gtk::Surface> surface_;
  std::unique_ptr<cdp::PageTarget> page_;
  // Ends the context of the page's scheme requests.
  std::function<void()> page_cancel_;
  std::shared_ptr<Window*> self_;
};

}  // namespace vesk::gtk

#endif  // FRAMEWORK_INTERNAL_GTK_WINDOW_LINUX_H_
