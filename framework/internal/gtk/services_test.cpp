/*
 * Exercises the services of the shared back end against a live X display, and the helpers that
 * turn locale, format and filter text into answers against tables of inputs. The service tests
 * change real state, such as GTK settings, desktop settings, root window properties or environment
 * variables, then ask the service again or wait for the application's change counters to rise.
 * That state belongs to the process or the display and outlives a test, so a new test should put
 * back what later ones depend on. The counters keep growing across tests, so they are compared
 * with a value read just before the change.
 */
#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/testing/user_locale.h"
#include "framework/base/testing/x_server.h"
#include "framework/internal/gtk/services_linux.h"
#include "framework/internal/gtk/testenv_test.h"

// Last: Xlib defines macros (Status) that the framework headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace vesk::gtk {
namespace {

using testing::Pump;
using testing::Settle;
using testing::TheBackend;

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  // A null value unsets the variable, which differs from setting it to an empty string.
  void Set(const char* name, const char* value) {
    // Only the first call for a name saves its value. A test that sets LC_TIME twice still gets
    // back the value from before the test, not its own first one.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // The text is copied because a later setenv may invalidate the pointer getenv returned. The
      // nullopt records that the variable was not set at all, so the destructor unsets it rather
      // than leaving it empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Runs on an early return from a failed ASSERT too, so the environment does not leak into the
  // next test.
  ~EnvGuard() {
    for (auto& [name, v] : saved_) {
      if (v) {
        ::setenv(name.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Screen, ListsTheServersMonitorAsThePrimaryDisplay) {
  auto displays = TheBackend().Screen()->Displays();
  // Stops the test here when the count is wrong, since the next line reads the first element.
  ASSERT_EQ(displays.size(), 1u);
  const platform::Display& d = displays[0];
  EXPECT_TRUE(d.Primary);
  EXPECT_EQ(d.Bounds, (platform::Rect{0, 0, 1024, 768}));
  // openbox reserves nothing without panels: the work area is inside the bounds.
  EXPECT_GE(d.WorkArea.X, 0);
  EXPECT_LE(d.WorkArea.X + d.WorkArea.Width, 1024);
  EXPECT_GT(d.WorkArea.Width, 0);
  EXPECT_EQ(d.ScaleFactor, 1);
  EXPECT_FALSE(d.Label.empty());
}

// The root window's work area as the window manager published it.
std::vector<long> WorkAreaProperty() {
  // Stays empty when the property is missing or of another type: the call still succeeds then, but
  // hands back no 32-bit items. At most 64 values are read, which is 16 rectangles.
  std::vector<long> out;
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(testing::X(), DefaultRootWindow(testing::X()), XInternAtom(testing::X(), "_NET_WORKAREA", False),
                         0, 64, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands over format 32 items as an array of C long even where long has 64 bits, and n
    // counts items, not bytes.
    out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
  }
  if (data) XFree(data);
  return out;
}

// Takes long values for the same reason: format 32 data is passed to Xlib as longs, and the length
// is the number of items. The whole property is replaced.
void PutWorkArea(const std::vector<long>& v) {
  XChangeProperty(testing::X(), DefaultRootWindow(testing::X()), XInternAtom(testing::X(), "_NET_WORKAREA", False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(v.data()),
                  static_cast<int>(v.size()));
  // Waits until the server has processed the request, so the property has its new value when the
  // caller starts to wait for the notice.
  XSync(testing::X(), False);
}

// Displays change not only when a monitor comes or goes: a panel that takes
// room from the work area, or a new scale, moves and resizes what the
// application placed by them.
TEST(Screen, ChangesOfAMonitorAreReported) {
  const std::vector<long> area = WorkAreaProperty();
  // One rectangle for each desktop.
  ASSERT_TRUE(!area.empty() && area.size() % 4 == 0) << "the window manager published no work area";
  std::vector<long> lower = area;
  // Each rectangle is x, y, width, height. Moving y down by 30 and taking 30 off the height keeps
  // the bottom edge: 0, 0, 1024, 768 becomes 0, 30, 1024, 738.
  for (size_t i = 0; i < lower.size(); i += 4) {
    lower[i + 1] += 30;
    lower[i + 3] -= 30;
  }
  // Lives outside the table because the scale case creates it in its change step and destroys it
  // in its undo step. The work area case runs without it.
  std::optional<testing::ScaleSettings> settings;
  struct Case {
    const char* name;
    std::function<void()> change, undo;
    std::function<bool(const platform::Display&)> shows;
  } cases[] = {
      {"work area", [&] { PutWorkArea(lower); }, [&] { PutWorkArea(area); },
       [&](const platform::Display& d) { return d.WorkArea.Y == area[1] + 30; }},
      {"scale",
       [&] {
         settings.emplace();
         settings->Set(2);
       },
       [&] {
         // The scale returns to 1 and gets time to take effect while the settings object still
         // exists; only then is the object destroyed.
         settings->Set(1);
         Settle(std::chrono::milliseconds(100));
         settings.reset();
       },
       [](const platform::Display& d) { return d.ScaleFactor == 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lets notices from an earlier case or test arrive before the count is read. A late one would
    // otherwise pass for the change made below.
    Settle(std::chrono::milliseconds(100));
    const int before = testing::TheApp().display_changes;
    c.change();
    EXPECT_TRUE(Pump([&] { return testing::TheApp().display_changes > before; })) << "no change reported";
    auto displays = TheBackend().Screen()->Displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_TRUE(c.shows(displays[0]));
    // Read again after the change was seen, so that the wait after the undo needs a further notice
    // and cannot be met by the first one.
    const int changed = testing::TheApp().display_changes;
    c.undo();
    EXPECT_TRUE(Pump([&] { return testing::TheApp().display_changes > changed; })) << "no change back reported";
  }
  // A rise of the counter does not prove that the scale is back, so the test ends only once the
  // display itself shows 1. Later tests use the same display.
  EXPECT_TRUE(Pump([] {
    auto d = TheBackend().Screen()->Displays();
    return d.size() == 1 && d[0].ScaleFactor == 1;
  }));
}

// The pointer is moved by another program through the X server, so the position is polled until it
// arrives.
TEST(Screen, CursorPointFollowsThePointer) {
  vesk::testing::RunProgram({"xdotool", "mousemove", "123", "234"});
  EXPECT_TRUE(Pump([] { return TheBackend().Screen()->CursorPoint() == platform::Point{123, 234}; }));
}

// Each row sets all four inputs, so no row depends on the one before. With the source "system", or
// one that is not known, any one of the dark preference, a theme name ending in -dark or the dark
// colour scheme is enough; "light" and "dark" override all three.
TEST(Theme, DarknessFromTheSourceAndTheDesktop) {
  platform::Theme* t = TheBackend().Theme();
  GtkSettings* s = gtk_settings_get_default();
  struct Case {
    const char* name;
    const char* source;
    bool prefer_dark;
    const char* theme;
    const char* scheme;
    bool want;
  } cases[] = {
      {"plain light desktop", "system", false, "Adwaita", "default", false},
      {"dark preference", "system", true, "Adwaita", "default", true},
      {"a -dark theme", "system", false, "Adwaita-dark", "default", true},
      {"dark colour scheme", "system", false, "Adwaita", "prefer-dark", true},
      {"light source over a dark desktop", "light", true, "Adwaita-dark", "prefer-dark", false},
      {"dark source over a light desktop", "dark", false, "Adwaita", "default", true},
      {"an unknown source is the system's", "sepia", true, "Adwaita", "default", true},
  };
  GSettings* iface = g_settings_new("org.gnome.desktop.interface");
  for (const Case& c : cases) {
    g_object_set(s, "gtk-application-prefer-dark-theme", c.prefer_dark, "gtk-theme-name", c.theme, nullptr);
    g_settings_set_string(iface, "color-scheme", c.scheme);
    t->SetSource(c.source);
    EXPECT_EQ(t->IsDark(), c.want) << c.name;
  }
  // Puts the light desktop back, since the settings object and the back end are shared with the
  // tests that follow.
  g_object_set(s, "gtk-application-prefer-dark-theme", FALSE, "gtk-theme-name", "Adwaita", nullptr);
  g_settings_set_string(iface, "color-scheme", "default");
  g_object_unref(iface);
  t->SetSource("system");
}

// Setting a GObject property emits its notify signal before g_object_set returns, so the counter
// is compared at once, without running the main loop. ReduceMotion is the inverse of the
// animations setting.
TEST(Theme, ChangesOfTheGtkSettingsAreAnnounced) {
  int before = testing::TheApp().theme_changes;
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  EXPECT_GT(testing::TheApp().theme_changes, before);
  EXPECT_TRUE(TheBackend().Theme()->Preferences().ReduceMotion);
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  EXPECT_FALSE(TheBackend().Theme()->Preferences().ReduceMotion);
}

// The desktop's dark style (GNOME's) is no GTK setting: it must be announced too.
TEST(Theme, ChangesOfTheDesktopColourSchemeAreAnnounced) {
  GSettings* iface = g_settings_new("org.gnome.desktop.interface");
  // Going dark first and then back makes the second step a real change whatever the starting
  // value, and leaves the scheme at its default.
  for (const char* scheme : {"prefer-dark", "default"}) {
    const int before = testing::TheApp().theme_changes;
    g_settings_set_string(iface, "color-scheme", scheme);
    EXPECT_TRUE(Pump([&] { return testing::TheApp().theme_changes > before; })) << scheme;
  }
  g_object_unref(iface);
}

// The family is what remains of the font name without style and size: "DejaVu Sans Bold 11" gives
// "DejaVu Sans". An empty name falls back to "sans-serif".
TEST(Theme, FontAndRenderingFromTheGtkAndXftSettings) {
  GtkSettings* s = gtk_settings_get_default();
  g_object_set(s, "gtk-font-name", "DejaVu Sans Bold 11", nullptr);
  EXPECT_EQ(TheBackend().Theme()->UIFont(), "DejaVu Sans");
  g_object_set(s, "gtk-font-name", "", nullptr);
  EXPECT_EQ(TheBackend().Theme()->UIFont(), "sans-serif");
  struct Case {
    int antialias, hinting;
    const char* style;
    const char* rgba;
    platform::FontRendering want;
  } cases[] = {
      {1, 1, "hintslight", "none", {"gray", "slight", ""}},
      {1, 1, "hintfull", "rgb", {"rgb", "full", ""}},
      {1, 1, "hintmedium", "bgr", {"bgr", "full", ""}},
      {0, 0, "hintslight", "rgb", {"none", "none", ""}},
      {-1, -1, "hintnone", "vrgb", {"gray", "none", ""}},
  };
  // Zero switches a feature off whatever the style or subpixel order says, so 0, 0 with
  // "hintslight" and "rgb" gives "none" twice. The value -1 is GTK's default and still counts as
  // antialiased. Medium hinting is reported as "full", and the vertical order "vrgb" as "gray".
  for (const Case& c : cases) {
    g_object_set(s, "gtk-xft-antialias", c.antialias, "gtk-xft-hinting", c.hinting, "gtk-xft-hintstyle", c.style,
                 "gtk-xft-rgba", c.rgba, nullptr);
    platform::FontRendering r = TheBackend().Theme()->FontRendering();
    EXPECT_EQ(r.Antialias, c.want.Antialias) << c.style << " " << c.rgba;
    EXPECT_EQ(r.Hinting, c.want.Hinting) << c.style << " " << c.rgba;
    EXPECT_EQ(r.Subpixels, c.want.Subpixels);
  }
}

// The answer comes from the conversion that prints the hour, with flags and modifiers skipped:
// "%-I" gives 12 and "%OH" gives 24. In "%%H" the first two characters are a literal percent sign,
// so the H is plain text and the result is 0, as for any format here without an hour.
TEST(Controller, HourCycleFromTheTimeFormat) {
  struct Case {
    const char* fmt;
    int64_t want;
  } cases[] = {
      {"%H:%M:%S", 24}, {"%I:%M:%S %p", 12}, {"%r", 12},   {"%T", 24},       {"%l:%M %p", 12}, {"%k.%M", 24},
      {"%M:%S", 0},     {"", 0},             {"%%H", 0},   {"%-I:%M", 12},   {"%OH", 24},      {"%", 0},
      {"%p %I", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(HourCycleOfTimeFormat(c.fmt), c.want) << c.fmt;
}

// The base is a date whose weekday starts the count, and first is a position from 1 to 7 in it;
// the result counts from Sunday as 0. With 19971201, a Monday, and first 7, 1 + 6 wraps round to
// 0, Sunday. A position outside 1 to 7 or another base gives -1.
TEST(Controller, FirstWeekdayFromTheWeekBaseAndOffset) {
  struct Case {
    int64_t base, first, want;
  } cases[] = {
      {19971130, 1, 0},  // Sunday-based, first day Sunday
      {19971130, 2, 1},  // Sunday-based, first day Monday (most of Europe)
      {19971130, 7, 6},  // Saturday
      {19971201, 1, 1},  // Monday-based count
      {19971201, 7, 0},
      {19971130, 0, -1},
      {19971130, 8, -1},
      {20000101, 1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstWeekdayOf(c.base, c.first), c.want) << c.base << " " << c.first;
}

// The entries of LANGUAGE come first, in order, then the messages locale. Encoding and modifier
// are dropped and the underscore becomes a hyphen. A repeated language is listed once: "en_US:en"
// with en_US.UTF-8 gives en-US and en.
TEST(Controller, PreferredLanguagesFromTheLocaleVariables) {
  struct Case {
    const char* language;
    const char* messages;
    std::vector<std::string> want;
  } cases[] = {
      {"", "zh_CN.UTF-8", {"zh-CN"}},
      {"fr:de_AT", "en_US.UTF-8", {"fr", "de-AT", "en-US"}},
      {"en_US:en", "en_US.UTF-8", {"en-US", "en"}},
      // As gettext, LANGUAGE is ignored under the C locale.
      {"fr", "C", {}},
      {"fr", "POSIX", {}},
      {"", "", {}},
      // Values that are no language give nothing rather than a wrong one.
      {"!!:12:fr", "sr_RS@latin", {"fr", "sr-RS"}},
      {"x_y_z", "de_DE", {"de-DE"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguagesFromLocale(c.language, c.messages), c.want) << c.language << " / " << c.messages;
  }
}

TEST(Controller, LanguagesAndRegionFromTheEnvironment) {
  EnvGuard env;
  env.Set("LANGUAGE", "de:fr");
  // LC_ALL takes precedence over LC_MESSAGES and LC_TIME, so a value from the user's session would
  // hide the ones set below.
  env.Set("LC_ALL", nullptr);
  env.Set("LC_MESSAGES", "zh_CN.UTF-8");
  env.Set("LANG", "en_US.UTF-8");
  env.Set("LC_TIME", "C.UTF-8");
  // LC_MESSAGES wins over LANG, so en-US is absent from the list.
  EXPECT_EQ(TheBackend().App()->PreferredLanguages(), (std::vector<std::string>{"de", "fr", "zh-CN"}));
  // The C locale is installed everywhere: Sunday first, a 24-hour clock.
  platform::Region r = TheBackend().App()->Region();
  EXPECT_EQ(r.Locale, "");
  EXPECT_EQ(r.FirstWeekday, 0);
  EXPECT_EQ(r.HourCycle, 24);
  // A locale that is not installed: its name, nothing known of its clock.
  env.Set("LC_TIME", "xx_YY.UTF-8");
  r = TheBackend().App()->Region();
  EXPECT_EQ(r.FirstWeekday, -1);
  EXPECT_EQ(r.HourCycle, 0);
  // Over-long values are not passed on.
  std::string huge(4000, 'a');
  env.Set("LC_MESSAGES", huge.c_str());
  // With LANGUAGE and LANG gone, the over-long value is the only possible source of a language,
  // and an empty list shows that it was dropped.
  env.Set("LANGUAGE", nullptr);
  env.Set("LANG", nullptr);
  EXPECT_TRUE(TheBackend().App()->PreferredLanguages().empty());
}

// Text that breaks a rule is refused whole, not shortened or repaired: "long" with a limit of 3
// gives an empty string, not "lon".
TEST(Controller, CheckedTextKeepsOnlyBoundedUtf8) {
  EXPECT_EQ(CheckedText("Écran 1", 64), "Écran 1");
  EXPECT_EQ(CheckedText("bad \xff byte", 64), "");
  EXPECT_EQ(CheckedText("long", 3), "");
  EXPECT_EQ(CheckedText("", 3), "");
}

// GTK runs under the user's locale, where Turkish rules keep 'i' lower case
// in toupper: "avi" must still find MOVIE.AVI.
TEST(Dialogs, ExtensionPatternsTakeEitherCaseUnderATurkishLocale) {
  vesk::testing::UserLocale tr(LC_CTYPE, "tr_TR.UTF-8");
  if (!tr.ok()) GTEST_SKIP() << "no tr_TR.UTF-8 locale";
  struct Case { const char* ext; const char* want; };
  constexpr Case kCases[] = {
      {"avi", "*.[aA][vV][iI]"},
      {"ISO", "*.[iI][sS][oO]"},
      {"m2ts", "*.[mM]2[tT][sS]"},
      {"a?[b]", "*.[aA][?][[][bB][]]"},
      {"t\xc3\xa9", "*.[tT]\xc3\xa9"},
  };
  // Only ASCII letters become a pair of both cases; digits and the bytes of other characters pass
  // unchanged. The characters special to a glob get brackets of their own, so "?" matches a
  // question mark and not any character.
  for (const Case& c : kCases) EXPECT_EQ(ExtensionPattern(c.ext), c.want) << c.ext;
}

TEST(Dialogs, ExtensionPatternsDropOneLeadingDot) {
  EXPECT_EQ(ExtensionPattern(".mkv"), "*.[mM][kK][vV]");
  // The second dot belongs to the extension and stays, so the pattern has two.
  EXPECT_EQ(ExtensionPattern("..7z"), "*..7[zZ]");
}

TEST(Dialogs, MimeTypesOfAFilterTakeAnyCaseGroupsAndEveryFile) {
  struct Case {
    const char* type;
    bool video, text;
  };
  constexpr Case kCases[] = {
      {"*/*", true, true},      {"*", true, true},         {" Video/* ", true, false},
      {"video/MP4", true, false}, {"audio/*", false, false},
  };
  for (const Case& c : kCases) {
    // A new filter carries a floating reference. Sinking it makes this test the owner, so the
    // unref at the end of the loop frees it.
    GtkFileFilter* f = GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new()));
    AddMimeType(f, c.type);
    auto takes = [f](const char* name, const char* mime) {
      GtkFileFilterInfo info{};
      // GTK skips a rule whose needed fields are not flagged here, so both fields that are filled
      // in must be named.
      info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_MIME_TYPE);
      info.display_name = name;
      info.mime_type = mime;
      return gtk_file_filter_filter(f, &info) != FALSE;
    };
    EXPECT_EQ(takes("a.mp4", "video/mp4"), c.video) << c.type;
    EXPECT_EQ(takes("a.txt", "text/plain"), c.text) << c.type;
    g_object_unref(f);
  }
}

// The message keeps scheme, host and path, so the user can tell what failed, but not the query,
// where keys and tokens may stand.
TEST(Shell, FailuresNameTheTargetWithoutItsSecrets) {
  Status st = TheBackend().Shell()->OpenExternal("vesk-nothing://host/p?api_key=s3cr3t");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message().find("s3cr3t"), std::string::npos) << st.error().Message();
  EXPECT_NE(st.error().Message().find("vesk-nothing://host/p"), std::string::npos) << st.error().Message();
  Status rel = TheBackend().Shell()->OpenPath("relative/path");
  ASSERT_FALSE(rel.has_value());
  EXPECT_NE(rel.error().Message().find("relative/path"), std::string::npos);
}

// Targets come from servers and pages: only the web's schemes and this
// machine's files reach a handler, as on Windows; the rest is refused before
// any program is asked.
TEST(Shell, OnlyWebAndLocalFileTargetsReachAHandler) {
  // A file target is refused when it names another host or a user, or carries a query or a
  // fragment. "httpx" shows that the whole scheme is compared, not just its beginning; "x" and the
  // empty string have no scheme.
  const char* refused[] = {"smb://host/share/x.exe", "ssh://host", "vesk-nothing://host/p", "javascript:alert(1)",
                           "file://other-host/share/x", "file://user@localhost/x", "file:///vesk-nothing/x?y",
                           "file://localhost/vesk-nothing/x#y", "httpx://host", "x", ""};
  for (const char* url : refused) {
    Status st = TheBackend().Shell()->OpenExternal(url);
    ASSERT_FALSE(st.has_value()) << url;
    // The reason is checked as well, because a target that was passed on and found no handler
    // could also fail.
    EXPECT_NE(st.error().Message().find("(scheme not allowed)"), std::string::npos) << st.error().Message();
  }
}

}  // namespace
}  // namespace vesk::gtk
