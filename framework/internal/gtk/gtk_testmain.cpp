// The test program of the GTK back end: starts one X server with openbox for
// the process and initialises the back end once (GTK cannot be initialised
// twice). "--child=<case>" runs one start-up case in a fresh process instead.
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/base/testing/temp_dir.h"
#include "framework/base/testing/x_server.h"
#include "framework/internal/gtk/testenv_test.h"

// Last: Xlib defines macros (Status) that the framework headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace vesk::gtk::testing {

namespace {

std::unique_ptr<Backend> g_backend;
RecordingApp g_app;
::Display* g_x = nullptr;
vesk::testing::XServer* g_server = nullptr;
// The page engine's profile: windows without content are page windows.
vesk::testing::TempDir* g_page_data = nullptr;

class XEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_server = new vesk::testing::XServer();
    vesk::testing::XServerOptions opts;
    opts.window_manager = true;
    g_server->Start(opts);
    g_x = XOpenDisplay(nullptr);
    ASSERT_NE(g_x, nullptr);
    g_page_data = new vesk::testing::TempDir("vesk-gtk-pages");
    ::setenv("XDG_DATA_HOME", g_page_data->path().c_str(), 1);
    g_backend = Backend::New();
    platform::AppOptions app;
    app.Name = "vesk-gtk-test";
    Status st = g_backend->Init(&g_app, app);
    ASSERT_TRUE(st.has_value()) << st.error().Message();
  }
  void TearDown() override {
    if (g_backend) g_backend->Exiting();
    if (g_x) XCloseDisplay(g_x);
    g_x = nullptr;
    // The back end stays: GTK keeps pointers to it until the process ends.
    if (g_server) g_server->Stop();
    delete g_page_data;
    g_page_data = nullptr;
  }
};

// Start-up cases that need a process whose GTK was never initialised.
int RunChild(const std::string& name) {
  if (name == "no_display") {
    ::unsetenv("DISPLAY");
  } else if (name == "bad_display") {
    ::setenv("DISPLAY", ":4093", 1);
  } else if (name == "locale") {
    // Prints the locale categories the back end leaves after a start under
    // the user's locale.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    auto b = Backend::New();
    RecordingApp app;
    Status init = b->Init(&app, {});
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    std::printf("init=%s\nnumeric=%s\nmessages=%s\n", init ? "ok" : init.error().Message().c_str(),
                numeric ? numeric : "", messages ? messages : "");
    return 0;
  } else {
    return 2;
  }
  auto b = Backend::New();
  RecordingApp app;
  Status init = b->Init(&app, {});
  Status run = b->Run();
  std::printf("init=%s\nrun=%s\n", init ? "ok" : init.error().Message().c_str(),
              run ? "ok" : run.error().Message().c_str());
  return 0;
}

}  // namespace

Backend& TheBackend() { return *g_backend; }
RecordingApp& TheApp() { return g_app; }
_XDisplay* X() { return g_x; }

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_backend->Step();
    // Our own connection sees what the window manager did meanwhile.
    XSync(g_x, False);
  }
  return true;
}

void Settle(std::chrono::milliseconds d) {
  auto deadline = std::chrono::steady_clock::now() + d;
  Pump([&] { return std::chrono::steady_clock::now() >= deadline; }, d + std::chrono::seconds(1));
}

int RecordingWindow::Count(const std::string& name) const {
  int n = 0;
  for (const std::string& e : events) n += e == name;
  return n;
}

std::vector<std::string> RecordingWindow::States() const {
  std::vector<std::string> out;
  for (const std::string& e : events) {
    if (e != "Moved" && e != "Resized") out.push_back(e);
  }
  return out;
}

std::vector<std::string> AtomList(unsigned long window, const char* property) {
  std::vector<std::string> out;
  Atom prop = XInternAtom(g_x, property, False);
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(g_x, window, prop, 0, 1024, False, XA_ATOM, &type, &format, &n, &after, &data) != Success) {
    return out;
  }
  if (data && format == 32) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < n; ++i) {
      char* name = XGetAtomName(g_x, atoms[i]);
      if (name) out.emplace_back(name);
      XFree(name);
    }
  }
  if (data) XFree(data);
  return out;
}

void ClickAt(int x, int y) {
  vesk::testing::RunProgram({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
  // GTK reacts to a click only on a widget the pointer has entered.
  Settle(std::chrono::milliseconds(100));
  vesk::testing::RunProgram({"xdotool", "click", "1"});
}

ScaleSettings::ScaleSettings() {
  owner_ = XCreateSimpleWindow(g_x, DefaultRootWindow(g_x), 0, 0, 1, 1, 0, 0, 0);
  Set(1);
  Atom selection = XInternAtom(g_x, "_XSETTINGS_S0", False);
  XSetSelectionOwner(g_x, selection, owner_, CurrentTime);
  XClientMessageEvent e{};
  e.type = ClientMessage;
  e.window = DefaultRootWindow(g_x);
  e.message_type = XInternAtom(g_x, "MANAGER", False);
  e.format = 32;
  e.data.l[0] = CurrentTime;
  e.data.l[1] = static_cast<long>(selection);
  e.data.l[2] = static_cast<long>(owner_);
  XSendEvent(g_x, DefaultRootWindow(g_x), False, StructureNotifyMask, reinterpret_cast<XEvent*>(&e));
  XSync(g_x, False);
}

ScaleSettings::~ScaleSettings() {
  XDestroyWindow(g_x, owner_);
  XSync(g_x, False);
}

void ScaleSettings::Set(int scale) {
  // One integer setting, in this machine's byte order.
  const std::string name = "Gdk/WindowScalingFactor";
  serial_++;
  std::string data;
  auto put32 = [&](uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
  const bool msb = htonl(1) == 1;
  data.push_back(msb ? 1 : 0);
  data.append(3, '\0');
  put32(serial_);
  put32(1);
  data.push_back(0);  // an integer
  data.push_back(0);
  const auto len = static_cast<uint16_t>(name.size());
  data.append(reinterpret_cast<const char*>(&len), 2);
  data += name;
  data.append((4 - name.size() % 4) % 4, '\0');
  put32(serial_);
  put32(static_cast<uint32_t>(scale));
  Atom prop = XInternAtom(g_x, "_XSETTINGS_SETTINGS", False);
  XChangeProperty(g_x, owner_, prop, prop, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
                  static_cast<int>(data.size()));
  XSync(g_x, False);
}

std::string SelfPath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

}  // namespace vesk::gtk::testing

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]).rfind("--child=", 0) == 0) {
    return vesk::gtk::testing::RunChild(std::string(argv[1]).substr(8));
  }
  // No dconf, no D-Bus, no accessibility bus: nothing outside the test's own
  // X server.
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GTK_THEME", "Adwaita", 1);
  // Compose sequences without an input-method daemon.
  ::setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new vesk::gtk::testing::XEnvironment);
  return RUN_ALL_TESTS();
}
