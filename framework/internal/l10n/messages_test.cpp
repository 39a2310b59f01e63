/*
 * Checks the built-in catalog through the accessors, through the source JSON and through the text
 * functions given to i18n::Say. The JSON test also opens messages/en.json relative to the working
 * directory, while the other tests need only the embedded copy. The last test installs a locale
 * function and removes it again, so its steps depend on their order.
 */
#include "framework/internal/l10n/messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vesk::l10n {
namespace {

TEST(FrameworkCatalog, EnglishOnly) {
  EXPECT_EQ(FrameworkCatalog().Languages(), std::vector<std::string>{"en"});
  EXPECT_EQ(FrameworkCatalog().ns(), "vesk");
}

TEST(Messages, Texts) {
  struct Case { std::string got; const char* want; };
  // Other locales still get English words, but numbers follow the locale: 1000 is grouped as 1,000
  // for "en" and 1.000 for "de". Line and column numbers stay ungrouped, as in 12345. ColorValue
  // rounds 0.256 to 26%. An unlisted colour such as "mauve" comes back unchanged, and "printed"
  // gets the "saved" wording. The pseudo-locale en-XA accents and brackets the text but leaves the
  // argument "Notes" alone; ar-XB wraps each word in right-to-left marks and overrides.
  const Case kCases[] = {
      {In("en").Undo(), "Undo"},
      {In("de-DE").SelectAll(), "Select All"},
      {In("fr").Ok(), "OK"},
      {In("").MenuZoomIn(), "Zoom In"},
      {In("en").MenuOpen(), "Open…"},
      {In("en").DontSave(), "Don’t Save"},
      {In("en").ListSeparator(), ", "},
      {In("en").DayPeriod(), "AM/PM"},
      {In("en").Ok(), "OK"},
      {In("en").SelectFolder(), "Select Folder"},
      {In("en").NotAFolder(), "This location can’t be chosen. Choose a folder instead."},
      {In("en").MenuAbout("Notes"), "About Notes"},
      {In("en").MenuHide("Notes"), "Hide Notes"},
      {In("en").MenuQuitApp("Notes"), "Quit Notes"},
      {In("en").UnmodifiedLines(1), "1 unmodified line"},
      {In("en").UnmodifiedLines(1000), "1,000 unmodified lines"},
      {In("de").UnmodifiedLines(1000), "1.000 unmodified lines"},
      {In("en").Line(12345), "Line 12345"},
      {In("en").UnmodifiedLineNumbersOldNew(1000, 2000, 3000, 4000),
       "Old lines 1000 to 2000, new lines 3000 to 4000"},
      {In("en").CurrentLine(1200, 3400, 5), "Current line 1200 of 3400, column 5"},
      {In("en").ColorValue(0.256, 1), "26% saturation, 100% brightness"},
      {In("en").DocumentFailed("moved", "a.txt"), "The document “a.txt” could not be moved."},
      {In("en").DocumentFailed("printed", "a.txt"), "The document “a.txt” could not be saved."},
      {In("en").ColorName("teal"), "Teal"},
      {In("en").ColorName("mauve"), "mauve"},
      {In("en").DecimalPlaces(1), "Use at most 1 decimal place"},
      {In("en").DecimalPlaces(2), "Use at most 2 decimal places"},
      {In("en").ReviewBeforeQuitting(3, "Notes"),
       "You have 3 Notes documents with unsaved changes. Do you want to review these changes before quitting?"},
      {In("en").CodeDigits(6), "6-digit code"},
      {In("en").SelectedRange("1–3 May"), "Selected range: 1–3 May"},
      {In("en-XA").Undo(), "[Ûñðö one]"},
      {In("en-XA").MenuAbout("Notes"), "[Åƀöûţ Notes one]"},
      {In("ar-XB").SelectAll(), "\u200f\u202eSelect\u202c\u200f \u200f\u202eAll\u202c\u200f"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.got, c.want);
}

// Every message of the file parses: a broken one would silently show its key.
TEST(Messages, EveryMessageParses) {
  std::ifstream in("messages/en.json");
  ASSERT_TRUE(in) << "run from the package folder";
  std::stringstream ss;
  ss << in.rdbuf();
  auto doc = nlohmann::json::parse(ss.str());
  // An exact count of distinct keys, so adding or removing a message means changing this number
  // too.
  ASSERT_EQ(doc.size(), 227u);
  for (auto& [key, value] : doc.items()) {
    ASSERT_TRUE(value.is_string()) << key;
    auto m = i18n::parseMessage(value.get<std::string>());
    EXPECT_TRUE(m.has_value()) << key << ": " << (m ? "" : m.error().Error());
    // The key comes from the file on disk but the text from the embedded catalog. A text equal to
    // its own key counts as a failure.
    EXPECT_NE(FrameworkCatalog().Format("en", key, {{"n", 1}}), key) << key;
  }
}

TEST(Messages, TextFunctionsFollowTheLocale) {
  i18n::SetLocaleFunc([] { return std::string("en-XA"); });
  EXPECT_EQ(i18n::Say(Copy()), "[Çöþý one]");
  // Must come before the table below, which expects plain English: with en-XA still installed,
  // Copy would give the accented text.
  i18n::SetLocaleFunc(nullptr);
  struct Case { i18n::TextFunc fn; const char* want; };
  const Case kCases[] = {{Undo(), "Undo"}, {Cut(), "Cut"}, {Copy(), "Copy"}, {Paste(), "Paste"},
                         {Delete(), "Delete"}, {SelectAll(), "Select All"}};
  for (const auto& c : kCases) EXPECT_EQ(i18n::Say(c.fn), c.want);
}

}  // namespace
}  // namespace vesk::l10n
