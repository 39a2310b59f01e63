// The child window that shows a framework window's native content: its size and
// scale, frame requests and the paint cycle, CPU frames through GDI or the
// window's compositor, frames held while the window is hidden, the cloak that
// keeps a new window invisible until its first frame, occlusion reports, the
// refresh rate and the background fills shown before the first frame.
//
// THREAD-SAFETY: UI thread only, except AwaitRefresh (any thread) and the
// composition wait of a reveal, which runs on its own task and touches no
// surface state.
// Lifetime: owned by its window; WM_DESTROY of the child unregisters it, after
// which queued work finds it gone and does nothing.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_SURFACE_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_SURFACE_WIN_H_

#include <windows.h>
#include <imm.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/internal/platform/input.h"
#include "framework/internal/platform/window.h"
#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/compositor_win.h"
#include "framework/internal/windows/surface_dm_win.h"
#include "framework/internal/windows/surface_input.h"
#include "framework/internal/windows/uia_com_win.h"

namespace vesk::windows {

class window;
class compositor;
class dropTarget;
class oleDragSource;
struct webLayer;

struct heldFrame {
  std::string pix;
  int64_t stride = 0, width = 0, height = 0;
};

class surface final : public messageTarget,
                      public platform::Surface,
                      public platform::PacedSurface,
                      public platform::RefreshSurface,
                      public platform::MaterialSurface,
                      public platform::OccludableSurface,
                      public platform::BackgroundSurface,
                      public platform::FirstFrameSurface {
 public:
  // The surface of |w|, or null when the child cannot be made.
  static std::unique_ptr<surface> create(window* w);
  ~surface() override;

  // platform::Surface and its capabilities.
  platform::SurfaceSize Size() override;
  void RequestFrame() override;
  void PresentPixels(std::string_view pixels, int64_t stride, int64_t width, int64_t height) override;
  double RefreshRate() override;
  platform::SurfaceNative Native() override;
  void FrameNow() override;
  void AwaitRefresh() override;
  bool ShowsMaterial() override;
  bool Occluded() override;
  void SetBackground(platform::Color c) override;
  void FirstFrame() override;
  void SetCursor(platform::Cursor c) override;
  void SetTextInput(const platform::TextInputState& state) override;
  void StartDataDrag(const platform::DragRequest& req) override;
  void CancelDataDrag() override;
  void UpdateAccessibility(const platform::AccessTree* tree) override;
  // Embedded web views (embedded_win.cpp).
  Result<platform::WebView*> NewWebView(const platform::WindowOptions& opts, platform::WindowHandler* handler) override;
  void PlaceWebViews(const std::vector<platform::WebViewPlacement>& placements) override;

  std::pair<LRESULT, bool> message(UINT msg, WPARAM wparam, LPARAM lparam) override;

  // Used by the window's own handling.
  void fit();
  // The surface's size or scale changed: the content is told and drawn again
  // at once, |width| × |height| being the new client size in pixels.
  void sizeChanged(int32_t width, int32_t height);
  void fillUncovered();
  void fillUnder();
  void paintHidden();
  void tellOcclusion();
  void uncloak();
  void drawHidden();
  bool unpainted() const;
  // Whether this surface is still the one registered under its handle.
  bool registered() const;
  // The only way events leave the surface: the content's answer, false once the
  // window has closed or for a key-up the tracker already lifted.
  bool send(const platform::SurfaceEvent& e);
  void cancelPress();
  void takeKeyboard();
  // A key-up for every key the content still sees held.
  void liftKeys();
  // Runs the menu command bound to the key, when the window has accelerators
  // and the command's edit role is |edit|: whether one ran.
  bool menuShortcut(uint32_t vk, bool edit);
  // Runs |fn| on this surface from the UI thread's queue, unless it is gone by then.
  void queue(void (surface::*fn)());

  HWND hwnd = nullptr;
  window* w = nullptr;
  HDC paintDC = nullptr;
  PAINTSTRUCT paint{};
  bool painting = false, now = false;
  std::unique_ptr<compositor> comp;
  bool gdiFailed = false, pixels = false, drawn = false, cloaked = false, hiddenFrame = false, revealing = false,
       out = false;
  std::unique_ptr<heldFrame> hiddenPix;
  platform::Color bg{};
  HBRUSH bgBrush = nullptr;

  // Input.
  bool tracking = false;
  int buttons = 0;
  platform::ClickCounter clicks;
  charJoiner chars;
  bool canceledUp = false;
  UINT ateUp = 0;
  bool keyTaken = false, menuRan = false, acted = false;
  platform::HeldKeys held;
  platform::Cursor cursor = 0;

  // Embedded web views (embedded_win.cpp): the layer, none until a view is
  // made; the last placements, for hit testing; the views in stacking order;
  // the view under the pointer and the one holding the mouse capture.
  std::shared_ptr<webLayer> layer;
  std::vector<platform::WebViewPlacement> placed;
  std::vector<window*> stacked;
  window* webHover = nullptr;
  window* webCapture = nullptr;
  window* webViewAt(double x, double y);
  bool forwardMouse(UINT msg, WPARAM wparam, LPARAM lparam);
  void mouseLeft();
  bool webCursor();

  // The registered OLE drop target; null when none.
  dropTarget* drops = nullptr;
  // The source of the data drag in progress; null when none.
  oleDragSource* dragging = nullptr;

  // The UI Automation provider, made on the first WM_GETOBJECT.
  std::unique_ptr<uiaWindow> access;

  // Touch-pad pan and zoom; null when the viewport could not be made.
  std::unique_ptr<dmViewport> dm;

  // Pen and touch.
  double pressure = 0;
  POINT pointerAt{};
  platform::TouchGesture touch;
  bool pointerMessage(UINT msg, WPARAM wparam);
  bool fingerMessage(UINT msg, WPARAM wparam, uint32_t time, double x, double y, double p);
  void sendFinger(UINT msg, WPARAM wparam, double x, double y, double p);
  bool leavesFinger(double x, double y);
  void sendTouch(std::vector<platform::SurfaceEvent> events, uint32_t time, double p);
  bool touchCaptureLost(uint16_t id);
  std::pair<platform::PointerKind, double> mouseDevice() const;

  // Input method.
  platform::TextInputState input;
  platform::RectF caret;
  bool ime = false, imeASCII = false;
  uint32_t candidates = 0;
  DWORD imeConversion = 0;
  std::optional<platform::TextRange> reconvert;
  platform::InputComposition clientComposition;
  void setIMEASCII(bool on);
  void placeIME();
  void composed(platform::SurfaceEvent e);
  LRESULT imeRequest(WPARAM wparam, LPARAM lparam);
  LRESULT imePosition(IMECHARPOSITION* pos);
  std::pair<bool, platform::RectF> imeCharBounds(int64_t index);

 private:
  explicit surface(window* owner) : w(owner) {}
  void cloak();
  void reveal();
  void setDIBits(HDC dc, const void* px, int64_t stride, int64_t width, int64_t height);
  void repaintNow();
  void destroyed();
  void pointer(platform::SurfaceEventKind kind, LPARAM lparam, int64_t button);
  std::pair<LRESULT, bool> inputMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  bool rawKey(platform::SurfaceEventKind kind, uint32_t vk, LPARAM lparam, platform::Key physical,
              platform::Modifiers m);
  void appKey(platform::Key key);
  std::pair<LRESULT, bool> imeMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  std::pair<LRESULT, bool> pointerInput(UINT msg, WPARAM wparam, LPARAM lparam);
  void imeNotify(DWORD action);
  // Stands for the surface in queued closures, which may run after it is gone.
  std::shared_ptr<surface*> self_ = std::make_shared<surface*>(this);
};

void registerSurfaceClass();
// The modifier keys held now: Shift 1, Ctrl 2, Alt 4, either Win key 8.
platform::Modifiers surfaceMods();
// The process-wide cursor of a cursor value, made on first use; null hides it.
HCURSOR cursorHandle(platform::Cursor value);

// The wait of a composed reveal: at least 8.33 ms, at most about 66.7 ms unless
// DwmFlush returns later. A variable so that tests can shorten or observe it.
extern std::function<void()> awaitComposition;

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_SURFACE_WIN_H_
