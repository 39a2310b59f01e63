// The one flat record in which a native surface reports input and notifications
// to its content, with the key codes, modifier bits and edit-command names that
// travel in it. A kind byte says which fields matter; the others stay zero.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_SURFACE_EVENT_H_
#define FRAMEWORK_INTERNAL_PLATFORM_SURFACE_EVENT_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::platform {

class WebView;
struct DataDragEvent;

using SurfaceEventKind = uint8_t;
namespace event_kind {
inline constexpr SurfaceEventKind kFrame = 0;
inline constexpr SurfaceEventKind kSurfaceChanged = 1;
inline constexpr SurfaceEventKind kPointerMove = 2;
inline constexpr SurfaceEventKind kPointerDown = 3;
inline constexpr SurfaceEventKind kPointerUp = 4;
inline constexpr SurfaceEventKind kPressCancelled = 5;
inline constexpr SurfaceEventKind kPointerLeft = 6;
inline constexpr SurfaceEventKind kScroll = 7;
inline constexpr SurfaceEventKind kZoom = 8;
inline constexpr SurfaceEventKind kKeyDown = 9;
inline constexpr SurfaceEventKind kKeyUp = 10;
inline constexpr SurfaceEventKind kModifiersChanged = 11;
inline constexpr SurfaceEventKind kRawKeyDown = 12;
inline constexpr SurfaceEventKind kRawKeyUp = 13;
inline constexpr SurfaceEventKind kTextInput = 14;
inline constexpr SurfaceEventKind kComposition = 15;
inline constexpr SurfaceEventKind kFocusGained = 16;
inline constexpr SurfaceEventKind kFocusLost = 17;
inline constexpr SurfaceEventKind kEditCommand = 18;
inline constexpr SurfaceEventKind kEditCommandEnabled = 19;
inline constexpr SurfaceEventKind kFileDragOver = 20;
inline constexpr SurfaceEventKind kFileDragLeft = 21;
inline constexpr SurfaceEventKind kFileDrop = 22;
inline constexpr SurfaceEventKind kAccessibilityRequested = 23;
inline constexpr SurfaceEventKind kAccessibilityAction = 24;
inline constexpr SurfaceEventKind kShown = 25;
inline constexpr SurfaceEventKind kHidden = 26;
inline constexpr SurfaceEventKind kDataDragOver = 27;
inline constexpr SurfaceEventKind kDataDragLeft = 28;
inline constexpr SurfaceEventKind kDataDrop = 29;
inline constexpr SurfaceEventKind kParkRenderer = 30;
inline constexpr SurfaceEventKind kWebViewPress = 31;
inline constexpr SurfaceEventKind kWebViewTabOut = 32;
inline constexpr SurfaceEventKind kLowMemory = 33;
inline constexpr SurfaceEventKind kFingerDown = 38;
inline constexpr SurfaceEventKind kFingerMove = 39;
inline constexpr SurfaceEventKind kFingerUp = 40;
inline constexpr SurfaceEventKind kFingerCancel = 41;
inline constexpr SurfaceEventKind kDragAreaQuery = 42;
}  // namespace event_kind

using Key = uint16_t;
using KeyCode = uint16_t;
using Modifiers = uint8_t;
using ScrollPhase = uint8_t;
using PointerKind = uint8_t;
using AccessActionKind = uint8_t;

namespace key {
inline constexpr Key kNone = 0;
inline constexpr Key kEnter = 1;
inline constexpr Key kEscape = 2;
inline constexpr Key kBackspace = 3;
inline constexpr Key kTab = 4;
inline constexpr Key kSpace = 5;
inline constexpr Key kDelete = 6;
inline constexpr Key kInsert = 7;
inline constexpr Key kHome = 8;
inline constexpr Key kEnd = 9;
inline constexpr Key kPageUp = 10;
inline constexpr Key kPageDown = 11;
inline constexpr Key kLeft = 12;
inline constexpr Key kRight = 13;
inline constexpr Key kUp = 14;
inline constexpr Key kDown = 15;
inline constexpr Key kF1 = 16;  // F1 to F12 are 16 to 27.
inline constexpr Key kF12 = 27;
inline constexpr Key kMinus = 28;
inline constexpr Key kEquals = 29;
inline constexpr Key kComma = 30;
inline constexpr Key kPeriod = 31;
inline constexpr Key kSlash = 32;
inline constexpr Key kSemicolon = 33;     // OEM 1
inline constexpr Key kQuote = 34;         // OEM 7
inline constexpr Key kLeftBracket = 35;   // OEM 4
inline constexpr Key kRightBracket = 36;  // OEM 6
inline constexpr Key kBackslash = 37;     // OEM 5
inline constexpr Key kGrave = 38;         // OEM 3
inline constexpr Key kContextMenu = 39;
inline constexpr Key kDigit0 = 40;  // digits 0 to 9 are 40 to 49.
inline constexpr Key kDigit9 = 49;
inline constexpr Key kA = 50;  // letters A to Z are 50 to 75.
inline constexpr Key kZ = 75;
inline constexpr Key kBrowserBack = 76;
inline constexpr Key kBrowserForward = 77;

constexpr Key Function(int n) { return static_cast<Key>(kF1 + n - 1); }  // n in 1..12
constexpr Key Digit(int d) { return static_cast<Key>(kDigit0 + d); }
constexpr Key Letter(char c) { return static_cast<Key>(kA + (c >= 'a' ? c - 'a' : c - 'A')); }
}  // namespace key

namespace modifier {
inline constexpr Modifiers kShift = 1;
inline constexpr Modifiers kCtrl = 2;
inline constexpr Modifiers kAlt = 4;
inline constexpr Modifiers kWin = 8;
}  // namespace modifier

// The key at a scan-code position (set 1, not extended) on a US layout, or 0 when
// the position is none of the 47 mapped ones. Extended codes never map.
Key PhysicalKeyForScanCode(uint32_t scan_code, bool extended);

// The edit commands that menus, shortcuts and editors exchange by name.
inline constexpr std::array<std::string_view, 8> kEditCommands = {
    "undo", "redo", "cut", "copy", "paste", "pasteAndMatchStyle", "delete", "selectAll"};
bool IsEditCommand(std::string_view name);

struct SurfaceEvent {
  SurfaceEventKind Kind = 0;
  double X = 0;
  double Y = 0;
  int64_t Button = 0;
  int64_t Clicks = 0;
  double DX = 0;
  double DY = 0;
  bool Precise = false;
  bool Momentum = false;
  bool Swipe = false;
  ScrollPhase Phase = 0;
  double Scale = 0;
  double Rotation = 0;
  PointerKind Pointer = 0;
  double Pressure = 0;
  double Width = 0;
  double Height = 0;
  platform::Key Key = 0;
  platform::Key PhysicalKey = 0;
  KeyCode Code = 0;
  Modifiers Mods = 0;
  bool Repeat = false;
  // Key down only; points into the sender's memory and is valid during the call.
  bool* Handled = nullptr;
  std::string Text;
  int64_t Caret = 0;
  bool Replace = false;
  int64_t From = 0;
  int64_t To = 0;
  std::vector<std::string> Files;
  // Valid only during the call, like Handled.
  DataDragEvent* Drag = nullptr;
  uint64_t ID = 0;
  AccessActionKind Action = 0;
  platform::WebView* WebView = nullptr;
  bool Canceled = false;
  bool Touch = false;
  double TouchTime = 0;
  double FrameTime = 0;
  bool Paced = false;
};

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_SURFACE_EVENT_H_
