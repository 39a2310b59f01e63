/*
 * Tests the application life cycle from the outside, because an application starts once per
 * process. A test names a scenario, RunScenarioAs forks and runs a copy of this binary with a
 * controlled environment, and the test compares the lines the child printed, its exit code and the
 * signal that ended it. Data comes back through the child's standard output or through files in a
 * temporary folder that the test reads afterwards. The login-argument and drawn-active tests need
 * no application, so they call their functions directly in this process.
 */
#include "framework/application.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/files.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/base/testing/x_server.h"
#include "framework/process.h"

namespace vesk {
namespace {

struct ChildResult {
  std::string out;
  // Stays at -1 when a signal ended the child, so a crash can't pass a check for exit code 0.
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it
};

// Runs this binary again as the application of one scenario, with |env| added
// to a clean copy of the environment.
// Runs |exe| (a copy of this binary) as the application of one scenario, in
// |cwd| when given.
ChildResult RunScenarioAs(const std::string& exe, const std::string& name, const std::vector<std::string>& env,
                          const std::vector<std::string>& extra_args, const std::string& cwd) {
  // The layout is a contract with main() and the scenarios: index 1 is the switch, index 2 the
  // name, and |extra_args| start at index 3, where scenarios read their own parameters.
  std::vector<std::string> args = {exe, "--scenario", name};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<std::string> envs;
  // A variable given in |env| replaces the inherited one: with both, the
  // child would read the inherited value, which comes first.
  auto given = [&](std::string_view kv) {
    // The key keeps its equals sign so that only whole names match: "HOME=/a" gives "HOME=", which
    // does not match an entry "HOMEPAGE=x".
    const std::string_view key = kv.substr(0, kv.find('=') + 1);
    return std::any_of(env.begin(), env.end(), [&](const std::string& g) { return g.starts_with(key); });
  };
  for (char** e = environ; *e; ++e) {
    std::string_view kv = *e;
    // Inherited VESK_ switches and the user's configuration folder are dropped, so the outcome
    // does not depend on the shell that started the tests. A test that needs one of them passes it
    // in |env|.
    if (kv.starts_with("VESK_") || kv.starts_with("XDG_CONFIG_HOME=") || given(kv)) continue;
    envs.emplace_back(kv);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  // The scenarios play on the headless back end, whatever the default is.
  if (std::none_of(env.begin(), env.end(), [](const std::string& kv) { return kv.starts_with("VESK_PLATFORM="); })) {
    // No inherited VESK_PLATFORM can be left at this point, as the loop above dropped every VESK_
    // variable; only a value in |env| selects another back end.
    envs.emplace_back("VESK_PLATFORM=headless");
  }
  int pipefd[2];
  EXPECT_EQ(::pipe(pipefd), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Exit code 126 means the folder could not be entered, and 127 below that the program could
    // not be started. _exit leaves without running the exit handlers or flushing the stdio buffers
    // copied from the parent.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(pipefd[1], STDOUT_FILENO);
    // Standard error is discarded, so library warnings never mix into the output that tests
    // compare exactly.
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDERR_FILENO);
    ::close(pipefd[0]);
    // execve takes null-terminated arrays of mutable pointers. They point into |args| and |envs|,
    // which must not change between here and the call.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(exe.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  ChildResult r;
  char buf[4096];
  // Reading goes on until every holder of the write end has closed it, which is why the parent
  // closes its own copy first. A process that the child starts on the same output is therefore
  // waited for and captured too. Draining before waitpid matters: a child that filled the pipe
  // would otherwise block forever while the parent waited for it to end.
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only one of these two conditions can hold for an ended child, so the other field keeps its
  // initial value.
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

ChildResult RunScenario(const std::string& name, const std::vector<std::string>& env = {},
                        const std::vector<std::string>& extra_args = {}) {
  return RunScenarioAs(*executablePath(), name, env, extra_args, "");
}

// One row of the table below: a key of Scenarios() and the exact standard output expected from it,
// in order and with nothing extra.
struct ScenarioCase {
  const char* scenario;
  const char* want;
  // Plays the same on a desktop back end: uses no headless injection.
  bool portable;
};
// Rows marked false use the headless back end directly, so they would fail on another one. Rows
// marked true are played twice, here and on the desktop back end, and must print the same both
// times. A name that Scenarios() doesn't have makes the child exit with 2 and print nothing.
const ScenarioCase kScenarios[] = {
    {"clipboard_after_finish",
     "run: ok\nwrite: vesk: the event loop has stopped\nflush: vesk: the event loop has stopped\n"
     "open: vesk: the event loop has stopped\nplatform writes: 0\n",
     false},
    {"ready_order",
     "onReady ready\nwhenReady 1\nwhenReady 2\nafter late registration\nlate whenReady\nrun: ok\n", true},
    {"window_readiness",
     "vesk: NewWindow called before the application is ready; create windows in App.WhenReady\n"
     "visible\nrun: ok\nafter the end: inert\non the UI thread: inert\n", true},
    {"wrong_thread",
     "run: vesk: App.Run must be called from the main thread (the thread that started the program)\n"
     "run: vesk: App.Run called twice\nrun: ok\n", true},
    {"before_quit_prevented",
     "beforeQuit\nquitCanceled\nbeforeQuit\nclose main\nclosed main\nwillQuit\nquit\nrun: ok\n", true},
    {"window_refuses", "beforeQuit\nclose a\nclosed a\nclose b\nquitCanceled\na gone, b open\nquit\nrun: ok\n", false},
    {"quit_twice", "beforeQuit\nwillQuit\nquit\nrun: ok\nbackend quits 2\n", false},
    {"last_window", "beforeQuit\nwillQuit\nquit\nrun: ok\n", true},
    {"last_window_listener", "allClosed\nbeforeQuit\nwillQuit\nquit\nrun: ok\n", true},
    {"session_end",
     "beforeQuit session\nclose main (prevention ignored)\nclosed main\nwillQuit session\nquit\nrun: ok\n", false},
    {"quit_closes_a_parent_with_its_child",
     "beforeQuit\nclose parent\nclosed child\nclosed parent\nwillQuit\nquit\nrun: ok\n", true},
    {"session_end_closes_a_parent_with_its_child",
     "beforeQuit session\nclose parent\nclosed child\nclosed parent\nwillQuit session\nquit\nrun: ok\n", false},
    {"relaunch_refused", "quitCanceled\nquit\nrun: ok\nforeground 1\n", false},
    {"relaunch", "relaunched --again\nrun: ok\n", true},
    {"init_fails", "run: headless: no seat\nrun: vesk: App.Run called twice\n", false},
    {"exiting", "run: ok\nexiting 1\npost after end refused\n", false},
    {"backend_events",
     "suspend\nresume\ndisplays changed\nnetwork online\nnetwork offline\nnotification n1\ntheme updated\nrun: ok\n",
     false},
};

TEST(LifecycleTest, Scenarios) {
  for (const ScenarioCase& c : kScenarios) {
    ChildResult r = RunScenario(c.scenario);
    EXPECT_EQ(r.out, c.want) << c.scenario;
    EXPECT_EQ(r.exit_code, 0) << c.scenario;
  }
}

// The same scenarios on the desktop back end, on a private X server.
TEST(LifecycleTest, PortableScenariosOnTheDesktopBackEnd) {
  // Declared before the loop so that the server outlives each child that draws on it.
  testing::XServer x;
  testing::XServerOptions opts;
  opts.window_manager = true;
  x.Start(opts);
  for (const ScenarioCase& c : kScenarios) {
    if (!c.portable) continue;
    // The memory back end keeps GSettings away from the user's stored settings, and NO_AT_BRIDGE
    // stops GTK from contacting the accessibility bus.
    ChildResult r = RunScenario(c.scenario, {"VESK_PLATFORM=gtk", "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"});
    EXPECT_EQ(r.out, c.want) << c.scenario;
    EXPECT_EQ(r.exit_code, 0) << c.scenario;
  }
}

TEST(LifecycleTest, GenerateReturnsAtOnce) {
  ChildResult r = RunScenario("generate", {"VESK_GENERATE=client.ts"});
  // The scenario's WhenReady callback would print "ready". Its absence shows that Run returned
  // without the application ever becoming ready.
  EXPECT_EQ(r.out, "run: ok\n");
}

TEST(LifecycleTest, HungLoopIsForcedToStopAfterTheFinish) {
  ChildResult r = RunScenario("force_stop");
  // The scenario blocks the main loop inside willQuit. "still stepping" is due after one second
  // and must come before "quit", so a stop forced too early loses that line. The scenario's own
  // "not reached" must not appear, since the process ends inside Run.
  EXPECT_EQ(r.out, "beforeQuit\nwillQuit\nstill stepping\nquit\n") << "the stop came before its delay";
  EXPECT_EQ(r.exit_code, 0);
}

TEST(LifecycleTest, ServicesBeforeRun) {
  ChildResult r = RunScenario("needs_app");
  // Two kinds of early call are covered: Theme throws when used before Run, while Screen, asked
  // from another thread, waits until the loop can answer.
  EXPECT_EQ(r.out,
            "vesk: Theme.IsDark called before App.Run; call it once the application is ready (App.WhenReady)\n"
            "displays 1\nrun: ok\n");
}

TEST(LifecycleTest, Modules) {
  ChildResult r = RunScenario("modules");
  // In "source before run |dark" the part before the bar is what the back end holds and the part
  // after it what Theme holds: the choice is stored but not yet applied. The last two lines come
  // from calls made after Run has returned.
  EXPECT_EQ(r.out,
            "source before run |dark\nsource at ready dark\ndark yes\nsource system system\n"
            "open shell: no handler\nclipboard hello\nrun: ok\nclipboard closed yes\n"
            "late displays 0\nlate open no error\n");
}

TEST(LifecycleTest, DevelopmentSwitchesAreTakenFromTheEnvironment) {
  testing::TempDir config;
  // The login switch is reported through "login yes" and is missing from the "args" line, while
  // "movie.mkv" stays. The scenario adds a space after each argument, hence the one before the
  // line end.
  ChildResult r = RunScenario("switches",
                              {"VESK_DEV=1", "VESK_DEV_BACKGROUND=1", "VESK_DEV_RELAUNCH=/tmp/relaunch.json",
                               "VESK_DEV_WINDOWS=/tmp/w.json", "XDG_CONFIG_HOME=" + config.path()},
                              {"--vesk-opened-at-login", "movie.mkv"});
  EXPECT_EQ(r.out,
            "VESK_DEV removed\nVESK_DEV_BACKGROUND removed\nVESK_DEV_RELAUNCH removed\nVESK_DEV_WINDOWS removed\n"
            "dev on\nbackground on\nrelaunch file /tmp/relaunch.json\nlogin yes\nargs --scenario switches movie.mkv \n"
            "background option on\nrun: ok\n");
  // A development run keeps no crash log.
  struct stat st;
  // A non-zero result means that the file doesn't exist. The folder "crashy" is the name the
  // scenario gives its application.
  EXPECT_NE(::stat((config.path() + "/crashy/logs/crash.log").c_str(), &st), 0);
}

std::string ReadAll(const std::string& path) {
  // A file that can't be read gives an empty string, so the caller's search for a text fails with
  // a message instead of a dereferenced error.
  auto r = files::ReadFile(path);
  return r ? *r : "";
}

TEST(CrashLogTest, FatalSignalAndUncaughtExceptionAreAppended) {
  testing::TempDir config;
  std::string log = config.path() + "/crashy/logs/crash.log";
  ChildResult seg = RunScenario("crash_signal", {"XDG_CONFIG_HOME=" + config.path()});
  // Writing the log must not swallow the signal: the parent still has to see the child die of it.
  EXPECT_EQ(seg.signal, SIGSEGV);
  std::string after_seg = ReadAll(log);
  EXPECT_NE(after_seg.find("vesk: fatal signal SIGSEGV"), std::string::npos) << after_seg;
  EXPECT_NE(after_seg.find("vesk_test"), std::string::npos) << "no backtrace frames:\n" << after_seg;

  // The same configuration folder is used again, so this run finds the log of the first crash.
  ChildResult exc = RunScenario("crash_exception", {"XDG_CONFIG_HOME=" + config.path()});
  EXPECT_EQ(exc.signal, SIGABRT);
  std::string after_exc = ReadAll(log);
  // The whole earlier content must be a prefix of the new one; a log that was truncated or
  // rewritten fails here.
  EXPECT_TRUE(after_exc.starts_with(after_seg)) << "appended, not replaced";
  EXPECT_NE(after_exc.find("vesk: uncaught exception: the disk is on fire: GET http://media/Items?api_key=REDACTED"),
            std::string::npos)
      << after_exc;
  EXPECT_EQ(after_exc.find("s3cret"), std::string::npos) << "the token reached the log:\n" << after_exc;
  // An uncaught exception ends in abort(), which raises SIGABRT. The exception has been logged by
  // then, so the signal must not add a second report.
  EXPECT_EQ(after_exc.find("SIGABRT"), std::string::npos) << "reported twice";
  struct stat st;
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions: the owner writes, everybody
  // reads.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(CrashLogTest, OversizedLogIsEmptiedAtStart) {
  struct Case {
    size_t size;
    size_t want;
  };
  // The limit is 1048576 bytes and is inclusive: a log of exactly that size is kept whole, and one
  // byte more empties it.
  for (const Case& c : {Case{1048577, 0}, Case{1048576, 1048576}}) {
    testing::TempDir config;
    ASSERT_TRUE(files::MakeDirs(config.path() + "/crashy/logs"));
    std::string log = config.path() + "/crashy/logs/crash.log";
    ASSERT_TRUE(files::WriteFileAtomic(log, std::string(c.size, 'x')));
    // A run that ends normally writes no report, so the size measured afterwards is purely the
    // result of the check at start.
    ChildResult r = RunScenario("clean_run", {"XDG_CONFIG_HOME=" + config.path()});
    EXPECT_EQ(r.out, "run: ok\n");
    struct stat st;
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), c.want) << c.size;
  }
}

TEST(CrashLogTest, UnusableLogDoesNotStopTheApplication) {
  testing::TempDir config;
  // A directory where the file should be.
  ASSERT_TRUE(files::MakeDirs(config.path() + "/crashy/logs/crash.log"));
  ChildResult r = RunScenario("clean_run", {"XDG_CONFIG_HOME=" + config.path()});
  EXPECT_EQ(r.out, "run: ok\n");
  EXPECT_EQ(r.exit_code, 0);
}

// The rows fix four rules: index 0 is never examined, the match is case-sensitive, only the first
// match is removed, and an empty list is accepted. In the fourth row the switch stands twice after
// "a"; one is taken, the other stays in the list and the flag is true.
TEST(LoginArgTest, OnlyTheExactSwitchAfterTheProgramNameIsTaken) {
  struct Case {
    std::vector<std::string> in, want;
    bool flag;
  };
  const Case cases[] = {
      {{"orvan", "--vesk-opened-at-login", "a"}, {"orvan", "a"}, true},
      {{"--vesk-opened-at-login", "a"}, {"--vesk-opened-at-login", "a"}, false},
      {{"orvan", "--VESK-opened-at-login"}, {"orvan", "--VESK-opened-at-login"}, false},
      {{"orvan", "a", "--vesk-opened-at-login", "--vesk-opened-at-login"}, {"orvan", "a", "--vesk-opened-at-login"}, true},
      {{}, {}, false},
  };
  for (const Case& c : cases) {
    auto [args, flag] = takeLoginArg(c.in);
    EXPECT_EQ(args, c.want);
    EXPECT_EQ(flag, c.flag);
  }
}

// A window without a back end, which answers with fixed values. It lets drawnActive be tested on a
// parent chain built by hand; parents are plain pointers and must outlive the call.
class Node : public appWindow {
 public:
  Node(appWindow* parent, bool flyout, bool panel = false) : parent_(parent), flyout_(flyout), panel_(panel) {}
  bool hasNative() override { return true; }
  bool closeForQuit() override { return true; }
  void destroyForSessionEnd() override {}
  appWindow* parent() override { return parent_; }
  bool isFlyout() override { return flyout_; }
  bool isPanel() override { return panel_; }
  bool hadFocusEvent() override { return focus_seen; }
  bool keepsActiveLook() override { return keeps; }
  // True by default, so a node counts as a window that has already had focus events; the test
  // clears it for the one that hasn't.
  bool focus_seen = true;
  bool keeps = false;

