/*
 * Checks the transfer data calls: building items from bytes or providers, reading formats back
 * across items, and turning file paths into URLs and back. Most tests run a table of inputs
 * against the exact text, path or error message expected, so a changed separator, escape or
 * message fails here. Data is made in memory with New, TextData or FileData, then read through
 * Read, URLs or Files. The escaping tests build long inputs with Around and compare the results
 * with a plain byte-by-byte model. The path style is passed in for nearly all path tests, so
 * Windows rules are checked on any host.
 */
#include "framework/transfer/transfer.h"

#include <atomic>
#include <cctype>
#include <utility>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "framework/base/misuse.h"

namespace vesk::transfer {
namespace {

// Returns the message of the Misuse that fn raises, or "" when fn returns normally, so comparing
// with "" asserts that a call is accepted. Any other exception type passes through and fails the
// running test.
std::string MisuseText(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Misuse& e) {
    return e.what();
  }
  return "";
}

TEST(TransferTest, ProgrammingErrorsRaise) {
  EXPECT_EQ(MisuseText([] { Bytes("", "x"); }), "transfer: invalid format");
  EXPECT_EQ(MisuseText([] { Bytes("text/plain\r\n", "x"); }), "transfer: invalid format");
  // The explicit length of 3 keeps the NUL inside the view. Built from the bare literal, the view
  // would end after "a" and the embedded byte would go untested.
  EXPECT_EQ(MisuseText([] { Bytes(std::string_view("a\0b", 3), "x"); }), "transfer: invalid format");
  EXPECT_EQ(MisuseText([] { Lazy("text/plain", nullptr); }), "transfer: nil provider");
  EXPECT_EQ(MisuseText([] { NewItem({Bytes("text/plain", "a"), Bytes("text/plain", "b")}); }),
            "transfer: invalid or duplicate representation");
  // The counterpart of the duplicate above: two different formats in one item raise nothing.
  EXPECT_EQ(MisuseText([] { NewItem({Bytes("text/plain", "a"), Bytes("text/html", "b")}); }), "");
  // A representation that was never made holds no value and no format; it is
  // refused wherever it stands, not compared with the ones before it.
  for (auto reps : {std::vector<Representation>{Representation{}},
                    std::vector<Representation>{Representation{}, Bytes("text/plain", "a")},
                    std::vector<Representation>{Bytes("text/plain", "a"), Representation{}}}) {
    EXPECT_EQ(MisuseText([&] { NewItem(reps); }), "transfer: invalid or duplicate representation") << reps.size();
  }
}

TEST(TransferTest, ReadingAcrossItems) {
  // Empty text is still a value. Read succeeds with "", which callers can tell apart from a format
  // that is unavailable.
  Data empty = TextData("");
  EXPECT_EQ(empty.Formats(), std::vector<Format>{"text/plain"});
  ASSERT_TRUE(empty.Read("text/plain"));
  EXPECT_EQ(*empty.Read("text/plain"), "");

  Data d = New({NewItem({Bytes("text/plain", "a"), Bytes("text/html", "<a>"), Bytes("text/uri-list", "u1")}),
                NewItem({Bytes("image/png", "png"), Bytes("text/plain", "b"), Bytes("text/html", "<b>")}),
                NewItem({Bytes("text/uri-list", "u2")})});
  // Formats come in order of first appearance over the items, without repeats: image/png is first
  // met in the second item, so it follows the three of the first.
  EXPECT_EQ(d.Formats(), (std::vector<Format>{"text/plain", "text/html", "text/uri-list", "image/png"}));
  struct Case {
    const char* format;
    const char* want;  // null: unavailable
  };
  // How several items combine depends on the format. Plain text is joined with a line feed ("a"
  // and "b" give "a\nb"), URI lists with CR LF, while HTML gives the first item's value alone.
  // Format names match by exact case, so "TEXT/PLAIN" finds nothing.
  const Case cases[] = {
      {"text/plain", "a\nb"}, {"text/html", "<a>"}, {"text/uri-list", "u1\r\nu2"}, {"image/png", "png"},
      {"TEXT/PLAIN", nullptr}, {"image/gif", nullptr},
  };
  for (const Case& c : cases) {
    auto got = d.Read(c.format);
    if (!c.want) {
      ASSERT_FALSE(got) << c.format;
      EXPECT_TRUE(Is(got.error(), ErrRepresentationUnavailable()));
      // Skips the checks below, which would read a value out of a failed result.
      continue;
    }
    ASSERT_TRUE(got) << c.format;
    EXPECT_EQ(*got, c.want) << c.format;
  }
  EXPECT_FALSE(Data().Read("text/plain"));
  EXPECT_TRUE(Data().Formats().empty());
}

TEST(TransferTest, ProvidersRunOnce) {
  // Atomic because the provider runs on whichever reader thread gets there first.
  std::atomic<int> calls{0};
  Data d = New({NewItem({Lazy("text/plain", [&]() -> vesk::Result<std::string> {
    calls++;
    return std::string("lazy");
  })})});
  Data copy = d;  // shares the value record
  std::vector<std::thread> readers;
  // Four threads race for the first read of one shared record. One runs the provider and the
  // others must get its result, so the count stays at 1, even after the later read through d.
  for (int i = 0; i < 4; ++i) readers.emplace_back([&] { EXPECT_EQ(*copy.Read("text/plain"), "lazy"); });
  for (auto& t : readers) t.join();
  EXPECT_EQ(*d.Read("text/plain"), "lazy");
  EXPECT_EQ(calls, 1);
  // A snapshot has fresh records: the provider runs again, once.
  Data snap = d.Snapshot();
  EXPECT_EQ(*snap.Read("text/plain"), "lazy");
  EXPECT_EQ(*snap.Read("text/plain"), "lazy");
  EXPECT_EQ(calls, 2);
  // A materialised copy never calls it again.
  auto fixed = d.Snapshot().Materialize({"text/plain", "text/plain"});
  ASSERT_TRUE(fixed);
  // The new snapshot accounts for the third run. Asking for text/plain twice in one Materialize
  // call must not add a fourth.
  EXPECT_EQ(calls, 3);
  // Snapshots of provider data run the provider again, but here the value is already bytes, so the
  // count stays at 3.
  EXPECT_EQ(*fixed->Snapshot().Read("text/plain"), "lazy");
  EXPECT_EQ(calls, 3);
}

TEST(TransferTest, FailingProviders) {
  int calls = 0;
  // Makes a provider that throws a copy of the given value, whatever its type. The return type has
  // to be spelled out: the body has no return statement, so the lambda would otherwise return void
  // and not fit a provider.
  auto raising = [&](auto thrown) {
    return Lazy("text/plain", [&calls, thrown]() -> vesk::Result<std::string> {
      calls++;
      throw thrown;
    });
  };
  struct Case {
    Representation rep;
    std::string message;
    bool panicked;
  };
  std::vector<Case> cases;
  // A standard exception adds its what() text to the message. A thrown int has no text to give, so
  // the next case expects "unknown exception".
  cases.push_back({raising(std::runtime_error("boom")), "transfer: provider panicked: boom", true});
  cases.push_back({raising(42), "transfer: provider panicked: unknown exception", true});
  // An error that is returned, not thrown, comes back with its own message and does not count as a
  // panic.
  cases.push_back({Lazy("text/plain", [&]() -> vesk::Result<std::string> {
                     calls++;
                     return Failf("disk gone");
                   }),
                   "disk gone", false});
  for (Case& c : cases) {
    // The counter is shared by all the providers, so it restarts for each case.
    calls = 0;
    Data d = New({NewItem({c.rep, Bytes("text/html", "ok")})});
    // The failure is remembered like a value: the second read gives the same error without another
    // run, which the count of 1 after the loop confirms.
    for (int i = 0; i < 2; ++i) {
      auto got = d.Read("text/plain");
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.message);
      EXPECT_EQ(Is(got.error(), ErrProviderPanicked()), c.panicked);
      EXPECT_FALSE(Is(got.error(), ErrRepresentationUnavailable()));
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*d.Read("text/html"), "ok");  // the other representations are unaffected
    // A format whose provider failed makes Materialize fail too, where dropping it silently would
    // lose data unnoticed.
    EXPECT_FALSE(d.Materialize({"text/plain"}));
  }
}

