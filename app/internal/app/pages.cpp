// The page loaders as far as the shell needs them: each runs under its page's
// operation key, and a result for an older server session is dropped. The
// browsing pages build their views and the finer queries on top of these.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/internal/app/app.h"
#include "framework/base/redact.h"
#include "app/internal/app/post_live.h"
#include "app/internal/emby/bitrate.h"
#include "framework/base/str_util.h"

namespace orvan::app {

std::string App::normalizeGenreKey(std::string_view name) { return vesk::ToLower(vesk::TrimSpace(name)); }

void App::probeNetworkAsync() {
  // Without a server there is nothing to measure, and the last measurement stays.
  std::shared_ptr<emby::Backend> session = client ? client->CloneSession() : nullptr;
  if (!session || session->BaseURL().empty()) return;
  const bool lan = emby::IsLocalServerURL(session->BaseURL());
  if (netProfile.Peek().IsLAN != lan) {
    emby::NetworkProfile fresh;
    fresh.IsLAN = lan;
    netProfile.Set(fresh);
  }
  if (netProbing.Peek()) return;
  netProbing.Set(true);
  vesk::Context ctx = nextCtx("net-probe");
  runTask([this, ctx, session] {
    emby::NetworkProfile measured = session->ProbeNetwork(ctx);
    postLive(*this, ctx, [measured](App& a) {
      a.netProfile.Set(measured);
      a.netProbing.Set(false);
    });
  });
}

}  // namespace orvan::app
