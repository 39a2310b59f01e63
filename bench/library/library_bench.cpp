// The library page of 10,000 items in a real window, against GTK 4, under one
// private Xvfb with openbox, in one run:
//   Page/Splice10000/still:S  the library page of the GTK 3 back end's 1260 × 820
//                        window, drawn by the CPU renderer: from the start of
//                        the post that applies the loaded list (libItems,
//                        libTotal, the loading flag) to the end of the first
//                        present that shows the grid with its placeholders
//   Gtk4/GridView10000   the peer program (gridview_peer.c) under
//                        GSK_RENDERER=cairo: 10,000 items spliced into a
//                        GListStore behind a GtkGridView, to the frame clock's
//                        after-paint
// Both times are wall-clock times of one iteration (manual time).
#include <gtk/gtk.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "app/internal/app/themes.h"
#include "bench/common/null_app_handler.h"
#include "framework/base/testing/x_server.h"
#include "framework/internal/gtk/gtk.h"
#include "framework/internal/text/testing/fonts.h"
#include "framework/style/options.h"
#include "framework/base/numbers.h"
#include "framework/base/str_util.h"
#include "framework/ui/window_host.h"

extern char** environ;

namespace {

using orvan::app::App;
using orvan::app::ItemList;
using orvan::app::testing::EmbyFixture;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 10000;

struct contentWindow : vesk::platform::WindowHandler {
  bool SurfaceEvent(const vesk::platform::SurfaceEvent& e) override {
    auto c = conn.lock();
    return c && c->Event ? c->Event(e) : false;
  }
  std::weak_ptr<vesk::surface::Conn> conn;
};

// ORVAN_BENCH_ITERS overrides the iteration count; anything but a positive
// number keeps 12.
int64_t iterations() {
  const char* v = std::getenv("ORVAN_BENCH_ITERS");
  const auto n = vesk::ParseInt<int64_t>(v ? v : "");
  return n && *n > 0 ? *n : 12;
}

// ---- Ours: the library page in a real window ----

struct WindowRig {
  vesk::gtk::Backend* backend = nullptr;
  vesk::bench::NullAppHandler app_handler;
  contentWindow handler;
  EmbyFixture emby;
  std::unique_ptr<orvan::app::testing::AppHarness> harness;
  std::unique_ptr<vesk::platform::Window> window;
  std::shared_ptr<vesk::surface::Conn> conn;
  std::shared_ptr<vesk::ui::windowHost> host;
  ItemList items;
  // Set by the post; read after each present.
  bool armed = false;
  uint64_t presents_at = 0;
  Clock::time_point posted, applied, presented;
  bool done = false;
  std::string error;

  bool Pump(const std::function<bool()>& until, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!until()) {
      if (Clock::now() >= deadline) return false;
      backend->Step();
    }
    return true;
  }
  void PumpFor(std::chrono::milliseconds d) {
    const auto end = Clock::now() + d;
    Pump([end] { return Clock::now() >= end; }, d + std::chrono::milliseconds(100));
  }

