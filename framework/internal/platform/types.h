// Plain records that cross the platform seam. They travel by value; a receiver
// that keeps one copies it. Positions and sizes are device-independent pixels
// (96 per inch) unless a field says pixels.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_TYPES_H_
#define FRAMEWORK_INTERNAL_PLATFORM_TYPES_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/error.h"

namespace vesk::platform {

using Handle = std::uintptr_t;
using Bytes = std::string;
using Duration = std::chrono::nanoseconds;

// The error of an operation this platform cannot do. Callers test it with
// IsUnsupported rather than by back end.
Error UnsupportedError();
bool IsUnsupported(const Error& e);
inline constexpr std::string_view kUnsupportedText = "not supported on this platform";

struct AppOptions {
  std::string Name;
  std::string ActivationPolicy;
  std::string DMABUFRenderer;
  bool Background = false;
};

struct PackageInfo {
  std::string Name;
  std::string Version;
  std::string Identifier;
};

struct Region {
  std::string Locale;
  int64_t FirstWeekday = -1;
  int64_t HourCycle = 0;
};

struct Point {
  int64_t X = 0;
  int64_t Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int64_t Width = 0;
  int64_t Height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int64_t X = 0;
  int64_t Y = 0;
  int64_t Width = 0;
  int64_t Height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct RectF {
  double X = 0;
  double Y = 0;
  double W = 0;
  double H = 0;
  friend bool operator==(const RectF&, const RectF&) = default;
};

struct Color {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

struct Display {
  int64_t ID = 0;
  std::string Label;
  Rect Bounds;
  Rect WorkArea;
  double ScaleFactor = 0;
  int Rotation = 0;
  bool Internal = false;
  bool Primary = false;
  friend bool operator==(const Display&, const Display&) = default;
};

using PointerAccuracy = uint8_t;

struct TouchConfig {
  double Slop = 0;
  double PagingSlop = 0;
  int64_t LongPress = 0;
  double MinFling = 0;
  double MaxFling = 0;
};

struct Preferences {
  Color Accent;
  bool ReduceMotion = false;
  bool ReduceTransparency = false;
  bool HighContrast = false;
  double TextScale = 0;
  PointerAccuracy Pointer = 0;
  PointerAccuracy AnyPointer = 0;
  bool NoHover = false;
  bool NoAnyHover = false;
  TouchConfig Touch;
};

struct FontRendering {
  std::string Antialias;
  std::string Hinting;
  std::string Subpixels;
};

struct NetworkStatus {
  bool Online = false;
  bool Metered = false;
  friend bool operator==(const NetworkStatus&, const NetworkStatus&) = default;
};

struct Texts {
  std::string OK, Cancel, Open, Save, SelectFolder, About, NotAFolder;
};

struct FileFilter {
  std::string Name;
  std::vector<std::string> Extensions;
  std::vector<std::string> MIMETypes;
};

struct OpenDialogOptions {
  std::string Title, DefaultPath, ButtonLabel, Message;
  std::vector<FileFilter> Filters;
  bool OpenFiles = false;
  bool OpenDirectories = false;
  bool Multiple = false;
  bool ShowHiddenFiles = false;
  bool CreateDirectories = false;
  bool TreatPackagesAsDirectories = false;
};

struct SaveDialogOptions {
  std::string Title, DefaultPath, ButtonLabel, Message, NameFieldLabel;
  std::vector<FileFilter> Filters;
  bool ShowHiddenFiles = false;
  bool CreateDirectories = false;
  bool TreatPackagesAsDirectories = false;
};

struct MessageBoxOptions {
  std::string Type, Title, Message, Detail;
  std::vector<std::string> Buttons;
  int64_t DefaultID = 0;
  int64_t CancelID = 0;
  std::vector<int64_t> DestructiveIDs;
  std::string CheckboxLabel;
  bool CheckboxChecked = false;
};

struct MessageBoxResult {
  int64_t Response = 0;
  bool CheckboxChecked = false;
};

struct Application {
  std::string Name, ID, Path;
};

struct AboutPanelOptions {
  std::string ApplicationName, ApplicationVersion, Version, Copyright, Credits;
};

struct JumpListTask {
  std::string Title, Description, Path;
  std::vector<std::string> Args;
  std::string WorkingDir, IconPath;
  int64_t IconIndex = 0;
};

struct JumpList {
  std::vector<JumpListTask> Tasks;
};

struct HotkeyOptions {
  std::string Name, Description;
};

using NotificationLevel = uint8_t;
using MediaCommand = uint32_t;
using FileWatchKind = uint8_t;
using SiteData = uint32_t;

struct NotificationSender {
  std::string ID, Name;
  Bytes Avatar;
};

struct Notification {
  std::string ID, Title, Subtitle, Body;
  bool Silent = false;
  NotificationLevel Level = 0;
  std::string Group;
  Bytes Image;
  std::optional<NotificationSender> Sender;
};

struct NowPlayingInfo {
  std::string Title, Artist, Album;
  std::vector<std::string> Artists;
  Bytes Artwork;
  platform::Duration Duration{};
  platform::Duration Position{};
  double Rate = 0;
  std::string State;
  MediaCommand Commands = 0;
};

// What the system knew about a watched target when it was added.
struct FileInfo {
  int64_t Size = 0;
  bool Directory = false;
  std::chrono::system_clock::time_point ModTime{};
};

struct FileWatchTarget {
  uint64_t ID = 0;
  std::string Path;
  bool Directory = false;
  FileInfo Info;
  bool Subtree = false;
};

struct FileWatchNotice {
  uint64_t Target = 0;
  FileWatchKind Kind = 0;
  std::string Name;
  std::optional<Error> Err;
};

struct SessionProxyConfig {
  std::string HTTPProxy, Username, Password;
};

struct DataStoreOptions {
  std::optional<SessionProxyConfig> Proxy;
  std::string ID;
  bool Ephemeral = false;
  std::string DataDir, CacheDir;
};

struct Cookie {
  std::string Name, Value, Domain, Path;
  std::chrono::system_clock::time_point Expires{};
  bool Secure = false;
  bool HTTPOnly = false;
  std::string SameSite;
};

struct CookieKey {
  std::string Name, Domain, Path;
};

struct BatteryStatus {
  double Level = 0;
  bool Charging = false;
  bool LowPower = false;
};

struct BarItem {
  std::string Title, Symbol;
  Bytes Icon;
  std::function<void()> OnClick;
};

struct ShareRequest {
  std::string Text, URL;
  std::vector<std::string> Paths;
  double X = 0;
  double Y = 0;
};

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_TYPES_H_
