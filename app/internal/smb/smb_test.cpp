#include "app/internal/smb/smb.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "framework/base/testing/peer_process.h"
#include "framework/base/testing/smbd_launcher.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::smb {
namespace {

namespace fs = std::filesystem;
using vesk::testing::SmbdLauncher;

void WriteFile(const std::string& path, size_t size) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i % 251));
  out.close();
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// One smbd for the whole binary.
class SmbdEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    data_ = std::make_unique<vesk::testing::TempDir>("smb-data");
    const std::string& d = data_->path();
    data_dir_ = d;
    WriteFile(d + "/share/a.mkv", 5000);
    WriteFile(d + "/share/.hidden", 1);
    WriteFile(d + "/share/Folder/b c%#&.srt", 3);
    WriteFile(d + "/share/Folder/Deeper/x.mp4", 10);
    WriteFile(d + "/private/secret.mkv", 100);
    WriteFile(d + "/hidden/h.txt", 1);
    WriteFile(d + "/hidden/Films #2/film.mkv", 7);
    for (const char* sub :
         {"/share", "/share/Folder", "/share/Folder/Deeper", "/private", "/hidden", "/hidden/Films #2"})
      fs::permissions(d + sub, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    smbd_ = SmbdLauncher::Start({{"Share", d + "/share", SmbdLauncher::kGuest},
                                 {"User", d + "/private", SmbdLauncher::kUserOnly},
                                 {"Hidden$", d + "/hidden", SmbdLauncher::kGuest}});
  }
  void TearDown() override {
    smbd_.reset();
    data_.reset();
  }
  static SmbdLauncher* smbd() { return smbd_.get(); }
  static std::string DataDir() { return data_dir_; }
  static std::string Url(const std::string& rest = "") {
    return "smb://127.0.0.1:" + std::to_string(smbd_->port()) + rest;
  }

 private:
  static inline std::unique_ptr<SmbdLauncher> smbd_;
  static inline std::string data_dir_;
  std::unique_ptr<vesk::testing::TempDir> data_;
};

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SmbdEnvironment);

std::string ReadAll(filesource::ReadStream& s) {
  std::string out;
  std::vector<char> buf(3000);
  for (;;) {
    auto n = s.Read(buf);
    EXPECT_TRUE(n.has_value()) << n.error().Message();
    if (!n || *n == 0) return out;
    out.append(buf.data(), *n);
  }
}

