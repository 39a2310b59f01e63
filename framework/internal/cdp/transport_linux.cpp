/*
 * Starts the browser as a child process and exchanges NUL-ended JSON with it over two pipes.
 * Launch forks and keeps one end of each pipe; Send writes under a mutex, while Read polls the
 * answer pipe together with a wake pipe and passes the bytes through the MessageReader. Close
 * wakes Read, shuts the command pipe, then ends and reaps the process group. The read ends stay
 * open until the destructor, so no Read may still be running when that starts.
 */
#include "framework/internal/cdp/transport.h"

#include "framework/internal/webview2/runtime.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace vesk::cdp {

std::vector<std::string> LaunchArguments(const LaunchOptions& opts, bool as_root) {
  std::vector<std::string> args = {opts.browser,
                                   "--headless",
                                   "--remote-debugging-pipe",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-gpu",
                                   "--disable-extensions",
                                   "--disable-sync",
                                   "--user-data-dir=" + opts.user_data_dir};
  if (!opts.accept_lang.empty()) args.push_back("--accept-lang=" + opts.accept_lang);
  if (as_root) args.push_back("--no-sandbox");
  args.insert(args.end(), opts.extra_args.begin(), opts.extra_args.end());
  args.push_back("about:blank");
  return args;
}

LaunchOptions PageLaunchOptions(std::string data_folder, const std::vector<std::string>& languages,
                                bool no_background_throttling, bool autoplay) {
  LaunchOptions opts;
  opts.user_data_dir = std::move(data_folder);
  if (!languages.empty()) opts.accept_lang = webview2::chromiumLanguage(languages.front());
  const std::string args = webview2::browserArguments(no_background_throttling, autoplay);
  // Splits at spaces and drops empty pieces: "--a  --b" gives "--a" from 0 to 3, nothing at 4,
  // then "--b" from 5 to 8. With no space left, find answers npos and min turns it into the end of
  // the string.
  size_t start = 0;
  while (start < args.size()) {
    const size_t end = std::min(args.find(' ', start), args.size());
    if (end > start) opts.extra_args.push_back(args.substr(start, end - start));
    start = end + 1;
  }
  return opts;
}

