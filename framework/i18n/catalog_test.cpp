/*
 * Catalogs over in-memory trees, and one over a real folder, go through construction errors,
 * fallback chains, message lookup, the caches and parallel use; the last test covers the
 * process-wide locale function and say observer. Construction looks only at file names, and a body
 * is read and parsed when a lookup first reaches its language. A bad body therefore shows in what
 * Format returns and not as a failed build.
 */
#include "framework/i18n/catalog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "framework/i18n/locale.h"

namespace vesk::i18n {
namespace {

using Files = std::map<std::string, std::string, std::less<>>;

// A failed build records a test failure with the error's text and gives null, so callers assert on
// the pointer before they use it.
std::shared_ptr<const Catalog> Make(Files files, const char* source = "en") {
  auto c = newCatalog(MemTree(std::move(files)), source);
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().Message());
  return c ? *c : nullptr;
}

TEST(NewCatalog, Errors) {
  struct Case { Files files; const char* source; const char* err; };
  // Build checks the source language first, then the names in sorted order, then that the source
  // has a file. Each case breaks one of these rules; "{}" is enough of a body because none is read
  // here.
  const Case kCases[] = {
      {{{"en.json", "{}"}, {"en_US.json", "{}"}}, "en",
       "i18n: en_US.json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"en.json", "{}"}, {"EN.json", "{}"}}, "en",
       "i18n: EN.json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"en.json", "{}"}, {".json", "{}"}}, "en",
       "i18n: .json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"en.json", "{}"}, {"en-XA.json", "{}"}}, "en",
       "i18n: en-XA.json: the pseudo locales come from the source language and have no files"},
      {{{"en.json", "{}"}}, "de", "i18n: the catalog has no de.json, the messages of its source language"},
      {{{"en.json", "{}"}}, "C", "i18n: the source language \"C\" is not a language"},
      {{{"en.json", "{}"}}, "ar-XB", "i18n: the source language \"ar-XB\" is not a language"},
      {{{"en.json", "{}"}}, "", "i18n: the source language \"\" is not a language"},
  };
  for (const auto& c : kCases) {
    auto cat = newCatalog(MemTree(c.files), c.source);
    ASSERT_FALSE(cat.has_value()) << c.err;
    EXPECT_EQ(cat.error().Message(), c.err);
  }
  // Other names are not language files.
  EXPECT_TRUE(newCatalog(MemTree({{"en.json", "{}"}, {"README.md", ""}, {"de.JSON", ""}}), "en").has_value());
  // Registered codes that ICU would rename are still canonical file names.
  EXPECT_TRUE(newCatalog(MemTree({{"en.json", "{}"}, {"tl.json", "{}"}, {"sh.json", "{}"}}), "en").has_value());
  // The root is "messages" but the one path starts with "x/", so List fails and Build passes its
  // error on before it looks at a name.
  auto missing = newCatalog(MemTree({{"x/en.json", "{}"}}, "messages"), "en");
  ASSERT_FALSE(missing.has_value());
}

TEST(NewLibraryCatalog, Namespace) {
  // The empty word has its own check, the others each hold one of the refused characters '.', '@'
  // and space. The namespace is checked before the tree is listed.
  for (const char* bad : {"", "a.b", "a@b", "a b"}) {
    auto c = newLibraryCatalog(MemTree({{"en.json", "{}"}}), "en", bad);
    ASSERT_FALSE(c.has_value()) << bad;
    EXPECT_EQ(c.error().Message(), std::string("i18n: \"") + bad + "\" is not a namespace");
  }
  auto c = makeLibraryCatalog(MemTree({{"en.json", R"({"k": "v"})"}}), "en", "vesk");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ((*c)->ns(), "vesk");
  // There is no de.json, so the chain de, en ends at the source language's text.
  EXPECT_EQ((*c)->Format("de", "k"), "v");
}

TEST(Catalog, FallbackChains) {
  auto c = Make({{"en.json", "{}"}, {"de.json", "{}"}, {"pt-PT.json", "{}"}, {"zh-Hant-HK.json", "{}"}, {"no.json", "{}"}});
  ASSERT_TRUE(c);
  struct Case { const char* locale; std::vector<std::string> want; };
  // A chain is the requested tag with its parents, then the best match among the languages if the
  // tag is not one of them, then the source; repeats are dropped. For nb that is nb and its parent
  // no, then en. Extensions are stripped first, and a pseudo, unusable or empty locale leaves just
  // the source.
  const Case kCases[] = {
      {"de-CH", {"de-CH", "de", "en"}},
      {"de-DE-u-nu-latn", {"de-DE", "de", "en"}},
      {"pt-BR", {"pt-BR", "pt", "pt-PT", "en"}},  // the matcher reaches pt-PT
      {"zh-Hant-MO", {"zh-Hant-MO", "zh-Hant-HK", "zh-Hant", "en"}},
      {"nb", {"nb", "no", "en"}},
      {"en-XA", {"en"}},
      {"C", {"en"}},
      {"", {"en"}},
      {"fr", {"fr", "en"}},
  };
  for (const auto& k : kCases) EXPECT_EQ(c->candidates(k.locale), k.want) << k.locale;
  // The source stands first although de sorts before it; the others follow in byte order.
  EXPECT_EQ(c->Languages(), (std::vector<std::string>{"en", "de", "no", "pt-PT", "zh-Hant-HK"}));
}

TEST(Catalog, Lookup) {
  auto c = Make({
      {"en.json", R"({"hello": "Hello", "bye": "Bye", "broken": "Fine in English", "n": "{n} files",
                      "lines": "{n, plural, one {# line} other {# lines}}"})"},
      {"de.json", R"({"hello": "Hallo", "@hello": {"note": "greeting"}, "bye": 5, "broken": "{oops",
                      "lines": "{n, plural, one {# Zeile} other {# Zeilen}}"})"},
      {"fr.json", "not json"},
      {"es.json", "[1, 2]"},
      {"it.json", "{\"hello\": \"Ciao\", \"bye\": \"Arrivederci \xe0 presto\"}"},  // one Latin-1 byte
      // Escapes of half a surrogate pair, alone or out of order, beside a whole pair.
      {"nl.json", R"({"hello": "Hallo", "bye": "Tot \ud83d ziens", "lines": "\ude00{n} \\ud800 \ud800\ud83d\ude00"})"},
      // Numbers past the range of a double, in an annotation and as a member; a number
      // that is not JSON still spoils its file.
      {"sv.json", R"({"hello": "Hej", "@hello": {"max": 1e400}, "bye": -2E+999, "lines": "{n} rader"})"},
      {"pt.json", R"({"hello": "Ola", "bye": 01e400})"},
  });
  ASSERT_TRUE(c);
  struct Case { const char* locale; const char* key; Args args; const char* want; };
  // In sv.json 1e400 and -2E+999 are each replaced by 0, so the file parses; "bye" is then a
  // number, is dropped, and English answers. In pt.json 01e400 is taken as the number 0 followed
  // by 1e400, which gives 00. That is still not JSON, so the language stays empty and "hello"
  // comes from en.json.
  const Case kCases[] = {
      {"de-CH", "hello", {}, "Hallo"},
      {"de", "bye", {}, "Bye"},                    // a non-string member is dropped
      {"de", "broken", {}, "Fine in English"},     // a syntax error falls through
      {"de", "@hello", {}, "@hello"},              // annotations are not messages
      {"de", "absent", {}, "absent"},              // the key itself
      {"fr", "hello", {}, "Hello"},                // unreadable file: empty language
      {"es", "hello", {}, "Hello"},
      {"it", "hello", {}, "Ciao"},                 // a byte that is not UTF-8 spoils only its text
      {"it", "bye", {}, "Arrivederci \ufffd presto"},
      {"nl", "hello", {}, "Hallo"},                // a lone surrogate escape spoils only its text
      {"nl", "bye", {}, "Tot \ufffd ziens"},
      {"nl", "lines", {{"n", 2}}, "\ufffd2 \\ud800 \ufffd\U0001F600"},
      {"sv", "hello", {}, "Hej"},                  // a huge number spoils no text
      {"sv", "bye", {}, "Bye"},
      {"sv", "lines", {{"n", 2}}, "2 rader"},
      {"pt", "hello", {}, "Hello"},
      {"de", "lines", {{"n", 1000}}, "1.000 Zeilen"},
      {"de-CH", "lines", {{"n", 1}}, "1 Zeile"},
      {"", "lines", {{"n", 1}}, "1 line"},
      {"en-XA", "hello", {}, "[\u0124\u00e9\u013c\u013c\u00f6 one]"},
      {"en", "n", {}, "{n} files"},                // a missing argument shows its name
  };
  // The message is formatted for the requested locale, not just for the language it was found in.
  // That is how en-XA takes its text from en.json and still comes out accented; an empty locale is
  // replaced by the tag of the file found.
  for (const auto& k : kCases) EXPECT_EQ(c->Format(k.locale, k.key, k.args), k.want) << k.locale << " " << k.key;
}