TEST(ParseTarget, Table) {
  struct Case {
    const char* address;
    const char* user;
    Target want;
  };
  const Case kCases[] = {
      {"smb://nas", "", {"nas", "445", "", "", "", "", "", "smb://nas"}},
      {"smb://nas:1445/Media/Films/", "", {"nas", "1445", "Media", "Films", "", "", "", "smb://nas:1445/Media/Films"}},
      {"smb://[fe80::1]/x", "", {"fe80::1", "445", "x", "", "", "", "", "smb://[fe80::1]/x"}},
      {"smb://nas/a/b/c", "WORK\\bob", {"nas", "445", "a", "b/c", "WORK", "bob", "", "smb://nas/a/b/c"}},
      {"smb://nas", "WORK;bob", {"nas", "445", "", "", "WORK", "bob", "", "smb://nas"}},
      {"smb://nas", "bob", {"nas", "445", "", "", "", "bob", "", "smb://nas"}},
      {R"(\\nas\Media\Films #2\100% x?)", "", {"nas", "445", "Media", "Films #2/100% x?", "", "", "", ""}},
      // Typed without a scheme, a share path is no URL either.
      {R"(nas\Media\Films #2\100% x?)", "", {"nas", "445", "Media", "Films #2/100% x?", "", "", "", ""}},
      {"/nas/Media/Films #2", "", {"nas", "445", "Media", "Films #2", "", "", "", ""}},
      // A UNC path holds no escapes: no NUL can come in through one.
      {R"(\\nas\Media%00\x)", "", {"nas", "445", "Media%00", "x", "", "", "", ""}},
  };
  for (const auto& c : kCases) {
    auto t = ParseTarget(c.address, c.user, "");
    ASSERT_TRUE(t.has_value()) << c.address << ": " << t.error().Message();
    Target want = c.want;
    want.RawURL = config::StripURLCredentialsForType(c.address, c.user, "", "smb").url;
    EXPECT_EQ(*t, want) << c.address;
  }
  auto creds = ParseTarget("smb://amy:pw@nas/Media", "", "");
  ASSERT_TRUE(creds.has_value());
  EXPECT_EQ(creds->Username, "amy");
  EXPECT_EQ(creds->Password, "pw");
  EXPECT_EQ(creds->RawURL.find("pw"), std::string::npos);

  // A password in the address stays out of the error, also where the address
  // does not read as a URL.
  for (const char* bad : {"http://nas/share", "smb:///share", "http://bob:hunter2@nas/x", "bob:hunter2@/share",
                          "bob:hunter2@nas:99999/share", "\\\\bob:hunter2@\\share",
                          // Port 0 names no port: the library would quietly use its default ones.
                          "smb://bob:hunter2@nas:0/share", "smb://nas:00/share"}) {
    auto r = ParseTarget(bad, "", "");
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().Message().starts_with("smb: expected smb://host[:port][/share], got \"")) << bad;
    EXPECT_EQ(r.error().Message().find("hunter2"), std::string::npos) << r.error().Message();
  }
  // An escaped NUL would cut the share or folder name the library is handed.
  for (const char* bad : {"smb://nas/Films%00x", "smb://nas/Media/a%00/b"}) {
    auto r = ParseTarget(bad, "", "");
    EXPECT_FALSE(r.has_value()) << bad;
  }
  EXPECT_EQ(ParseTarget("smb:///share", "", "").error().Message(),
            "smb: expected smb://host[:port][/share], got \"smb:///share\"");
}

TEST(DisplayName, Table) {
  struct Case {
    const char* address;
    const char* want;
  };
  constexpr Case kCases[] = {{"smb://nas", "nas"}, {"smb://nas/Media", "nas/Media"}, {"smb://nas/Media/Films", "Media/Films"}};
  for (const auto& c : kCases) EXPECT_EQ((*NewFS(c.address, "", ""))->DisplayName(), c.want);
  auto f = *NewFS("smb://nas/Media", "", "");
  EXPECT_EQ(f->Kind(), "smb");
  EXPECT_EQ(f->candidateUsers(), (std::vector<std::string>{"guest", "Guest"}));
  EXPECT_EQ(f->candidateDialects(), (std::vector<uint16_t>{0, 0x0302, 0x0210, 0x0202}));
  EXPECT_EQ((*NewFS("smb://nas", "bob", ""))->candidateUsers(), (std::vector<std::string>{"bob"}));
}

TEST(isCredentialRejection, Table) {
  struct Case {
    vesk::Error e;
    bool want;
  };
  const Case kCases[] = {
      {vesk::Error::FromErrno(EACCES, "smb open /x"), true},
      {vesk::Error::FromErrno(EPERM, "smb open /x"), true},
      {vesk::Error("NT_STATUS_LOGON_FAILURE"), true},
      {vesk::Error("Account is Disabled"), true},
      {vesk::Error("access denied by server"), true},
      {vesk::Error::FromErrno(EINVAL, "smb open /"), false},
      {vesk::Error::FromErrno(ENOENT, "smb open /"), false},
      {vesk::Error("account locked"), false},
  };
  for (const auto& c : kCases) EXPECT_EQ(isCredentialRejection(c.e), c.want) << c.e.Message();
}

class SmbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SmbdEnvironment::smbd() == nullptr) GTEST_SKIP() << "smbd unavailable";
  }
  vesk::Context ctx_;
};

