#include "framework/base/testing/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace vesk::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The display number Xvfb writes to |fd| once it accepts clients; empty when it
// says nothing within the limit.
std::string ReadDisplayNumber(int fd, std::chrono::milliseconds limit) {
  std::string number;
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  return number;
}

// Whether openbox manages new windows yet. It puts its check window on the
// root before it has finished starting, and a window mapped in between can
// stay unmapped for good; so a probe window is mapped, and mapped again while
// it is not reparented into a frame.
bool ManagerTakesWindows(const std::string& display, Clock::time_point deadline) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  ::Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  bool managed = false;
  while (!managed && Clock::now() < deadline) {
    XMapWindow(d, probe);
    XSync(d, False);
    const auto retry = std::min(deadline, Clock::now() + std::chrono::seconds(2));
    while (Clock::now() < retry) {
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      XWindowAttributes a{};
      if (XQueryTree(d, probe, &root, &parent, &children, &n) && XGetWindowAttributes(d, probe, &a)) {
        if (children) XFree(children);
        if (parent != root && a.map_state == IsViewable) {
          managed = true;
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!managed) {
      XUnmapWindow(d, probe);
      XSync(d, False);
    }
  }
  XDestroyWindow(d, probe);
  XSync(d, False);
  XCloseDisplay(d);
  return managed;
}

}  // namespace

void XServer::Start(const XServerOptions& opts) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  server_.Start({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", opts.screen, "-nolisten",
                 "tcp", "-noreset"},
                "");
  ::close(fds[1]);
  std::string number = ReadDisplayNumber(fds[0], std::chrono::seconds(20));
  ::close(fds[0]);
  if (number.empty()) {
    server_.Stop();
    throw std::runtime_error("Xvfb did not report its display");
  }
  display_ = ":" + number;
  ::setenv("DISPLAY", display_.c_str(), 1);
  if (!opts.window_manager) return;
  manager_.Start({"/usr/bin/openbox", "--sm-disable"}, "");
  // The manager is ready once it has put its check window on the root.
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    ProgramResult r = RunProgram({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    if (r.out.find("window id") != std::string::npos) {
      if (ManagerTakesWindows(display_, deadline)) return;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Stop();
  throw std::runtime_error("openbox did not start");
}

void XServer::Stop() {
  manager_.Stop();
  server_.Stop();
  display_.clear();
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input,
                         std::chrono::milliseconds limit) {
  ProgramResult result;
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return result;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]), ::close(in[1]);
    return result;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (pid < 0) {
    ::close(in[1]), ::close(out[0]);
    return result;
  }
  // Small inputs only: written before reading, then the pipe is closed so the
  // program sees its end.
  if (!input.empty()) {
    ssize_t n = ::write(in[1], input.data(), input.size());
    (void)n;
  }
  ::close(in[1]);
  auto deadline = Clock::now() + limit;
  bool killed = false, ended = false;
  int status = 0;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char buf[4096];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n > 0) {
        result.out.append(buf, static_cast<size_t>(n));
        continue;
      }
      break;  // end of output
    }
    // A program that forks a server into the background (xclip) ends while its
    // child still holds the output pipe: its end, not the pipe's, finishes.
    if (ended) break;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      continue;  // one more read for what it wrote last
    }
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      killed = true;
      break;
    }
  }
  ::close(out[0]);
  while (!ended && !killed && ::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!killed && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace vesk::testing
