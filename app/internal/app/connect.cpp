// The sign-in and add-server flows: validating the form, connecting to a server
// or share, the Plex browser sign-in, the LAN scan and choosing what it found.
// Each flow has its own operation key ("login", "plex-oauth", "discover"); a
// run that was cancelled or replaced writes nothing more.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/post_live.h"
#include "app/internal/backend/factory.h"
#include "app/internal/config/servertype.h"
#include "app/internal/config/time.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"
#include "framework/modules.h"

namespace orvan::app {

namespace {

bool needsNoUser(std::string_view kind, std::string_view typed) {
  if (kind == "plex" || kind == "webdav" || kind == "smb" || kind == "local") return true;
  if (config::IsLocalPath(typed)) return true;
  std::string_view t = vesk::TrimSpace(typed);
  for (std::string_view scheme : {"smb://", "cifs://", "dav://", "davs://"}) {
    if (vesk::HasPrefixFoldAscii(t, scheme)) return true;
  }
  return t.starts_with("\\\\");
}

// Whether a failed connection was refused by the peer. The category travels
// along the cause chain; the text is the fallback for sources that only word it.
bool wasRefused(const vesk::Error& e) {
  if (e.IsConnectionRefused()) return true;
  return vesk::AsciiLower(e.Message()).find("connection refused") != std::string::npos;
}

std::string toastKind(std::string_view kind) {
  for (std::string_view k : {"smb", "plex", "local", "webdav", "jellyfin"}) {
    if (kind == k) return std::string(k);
  }
  return "emby";
}

}  // namespace

void App::Connect(const std::string& address, const std::string& user, const std::string& password) {
  const std::string kind = loginMode.Peek();
  config::StrippedAddress norm = config::StripURLCredentialsForType(address, user, password, kind);
  if (norm.url.empty()) {
    loginErr.Set(kind == "local" ? tr("Please choose or enter a local folder path.", "请选择或输入本地文件夹路径。")
                                 : tr("Please enter a server or share URL.", "请输入服务器或共享地址。"));
    return;
  }
  if (!needsNoUser(kind, address) && norm.username.empty()) {
    loginErr.Set(tr("Please enter a username.", "请输入用户名。"));
    return;
  }
  cancelPlexOAuth();
  loginBusy.Set(true);
  loginErr.Set("");
  vesk::Context ctx = nextCtx("login");
  // A saved source picked while this runs changes the session: the answer then
  // belongs to an attempt the user left and only ends the busy state.
  const uint64_t gen = sessionGen.load();
  runTask([this, ctx, gen, kind, address, norm] {
    auto [limited, cancel] = vesk::WithTimeout(ctx, connectTimeout);
    backend::ConnectResult res = backend::Connect(limited, kind, address, norm.username, norm.password, store);
    // The limit, not the error's wording, decides a time-out: it wins over a
    // refusal reported while the time ran out.
    const bool timed_out = !ctx.Done() && limited.Done();
    cancel();
    if (res.error || !res.backend || !res.auth) {
      vesk::Error err = res.error ? *res.error : vesk::Error("connection failed");
      postLive(*this, ctx, [gen, url = vesk::RedactSecrets(norm.url), timed_out, refused = wasRefused(err),
                            text = vesk::RedactSecrets(err.Message())](App& a) {
        if (a.sessionGen.load() != gen) {
          a.loginBusy.Set(false);
          return;
        }
        if (timed_out) {
          a.loginErr.Set(a.trf("Connection timed out for %s", "连接服务器 %s 超时", url));
        } else if (refused) {
          a.loginErr.Set(a.trf("Could not reach server at %s", "无法连接到服务器 %s", url));
        } else {
          a.loginErr.Set(text);
        }
        a.loginBusy.Set(false);
      });
      return;
    }
    config::ServerProfile p;
    p.URL = std::string(vesk::TrimSpace(res.backend->BaseURL()));
    if (p.URL.empty()) p.URL = norm.url;
    p.Name = res.info && !res.info->ServerName.empty() ? res.info->ServerName : p.URL;
    p.ServerID = !res.auth->ServerID.empty() ? res.auth->ServerID : (res.info ? res.info->ID : std::string());
    p.ServerType = res.backend->ServerType();
    p.DeviceID = res.backend->DeviceID();
    p.Username = res.auth->User.Name;
    p.UserID = res.auth->User.ID;
    p.UserImageTag = res.auth->User.PrimaryImageTag;
    p.AccessToken = res.auth->AccessToken;
    p.LastUsed = config::Time::Now();
    // It only served the sign-in; the session builds its own from the profile.
    (void)res.backend->Close();
    postLive(*this, ctx, [gen, p = std::move(p)](App& a) {
      if (a.sessionGen.load() != gen) {
        a.loginBusy.Set(false);
        return;
      }
      if (a.store) {
        if (auto st = a.store->UpsertServer(p); !st) {
          a.loginBusy.Set(false);
          a.loginErr.Set(vesk::RedactSecrets(st.error().Message()));
          return;
        }
      }
      auto applied = a.applyConnectedProfile(p);
      a.loginBusy.Set(false);
      if (!applied) {
        a.loginErr.Set(vesk::RedactSecrets(applied.error().Message()));
        return;
      }
      a.loginPass.Set("");
      a.plexDiscovered.Set({});
      a.lanSelectedURL.Set("");
      a.CancelNetworkDiscovery();
      a.serverMgrOpen.Set(false);
      if (toastKind(p.ServerType) == "local") {
        a.toast(a.trf("Added %s", "已添加本地媒体库 %s", p.Name), p.URL, "");
      } else {
        a.toast(a.trf("Connected to %s", "已连接到 %s", p.Name), a.trf("Signed in as %s", "当前用户：%s", p.Username),
                "");
      }
    });
  });
}

void App::cancelPlexOAuth() {
  cancelCtx({"plex-oauth"});
  plexOAuthBusy.Set(false);
}

void App::StartPlexOAuth() {
  if (plexOAuthBusy.Peek()) return;
  plexOAuthBusy.Set(true);
  loginErr.Set("");
  plexDiscovered.Set({});
  vesk::Context ctx = nextCtx("plex-oauth");
  std::shared_ptr<plex::OAuthClient> oauth = plexOAuthFn ? plexOAuthFn() : std::make_shared<plex::OAuthClient>();
  runTask([this, ctx, oauth] {
    // Texts are picked on the UI thread, where the language is read.
    auto failWith = [&](std::function<std::string(App&)> text) {
      postLive(*this, ctx, [text = std::move(text)](App& a) {
        a.plexOAuthBusy.Set(false);
        a.loginErr.Set(text(a));
      });
    };
    auto fail = [&](const std::string& raw) {
      failWith([t = vesk::RedactSecrets(raw)](App&) { return t; });
    };
    auto pin = oauth->StartPIN(ctx);
    if (!pin) return fail(pin.error().Message());
    if (auto st = vesk::Shell.OpenExternal(pin->AuthURL); !st) {
      return failWith([t = vesk::RedactSecrets(st.error().Message())](App& a) {
        return a.trf("Could not open browser: %s", "无法打开浏览器：%s", t);
      });
    }
    std::string token;
    const auto deadline = std::chrono::steady_clock::now() + plexPollWindow;
    while (true) {
      if (std::chrono::steady_clock::now() >= deadline) break;
      if (ctx.Done()) return;
      // A check still unanswered when the window closes ends with it: the
      // client's own limit for one request would keep the sign-in waiting.
      auto [poll, stop_poll] = vesk::WithDeadline(ctx, deadline);
      auto got = oauth->CheckPIN(poll, &*pin);
      stop_poll();
      if (got && !got->empty()) {
        token = *got;
        break;
      }
      if (ctx.WaitFor(plexPollInterval)) return;
    }
    if (ctx.Done()) return;
    if (token.empty()) {
      return failWith([](App& a) { return a.tr("Plex sign-in timed out. Please try again.", "Plex 网页授权超时，请重试。"); });
    }
    auto servers = oauth->DiscoverServers(ctx, token);
    if (ctx.Done()) return;
    if (!servers) return fail(servers.error().Message());
    if (servers->empty()) {
      return failWith([](App& a) {
        return a.tr("No Plex Media Servers found on this account.", "该 Plex 账号下未发现可用的媒体服务器。");
      });
    }
    for (auto& s : *servers) {
      if (ctx.Done()) return;
      s.BestURL = s.ProbeReachableURL(ctx);
    }
    if (ctx.Done()) return;
    postLive(*this, ctx, [](App& a) { a.plexOAuthBusy.Set(false); });
    postLive(*this, ctx, [list = std::move(*servers)](App& a) {
      a.plexOAuthBusy.Set(false);
      if (list.size() == 1 && !list.front().BestURL.empty()) {
        a.ConnectDiscoveredPlex(list.front());
        return;
      }
      a.plexDiscovered.Set(list);
    });
  });
}

void App::ConnectDiscoveredPlex(const plex::DiscoveredServer& server) {
  if (server.BestURL.empty()) {
    loginErr.Set(tr("Selected Plex server has no reachable address.", "所选 Plex 服务器无可用地址。"));
    return;
  }
  loginMode.Set("plex");
  loginURL.Set(server.BestURL);
  loginUser.Set(server.AccountUser);
  loginPass.Set("");
  Connect(server.BestURL, server.AccountUser, server.AccessToken);
}

void App::OpenAddServer() {
  serverMgrOpen.Set(false);
  cancelPlexOAuth();
  loginErr.Set("");
  loginBusy.Set(false);
  loginPass.Set("");
  plexDiscovered.Set({});
  lanSelectedURL.Set("");
  addingServer.Set(true);
  StartNetworkDiscovery();
}

void App::CancelAddServer() {
  cancelPlexOAuth();
  CancelNetworkDiscovery();
  if (loginBusy.Peek()) {
    cancelCtx({"login"});
    loginBusy.Set(false);
  }
  loginErr.Set("");
  plexDiscovered.Set({});
  lanSelectedURL.Set("");
  addingServer.Set(false);
}

namespace {

// The services one scan has found so far. Probes report from several threads.
struct scanList {
  std::mutex mu;
  std::vector<discover::Service> list;  // Guarded by mu.
  std::map<std::string, size_t> index;  // Guarded by mu.

