#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "framework/base/log.h"
#include "framework/base/numbers.h"
#include "framework/base/str_util.h"
#include "framework/base/testing/image_encode.h"
#include "framework/base/testing/peer_process.h"
#include "framework/base/testing/png_testutil.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/base/testing/x_server.h"
#include "framework/internal/text/testing/fonts.h"

// Last: Xlib defines words such as None and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Status
#undef Bool

namespace orvan::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// xdotool with |args|; its output without the last newline.
std::string Xdo(const std::vector<std::string>& args, std::chrono::milliseconds limit = 10s) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out = vesk::testing::RunProgram(argv, "", limit).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// True once |done| holds, polling every 50 ms for at most |limit|.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// A resident size of |pid| in KiB from /proc/PID/status ("VmRSS", "RssAnon");
// 0 when unknown.
[[maybe_unused]] long ResidentKiB(pid_t pid, const std::string& field) {
  const std::string status = vesk::testing::ReadProcFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find(field + ":");
  if (at == std::string::npos) return 0;
  const std::string_view rest = vesk::TrimSpace(std::string_view(status).substr(at + field.size() + 1));
  return vesk::ParseIntPrefix<long>(rest, nullptr).value_or(0);
}

// The window |win| (an id as xdotool prints it) as straight RGBA; empty when
// it cannot be read.
vesk::testing::RGBAImage Grab(const std::string& display, const std::string& win) {
  vesk::testing::RGBAImage out;
  ::Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return out;
  const ::Window w = static_cast<::Window>(vesk::ParseIntPrefix<unsigned long>(win, nullptr).value_or(0));
  XWindowAttributes at{};
  if (w != 0 && XGetWindowAttributes(d, w, &at) && at.width > 0 && at.height > 0) {
    if (XImage* img = XGetImage(d, w, 0, 0, at.width, at.height, AllPlanes, ZPixmap)) {
      out.w = at.width;
      out.h = at.height;
      out.pix.resize(size_t(out.w) * size_t(out.h) * 4);
      for (int y = 0; y < at.height; ++y) {
        for (int x = 0; x < at.width; ++x) {
          const unsigned long p = XGetPixel(img, x, y);
          uint8_t* q = &out.pix[(size_t(y) * size_t(out.w) + size_t(x)) * 4];
          q[0] = (p >> 16) & 0xff;
          q[1] = (p >> 8) & 0xff;
          q[2] = p & 0xff;
          q[3] = 255;
        }
      }
      XDestroyImage(img);
    }
  }
  XCloseDisplay(d);
  return out;
}

// One picture for every item, a colour with a light bar, so the golden shows
// that covers landed.
std::string Cover() {
  vesk::testing::PNGDesc d;
  d.w = 80;
  d.h = 120;
  d.color = 2;
  d.samples.resize(size_t(d.w) * d.h * 3);
  for (int y = 0; y < d.h; ++y) {
    for (int x = 0; x < d.w; ++x) {
      const bool bar = y >= 50 && y < 62 && x >= 10 && x < 70;
      uint8_t* p = &d.samples[(size_t(y) * d.w + x) * 3];
      p[0] = bar ? 240 : 64;
      p[1] = bar ? 240 : 120;
      p[2] = bar ? 230 : 196;
    }
  }
  const auto png = vesk::testing::EncodePNG(d);
  return std::string(png.begin(), png.end());
}

