/*
 * Tests checking, date parsing and installing of updates without a network. Check tests feed
 * manifests through fakeSource, either straight into checkUpdate or through Updater.Check with the
 * test setters. Install tests use installFixture, which builds an old install in a temporary
 * folder, signs a new archive with fresh test keys and serves it from fakeServer, which also
 * counts requests. The settings, log sink and rename hook are shared by the whole process, so
 * whatever a test sets has to be put back before the next one runs.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "framework/base/log.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/update/test_writer.h"
#include "framework/update_rollback.h"
#include "framework/update_swap.h"
#include "framework/updater.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// An in-memory body that behaves like a download: bytes until the data is used up, then 0 for the
// end.
class stringBody : public update::Body {
 public:
  explicit stringBody(std::string data) : data_(std::move(data)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    // at_ never passes the size, so the subtraction cannot wrap. At the end k is 0, which readers
    // take as end of stream.
    const size_t k = std::min(n, data_.size() - at_);
    std::copy_n(data_.data() + at_, k, buf);
    at_ += k;
    return k;
  }
  Status Close() override { return Ok(); }

 private:
  std::string data_;
  size_t at_ = 0;
};

// Serves fixed bodies by URL and counts the requests.
struct fakeServer {
  std::map<std::string, std::string> files;
  std::map<std::string, int> asked;
  fetchFunc fetch() {
    // The returned function keeps a pointer to this server, so the server must outlive it and must
    // not be moved. Each body gets its own copy of the data, so later edits of files do not reach
    // a body already open.
    return [this](const Context&, const std::string& url) -> Result<std::unique_ptr<update::Body>> {
      // Counted before the lookup, so a request that ends in 404 still shows up in asked.
      asked[url]++;
      auto it = files.find(url);
      if (it == files.end()) return Fail(Error("404 " + url));
      return std::unique_ptr<update::Body>(std::make_unique<stringBody>(it->second));
    };
  }
};

// Gives the same manifest, or the same error, on every request. Open always fails, since a check
// must not fetch the archive.
class fakeSource : public UpdateSource {
 public:
  explicit fakeSource(Result<std::string> manifest) : manifest_(std::move(manifest)) {}
  Result<std::unique_ptr<update::Body>> Manifest(const Context&, bool) override {
    if (!manifest_) return Fail(manifest_.error());
    return std::unique_ptr<update::Body>(std::make_unique<stringBody>(*manifest_));
  }
  Result<std::unique_ptr<update::Body>> Open(const Context&, const std::string& url) override {
    return Fail(Error("404 " + url));
  }

 private:
  Result<std::string> manifest_;
};

// A file that cannot be opened reads as an empty string, so comparing with expected text also
// proves that the file exists.
std::string get(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CheckUpdate, ManifestRules) {
  struct Case {
    std::string name;
    Result<std::string> manifest;
    // Compared with the whole message, so the prefix and the wrapped cause are both pinned.
    std::string want_error;  // empty: success
    bool want_update;
  };
  // The running version is 1.0.0 throughout. The first two manifests have no signature2 and still
  // succeed, because the version comparison ends the check before signatures are looked at. "newer
  // without url" does carry one, so that the missing URL alone is what makes it fail.
  const std::vector<Case> cases = {
      {"same version needs no signature", R"({"version":"1.0.0","url":"https://x/a.tar.gz"})", "", false},
      {"older version", R"({"version":"0.9.0","url":"https://x/a.tar.gz"})", "", false},
      {"newer without signature2", R"({"version":"1.1.0","url":"https://x/a.tar.gz"})",
       "vesk: checking for updates: the manifest of 1.1.0 has no signature2: build it with this Vesk", false},
      {"newer without url", R"({"version":"1.1.0","url":"","signature2":"x"})",
       "vesk: checking for updates: incomplete manifest", false},
      {"no version", R"({"url":"https://x/a"})", "vesk: checking for updates: incomplete manifest", false},
      {"newer and signed", R"({"version":"1.1.0","url":"https://x/a","signature2":"s","size":3})", "", true},
      {"fetch fails", Fail(Error("connection refused")), "vesk: checking for updates: connection refused", false},
  };
  for (const Case& c : cases) {
    auto source = std::make_shared<fakeSource>(c.manifest);
    auto got = checkUpdate(Context::Background(), source, "key", "1.0.0", false);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Message(), c.want_error) << c.name;
      // A failed result holds no value, so the checks below must not run for it.
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    EXPECT_EQ(got->has_value(), c.want_update) << c.name;
  }
}

// Truncated JSON must fail in the parser and still carry the common prefix. The rest of the
// message belongs to the parser and is left open.
TEST(CheckUpdate, GarbageManifestIsWrapped) {
  auto source = std::make_shared<fakeSource>(std::string("{\"version\":"));
  auto got = checkUpdate(Context::Background(), source, "key", "1.0.0", false);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("vesk: checking for updates: ")) << got.error().Message();
}

TEST(CheckUpdate, UpdateCarriesTheOffer) {
  // The changelog holds an entry between the running 1.0.0 and the offered 1.2.0, so there is
  // something to clear from the stored manifest.
  auto source = std::make_shared<fakeSource>(std::string(
      R"({"version":"1.2.0","url":"https://x/a","signature2":"s","size":3,"notes":"new things",)"
      R"("date":"2026-03-04T05:06:07Z","changelog":[{"version":"1.1.0","notes":"older"}]})"));
  auto got = checkUpdate(Context::Background(), source, "the key", "1.0.0", false);
  ASSERT_TRUE(got && *got);
  const Update& u = **got;
  EXPECT_EQ(u.Version, "1.2.0");
  // Searched for rather than compared, as the notes are put together from the manifest for the
  // running version and may hold more than this text.
  EXPECT_NE(u.Notes.find("new things"), std::string::npos);
  EXPECT_TRUE(u.manifest.Changelog.empty());
  EXPECT_EQ(u.key, "the key");
  EXPECT_EQ(u.current, "1.0.0");
  // 2026-03-04T05:06:07Z in Unix seconds: 20516 days of 86400 seconds plus 18367 seconds.
  EXPECT_EQ(std::chrono::system_clock::to_time_t(u.Date), 1772600767);
}

TEST(ParseRFC3339, Table) {
  struct Case {
    const char* text;
    // Whole seconds since 1970, or nullopt where the text must be rejected.
    std::optional<time_t> want;
  };
  // The first four texts name the same second: the half second is lost in to_time_t, and
  // 07:06:07+02:00 and 03:06:07-02:00 are both 05:06:07 UTC. 2024 is a leap year and 2026 is not,
  // so February 29 passes in one and fails in the other. April 31 and February 30 are within the
  // plain 1 to 31 range and fail in the calendar check.
  const std::vector<Case> cases = {
      {"2026-03-04T05:06:07Z", 1772600767},
      {"2026-03-04T05:06:07.5Z", 1772600767},
      {"2026-03-04T07:06:07+02:00", 1772600767},
      {"2026-03-04T03:06:07-02:00", 1772600767},
      {"2026-03-04 05:06:07Z", std::nullopt},
      {"2026-03-04T05:06:07", std::nullopt},
      {"2026-13-04T05:06:07Z", std::nullopt},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2026-02-29T00:00:00Z", std::nullopt},
      {"2026-04-31T05:06:07Z", std::nullopt},
      {"2026-02-30T05:06:07+02:00", std::nullopt},
      {"2026-03-04T05:06:07Zjunk", std::nullopt},
      {"", std::nullopt},
      {"2026-03-04", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parseRFC3339(c.text);
    // Must be an ASSERT, since *c.want below needs both sides to agree that there is a value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(std::chrono::system_clock::to_time_t(*got), *c.want) << c.text;
    }
  }
}

TEST(WorkPattern, Table) {
  struct Case {
    const char* install;
    const char* want;
  };
  // A trailing slash makes no difference to the name. Where the path ends in no usable folder
  // name, as with "/opt/." and "/", "app" stands in for it.
  const std::vector<Case> cases = {
      {"/opt/Orvan", ".Orvan.update-"},
      {"/opt/Orvan/", ".Orvan.update-"},
      {"/opt/.", ".app.update-"},
      {"/", ".app.update-"},
  };
  for (const Case& c : cases) EXPECT_EQ(workPattern(c.install), c.want) << c.install;
}

// The variable stops all three entrances: installTarget with its message, Enabled with false and
// Install with the same message.
TEST(InstallTarget, AppImageCannotUpdate) {
  ::setenv("APPIMAGE", "/tmp/Orvan.AppImage", 1);
  // All results are gathered while the variable is set and judged after it is unset. A failing
  // ASSERT returns at once and would otherwise leave APPIMAGE set for later tests.
  auto got = installTarget();
  const bool enabled = Updater.Enabled();
  Update u;
  Status installed = u.Install(Context::Background());
  ::unsetenv("APPIMAGE");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "vesk: AppImages cannot update themselves");
  EXPECT_FALSE(enabled);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().Message(), "vesk: AppImages cannot update themselves");
  // With the variable gone the target is found again, so the refusal came from it alone.
  EXPECT_TRUE(installTarget());
}

// Empty settings have no manifest URL, so Enabled is false and Check fails before any request. The
// error must equal ErrUpdatesNotEnabled, because callers compare against that value.
TEST(UpdaterModule, NotEnabledIsOneValue) {
  setUpdateSettingsForTest({});
  auto got = Updater.Check(Context::Background());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error() == ErrUpdatesNotEnabled());
}

// Runs the whole of Updater.Check, including Enabled. That makes its probe folder beside the
// folder of the test program, so the place must be writable for the test to pass.
TEST(UpdaterModule, CheckSkipsTheRolledBackVersion) {
  vesk::testing::TempDir tmp{"vesk-check"};
  const std::string record = tmp.path() + "/vesk-rolled-back";
  // The record names 1.2.0 as the version rolled back from.
  std::ofstream(record) << "1.2.0\ntold\n";
  // Kept so that the real lookup can be put back at the end; the replacement points at a file in a
  // temporary folder.
  auto saved = rolledBackFile();
  rolledBackFile() = [record]() -> Result<std::string> { return record; };
  updateSettings s;
  s.manifestURL = "https://updates.example/update-windows-amd64.json";
  s.publicKey = "not a key";  // checking never needs it
  s.production = "1";
  setUpdateSettingsForTest(s);
  setUpdateVersionForTest("1.1.0");
  struct Case {
    const char* offered;
    bool found;
  };
  // The running version is 1.1.0, so all three offers are newer. 1.2.0 is the recorded version and
  // 1.1.5 lies below it, so both are skipped; 1.2.1 is above it and is offered.
  for (const Case& c : std::vector<Case>{{"1.2.0", false}, {"1.1.5", false}, {"1.2.1", true}}) {
    // The doubled braces are fmt's escape for single ones in the JSON.
    setUpdateSourceForTest(std::make_shared<fakeSource>(
        fmt::format(R"({{"version":"{}","url":"https://x/a","signature2":"s","size":3}})", c.offered)));
    auto got = Updater.Check(Context::Background());
    ASSERT_TRUE(got) << c.offered << ": " << got.error().Message();
    EXPECT_EQ(got->has_value(), c.found) << c.offered;
  }
  // A null source and an empty version make Check fall back to the feed and App.Version() again.
  setUpdateSourceForTest(nullptr);
  setUpdateVersionForTest("");
  setUpdateSettingsForTest({});
  rolledBackFile() = saved;
}

// An install folder "app" beside which the work folders go, a served archive of
// version 2.0.0 and the manifest that offers it to 1.0.0.
struct installFixture {
  // Declared before install, which is built from its path; members are initialised in this order.
  vesk::testing::TempDir tmp{"vesk-install"};
  fs::path install = fs::path(tmp.path()) / "app";
  update::testing::RunKeys keys;
  fakeServer server;
  update::Manifest manifest;
  std::string archive;
  std::vector<std::string> logs;

  installFixture() {
    // The identifier matches the one in archiveFacts. The target stays empty, for which
    // updateTarget gives "windows-amd64", the target named there too.
    updateSettings s;
    s.identifier = "org.example.orvan";
    setUpdateSettingsForTest(s);
    // The sink writes into this fixture, so the destructor must take it away before logs is
    // destroyed.
    log::SetSinkForTesting([this](std::string_view line) { logs.emplace_back(line); });
    fs::create_directories(install);
    std::ofstream(install / "orvan") << "old program";
    std::ofstream(install / "data.txt") << "old data";
    // Both files differ from the installed ones, so their content tells which version is in place.
    archive = update::testing::PackFiles({{"orvan", "new program"}, {"data.txt", "new data"}});
    manifest.Version = "2.0.0";
    manifest.URL = "https://updates.example/orvan-2.0.0.tar.gz";
    manifest.Size = static_cast<int64_t>(archive.size());
    // The signature covers these exact bytes and facts. A test that changes the archive or its
    // facts afterwards gets a signature that no longer fits.
    manifest.Signature2 = keys.SignFile(archive, archiveFacts());
    server.files[manifest.URL] = archive;
  }
  // Runs even when an ASSERT ends the test early, so no hook or setting leaks into the next one.
  ~installFixture() {
    log::SetSinkForTesting(nullptr);
    setSwapRenameFaultForTest(nullptr);
    setUpdateSettingsForTest({});
  }
  static update::File archiveFacts() { return {"org.example.orvan", "archive", "windows-amd64", "2.0.0", ""}; }
  // Installs over version 1.0.0 with the fixture's own key. A delta is therefore considered when
  // its From is "1.0.0".
  Status run(const Context& ctx = Context::Background(), const progressFunc& progress = {}) {
    return installUpdate(ctx, server.fetch(), keys.PubText(), "1.0.0", install.string(), manifest, progress);
  }
  // Nothing but the install folder beside it: no work folder survived.
  std::vector<std::string> besides() const { return tmp.List(); }
  bool logged(std::string_view part) const {
    for (const std::string& l : logs) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST(InstallUpdate, ArchiveIsSwappedInAndThePreviousVersionKept) {
  installFixture f;
  std::vector<std::pair<int64_t, int64_t>> progress;
  ASSERT_TRUE(f.run(Context::Background(), [&](int64_t done, int64_t total) { progress.push_back({done, total}); }));
  EXPECT_EQ(get(f.install / "orvan"), "new program");
  EXPECT_EQ(get(f.install / "data.txt"), "new data");
  EXPECT_EQ(get(f.install / ".vesk-previous" / "orvan"), "old program");
  // The kept folder also records the new version and the one it replaced.
  EXPECT_EQ(get(f.install / ".vesk-previous" / "update"), "2.0.0\nfrom 1.0.0\n");
  EXPECT_EQ(f.besides(), std::vector<std::string>{"app"});
  ASSERT_FALSE(progress.empty());
  // The last report must be complete, with as many bytes done as the manifest's size.
  EXPECT_EQ(progress.back(), std::make_pair(f.manifest.Size, f.manifest.Size));
}

TEST(InstallUpdate, FailuresLeaveTheInstallAndNoWorkFolder) {
  struct Case {
    std::string name;
    // Spoils one thing in a fresh fixture before the install runs.
    std::function<void(installFixture&)> change;
    std::string want;  // start of the error
    // False where the install must be refused before any download, as for a bad size or key.
    bool fetches;      // whether the archive was asked for
  };
  // The largest size allowed is 1 GiB, so (1 << 30) + 1 = 1073741825 is the first one refused. An
  // empty want accepts any error. Flipping the lowest bit of the last byte keeps the archive's
  // length, so the size cannot be what gives the tampering away.
  const std::vector<Case> cases = {
      {"size zero", [](installFixture& f) { f.manifest.Size = 0; }, "invalid size 0", false},
      {"size above 1 GiB", [](installFixture& f) { f.manifest.Size = (int64_t{1} << 30) + 1; },
       "invalid size 1073741825", false},
      {"one byte more than the size",
       [](installFixture& f) {
         // The archive is now one byte longer than announced. Since Signature2 is invalid as well,
         // the expected size message also shows that the length is judged first.
         f.manifest.Size -= 1;
         f.manifest.Signature2 = "x";
       },
       "", true},
      {"tampered archive",
       [](installFixture& f) { f.server.files[f.manifest.URL].back() ^= 1; }, "", true},
      {"malformed key", [](installFixture&) {}, "invalid update public key", false},
      {"archive missing", [](installFixture& f) { f.server.files.clear(); }, "404 ", true},
  };
  for (const Case& c : cases) {
    installFixture f;
    c.change(f);
    // The key is an argument and not part of the fixture, so this case makes its own call. It is
    // picked by name, here and below, so a renamed case must be changed in each place.
    Status s = c.name == "malformed key"
                   ? installUpdate(Context::Background(), f.server.fetch(), "not base64!", "1.0.0", f.install.string(),
                                   f.manifest, {})
                   : f.run();
    ASSERT_FALSE(s) << c.name;
    if (c.name == "one byte more than the size") {
      EXPECT_EQ(s.error().Message(), fmt::format("downloaded {} bytes, want {}", f.archive.size(), f.manifest.Size));
    } else if (!c.want.empty()) {
      EXPECT_TRUE(s.error().Message().starts_with(c.want)) << c.name << ": " << s.error().Message();
    }
    // operator[] adds a count of 0 for a URL that was never requested, which then reads as not
    // fetched.
    EXPECT_EQ(f.server.asked[f.manifest.URL] > 0, c.fetches) << c.name;
    EXPECT_EQ(get(f.install / "orvan"), "old program") << c.name;
    EXPECT_FALSE(fs::exists(f.install / ".vesk-previous")) << c.name;
    EXPECT_EQ(f.besides(), std::vector<std::string>{"app"}) << c.name;
  }
}

// A delta is tried first when it fits the running version. If it fails the archive is used, unless
// the caller cancelled, in which case nothing more is fetched.
TEST(InstallUpdate, DeltaChoiceAndFallback) {
  struct Case {
    std::string name;
    std::string from;
    bool cancel_first;
    bool want_ok;
    bool want_log;
  };
  // From is matched as text: "v1.0.0" is not "1.0.0", so that delta is never requested and nothing
  // is logged about it.
  const std::vector<Case> cases = {
      // The delta is not signed right, so it fails and the archive follows.
      {"failing delta falls back to the archive", "1.0.0", false, true, true},
      {"a v in front is another version", "v1.0.0", false, true, false},
      {"a cancelled delta ends the install", "1.0.0", true, false, false},
  };
  for (const Case& c : cases) {
    installFixture f;
    update::Delta d;
    d.From = c.from;
    d.URL = "https://updates.example/orvan-1.0.0-2.0.0.delta";
    // The length of the served text "delta", so the size is right and the signature is what fails.
    d.Size = 5;
    d.Signature2 = f.keys.Sign("something else");
    f.manifest.Deltas.push_back(d);
    f.server.files[d.URL] = "delta";
    auto [ctx, cancel] = WithCancel(Context::Background());
    // Cancelled before the install starts. fakeServer ignores the context, so the delta is still
    // requested once, but the archive must not be.
    if (c.cancel_first) cancel();
    Status s = f.run(ctx);
    EXPECT_EQ(bool(s), c.want_ok) << c.name << ": " << (s ? "" : s.error().Message());
    EXPECT_EQ(f.logged("vesk: downloading the whole update, as its delta update failed: "), c.want_log) << c.name;
    EXPECT_EQ(f.server.asked[d.URL], c.from == "1.0.0" ? 1 : 0) << c.name;
    EXPECT_EQ(f.server.asked[f.manifest.URL], c.cancel_first ? 0 : 1) << c.name;
    EXPECT_EQ(get(f.install / "orvan"), c.want_ok ? "new program" : "old program") << c.name;
    EXPECT_EQ(f.besides(), std::vector<std::string>{"app"}) << c.name;
  }
}

// A progress callback must cope with a total that changes midway: reports start with the delta's 5
// bytes and end with the archive's size.
TEST(InstallUpdate, ProgressStartsAgainForTheArchive) {
  installFixture f;
  update::Delta d{"1.0.0", "https://updates.example/d", 5, "", "bad", {}};
  f.manifest.Deltas.push_back(d);
  f.server.files[d.URL] = "delta";
  std::vector<std::pair<int64_t, int64_t>> seen;
  ASSERT_TRUE(f.run(Context::Background(), [&](int64_t a, int64_t b) { seen.push_back({a, b}); }));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().second, 5);
  EXPECT_EQ(seen.back(), std::make_pair(f.manifest.Size, f.manifest.Size));
}

// Delta and archive give different contents, so the files show which was used: "delta program"
// with the old data, or "new program" with the new data.
TEST(InstallUpdate, DeltaFromTheRunningVersion) {
  struct Case {
    std::string name;
    bool tamper;
  };
  for (const Case& c : std::vector<Case>{{"genuine delta", false}, {"tampered delta", true}}) {
    installFixture f;
    const std::string delta = update::testing::PackDelta(
        "1.0.0", "2.0.0", {{"orvan", "delta program", ""}, {"data.txt", "old data", "data.txt"}});
    update::Delta d;
    d.From = "1.0.0";
    d.URL = "https://updates.example/orvan-1.0.0-2.0.0.delta";
    d.Size = static_cast<int64_t>(delta.size());
    // A delta is signed with its own kind and with the version it starts from, unlike the archive,
    // whose last fact is empty.
    d.Signature2 = f.keys.SignFile(delta, {"org.example.orvan", "delta", "windows-amd64", "2.0.0", "1.0.0"});
    f.manifest.Deltas.push_back(d);
    f.server.files[d.URL] = delta;
    // Flips one bit in the middle and leaves the size alone, so the install gets as far as
    // checking the content.
    if (c.tamper) f.server.files[d.URL][delta.size() / 2] ^= 1;
    Status s = f.run();
    // The tampered case succeeds as well, by falling back to the archive.
    ASSERT_TRUE(s) << c.name << ": " << s.error().Message();
    EXPECT_EQ(get(f.install / "orvan"), c.tamper ? "new program" : "delta program") << c.name;
    EXPECT_EQ(get(f.install / "data.txt"), c.tamper ? "new data" : "old data") << c.name;
    EXPECT_EQ(f.server.asked[f.manifest.URL], c.tamper ? 1 : 0) << c.name;
    EXPECT_EQ(f.logged("delta update failed"), c.tamper) << c.name;
    EXPECT_EQ(get(f.install / ".vesk-previous" / "orvan"), "old program") << c.name;
    EXPECT_EQ(f.besides(), std::vector<std::string>{"app"}) << c.name;
  }
}

// A cancel that arrives while the swap runs does not stop it: the files are in
// place and the install reports success, so the caller must apply it.
TEST(InstallUpdate, CancelDuringTheSwapStillSucceeds) {
  installFixture f;
  auto [ctx, cancel] = WithCancel(Context::Background());
  CancelFunc cancel_now = cancel;
  // The hook cancels the context during a rename and returns no error, so the rename itself goes
  // ahead.
  setSwapRenameFaultForTest([cancel_now](const std::string&, const std::string&) -> std::optional<Error> {
    cancel_now();
    return std::nullopt;
  });
  Status s = f.run(ctx);
  ASSERT_TRUE(s) << s.error().Message();
  // Shows that the hook did run; otherwise the test would pass without any cancel during the swap.
  EXPECT_TRUE(ctx.Done());
  EXPECT_EQ(get(f.install / "orvan"), "new program");
  EXPECT_TRUE(fs::exists(f.install / ".vesk-previous" / "update"));
}

// The kept version is replaced as a whole, not merged: a file left from an earlier one must be
// gone afterwards.
TEST(InstallUpdate, SecondInstallReplacesTheKeptVersion) {
  installFixture f;
  fs::create_directories(f.install / ".vesk-previous");
  std::ofstream(f.install / ".vesk-previous" / "stale") << "x";
  ASSERT_TRUE(f.run());
  EXPECT_FALSE(fs::exists(f.install / ".vesk-previous" / "stale"));
  EXPECT_EQ(get(f.install / ".vesk-previous" / "orvan"), "old program");
}

}  // namespace
}  // namespace vesk
