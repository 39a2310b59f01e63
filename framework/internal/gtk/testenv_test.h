// The shared fixture of the GTK back-end tests: one X server with a window
// manager and one initialised back end per test process, a recording
// application handler, window handlers that log their callbacks, and a bounded
// pump of the native loop.
#ifndef FRAMEWORK_INTERNAL_GTK_TESTENV_TEST_H_
#define FRAMEWORK_INTERNAL_GTK_TESTENV_TEST_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "framework/internal/gtk/gtk.h"

struct _XDisplay;

namespace vesk::gtk::testing {

struct RecordingApp : platform::AppHandler {
  void Ready() override { ready++; }
  void Dispatch() override {
    dispatches++;
    if (on_dispatch) on_dispatch();
  }
  void Terminating() override {}
  void MenuItemClicked(int64_t) override {}
  void ThemeChanged() override { theme_changes++; }
  void DisplaysChanged() override { display_changes++; }
  void LocaleChanged() override {}
  void PowerEvent(const std::string&) override {}
  void HotkeyPressed(int64_t) override {}
  void NotificationClicked(const std::string&) override {}
  void NetworkChanged(platform::NetworkStatus) override {}

  int ready = 0, dispatches = 0, theme_changes = 0, display_changes = 0;
  std::function<void()> on_dispatch;
};

// Logs every callback by name; ShouldClose answers |allow_close|.
struct RecordingWindow : platform::WindowHandler {
  bool ShouldClose() override {
    events.push_back("ShouldClose");
    return allow_close;
  }
  void Closed() override {
    events.push_back("Closed");
    if (on_closed) on_closed();
  }
  void Moved() override { events.push_back("Moved"); }
  void Resized() override { events.push_back("Resized"); }
  void Focused() override { events.push_back("Focused"); }
  void Blurred() override { events.push_back("Blurred"); }
  void Minimized() override { events.push_back("Minimized"); }
  void Maximized() override { events.push_back("Maximized"); }
  void Restored() override { events.push_back("Restored"); }
  void Unmaximized() override { events.push_back("Unmaximized"); }
  void EnteredFullScreen() override { events.push_back("EnteredFullScreen"); }
  void LeftFullScreen() override { events.push_back("LeftFullScreen"); }
  void TitleBarChanged() override { events.push_back("TitleBarChanged"); }
  void MenuItemClicked(int64_t id) override { clicked.push_back(id); }
  // The page callbacks of a page window.
  void NavigationCommitted(const std::string& url) override { events.push_back("NavigationCommitted " + url); }
  void LoadFinished() override { events.push_back("LoadFinished"); }
  void TitleChanged(const std::string& title) override { events.push_back("TitleChanged " + title); }
  void ClosedByPage() override { events.push_back("ClosedByPage"); }
  void MessageFrom(const platform::PageMessage& m) override { messages.push_back(m.Text); }
  platform::Window* NewWindow(const platform::NewWindowRequest& req) override {
    events.push_back("NewWindow " + req.URL);
    return open ? open(req) : nullptr;
  }

  int Count(const std::string& name) const;
  bool Saw(const std::string& name) const { return Count(name) > 0; }
  // The events without Moved and Resized, which the window manager sends as it likes.
  std::vector<std::string> States() const;

  bool allow_close = true;
  std::vector<std::string> events;
  std::vector<int64_t> clicked;  // menu item ids
  std::function<void()> on_closed;
  std::vector<std::string> messages;  // page messages
  std::function<platform::Window*(const platform::NewWindowRequest&)> open;
};

Backend& TheBackend();
RecordingApp& TheApp();
// A connection of the test's own to the X server, for reading what the
// window manager and other clients see.
_XDisplay* X();

// Runs the native loop until |done| holds, at most |limit|; whether it held.
bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Runs the native loop for about |d|, for events that may or may not come.
void Settle(std::chrono::milliseconds d = std::chrono::milliseconds(300));

// A property of an X window as a list of atom names (for _NET_WM_STATE).
std::vector<std::string> AtomList(unsigned long window, const char* property);
// Moves the pointer to the root point and clicks button 1 through XTEST.
void ClickAt(int x, int y);

// Acts as the desktop's settings manager (XSETTINGS) for as long as it
// lives, announcing the window scale GDK reads from it; gone, GDK goes back to
// its defaults.
class ScaleSettings {
 public:
  ScaleSettings();
  ~ScaleSettings();
  ScaleSettings(const ScaleSettings&) = delete;
  ScaleSettings& operator=(const ScaleSettings&) = delete;
  // Publishes |scale| as the window scaling factor.
  void Set(int scale);

 private:
  unsigned long owner_ = 0;
  unsigned serial_ = 0;
};

// The path of this test binary, for child runs.
std::string SelfPath();

}  // namespace vesk::gtk::testing

#endif  // FRAMEWORK_INTERNAL_GTK_TESTENV_TEST_H_