TEST_F(SmbTest, ServerRootListsVisibleShares) {
  auto f = *NewFS(SmbdEnvironment::Url(), "", "");
  auto list = f->ReadDir(ctx_, "/");
  ASSERT_TRUE(list.has_value()) << list.error().Message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (filesource::Entry{"/Share", "Share", true, 0, std::nullopt}));
  EXPECT_EQ((*list)[1].Path, "/User");
  EXPECT_TRUE(f->Ping(ctx_).has_value());
  EXPECT_EQ(f->KnownGuestForTesting(), "guest");

  auto open_root = f->OpenRange(ctx_, "/", 0);
  ASSERT_FALSE(open_root.has_value());
  EXPECT_EQ(open_root.error().Message(), "invalid argument");
  auto file = f->Stat(ctx_, "/Share/a.mkv");
  ASSERT_TRUE(file.has_value()) << file.error().Message();
  EXPECT_EQ(file->Size, 5000);
  EXPECT_EQ(file->Name, "a.mkv");
}

// Share names are sorted with every letter folded, not only ASCII ones: a
// server's "Équipe" must not come before its "école", nor "Фильмы" before
// "видео".
TEST_F(SmbTest, ServerRootSortsSharesIgnoringCaseBeyondASCII) {
  vesk::testing::TempDir data("smb-names");
  std::vector<SmbdLauncher::Share> shares;
  for (const char* name : {"\xc3\x89quipe", "Zeta", "\xd0\xb2\xd0\xb8\xd0\xb4\xd0\xb5\xd0\xbe", "alpha",
                           "\xc3\xa9" "cole", "\xd0\xa4\xd0\xb8\xd0\xbb\xd1\x8c\xd0\xbc\xd1\x8b"}) {
    const std::string dir = data.path() + "/" + std::to_string(shares.size());
    fs::create_directories(dir);
    shares.push_back({name, dir, SmbdLauncher::kGuest});
  }
  auto smbd = SmbdLauncher::Start(shares);
  if (!smbd) GTEST_SKIP() << "smbd unavailable";
  auto f = *NewFS("smb://127.0.0.1:" + std::to_string(smbd->port()), "", "");
  auto list = f->ReadDir(ctx_, "/");
  ASSERT_TRUE(list.has_value()) << list.error().Message();
  std::vector<std::string> names;
  for (const auto& e : *list) names.push_back(e.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Zeta", "\xc3\xa9" "cole", "\xc3\x89quipe",
                                             "\xd0\xb2\xd0\xb8\xd0\xb4\xd0\xb5\xd0\xbe",
                                             "\xd0\xa4\xd0\xb8\xd0\xbb\xd1\x8c\xd0\xbc\xd1\x8b"}));
  EXPECT_TRUE(f->Close().has_value());
}

TEST_F(SmbTest, BrowsesAShare) {
  auto f = *NewFS(SmbdEnvironment::Url("/Share"), "", "");
  auto list = f->ReadDir(ctx_, "/");
  ASSERT_TRUE(list.has_value()) << list.error().Message();
  std::vector<std::string> names;
  for (const auto& e : *list) names.push_back(e.Path);
  EXPECT_EQ(names, (std::vector<std::string>{"/.hidden", "/Folder", "/a.mkv"}));
  EXPECT_TRUE((*list)[1].IsDir);
  EXPECT_EQ((*list)[2].Size, 5000);
  EXPECT_TRUE((*list)[2].ModTime.has_value());

  auto inner = f->ReadDir(ctx_, "Folder");
  ASSERT_TRUE(inner.has_value());
  ASSERT_EQ(inner->size(), 2u);
  EXPECT_EQ((*inner)[1].Path, "/Folder/b c%#&.srt");
  auto odd = f->Stat(ctx_, "/Folder/b c%#&.srt");
  ASSERT_TRUE(odd.has_value()) << odd.error().Message();
  EXPECT_EQ(odd->Size, 3);

  auto root = f->Stat(ctx_, "/");
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(root->IsDir);
  EXPECT_EQ(root->Name, "/");
  auto missing = f->Stat(ctx_, "/nope.mkv");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().IsNotFound()) << missing.error().Message();
  auto nul = f->Stat(ctx_, std::string("/a.mkv\0x", 8));
  ASSERT_FALSE(nul.has_value());
  EXPECT_TRUE(nul.error().Is(vesk::ErrorCode::kInvalidArgument));

  // A sub-folder address roots the share there.
  auto sub = *NewFS(SmbdEnvironment::Url("/Share/Folder"), "", "");
  auto deeper = sub->ReadDir(ctx_, "/Deeper");
  ASSERT_TRUE(deeper.has_value()) << deeper.error().Message();
  ASSERT_EQ(deeper->size(), 1u);
  EXPECT_EQ((*deeper)[0].Path, "/Deeper/x.mp4");
}

