// The program's entry. Start-up runs what exists so far and says plainly on
// standard error what it cannot do yet.
#include <string>

#include "app/internal/config/config.h"
#include "app/internal/mpv/libmpv.h"
#include "framework/base/log.h"
#include "orvan_version.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  // Before anything loads a library: no DLL from the working folder or PATH.
  orvan::mpv::HardenLibrarySearch();
  auto opened = orvan::config::Store::Open("");
  if (!opened.status) vesk::log::Printf("config load warning: {}", opened.status.error());
  const orvan::config::Config cfg = opened.store->Snapshot();
  std::string active = "none";
  if (auto server = opened.store->ActiveServer()) {
    active = server->Name.empty() ? server->URL : server->Name;
    active += " (" + std::string(server->EffectiveServerType()) + ")";
  }
  vesk::log::Printf("orvan {}: settings {} with {} saved server(s), active: {}", orvan::kVersion,
                    opened.store->Path(), cfg.Servers.size(), active);
  if (auto loaded = orvan::mpv::EnsureLoaded()) {
    const orvan::mpv::LibInfo info = orvan::mpv::Info();
    vesk::log::Printf("orvan: {} loaded from {}", info.version, info.path);
  } else {
    vesk::log::Printf("orvan: playback is unavailable: {}", loaded.error());
  }
  vesk::log::Print(
      "orvan: the window layer is not built yet, so there is nothing to show and nothing to play; exiting");
  return 0;
}