Result<std::unique_ptr<Transport>> Transport::Launch(const LaunchOptions& opts) {
  if (opts.user_data_dir.empty()) return Fail(Error(ErrorCode::kInvalidArgument, "vesk: the browser needs a data folder"));
  // Checked before the fork, while errno can still be handed to the caller; a failed execv in the
  // child shows only as an exit.
  if (::access(opts.browser.c_str(), X_OK) != 0)
    return Fail(Error::Wrap(ErrorCode::kNotFound, Error::FromErrno(errno, opts.browser), "vesk: starting the browser"));
  std::vector<std::string> argv = LaunchArguments(opts, ::geteuid() == 0);
  // These pointers reach into argv's strings, so argv must stay unchanged until execv. The null
  // ends the list.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  // An early return destroys this object, which closes the wake pipe if it was made. The ends in
  // in and out don't belong to it yet, so each failure path closes them itself.
  std::unique_ptr<Transport> t(new Transport());
  int in[2], out[2];  // in: we write, it reads on 3; out: it writes on 4
  if (::pipe2(in, O_CLOEXEC) != 0) return Fail(Error::FromErrno(errno, "vesk: browser pipe"));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(in[0]), ::close(in[1]);
    return Fail(Error::FromErrno(err, "vesk: browser pipe"));
  }
  if (::pipe2(t->wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    return Fail(Error::FromErrno(err, "vesk: browser pipe"));
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    return Fail(Error::FromErrno(err, "vesk: starting the browser"));
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    // Move the ends clear of 3 and 4 first, then into place; dup2 clears
    // close-on-exec, so the browser inherits exactly these two.
    const int r = ::fcntl(in[0], F_DUPFD_CLOEXEC, 10), w = ::fcntl(out[1], F_DUPFD_CLOEXEC, 10);
    // With copies at 10 or above, the dup2 onto 3 can't overwrite the end meant for 4. When a step
    // here fails the child just exits; Launch still succeeds, and Read then finds the pipe closed.
    if (r < 0 || w < 0 || ::dup2(r, 3) < 0 || ::dup2(w, 4) < 0) ::_exit(127);
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) ::dup2(devnull, 0), ::dup2(devnull, 1), ::dup2(devnull, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  ::close(in[0]);
  ::close(out[1]);
  t->pid_ = pid;
  t->to_ = in[1];
  t->from_ = out[0];
  // A browser that dies mid-write must fail the write, not end the program.
  ::signal(SIGPIPE, SIG_IGN);
  return t;
}

Result<int64_t> Transport::Send(std::string_view method, const nlohmann::json& params, std::string_view session) {
  const int64_t id = next_id_++;
  nlohmann::json msg = {{"id", id}, {"method", method}, {"params", params}};
  if (!session.empty()) msg["sessionId"] = session;
  // Invalid UTF-8 becomes U+FFFD instead of throwing. A NUL inside a string is written as an
  // escape, so the byte pushed next is the only one in the message.
  std::string out = msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out.push_back('\0');
  // Held for the whole loop, since one write may take only part of a message and another Send's
  // bytes must not land in between. Ids are drawn before the lock, so they can reach the pipe out
  // of order.
  std::lock_guard lock(write_mu_);
  if (to_ < 0) return Fail(Error(ErrorCode::kClosed, "vesk: the browser is closed"));
  size_t at = 0;
  while (at < out.size()) {
    const ssize_t n = ::write(to_, out.data() + at, out.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(Error(ErrorCode::kClosed, "vesk: the browser pipe closed"));
    at += static_cast<size_t>(n);
  }
  return id;
}

Result<nlohmann::json> Transport::Read(std::chrono::steady_clock::time_point deadline) {
  std::vector<char> chunk(1 << 16);
  for (;;) {
    // One read can bring several messages, so buffered ones are handed out before the deadline or
    // the wake pipe is looked at.
    while (auto next = reader_.Next()) {
      if (*next) return std::move(**next);
      // A message that is not a JSON object names no command or event.
    }
    if (from_ < 0) return Fail(Error(ErrorCode::kClosed, "vesk: the browser is closed"));
    int timeout = -1;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
      // Rounded down to whole milliseconds, so 0.4 ms left already counts as expired. The cap
      // keeps the value within an int; a longer wait just goes round the loop again.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return Fail(Error(ErrorCode::kDeadlineExceeded, "vesk: the browser did not answer in time"));
      timeout = static_cast<int>(std::min<int64_t>(left, 1 << 30));
    }
    pollfd p[2] = {{from_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int n = ::poll(p, 2, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    // Looked at before the browser's data. The wake byte is never drained, so after Close each
    // later poll ends here too.
    if (p[1].revents) return Fail(Error(ErrorCode::kClosed, "vesk: the browser is closed"));
    const ssize_t got = ::read(from_, chunk.data(), chunk.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return Fail(Error(ErrorCode::kClosed, "vesk: the browser pipe closed"));
    RETURN_IF_ERROR(reader_.Feed(std::string_view(chunk.data(), static_cast<size_t>(got))));
  }
}

Transport::~Transport() {
  Close();
  for (int fd : {from_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void Transport::Close() {
  {
    std::lock_guard lock(close_mu_);
    // A second caller returns at once, possibly while the first is still waiting for the browser
    // to exit.
    if (closed_) return;
    closed_ = true;
  }
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  {
    std::lock_guard lock(write_mu_);
    if (to_ >= 0) ::close(to_), to_ = -1;
  }
  if (pid_ > 0) {
    // Closing the command pipe makes the browser quit. Its exit is awaited
    // without reaping it, so that its process group cannot be reused while the
    // helpers left in it are ended.
    auto exited = [&](std::chrono::milliseconds limit) {
      const auto until = std::chrono::steady_clock::now() + limit;
      for (;;) {
        // Zeroed because waitid with WNOHANG also returns 0 when the child is still running;
        // si_pid then stays 0 and the loop goes on.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
        if (info.si_pid == pid_) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    };
    // The browser gets 2 seconds to quit by itself and 3 more after SIGTERM before SIGKILL.
    if (!exited(std::chrono::seconds(2))) {
      ::kill(-pid_, SIGTERM);
      if (!exited(std::chrono::seconds(3))) ::kill(-pid_, SIGKILL);
    }
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

}  // namespace vesk::cdp
