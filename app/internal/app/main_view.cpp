// The main window's view: theme, shortcuts, the shell or the sign-in page, and
// the three application dialogs.
#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/server_manager.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/dialog.h"
#include "framework/ui/materials.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

void App::View() {
  vesk::ui::Context c = vesk::ui::Current();
  std::shared_ptr<vesk::Window> w;
  {
    std::lock_guard lock(mu_);
    uiCtx_ = c;
    w = win_;
  }
  applyThemeMode(&c, w.get(), themeMode.Peek());
  // Both only post: the rolled-back notice goes first so it is up before the
  // files handed over at start-up begin to play.
  notifyUpdaterRollbackOnce();
  drainPendingOpenFiles();
  if (connected.Peek() && views.Peek().empty() && !homeLoading.Peek()) loadWorkspace();
  registerMainShortcuts(c);
  auto vibrancy = vesk::ui::Vibrancy(c);
  Element(c.e, c.parent).Style({s::Dynamic([vibrancy] {
    return vibrancy.Get() ? s::Background(s::Color{0, 0, 0, 0, 0, true, {}}) : s::Attr{};
  })});
  vesk::ui::Box().Style({s::Width(s::Percent(100)), s::Height(s::Percent(100))}).Children([&] {
    vesk::ui::Box().Style({s::Width(s::Percent(100)), s::Height(s::Percent(100))}).Children([&] {
      vesk::ui::DynamicOn([this] { return isZH(); }, [this](bool) {
        vesk::ui::Show([this] { return connected.Get() && !addingServer.Get(); }, [this] { shellView(); },
                       [this] { loginView(); });
      });
    });
    settingsDialog();
    serverManagerDialog();
    updateDialog();
  });
}

}  // namespace orvan::app
