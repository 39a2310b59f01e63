// An application handler that ignores every call, for benchmarks that drive a
// platform back end and its windows without an application on top.
#pragma once

#include <cstdint>
#include <string>

#include "framework/internal/platform/platform.h"

namespace vesk::bench {

struct NullAppHandler : vesk::platform::AppHandler {
  void Ready() override {}
  void Dispatch() override {}
  void Terminating() override {}
  void MenuItemClicked(int64_t) override {}
  void ThemeChanged() override {}
  void DisplaysChanged() override {}
  void LocaleChanged() override {}
  void PowerEvent(const std::string&) override {}
  void HotkeyPressed(int64_t) override {}
  void NotificationClicked(const std::string&) override {}
  void NetworkChanged(vesk::platform::NetworkStatus) override {}
};

}  // namespace vesk::bench
