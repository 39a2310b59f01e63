/*
 * Carries the theme, shell and screen calls to the platform backend on the UI thread, and turns
 * platform notices about theme, power, network and shortcuts into events or handler calls. State
 * behind a module's mutex is copied or changed under the lock, which is released before the
 * backend, a listener or a handler is called, so those may call back into the module.
 */
#include "framework/modules.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "framework/application.h"
#include "framework/main_loop.h"

namespace vesk {

ThemeModule Theme;
ShellModule Shell;
ScreenModule Screen;
PowerModule Power;
NetworkModule Network;
GlobalShortcutModule GlobalShortcut;
ClipboardModule Clipboard;

namespace {

// The fields are filled by position, so this list must keep the order in which Display declares
// them.
Display FromPlatform(const platform::Display& d) {
  return Display{d.ID,
                 d.Label,
                 {d.Bounds.X, d.Bounds.Y, d.Bounds.Width, d.Bounds.Height},
                 {d.WorkArea.X, d.WorkArea.Y, d.WorkArea.Width, d.WorkArea.Height},
                 d.ScaleFactor,
                 d.Rotation,
                 d.Internal,
                 d.Primary};
}

}  // namespace

bool ThemeModule::IsDark() {
  App.needsApp("Theme.IsDark");
  return onMainValue<bool>([] { return backend().Theme()->IsDark(); });
}

// An empty source_ means that none has been set, which reads as "system".
std::string ThemeModule::Source() {
  std::lock_guard lock(mu_);
  return source_.empty() ? "system" : source_;
}

// Before the application is initialized the source is only stored; apply() can hand it over later.
// An empty source is turned into "system", so source_ is not empty after a call.
void ThemeModule::SetSource(std::string source) {
  if (source.empty()) source = "system";
  // Storing and applying happen in one UI-thread job, so two callers cannot store in one order and
  // apply in the other.
  onMain([&] {
    {
      std::lock_guard lock(mu_);
      source_ = source;
    }
    if (!App.initialized()) return;
    apply();
    if (windowsThemeChanged) windowsThemeChanged();
  });
}

void ThemeModule::apply() {
  std::string source;
  {
    std::lock_guard lock(mu_);
    source = source_;
  }
  // With no source set, the platform's theme is left as it is.
  if (!source.empty()) backend().Theme()->SetSource(source);
}

// The cached preferences are dropped before listeners run, so one that calls preferences() gets
// the new values.
void ThemeModule::changed() {
  prefs_ = {};
  prefs_ok_ = false;
  onUpdated.fire();
}

// Asks the platform once and keeps the answer until changed() clears it. It calls the backend
// directly, so it belongs on the UI thread.
ThemePreferences ThemeModule::preferences() {
  if (!prefs_ok_) {
    platform::Preferences p = backend().Theme()->Preferences();
    // A text scale of zero or below is taken as 1.0.
    prefs_ = ThemePreferences{{p.Accent.R, p.Accent.G, p.Accent.B, p.Accent.A},
                              p.ReduceMotion,
                              p.ReduceTransparency,
                              p.HighContrast,
                              p.TextScale <= 0 ? 1.0 : p.TextScale};
    prefs_ok_ = true;
  }
  return prefs_;
}

std::string ThemePreferencesJSON(const ThemePreferences& p) {
  // Written by hand to keep the key order pages rely on.
  std::string accent = "null";
  // Alpha 0 stands for no accent and gives null. Red with alpha 255 gives "#ff0000", and with
  // alpha 128 "#ff000080".
  if (p.Accent.A != 0) {
    accent = fmt::format("\"#{:02x}{:02x}{:02x}", p.Accent.R, p.Accent.G, p.Accent.B);
    if (p.Accent.A != 255) accent += fmt::format("{:02x}", p.Accent.A);
    accent += "\"";
  }
  // The doubled braces print as single ones. The scale goes through the JSON library, so 1.0 is
  // written as 1.0 and a value that is not finite as null, which keeps the text valid JSON.
  return fmt::format(R"({{"accent":{},"reduceMotion":{},"reduceTransparency":{},"highContrast":{},"textScale":{}}})",
                     accent, p.ReduceMotion, p.ReduceTransparency, p.HighContrast, nlohmann::json(p.TextScale).dump());
}

// Flags and the scale are read leniently: a missing key or one of the wrong type keeps its
// default. The accent is strict: null or missing keeps the default, but a non-string or a colour
// that parse_color rejects fails the whole call.
Result<ThemePreferences> ParseThemePreferencesJSON(
    std::string_view json, const std::function<Result<ThemeColor>(std::string_view)>& parse_color) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(json);
  } catch (const nlohmann::json::exception& e) {
    return Failf("{}", e.what());
  }
  if (!j.is_object()) return Failf("vesk: theme preferences are not an object");
  ThemePreferences p;
  auto flag = [&](const char* key, bool& out) {
    if (auto it = j.find(key); it != j.end() && it->is_boolean()) out = it->get<bool>();
  };
  flag("reduceMotion", p.ReduceMotion);
  flag("reduceTransparency", p.ReduceTransparency);
  flag("highContrast", p.HighContrast);
  if (auto it = j.find("textScale"); it != j.end() && it->is_number()) p.TextScale = it->get<double>();
  if (auto it = j.find("accent"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return Failf("vesk: theme accent is not a string");
    ASSIGN_OR_RETURN(p.Accent, parse_color(it->get<std::string>()));
  }
  return p;
}

