/*
 * Pins the exact text of the scripts the bridge generates for a page: escaping, the page script
 * wrapped in a function call that takes the configuration as JSON, and the title bar event. The
 * expected strings are compared literally, so a change in member order, number format or spacing
 * fails here.
 */
#include "framework/internal/bridge/script.h"

#include <gtest/gtest.h>

namespace vesk::bridge {
namespace {

TEST(ScriptSafe, EscapesWhatEndsAScriptOrAnElement) {
  struct Case {
    std::string in, want;
  };
  const Case kCases[] = {
      {R"("plain")", R"("plain")"},
      {R"("</script><b>&amp;")", R"("\u003c/script\u003e\u003cb\u003e\u0026amp;")"},
      {"\"a\u2028b\u2029c\"", R"("a\u2028b\u2029c")"},
      // Other characters of the same lead bytes pass.
      {"\"\u2027\u202a\"", "\"\u2027\u202a\""},
      {"\"\xE2\x80\"", "\"\xE2\x80\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(scriptSafe(c.in), c.want) << c.in;
}

TEST(Script, WrapsThePageScriptWithTheConfiguration) {
  // The expected strings spell the version out, so they must change together with kVersion.
  Config c{"win32", 7, std::string(kVersion), "SECRET", "de-DE", "ltr", std::nullopt, std::nullopt};
  std::string s = Script(c);
  const std::string head = "(function(__VESK_CONFIG__){\n";
  // Fatal, since substr below throws if the text is shorter than the head.
  ASSERT_TRUE(s.starts_with(head));
  EXPECT_EQ(s.substr(head.size(), pageScript().size()), pageScript());
  EXPECT_EQ(s.substr(head.size() + pageScript().size()),
            R"(})({"platform":"win32","windowId":7,"version":"1.0.0-beta.13","secret":"SECRET","locale":"de-DE","dir":"ltr"});)");

  // Members in order, the optional ones only when present, and no text able
  // to close the script element it may be inlined into.
  c.Locale = "</script>";
  c.Dir = "rtl";
  // A minimum of 0 is still written, and 300.5 keeps its fraction.
  c.Fit = FitContent{100, 0, 300.5, 450};
  c.Ipc = IPC{{"app", "vesk"}, "/__vesk/ipc", "vesk://localhost"};
  s = Script(c);
  EXPECT_TRUE(s.ends_with(
      R"(})({"platform":"win32","windowId":7,"version":"1.0.0-beta.13","secret":"SECRET","locale":"\u003c/script\u003e","dir":"rtl",)"
      R"("fit":{"minWidth":100,"minHeight":0,"maxWidth":300.5,"maxHeight":450},)"
      R"("ipc":{"schemes":["app","vesk"],"path":"/__vesk/ipc","origin":"vesk://localhost"}});)"))
      << s.substr(s.size() - 300);
}

TEST(TitleBarScript, PagePixelsAtEveryZoom) {
  struct Case {
    double zoom;
    std::string payload;
  };
  // Each length is divided by the zoom without rounding: 139 at zoom 2 gives 69.5.
  const titleBarGeometry g{32, 0, 138, 30, 8, 139};
  const Case kCases[] = {
      {1, R"({"height":32,"left":0,"right":138,"bottom":30,"controlsLeft":8,"controlsRight":139})"},
      {2, R"({"height":16,"left":0,"right":69,"bottom":15,"controlsLeft":4,"controlsRight":69.5})"},
      // A zoom of 0 or less counts as 1.
      {0, R"({"height":32,"left":0,"right":138,"bottom":30,"controlsLeft":8,"controlsRight":139})"},
      {-3, R"({"height":32,"left":0,"right":138,"bottom":30,"controlsLeft":8,"controlsRight":139})"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TitleBarScript(g, c.zoom),
              R"(window.__vesk&&window.__vesk.receive({"t":"event","n":"vesk:title-bar","p":)" + c.payload + "});")
        << c.zoom;
  }
}

}  // namespace
}  // namespace vesk::bridge
