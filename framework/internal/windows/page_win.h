// The WebView2 side of page windows: the process's one browser environment,
// how the program makes it, and the theme of pages. The page operations of a
// window are members of `window` (window_win.h), defined in page_win.cpp.
//
// THREAD-SAFETY: UI thread only; the runtime calls every completion and event
// handler there.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_PAGE_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_PAGE_WIN_H_

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"

namespace vesk::windows {

class Backend;
class window;

// What the environment starts with.
struct webStart {
  std::string appName;
  std::vector<std::string> languages;
  bool noBackgroundThrottling = false;
  bool autoplay = false;
};
// Called once, later, on the UI thread: the environment with one reference
// for the process, whether its browser runs with the start's arguments, or
// the reason there is none.
using environmentDone = std::function<void(void* env, bool args_applied, std::optional<Error> err)>;
// Starts making the environment; an error returned means done never runs.
using environmentMaker = std::function<Status(const webStart& start, environmentDone done)>;
// The two forms of the URLs that cross between page and program, for a
// window's application schemes: web is http://host.scheme.localhost/path,
// application scheme://host/path. A URL of any other kind passes unchanged.
using urlMapper = std::function<std::string(std::string_view url, const std::vector<std::string>& schemes)>;
struct pageURLs {
  urlMapper web, app;
  // A page message's sender URL as an application origin ("app://files"), or
  // empty when the sender is no application page.
  urlMapper origin;
};

// Installs the real maker and origin mapper (page_env_win.cpp): the loader
// beside the executable when present, else the runtime found on the machine.
// Without it windows open but their pages fail with "vesk: this program has
// no WebView2 Runtime".
void useWebView2Runtime();
void setEnvironmentMaker(environmentMaker make, pageURLs urls);
// The forms of |url| for a window with |schemes|; unchanged without a mapper.
std::string webURL(std::string_view url, const std::vector<std::string>& schemes);
std::string appURL(std::string_view url, const std::vector<std::string>& schemes);

// Starts the environment on first demand. Runs |waiter| once the environment
// exists or failed (at once when that happened already). The error is the
// start's own, when it failed at once.
Status whenEnvironment(Backend& b, const webStart& start, std::function<void()> waiter);
// The environment, null before it exists or after it failed.
void* webEnvironment();
const std::optional<Error>& webEnvironmentError();
// Test hook: forgets the environment and the maker.
void resetEnvironmentForTesting();

// Builds a page's own context menu from the runtime's request arguments (with
// the window); answers whether it took the request. None is installed: pages
// show the runtime's menu.
using contextMenuBuilder = std::function<bool(window& w, void* args)>;
void setContextMenuBuilder(contextMenuBuilder build);

// The page's preferred colour scheme after the back end's theme source.
void applyWebViewTheme(Backend& b, window& w);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_PAGE_WIN_H_