 private:
  appWindow* parent_;
  bool flyout_, panel_;
};

TEST(DrawnActiveTest, AWindowLooksActiveWhileItOrItsFlyoutsHaveFocus) {
  // The chain is main, then the flyout outer, then the flyout inner; other stands alone.
  Node main(nullptr, false), outer(&main, true), inner(&outer, true), other(nullptr, false);
  Node panel(nullptr, false, true), fresh(nullptr, false), loose_flyout(nullptr, true);
  fresh.focus_seen = false;
  // Focus in the innermost flyout makes the whole chain up to main look active, and in the next
  // line focus in an unrelated window makes none of it so.
  for (appWindow* w : {&main, &outer, &inner}) EXPECT_TRUE(drawnActive(w, &inner));
  for (appWindow* w : {&main, &outer, &inner}) EXPECT_FALSE(drawnActive(w, &other));
  EXPECT_TRUE(drawnActive(&main, &main));
  EXPECT_FALSE(drawnActive(&other, &inner));
  // From here on the asked window lacks the focus and still looks active, each for a different
  // reason: it is a panel, it never had a focus event, it is a flyout without a parent, or it asks
  // to keep the look.
  EXPECT_TRUE(drawnActive(&panel, &other));
  EXPECT_TRUE(drawnActive(&fresh, &other));
  EXPECT_TRUE(drawnActive(&loose_flyout, &other));
  other.keeps = true;
  EXPECT_TRUE(drawnActive(&other, &main));
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// Runs the in-app tests of |filter| in one fresh application, with its own
// user-data folder.
void RunInApp(const std::string& filter, std::vector<std::string> env = {}) {
  // Lives until the child has ended, so the folder isn't removed while the application uses it.
  testing::TempDir config;
  env.push_back("XDG_CONFIG_HOME=" + config.path());
  // The filter lands at index 3 of the child's arguments; main() strips the two before it, so
  // GoogleTest sees a normal command line.
  ChildResult r = RunScenario("in_app", env, {"--gtest_filter=" + filter});
  // The child's output holds its own GoogleTest report, so it is printed on failure to show which
  // inner test went wrong.
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.signal, 0) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ]"), std::string::npos) << r.out;
}

TEST(InAppTest, Locale) { RunInApp("LocaleApp*"); }
TEST(InAppTest, WindowState) { RunInApp("WindowStateApp*"); }
TEST(InAppTest, Window) { RunInApp("WindowApp*"); }
TEST(InAppTest, DevPlacements) {
  testing::TempDir dir;
  RunInApp("DevPlacementsApp*", {"VESK_DEV=1", "VESK_DEV_WINDOWS=" + dir.path() + "/windows.json"});
}
TEST(InAppTest, Content) { RunInApp("ContentApp*:FitApp*"); }
TEST(InAppTest, Menu) { RunInApp("MenuApp*"); }
TEST(InAppTest, Documents) { RunInApp("DocumentsApp*"); }
TEST(InAppTest, Page) { RunInApp("PageApp*"); }
TEST(InAppTest, PageMessages) { RunInApp("PageMessages*"); }
// The dot limits the filter to the suite named exactly Protocol; "Protocol*" would also take
// suites whose names only begin that way.
TEST(InAppTest, Protocol) { RunInApp("Protocol.*"); }
TEST(InAppTest, Web) { RunInApp("WebApp*"); }
// Page windows of the desktop back end, whose pages the headless browser
// serves.
TEST(InAppTest, WebOnTheDesktop) {
  if (::access("/usr/lib/chromium/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  testing::XServer x;
  testing::XServerOptions opts;
  opts.window_manager = true;
  x.Start(opts);
  testing::TempDir home("vesk-web-home");
  // HOME and XDG_DATA_HOME replace the inherited values, which keeps the files of the run out of
  // the user's home.
  RunInApp("WebDesktopApp*", {"VESK_PLATFORM=gtk", "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1", "HOME=" + home.path(),
                              "XDG_DATA_HOME=" + home.path() + "/data"});
}
TEST(InAppTest, ClipboardDialogAndDrag) { RunInApp("ClipboardApp*:DialogApp*:DragApp*"); }

// An installed update played by copies of this binary: the install folder holds
// version 1.2.0 and keeps 1.1.0 as its previous version.
struct updatedInstall {
  // Must stay the first member: the paths below are initialised from it in declaration order, and
  // it is destroyed after them.
  testing::TempDir tmp{"vesk-updated"};
  std::filesystem::path install = std::filesystem::path(tmp.path()) / "app";
  std::filesystem::path previous = install / ".vesk-previous";
  std::filesystem::path work = std::filesystem::path(tmp.path()) / "work";
  std::string log = (std::filesystem::path(tmp.path()) / "log").string();
  std::string exe = (install / "orvan").string();

  explicit updatedInstall(const std::string& mark) {
    namespace fs = std::filesystem;
    // Both folders get a full copy of the program, so either version can really be started. Only
    // version.txt tells them apart.
    for (const fs::path& dir : {install, previous}) {
      fs::create_directories(dir);
      fs::copy_file(*executablePath(), dir / "orvan");
      std::ofstream(dir / "version.txt") << (dir == install ? "1.2.0\n" : "1.1.0\n");
      std::ofstream(dir / ".vesk-files") << "orvan\nversion.txt\n";
    }
    // The mark of a pending update lies in the previous version's folder: the new version on the
    // first line, the old one on the second. The start-up code adds to it, and it goes away
    // together with that folder.
    std::ofstream(previous / "update") << mark;
    fs::create_directories(work);
  }
  ChildResult run(const std::string& mode, const std::vector<std::string>& env = {}) {
    // The scenario finds the mode at index 3 and the log at index 4. The working folder differs
    // from the install folder, so a restart that loses it is noticed.
    return RunScenarioAs(exe, "updated_start", env, {mode, log}, work.string());
  }
  std::string read(const std::filesystem::path& p) const {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST(AppPaths, ExecutableKeepsItsPathOnceItsFileIsRemoved) {
  namespace fs = std::filesystem;
  testing::TempDir tmp{"vesk-exe"};
  // Resolving links in the temporary path first makes the text comparable with the path the
  // process reports for itself.
  const std::string exe = (fs::canonical(tmp.path()) / "orvan").string();
  fs::copy_file(*executablePath(), exe);
  ChildResult r = RunScenarioAs(exe, "exe_after_removal", {}, {}, "");
  EXPECT_EQ(r.exit_code, 0);
  // On Linux the link to a running program gets " (deleted)" appended once its file is gone; the
  // exact comparison rejects such a suffix.
  EXPECT_EQ(r.out, "exe: " + exe + "\n");
}

TEST(UpdatedStart, ProvedByAShownWindowOrANormalQuit) {
  for (const char* mode : {"show", "quit"}) {
    updatedInstall u("1.2.0\nfrom 1.1.0\n");
    ChildResult r = u.run(mode);
    EXPECT_EQ(r.exit_code, 0) << mode;
    EXPECT_EQ(r.out, "run: ok\n") << mode;
    // Removing the previous version is the sign that the update was accepted: from then on there
    // is nothing to roll back to.
    EXPECT_FALSE(std::filesystem::exists(u.previous)) << mode;
    EXPECT_EQ(u.read(u.install / "version.txt"), "1.2.0\n") << mode;
  }
}

// The start is judged by the version the program runs as, whether it sets it
// itself or reads it from its package before the back end has started.
TEST(UpdatedStart, KilledFirstStartIsRolledBackAtTheNextStart) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
  };
  const Case kCases[] = {
      {"version set by the program", {}},
      {"version of the package", {"VESK_TEST_VERSION_FROM=package"}},
  };
  for (const Case& c : kCases) {
    updatedInstall u("1.2.0\nfrom 1.1.0\n");
    // The process dies in its ready callback, before a window or a quit could prove the version
    // good. What remains is the "started" line in the mark, which the next start reads as a failed
    // attempt.
    ChildResult first = u.run("kill-1.2.0", c.env);
    EXPECT_EQ(first.signal, SIGKILL) << c.name;
    EXPECT_EQ(u.read(u.previous / "update"), "1.2.0\nfrom 1.1.0\nstarted\n") << c.name;

    // The mode is the same, but after the rollback the program runs as 1.1.0, which "kill-1.2.0"
    // does not match, so it shows a window and quits normally.
    ChildResult second = u.run("kill-1.2.0", c.env);
    EXPECT_EQ(second.exit_code, 0) << c.name;
    // Only the previous version, started on the same output, got to the end of
    // Run: the rolled-back process ended in the start hook.
    EXPECT_EQ(second.out, "run: ok\n") << c.name;
    EXPECT_EQ(u.read(u.install / "version.txt"), "1.1.0\n") << c.name;
    EXPECT_FALSE(std::filesystem::exists(u.previous)) << c.name;
    // The version rolled back from is recorded beside the log, where the scenario redirects that
    // record.
    EXPECT_EQ(u.read(std::filesystem::path(u.tmp.path()) / "rolled-back"), "1.2.0\n") << c.name;

    // The previous version starts by itself, detached: wait for its line.
    const std::string want = "start 1.1.0 " + u.work.string() + " --scenario updated_start kill-1.2.0 " + u.log;
    std::string seen;
    // At most 600 waits of 50 ms, so 30 seconds. The log also holds the "start 1.2.0" line of the
    // first run, which is why the text is searched for rather than compared.
    for (int i = 0; i < 600 && seen.find(want) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      seen = u.read(u.log);
    }
    EXPECT_NE(seen.find(want), std::string::npos) << c.name << ": " << seen;
  }
}

}  // namespace
}  // namespace vesk
