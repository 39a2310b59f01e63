// The scripts a page window installs into every document before the
// document's own: the bridge script, which carries the window's configuration
// into the page script, and the title-bar script of windows that draw their
// own caption.
#ifndef FRAMEWORK_INTERNAL_BRIDGE_SCRIPT_H_
#define FRAMEWORK_INTERNAL_BRIDGE_SCRIPT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "framework/base/json_fields.h"

namespace vesk::bridge {

// The framework version pages are told.
inline constexpr std::string_view kVersion = "1.0.0-beta.13";

// Content size limits of a window that fits its page, in page pixels; 0 is
// no limit.
struct FitContent {
  double MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  friend bool operator==(const FitContent&, const FitContent&) = default;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Tagged("MinWidth", &FitContent::MinWidth, "minWidth"),
                      Tagged("MinHeight", &FitContent::MinHeight, "minHeight"),
                      Tagged("MaxWidth", &FitContent::MaxWidth, "maxWidth"),
                      Tagged("MaxHeight", &FitContent::MaxHeight, "maxHeight")};
  }
};

// Where a page posts its messages when it cannot post them directly.
struct IPC {
  std::vector<std::string> Schemes;
  std::string Path, Origin;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Tagged("Schemes", &IPC::Schemes, "schemes"), Tagged("Path", &IPC::Path, "path"),
                      Tagged("Origin", &IPC::Origin, "origin")};
  }
};

struct Config {
  std::string Platform;
  int64_t WindowID = 0;
  std::string Version, Secret, Locale, Dir;
  std::optional<FitContent> Fit;
  std::optional<IPC> Ipc;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Tagged("Platform", &Config::Platform, "platform"),
                      Tagged("WindowID", &Config::WindowID, "windowId"),
                      Tagged("Version", &Config::Version, "version"),
                      Tagged("Secret", &Config::Secret, "secret"),
                      Tagged("Locale", &Config::Locale, "locale"),
                      Tagged("Dir", &Config::Dir, "dir"),
                      Tagged("Fit", &Config::Fit, "fit,omitempty"),
                      Tagged("IPC", &Config::Ipc, "ipc,omitempty")};
  }
};

// The "vesk:locale" event's payload.
struct Locale {
  std::string Locale_, Dir;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Tagged("Locale", &Locale::Locale_, "locale"), Tagged("Dir", &Locale::Dir, "dir")};
  }
};

// The native title bar in page pixels.
struct TitleBar {
  double Height = 0, Left = 0, Right = 0, Bottom = 0, ControlsLeft = 0, ControlsRight = 0;
  friend bool operator==(const TitleBar&, const TitleBar&) = default;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Tagged("Height", &TitleBar::Height, "height"), Tagged("Left", &TitleBar::Left, "left"),
                      Tagged("Right", &TitleBar::Right, "right"), Tagged("Bottom", &TitleBar::Bottom, "bottom"),
                      Tagged("ControlsLeft", &TitleBar::ControlsLeft, "controlsLeft"),
                      Tagged("ControlsRight", &TitleBar::ControlsRight, "controlsRight")};
  }
};

// The page script's text, wrapped by Script.
std::string_view pageScript();

// |json| (compact, valid UTF-8) with "<", ">", "&", U+2028 and U+2029 as \u
// escapes: text that can sit in any script or HTML context.
std::string scriptSafe(std::string_view json);

// The whole bridge user script of one window.
std::string Script(const Config& config);

// Native title-bar geometry (window pixels) and the page zoom.
struct titleBarGeometry {
  int64_t Height = 0, Left = 0, Right = 0, Bottom = 0, ControlsLeft = 0, ControlsRight = 0;
};
// Page pixels: each value divided by |zoom|, a zoom of 0 or less counting as 1.
TitleBar pageTitleBar(const titleBarGeometry& g, double zoom);
// A document-creation script delivering one "vesk:title-bar" event.
std::string TitleBarScript(const titleBarGeometry& g, double zoom);

}  // namespace vesk::bridge

#endif  // FRAMEWORK_INTERNAL_BRIDGE_SCRIPT_H_
