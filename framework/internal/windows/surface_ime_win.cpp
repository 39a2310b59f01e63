// The surface's input-method support: enabling and detaching the input context,
// the ASCII mode of Latin-only inputs, placing the composition and candidate
// windows at the caret, compositions and results for a client or as events, and
// the input method's requests for positions and reconversion.
#include <algorithm>

#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/surface_ime.h"
#include "framework/internal/windows/surface_win.h"
#include "framework/internal/windows/wide.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {

constexpr UINT_PTR kTimerASCII = 6;
constexpr int kScopeDefault = 0, kScopeHalfwidthAlphanumeric = 40;

// The function is looked up at run time; where it is not found, the scope is left as it is.
void setScope(HWND hwnd, int scope) {
  if (auto fn = procAs<SetInputScopeProc>(findProc(SetInputScopeRec))) fn(hwnd, scope);
}

// The window's input context, released when the holder goes.
class imeContext {
 public:
  // The release needs the same window the context was taken from, so both are kept. Copying is
  // deleted because two holders would release one context twice.
  explicit imeContext(HWND hwnd) : hwnd_(hwnd), ctx_(ImmGetContextFn()(hwnd)) {}
  ~imeContext() {
    if (ctx_ != nullptr) ImmReleaseContextFn()(hwnd_, ctx_);
  }
  imeContext(const imeContext&) = delete;
  imeContext& operator=(const imeContext&) = delete;
  HIMC get() const { return ctx_; }

 private:
  HWND hwnd_;
  HIMC ctx_;
};

// Asks twice: with no buffer for the size in bytes, then for the text. Errors come back as
// negative numbers and end as an empty string, as does an empty composition. The smaller of the
// two sizes is used, so the read stays within the buffer.
std::string imeString(HIMC ctx, DWORD index) {
  const LONG size = ImmGetCompositionStringWFn()(ctx, index, nullptr, 0);
  if (size <= 0) return "";
  std::string bytes(static_cast<size_t>(size), '\0');
  const LONG got = ImmGetCompositionStringWFn()(ctx, index, bytes.data(), static_cast<DWORD>(size));
  if (got <= 0) return "";
  return imeText(bytes.data(), std::min<LONG>(got, size));
}

platform::SurfaceEvent ofKind(platform::SurfaceEventKind k) {
  platform::SurfaceEvent e;
  e.Kind = k;
  return e;
}

}  // namespace

void surface::imeNotify(DWORD action) {
  imeContext ctx(hwnd);
  if (ctx.get() != nullptr) ImmNotifyIMEFn()(ctx.get(), NI_COMPOSITIONSTR, action, 0);
}

// Applies a new input state in a fixed order: end the old client's composition, store the state,
// leave ASCII mode, attach or detach the context, then place the windows. Secure inputs and those
// that refuse an input method count as not wanting one.
void surface::SetTextInput(const platform::TextInputState& state) {
  const bool wanted = state.Active && !state.NoInputMethod && !state.Traits.Secure;
  const bool client_changed = state.Client != input.Client;
  // Runs while input still holds the old client. The pending reconversion range belongs to that
  // client's text and must not be applied to the next one.
  if (input.Active && client_changed) {
    clientComposition.Reset();
    imeNotify(CPS_CANCEL);
    reconvert.reset();
  }
  input = state;
  const bool ascii = wanted && latinKeyboard(state.Traits.Keyboard);
  // Comes before the context is detached below, because restoring the saved conversion mode needs
  // a context.
  if (!ascii) setIMEASCII(false);
  if (wanted != ime) {
    ime = wanted;
    if (wanted) {
      ImmAssociateContextExFn()(hwnd, nullptr, IACE_DEFAULT);
    } else {
      reconvert.reset();
      // The composition is completed first; once the window has no context, imeNotify finds none
      // and does nothing.
      imeNotify(CPS_COMPLETE);
      ImmAssociateContextExFn()(hwnd, nullptr, 0);
    }
  }
  // Setting a timer with the same id replaces one still pending, and setIMEASCII(false) kills it,
  // so leaving a Latin input in time withdraws the request.
  if (ascii && (!imeASCII || client_changed)) SetTimerFn()(hwnd, kTimerASCII, 10, nullptr);
  caret = state.Caret;
  if (wanted) placeIME();
}

