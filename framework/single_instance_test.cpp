/*
 * Exercises the single instance from its parts up to whole processes. The first tests feed the
 * name, path, message and argument functions plain values, the next ones speak raw bytes to a
 * listener running in this process, and the last ones run this same binary as separate instances
 * and compare what they print. Sockets, locks and output files lie in a temporary folder per test.
 * Listeners, accepted extensions and URL schemes are shared by the whole process, so the fixtures
 * set them up before a test and undo them after it.
 */
#include "framework/single_instance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/testing/descriptors.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/process.h"
#include "framework/single_instance_sys.h"

extern char** environ;

namespace vesk {
namespace {

namespace fs = std::filesystem;
using internal::decodeHandOff;
using internal::encodeHandOff;

TEST(SingleInstanceNames, SocketNameFromTheKey) {
  // sha256("org.example.app\nApp") and sha256("App"), first 6 bytes.
  EXPECT_EQ(internal::socketName(1000, "org.example.app", "App"), "vesk-1000-7af5a0972393.sock");
  // A user id of -1, which is what Windows reports, is printed with its sign, hence the two
  // dashes. With no application id the name is hashed alone, without the newline that otherwise
  // joins the two.
  EXPECT_EQ(internal::socketName(-1, "", "App"), "vesk--1-0d04bfeb7d64.sock");
}

TEST(SingleInstanceNames, FolderGivesAPathUnder100Characters) {
  std::string name = "vesk-1000-0123456789ab.sock";
  // 81 characters; with the separator and the 27 of the name the path would have 109, so this
  // folder must be passed over.
  std::string long_dir = "/" + std::string(80, 'x');
  struct Case {
    std::vector<std::string> folders;
    std::string want;
  };
  // Folders are tried in order, and one that is empty, relative or too long is skipped. The row
  // with three long folders shows that "/tmp" is the answer even when the list does not offer it.
  const Case kCases[] = {
      {{"/run/user/1000", "/tmp/t", "/tmp"}, "/run/user/1000/" + name},
      {{"", "/var/tmp", "/tmp"}, "/var/tmp/" + name},
      {{long_dir, "/var/tmp", "/tmp"}, "/var/tmp/" + name},
      {{long_dir, long_dir, long_dir}, "/tmp/" + name},
      // A relative XDG_RUNTIME_DIR or TMPDIR would put the socket and the lock
      // under each caller's working folder.
      {{"run/user/1000", "/var/tmp", "/tmp"}, "/var/tmp/" + name},
      {{"run", "tmp", "/tmp"}, "/tmp/" + name},
      {{"./run", "", "/tmp"}, "/tmp/" + name},
  };
  for (const auto& c : kCases) EXPECT_EQ(internal::socketPath(name, c.folders), c.want) << c.folders[0];
}

TEST(HandOffMessage, RoundTripAndShape) {
  // The explicit length keeps the NUL inside the second argument; built from the bare literal, the
  // string would end at "b" and the round trip would prove nothing about NULs.
  internal::handOff h{{"a.mkv", std::string("b\0c", 3), "ü"}, "/home/u", ""};
  std::string text = encodeHandOff(h);
  // An empty token is left out of the message rather than sent as an empty string.
  EXPECT_EQ(text.find("activationToken"), std::string::npos) << text;
  auto back = decodeHandOff(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->args, h.args);
  EXPECT_EQ(back->workingDir, "/home/u");
  EXPECT_EQ(encodeHandOff({{}, "/", "tok"}), R"({"activationToken":"tok","args":[],"workingDir":"/"})");

  struct Case {
    const char* text;
    bool ok;
  };
  // Only "args" is required, and it must be an array of strings. The other two may be absent, but
  // when present they must be strings: null is refused too. A relative working folder still
  // decodes; it is fileArgs that makes no use of it.
  const Case kCases[] = {
      {R"({"args":[],"workingDir":"/x"})", true},
      {R"({"args":["a"]})", true},
      {R"({"args":["a"],"workingDir":"rel","activationToken":"t"})", true},
      {"", false},
      {"not json", false},
      {"[]", false},
      {R"({"workingDir":"/x"})", false},
      {R"({"args":"a"})", false},
      {R"({"args":[1]})", false},
      {R"({"args":[],"workingDir":3})", false},
      {R"({"args":[],"activationToken":null})", false},
      {R"({"args":[]} trailing)", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(decodeHandOff(c.text).has_value(), c.ok) << c.text;
}

class LaunchArgs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Untidy on purpose: the dot, the spaces and the capitals must not matter when types are
    // compared, and the empty entry must not make a file without an extension acceptable.
    SetOpenFileExtensions({" .MKV", "mp4 ", ""});
    build().schemes = "orvan, Media+X";
  }
  // Both settings outlive the fixture, so left in place they would change what later tests in this
  // process accept.
  void TearDown() override {
    SetOpenFileExtensions({});
    build().schemes.clear();
  }
  void Touch(const std::string& rel) { std::ofstream(dir_.path() + "/" + rel) << "x"; }
  testing::TempDir dir_;
};

TEST_F(LaunchArgs, UrlArguments) {
  std::vector<std::string> got = internal::urlArgs(
      {"orvan://item/1", "ORVAN:x", "media+x:y", "C:\\films\\a.mkv", "o:x", "1orvan:x", "http://a", "or van:x",
       "nocolon"});
  // Schemes match whatever their case, yet the argument comes back as it was typed: "ORVAN:x"
  // stays in capitals. The drive letter in "C:\films\a.mkv" reads like a scheme but is not a
  // registered one.
  EXPECT_EQ(got, (std::vector<std::string>{"orvan://item/1", "ORVAN:x", "media+x:y"}));
  build().schemes.clear();
  EXPECT_TRUE(internal::urlArgs({"orvan://item/1"}).empty());
}

TEST_F(LaunchArgs, FileArgumentsAreExistingRegularFilesOfAcceptedTypes) {
  const std::string& d = dir_.path();
  Touch("a.MKV");
  Touch("b.mkv");
  Touch("c.txt");
  Touch("e.mp4");
  fs::create_directory(d + "/folder.mkv");
  fs::create_symlink(d + "/b.mkv", d + "/link.mkv");
  // A pipe with an accepted extension must be told apart by its file type, not by opening it:
  // opening one for reading blocks until a writer appears.
  ASSERT_EQ(::mkfifo((d + "/pipe.mkv").c_str(), 0600), 0);
  std::vector<std::string> args = {
      d + "/a.MKV",            // extensions compare in lower case
      "b.mkv",                 // relative: joined to the sender's folder
      d + "/c.txt",            // not an accepted type
      d + "/folder.mkv",       // a folder
      d + "/link.mkv",         // a link
      d + "/pipe.mkv",         // a pipe
      d + "/missing.mkv",      // missing
      d + "/noext",            //
      d + "/a.MKV" + std::string("\0.mkv", 5),  // a NUL would name another file
      "file://" + d + "/e.mp4",
      "scheme:rest.mkv",       // no scheme handles it: looked at as a file
      "file://" + d + "/c.txt%00.mkv",  // a NUL decoded from a file URL
  };
  // Results keep the order of the arguments. The relative name has become a full path and the file
  // URL a plain one, so a receiver needs no knowledge of the sender's folder.
  std::vector<std::string> want = {d + "/a.MKV", d + "/b.mkv", d + "/e.mp4"};
  EXPECT_EQ(internal::fileArgs(args, d), want);
  // A relative path means nothing without an absolute working folder.
  EXPECT_TRUE(internal::fileArgs({"b.mkv"}, "").empty());
  EXPECT_TRUE(internal::fileArgs({"b.mkv"}, "relative/dir").empty());
  // A NUL in the working folder voids it just as one in an argument does, since system calls would
  // stop reading the path there.
  EXPECT_TRUE(internal::fileArgs({"b.mkv"}, d + "/c.txt" + std::string(1, '\0')).empty());
  SetOpenFileExtensions({});
  EXPECT_TRUE(internal::fileArgs({d + "/a.MKV"}, d).empty());
  // With the list from SetOpenFileExtensions empty, the types named in the build settings apply.
  // They are cleared by hand below because TearDown does not reset them.
  build().extensions = "avi, mkv";
  EXPECT_EQ(internal::fileArgs({d + "/a.MKV"}, d), (std::vector<std::string>{d + "/a.MKV"}));
  build().extensions.clear();
}

TEST_F(LaunchArgs, FileURLsNameFilesOfThisMachineOnly) {
  const std::string& d = dir_.path();
  Touch("e.mp4");
  struct Case {
    std::string arg;
    bool opened;
  };
  const Case kCases[] = {
      {"file://" + d + "/e.mp4", true},
      {"file:" + d + "/e.mp4", true},
      {"file://localhost" + d + "/e.mp4", true},
      {"FILE://LocalHost" + d + "/e.mp4", true},
      // The same path on another machine is not this file.
      {"file://nas" + d + "/e.mp4", false},
      {"file://localhost:8080" + d + "/e.mp4", false},
      {"file://127.0.0.2" + d + "/e.mp4", false},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> want;
    if (c.opened) want.push_back(d + "/e.mp4");
    // An empty authority, none at all, and "localhost" in any case mean this machine. A port or
    // any other host rules the file out, even a loopback address such as 127.0.0.2.
    EXPECT_EQ(internal::fileArgs({c.arg}, d), want) << c.arg;
  }
}

// A listener of this process, spoken to with raw bytes.
class HandOffListener : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path() + "/s.sock";
    internal::startListeners({path_});
  }
  // Runs before dir_ is destroyed, so the socket file is still there to be compared and removed. A
  // test that has stopped the listeners itself gets a second stop here, with nothing left to
  // close.
  void TearDown() override { internal::stopListeners(); }

