// The test binary doubles as the application under test: run with
// "--scenario NAME" it plays one lifecycle scenario in a fresh process (the
// application starts once per process) and prints what happened, one line each.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "framework/application.h"
#include "framework/process.h"
#include "framework/update_rollback.h"
#include "framework/update_swap.h"
#include "framework/in_app_test.h"
#include "framework/base/misuse.h"
#include "framework/base/timer.h"
#include "framework/window.h"
#include "framework/main_loop.h"
#include "framework/modules.h"
#include "framework/single_instance.h"
#include "framework/internal/platform/headless/headless.h"

namespace vesk {
namespace {

// Flushes after each line: output to a pipe is buffered in blocks, and a scenario that ends by a
// signal or _exit would lose what it had printed.
void Say(const std::string& s) {
  std::printf("%s\n", s.c_str());
  std::fflush(stdout);
}

// The cast is to a reference, so on another back end it throws std::bad_cast instead of returning
// null. Scenarios that are to run on the desktop must not call it.
platform::headless::Backend& Headless() { return dynamic_cast<platform::headless::Backend&>(backend()); }

// A window without a native counterpart that prints how the quit treats it. It registers its own
// address with App and takes it back in the destructor, so a scenario keeps it as a local that
// outlives App.Run.
class TestWindow : public appWindow {
 public:
  TestWindow(std::string name, bool refuse) : name_(std::move(name)), refuse_(refuse) { App.registerWindow(this); }
  ~TestWindow() override { App.unregisterWindow(this); }
  bool hasNative() override { return open_; }
  bool closeForQuit() override {
    Say("close " + name_);
    // A refusing window has already printed "close" but not "closed", and stays open; returning
    // false is what cancels the quit.
    if (refuse_) return false;
    Destroy();
    return true;
  }
  // The session end doesn't ask, so |refuse_| plays no part here.
  void destroyForSessionEnd() override {
    Say("close " + name_ + " (prevention ignored)");
    Destroy();
  }
  bool open() const { return open_; }