Status ShellModule::OpenExternal(const std::string& url) {
  App.needsApp("Shell.OpenExternal");
  return onMainValue<Status>([&] { return backend().Shell()->OpenExternal(url); });
}

Status ShellModule::OpenPath(const std::string& path) {
  App.needsApp("Shell.OpenPath");
  return onMainValue<Status>([&] { return backend().Shell()->OpenPath(path); });
}

// Queries afresh on every call and converts on the UI thread. It leaves the needsApp check to its
// callers, which pass their own names.
static std::vector<Display> QueryDisplays() {
  return onMainValue<std::vector<Display>>([] {
    std::vector<Display> out;
    for (const platform::Display& d : backend().Screen()->Displays()) out.push_back(FromPlatform(d));
    return out;
  });
}

std::vector<Display> ScreenModule::Displays() {
  App.needsApp("Screen.Displays");
  return QueryDisplays();
}

Display ScreenModule::PrimaryDisplay() {
  App.needsApp("Screen.PrimaryDisplay");
  std::vector<Display> all = QueryDisplays();
  for (const Display& d : all) {
    if (d.Primary) return d;
  }
  // With no display marked primary the first one is used, and with no displays an empty Display.
  return all.empty() ? Display{} : all.front();
}

Display ScreenModule::DisplayMatching(Rectangle r) {
  App.needsApp("Screen.DisplayMatching");
  return vesk::DisplayMatching(QueryDisplays(), r);
}

Display DisplayMatching(const std::vector<Display>& displays, Rectangle r) {
  // The caller's rectangle may come from anywhere (a stored placement); its
  // edges are measured wider than 64 bits so that no sum wraps.
  using wide = __int128;
  auto overlap = [](int64_t a, int64_t a_len, int64_t b, int64_t b_len) -> wide {
    wide o = std::min(wide{a} + a_len, wide{b} + b_len) - std::max(wide{a}, wide{b});
    // A gap gives a negative length, which is raised to 0; otherwise gaps on both axes would
    // multiply to a positive area. The cap of 2^62 keeps the product of two lengths within 2^124,
    // which fits.
    return std::clamp<wide>(o, 0, wide{1} << 62);
  };
  // Starting below zero lets the first display win even with no overlap, and the strict comparison
  // keeps the earlier one on a tie. With displays at 0 to 1920 and 1920 to 3840, a rectangle from
  // 1800 to 2200 overlaps them by 120 and 280, so the second is chosen if the heights match.
  wide best = -1;
  Display chosen;
  for (const Display& d : displays) {
    const Rectangle& b = d.Bounds;
    wide area = overlap(r.X, r.Width, b.X, b.Width) * overlap(r.Y, r.Height, b.Y, b.Height);
    if (area > best) {
      chosen = d;
      best = area;
    }
  }
  return chosen;
}

// A name not listed here is ignored.
void PowerModule::event(const std::string& name) {
  if (name == "suspend") {
    suspend.fire();
  } else if (name == "resume") {
    resume.fire();
  } else if (name == "lock-screen") {
    lockScreen.fire();
  } else if (name == "unlock-screen") {
    unlockScreen.fire();
  }
}

void NetworkModule::changed(bool online, bool metered) {
  NetworkStatus now{online, metered};
  bool same;
  {
    // Comparing and storing under one lock means that a repeated status fires nothing.
    std::lock_guard lock(mu_);
    same = last_ == now;
    last_ = now;
  }
  if (!same) statusChanged.fire(now);
}

// An empty function removes the handler; any other replaces the one stored for the id.
void GlobalShortcutModule::setHandler(int64_t id, std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (fn) {
    handlers_[id] = std::move(fn);
  } else {
    handlers_.erase(id);
  }
}

void GlobalShortcutModule::pressed(int64_t id) {
  std::function<void()> fn;
  {
    std::lock_guard lock(mu_);
    auto it = handlers_.find(id);
    if (it == handlers_.end()) return;
    // The handler is copied so that it can run without the lock. It may then replace or remove
    // itself through setHandler without deadlock, and without destroying the function that is
    // running.
    fn = it->second;
  }
  fn();
}

void ClipboardModule::markClosed() {
  std::lock_guard lock(mu_);
  closed_ = true;
}

bool ClipboardModule::closed() {
  std::lock_guard lock(mu_);
  return closed_;
}

void notificationClicked(const std::string& id) {
  // This program shows no notifications of its own, so there is no shown one to
  // look up; the application's listeners still hear of the click.
  App.onNotificationClick.fire(id);
}

}  // namespace vesk