void surface::setIMEASCII(bool on) {
  if (on) {
    // Turning the mode on is skipped unless this window has the focus; turning it off has no such
    // condition.
    if (GetFocusFn()() != hwnd) return;
  } else {
    KillTimerFn()(hwnd, kTimerASCII);
    if (!imeASCII) return;
    imeASCII = false;
    setScope(hwnd, kScopeDefault);
  }
  imeContext ctx(hwnd);
  if (ctx.get() == nullptr) return;
  DWORD conversion = 0, sentence = 0;
  if (!ImmGetConversionStatusFn()(ctx.get(), &conversion, &sentence)) return;
  if (on) {
    // The mode is saved only on the first switch. Saving again while ASCII mode is on would store
    // the ASCII setting, and the user's own mode could not be restored.
    if (!imeASCII) {
      imeConversion = conversion;
      imeASCII = true;
    }
    setScope(hwnd, kScopeHalfwidthAlphanumeric);
    // Clears just the native and full-width bits; the other conversion bits and the sentence mode
    // go back unchanged.
    conversion &= ~static_cast<DWORD>(IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE);
  } else {
    conversion = imeConversion;
  }
  ImmSetConversionStatusFn()(ctx.get(), conversion, sentence);
}

void surface::placeIME() {
  imeContext ctx(hwnd);
  if (ctx.get() == nullptr) return;
  const auto p = imeCaretPixels(dpiOf(w->hwnd), caret);
  COMPOSITIONFORM cf{};
  static_assert(sizeof(cf) == 28);
  cf.dwStyle = CFS_POINT;
  cf.ptCurrentPos = {p.x, p.y};
  ImmSetCompositionWindowFn()(ctx.get(), &cf);
  for (DWORD i = 0; i < 4; ++i) {
    // Candidate list 0 is placed even when not open, lists 1 to 3 only while their bit is set in
    // candidates.
    if (i != 0 && (candidates & (1u << i)) == 0) continue;
    CANDIDATEFORM f{};
    static_assert(sizeof(f) == 32);
    f.dwIndex = i;
    // The candidate window starts just under the caret and is kept off the excluded area, a strip
    // one pixel wide and as high as the caret.
    f.dwStyle = CFS_EXCLUDE;
    f.ptCurrentPos = {p.x, p.y + p.h};
    f.rcArea = {p.x, p.y, p.x + 1, p.y + p.h};
    ImmSetCandidateWindowFn()(ctx.get(), &f);
  }
}

// Delivers a result or a composition, to the client if there is one and otherwise as an event. A
// confirmed reconversion range is attached to the first delivery and cleared, so later text does
// not replace it again.
void surface::composed(platform::SurfaceEvent e) {
  if (reconvert) {
    e.Replace = true;
    e.From = reconvert->Start;
    e.To = reconvert->End;
    reconvert.reset();
  }
  platform::TextInputClient* client = input.Client;
  if (client == nullptr) {
    send(e);
    return;
  }
  std::optional<platform::TextRange> range;
  if (e.Replace) range = platform::TextRange{e.From, e.To};
  if (e.Kind == platform::event_kind::kTextInput) {
    auto pending = clientComposition.TakePending();
    // A reconversion range wins over the pending one.
    if (!range) range = pending;
    client->ReplaceText(range, e.Text);
    return;
  }
  clientComposition.Reset();
  // The event counts the caret in characters, while the marked text's selection is in UTF-16
  // units: a caret of 1 after U+1F600 becomes 2.
  const int64_t at = unitsOfChars(e.Text, e.Caret);
  client->SetMarkedText(range, e.Text, platform::TextRange{at, at});
}

