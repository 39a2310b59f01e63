#include "framework/single_instance.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "framework/application.h"
#include "framework/base/log.h"
#include "framework/base/paths.h"
#include "framework/base/sha256.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"
#include "framework/main_loop.h"
#include "framework/process.h"
#include "framework/single_instance_sys.h"

namespace vesk {
namespace {

std::mutex& ExtMu() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}
std::set<std::string>& Extensions() {  // Guarded by ExtMu().
  static auto* s = new std::set<std::string>;
  return *s;
}

std::set<std::string> SplitCommaList(std::string_view list) {
  std::set<std::string> out;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view e = TrimSpace(list.substr(pos, comma - pos));
    if (e.starts_with(".")) e.remove_prefix(1);
    if (!e.empty()) out.insert(AsciiLower(e));
    pos = comma + 1;
  }
  return out;
}

bool IsSchemeChar(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool IsAbsolutePath(std::string_view p) {
#ifdef _WIN32
  return (p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) || p.starts_with("\\\\");
#else
  return p.starts_with("/");
#endif
}

// State of the first instance, under one mutex.
struct instanceState {
  std::mutex mu;
  int lock_fd = -1;
  std::vector<std::string> paths;
  bool quit_hooked = false;
};
instanceState& State() {
  static auto* s = new instanceState;
  return *s;
}

std::string ActivationToken() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return {};
}

std::vector<std::string> OwnArgs() {
  const auto& all = processArgs();
  if (all.empty()) return {};
  return std::vector<std::string>(all.begin() + 1, all.end());
}

[[maybe_unused]] const bool g_hooked =
    (hooks().deliverLaunchArgs = [] { deliverArgs(OwnArgs(), startWorkingDir()); }, true);

}  // namespace

buildSettings& build() {
  static auto* b = new buildSettings;
  return *b;
}

listeners<const std::vector<std::string>&, const std::string&>& secondInstanceListeners() {
  static auto* l = new listeners<const std::vector<std::string>&, const std::string&>;
  return *l;
}

void SetOpenFileExtensions(const std::vector<std::string>& extensions) {
  std::set<std::string> set;
  for (const auto& e : extensions) {
    std::string_view t = TrimSpace(e);
    if (t.starts_with(".")) t.remove_prefix(1);
    if (!t.empty()) set.insert(ToLower(t));
  }
  std::lock_guard lock(ExtMu());
  Extensions() = std::move(set);
}

std::optional<platform::PackageInfo> packageInfo() {
  std::optional<platform::PackageInfo> from_backend;
  if (App.initialized()) from_backend = onMainValue<std::optional<platform::PackageInfo>>([] {
    return backend().App()->Package();
  });
  if (from_backend) return from_backend;
  const buildSettings& b = build();
  if (!b.identifier.empty()) return platform::PackageInfo{b.name, b.version, b.identifier};
  return std::nullopt;
}

void deliverArgs(const std::vector<std::string>& args, const std::string& working_dir) {
  for (const auto& u : internal::urlArgs(args)) App.onOpenURL.fire(u);
  for (const auto& f : internal::fileArgs(args, working_dir)) App.onOpenFile.fire(f);
}