  bool Start() {
    backend = vesk::gtk::Backend::New().release();  // GTK keeps pointers to it until the process ends
    if (auto st = backend->Init(&app_handler, {}); !st) {
      error = st.error().Message();
      return false;
    }
    orvan::app::testing::AppHarness::Options o = orvan::app::testing::SignedInto(emby);
    o.main_context = false;
    harness = std::make_unique<orvan::app::testing::AppHarness>(o);
    App& a = harness->app();
    a.currentRoute.Set({"library", "m", "Movies"});
    a.libLoading.Set(true);
    for (int i = 0; i < kItems; ++i) {
      auto it = std::make_shared<orvan::emby::BaseItem>();
      it->ID = fmt::format("m{}", i);
      it->Name = fmt::format("Title {}", i);
      it->Type = "Movie";
      it->ProductionYear = 1960 + i % 60;
      it->ImageTags["Primary"] = fmt::format("t{}", i);
      items.push_back(it);
    }

    vesk::platform::WindowOptions wo;
    wo.Title = "library";
    wo.Width = 1260;
    wo.Height = 820;
    wo.X = 20;
    wo.Y = 20;
    wo.Resizable = wo.Focusable = wo.Closable = true;
    wo.Surface = true;
    auto made = backend->NewWindow(wo, &handler);
    if (!made) {
      error = made.error().Message();
      return false;
    }
    window = std::move(*made);
    conn = std::make_shared<vesk::surface::Conn>();
    conn->Surface = window->Surface();
    vesk::gtk::Backend* b = backend;
    conn->Post = [b](std::function<void()> fn) { b->post(std::move(fn)); };
    // The content reads reduced motion from the back end, as in the program.
    conn->Preferences = [b] { return b->Theme()->Preferences(); };
    handler.conn = conn;
    window->Show();
    host = vesk::ui::attachContent(conn, [&a] {
      const vesk::ui::Context ctx = vesk::ui::Current();
      orvan::app::applyThemeMode(&ctx, nullptr, "dark");
      vesk::ui::Box()
          .Style({vesk::style::Width(vesk::style::Percent(100)), vesk::style::Height(vesk::style::Percent(100)),
                  vesk::style::Background(orvan::app::appColors().bg)})
          .Children([&a] { a.libraryView("Movies", false); });
    });
    a.setMainUIContext(host->e->ctx);
    vesk::ui::windowHost* wh = host.get();
    host->e->framed.push_back([this, wh] {
      if (!armed || wh->presents <= presents_at) return;
      armed = false;
      presented = Clock::now();
      done = true;
    });
    if (!Pump([this] { return host->shown && host->last; }, std::chrono::seconds(10))) {
      error = "the window never presented";
      return false;
    }
    PumpFor(std::chrono::milliseconds(300));
    return true;
  }

  // The loading state again, as after a reload, settled.
  void Reset() {
    App& a = harness->app();
    backend->post([&a] {
      a.libLoading.Set(true);
      a.libItems.Set({});
      a.libTotal.Set(0);
    });
    PumpFor(std::chrono::milliseconds(150));
  }

  // One splice, timed; false when no present followed.
  bool Splice() {
    App& a = harness->app();
    done = false;
    backend->post([this, &a] {
      posted = Clock::now();
      presents_at = host->presents;
      armed = true;
      a.libLoading.Set(false);
      a.libItems.Set(items);
      a.libTotal.Set(kItems);
      applied = Clock::now();
    });
    return Pump([this] { return done; }, std::chrono::seconds(10));
  }

  void Stop() {
    if (harness) harness->app().setMainUIContext(harness->context());
    if (conn && conn->Detach) conn->Detach();
    if (window) window->Close();
    PumpFor(std::chrono::milliseconds(50));
    host.reset();
    harness.reset();
    if (backend) backend->Exiting();
  }
};

WindowRig* g_window = nullptr;

void PageSplice(benchmark::State& state) {
  if (!g_window) {
    state.SkipWithError("no window");
    return;
  }
  WindowRig& r = *g_window;
  // With animations off the loading skeleton is still, so the window is idle
  // before the post as the peer's is; with them on its shimmer keeps the frame
  // clock ticking and the post waits for the next tick.
  const bool still = state.range(0) == 1;
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", still ? FALSE : TRUE, nullptr);
  if (r.conn->ThemeChanged) r.conn->ThemeChanged();
  r.PumpFor(std::chrono::milliseconds(200));
  double applying = 0;
  for (auto _ : state) {
    r.Reset();
    if (!r.Splice()) {
      state.SkipWithError("no frame after the splice");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(r.presented - r.posted).count());
    applying += std::chrono::duration<double, std::milli>(r.applied - r.posted).count();
  }
  // The part of the time spent in the post itself, writing the signals.
  state.counters["post_ms"] = applying / static_cast<double>(state.iterations());
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  if (r.conn->ThemeChanged) r.conn->ThemeChanged();
  // The timed frame must have been the grid's, not the skeleton's.
  if (r.host->e->texts.empty() ||
      std::find(r.host->e->texts.begin(), r.host->e->texts.end(), "Title 0") == r.host->e->texts.end()) {
    state.SkipWithError("the grid did not show");
  }
}

