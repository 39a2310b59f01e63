/*
 * Locates a WebView2 Runtime and prepares the language, data folder and browser arguments for
 * creating an environment with it. Environment variables, registry, DLL probe and creation itself
 * come in as callables, so the functions keep no state of their own. An override from the
 * environment is looked at before the registry, and a creation that fails with options is tried
 * once more without them.
 */
#include "framework/internal/webview2/runtime.h"

#include <fmt/format.h>

#include "framework/base/log.h"
#include "framework/base/numbers.h"
#include "framework/base/str_util.h"

namespace vesk::webview2 {
namespace {

// The order is the precedence: Find stops at the first channel with a usable folder, so an older
// stable runtime wins over a newer canary.
constexpr std::string_view kChannels[] = {
    "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable
    "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
};

// Yields at least one part, even for empty input, which lets chromiumLanguage read parts[0]
// unchecked. Empty parts are kept: "1..2" gives "1", "" and "2". The parts are views into |s| and
// must not outlive it.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// Trailing separators go first, or "C:\rt\120.0.1\" would give an empty name instead of "120.0.1".
std::string_view LastElement(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  const size_t sep = path.find_last_of("\\/");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

bool IsAbsolute(std::string_view p) {
  return (p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) || p.starts_with("\\\\") ||
         p.starts_with('/');
}

}  // namespace

// One part that does not parse rejects the whole text.
std::optional<std::vector<int64_t>> parseVersion(std::string_view text) {
  std::vector<int64_t> out;
  for (std::string_view part : Split(text, '.')) {
    auto n = ParseDigits<int64_t>(part);
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

// Missing fields count as 0, so 1.2 equals 1.2.0 and an empty list equals version 0.
int compareVersions(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const int64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

Result<Runtime> Find(const EnvReader& env, const RegistryReader& reg, const ClientDLLProbe& client_dll) {
  // A set override is final: when the probe finds nothing there, the search fails instead of
  // moving on to the registry.
  if (const std::string folder = env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"); !folder.empty()) {
    if (!client_dll(folder).empty()) return Runtime{folder, true};
    return Failf(ErrorCode::kNotFound, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER={} holds no WebView2 Runtime: no {}, or no {}",
                 folder, "msedgewebview2.exe", "EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  }
  std::string broken;
  for (std::string_view channel : kChannels) {
    const std::string key = "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\" + std::string(channel);
    // Declared per channel, so versions compete only between the machine and user entries of the
    // same channel.
    std::optional<std::pair<std::string, std::vector<int64_t>>> best;
    for (bool machine : {true, false}) {
      const std::string path = reg(machine, key, "EBWebView");
      if (path.empty()) continue;
      if (client_dll(path).empty()) {
        // Only the first unusable folder is kept, for the error message; the search goes on.
        if (broken.empty()) broken = path;
        continue;
      }
      // A folder whose name is not a version counts as version 0.
      std::vector<int64_t> version = parseVersion(LastElement(path)).value_or(std::vector<int64_t>{});
      // Strictly greater, so on a tie the machine-wide entry, read first, stays.
      if (!best || compareVersions(version, best->second) > 0) best.emplace(path, std::move(version));
    }
    if (best) return Runtime{best->first, false};
  }
  if (!broken.empty())
    return Failf(ErrorCode::kNotFound, "the WebView2 Runtime registered at {} is missing or incomplete; reinstall it from {}",
                 broken, kDownloadLink);
  return Failf(ErrorCode::kNotFound, "the Microsoft Edge WebView2 Runtime is not installed; get it from {}", kDownloadLink);
}

// Tags other than Chinese pass through unchanged. A region decides over the script: zh-Hant-HK
// gives zh-HK, while zh-Hant gives zh-TW and plain zh gives zh-CN.
std::string chromiumLanguage(std::string_view tag) {
  const auto parts = Split(tag, '-');
  if (!EqualFoldAscii(parts[0], "zh")) return std::string(tag);
  bool hant = false;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string up = [&] {
      std::string u(parts[i]);
      for (char& c : u) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      return u;
    }();
    if (up == "HK" || up == "MO") return "zh-" + up;
    if (up == "TW") return "zh-TW";
    // Only remembered, because a region that decides may still follow.
    if (EqualFoldAscii(parts[i], "Hant")) hant = true;
  }
  return hant ? "zh-TW" : "zh-CN";
}

std::string dataFolderName(std::string_view app_name) {
  if (app_name.empty()) return "Vesk";
  std::string out(app_name);
  for (char& c : out) {
    // The cast keeps UTF-8 bytes above 0x7F, negative where char is signed, from passing as
    // control characters.
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
      c = '_';
  }
  return out;
}

std::string browserArguments(bool no_background_throttling, bool autoplay) {
  std::string out;
  if (no_background_throttling)
    out = "--disable-background-timer-throttling --disable-renderer-backgrounding "
          "--disable-backgrounding-occluded-windows";
  if (autoplay) {
    if (!out.empty()) out += ' ';
    out += "--autoplay-policy=no-user-gesture-required";
  }
  return out;
}

// The two variables act differently: the user data folder replaces |folder|, while the additional
// arguments are appended to |args|.
std::pair<std::string, std::string> loaderVariables(const EnvReader& env, const std::function<std::string()>& exe_dir,
                                                    std::string folder, std::string args) {
  if (std::string f = env("WEBVIEW2_USER_DATA_FOLDER"); !f.empty()) {
    if (IsAbsolute(f)) {
      folder = std::move(f);
    } else {
      const std::string dir = exe_dir();
      // A relative folder is taken from the executable's directory, and stays relative when that
      // is unknown.
      folder = dir.empty() ? f : dir + "\\" + f;
    }
  }
  if (std::string extra = env("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"); !extra.empty())
    args = args.empty() ? std::move(extra) : args + " " + extra;
  return {std::move(folder), std::move(args)};
}

Status createWithFallback(const CreationAttempt& attempt, const std::string& language, const std::string& args,
                          CreationDone done) {
  // With both empty, a second attempt would only repeat the first.
  const bool with_options = !language.empty() || !args.empty();
  // The browser runs with the arguments only when the attempt that carried
  // them made the environment: the plain attempt runs without them.
  auto plain = [done](void* env, std::optional<Error> err) { done(env, false, std::move(err)); };
  auto first = [attempt, with_options, applied = !args.empty(), done, plain](void* env, std::optional<Error> err) {
    if (!err || !with_options) return done(env, applied, std::move(err));
    log::Printf("{}; creating it again without its language and arguments", err->Message());
    // The outer call may already have returned its status, so a retry that cannot start is
    // reported through |done|.
    if (auto again = attempt("", "", plain); !again) done(nullptr, false, again.error());
  };
  auto st = attempt(language, args, first);
  // Here the attempt itself was refused, and the retry's status goes straight back to the caller.
  if (!st && with_options) return attempt("", "", plain);
  return st;
}

}  // namespace vesk::webview2