 private:
  // Changes only the flag. The object stays registered until it goes out of scope, and a scenario
  // can still ask it whether it is open.
  void Destroy() {
    open_ = false;
    Say("closed " + name_);
  }
  std::string name_;
  bool refuse_;
  bool open_ = true;
};

void SayRun(const Status& st) { Say(st ? "run: ok" : "run: " + st.error().Message()); }

// Scenarios call this before adding listeners of their own, so the lines printed here come first:
// window_refuses expects "quitCanceled" ahead of the line its own listener prints.
void SubscribeQuitEvents() {
  App.OnBeforeQuit([](QuitEvent* e) { Say(std::string("beforeQuit") + (e->SessionEnding ? " session" : "")); });
  App.OnWillQuit([](QuitEvent* e) { Say(std::string("willQuit") + (e->SessionEnding ? " session" : "")); });
  App.OnQuitCanceled([] { Say("quitCanceled"); });
  App.OnQuit([] { Say("quit"); });
}

// A hidden parent and its hidden child that say when they close; the caller
// keeps neither.
void OpenParentAndChild() {
  WindowOptions o;
  o.Hidden = true;
  auto parent = NewWindow(o);
  // The options are reused, so the child is hidden as well.
  o.Parent = parent;
  auto child = NewWindow(o);
  for (const auto& [w, name] : {std::pair{parent, "parent"}, std::pair{child, "child"}}) {
    // Each listener takes its own copy of the name, as it runs long after this function has
    // returned.
    std::string n = name;
    // When the parent is closed, the table expects "close parent", "closed child", "closed
    // parent": the child goes with its parent without a close event of its own, and before the
    // parent reports itself closed.
    w->OnClose([n](CloseEvent*) { Say("close " + n); });
    w->OnClosed([n] { Say("closed " + n); });
  }
}

// Maps a scenario name to its body, whose result becomes the exit code of the process. main()
// plays one body per process, so a body may leave App, its listeners and replaced hooks in any
// state.
const std::map<std::string, std::function<int()>>& Scenarios() {
  static const std::map<std::string, std::function<int()>> kScenarios = {
      // One instance of a single-instance application: the first runs until a
      // later one hands over "--quit"; SI_CRASH ends the first without any
      // clean-up, SI_QUIT_WHEN_READY ends it once ready.
      // Clipboard and dialog requests after the application has finished.
      // Run from a copy of this program, which it removes first: a program
      // file replaced while it runs (an update, a package upgrade).
      {"exe_after_removal",
       [] {
         // Removal has to come before the path is asked for, as the scenario is about the answer
         // given when the file no longer exists.
         std::filesystem::remove(startExecutable());
         Result<std::string> exe = App.Path("exe");
         Say("exe: " + (exe ? *exe : exe.error().Message()));
         return 0;
       }},
      {"clipboard_after_finish",
       [] {
         App.WhenReady([] { App.Quit(); });
         SayRun(App.Run());
         // Run has returned, so there is no loop left to serve the request. It must come back with
         // an error rather than wait, and the count printed at the end shows that no write reached
         // the back end.
         Status w = Clipboard.Write(transfer::TextData("late"));
         Say("write: " + (w ? std::string("ok") : w.error().Message()));
         Status f = Clipboard.Flush();
         Say("flush: " + (f ? std::string("ok") : f.error().Message()));
         OpenDialogResult d = Dialog.Open({});
         Say("open: " + (d.Err ? d.Err->Message() : std::string("ok")));
         Say("platform writes: " + std::to_string(Headless().clipboard_writes));
         return 0;
       }},
      {"single",
       [] {
         App.SetName("vesk-single-test");
         SetOpenFileExtensions({" .MKV ", ""});
         // The line is printed before the quit is requested, so a test sees the arguments and
         // folder of the later instance even when that one ends the first.
         OnSecondInstance([](const std::vector<std::string>& args, const std::string& wd) {
           std::string line = "second";
           bool quit = false;
           for (size_t i = 2; i < args.size(); ++i) {
             line += " " + args[i];
             quit = quit || args[i] == "--quit";
           }
           Say(line + " in " + wd);
           if (quit) App.Quit();
         });
         App.OnOpenFile([](const std::string& p) { Say("file " + p); });
         bool first = RequestSingleInstanceLock();
         Say(first ? "first" : "handed over");
         // Once its arguments are handed over, the later instance ends here and never enters Run.
         if (!first) return 0;
         if (std::getenv("SI_CRASH")) ::_exit(0);
         App.WhenReady([] {
           Say("ready");
           if (std::getenv("SI_QUIT_WHEN_READY")) App.Quit();
         });
         SayRun(App.Run());
         return 0;
       }},
      {"ready_order",
       [] {
         App.WhenReady([] { Say("whenReady 1"); });
         App.WhenReady([] { Say("whenReady 2"); });
         // Registered last of the three, yet expected first: OnReady listeners come before the
         // WhenReady callbacks, and IsReady is already true inside them.
         App.OnReady([] {
           Say("onReady " + std::string(App.IsReady() ? "ready" : "not ready"));
         });
         App.WhenReady([] {
           // The application is ready by now, but the callback is still queued rather than called
           // in place, so "after late registration" is printed before "late whenReady".
           App.WhenReady([] {
             Say("late whenReady");
             App.Quit();
           });
           Say("after late registration");
         });
         SayRun(App.Run());
         return 0;
       }},
      {"window_readiness",
       [] {
         // Creating a window too early is a programming mistake and is reported by an exception,
         // not by an inert window as after the end.
         try {
           NewWindow({});
         } catch (const Misuse& e) {
           Say(e.what());
         }
         App.WhenReady([] {
           auto w = NewWindow({});
           Say(w->IsVisible() ? "visible" : "not visible");  // a settled show
           App.Quit();
         });
         SayRun(App.Run());
         // Run has ended and no loop can answer a call from this thread. The window is still a
         // valid object whose calls do nothing, so Show neither blocks nor makes it visible.
         std::thread t([] {
           auto w = NewWindow({});
           w->Show();
           Say(std::string("after the end: ") + (w->IsVisible() ? "visible" : "inert"));
         });
         t.join();
         Say(std::string("on the UI thread: ") + (NewWindow({})->hasNative() ? "native" : "inert"));
         return 0;
       }},
      {"wrong_thread",
       [] {
         Status st = Ok();
         // A call refused for its thread doesn't use up the single permitted Run: the call at the
         // end still prints "run: ok". The call from inside the running application is refused as
         // the second one.
         std::thread t([&] { st = App.Run(); });
         t.join();
         SayRun(st);
         App.WhenReady([] {
           SayRun(App.Run());  // from inside the running application
           App.Quit();
         });
         SayRun(App.Run());
         return 0;
       }},
      {"before_quit_prevented",
       [] {
         SubscribeQuitEvents();
         TestWindow w("main", false);
         int asks = 0;
         // Only the first quit is prevented. The trace is beforeQuit, quitCanceled, then the quit
         // requested by the listener below: a second beforeQuit, the closing of main, willQuit and
         // quit. Capturing |asks| by reference is fine, as Run returns before it goes out of
         // scope.
         App.OnBeforeQuit([&](QuitEvent* e) {
           if (++asks == 1) e->PreventDefault();
         });
         App.OnQuitCanceled([] { App.Quit(); });
         App.WhenReady([] { App.Quit(); });
         SayRun(App.Run());
         return 0;
       }},
      {"window_refuses",
       [] {
         SubscribeQuitEvents();
         // The order of registration decides the order of closing: a is asked first and is gone by
         // the time b refuses. Cancelling the quit doesn't bring it back, hence "a gone, b open".
         TestWindow a("a", false), b("b", true);
         App.OnQuitCanceled([&] {
           Say(std::string("a ") + (a.open() ? "open" : "gone") + ", b " + (b.open() ? "open" : "gone"));
           postMain([] { Headless().Quit(); });  // end the loop without a quit
         });
         App.WhenReady([] { App.Quit(); });
         SayRun(App.Run());
         return 0;
       }},
      {"quit_twice",
       [] {
         SubscribeQuitEvents();
         App.WhenReady([] {
           App.Quit();
           // The second request arrives while the first is under way, and the listeners must not
           // hear of it: each event is expected once, although the back end counts two quits.
           App.Quit();
         });
         SayRun(App.Run());
         Say("backend quits " + std::to_string(Headless().quits()));
         return 0;
       }},
      {"last_window",
       [] {
         SubscribeQuitEvents();
         // Plays the closing of the last window without having one. With no listener for it, the
         // application quits by itself.
         App.WhenReady([] { App.lastWindowClosed(); });
         SayRun(App.Run());
         return 0;
       }},
      {"last_window_listener",
       [] {
         SubscribeQuitEvents();
         // A listener takes over the decision, so without this Quit the loop would go on running.
         App.OnWindowAllClosed([] {
           Say("allClosed");
           App.Quit();
         });
         App.WhenReady([] { App.lastWindowClosed(); });
         SayRun(App.Run());
         return 0;
       }},
      {"session_end",
       [] {
         SubscribeQuitEvents();
         TestWindow w("main", true);
         App.WhenReady([] {
           // Two injected steps in this order: the first tells the application that the session
           // ends, which closes the windows, and the second ends the loop. The other way round the
           // loop could stop before the windows were closed.
           Headless().Inject([] { Headless().handler()->Terminating(); });
           Headless().Inject([] { Headless().Quit(); });
         });
         SayRun(App.Run());
         return 0;
       }},
      // Windows that nothing but the window list holds: closing the parent
      // takes its child with it, and the quit goes on past the child's place
      // in the list.
      {"quit_closes_a_parent_with_its_child",
       [] {
         SubscribeQuitEvents();
         App.WhenReady([] {
           OpenParentAndChild();
           App.Quit();
         });
         SayRun(App.Run());
         return 0;
       }},
      {"session_end_closes_a_parent_with_its_child",
       [] {
         SubscribeQuitEvents();
         App.WhenReady([] {
           OpenParentAndChild();
           Headless().Inject([] { Headless().handler()->Terminating(); });
           Headless().Inject([] { Headless().Quit(); });
         });
         SayRun(App.Run());
         return 0;
       }},
      {"relaunch_refused",
       [] {
         // The hook stands in for starting a process, so the relaunch only prints a line.
         hooks().relaunchNow = [](const std::vector<std::string>&) { Say("relaunched"); };
         int asks = 0;
         App.OnBeforeQuit([&](QuitEvent* e) {
           if (++asks == 1) e->PreventDefault();
         });
         App.OnQuitCanceled([] {
           Say("quitCanceled");
           App.Quit();
         });
         App.OnQuit([] { Say("quit"); });
         // Relaunch asks for a quit, and the first beforeQuit prevents it. The plain Quit that
         // follows succeeds, and the expected output has no "relaunched" line: a cancelled quit
         // drops the relaunch with it.
         App.WhenReady([] { App.Relaunch({"--again"}); });
         SayRun(App.Run());
         Say("foreground " + std::to_string(Headless().foreground_allowed));
         return 0;
       }},
      {"relaunch_again",
       [] {
         // argv: --scenario relaunch_again <dir>. The first run relaunches with
         // its own arguments; the second writes where and how it started.
         const std::vector<std::string>& args = processArgs();
         const std::string dir = args.at(3);
         // The file "first" is the memory between the two processes; finding it tells this one
         // that it is the relaunched one.
         if (!std::filesystem::exists(dir + "/first")) {
           std::ofstream(dir + "/first") << "1";
           relaunchNow({});
           return 0;
         }
         // Written under another name and then renamed, so whoever waits for "second" never finds
         // it half written. The stream is a temporary and is closed at the end of this statement,
         // before the rename.
         std::ofstream(dir + "/second.tmp") << workingDir() << "|" << args.size() << "|" << args.at(2);
         std::filesystem::rename(dir + "/second.tmp", dir + "/second");
         return 0;
       }},
      {"updated_start",
       [] {
         // argv: --scenario updated_start <mode> <log>, run from a copied install
         // folder whose version.txt names the version. Modes: "show" shows a
         // window, "quit" quits without one, "kill-<version>" dies by SIGKILL
         // before any proof when running as that version (else shows). With
         // VESK_TEST_VERSION_FROM=package the version is not set by the program
         // but read from its package, as a packaged build does.
         const std::vector<std::string>& args = processArgs();
         const std::string mode = args.at(3), logPath = args.at(4);
         const std::filesystem::path dir = std::filesystem::path(startExecutable()).parent_path();
         std::string version;
         // Extraction stops at white space, so "1.2.0\n" gives "1.2.0" without its line end, as
         // the comparison with the mode below needs.
         std::ifstream(dir / "version.txt") >> version;
         updateSettings s;
         s.manifestURL = "https://updates.example/update-windows-amd64.json";
         s.publicKey = "key";
         s.production = "1";
         setUpdateSettingsForTest(s);
         // With the log at <tmp>/log this is <tmp>/rolled-back, so the record lands in the test's
         // own folder, where the test reads it.
         const std::string record = (std::filesystem::path(logPath).parent_path() / "rolled-back").string();
         rolledBackFile() = [record]() -> Result<std::string> { return record; };
         const char* from = std::getenv("VESK_TEST_VERSION_FROM");
         if (from != nullptr && std::string_view(from) == "package") {
           // The back end offers the version as part of its package, and App.SetVersion is not
           // called; the start has to find the version by itself.
           Headless().package = platform::PackageInfo{"orvan", version, "org.example.orvan"};
         } else {
           App.SetVersion(version);
         }
         {
           // Appends, as the runs of one test share the log. The inner block closes the file
           // before Run, since a process killed by SIGKILL loses what is still in the buffer.
           std::ofstream log(logPath, std::ios::app);
           log << "start " << version << " " << workingDir();
           for (size_t i = 1; i < args.size(); ++i) log << " " << args[i];
           log << "\n";
         }
         // With the mode "kill-1.2.0", version 1.2.0 gives |kill| and version 1.1.0 gives |show|,
         // so the same command line fails before the rollback and succeeds after it. The mode
         // "quit" gives neither.
         const bool kill = mode == "kill-" + version;
         const bool show = mode == "show" || (mode.starts_with("kill-") && !kill);
         App.WhenReady([kill, show] {
           // SIGKILL can't be caught, so no handler or destructor gets a chance to tidy up the
           // state of the update.
           if (kill) std::raise(SIGKILL);
           if (show) NewWindow({});
           App.Quit();
         });
         SayRun(App.Run());
         return 0;
       }},
      {"relaunch",
       [] {
         // The hook's line is expected before "run: ok", so the relaunch happens while Run is
         // still finishing.
         hooks().relaunchNow = [](const std::vector<std::string>& args) { Say("relaunched " + args.at(0)); };
         App.WhenReady([] { App.Relaunch({"--again"}); });
         SayRun(App.Run());
         return 0;
       }},
      {"desktop_windows",
       [] {
         // On the desktop back end: two windows shown, then closed, the second
         // by the window-close path the user takes, the first by the program.
         App.WhenReady([] {
           Say("backend " + backend().Name());
           WindowOptions o;
           o.Title = "first";
           o.Width = 320;
           o.Height = 200;
           auto first = NewWindow(o);
           o.Title = "second";
           o.Parent = first;
           auto second = NewWindow(o);
           // Ends the application once the first window is gone. The second closes the first from
           // its own closed event, so the chain runs from the second window to the quit.
           first->OnClosed([] {
             Say("closed first");
             App.Quit();
           });
           second->OnClosed([first] {
             Say("closed second");
             first->Close();
           });
           first->Show();
           second->Show();
           // The second window's own listener must hold it weakly: a shared pointer kept inside
           // the window would keep that window alive.
           std::weak_ptr<Window> weak = second;
           // Closed once it is on the screen and has the focus.
           second->OnFocus([weak, first] {
             // Posted so that the window isn't closed from within its own focus event.
             postMain([weak, first] {
               auto s = weak.lock();
               // With either window not yet visible nothing is closed, and a later focus event
               // tries again.
               if (!s || !first->IsVisible() || !s->IsVisible()) return;
               Say("shown both");
               s->Close();
             });
           });
         });
         SayRun(App.Run());
         return 0;
       }},
      {"generate",
       [] {
         // Not expected to run: when VESK_GENERATE is set, Run returns before the application
         // becomes ready.
         App.WhenReady([] { Say("ready"); });
         SayRun(App.Run());
         return 0;
       }},
      {"force_stop",
       [] {
         SubscribeQuitEvents();
         App.OnWillQuit([](QuitEvent*) {
           // A native loop that never ends: a modal wait that keeps stepping.
           // The note, due well before the forced stop, shows the loop was
           // given its time.
           postMain([] {
             static DelayedCall note = AfterDelay(std::chrono::seconds(1), [] { Say("still stepping"); });
             // Never returns, so the loop that called it can't end normally. Each step still
             // serves timers, which is how the note above gets printed.
             for (;;) backend().Step();
           });
         });
         App.WhenReady([] { App.Quit(); });
         SayRun(App.Run());
         // Reaching this line would mean that Run returned. The text and the exit code 1 both make
         // the test fail, as it expects the process to end with 0 from inside Run.
         Say("not reached");
         return 1;
       }},
      {"init_fails",
       [] {
         platform::headless::Options opts;
         opts.init_error = Error("headless: no seat");
         opts.exit_backend = false;
         // Has to come before Run, which starts the back end and meets the prepared error.
         SetBackendForTesting(platform::headless::Backend::New(opts));
         SayRun(App.Run());
         // Unlike a call from the wrong thread, a failed start counts as the one Run, so this call
         // is refused as the second.
         SayRun(App.Run());
         return 0;
       }},
      {"exiting",
       [] {
         App.WhenReady([] { App.Quit(); });
         SayRun(App.Run());
         Say("exiting " + std::to_string(Headless().exiting_calls));
         // After the end postMain returns false and the function isn't run; a caller that waits
         // for its result has to check for that.
         bool posted = postMain([] {});
         Say(std::string("post after end ") + (posted ? "accepted" : "refused"));
         return 0;
       }},
      {"crash_signal",
       [] {
         // Names the folder in which the tests look for crash.log, so it has to match the path
         // they build.
         App.SetName("crashy");
         App.WhenReady([] { std::raise(SIGSEGV); });
         SayRun(App.Run());
         return 0;
       }},
      {"crash_exception",
       [] {
         App.SetName("crashy");
         // Nothing catches this, so it has to reach the uncaught-exception report. The address
         // carries a token in its query, which the log must show as redacted.
         App.WhenReady([] { throw std::runtime_error("the disk is on fire: GET http://media/Items?api_key=s3cret"); });
         SayRun(App.Run());
         return 0;
       }},
      {"clean_run",
       [] {
         App.SetName("crashy");
         App.WhenReady([] { App.Quit(); });
         SayRun(App.Run());
         return 0;
       }},
      {"switches",
       [] {
         // Runs before App.Run and already expects the variables to be gone, so that programs
         // started by this one don't inherit them. The values stay available through the functions
         // asked below.
         for (const char* name : {"VESK_DEV", "VESK_DEV_BACKGROUND", "VESK_DEV_RELAUNCH", "VESK_DEV_WINDOWS"}) {
           Say(std::string(name) + (std::getenv(name) ? " present" : " removed"));
         }
         Say(std::string("dev ") + (devMode() ? "on" : "off"));
         Say(std::string("background ") + (backgroundLaunch() ? "on" : "off"));
         Say("relaunch file " + devRelaunchPath());
         Say(std::string("login ") + (openedAtLogin() ? "yes" : "no"));
         std::string args;
         // Starts at 1 to leave out the program path, which differs between machines.
         for (size_t i = 1; i < processArgs().size(); ++i) args += processArgs()[i] + " ";
         Say("args " + args);
         App.SetName("crashy");
         App.WhenReady([] {
           // Read inside the running application, as this checks what was passed on to the back
           // end and not just what the switch said.
           Say(std::string("background option ") + (Headless().app_options().Background ? "on" : "off"));
           App.Quit();
         });
         SayRun(App.Run());
         return 0;
       }},
      {"needs_app",
       [] {
         try {
           (void)Theme.IsDark();
         } catch (const std::logic_error& e) {
           Say(e.what());
         }
         std::atomic<bool> done{false};
         // Started before Run on purpose: the query has to wait for a loop that doesn't exist yet
         // and then be answered by it. The thread also asks for the quit, so Run can't return
         // before the answer has arrived.
         std::thread waiter([&] {
           auto displays = Screen.Displays();  // waits for the loop
           Say("displays " + std::to_string(displays.size()));
           done = true;
           App.Quit();
         });
         SayRun(App.Run());
         // The thread uses locals of this scenario, and destroying a thread that was not joined
         // would terminate the process.
         waiter.join();
         return 0;
       }},
      {"modules",
       [] {
         Theme.SetSource("dark");  // before Run: stored only
         Say("source before run " + Headless().theme_source + "|" + Theme.Source());
         App.WhenReady([] {
           // The source stored before Run has been handed to the back end by the time the
           // application is ready.
           Say("source at ready " + Headless().theme_source);
           Say(std::string("dark ") + (Theme.IsDark() ? "yes" : "no"));
           Theme.SetSource("");
           Say("source " + Theme.Source() + " " + Headless().theme_source);
           // Makes the next shell request fail with a known message, which shows that the back
           // end's error reaches the caller unchanged.
           Headless().shell_error = Error("shell: no handler");
           Status st = Shell.OpenExternal("https://example.invalid/");
           Say("open " + (st ? std::string("ok") : st.error().Message()));
           Clipboard.WriteText("hello");
           Say("clipboard " + Headless().clipboard_text);
           App.Quit();
         });
         // The expected output has no line from this listener, so the source changes made in this
         // scenario must not be reported as theme updates.
         Theme.OnUpdated([] { Say("theme updated"); });
         SayRun(App.Run());
         Say(std::string("clipboard closed ") + (Headless().clipboard_closed ? "yes" : "no"));
         // The application has ended: queries from other threads return zero values.
         std::thread late([] {
           Say("late displays " + std::to_string(Screen.Displays().size()));
           Status st = Shell.OpenPath("/nowhere");
           // The zero value of a Status is success, so a call that did nothing after the end
           // prints "no error".
           Say(std::string("late open ") + (st ? "no error" : "error"));
         });
         late.join();
         return 0;
       }},
      {"backend_events",
       [] {
         Power.suspend.add([] { Say("suspend"); });
         Power.resume.add([] { Say("resume"); });
         Screen.OnDisplaysChanged([] { Say("displays changed"); });
         Network.OnChanged([](NetworkStatus s) { Say(std::string("network ") + (s.Online ? "online" : "offline")); });
         App.onNotificationClick.add([](const std::string& id) { Say("notification " + id); });
         Theme.OnUpdated([] { Say("theme updated"); });
         App.WhenReady([] {
           auto* h = Headless().handler();
           Headless().Inject([h] {
             h->PowerEvent("suspend");
             // Event names are compared exactly: this spelling produces no line, and "suspend" is
             // expected once.
             h->PowerEvent("Suspend");
             h->PowerEvent("resume");
             h->DisplaysChanged();
             // Four reports give two lines. The first says offline and prints nothing, the second
             // prints "online", the third repeats it and is dropped, and the fourth prints
             // "offline": only a change of state is passed on.
             h->NetworkChanged({false, false});
             h->NetworkChanged({true, false});
             h->NetworkChanged({true, false});
             h->NetworkChanged({false, false});
             h->NotificationClicked("n1");
             h->ThemeChanged();
           });
           // Injected after the events, so they are delivered before the loop is asked to end.
           Headless().Inject([] { App.Quit(); });
         });
         SayRun(App.Run());
         return 0;
       }},
  };
  return kScenarios;
}

// Wraps a plain function as a GoogleTest test, so in-app tests can be registered at run time
// instead of through the TEST macro.
class InAppTest : public testing::Test {
 public:
  explicit InAppTest(void (*body)()) : body_(body) {}
  void TestBody() override { body_(); }