// A share path typed without a scheme holds no escapes: its folder names keep
// what a URL would read as a fragment.
TEST_F(SmbTest, SchemelessSharePathOpensItsFolder) {
  const std::string host = "127.0.0.1:" + std::to_string(SmbdEnvironment::smbd()->port());
  for (const std::string& address : {host + R"(\Hidden$\Films #2)", host + "/Hidden$/Films #2/"}) {
    auto f = NewFS(address, "", "");
    ASSERT_TRUE(f.has_value()) << address << ": " << f.error().Message();
    auto list = (*f)->ReadDir(ctx_, "/");
    ASSERT_TRUE(list.has_value()) << address << ": " << list.error().Message();
    ASSERT_EQ(list->size(), 1u) << address;
    EXPECT_EQ((*list)[0].Path, "/film.mkv") << address;
    EXPECT_EQ((*list)[0].Size, 7) << address;
  }
}

// The server may report any year; the clock holds only 1678 to 2262, and a
// time beyond it is unknown rather than wrapped round.
TEST_F(SmbTest, ModificationTimesTheClockCannotHoldAreUnknown) {
  const std::string local = SmbdEnvironment::DataDir() + "/share/Folder/Deeper/x.mp4";
  auto f = *NewFS(SmbdEnvironment::Url("/Share"), "", "");
  for (const int64_t seconds : {int64_t{13569465600}, int64_t{784111777}}) {  // 2400, then 1994
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, local.c_str(), times, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(local.c_str(), &st), 0);
    if (st.st_mtim.tv_sec != seconds) GTEST_SKIP() << "this file system does not keep the year";
    auto file = f->Stat(ctx_, "/Folder/Deeper/x.mp4");
    ASSERT_TRUE(file.has_value()) << file.error().Message();
    if (seconds > 9223372036) {
      EXPECT_FALSE(file->ModTime.has_value());
    } else {
      ASSERT_TRUE(file->ModTime.has_value());
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(file->ModTime->time_since_epoch()).count(), seconds);
    }
  }
}

TEST_F(SmbTest, OpenRangeStreams) {
  auto f = *NewFS(SmbdEnvironment::Url("/Share"), "", "");
  auto r = f->OpenRange(ctx_, "/a.mkv", 1000);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Size, 5000);
  std::string got = ReadAll(*r->Stream);
  ASSERT_EQ(got.size(), 4000u);
  EXPECT_EQ(static_cast<unsigned char>(got[0]), 1000 % 251);
  EXPECT_TRUE(r->Stream->Close().has_value());
  EXPECT_TRUE(r->Stream->Close().has_value());
  EXPECT_TRUE(r->Stream->Read(std::span<char>()).error().Is(vesk::ErrorCode::kClosed));

  auto missing = f->OpenRange(ctx_, "/nope", 0);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().IsNotFound());

  // Streams run at once, each on its own session.
  std::vector<std::thread> readers;
  std::atomic<int> good{0};
  for (int i = 0; i < 6; ++i)
    readers.emplace_back([&] {
      auto s = f->OpenRange(ctx_, "/a.mkv", 0);
      if (s && ReadAll(*s->Stream).size() == 5000) ++good;
    });
  for (auto& t : readers) t.join();
  EXPECT_EQ(good.load(), 6);

  // A stream outlives the driver's Close.
  auto open = f->OpenRange(ctx_, "/a.mkv", 4990);
  ASSERT_TRUE(open.has_value());
  EXPECT_TRUE(f->Close().has_value());
  EXPECT_EQ(ReadAll(*open->Stream).size(), 10u);
}