  // Sends |bytes|, closes the writing side, and returns what came back.
  std::string Exchange(const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The zeroed address supplies the NUL after the path, so the path must stay shorter than
    // sun_path.
    std::memcpy(addr.sun_path, path_.data(), path_.size());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Bounds the wait for an answer: a listener that stays silent fails the test after five
    // seconds instead of hanging it.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;  // the listener gave up on an oversized message
      off += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string out;
    char buf[16];
    // Ends at the end of the stream, on a reset and on the timeout alike, so an empty result says
    // only that no acknowledgement came, not why.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
  }

  testing::TempDir dir_;
  std::string path_;
};

TEST_F(HandOffListener, AcknowledgesOnlyWellFormedMessages) {
  struct Case {
    std::string bytes;
    std::string want;
  };
  // 20000 entries of 14 bytes make about 280 KB: far below the 1 MiB limit, yet too much for a
  // single read, so the listener has to put the message together from many pieces.
  std::string huge_args = R"({"args":[)";
  for (int i = 0; i < 20000; ++i) huge_args += R"("an argument",)";
  huge_args += R"("end"],"workingDir":"/"})";
  // The last row is valid JSON followed by blanks, so its length is the only reason to refuse it.
  // The row with a relative folder and an escaped NUL is acknowledged: the listener judges the
  // form of a message, not whether its arguments can be used.
  const Case kCases[] = {
      {R"({"args":[],"workingDir":"/tmp"})", std::string(1, '\1')},
      {R"({"args":["a\u0000b"],"workingDir":"relative"})", std::string(1, '\1')},
      {huge_args, std::string(1, '\1')},
      {"not json", ""},
      {R"({"args":"x"})", ""},
      {R"({"args":[],"workingDir":"/tmp"})" + std::string((1 << 20) + 10, ' '), ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(Exchange(c.bytes), c.want) << c.bytes.substr(0, 40);
}

// The later instance ends once its message is taken, refused or not: one that
// saw a reset instead would try again for as long as the first one runs.
TEST_F(HandOffListener, SenderCountsEveryTakenMessageAsHandedOver) {
  std::string many_files = R"({"args":[)";
  while (many_files.size() <= (1u << 20)) many_files += R"("/home/u/Films/a film with a long name.mkv",)";
  // Closes the array properly, so this message too is refused for its size and not for its form.
  many_files += R"("end"],"workingDir":"/"})";
  struct Case {
    const char* name;
    std::string message;
  };
  const Case kCases[] = {
      {"well formed", R"({"args":["a.mkv"],"workingDir":"/"})"},
      {"not JSON", "not json"},
      {"cut in the middle", R"({"args":["a.mk)"},
      {"over 1 MiB of arguments", many_files},
      {"over 1 MiB of padding", R"({"args":[]})" + std::string(3u << 20, ' ')},
  };
  // True for refused messages as well: the sender accepts either the acknowledgement byte or a
  // clean end of the stream. That holds only if the listener reads an oversized message to its end
  // before closing.
  for (const auto& c : kCases) EXPECT_TRUE(internal::forwardToFirstInstance(path_, c.message)) << c.name;
}

TEST_F(HandOffListener, EndedConnectionsDoNotKeepTheirThreads) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Exchange(R"({"args":[]})"), std::string(1, '\1'));
  // Each ended connection's thread is joined when a later one arrives.
  EXPECT_LT(internal::servingThreadsForTesting(), 8u);
}

