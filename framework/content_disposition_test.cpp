/*
 * Checks the header parser mostly through the file name it yields for a table of values, and then
 * through the type and parameters themselves.
 */
#include "framework/content_disposition.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vesk {
namespace {

// A missing name can have two causes. "repeated name" and "open quote" make the whole value fail
// to parse, while in "unknown charset" and "bad percent escape" the value parses but its extended
// part is dropped, and no plain name is there to take its place.
TEST(DispositionFileName, Table) {
  struct Case {
    const char* name;
    const char* value;
    // nullopt means that no usable name came out, whatever the cause.
    std::optional<std::string> want;
  };
  const Case kCases[] = {
      {"token", "attachment; filename=report.pdf", "report.pdf"},
      {"quoted with escapes", R"(attachment; filename="my \"q\" report.pdf")", R"(my "q" report.pdf)"},
      {"name in any case", "Attachment; FileName=a.txt", "a.txt"},
      {"white space around", "attachment ;  filename = a.txt ; ", "a.txt"},
      {"extended", "attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf", "r\xC3\xA9sum\xC3\xA9.pdf"},
      {"extended beats plain", "attachment; filename=plain.pdf; filename*=utf-8'en'fancy.pdf", "fancy.pdf"},
      {"continued", "attachment; filename*0=\"part\"; filename*1=\"-two.pdf\"", "part-two.pdf"},
      {"continued and extended", "attachment; filename*0*=UTF-8''a%20; filename*1=b.pdf", "a b.pdf"},
      {"continuation with a gap stops", "attachment; filename*0=a; filename*2=c", "a"},
      {"traversal is passed on as sent", "attachment; filename=\"../../etc/passwd\"", "../../etc/passwd"},
      {"empty name", "attachment; filename=\"\"", std::nullopt},
      {"no name", "attachment", std::nullopt},
      {"inline with name", "inline; filename=x.png", "x.png"},
      {"empty header", "", std::nullopt},
      {"repeated name", "attachment; filename=a; filename=b", std::nullopt},
      {"open quote", "attachment; filename=\"abc", std::nullopt},
      {"no value", "attachment; filename=", std::nullopt},
      {"no equals", "attachment; filename", std::nullopt},
      {"bad disposition token", "att@chment; filename=a", std::nullopt},
      {"unknown charset", "attachment; filename*=latin-1''a.pdf", std::nullopt},
      {"bad percent escape", "attachment; filename*=UTF-8''a%zz.pdf", std::nullopt},
      {"percent at the end", "attachment; filename*=UTF-8''a%4", std::nullopt},
      {"extended without quotes parts", "attachment; filename*=a.pdf", std::nullopt},
  };
  // The row's label is printed on a mismatch, since the loop shares one line for all rows.
  for (const auto& c : kCases) EXPECT_EQ(dispositionFileName(c.value), c.want) << c.name;
}

// Type and parameter names are lowered, while the quoted value loses only its quotes. The refused
// values lack a subtype, have text left after it, or have no type at all.
TEST(ParseMediaType, TypeAndParameters) {
  auto m = parseMediaType("Text/HTML; Charset=\"utf-8\"");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, "text/html");
  EXPECT_EQ(m->params.at("charset"), "utf-8");
  EXPECT_FALSE(parseMediaType("text/"));
  EXPECT_FALSE(parseMediaType("text/html/x"));
  EXPECT_FALSE(parseMediaType("; a=b"));
}

}  // namespace
}  // namespace vesk