  std::vector<discover::Service> add(const discover::Service& s) {
    std::lock_guard lock(mu);
    std::string key = s.Type + "|" + vesk::AsciiLower(s.URL);
    auto [it, added] = index.try_emplace(key, list.size());
    if (added) {
      list.push_back(s);
    } else {
      list[it->second] = s;
    }
    return list;
  }
};

}  // namespace

void App::StartNetworkDiscovery() {
  lanScanning.Set(true);
  vesk::Context ctx = nextCtx("discover");
  auto scan = discoverFn;
  runTask([this, ctx, scan] {
    auto found = std::make_shared<scanList>();
    discover::Options opts;
    opts.Timeout = std::chrono::milliseconds(2500);
    opts.OnFound = [this, ctx, found](const discover::Service& s) {
      if (ctx.Done()) return;
      std::vector<discover::Service> copy = found->add(s);
      discover::SortServices(copy);
      postLive(*this, ctx, [copy = std::move(copy)](App& a) { a.lanServices.Set(copy); });
    };
    std::vector<discover::Service> all = scan ? scan(ctx, opts) : std::vector<discover::Service>{};
    postLive(*this, ctx, [all = std::move(all)](App& a) {
      a.lanServices.Set(all);
      a.lanScanning.Set(false);
      a.lanScannedOnce.Set(true);
    });
  });
}

void App::CancelNetworkDiscovery() {
  cancelCtx({"discover"});
  lanScanning.Set(false);
}

void App::SelectDiscoveredService(const discover::Service& service) {
  cancelPlexOAuth();
  if (loginBusy.Peek()) {
    cancelCtx({"login"});
    loginBusy.Set(false);
  }
  plexDiscovered.Set({});
  loginErr.Set("");
  loginMode.Set(service.Type == "jellyfin" ? std::string("emby") : service.Type);
  std::string addr = service.URL;
  if (service.Type == "smb" && !addr.ends_with("/")) {
    std::string rest = vesk::AsciiLower(addr);
    if (rest.starts_with("smb://")) rest.erase(0, 6);
    if (rest.find('/') == std::string::npos) addr += "/";
  }
  loginURL.Set(addr);
  loginPass.Set("");
  lanSelectedURL.Set(service.URL);
  if (serverMgrOpen.Peek()) {
    serverMgrOpen.Set(false);
    loginBusy.Set(false);
    addingServer.Set(true);
  }
}

}  // namespace orvan::app