TEST_F(SmbTest, CancelledStreamStops) {
  auto f = *NewFS(SmbdEnvironment::Url("/Share"), "", "");
  auto [ctx, cancel] = vesk::WithCancel(ctx_);
  auto r = f->OpenRange(ctx, "/a.mkv", 0);
  ASSERT_TRUE(r.has_value());
  cancel();
  std::vector<char> buf(10);
  auto n = r->Stream->Read(buf);
  ASSERT_FALSE(n.has_value());
  EXPECT_TRUE(n.error().IsCancelled());
}

TEST_F(SmbTest, Credentials) {
  auto* smbd = SmbdEnvironment::smbd();
  auto user = *NewFS(SmbdEnvironment::Url("/User"), smbd->User(), smbd->Password());
  auto list = user->ReadDir(ctx_, "/");
  ASSERT_TRUE(list.has_value()) << list.error().Message();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Name, "secret.mkv");

  struct Case {
    const char* user;
    const char* password;
  };
  const Case kCases[] = {{smbd->User().c_str(), "wrong"}, {"", ""}};
  for (const auto& c : kCases) {
    auto f = *NewFS(SmbdEnvironment::Url("/User"), c.user, c.password);
    auto st = f->Ping(ctx_);
    ASSERT_FALSE(st.has_value()) << c.user;
    EXPECT_TRUE(st.error().Message().starts_with("smb auth 127.0.0.1:")) << st.error().Message();
    EXPECT_TRUE(st.error().Is(vesk::ErrorCode::kPermissionDenied)) << st.error().Message();
  }
}

// A share the server does not have is reported as not existing, whether the
// address names it or a path below the server does; the dialects the driver
// falls back to must not replace the server's answer with their own.
TEST_F(SmbTest, AMissingShareIsReportedAsMissing) {
  auto* smbd = SmbdEnvironment::smbd();
  struct Case {
    std::string address, user, password, path;
  };
  const Case kCases[] = {
      {SmbdEnvironment::Url("/Missing"), "", "", "/"},
      {SmbdEnvironment::Url("/Missing"), smbd->User(), smbd->Password(), "/"},
      {SmbdEnvironment::Url("/Missing/Films"), "", "", "/"},
      {SmbdEnvironment::Url(), "", "", "/Missing"},
  };
  for (const auto& c : kCases) {
    auto f = *NewFS(c.address, c.user, c.password);
    auto list = f->ReadDir(ctx_, c.path);
    ASSERT_FALSE(list.has_value()) << c.address << " " << c.user;
    EXPECT_TRUE(list.error().IsNotFound()) << list.error().Message();
    EXPECT_TRUE(list.error().Message().ends_with(std::string("smb open /Missing: ") + std::strerror(ENOENT)))
        << list.error().Message();
    auto st = f->Stat(ctx_, c.path);
    ASSERT_FALSE(st.has_value()) << c.address << " " << c.user;
    EXPECT_TRUE(st.error().IsNotFound()) << st.error().Message();
  }
}

TEST_F(SmbTest, DialFailuresEndAtOnce) {
  uint16_t closed_port = vesk::testing::FreeLoopbackPort();
  auto f = *NewFS("smb://127.0.0.1:" + std::to_string(closed_port) + "/Share", "", "");
  auto st = f->Ping(ctx_);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Message().starts_with("smb dial 127.0.0.1:" + std::to_string(closed_port) + ": "))
      << st.error().Message();
  auto host_only = *NewFS("smb://127.0.0.1:" + std::to_string(closed_port), "", "");
  EXPECT_TRUE(host_only->Stat(ctx_, "/").has_value());
}