TEST(TransferTest, Materialize) {
  Data d = New({NewItem({Bytes("text/plain", "a"), Bytes("text/html", "<a>")}), NewItem({Bytes("image/png", "p")})});
  auto m = d.Materialize({"text/html", "image/png"});
  ASSERT_TRUE(m);
  // Both items survive because each holds one of the requested formats. The text/plain of the
  // first item is gone, as the format list below shows.
  ASSERT_EQ(m->Items().size(), 2u);
  EXPECT_EQ(m->Formats(), (std::vector<Format>{"text/html", "image/png"}));
  // When nothing requested is present the result is an error, not an empty Data.
  auto none = d.Materialize({"image/gif"});
  ASSERT_FALSE(none);
  EXPECT_TRUE(Is(none.error(), ErrRepresentationUnavailable()));
}

TEST(TransferTest, FilePathsInBothStyles) {
  struct Case {
    PathStyle style;
    const char* path;
    const char* url;  // null: refused
    const char* back = nullptr;  // the path read back, when it differs
  };
  const Case cases[] = {
      {PathStyle::kWindows, "C:\\dir\\a b.txt", "file:///C:/dir/a%20b.txt"},
      {PathStyle::kWindows, "c:/x", "file:///c:/x", "c:\\x"},
      {PathStyle::kWindows, "\\\\srv\\share\\x", "file:////srv/share/x"},
      {PathStyle::kWindows, "\\\\?\\C:\\long", "file:////%3F/C:/long"},
      {PathStyle::kWindows, "D:\\100%!'()*#?.txt", "file:///D:/100%25%21%27%28%29%2A%23%3F.txt"},
      {PathStyle::kWindows, "C:relative", nullptr},
      {PathStyle::kWindows, "\\rooted", nullptr},
      {PathStyle::kWindows, "\\\\srv", nullptr},
      {PathStyle::kWindows, "/home/x", nullptr},
      {PathStyle::kPOSIX, "/home/me/Music/caf\xC3\xA9 & co.flac", "file:///home/me/Music/caf%C3%A9%20&%20co.flac"},
      {PathStyle::kPOSIX, "/a\\b", "file:///a%5Cb"},  // no slash rewriting
      {PathStyle::kPOSIX, "relative/x", nullptr},
      {PathStyle::kPOSIX, "C:\\x", nullptr},
      {PathStyle::kPOSIX, "", nullptr},
  };
  for (const Case& c : cases) {
    auto url = fileURL(c.path, c.style);
    if (!c.url) {
      EXPECT_FALSE(url) << c.path;
      continue;
    }
    ASSERT_TRUE(url) << c.path;
    EXPECT_EQ(*url, c.url);
    // The trip back gives the original path unless the row names another: "c:/x" returns as
    // "c:\x", since Windows paths are read back with backslashes.
    EXPECT_EQ(localFilePath(*url, c.style), std::optional<std::string>(c.back ? c.back : c.path)) << c.path;
  }
  // An embedded NUL is refused although the path is absolute. The length of 4 keeps the bytes
  // after it in the view.
  EXPECT_FALSE(fileURL(std::string_view("/a\0b", 4), PathStyle::kPOSIX));
}

