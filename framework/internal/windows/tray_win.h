// Notification-area icons of the Windows back end. No part of this program
// makes one yet: the back end's table stays empty and the callbacks find
// nothing; the operations are here for the trays that are in it.
//
// THREAD-SAFETY: UI thread only. The tray menu runs a nested message loop.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_TRAY_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_TRAY_WIN_H_

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>

#include "framework/base/error.h"
#include "framework/internal/platform/types.h"
#include "framework/internal/platform/window.h"
#include "framework/internal/windows/tray.h"

namespace vesk::windows {

class Backend;

class trayHandler {
 public:
  virtual ~trayHandler() = default;
  virtual void Clicked() {}
  virtual void RightClicked() {}
  virtual void AppearanceChanged() {}
};

class tray {
 public:
  NOTIFYICONDATAW data(UINT extra) const;
  void add();
  void update();
  Status SetImage(const platform::Bytes& png, bool template_image);
  void SetTitle(const std::string&) {}
  void SetMenu(std::shared_ptr<const platform::Menu> m) { menu = std::move(m); }
  void PopUpMenu(const platform::Menu* m);
  std::optional<trayPlacement> menuPlacement();
  std::optional<RECT> rect();
  platform::Rect Bounds();
  void Destroy();

  Backend* b = nullptr;
  trayHandler* h = nullptr;
  uint32_t id = 0;
  HICON icon = nullptr;
  std::string tip;
  std::shared_ptr<const platform::Menu> menu;
  bool added = false, hidden = false;
  refusalLog refusals;
  std::string notification;
  bool temporary = false;
  HICON balloon = nullptr;
  bool dark = false;
  platform::Bytes image;
  bool templateImage = false, iconDark = false;
};

// An icon from PNG data at |size| pixels (0: the image's width).
Result<HICON> iconFromPNG(const platform::Bytes& png, uint32_t size);
// The application window's WM_APP + 3.
void trayMessage(Backend& b, uint32_t id, uint32_t msg);
void finishNotification(Backend& b, tray& t);
void traysAppearance(Backend& b);
// The registered "TaskbarCreated": every tray that is neither temporary nor hidden again.
void traysAgain(Backend& b);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_TRAY_WIN_H_
