// The drawing surface of a native-content window on GTK: a GtkDrawingArea with
// its own X window over the whole client area. It turns GTK's draw cycle into
// frame requests, shows CPU frames through cairo, keeps the last frame in the
// X server (sending only what changed) for redraws and hidden windows, holds a new window back until its first frame, reports occlusion,
// waits for the display's refresh through the Present extension on a private
// xcb connection, and turns GDK input into surface events.
//
// THREAD-SAFETY: UI thread, except AwaitRefresh, which only its background
// caller runs.
#ifndef FRAMEWORK_INTERNAL_GTK_SURFACE_LINUX_H_
#define FRAMEWORK_INTERNAL_GTK_SURFACE_LINUX_H_

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/internal/gtk/gtk.h"
#include "framework/internal/platform/input.h"
#include "framework/internal/platform/window.h"

namespace vesk::gtk {

class Window;
class RefreshWaiter;

class Surface : public platform::Surface,
                public platform::RefreshSurface,
                public platform::PacedSurface,
                public platform::FirstFrameSurface,
                public platform::OccludableSurface,
                public platform::MaterialSurface,
                public platform::BackgroundSurface,
                public platform::DamageSurface {
 public:
  // |parent| is the container the drawing area fills; |toplevel| the window's
  // GtkWindow.
  Surface(Backend* b, Window* w, GtkWidget* toplevel, GtkWidget* parent, platform::WindowHandler* handler,
          bool focusable);
  ~Surface() override;

  platform::SurfaceSize Size() override;
  void RequestFrame() override;
  void PresentPixels(std::string_view pixels, int64_t stride, int64_t width, int64_t height) override;
  void PresentDamage(std::string_view pixels, int64_t stride, int64_t width, int64_t height,
                     const std::vector<platform::Rect>& changed) override;
  double RefreshRate() override;
  void SetCursor(platform::Cursor c) override;
  void SetTextInput(const platform::TextInputState& state) override;
  platform::SurfaceNative Native() override;
  void StartDataDrag(const platform::DragRequest& req) override;
  void CancelDataDrag() override;

  void AwaitRefresh() override;
  void FrameNow() override;
  void FirstFrame() override;
  bool Occluded() override;
  bool ShowsMaterial() override { return false; }
  void SetBackground(platform::Color c) override;

  // The window's show waits for the first frame, or |limit_ms| at the latest.
  void HoldShow(std::function<void()> show, guint limit_ms = 1000);
  bool show_held() const { return static_cast<bool>(held_show_); }
  void CancelHeldShow();
  // The window is being destroyed: no callback runs after this.
  void Detach();

  GtkWidget* widget() const { return area_; }
  bool drawn() const { return drawn_; }
  // For tests: bytes of the frame kept for redraws (stride × height).
  int64_t kept_width() const { return frame_w_; }
  int64_t kept_height() const { return frame_h_; }
  // For tests: whether the kept frame lives in the X server, and the device
  // pixels sent to it by the last present.
  bool kept_in_server() const { return frame_server_; }
  int64_t sent_pixels() const { return sent_; }
  // For tests: how often the refresh rate was asked of the X server.
  int64_t refresh_reads() const { return refresh_reads_; }
  // For tests: refresh waits that the X server ended with its report of the
  // refresh, rather than the bound or a close.
  int64_t refreshes_seen() const;
  // Paints the last frame as it lies under |w|, a native child window over
  // the drawing area: an X child is opaque, so it shows the content beneath
  // it by drawing it again.
  void PaintKeptUnder(GtkWidget* w, cairo_t* cr);

 private:
  bool Send(platform::SurfaceEvent e);
  double ReadRefreshRate();
  bool Unpainted();
  void DrawHidden();
  void DrawSoon();
  void TellOcclusion();
  void QueueOcclusion();
  void Reveal();
  // Copies the |changed| rectangles of the frame (all of it when null, or when
  // the kept frame cannot take a part) into the kept frame. False, with the
  // kept frame as it was, when no frame of that size can be made.
  bool KeepFrame(std::string_view pixels, int64_t stride, int64_t width, int64_t height,
                 const std::vector<platform::Rect>* changed);
  void Present(std::string_view pixels, int64_t stride, int64_t width, int64_t height,
               const std::vector<platform::Rect>* changed);
  void PaintKept(cairo_t* cr);
  void CancelPress();
  void Pointer(platform::SurfaceEventKind kind, double x, double y, guint state, int64_t button, int64_t clicks,
               GdkEvent* ev);
  void Key(GdkEventKey* ev, bool down);
  void TypeText(const std::string& text);
  void UpdateInputMethod();
  void Touch(GdkEventTouch* ev);

  static gboolean OnDraw(GtkWidget*, cairo_t*, gpointer);
  static void OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer);
  static void OnRealize(GtkWidget*, gpointer);
  static gboolean OnMap(GtkWidget*, GdkEvent*, gpointer);
  static gboolean OnConfigure(GtkWidget*, GdkEvent*, gpointer);
  static gboolean OnState(GtkWidget*, GdkEventWindowState*, gpointer);
  static gboolean OnButton(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion*, gpointer);
  static gboolean OnCrossing(GtkWidget*, GdkEventCrossing*, gpointer);
  static gboolean OnScroll(GtkWidget*, GdkEventScroll*, gpointer);
  static gboolean OnKey(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean OnFocus(GtkWidget*, GdkEventFocus*, gpointer);
  static gboolean OnGrabBroken(GtkWidget*, GdkEventGrabBroken*, gpointer);
  static gboolean OnTouch(GtkWidget*, GdkEventTouch*, gpointer);
  static gboolean OnDragMotion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void OnDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer);
  static gboolean OnDragDrop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void OnDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer);
  static void OnDragBegin(GtkWidget*, GdkDragContext*, gpointer);
  static void OnDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer);
  static gboolean OnDragFailed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer);
  static void OnDragEnd(GtkWidget*, GdkDragContext*, gpointer);
  void FillDragEvent(GdkDragContext* ctx, platform::DataDragEvent& d);
  void FinishDrop();
  void EndDrag(bool failed, bool escaped);
  static void OnCommit(GtkIMContext*, gchar*, gpointer);
  static void OnPlainCommit(GtkIMContext*, gchar*, gpointer);
  static void OnPlainPreedit(GtkIMContext*, gpointer);
  // Whether keys go to the plain context: an editor has the focus without the
  // input method.
  bool PlainTyping() const { return input_.Active && !im_on_; }
  void ResetPlain();
  static void OnPreeditChanged(GtkIMContext*, gpointer);
  static void OnPreeditEnd(GtkIMContext*, gpointer);
  static gboolean OnRetrieveSurrounding(GtkIMContext*, gpointer);
  static gboolean OnDeleteSurrounding(GtkIMContext*, gint, gint, gpointer);

  Backend* b_;
  Window* w_;
  GtkWidget* toplevel_;
  GtkWidget* area_;
  platform::WindowHandler* handler_;
  bool focusable_;
  bool detached_ = false;

  // Frames.
  cairo_t* cr_ = nullptr;  // the draw in progress
  bool presented_ = false;  // the draw in progress has shown a frame
  bool now_ = false;
  bool drawn_ = false;
  bool hidden_frame_ = false;
  bool soon_queued_ = false;
  // A frame asked for on another thread and passed to the main thread.
  std::atomic<bool> frame_forwarded_{false};
  bool out_ = false;
  bool occlusion_queued_ = false;
  cairo_surface_t* frame_ = nullptr;  // the last frame, for redraws
  int64_t frame_w_ = 0, frame_h_ = 0;
  bool frame_server_ = false;  // frame_ is an X pixmap, not client memory
  cairo_surface_t* staging_ = nullptr;  // the way of changed pixels into frame_
  int64_t sent_ = 0;
  // The refresh rate of the window's monitor: finding the monitor takes two
  // round trips to the X server, and the content asks on every present. Read
  // again after the window moves, and at least once a second.
  double refresh_rate_ = 0;
  std::optional<std::chrono::steady_clock::time_point> refresh_read_at_;
  int64_t refresh_reads_ = 0;
  std::optional<platform::Color> bg_;
  std::function<void()> held_show_;
  guint held_timer_ = 0;
  std::shared_ptr<RefreshWaiter> refresh_;

  // Input.
  unsigned buttons_ = 0;
  platform::ClickCounter clicks_;
  platform::HeldKeys held_;
  platform::TouchGesture touch_;
  std::vector<uint64_t> fingers_;  // the contacts of the gesture
  bool acted_ = false;
  std::vector<platform::KeyCode> down_codes_;  // for the repeat flag
  bool scrolling_ = false;
  platform::Cursor cursor_ = 0;

  // Data drags: the one started here, and the drop being read.
  struct OutDrag;
  std::unique_ptr<OutDrag> out_drag_;
  struct InDrop;
  std::unique_ptr<InDrop> in_drop_;
  std::vector<std::string> accepted_;  // formats the content took at the last motion
  transfer::Operation accepted_op_ = 0;
  bool leave_queued_ = false;

  // Input method.
  GtkIMContext* im_ = nullptr;
  bool im_on_ = false;
  bool preedit_ = false;
  // Dead keys and compose sequences for an editor the input method stays out
  // of (a password): the layout's own composing, which other systems do below
  // any input method.
  GtkIMContext* plain_ = nullptr;
  bool plain_pending_ = false;
  platform::TextInputState input_;
  platform::InputComposition composition_;

  std::shared_ptr<Surface*> self_;
};