std::pair<bool, platform::RectF> surface::imeCharBounds(int64_t index) {
  if (platform::TextInputClient* client = input.Client) {
    auto [marked, has] = client->MarkedRange();
    if (has) {
      // The index is held to the marked length: in marked text [5, 8), index 10 asks for the
      // bounds at 8.
      const int64_t at = marked.Start + std::min<int64_t>(marked.End - marked.Start, index);
      auto [rect, actual, ok] = client->BoundsForRange(platform::TextRange{at, at});
      (void)actual;
      if (ok) return {true, rect};
    }
  }
  // A caret rectangle of four zeros counts as not known, and imePosition then answers 0.
  const bool any = caret.X != 0 || caret.Y != 0 || caret.W != 0 || caret.H != 0;
  return {any, caret};
}

LRESULT surface::imePosition(IMECHARPOSITION* pos) {
  static_assert(sizeof(IMECHARPOSITION) == 36);
  if (pos == nullptr || pos->dwSize < sizeof(IMECHARPOSITION)) return 0;
  auto [ok, rect] = imeCharBounds(pos->dwCharPos);
  if (!ok) return 0;
  // The screen position of the client area's origin is added to the client coordinates, both for
  // the character and for the document rectangle.
  POINT origin{0, 0};
  RECT client{};
  if (!ClientToScreenFn()(hwnd, &origin) || !GetClientRectFn()(hwnd, &client)) return 0;
  const auto p = imeCaretPixels(dpiOf(w->hwnd), rect);
  pos->pt = {origin.x + p.x, origin.y + p.y};
  pos->cLineHeight = static_cast<UINT>(p.h);
  pos->rcDocument = {client.left + origin.x, client.top + origin.y, client.right + origin.x, client.bottom + origin.y};
  return 1;
}

// Answers position queries and the steps of reconversion. The text and selection are brought to
// UTF-16 units first, from the client's surrounding text or from input.Text, whose offsets are in
// characters.
LRESULT surface::imeRequest(WPARAM wparam, LPARAM lparam) {
  if (!input.Active) return 0;
  if (wparam == IMR_QUERYCHARPOSITION) return imePosition(reinterpret_cast<IMECHARPOSITION*>(lparam));
  if (wparam != IMR_RECONVERTSTRING && wparam != IMR_DOCUMENTFEED && wparam != IMR_CONFIRMRECONVERTSTRING) return 0;
  platform::TextInputClient* client = input.Client;
  platform::TextContext ctx;
  std::u16string units;
  int64_t start = 0, end = 0;
  if (client == nullptr) {
    units = u16(input.Text);
    start = unitsOfChars(input.Text, input.Start);
    end = unitsOfChars(input.Text, input.End);
  } else {
    ctx = platform::clientTextContext(client, 1024, 1024);
    units = u16(ctx.Text);
    start = ctx.SelectionStart;
    end = ctx.SelectionEnd;
  }
  // A selection made backwards has its start after its end, which writeReconvert would refuse.
  if (start > end) std::swap(start, end);
  auto* rs = reinterpret_cast<RECONVERTSTRING*>(lparam);
  static_assert(sizeof(RECONVERTSTRING) == kReconvertHeader);
  if (wparam == IMR_CONFIRMRECONVERTSTRING) {
    if (rs == nullptr || rs->dwSize < kReconvertHeader) return 0;
    const auto r = confirmedRange(rs->dwCompStrOffset, rs->dwCompStrLen, units.size());
    if (!r) return 0;
    if (client != nullptr) {
      // The confirmed units are turned back into the document's own offsets, and composed uses the
      // range with the next text delivered.
      reconvert = ctx.Range(platform::TextRange{r->from, r->to});
    } else {
      reconvert = platform::TextRange{charsInUnits(input.Text, r->from), charsInUnits(input.Text, r->to)};
    }
    return 1;
  }
  const uint32_t size = reconvertSize(units.size());
  // A null record asks for the size alone; the second request brings a buffer whose dwSize states
  // its capacity. It is read before writeReconvert overwrites that field.
  if (rs == nullptr) return size;
  if (rs->dwSize < size) return 0;
  return writeReconvert(rs, rs->dwSize, units, start, end);
}

