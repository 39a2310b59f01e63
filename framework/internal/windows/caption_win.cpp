// Caption buttons and the top resize strip of windows with a hidden title bar,
// and the GDI helpers the owner-drawn menus share.
#include "framework/base/log.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/wide.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {
// Screen coordinates of a non-client mouse message, signed.
POINT pointOf(LPARAM lp) {
  // The cast to short keeps the sign: monitors left of or above the primary one have negative
  // coordinates, and 0xFFFF must read as -1, not 65535.
  return {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
}
}  // namespace

// The original bitmap is selected back first, because GDI does not delete a bitmap that is still
// selected into a device context. px points into bmp's memory and dies with it. Clearing the
// fields makes a second call harmless.
void bitmap::free() {
  if (dc != nullptr) {
    if (old != nullptr) SelectObjectFn()(dc, old);
    DeleteDCFn()(dc);
  }
  if (bmp != nullptr) DeleteObjectFn()(bmp);
  dc = nullptr, bmp = nullptr, old = nullptr, px = nullptr;
}

// The caller owns the result and must call free(). On failure whatever was made is released here.
// At 32 bits per pixel rows have no padding, so pixel (x, y) is px[y * width + x].
std::optional<bitmap> newBitmap(HDC like, int width, int height) {
  BITMAPINFO bi{};
  static_assert(sizeof(BITMAPINFOHEADER) == 40);
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bitmap b;
  void* bits = nullptr;
  b.bmp = CreateDIBSectionFn()(like, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (b.bmp == nullptr || bits == nullptr) {
    b.free();
    return std::nullopt;
  }
  b.px = static_cast<uint32_t*>(bits);
  b.dc = CreateCompatibleDCFn()(like);
  if (b.dc == nullptr) {
    b.free();
    return std::nullopt;
  }
  b.old = SelectObjectFn()(b.dc, b.bmp);
  return b;
}

// Greyscale antialiasing matters here: paint reads one byte per pixel as coverage, and ClearType
// would give each colour channel its own value.
HFONT createFont(int height, const wchar_t* face) {
  return CreateFontWFn()(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

// GDI quietly substitutes another face when the requested one is not installed, so a non-null font
// proves nothing. Selecting it and asking for the face name shows what was really chosen; the
// comparison ignores ASCII case.
bool fontFace(HFONT font, const wchar_t* name) {
  HDC dc = CreateCompatibleDCFn()(nullptr);
  if (dc == nullptr) return false;
  HGDIOBJ old = SelectObjectFn()(dc, font);
  wchar_t buf[64] = {};
  const int n = GetTextFaceWFn()(dc, 64, buf);
  SelectObjectFn()(dc, old);
  DeleteDCFn()(dc);
  if (n <= 0) return false;
  const auto got = utf16Decode({reinterpret_cast<const char16_t*>(buf), 64});
  const auto want = utf16Decode({reinterpret_cast<const char16_t*>(name), wcslen(name)});
  if (got.size() != want.size()) return false;
  auto lower = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (size_t i = 0; i < got.size(); ++i) {
    if (lower(got[i]) != lower(want[i])) return false;
  }
  return true;
}

namespace {

// Finds or makes the icon font for a DPI; the flag says whether the first choice was available and
// later picks the shade of red in colorsFor. The cache keeps the handle, so callers must not
// delete it.
std::pair<HFONT, bool> captionFace(Backend* b, UINT dpi) {
  if (auto it = b->captionFonts.find(dpi); it != b->captionFonts.end()) return it->second;
  // A negative height asks for the character height without internal leading. The 48 rounds to
  // nearest: at 120 DPI, (1200 + 48) / 96 gives 13.
  const int height = -static_cast<int>((int64_t{dpi} * kCaptionGlyphHeight + 48) / 96);
  HFONT f = createFont(height, L"Segoe Fluent Icons");
  bool fluent = true;
  if (f == nullptr || !fontFace(f, L"Segoe Fluent Icons")) {
    if (f != nullptr) DeleteObjectFn()(f);
    f = createFont(height, L"Segoe MDL2 Assets");
    fluent = false;
  }
  b->captionFonts[dpi] = {f, fluent};
  return {f, fluent};
}

}  // namespace

// Returns a bar the caller owns, or null if its child window cannot be made. The child starts with
// no size and hidden; layout gives it both place and pixels.
captionBar* captionBar::create(window* w) {
  std::unique_ptr<captionBar> c(new captionBar(w));
  // Windows without a redirection bitmap need a compositor of their own for
  // these pixels, which this back end does not have yet: both draw layered.
  c->buttons_ = createWindow(WS_EX_LAYERED, kClassCaption, "", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, w->hwnd);
  if (c->buttons_ == nullptr) {
    log::Print("vesk: cannot create the window controls of a window with a hidden title bar");
    return nullptr;
  }
  c->shown_ = w->shownButtons();
  // The map holds a plain pointer, so the entry must be gone before the bar is destroyed; the
  // destructor sees to that through forget.
  w->b->captions[c->buttons_] = c.get();
  return c.release();
}

captionBar::~captionBar() { forget(); }

void captionBar::forget() {
  if (buttons_ != nullptr) w_->b->captions.erase(buttons_);
}

void captionBar::setActive(bool on) {
  if (active_ == on) return;
  active_ = on;
  paint();
}

void captionBar::layout() {
  // A minimised window has no useful client area to place the buttons in, so the last layout is
  // kept.
  if (IsIconicFn()(w_->hwnd)) return;
  shown_ = w_->shownButtons();
  // The indexes refer to the list just replaced and must be brought into range before paint or
  // message uses them.
  std::tie(hot_, pressed_) = clampIndexes(hot_, pressed_, shown_.size());
  const auto m = captionSize(w_->opts.TitleBarHeight, dpiOf(w_->hwnd));
  const int64_t width = m.buttonW * static_cast<int64_t>(shown_.size());
  RECT client{};
  GetClientRectFn()(w_->hwnd, &client);
  const UINT show = (w_->fullScreen || width == 0) ? SWP_HIDEWINDOW : SWP_SHOWWINDOW;
  // The bar sits flush right: in a client 1200 pixels wide at 144 DPI, three buttons take 207 and
  // start at x = 993.
  SetWindowPosFn()(buttons_, HWND_TOP, toInt32(client.right - width), 0, toInt32(width), toInt32(m.buttonH),
                   show | SWP_NOACTIVATE);
  paint();
}

// Draws in two steps: the glyphs go white on black into a scratch bitmap, whose bytes then serve
// as coverage for mixing each button's colours into the output bitmap. That output replaces the
// child's whole content in one call.
void captionBar::paint() {
  const UINT dpi = dpiOf(w_->hwnd);
  const auto m = captionSize(w_->opts.TitleBarHeight, dpi);
  const int width = toInt32(m.buttonW * static_cast<int64_t>(shown_.size()));
  const int height = toInt32(m.buttonH);
  if (width < 1 || height < 1) return;
  HDC screen = GetDCFn()(nullptr);
  auto out = newBitmap(screen, width, height);
  auto glyphs = newBitmap(screen, width, height);
  // Every exit after this point must run finish, which releases the screen context and whichever
  // bitmaps exist.
  auto finish = [&] {
    if (out) out->free();
    if (glyphs) glyphs->free();
    ReleaseDCFn()(nullptr, screen);
  };
  if (!out || !glyphs) {
    finish();
    return;
  }
  const auto [font, fluent] = captionFace(w_->b, dpi);
  HGDIOBJ old_font = SelectObjectFn()(glyphs->dc, font);
  SetBkModeFn()(glyphs->dc, TRANSPARENT);
  SetTextColorFn()(glyphs->dc, RGB(255, 255, 255));
  const bool maximized = w_->IsMaximized();
  for (size_t i = 0; i < shown_.size(); ++i) {
    RECT cell{toInt32(m.buttonW * static_cast<int64_t>(i)), 0, toInt32(m.buttonW * static_cast<int64_t>(i + 1)),
              height};
    wchar_t glyph[2] = {static_cast<wchar_t>(glyphFor(shown_[i], maximized)), 0};
    DrawTextWFn()(glyphs->dc, glyph, 1, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  // GDI may batch drawing calls; the flush makes sure the glyphs are in memory before the loop
  // below reads the pixels directly.
  GdiFlushFn()();
  // The font is shared through the cache, so it is taken out before the context is deleted.
  SelectObjectFn()(glyphs->dc, old_font);
  // The window's own choice wins; any value other than the two names follows the back end's theme.
  const bool dark = w_->buttonsTheme == "dark" ? true : w_->buttonsTheme == "light" ? false : w_->b->isDark();
  for (size_t i = 0; i < shown_.size(); ++i) {
    buttonState s;
    s.enabled = w_->buttonEnabled(shown_[i]);
    s.hot = drawsHot(static_cast<int64_t>(i), hot_, pressed_);
    s.pressed = s.hot && pressed_ == static_cast<int64_t>(i);
    s.active = active_;
    const auto colors = colorsFor(shown_[i], s, dark, fluent);
    const int x0 = toInt32(m.buttonW * static_cast<int64_t>(i));
    const int x1 = toInt32(m.buttonW * static_cast<int64_t>(i + 1));
    for (int y = 0; y < height; ++y) {
      for (int x = x0; x < x1; ++x) {
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        // White text on zeroed pixels has equal colour channels, so the low byte alone is the
        // coverage.
        out->px[at] = combinePixel(static_cast<uint8_t>(glyphs->px[at] & 0xFF), colors);
      }
    }
  }
  // A copy is needed because the bitmap's memory is freed by finish.
  last_.assign(out->px, out->px + static_cast<size_t>(width) * static_cast<size_t>(height));
  SIZE size{width, height};
  POINT src{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // No destination point: the child stays where layout put it. A screen point
  // would be taken in the parent's client coordinates for a child window and
  // move it off by the parent's position.
  UpdateLayeredWindowFn()(buttons_, screen, nullptr, &size, out->dc, &src, 0, &blend, ULW_ALPHA);
  finish();
}

int64_t captionBar::buttonAtScreen(POINT pt) const {
  ScreenToClientFn()(buttons_, &pt);
  return buttonAt(pt.x, pt.y, captionSize(w_->opts.TitleBarHeight, dpiOf(w_->hwnd)), shown_.size());
}

void captionBar::click(int64_t i) {
  if (i < 0 || i >= static_cast<int64_t>(shown_.size())) return;
  const auto btn = shown_[static_cast<size_t>(i)];
  // The button may have been disabled between press and release, so it is checked again here.
  if (!w_->buttonEnabled(btn)) return;
  // The window may close from this: nothing of the bar is used afterwards.
  SendMessageWFn()(w_->hwnd, WM_SYSCOMMAND, sysCommandFor(btn, w_->IsMaximized()), 0);
}

// The second value says whether the message was handled. The hit test steers the rest: by
// answering with button codes it makes mouse input over enabled buttons arrive as non-client
// messages, whose positions are in screen coordinates.
std::pair<LRESULT, bool> captionBar::message(UINT msg, WPARAM, LPARAM lparam) {
  const POINT pt = pointOf(lparam);
  switch (msg) {
    case WM_NCHITTEST: {
      POINT p = pt;
      ScreenToClientFn()(buttons_, &p);
      const auto m = captionSize(w_->opts.TitleBarHeight, dpiOf(w_->hwnd));
      const bool minbox = w_->hasStyle(WS_MINIMIZEBOX), maxbox = w_->hasStyle(WS_MAXIMIZEBOX);
      return {captionHit(p.x, p.y, m, shown_, minbox, maxbox, w_->closable), true};
    }
    case WM_NCMOUSEMOVE: {
      int64_t i = buttonAtScreen(pt);
      // A disabled button counts as no button, so it does not light up.
      if (i >= 0 && !w_->buttonEnabled(shown_[static_cast<size_t>(i)])) i = -1;
      if (i != hot_) {
        hot_ = i;
        paint();
      }
      // A tracking request ends once its leave message is delivered. The flag avoids asking again
      // on each move and is cleared on leave, so the next entry asks anew.
      if (!tracking_) {
        TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE | TME_NONCLIENT, buttons_, 0};
        tracking_ = TrackMouseEventFn()(&t) != FALSE;
      }
      return {0, false};
    }
    case WM_NCLBUTTONDOWN:
    // A double click counts as a press, otherwise the second of two quick clicks would be lost.
    case WM_NCLBUTTONDBLCLK: {
      const int64_t i = buttonAtScreen(pt);
      if (i >= 0 && w_->buttonEnabled(shown_[static_cast<size_t>(i)])) {
        pressed_ = i;
        paint();
      }
      return {0, true};
    }
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCRBUTTONDBLCLK:
      return {0, true};
    case WM_NCLBUTTONUP: {
      const int64_t was = pressed_;
      // The press is cleared and painted before click runs, since click may destroy the bar. It
      // fires only if the release is over the button that was pressed.
      pressed_ = -1;
      paint();
      if (was >= 0 && buttonAtScreen(pt) == was) click(was);
      return {0, true};
    }
    case WM_NCMOUSELEAVE:
    case WM_MOUSELEAVE:
      tracking_ = false;
      // Leaving cancels the press as well, so a later release finds -1 and clicks nothing.
      pressed_ = hot_ = -1;
      paint();
      return {0, true};
    default:
      return {0, false};
  }
}

std::vector<captionButton> window::shownButtons() const {
  // The qualifier is required: inside the class the bare name finds this member, not the free
  // function. Styles are read at each call, so a changed style shows at the next layout.
  return windows::shownButtons(opts.HideWindowButtons, hasStyle(WS_MINIMIZEBOX), hasStyle(WS_MAXIMIZEBOX));
}

bool window::buttonEnabled(captionButton btn) const {
  return windows::buttonEnabled(btn, hasStyle(WS_MINIMIZEBOX), hasStyle(WS_MAXIMIZEBOX), closable);
}

platform::TitleBar window::TitleBar() {
  return titleBarFor(caption != nullptr, fullScreen, opts.TitleBarHeight, shownButtons().size());
}

void window::captionChanged() {
  // Layout comes first, so the handler is told once the controls are already in their new place.
  layoutControls();
  if (caption) raise(&platform::WindowHandler::TitleBarChanged);
}

void window::layoutControls() {
  // Both children are placed at the top of the z-order, so the one laid out last, the buttons,
  // ends up above the strip.
  layoutTopEdge();
  if (caption) caption->layout();
}

void window::newTopEdge() {
  // Only windows without a standard title bar get the strip, and flyouts do not. If creation
  // fails, topEdge stays null and layoutTopEdge does nothing.
  if (!(frameless || hiddenTitleBar) || isFlyout()) return;
  topEdge = createWindow(WS_EX_NOREDIRECTIONBITMAP | WS_EX_LAYERED, kClassCaption, "", WS_CHILD | WS_CLIPSIBLINGS,
                         0, 0, 0, 0, hwnd);
  if (topEdge == nullptr) return;
  // A layered window is not shown until its attributes are set, and full opacity does that here.
  SetLayeredWindowAttributesFn()(topEdge, 0, 255, LWA_ALPHA);
  b->topEdges[topEdge] = this;
}

namespace {
int64_t resizeBorder(UINT dpi) {
  if (auto fn = GetSystemMetricsForDpiOpt()) {
    const int64_t sum = int64_t{fn(SM_CXSIZEFRAME, dpi)} + fn(SM_CXPADDEDBORDER, dpi);
    // A sum of zero is treated as no answer from the system and leads to the fallback.
    if (sum != 0) return sum;
  }
  return resizeBorderFallback(dpi);
}
}  // namespace

void window::layoutTopEdge() {
  if (topEdge == nullptr || IsIconicFn()(hwnd)) return;
  RECT client{};
  GetClientRectFn()(hwnd, &client);
  const UINT dpi = dpiOf(hwnd);
  int64_t width = client.right - client.left;
  // The buttons are laid out after the strip: count those they will show.
  if (caption) width -= captionSize(opts.TitleBarHeight, dpi).buttonW * static_cast<int64_t>(shownButtons().size());
  // In a very narrow window the buttons can be wider than the client, which would make the width
  // negative.
  width = std::max<int64_t>(width, 0);
  // The strip exists for resizing, so it is hidden while the window is full screen or maximised or
  // has no sizing frame.
  const bool hide = fullScreen || IsMaximized() || !hasStyle(WS_THICKFRAME);
  SetWindowPosFn()(topEdge, HWND_TOP, 0, 0, toInt32(width), toInt32(resizeBorder(dpi)),
                   SWP_NOACTIVATE | (hide ? SWP_HIDEWINDOW : SWP_SHOWWINDOW));
}

std::pair<LRESULT, bool> window::topEdgeMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NCHITTEST: {
      POINT p = pointOf(lparam);
      // The strip starts at the client's left edge, so the window's client coordinates serve for
      // both widths.
      ScreenToClientFn()(hwnd, &p);
      RECT client{}, strip{};
      GetClientRectFn()(hwnd, &client);
      GetClientRectFn()(topEdge, &strip);
      return {topEdgeHit(p.x, strip.right - strip.left, client.right - client.left, dpiOf(hwnd)), true};
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      // The top-level window runs the sizing.
      return {SendMessageWFn()(hwnd, msg, wparam, lparam), true};
    default:
      return {0, false};
  }
}

}  // namespace vesk::windows