// Pure helpers, exposed for their tests.

// The set-1 scan code and extended flag of an X key code (evdev code + 8);
// nullopt for codes without one.
struct ScanCode {
  uint8_t code = 0;
  bool extended = false;
  friend bool operator==(const ScanCode&, const ScanCode&) = default;
};
std::optional<ScanCode> ScanCodeForXKey(uint32_t x_keycode);
// The shared key of a GDK key value (at its base level); 0 when none.
platform::Key KeyForKeyval(guint keyval);
// Surface modifier bits of a GDK modifier state.
platform::Modifiers ModsOfState(guint state);
// The surface modifier bit a modifier key sets; 0 for other keys.
platform::Modifiers ModOfKeyval(guint keyval);
// The surface button of a GDK button: 0 left, 1 right, 2 middle; -1 for the
// others.
int64_t ButtonOfGdk(guint button);
// The scroll of one wheel notch in DIPs: (DX, DY) for a GDK scroll direction;
// nullopt for GDK_SCROLL_SMOOTH and unknown directions.
std::optional<std::pair<double, double>> NotchScroll(int direction, int64_t lines);
// The local paths of the "file:" URLs in a URI list; other lines, comments
// and URLs that do not decode are left out.
std::vector<std::string> FilesOfURIList(std::string_view list);
// Whether a frame of this size fits a buffer of |size| bytes: rows at least
// 4 × width bytes apart, stride × height within the buffer, a size above 0.
bool FrameFits(size_t size, int64_t stride, int64_t width, int64_t height);
// The CSS cursor name of a surface cursor value; null for the blank cursor (22)
// and the drawn ones (26 to 28).
const char* CursorName(platform::Cursor c);

}  // namespace vesk::gtk

#endif  // FRAMEWORK_INTERNAL_GTK_SURFACE_LINUX_H_
