// Decisions of the WebView2 page glue that need no runtime: the reason given
// for a failed page process, the colour scheme a theme source selects, the
// resource filters of the application schemes, when a page is visible, the
// zoom a user made, and the files a page message posted.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_PAGE_LOGIC_H_
#define FRAMEWORK_INTERNAL_WINDOWS_PAGE_LOGIC_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_PAGE_LOGIC_H_