namespace internal {

std::string encodeHandOff(const handOff& h) {
  nlohmann::json j = nlohmann::json::object();
  j["args"] = h.args;
  j["workingDir"] = h.workingDir;
  if (!h.activationToken.empty()) j["activationToken"] = h.activationToken;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<handOff> decodeHandOff(std::string_view bytes) {
  nlohmann::json j = nlohmann::json::parse(bytes, nullptr, false);
  if (j.is_discarded()) return Failf("hand-off: not JSON");
  if (!j.is_object()) return Failf("hand-off: not an object");
  handOff h;
  auto args = j.find("args");
  if (args == j.end() || !args->is_array()) return Failf("hand-off: \"args\" is not a list");
  for (const auto& a : *args) {
    if (!a.is_string()) return Failf("hand-off: an argument is not a string");
    h.args.push_back(a.get<std::string>());
  }
  auto wd = j.find("workingDir");
  if (wd != j.end()) {
    if (!wd->is_string()) return Failf("hand-off: \"workingDir\" is not a string");
    h.workingDir = wd->get<std::string>();
  }
  auto tok = j.find("activationToken");
  if (tok != j.end()) {
    if (!tok->is_string()) return Failf("hand-off: \"activationToken\" is not a string");
    h.activationToken = tok->get<std::string>();
  }
  return h;
}

bool receiveHandOff(std::string_view bytes) {
  auto msg = decodeHandOff(bytes);
  if (!msg) return false;
  handOff h = std::move(*msg);
  App.WhenReady([h] {
    backend().App()->WithActivationToken(h.activationToken, [&h] {
      secondInstanceListeners().fire(h.args, h.workingDir);
      deliverArgs(h.args, h.workingDir);
    });
  });
  return true;
}

std::string socketName(int64_t uid, std::string_view identifier, std::string_view app_name) {
  std::string key;
  if (!identifier.empty()) {
    key.append(identifier);
    key.push_back('\n');
  }
  key.append(app_name);
  std::string hex = HexDigest(Sha256Sum(key)).substr(0, 12);
  return fmt::format("vesk-{}-{}.sock", uid, hex);
}

std::string socketPath(const std::string& name, const std::vector<std::string>& folders) {
  for (const auto& f : folders) {
    // A relative folder (XDG_RUNTIME_DIR=run, TMPDIR=tmp) names another place
    // from each working folder: instances started from two folders would each
    // take a lock of their own.
    if (!IsAbsolutePath(f)) continue;
    std::string p = Utf8FromPath(PathFromUtf8(f) / PathFromUtf8(name));
    if (p.size() < 100) return p;
  }
  return Utf8FromPath(PathFromUtf8("/tmp") / PathFromUtf8(name));
}

bool handlesScheme(std::string_view scheme) {
  std::string s = AsciiLower(scheme);
  return SplitCommaList(build().schemes).contains(s);
}

std::vector<std::string> urlArgs(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    size_t colon = a.find(':');
    if (colon == std::string::npos || colon < 2) continue;
    bool ok = true;
    for (size_t i = 0; i < colon && ok; ++i) ok = IsSchemeChar(a[i], i == 0);
    if (ok && handlesScheme(std::string_view(a).substr(0, colon))) out.push_back(a);
  }
  return out;
}

std::vector<std::string> fileArgs(const std::vector<std::string>& args, const std::string& working_dir) {
  std::set<std::string> accepted = SplitCommaList(build().extensions);
  {
    std::lock_guard lock(ExtMu());
    accepted.insert(Extensions().begin(), Extensions().end());
  }
  std::vector<std::string> out;
  if (accepted.empty()) return out;
  for (std::string path : args) {
    if (path.size() > 5 && EqualFoldAscii(std::string_view(path).substr(0, 5), "file:")) {
      auto u = Url::Parse(path);
      if (u && AsciiLower(u->scheme) == "file") {
        // The path of another machine's file: read here it would open a local
        // file of that name, or on Windows one under the working folder.
        if (!u->host.empty() && !EqualFoldAscii(u->host, "localhost")) continue;
        path = u->path;
#ifdef _WIN32
        std::replace(path.begin(), path.end(), '/', '\\');
        if (path.starts_with("\\")) path.erase(0, 1);
#endif
      }
    }
    size_t sep = path.find_last_of("/\\");
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) continue;
    std::string ext = ToLower(std::string_view(path).substr(dot + 1));
    if (ext.empty() || !accepted.contains(ext)) continue;
    if (!IsAbsolutePath(path)) {
      // A relative path means nothing without the sender's folder.
      if (!IsAbsolutePath(working_dir)) continue;
      path = Utf8FromPath(PathFromUtf8(working_dir) / PathFromUtf8(path));
    }
    // A path with a NUL would name another file to the system than the one
    // checked here; a file URL may decode one from "%00", and the sender's
    // working folder may hold one.
    if (path.find('\0') != std::string::npos) continue;
    std::error_code ec;
    // Through the UTF-8 helper: the plain string form is the ANSI code page on
    // Windows, where it names no file for "Amélie.mkv" or a CJK name.
    auto st = std::filesystem::symlink_status(PathFromUtf8(path), ec);
    if (ec || st.type() != std::filesystem::file_type::regular) continue;
    out.push_back(path);
  }
  return out;
}

void resetSingleInstanceForTesting() {
  stopSecondInstances();
  std::lock_guard lock(State().mu);
  if (State().lock_fd >= 0) closeLock(State().lock_fd);
  State().lock_fd = -1;
  State().paths.clear();
}

}  // namespace internal

bool RequestSingleInstanceLock() {
  const char* gen = std::getenv("VESK_GENERATE");
  if (gen != nullptr && *gen != '\0') return true;
  instanceState& st = State();
  std::lock_guard lock(st.mu);
  if (st.lock_fd >= 0) {
    internal::startListeners(st.paths);
    return true;
  }
  auto info = packageInfo();
  std::string name = internal::socketName(internal::processUserId(), info ? info->Identifier : "", App.Name());
  std::vector<std::string> folders;
  if (const char* x = std::getenv("XDG_RUNTIME_DIR")) folders.push_back(x);
  folders.push_back(systemTempDir());
  folders.push_back("/tmp");
  std::string sock = internal::socketPath(name, folders);
  std::string lock_path = sock.substr(0, sock.size() - 5) + ".lock";
  std::string message = internal::encodeHandOff({OwnArgs(), workingDir(), ActivationToken()});

  auto start = std::chrono::steady_clock::now();
  auto sleep = std::chrono::milliseconds(5);
  bool logged = false;
  for (;;) {
    if (internal::forwardToFirstInstance(sock, message)) {
      if (devMode())
        log::Printf(
            "vesk: {} is already running: handed the command line over to it (RequestSingleInstanceLock)",
            App.Name());
      return false;
    }
    int fd = -1;
    internal::lockOutcome got = internal::takeLock(lock_path, &fd);
    if (got == internal::lockOutcome::kFailed) return true;
    if (got == internal::lockOutcome::kTaken) {
      st.lock_fd = fd;
      break;
    }
    if (!logged && std::chrono::steady_clock::now() - start >= std::chrono::seconds(10)) {
      logged = true;
      log::Printf(
          "vesk: waiting for the other instance of {} to exit: it holds the single instance lock "
          "(RequestSingleInstanceLock)",
          App.Name());
    }
    std::this_thread::sleep_for(sleep);
    sleep = std::min(sleep * 2, std::chrono::milliseconds(100));
  }
  st.paths = {sock};
  internal::startListeners(st.paths);
  if (!st.quit_hooked) {
    st.quit_hooked = true;
    App.OnQuit([] { stopSecondInstances(); });
  }
  return true;
}

void stopSecondInstances() { internal::stopListeners(); }

}  // namespace vesk