TEST_F(HandOffListener, RunningOutOfDescriptorsOnlyPausesIt) {
  if (!vesk::testing::kExhaustionTestable) GTEST_SKIP() << "needs descriptors the sanitizers would take";
  // The one descriptor left goes to the connecting side, so the listener's
  // accept finds none.
  vesk::testing::ExhaustedDescriptors exhausted(1);
  ASSERT_TRUE(exhausted.ok());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  // Connecting succeeds without an accept, since the system queues the connection in the
  // listener's backlog. The result is only noted here and asserted once the descriptors are back.
  const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  // Time for the listener to wake, fail to accept and pause, so that the release below finds it in
  // that state.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(exhausted.Release());
  ASSERT_TRUE(connected);
  const std::string msg = R"({"args":[]})";
  ASSERT_EQ(::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL), static_cast<ssize_t>(msg.size()));
  ::shutdown(fd, SHUT_WR);
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char b = 0;
  EXPECT_EQ(::recv(fd, &b, 1, 0), 1) << "the connection that waited is served";
  ::close(fd);
  EXPECT_EQ(Exchange(msg), std::string(1, '\1')) << "and so are later ones";
}

TEST_F(HandOffListener, SocketFileIsRemovedOnlyWhileItIsOurs) {
  ASSERT_TRUE(fs::exists(path_));
  internal::stopListeners();
  EXPECT_FALSE(fs::exists(path_));
  // A newer instance's socket at the same path survives our stop.
  internal::startListeners({path_});
  // Removing the file and binding again puts a different socket at the same path. Stopping must
  // compare the file's identity and not just its name, or it would cut off the newer instance.
  fs::remove(path_);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  internal::stopListeners();
  EXPECT_TRUE(fs::exists(path_));
  ::close(fd);
}

