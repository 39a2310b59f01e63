#include <filesystem>
#include <system_error>

#include "framework/app_files.h"
#include "framework/application.h"
#include "framework/base/files.h"
#include "framework/base/paths.h"
#include "framework/base/quote.h"
#include "framework/main_loop.h"
#include "framework/process.h"

namespace vesk {

namespace {

Result<std::string> ResourcesDir() {
  ASSIGN_OR_RETURN(std::string exe, executablePath());
  std::string dir = DirName(resolvedPath(exe));
  if (BaseName(dir) == "MacOS" && BaseName(DirName(dir)) == "Contents") {
    return JoinPath(DirName(dir), "Resources");
  }
  // A program run straight from a build tool's temporary build folder would take
  // its resources from the working folder; this build has no such folder.
  return dir;
}

}  // namespace

Result<std::string> Application::Path(std::string_view name) {
  struct Home {
    std::string_view name, sub;
  };
  static constexpr Home kHomeDirs[] = {{"desktop", "Desktop"},   {"documents", "Documents"}, {"downloads", "Downloads"},
                                       {"music", "Music"},       {"pictures", "Pictures"},   {"videos", "Videos"}};
  if (name == "exe") return executablePath();
  if (name == "home") return userHomeDir();
  if (name == "temp") return systemTempDir();
  if (name == "appData") return userConfigDir();
  if (name == "resources") return ResourcesDir();
  for (const Home& h : kHomeDirs) {
    if (name == h.name) {
      ASSIGN_OR_RETURN(std::string home, userHomeDir());
      return JoinPath(home, h.sub);
    }
  }
  std::string dir;
  if (name == "userData" || name == "logs") {
    ASSIGN_OR_RETURN(std::string config, userConfigDir());
    dir = JoinPath(config, Name());
    if (name == "logs") dir = JoinPath(dir, "logs");
  } else if (name == "cache") {
    ASSIGN_OR_RETURN(std::string cache, userCacheDir());
    dir = JoinPath(cache, Name());
  } else {
    return Failf("vesk: unknown path {}", Quote(name));
  }
  RETURN_IF_ERROR(files::MakeDirs(dir));
  return dir;
}

namespace {
// Restoration state is kept only where the platform restores applications
// itself, and in development runs.
bool KeepsState() {
  takeDevMarker();
  return devMode() || dynamic_cast<platform::DeviceBackend*>(&backend()) != nullptr;
}
}  // namespace

void Application::writeState() {
  std::function<std::string()> provider;
  {
    std::lock_guard lock(mu_);
    provider = save_state_;
  }
  if (!provider || !KeepsState()) return;
  std::string bytes = provider();
  auto dir = Path("userData");
  if (!dir) return;
  std::string path = JoinPath(*dir, "restoration.state");
  if (bytes.empty()) {
    std::error_code ec;
    std::filesystem::remove(PathFromUtf8(path), ec);
    return;
  }
  if (!files::MakeDirs(*dir)) return;
  files::WriteOptions opts;
  opts.owner_only = true;
  opts.temp_path = path + ".tmp";
  (void)files::WriteFileAtomic(path, bytes, opts);
}

void Application::forgetKeptState() {
  takeDevMarker();
  if (devMode() || dynamic_cast<platform::DeviceBackend*>(&backend()) == nullptr) return;
  auto dir = Path("userData");
  if (!dir) return;
  std::error_code ec;
  std::filesystem::remove(PathFromUtf8(JoinPath(*dir, "restoration.state")), ec);
}

}  // namespace vesk