// |head|, |at| filler bytes, |middle| and twenty more filler bytes.
std::string Around(std::string_view head, size_t at, std::string_view middle) {
  // Around("/", 2, "%") gives "/aa%" and twenty z's. The tail is longer than a block of sixteen,
  // so the middle is not left to an end-of-input path alone.
  std::string s(head);
  s.append(at, 'a');
  s.append(middle);
  s.append(20, 'z');
  return s;
}

// Long paths go through the wide loops; every byte at every place within and
// across a block of sixteen must come out as the byte-by-byte rules say.
TEST(TransferTest, EscapingAtEveryPlace) {
  // The model the real escaping is held against: one byte at a time, with no blocks, so it shares
  // none of the wide loops' edge cases.
  auto escaped = [](std::string_view path, bool windows) {
    static constexpr std::string_view kKept = "-_.~$&+,/:;=@";
    // A drive path has no leading slash, so the prefix supplies the third one. A POSIX path brings
    // its own.
    std::string out = windows ? "file:///" : "file://";
    for (char ch : path) {
      // Without the cast, bytes from 0x80 up could be negative, which std::isalnum does not allow
      // and which would not format as two hex digits.
      auto c = static_cast<unsigned char>(ch);
      // Must come before the test for kept bytes: on Windows a backslash turns into a kept slash,
      // while on POSIX it stays and is written as %5C.
      if (windows && c == '\\') c = '/';
      if (std::isalnum(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
        out += static_cast<char>(c);
      } else {
        out += fmt::format("%{:02X}", c);
      }
    }
    return out;
  };
  // Forty offsets move the byte through more than two blocks of sixteen, including both sides of
  // each boundary. The byte values start at 1 because a NUL is refused.
  for (size_t at = 0; at < 40; ++at) {
    for (int b = 1; b < 256; ++b) {
      std::string posix = Around("/", at, std::string(1, static_cast<char>(b)));
      std::string win = Around("C:\\", at, std::string(1, static_cast<char>(b)));
      for (auto [path, style] : {std::pair{posix, PathStyle::kPOSIX}, std::pair{win, PathStyle::kWindows}}) {
        bool windows = style == PathStyle::kWindows;
        auto url = fileURL(path, style);
        ASSERT_TRUE(url) << at << " " << b;
        ASSERT_EQ(*url, escaped(path, windows)) << at << " " << b;
        std::string back = path;
        // A forward slash in a Windows path reads back as a backslash. The byte under test sits at
        // 3 + at, after the three bytes of "C:\".
        if (windows && b == '/') back[3 + at] = '\\';
        ASSERT_EQ(localFilePath(*url, style), std::optional<std::string>(back)) << at << " " << b;
      }
    }
  }
  // Paths and URLs too long to be made on the stack.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  // With 255 bytes per round, the paths are 766, 2296 and 7651 bytes long, and longer still once
  // escaped.
  for (size_t repeat : {3u, 9u, 30u}) {
    std::string path = "/";
    for (size_t i = 0; i < repeat; ++i) path += all;
    auto url = fileURL(path, PathStyle::kPOSIX);
    ASSERT_TRUE(url) << repeat;
    EXPECT_EQ(*url, escaped(path, false)) << repeat;
    EXPECT_EQ(localFilePath(*url, PathStyle::kPOSIX), std::optional<std::string>(path)) << repeat;
    std::string bad = *url;
    bad.insert(bad.size() / 2, "%0%");  // escapes cut short, wherever it lands
    EXPECT_FALSE(localFilePath(bad, PathStyle::kPOSIX)) << repeat;
  }
}

// A URL the wide loop reads must be refused at whatever place its fault sits.
TEST(TransferTest, RefusedURLsAtEveryPlace) {
  // Broken escapes, an escaped NUL, a query, a fragment and raw control bytes. The escapes that
  // are too short are followed by filler here, so "%4" is read as "%4z".
  const std::string_view faults[] = {"%", "%4", "%zz", "%4g", "%00", "?", "#", "\x01", "\x1f", "\x7f", "\t"};
  for (size_t at = 0; at < 40; ++at) {
    for (std::string_view fault : faults) {
      std::string url = Around("file:///", at, fault);
      EXPECT_FALSE(localFilePath(url, PathStyle::kPOSIX)) << at << " " << url;
      // Cuts off the twenty filler bytes, so "%" and "%4" now really end the URL and the decoder
      // must not read past it.
      url.resize(url.size() - 20);  // the fault last
      EXPECT_FALSE(localFilePath(url, PathStyle::kPOSIX)) << at << " " << url;
    }
    // A good escape at the same places decodes.
    EXPECT_EQ(localFilePath(Around("file:///", at, "%41%e6"), PathStyle::kPOSIX),
              std::optional<std::string>(Around("/", at, "A\xE6")));
  }
}

TEST(TransferTest, FileDataRoundTrip) {
  auto d = FileData({"C:\\a.txt", "D:\\b c.txt"}, PathStyle::kWindows);
  ASSERT_TRUE(d);
  // Both formats carry the same text, with CR LF between the URLs and none after the last.
  EXPECT_EQ(*d->Read("application/x-vesk-file-list"), "file:///C:/a.txt\r\nfile:///D:/b%20c.txt");
  EXPECT_EQ(*d->Read("text/uri-list"), "file:///C:/a.txt\r\nfile:///D:/b%20c.txt");
  EXPECT_EQ(*d->Files(PathStyle::kWindows), (std::vector<std::string>{"C:\\a.txt", "D:\\b c.txt"}));
  EXPECT_EQ(d->Items()[0].Formats(), (std::vector<Format>{"application/x-vesk-file-list", "text/uri-list"}));

  // In Windows style even "/ok" is not absolute. Both paths are bad, and the message names the
  // first.
  auto bad = FileData({"/ok", "rel\\x"}, PathStyle::kWindows);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "transfer: file path must be absolute: \"/ok\"");
  bad = FileData({"C:\\ok", "rel\\x"}, PathStyle::kWindows);
  ASSERT_FALSE(bad);
  // The message quotes the path with escapes, so its single backslash is shown doubled, and the
  // NUL in the next case is shown as \x00.
  EXPECT_EQ(bad.error().Message(), "transfer: file path must be absolute: \"rel\\\\x\"");
  bad = FileData({std::string("/a\0b", 4)}, PathStyle::kPOSIX);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "transfer: file path must be absolute: \"/a\\x00b\"");

  // Neither call names a style here, so this passes where the default follows POSIX rules.
  auto posix = FileData({"/tmp/x y", "/tmp/\xE6\x97\xA5"});
  ASSERT_TRUE(posix);
  EXPECT_EQ(*posix->Files(), (std::vector<std::string>{"/tmp/x y", "/tmp/\xE6\x97\xA5"}));
}

