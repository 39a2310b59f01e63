// The WebView2 Runtime and the one browser environment of the process: which
// runtime folder to use, and the data folder, language and arguments the
// browser starts with. The readers of the environment, the registry and the
// file system are passed in, so the rules run anywhere; the Windows layer
// passes the real ones.
#ifndef FRAMEWORK_INTERNAL_WEBVIEW2_RUNTIME_H_
#define FRAMEWORK_INTERNAL_WEBVIEW2_RUNTIME_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/base/error.h"

namespace vesk::webview2 {

inline constexpr std::string_view kDownloadLink = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// Dotted decimal ("120.0.2210.91"), or nullopt when a part is not decimal.
std::optional<std::vector<int64_t>> parseVersion(std::string_view text);
// Element by element, a missing element counting as 0: <0, 0, >0.
int compareVersions(const std::vector<int64_t>& a, const std::vector<int64_t>& b);

using EnvReader = std::function<std::string(std::string_view name)>;
// A string value under HKEY_LOCAL_MACHINE (machine) or HKEY_CURRENT_USER;
// empty on any failure.
using RegistryReader = std::function<std::string(bool machine, std::string_view key, std::string_view value)>;
// The runtime library of a folder, or empty when the folder lacks it or
// msedgewebview2.exe.
using ClientDLLProbe = std::function<std::string(std::string_view folder)>;

struct Runtime {
  std::string folder;
  // The folder came from WEBVIEW2_BROWSER_EXECUTABLE_FOLDER.
  bool explicit_folder = false;
};

// The folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, else the best
// registered runtime: channels in order (stable first), the higher version
// within one channel, HKEY_LOCAL_MACHINE on a tie.
Result<Runtime> Find(const EnvReader& env, const RegistryReader& reg, const ClientDLLProbe& client_dll);

// "zh-Hant" -> "zh-TW", "zh-hk" -> "zh-HK", "zh" -> "zh-CN"; other tags as
// they are.
std::string chromiumLanguage(std::string_view tag);

// The application's name as one folder name: control characters and
// <>:"/\|?* become "_"; "Vesk" when empty.
std::string dataFolderName(std::string_view app_name);

// The browser arguments for pages that keep running hidden and that may play
// sound without a gesture, joined by a space.
std::string browserArguments(bool no_background_throttling, bool autoplay);

// Without the loader the program honours the loader's two variables itself:
// WEBVIEW2_USER_DATA_FOLDER (relative to the executable's folder) replaces
// the folder, WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS joins the arguments.
std::pair<std::string, std::string> loaderVariables(const EnvReader& env, const std::function<std::string()>& exe_dir,
                                                    std::string folder, std::string args);

// What one creation attempt reports, later: the environment, or the error
// when there is none.
using AttemptDone = std::function<void(void* env, std::optional<Error> err)>;
// One creation attempt with a language and browser arguments (both may be
// empty); |done| runs later unless an error is returned.
using CreationAttempt =
    std::function<Status(const std::string& language, const std::string& args, AttemptDone done)>;
// The end of a creation: the environment, whether the browser runs with the
// arguments, and the error when there is no environment.
using CreationDone = std::function<void(void* env, bool args_applied, std::optional<Error> err)>;

// Creates the environment with the language and the arguments; a runtime that
// refuses them, at once or in its answer, gets one more attempt without both.
// |done| runs once, later, unless an error is returned.
Status createWithFallback(const CreationAttempt& attempt, const std::string& language, const std::string& args,
                          CreationDone done);

// Windows only: the real readers.
std::string regString(bool machine, std::string_view key, std::string_view value);
std::string ClientDLL(std::string_view folder);

}  // namespace vesk::webview2

#endif  // FRAMEWORK_INTERNAL_WEBVIEW2_RUNTIME_H_