// Returns the message result and whether the message was dealt with here. Notifications update the
// candidate state but still return false, like unknown messages.
std::pair<LRESULT, bool> surface::imeMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_IME_SETCONTEXT:
      // The content draws the composition itself.
      return {DefWindowProcWFn()(hwnd, msg, wparam, lparam & ~static_cast<LPARAM>(ISC_SHOWUICOMPOSITIONWINDOW)),
              true};
    case WM_IME_STARTCOMPOSITION:
      placeIME();
      return {0, true};
    case WM_IME_NOTIFY:
      if (wparam == IMN_CLOSECANDIDATE) {
        candidates &= ~static_cast<uint32_t>(lparam);
      } else if (wparam == IMN_OPENCANDIDATE && ime) {
        // Each bit stands for one candidate list; the mask keeps the four that placeIME walks.
        candidates |= static_cast<uint32_t>(lparam) & 0xF;
        placeIME();
      }
      return {0, false};
    case WM_IME_CHAR:
      // The result text is already delivered from WM_IME_COMPOSITION, so letting these characters
      // through could insert it twice.
      return {0, true};
    case WM_IME_COMPOSITION: {
      const HWND me_hwnd = hwnd;
      // Delivering text can destroy this surface, so the weak pointer is tested after each
      // delivery before a member is touched. The strings are read in the block below, which
      // releases the context before any delivery.
      std::weak_ptr<surface*> me = self_;
      std::string result, comp;
      int64_t cursor = 0;
      bool has_comp = false, cancel = false;
      {
        imeContext ctx(me_hwnd);
        if (ctx.get() == nullptr) return {0, true};
        if (lparam & GCS_RESULTSTR) result = imeString(ctx.get(), GCS_RESULTSTR);
        if (lparam & (GCS_COMPSTR | GCS_CURSORPOS)) {
          has_comp = true;
          comp = imeString(ctx.get(), GCS_COMPSTR);
          cursor = ImmGetCompositionStringWFn()(ctx.get(), GCS_CURSORPOS, nullptr, 0);
        }
        if ((lparam & (GCS_RESULTSTR | GCS_COMPSTR | GCS_CURSORPOS)) == 0)
          cancel = imeString(ctx.get(), GCS_COMPSTR).empty();
      }
      // The content may close the window from any of these calls.
      if (!result.empty()) {
        // One message can carry a result and a new composition; the result goes first because the
        // new composition follows it in the text.
        auto e = ofKind(platform::event_kind::kTextInput);
        e.Text = result;
        composed(e);
        if (me.expired()) return {0, true};
      }
      if (has_comp) {
        auto e = ofKind(platform::event_kind::kComposition);
        // The cursor is in units and may be a negative error code, so it is clamped to the
        // composition before being counted in characters.
        cursor = std::clamp<int64_t>(cursor, 0, platform::UTF16Length(comp));
        e.Caret = charsInUnits(comp, cursor);
        e.Text = comp;
        composed(e);
        if (me.expired()) return {0, true};
      }
      if (cancel) {
        if (input.Client != nullptr) {
          clientComposition.Cancel(input.Client);
        } else {
          send(ofKind(platform::event_kind::kComposition));
        }
        if (me.expired()) return {0, true};
      }
      // The deliveries above may have moved the caret.
      placeIME();
      return {0, true};
    }
    case WM_IME_ENDCOMPOSITION:
      candidates = 0;
      // A range confirmed but not used must not carry over into the next composition.
      reconvert.reset();
      if (input.Client != nullptr) {
        clientComposition.End(input.Client);
      } else {
        send(ofKind(platform::event_kind::kComposition));
      }
      return {0, true};
    case WM_IME_REQUEST:
      return {imeRequest(wparam, lparam), true};
    default:
      return {0, false};
  }
}

}  // namespace vesk::windows
