// Decisions of the WebView2 page glue that need no runtime: the reason given
// for a failed page process, the colour scheme a theme source selects, the
// resource filters of the application schemes, when a page is visible, the
// zoom a user made, and the files a page message posted.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_PAGE_LOGIC_H_
#define FRAMEWORK_INTERNAL_WINDOWS_PAGE_LOGIC_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/platform/page_requests.h"

namespace vesk::windows {

// The ProcessFailed kind as the framework names it: "browser-exited",
// "crashed" (a page's or a frame's renderer exited), "unresponsive"; empty
// for a kind that is not reported.
std::string renderGoneReason(int32_t kind);

// The preferred colour scheme of pages (0 automatic, 1 light, 2 dark) and its
// media-feature value.
struct pageScheme {
  int32_t value = 0;
  std::string name;
};
pageScheme pageSchemeOf(std::string_view theme_source);
// The DevTools parameters emulating the scheme where the profile cannot take it.
std::string emulatedSchemeParams(const pageScheme& s);

// The request filters that route an application scheme's hosts to the program.
std::vector<std::string> schemeFilters(const std::vector<std::string>& schemes);

// A top-level page shows while its window is neither hidden nor minimised; an
// embedded one while it is placed visibly and its host shows.
struct pageShowing {
  bool embedded = false;
  bool hidden = false;
  bool minimized = false;
  bool placedVisibly = false;
};
bool pageVisible(const pageShowing& s);

// The page zoom last set or seen. A value the runtime reports that differs
// from it is the user's own zoom.
class pageZoom {
 public:
  void set(double factor) { zoom_ = factor; }
  double get() const { return zoom_; }
  // The runtime's current factor: true (and kept) when the user changed it.
  bool userZoomed(double seen);

 private:
  double zoom_ = 0;
};

// The paths posted with the latest page message that carried files.
class postedFiles {
 public:
  // A message's paths: a non-empty list replaces the held one.
  void posted(std::vector<std::string> paths);
  // Hands the paths out once.
  std::vector<std::string> take();

 private:
  std::vector<std::string> paths_;
};

// ---- Scheme responses ----

// The body size a handler announced: "Content-Length" as a decimal 64-bit
// number, -1 when absent, unparsable or negative.
int64_t contentLength(const platform::HeaderMap& header);
// The header block of a response: "Name: value\r\n" for every value.
std::string headerText(const platform::HeaderMap& header);
// The standard reason phrase of an HTTP status; empty for an unknown code.
std::string reasonPhrase(int status);

// ---- Downloads ----

// The file name of a proposed path: its last element after "\" or "/".
std::string lastPathElement(std::string_view path);
// What a download's state change tells the framework: nothing (in progress,
// paused by the user), its end, or its end with an error.
struct downloadReport {
  bool finished = false;
  std::optional<Error> err;
};
downloadReport downloadStateReport(int32_t state, int32_t interrupt_reason);

// ---- Navigation ----

// A navigation the framework is not asked about as a choice of the user: the
// program's own, a reload or a step back or forward. |kind| is the runtime's
// navigation kind (0 reload, 1 back or forward, 2 new document), -1 unknown.
struct navigationFlags {
  bool unasked = false, reload = false;
};
navigationFlags navigationFlagsOf(int32_t kind, bool programmatic);
// Whether LoadHTML serves the document at |base|: a base that is not empty
// and whose scheme is not "about".
bool servedAtBase(std::string_view base);

// ---- Permissions and keys ----

// The framework's name of a permission kind; empty for a kind the runtime
// decides itself.
std::string permissionName(int32_t kind);
// The origin of a page URL: scheme, "://" and host with port; the whole text
// when it does not parse.
std::string permissionOrigin(std::string_view url);
// The standard editing keys a page keeps although a menu item with an edit
// role is bound to them: Delete, Ctrl with A C V X Y Z, Ctrl+Shift with V Z.
// |mods| uses the menu bits (Win 1, Ctrl 2, Alt 4, Shift 8).
bool pageKeepsEditKey(uint32_t vk, uint32_t mods);

// ---- Cookie requests of a data store ----

// The store's cookie requests in the order they were made, and the page
// windows held back until every request made before them has finished.
// Windows are opaque here; the owner makes the released ones ready.
class cookieBook {
 public:
  // A new request's number.
  uint64_t start();
  // Ends request |n|: the held windows it releases, in the order they were
  // held. A request that is unknown or finished already releases nothing.
  std::vector<void*> finish(uint64_t n);
  // Holds |w| until the requests made so far have finished; false when none
  // is open, and |w| may start at once.
  bool hold(void* w);
  // Forgets a held window (it closed).
  void drop(void* w);
  bool busy() const { return !open_.empty(); }
  uint64_t next() const { return next_; }
  size_t held() const { return held_.size(); }

 private:
  uint64_t next_ = 1;
  std::vector<uint64_t> open_;
  std::vector<std::pair<void*, uint64_t>> held_;
};

// Of the page windows that can serve a store's cookie requests, the one with
// the smallest handle, so the choice does not follow the visiting order; 0
// when there is none.
uintptr_t cookiePage(const std::vector<uintptr_t>& candidates);

// ---- Authentication and certificates ----

// The server a page's request goes to: the URL's host without the port, and
// the port (the URL's own, else 443 for https, else 80). nullopt when the text
// is no URL with a host.
struct serverOf {
  std::string host;
  int64_t port = 0;
};
std::optional<serverOf> requestServer(std::string_view url);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_PAGE_LOGIC_H_
