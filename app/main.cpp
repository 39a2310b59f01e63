// The program's entry: the settings store and the App, the single-instance
// lock, the framework's application and window events wired to the App, the
// main window once the framework is ready, and the App closed when the loop
// ends.
#include <cstdlib>
#include <memory>
#include <string>

#include "app/internal/app/app.h"
#include "app/internal/app/tables.h"
#include "app/internal/config/config.h"
#include "app/internal/emby/app_version.h"
#include "app/internal/filesource/media_names.h"
#include "app/internal/mpv/libmpv.h"
#include "framework/application.h"
#include "framework/base/log.h"
#include "framework/single_instance.h"
#include "framework/ui/window_host.h"
#include "framework/window.h"

namespace {

// The window content whose view function is |view|.
class viewContent final : public vesk::Content {
 public:
  explicit viewContent(std::function<void()> view) : view_(std::move(view)) {}
  void AttachContent(const std::shared_ptr<vesk::surface::Conn>& conn) override {
    host_ = vesk::ui::attachContent(conn, view_);
  }

 private:
  std::function<void()> view_;
  std::shared_ptr<vesk::ui::windowHost> host_;
};

// Closes the App when the entry returns and waits briefly for the last
// playback reports.
struct closeOnReturn {
  std::shared_ptr<orvan::app::App> app;
  ~closeOnReturn() {
    app->Close();
    app->WaitShutdown(std::chrono::milliseconds(600));
  }
};

std::string iconPNG() {
  auto bytes = orvan::app::embeddedFile("assets/icon.png");
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  // Before anything loads a library: no DLL from the working folder or PATH.
  orvan::mpv::HardenLibrarySearch();
  // The shared tables are made before anything reads them.
  (void)orvan::app::tables();
  if (std::string v = vesk::App.Version(); !v.empty()) orvan::emby::SetAppVersion(v);

  auto opened = orvan::config::Store::Open("");
  if (!opened.status) vesk::log::Printf("config load warning: {}", opened.status.error());
  std::shared_ptr<orvan::app::App> app = orvan::app::App::New(opened.store, "");
  closeOnReturn cleanup{app};

  vesk::SetOpenFileExtensions(orvan::filesource::VideoExtensions());
  if (!vesk::RequestSingleInstanceLock()) return 0;

  vesk::App.OnOpenFile([app](const std::string& path) { app->HandleOpenFile(path); });
  vesk::App.WhenReady([app] {
    app->BindUpdater();
    app->SyncOSTheme();
    vesk::WindowOptions o;
    o.Title = "Orvan";
    o.Width = 1260;
    o.Height = 820;
    o.MinWidth = 900;
    o.MinHeight = 600;
    o.TitleBarStyle = "hidden";
    o.TitleBarHeight = 46;
    o.TrafficLightPosition = vesk::Point{20, 20};
    o.Vibrancy = "sidebar";
    o.StateKey = "orvan-main";
    o.BackgroundColor = app->WindowBackgroundColor();
    o.Content = std::make_shared<viewContent>([app] { app->View(); });
    std::shared_ptr<vesk::Window> win = vesk::NewWindow(o);
    const std::string icon = iconPNG();
    if (auto st = win->SetIcon(icon); !st) vesk::log::Printf("set icon warning: {}", st.error());
    app->SetAppIcon(icon);
    app->AttachWindow(win);
    std::weak_ptr<vesk::Window> weak = win;
    win->OnFileDrop([app](const vesk::FileDropEvent& ev) {
      if (!ev.Paths.empty()) app->HandleOpenFiles(ev.Paths);
    });
    vesk::OnSecondInstance([weak](const std::vector<std::string>& args, const std::string&) {
      if (!args.empty()) return;
      if (auto w = weak.lock()) {
        w->Show();
        w->Focus();
      }
    });
    vesk::App.OnBeforeQuit([app](vesk::QuitEvent* ev) {
      if (app->HandleQuitRequest(ev->SessionEnding)) {
        ev->PreventDefault();
      } else {
        app->Close();
      }
    });
    win->OnClosed([app] { app->Close(); });
  });
  if (vesk::Status st = vesk::App.Run(); !st) {
    // Fatal: the error as the framework worded it, and no cleanup.
    vesk::log::Printf("{}", st.error());
    std::_Exit(1);
  }
  return 0;
}