TEST(TransferTest, FilesFromOtherPrograms) {
  // Only a URI list: each line judged on its own.
  Data d = New({NewItem({Bytes("text/uri-list",
                               "# comment\r\n"
                               "https://example.com/a\r\n"
                               "file://localhost/srv/music/a.flac\r\n"
                               "  file:///trimmed  \r\n"
                               "file://nas/srv/b.flac\r\n"
                               "file:///srv/c.flac?x=1\r\n"
                               "file:///srv/d.flac#frag\r\n"
                               "file:///srv/e%00.flac\r\n"
                               "file:///srv/bad%zz\r\n"
                               "file://user@localhost/srv/f\r\n"
                               "FILE://LOCALHOST/srv/g\r\n"
                               "file:/srv/h\r\n"
                               "file:relative\r\n"
                               "not a url\r\n"
                               "\r\n")})});
  auto urls = d.URLs();
  ASSERT_TRUE(urls);
  // Fifteen lines less the comment and the blank one leave 13. URLs trims but does not judge, so
  // even "not a url" is counted.
  EXPECT_EQ(urls->size(), 13u);
  EXPECT_EQ((*urls)[2], "file:///trimmed");
  auto files = d.Files(PathStyle::kPOSIX);
  ASSERT_TRUE(files);
  // An empty host and localhost in any case are taken as local, as is the form with a single
  // slash. Another host, a user name, a query, a fragment, an escaped NUL or a bad escape drops
  // that line without failing the call.
  EXPECT_EQ(*files, (std::vector<std::string>{"/srv/music/a.flac", "/trimmed", "/srv/g", "/srv/h"}));
  auto win = d.Files(PathStyle::kWindows);
  ASSERT_TRUE(win);
  // None of these URLs makes a Windows path, and the result is an empty list, not an error.
  EXPECT_TRUE(win->empty());

  // The file list wins over the URI list; its lines are not trimmed.
  Data both = New({NewItem({Bytes("application/x-vesk-file-list", "file:///a\n file:///b\nfile:///c\x01"),
                            Bytes("text/uri-list", "file:///ignored")})});
  // The leading space and the trailing control byte each drop their line. Bare line feeds separate
  // lines as well as CR LF does.
  EXPECT_EQ(*both.Files(PathStyle::kPOSIX), std::vector<std::string>{"/a"});
  // Neither list: the error is the one of the URI list.
  auto none = TextData("x").Files();
  ASSERT_FALSE(none);
  EXPECT_TRUE(Is(none.error(), ErrRepresentationUnavailable()));
  // A failing file list is returned as it is.
  Data failing = New({NewItem({Lazy("application/x-vesk-file-list", []() -> vesk::Result<std::string> {
    return Failf("gone");
  })})});
  EXPECT_EQ(failing.Files().error().Message(), "gone");
}

