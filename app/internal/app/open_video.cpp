// Opening a local video file from the system's file dialog.
#include "app/internal/app/app.h"
#include "app/internal/filesource/media_names.h"
#include "framework/modules.h"

namespace orvan::app {

void App::OpenLocalVideoDialog() {
  std::shared_ptr<vesk::Window> owner;
  {
    std::lock_guard lock(mu_);
    owner = playerWin_ ? playerWin_ : win_;
  }
  vesk::OpenDialogOptions o;
  o.Parent = owner;
  o.Title = tr("Open Local Video", "打开本地视频");
  o.ButtonLabel = tr("Play", "播放");
  o.Multiple = true;
  o.Filters = {{tr("Video Files", "视频文件"), filesource::VideoExtensions(), {"video/*"}},
               {tr("All Files", "所有文件"), {"*"}, {}}};
  std::weak_ptr<App> weak = weak_from_this();
  // |this| outlives the task (the App waits for its tasks before it goes), and
  // the task takes no reference of its own: the owner that drops the App last
  // must not be this worker, which the App's destructor would wait for.
  App* self = this;
  // The dialog waits for the user; the UI thread keeps turning meanwhile.
  runTask([self, weak, o = std::move(o)] {
    vesk::OpenDialogResult r = vesk::Dialog.Open(o);
    if (r.Err || r.Paths.empty()) return;
    self->post([weak, paths = std::move(r.Paths)] {
      if (auto a = weak.lock()) a->playOpenedFiles(paths);
    });
  });
}

}  // namespace orvan::app