// The later instance's side against a listener that reads the message and
// closes without answering, and against no listener at all.
TEST(HandOffSender, EndOfStreamCountsAsHandedOver) {
  testing::TempDir dir;
  std::string path = dir.path() + "/quiet.sock";
  // Nothing listens at this path yet. A failed connection must be told apart from a silent close,
  // because only the latter means that the message was taken.
  EXPECT_FALSE(internal::forwardToFirstInstance(path, R"({"args":[]})"));
  int l = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening starts before the thread does, so the sender can connect even if accept has not been
  // reached yet.
  ASSERT_EQ(::listen(l, 4), 0);
  std::string got;
  std::thread quiet([&] {
    int c = ::accept(l, nullptr, nullptr);
    if (c < 0) return;
    char buf[256];
    // Reads until the sender shuts down its writing side. Closing with bytes unread could reset
    // the connection, and this test is about a clean end of the stream.
    for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(c);
  });
  EXPECT_TRUE(internal::forwardToFirstInstance(path, R"({"args":[],"workingDir":"/"})"));
  // The thread appends to got, so it must have ended before got is compared.
  quiet.join();
  ::close(l);
  EXPECT_EQ(got, R"({"args":[],"workingDir":"/"})");
}

TEST(SingleInstanceLock, HeldByAnotherProcessAndRefusedWhenNotOurs) {
  testing::TempDir dir;
  std::string path = dir.path() + "/a.lock";
  int fd = -1;
  // The lock lasts as long as fd stays open, so fd is kept until both children have tried.
  ASSERT_EQ(internal::takeLock(path, &fd), internal::lockOutcome::kTaken);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The child reports through its exit code, and _exit keeps it from running the rest of the tests
  // or the parent's exit handlers.
  pid_t child = ::fork();
  if (child == 0) {
    int other = -1;
    ::_exit(internal::takeLock(path, &other) == internal::lockOutcome::kHeld ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Another descriptor of the same file closing does not drop the lock.
  ::close(::open(path.c_str(), O_RDONLY));
  // Tried again after the close above, because a classic POSIX record lock is lost as soon as its
  // process closes any descriptor of the file.
  child = ::fork();
  if (child == 0) {
    int other = -1;
    ::_exit(internal::takeLock(path, &other) == internal::lockOutcome::kHeld ? 0 : 1);
  }
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(fd);
  // A link at the lock's name is never followed.
  std::string target = dir.path() + "/target";
  // The target is an ordinary file that could be locked, so kFailed can come only from refusing
  // the link itself.
  std::ofstream(target) << "x";
  std::string link = dir.path() + "/b.lock";
  fs::create_symlink(target, link);
  EXPECT_EQ(internal::takeLock(link, &fd), internal::lockOutcome::kFailed);
}

// Runs this binary as the "single" scenario with its output in a file.
class Instance {
 public:
  Instance(const std::string& runtime, const std::string& out, const std::string& cwd,
           std::vector<std::string> extra_args, std::vector<std::string> extra_env = {})
      : out_(out) {
    std::string exe = *executablePath();
    std::vector<std::string> args = {exe, "--scenario", "single"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<std::string> env;
    // The caller's own settings are dropped, so that neither the desktop session's runtime folder
    // nor a stray variable reaches the instance. The folders set below then keep its files inside
    // the test's own.
    for (char** e = environ; *e; ++e) {
      std::string_view kv = *e;
      if (kv.starts_with("VESK_") || kv.starts_with("XDG_") || kv.starts_with("TMPDIR=")) continue;
      env.emplace_back(kv);
    }
    env.push_back("VESK_PLATFORM=headless");
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("XDG_CONFIG_HOME=" + runtime);
    env.push_back("TMPDIR=" + runtime);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, STDOUT_FILENO);
      // Tests compare standard output exactly, so log lines on the error stream are kept out of
      // it.
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, STDERR_FILENO);
      // 126 and 127 set a failed chdir or execve apart from the exit codes the tests expect of the
      // scenario.
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv, envp;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(exe.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Instance() {
    // pid_ is -1 once Wait has collected the process. Its number may belong to another process by
    // then, so it must not be signalled.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::string Output() const {
    std::ifstream in(out_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Waits (bounded) until the output holds |text|.
  bool WaitFor(const std::string& text) const {
    // 1000 rounds of 10 ms: at least ten seconds before giving up.
    for (int i = 0; i < 1000; ++i) {
      if (Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The exit code, or -1 when it did not end within the bound.
  int Wait() {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        // Call Wait no more after it has returned a code: waitpid takes -1 to mean any child.
        pid_ = -1;
        // Death by a signal is reported as a shell does: SIGKILL, number 9, gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  std::string out_;
  pid_t pid_ = -1;
};

TEST(SingleInstanceProcesses, LaterInstanceHandsItsCommandLineOver) {
  testing::TempDir dir;
  std::string films = dir.path() + "/films";
  fs::create_directory(films);
  std::ofstream(films + "/a.mkv") << "x";
  Instance first(dir.path(), dir.path() + "/first.out", dir.path(), {});
  ASSERT_TRUE(first.WaitFor("ready\n")) << first.Output();
  // The file is named relative to films while the first instance runs in the parent folder, so it
  // is found only if the sender's working folder travels with the arguments.
  Instance second(dir.path(), dir.path() + "/second.out", films, {"a.mkv", "--quit"});
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(second.Output(), "handed over\n");
  // The first instance was started without "--quit"; the one in the command line handed to it is
  // what ends it.
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(first.Output(), "first\nready\nsecond a.mkv --quit in " + films + "\nfile " + films +
                                "/a.mkv\nrun: ok\n");
  // The first instance removed its socket at quit.
  for (const auto& name : dir.List())
    EXPECT_FALSE(name.ends_with(".sock")) << name;
}

TEST(SingleInstanceProcesses, TwoStartedTogetherMakeOneFirstInstance) {
  testing::TempDir dir;
  Instance a(dir.path(), dir.path() + "/a.out", dir.path(), {"--quit"});
  Instance b(dir.path(), dir.path() + "/b.out", dir.path(), {"--quit"});
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  // Either may win the race, so the outputs are judged by their content and not by which was
  // started first.
  std::string outs[] = {a.Output(), b.Output()};
  int firsts = 0, handed = 0;
  for (const auto& o : outs) {
    if (o.starts_with("first\n")) {
      ++firsts;
      EXPECT_NE(o.find("second --quit in " + dir.path()), std::string::npos) << o;
    }
    if (o == "handed over\n") ++handed;
  }
  EXPECT_EQ(firsts, 1) << outs[0] << "--\n" << outs[1];
  EXPECT_EQ(handed, 1) << outs[0] << "--\n" << outs[1];
}

TEST(SingleInstanceProcesses, CrashedFirstInstanceLeavesAStaleSocket) {
  testing::TempDir dir;
  // Ends right after becoming the first instance and leaves its socket file behind. The system
  // drops its lock with the process, so only the file remains in the way.
  Instance crashed(dir.path(), dir.path() + "/crashed.out", dir.path(), {}, {"SI_CRASH=1"});
  EXPECT_EQ(crashed.Wait(), 0);
  EXPECT_EQ(crashed.Output(), "first\n");
  bool stale = false;
  for (const auto& name : dir.List()) stale = stale || name.ends_with(".sock");
  // Without a leftover socket the rest would pass without testing anything.
  ASSERT_TRUE(stale);
  Instance next(dir.path(), dir.path() + "/next.out", dir.path(), {}, {"SI_QUIT_WHEN_READY=1"});
  EXPECT_EQ(next.Wait(), 0);
  // The next instance must take over the path instead of trying to hand its command line to a
  // socket nobody listens on.
  EXPECT_EQ(next.Output(), "first\nready\nrun: ok\n");
}

}  // namespace
}  // namespace vesk