// ---- The peer: GTK 4's GtkGridView in its own process ----

struct Peer {
  pid_t pid = -1;
  FILE* in = nullptr;   // its standard input
  FILE* out = nullptr;  // its standard output

  bool Start(const std::string& path) {
    int to[2], from[2];
    if (::pipe(to) != 0) return false;
    if (::pipe(from) != 0) {
      ::close(to[0]);
      ::close(to[1]);
      return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from[1], 1);
    posix_spawn_file_actions_addclose(&fa, to[1]);
    posix_spawn_file_actions_addclose(&fa, from[0]);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      if (std::string_view(*e).starts_with("GSK_RENDERER=")) continue;
      env_text.emplace_back(*e);
    }
    env_text.emplace_back("GSK_RENDERER=cairo");
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string arg0 = path;
    char* argv[] = {arg0.data(), nullptr};
    const int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(to[0]);
    ::close(from[1]);
    if (rc != 0) {
      ::close(to[1]);
      ::close(from[0]);
      pid = -1;
      return false;
    }
    in = ::fdopen(to[1], "w");
    out = ::fdopen(from[0], "r");
    char line[64];
    return std::fgets(line, sizeof line, out) && std::string_view(line).starts_with("ready");
  }
  // Milliseconds of one splice and frame; negative when the peer failed.
  double Run() {
    std::fputs("run\n", in);
    std::fflush(in);
    char line[64];
    if (!std::fgets(line, sizeof line, out)) return -1;
    const auto ms = vesk::ParseDouble(vesk::TrimSpace(line));
    return ms ? *ms : -1;
  }
  void Stop() {
    if (in) {
      std::fputs("quit\n", in);
      std::fclose(in);
      in = nullptr;
    }
    if (out) {
      std::fclose(out);
      out = nullptr;
    }
    if (pid > 0) {
      int status = 0;
      for (int i = 0; i < 300 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10000);
      if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
      pid = -1;
    }
  }
};

Peer* g_peer = nullptr;

void Gtk4GridView(benchmark::State& state) {
  if (!g_peer) {
    state.SkipWithError("no GTK 4 peer");
    return;
  }
  for (auto _ : state) {
    const double ms = g_peer->Run();
    if (ms < 0) {
      state.SkipWithError("the peer stopped");
      return;
    }
    state.SetIterationTime(ms / 1000.0);
  }
}

BENCHMARK(PageSplice)->Name("Page/Splice10000")->ArgName("still")->Arg(0)->Arg(1)->UseManualTime()->Iterations(iterations())->Unit(benchmark::kMillisecond);
BENCHMARK(Gtk4GridView)->Name("Gtk4/GridView10000")->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vesk::text::testing::UseHermeticFonts();
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  vesk::testing::XServer x;
  vesk::testing::XServerOptions xo;
  xo.screen = "1400x900x24";
  xo.window_manager = true;
  try {
    x.Start(xo);
  } catch (const std::exception& e) {
    fmt::print(stderr, "no X server: {}\n", e.what());
    return 1;
  }
  WindowRig rig;
  if (rig.Start()) {
    g_window = &rig;
  } else {
    fmt::print(stderr, "no window: {}\n", rig.error);
  }
  Peer peer;
#ifdef ORVAN_GTK4_PEER
  if (peer.Start(ORVAN_GTK4_PEER)) {
    g_peer = &peer;
  } else {
    fmt::print(stderr, "the GTK 4 peer did not start\n");
  }
#endif
  benchmark::RunSpecifiedBenchmarks();
  g_peer = nullptr;
  g_window = nullptr;
  peer.Stop();
  rig.Stop();
  benchmark::Shutdown();
  return 0;
}