// Started where it cannot run, the program's last word is the framework's error
// as the framework worded it, and it ends with status 1.
TEST(EndToEnd, AStartThatCannotRunLogsTheFrameworkErrorAndEnds) {
  vesk::testing::TempDir home("orvan-e2e-nodisplay");
  const fs::path h = home.path();
  fs::create_directories(h / "run");
  fs::permissions(h / "run", fs::perms::owner_all);
  // No display for the desktop back end; standard error joins the output.
  const vesk::testing::ProgramResult r = vesk::testing::RunProgram(
      {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + h.string(),
       "XDG_CONFIG_HOME=" + (h / "config").string(), "XDG_DATA_HOME=" + (h / "data").string(),
       "XDG_CACHE_HOME=" + (h / "cache").string(), "XDG_RUNTIME_DIR=" + (h / "run").string(), "VESK_PLATFORM=gtk",
       "sh", "-c", "exec \"$0\" 2>&1", ORVAN_BINARY},
      "", 20s);
  EXPECT_EQ(r.status, 1) << r.out;
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  const std::string last = out.substr(out.rfind('\n') + 1);
  // The line is the local date and time, then the text.
  const size_t date_end = last.find(' ');
  const size_t time_end = date_end == std::string::npos ? date_end : last.find(' ', date_end + 1);
  ASSERT_NE(time_end, std::string::npos) << r.out;
  EXPECT_EQ(last.substr(time_end + 1), "vesk: cannot open the display: DISPLAY is not set") << r.out;
}

