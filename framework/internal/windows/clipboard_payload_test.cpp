/*
 * Checks that a payload lists and reads formats like the transfer data it was made from, and that
 * materialising it yields a second payload whose reads run no provider. The tests call the source
 * readers and materialize directly, so no clipboard or window is set up.
 */
#include "framework/internal/windows/clipboard_payload.h"

#include <gtest/gtest.h>

namespace vesk::windows {
namespace {

// The clipboard reads what the data offers, and a flush keeps bytes that no
// longer depend on the application's providers.
TEST(ClipboardPayload, ReadsTheOfferAndKeepsItsBytes) {
  int runs = 0;
  transfer::Data data = transfer::New({transfer::NewItem({
      transfer::Lazy("text/html",
                     [&runs]() -> Result<std::string> {
                       ++runs;
                       return std::string("<b>x</b>");
                     }),
      transfer::Bytes("text/plain", "x"),
  })});
  clipboardPayload p = payloadOf(data);
  EXPECT_EQ(p.source.formats, (std::vector<std::string>{"text/html", "text/plain"}));
  auto plain = p.source.read("text/plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "x");
  EXPECT_FALSE(p.source.read("image/png")) << "a format the data does not offer";
  ASSERT_TRUE(p.materialize);
  auto kept = p.materialize();
  ASSERT_TRUE(kept) << kept.error().Message();
  // The provider may have run more than once by now; what counts is that the read below leaves the
  // number unchanged.
  const int after = runs;
  EXPECT_GE(after, 1);
  auto html = kept->source.read("text/html");
  ASSERT_TRUE(html);
  EXPECT_EQ(*html, "<b>x</b>");
  EXPECT_EQ(runs, after) << "the kept data ran the provider again";
  EXPECT_EQ(kept->source.formats, p.source.formats);
}

TEST(ClipboardPayload, FailingProviderFailsTheMaterialisation) {
  transfer::Data data = transfer::New({transfer::NewItem({
      transfer::Lazy("text/plain", []() -> Result<std::string> { return Fail(Error("gone")); }),
  })});
  auto kept = payloadOf(data).materialize();
  ASSERT_FALSE(kept);
  // The text is searched for and not compared, so the error may carry other words around the
  // provider's own.
  EXPECT_NE(kept.error().Message().find("gone"), std::string::npos) << kept.error().Message();
}

TEST(ClipboardPayload, FilesAreOffered) {
  auto files = transfer::FileData({"/tmp/a b.txt"}, transfer::PathStyle::kPOSIX);
  ASSERT_TRUE(files) << files.error().Message();
  clipboardPayload p = payloadOf(*files);
  ASSERT_TRUE(p.source.files);
  auto got = p.source.files();
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 1u);
}

}  // namespace
}  // namespace vesk::windows