TEST(Catalog, ReadsFolderOnDisk) {
  auto dir = std::filesystem::temp_directory_path() / ("vesk_i18n_catalog_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "sub");
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // the catalog opens the file.
  std::ofstream(dir / "en.json") << R"({"k": "English"})";
  std::ofstream(dir / "de.json") << R"({"k": "Deutsch"})";
  // The listing does not go into subfolders, so French must be absent from Languages below.
  std::ofstream(dir / "sub" / "fr.json") << R"({"k": "Français"})";
  // This only lists the folder. The Format calls below open the files, so the folder has to stay
  // until they are done.
  auto c = newCatalog(DirTree(dir.string()), "en");
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  EXPECT_EQ((*c)->Format("de-AT", "k"), "Deutsch");
  EXPECT_EQ((*c)->Format("../sub/fr", "k"), "English");  // outside text never becomes a path
  EXPECT_EQ((*c)->Languages(), (std::vector<std::string>{"en", "de"}));
  auto missing = newCatalog(DirTree((dir / "nope").string()), "en");
  EXPECT_FALSE(missing.has_value());
  std::filesystem::remove_all(dir);
}

// The text cache is emptied when a new text arrives and it already holds 4096. With 5000 locales
// this happens once, at the 4097th, and leaves 904 entries; the answers must stay right across it.
TEST(Catalog, TextCacheIsBounded) {
  auto c = Make({{"en.json", R"({"k": "v", "n": "{n}"})"}});
  ASSERT_TRUE(c);
  // Texts with arguments are never cached; many distinct locales refill the cache.
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(c->Format("en-x-t" + std::to_string(i), "k"), "v");
  // Same locale and key with another argument: a cache that ignored arguments would answer "1"
  // twice.
  EXPECT_EQ(c->Format("en", "n", {{"n", 1}}), "1");
  EXPECT_EQ(c->Format("en", "n", {{"n", 2}}), "2");
  // 100 new locales also push the fallback-chain cache past its bound of 64 entries, so it is
  // cleared on the way.
  for (int i = 0; i < 100; ++i) c->candidates("de-x-c" + std::to_string(i));
}

// Lookups from many threads at once: the sanitizer build catches races in the lazy
// loads and the caches.
TEST(Catalog, ConcurrentLookups) {
  auto c = Make({{"en.json", R"({"k": "v", "lines": "{n, plural, one {# line} other {# lines}}"})"},
                 {"de.json", R"({"k": "w", "lines": "{n, plural, one {# Zeile} other {# Zeilen}}"})"}});
  ASSERT_TRUE(c);
  // Threads count their mismatches here, and the one expectation runs on the main thread after the
  // joins.
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  // The lambda copies t, which changes with the loop, and refers to c and bad, which outlive the
  // threads because of the joins below.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // The parity of i picks the language and the number varies the locale text. Each thread
        // goes through 90 strings, 45 per language, which is more than the chain cache holds, so
        // it is cleared while other threads use it.
        std::string loc = (i % 2 ? "de-x-" : "en-x-") + std::to_string((i * 13 + t) % 90);
        std::string want = i % 2 ? "w" : "v";
        if (c->Format(loc, "k") != want) ++bad;
        // A call with arguments skips the text cache, so the threads format the same parsed
        // message at once; 1234 also shows that each gets its own language's grouping.
        std::string lines = c->Format(loc, "lines", {{"n", 1234}});
        if (lines != (i % 2 ? "1.234 Zeilen" : "1,234 lines")) ++bad;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

std::string TestLocale() { return "de-CH"; }
// The result names the locale it was given, which shows what Say passed on.
std::string Upper(const std::string& locale) { return "text for " + locale; }
// These globals carry what Observe received back to the test body.
std::string g_seen;
uint64_t g_seen_reads = 0;
void Observe(const std::string& text, uint64_t reads, TextFunc) {
  g_seen = text;
  g_seen_reads = reads;
}

TEST(Locale, FunctionCounterAndSay) {
  SetLocaleFunc(nullptr);
  // Other code may have read the locale already, so the counter is compared with its earlier value
  // and not with a fixed number. A read counts even when no function is set.
  uint64_t before = LocaleReads.load();
  EXPECT_EQ(Locale(), "");
  EXPECT_EQ(LocaleReads.load(), before + 1);
  SetLocaleFunc(&TestLocale);
  EXPECT_EQ(Locale(), "de-CH");
  SetSayObserver(&Observe);
  EXPECT_EQ(Say(&Upper), "text for de-CH");
  EXPECT_EQ(g_seen, "text for de-CH");
  // Holds because nothing reads the locale between Say and this line.
  EXPECT_EQ(g_seen_reads, LocaleReads.load());
  // Both hooks are process-wide; left in place they would reach into tests that run later.
  SetSayObserver(nullptr);
  SetLocaleFunc(nullptr);
  EXPECT_TRUE(Languages().empty());
}

}  // namespace
}  // namespace vesk::i18n