// A host name that does not resolve is a failure to dial: the library calls it
// an invalid argument of a share, which every further dialect repeated, and a
// refused connection on the server's share list.
TEST(DialSession, AnUnresolvableHostIsADialFailure) {
  // ".invalid" never resolves.
  const std::string want = "smb dial no-such-host.invalid:445: lookup no-such-host.invalid: ";
  vesk::Context ctx;
  auto share = *NewFS("smb://no-such-host.invalid/Share", "", "");
  auto host = *NewFS("smb://no-such-host.invalid", "", "");
  auto status = [](const auto& r) -> vesk::Status {
    if (r) return vesk::Ok();
    return vesk::Fail(r.error());
  };
  struct Case {
    const char* name;
    vesk::Status got;
  };
  const Case kCases[] = {
      {"ping", share->Ping(ctx)},
      {"stat", status(share->Stat(ctx, "/a.mkv"))},
      {"open", status(share->OpenRange(ctx, "/a.mkv", 0))},
      {"open below a host", status(host->OpenRange(ctx, "/Share/a.mkv", 0))},
      {"share list", host->Ping(ctx)},
  };
  for (const auto& c : kCases) {
    ASSERT_FALSE(c.got.has_value()) << c.name;
    EXPECT_NE(c.got.error().Message().find(want), std::string::npos) << c.name << ": " << c.got.error().Message();
    EXPECT_FALSE(c.got.error().IsNotFound()) << c.name;
    EXPECT_FALSE(c.got.error().IsConnectionRefused()) << c.name;
  }
}

TEST_F(SmbTest, SilentListenerTimesOut) {
  namespace asio = boost::asio;
  asio::io_context ioc;
  asio::ip::tcp::acceptor acceptor(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  std::vector<asio::ip::tcp::socket> held;
  std::atomic<bool> stop{false};
  std::thread accepting([&] {
    acceptor.non_blocking(true);
    while (!stop) {
      boost::system::error_code ec;
      auto s = acceptor.accept(ec);
      if (!ec) held.push_back(std::move(s));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const std::string port = std::to_string(acceptor.local_endpoint().port());
  auto f = *NewFS("smb://127.0.0.1:" + port + "/Share", "", "");
  // Only a hang guard: the share's own time limit must end the wait first.
  auto [ctx, cancel] = vesk::WithTimeout(ctx_, std::chrono::seconds(60));
  auto st = f->Stat(ctx, "/a.mkv");
  stop = true;
  accepting.join();
  ASSERT_FALSE(st.has_value());
  EXPECT_FALSE(ctx.Done()) << "the wait lasted until the caller's deadline: " << st.error().Message();
  EXPECT_TRUE(st.error().IsDeadline()) << st.error().Message();
  EXPECT_TRUE(st.error().Message().starts_with("smb dial 127.0.0.1:" + port + ": ")) << st.error().Message();
  EXPECT_EQ(held.size(), 1u) << "a server that never answers is dialled once, not once for each protocol";
}

TEST_F(SmbTest, AfterCloseTheClosedError) {
  auto share = *NewFS(SmbdEnvironment::Url("/Share"), "", "");
  ASSERT_TRUE(share->Stat(ctx_, "/a.mkv").has_value());
  EXPECT_TRUE(share->Close().has_value());
  EXPECT_TRUE(share->Close().has_value());
  for (auto r : {share->Stat(ctx_, "/a.mkv").error(), share->ReadDir(ctx_, "/").error(),
                 share->OpenRange(ctx_, "/a.mkv", 0).error()}) {
    EXPECT_EQ(r.Message(), "use of closed network connection");
    EXPECT_TRUE(r.Is(vesk::ErrorCode::kClosed));
  }
  auto host = *NewFS(SmbdEnvironment::Url(), "", "");
  host->Close();
  auto list = host->ReadDir(ctx_, "/");
  ASSERT_FALSE(list.has_value());
  EXPECT_TRUE(list.error().Message().starts_with("smb list shares on 127.0.0.1 (try smb://127.0.0.1/sharename): "));
  EXPECT_TRUE(list.error().Is(vesk::ErrorCode::kClosed));
  EXPECT_TRUE(host->Stat(ctx_, "/").has_value());
}

// Runs last in this suite: the server restarts under a live session.
TEST_F(SmbTest, RepairsABrokenSessionOnce) {
  auto f = *NewFS(SmbdEnvironment::Url("/Share"), "", "");
  ASSERT_TRUE(f->ReadDir(ctx_, "/").has_value());
  ASSERT_TRUE(SmbdEnvironment::smbd()->Restart());
  auto again = f->ReadDir(ctx_, "/Folder");
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  EXPECT_EQ(again->size(), 2u);
}

}  // namespace
}  // namespace orvan::smb
