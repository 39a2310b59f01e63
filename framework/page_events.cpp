// What the framework tells pages: the scripts every new document starts with
// (the bridge with the window's configuration, the theme preferences, the
// application's preload) and the events that keep a loaded document current.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/application.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"
#include "framework/locale.h"
#include "framework/modules.h"
#include "framework/page_messages.h"
#include "framework/window.h"

namespace vesk {
namespace {

// A zoom of zero or less counts as 1, which keeps the divisions in FitLimits defined.
double PageZoom(double zoom) { return zoom > 0 ? zoom : 1; }

// Divides the window's limits by the zoom to get page units: a width of 800 at zoom 2 becomes 400.
bridge::FitContent FitLimits(const fitContent& f) {
  double z = PageZoom(f.zoom);
  return bridge::FitContent{static_cast<double>(f.min.Width) / z, static_cast<double>(f.min.Height) / z,
                            static_cast<double>(f.max.Width) / z, static_cast<double>(f.max.Height) / z};
}

std::string Direction() { return appRightToLeft() ? "rtl" : "ltr"; }

// The frontend's location, for resolving page addresses and for trust, and
// the locale's changes reaching pages.
[[maybe_unused]] const bool kFrontendHooks = [] {
  // Runs during static initialisation for its side effects; the constant only gives the lambda a
  // place to run.
  bridgeHooks().devServerURL = []() -> std::optional<std::string> {
    std::string dev = devURL();
    if (dev.empty()) return std::nullopt;
    return dev;
  };
  bridgeHooks().isDevOrigin = [](const std::string& origin) { return isDevOrigin(origin); };
  // The locale is read when the hook fires, not when it is installed.
  hooks().pagesLocaleChanged = [] { pagesLocaleChanged(App.Locale()); };
  return true;
}();

}  // namespace

// The variable is read on each call and only in development mode; unset and empty both give "".
std::string devURL() {
  if (!IsDev()) return "";
  const char* v = std::getenv("VESK_DEV_URL");
  return v ? v : "";
}

bool isDevOrigin(const std::string& origin) {
  std::string dev = devURL();
  if (dev.empty()) return false;
  Result<Url> u = Url::Parse(dev);
  if (!u) return false;
  return EqualFoldAscii(u->scheme + "://" + u->host, origin);
}

std::optional<bridge::IPC> ipcConfig() {
  // No back end of this program offers a fetch transport.
  return std::nullopt;
}

// The direction comes from the application's current state, not from |locale|.
Result<message> localeEvent(const std::string& locale) {
  return encodeEvent("vesk:locale", bridge::Locale{locale, Direction()});
}

std::string preferencesScript() {
  // The test in front skips the call in a document that has no bridge. The envelope is the same
  // one that Window::sendPreferences queues for a loaded document.
  return R"(window.__vesk&&window.__vesk.receive({"t":"event","n":"vesk:preferences","p":)" +
         bridge::scriptSafe(ThemePreferencesJSON(Theme.preferences())) + "});";
}

void pagesLocaleChanged(const std::string& locale) {
  Result<message> event = localeEvent(locale);
  if (!event) return;
  for (const std::shared_ptr<Window>& w : pageWindows()) {
    // New scripts serve documents that load later, while the event updates the one already loaded.
    // The event is encoded once and not moved from, since each window needs its parts.
    w->installPageScripts();
    w->queueEvent(event->head, event->value, event->tail);
  }
}

void sendPreferences() {
  // Both forms are built once for all windows: the JSON for the event, the script for future
  // documents.
  std::string prefs = ThemePreferencesJSON(Theme.preferences());
  std::string script = preferencesScript();
  for (const std::shared_ptr<Window>& w : pageWindows()) w->sendPreferences(prefs, script);
}

std::string Window::bridgeScript() {
  bridge::Config c;
  c.Platform = "win32";
  // A window with a host reports the host's ID, just as sendActive reports the host's active
  // state.
  c.WindowID = host_ ? host_->ID() : id_;
  c.Version = std::string(bridge::kVersion);
  c.Secret = secret_;
  c.Locale = App.Locale();
  c.Dir = Direction();
  if (fit_ && !content_) c.Fit = FitLimits(*fit_);
  c.Ipc = ipcConfig();
  return bridge::Script(c);
}

// The order matters: the preferences script calls into the bridge, so the bridge comes first, and
// Window::sendPreferences replaces the script at index 1.
std::vector<platform::UserScript> Window::pageScripts() {
  std::vector<platform::UserScript> out;
  if (!content_) bindTitleBarControls();
  out.push_back(platform::UserScript{bridgeScript(), false, false});
  out.push_back(platform::UserScript{preferencesScript(), false, false});
  if (!preload_.empty()) out.push_back(platform::UserScript{preload_, false, preload_all_frames_});
  return out;
}

void Window::installPageScripts() {
  platform::Page* page = nativePage();
  if (content_ || !page) return;
  // The member keeps what the page was last given, which Window::sendPreferences compares against
  // and edits.
  user_scripts_ = pageScripts();
  page->SetUserScripts(user_scripts_);
}

void Window::queueEvent(std::string head, std::string value, std::string tail) {
  if (content_ || !nativePage()) return;
  enqueue(true, std::move(head), std::move(value), std::move(tail));
}

void Window::sendLocale() {
  if (content_ || !nativePage()) return;
  Result<vesk::message> event = localeEvent(App.Locale());
  if (event) queueEvent(std::move(event->head), std::move(event->value), std::move(event->tail));
}

void Window::sendTitleBar() {
  // Geometry goes only to windows with a hidden title bar.
  if (content_ || !native_ || !hidden_title_bar_) return;
  platform::TitleBar t = native_->TitleBar();
  bridge::titleBarGeometry g{t.Height, t.Left, t.Right, t.Bottom, t.ControlsLeft, t.ControlsRight};
  Result<vesk::message> event = encodeEvent("vesk:title-bar", bridge::pageTitleBar(g, native_->Zoom()));
  if (event) queueEvent(std::move(event->head), std::move(event->value), std::move(event->tail));
}

void Window::sendActive() {
  if (content_ || !nativePage()) return;
  bool active = host_ ? host_->active_ : active_;
  Result<vesk::message> event = encodeEvent("vesk:window-active", active);
  if (event) queueEvent(std::move(event->head), std::move(event->value), std::move(event->tail));
}

void Window::sendPreferences(const std::string& prefs, const std::string& script) {
  platform::Page* page = nativePage();
  // Fewer than two scripts means that installPageScripts has not filled the list yet, so there is
  // no index 1 to replace.
  if (content_ || !page || user_scripts_.size() < 2) return;
  // The same source means the page already has these preferences, so neither a reinstall nor an
  // event is needed.
  if (user_scripts_[1].Source == script) return;
  std::vector<platform::UserScript> scripts = user_scripts_;
  // Only this script changes; the bridge and preload scripts stay as they were installed.
  scripts[1].Source = script;
  user_scripts_ = scripts;
  page->SetUserScripts(user_scripts_);
  queueEvent(R"({"t":"event","n":"vesk:preferences","p":)", escapeSeparators(prefs), "}");
}

void Window::zoomChanged() {
  // Sent before the checks below because title bar geometry depends on the zoom even in a window
  // without fit limits.
  sendTitleBar();
  if (!fit_ || !native_ || content_) return;
  // Stored first, because both the bridge script built by installPageScripts and the event below
  // compute their limits from it.
  fit_->zoom = native_->Zoom();
  installPageScripts();
  Result<vesk::message> event = encodeEvent("vesk:fit-content", FitLimits(*fit_));
  if (event) queueEvent(std::move(event->head), std::move(event->value), std::move(event->tail));
  // The stored content size is applied again under the new zoom, but only if |told| is set.
  if (fit_->told) fitContentSize(fit_->content.Width, fit_->content.Height, fit_->content.Scrollbar,
                                 fit_->content.HorizontalScrollbar);
}

}  // namespace vesk