TEST(TransferTest, Operations) {
  struct Allowed {
    Operation in, want;
  };
  // Zero stands for 1, and only the two low bits are kept: 6 becomes 2. The default applies to an
  // input of zero, not a result of zero, so 4 gives 0.
  for (const Allowed& c : {Allowed{0, 1}, Allowed{3, 3}, Allowed{6, 2}, Allowed{4, 0}, Allowed{1, 1}}) {
    // Qualified because the local struct of the same name hides the function.
    EXPECT_EQ(transfer::Allowed(c.in), c.want) << int(c.in);
  }
  struct Case {
    Offer offer;
    DropOptions options;
    Operation want;
  };
  // A single suggested operation wins when both sides allow it. Otherwise copy is taken if both
  // allow it, so a suggested move onto a copy-only target copies, and a move-only offer there
  // gives none. An offer of 0 allows nothing, unlike the zero given to Allowed above.
  const Case cases[] = {
      {{{}, kCopy | kMove, kMove, {}}, {{}, kCopy}, kCopy},
      {{{}, kCopy | kMove, kCopy, {}}, {{}, kCopy}, kCopy},
      {{{}, kMove, kMove, {}}, {{}, kCopy}, kNone},
      {{{}, kCopy | kMove, kMove, {}}, {{}, kCopy | kMove}, kMove},
      {{{}, kCopy | kMove, 3, {}}, {{}, kCopy | kMove}, kCopy},  // a suggestion of both is none
      {{{}, 0, 0, {}}, {{}, kCopy}, kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(Negotiate(c.offer, c.options), c.want);
}

}  // namespace
}  // namespace vesk::transfer
