// Saved window placements: the record kept per state key, its JSON form, and the
// arithmetic that puts a saved placement back into a window's native options
// (moved onto a display when the screens changed) and reads a native window's
// placement back out. The table's file and the per-window tracking live in the
// framework's window layer; everything here is pure.
#ifndef FRAMEWORK_INTERNAL_KEEPSTATE_KEEPSTATE_H_
#define FRAMEWORK_INTERNAL_KEEPSTATE_KEEPSTATE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/platform/platform.h"

namespace vesk::keepstate {

struct WindowState {
  // Normal (not maximised) outer geometry, device-independent pixels.
  int64_t X = 0, Y = 0, Width = 0, Height = 0;
  bool Maximized = false, FullScreen = false;
  // The outer rectangle in physical pixels as the native window reports it; 0
  // when it cannot.
  int64_t PixelX = 0, PixelY = 0, PixelWidth = 0, PixelHeight = 0;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

using Table = std::map<std::string, WindowState>;

// Loads and saves the placement table.
class WindowStateStore {
 public:
  virtual ~WindowStateStore() = default;
  virtual Result<Table> LoadWindowStates() = 0;
  virtual Status SaveWindowStates(const Table& table) = 0;
};

// The table as a JSON object, two-space indented; false and zero fields left out.
// Bytes of a key that are not UTF-8 are written as U+FFFD.
std::string EncodeTable(const Table& table);
// A text that is not a JSON object of placement objects fails. Entries with
// positions or sizes no screen has (non-positive sizes, beyond 32 bits) are
// dropped one by one.
Result<Table> DecodeTable(std::string_view text);

// What a window asked for at creation, for the development placements.
struct Asked {
  int64_t X = 0, Y = 0, Width = 0, Height = 0;
  bool Center = false, ContentSize = false, Maximized = false, FullScreen = false;
  friend bool operator==(const Asked&, const Asked&) = default;
};
struct DevRecord {
  Asked asked;
  WindowState state;
};
std::string EncodeDevRecords(const std::vector<DevRecord>& records);
// Anything but a JSON array of such records gives an empty list.
std::vector<DevRecord> DecodeDevRecords(std::string_view text);

// Puts the saved placement |e| (with a positive size) into |opts|. |restorer| is
// the back end's RestoreWindowState capability, or null.
void Restore(const WindowState& e, platform::WindowOptions& opts, const std::vector<platform::Display>& displays,
             platform::WindowStateBackend* restorer);

// The placement asked for by |opts| of a window that starts maximised or full
// screen: centred in the primary work area when Center is on.
WindowState Requested(const platform::WindowOptions& opts, const std::vector<platform::Display>& displays);

// |from| updated with the native window's placement. A maximised, full-screen or
// minimised window keeps its last normal geometry; a minimised one also keeps
// being maximised or full screen when it was.
WindowState Capture(WindowState from, platform::Window& w);

// The primary display, else the first; null without displays.
const platform::Display* Primary(const std::vector<platform::Display>& displays);

}  // namespace vesk::keepstate

#endif  // FRAMEWORK_INTERNAL_KEEPSTATE_KEEPSTATE_H_