TEST(EndToEnd, SignInReachHomeOpenLibraryAndClose) {
  vesk::text::testing::UseHermeticFonts();
  vesk::testing::XServer x;
  vesk::testing::XServerOptions xo;
  xo.screen = "1400x900x24";
  xo.window_manager = true;
  x.Start(xo);

  testing::EmbyFixture emby("Den");
  emby.Views(json::array({testing::EmbyFixture::Library("lib1", "Films", "movies")}));
  json items = json::array();
  for (int i = 0; i < 12; ++i) {
    json it = testing::EmbyFixture::Item("m" + std::to_string(i), "Movie " + std::to_string(i));
    it["ImageTags"] = {{"Primary", "p" + std::to_string(i)}};
    items.push_back(it);
  }
  emby.server().On("GET", "/Items/*").ServeBytes(Cover(), "image/png");
  emby.server().On("GET", "/Users/" + emby.userID() + "/Items").Json({{"Items", items}, {"TotalRecordCount", items.size()}});

  vesk::testing::TempDir home("orvan-e2e");
  const fs::path h = home.path();
  // Animations off, so pictures do not depend on timing.
  WriteFile(h / "config/gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=0\n");
  fs::create_directories(h / "run");
  fs::permissions(h / "run", fs::perms::owner_all);
  const std::vector<std::pair<std::string, std::string>> env{
      {"HOME", h.string()},
      {"XDG_CONFIG_HOME", (h / "config").string()},
      {"XDG_DATA_HOME", (h / "data").string()},
      {"XDG_CACHE_HOME", (h / "cache").string()},
      {"XDG_RUNTIME_DIR", (h / "run").string()},
      {"LANG", "en_US.UTF-8"},
      {"LC_ALL", "en_US.UTF-8"},
      {"VESK_PLATFORM", "gtk"},
      {"GSETTINGS_BACKEND", "memory"},
      {"NO_AT_BRIDGE", "1"},
      {"FONTCONFIG_FILE", vesk::text::testing::FontsConf()},
  };
  // The child inherits this process's environment, set around its start only.
  std::vector<std::pair<std::string, std::string>> saved;
  for (const auto& [k, v] : env) {
    const char* old = std::getenv(k.c_str());
    saved.emplace_back(k, old ? old : std::string("\x01"));
    ::setenv(k.c_str(), v.c_str(), 1);
  }
  vesk::testing::PeerProcess orvan;
  orvan.Start({ORVAN_BINARY}, (h / "orvan.log").string());
  for (const auto& [k, v] : saved) {
    if (v == "\x01") {
      ::unsetenv(k.c_str());
    } else {
      ::setenv(k.c_str(), v.c_str(), 1);
    }
  }
  auto log = [&] { return vesk::testing::ReadProcFile((h / "orvan.log").string()); };

  std::string win;
  ASSERT_TRUE(WaitUntil(
      [&] {
        win = Xdo({"search", "--onlyvisible", "--name", "^Orvan$"}, 2s);
        win = win.substr(0, win.find('\n'));
        return !win.empty();
      },
      30s))
      << log();
  Xdo({"windowactivate", "--sync", win});
  Xdo({"windowfocus", "--sync", win});
  std::this_thread::sleep_for(300ms);

  // The address field has the focus from the start, holding the default
  // address: select it all and type over it.
  Xdo({"key", "ctrl+a"});
  Xdo({"type", "--delay", "5", emby.url()});
  Xdo({"key", "Tab"});
  Xdo({"type", "--delay", "5", "alice"});
  Xdo({"key", "Tab"});
  Xdo({"type", "--delay", "5", "secret"});
  Xdo({"key", "Return"});

  const std::string views = "/Users/" + emby.userID() + "/Views";
  ASSERT_TRUE(WaitUntil([&] { return !emby.server().RequestsTo("/Users/AuthenticateByName").empty(); }, 15s))
      << log();
  const auto signed_in = std::chrono::steady_clock::now();
  const auto auth = emby.server().RequestsTo("/Users/AuthenticateByName");
  EXPECT_NE(auth.front().body.find("alice"), std::string::npos);
  ASSERT_TRUE(WaitUntil([&] { return !emby.server().RequestsTo(views).empty(); }, 15s)) << log();
  std::this_thread::sleep_for(500ms);

  // Ctrl+K, then Tab past Home, Genres and Favorites to the library.
  auto library_asked = [&] {
    for (const auto& r : emby.server().RequestsTo("/Users/" + emby.userID() + "/Items")) {
      if (r.raw_query.find("ParentId=lib1") != std::string::npos) return true;
    }
    return false;
  };
  Xdo({"key", "ctrl+k"});
  for (int i = 0; i < 4; ++i) Xdo({"key", "Tab"});
  Xdo({"key", "Return"});
  EXPECT_TRUE(WaitUntil(library_asked, 10s)) << log();

  // Every cover asked for and drawn: two grabs 300 ms apart agree.
  auto covers_asked = [&] {
    int n = 0;
    for (const auto& r : emby.server().Requests()) n += r.path.find("/Images/Primary") != std::string::npos;
    return n >= static_cast<int>(items.size());
  };
  EXPECT_TRUE(WaitUntil(covers_asked, 10s)) << log();
  // The sign-in toast shows for 3.5 s; the picture is of the page alone.
  std::this_thread::sleep_until(signed_in + 4500ms);
  vesk::testing::RGBAImage shot;
  const bool steady = WaitUntil(
      [&] {
        vesk::testing::RGBAImage a = Grab(x.display(), win);
        std::this_thread::sleep_for(300ms);
        shot = Grab(x.display(), win);
        return !shot.pix.empty() && a.w == shot.w && a.h == shot.h && a.pix == shot.pix;
      },
      10s);
  EXPECT_TRUE(steady) << log();
  EXPECT_TRUE(testing::MatchesGolden("library", shot));

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  // The budget holds for the whole resident size, shared libraries included.
  const long rss = ResidentKiB(orvan.pid(), "VmRSS");
  const long anon = ResidentKiB(orvan.pid(), "RssAnon");
  RecordProperty("vmrss_kib", std::to_string(rss));
  RecordProperty("rss_anon_kib", std::to_string(anon));
  vesk::log::Printf("orvan resident: VmRSS {} KiB, RssAnon {} KiB", rss, anon);
  EXPECT_GT(anon, 0);
  EXPECT_LT(rss, 150 * 1024);
#endif

  // Closed through the window manager, the program ends cleanly and soon.
  Xdo({"windowactivate", "--sync", win});
  Xdo({"key", "--clearmodifiers", "alt+F4"});
  int status = -1;
  const bool ended = WaitUntil(
      [&] {
        int st = 0;
        if (::waitpid(orvan.pid(), &st, WNOHANG) != orvan.pid()) return false;
        status = st;
        return true;
      },
      3s);
  EXPECT_TRUE(ended) << log();
  if (ended) {
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log();
  }
}

}  // namespace
}  // namespace orvan::app