 private:
  void (*body_)();
};

// The registered in-app tests run on a worker thread while this thread runs the
// application; the process exits with the tests' result.
int RunInApp(int argc, char** argv) {
  // Takes the --gtest_filter argument out of |argv|; it has to be read before RUN_ALL_TESTS picks
  // the tests.
  testing::InitGoogleTest(&argc, argv);
  for (const testing_app::Case& c : testing_app::cases()) {
    // Copied, so the factory below holds the function itself and not a reference to the loop
    // variable. GoogleTest calls the factory when the test runs and deletes the object it returns.
    auto body = c.body;
    testing::RegisterTest(c.suite, c.name, nullptr, nullptr, c.file, c.line,
                          [body]() -> testing::Test* { return new InAppTest(body); });
  }
  // Tests close their windows; the application keeps running until they end.
  App.OnWindowAllClosed([] {});
  // Failure is the starting value, so a run in which the tests never began can't look like a
  // success.
  int rc = 1;
  std::thread tests;
  // The tests begin once the application is ready: one that changes the
  // environment would otherwise race the start-up reading it.
  App.WhenReady([&] {
    // The tests need their own thread because this one is busy with the loop, which must be free
    // to serve the calls they make.
    tests = std::thread([&] {
      rc = RUN_ALL_TESTS();
      // Quits only after the last test, from the main thread, so that Run returns and the result
      // can be collected.
      postMain([] { App.Quit(); });
    });
  });
  Status st = App.Run();
  // Joining comes before |rc| is read, as the other thread writes it. The thread isn't joinable
  // when Run failed before the application became ready.
  if (tests.joinable()) tests.join();
  if (!st) Say("run: " + st.error().Message());
  return st ? rc : 1;
}

}  // namespace

namespace testing_app {
std::vector<Case>& cases() {
  // A static inside the function exists from the first call on, so static initialisers in other
  // source files can add cases whatever order they run in.
  static std::vector<Case> list;
  return list;
}
}  // namespace testing_app

}  // namespace vesk

int main(int argc, char** argv) {
  // Checked before the general case, since "in_app" has no entry in Scenarios() and would be
  // rejected there as unknown.
  if (argc >= 3 && std::strcmp(argv[1], "--scenario") == 0 && std::strcmp(argv[2], "in_app") == 0) {
    std::vector<char*> args = {argv[0]};
    for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
    // Counted before the closing null is added. From {exe, --scenario, in_app, --gtest_filter=X}
    // the list becomes {exe, --gtest_filter=X}, so n is 2.
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);  // argv ends with a null, as the flag parser expects
    return vesk::RunInApp(n, args.data());
  }
  if (argc >= 3 && std::strcmp(argv[1], "--scenario") == 0) {
    auto it = vesk::Scenarios().find(argv[2]);
    // An exit code of its own for an unknown name, so that a misspelt scenario differs from one
    // that failed with 1.
    if (it == vesk::Scenarios().end()) return 2;
    return it->second();
  }
  // Without a scenario this is the ordinary test run, whose tests start the same binary again with
  // one.
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
