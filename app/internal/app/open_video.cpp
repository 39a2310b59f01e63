// Opening a local video file from the system's file dialog.
#include "app/internal/app/app.h"
#include "app/internal/filesource/media_names.h"
#include "app/internal/app/post_live.h"
#include "app/internal/config/servertype.h"
#include "framework/base/paths.h"
#include "framework/base/str_util.h"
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
  o.Filters = {{tr("Video Files", "视频文件"), filesource::VideoExtensions(), {}},
               {tr("All Files", "所有文件"), {"*"}, {}}};
  std::weak_ptr<App> weak = weak_from_this();
  // The dialog waits for the user; the UI thread keeps turning meanwhile.
  runTask([weak, o = std::move(o)] {
    vesk::OpenDialogResult r = vesk::Dialog.Open(o);
    if (r.Paths.empty()) return;
    if (auto self = weak.lock()) self->HandleOpenFiles({r.Paths.front()});
  });
}

void App::PickLocalFolderForLogin() {
  vesk::OpenDialogOptions o;
  {
    std::lock_guard lock(mu_);
    o.Parent = win_;
  }
  const std::string typed(vesk::TrimSpace(loginURL.Peek()));
  if (config::IsLocalPath(typed)) o.DefaultPath = typed;
  o.Title = tr("Choose Local Media Folder", "选择本地媒体文件夹");
  o.ButtonLabel = tr("Choose", "选择");
  o.Directory = true;
  runTask([this, o = std::move(o)] {
    vesk::OpenDialogResult r = vesk::Dialog.Open(o);
    if (r.Err || r.Paths.empty()) return;
    std::string path = config::NormalizeLocalPath(r.Paths.front());
    if (path.empty()) return;
    std::string name = vesk::BaseName(path);
    if (name == "." || name == "\\") name = path;
    postAlive(*this, [path = std::move(path), name = std::move(name)](App& a) {
      a.loginMode.Set("local");
      a.loginURL.Set(path);
      if (vesk::TrimSpace(a.loginUser.Peek()).empty()) a.loginUser.Set(name);
      a.loginErr.Set("");
    });
  });
}

}  // namespace orvan::app
