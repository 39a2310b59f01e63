#include "framework/base/testing/chromium_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace vesk::testing {

std::string ChromiumDriver::Find() {
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return {};
}

void ChromiumDriver::Start(const std::string& browser, const std::string& profile_dir) {
  Stop();
  int in[2], out[2];  // in: we write, it reads on 3; out: it writes on 4
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]), ::close(in[1]);
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv = {browser,
                                   "--headless=new",
                                   "--remote-debugging-pipe",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-gpu",
                                   "--disable-extensions",
                                   "--no-sandbox",
                                   "--user-data-dir=" + profile_dir,
                                   "about:blank"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    // Move the pipe ends clear of 3 and 4 first, then into place.
    int r = ::fcntl(in[0], F_DUPFD, 10), w = ::fcntl(out[1], F_DUPFD, 10);
    if (r < 0 || w < 0 || ::dup2(r, 3) < 0 || ::dup2(w, 4) < 0) ::_exit(127);
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0), ::dup2(devnull, 1), ::dup2(devnull, 2);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  pid_ = pid;
  ::close(in[0]);
  ::close(out[1]);
  to_ = in[1];
  from_ = out[0];
  ::signal(SIGPIPE, SIG_IGN);
}

void ChromiumDriver::Stop() {
  if (to_ >= 0) ::close(to_), to_ = -1;
  if (from_ >= 0) ::close(from_), from_ = -1;
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    ::usleep(10000);
  }
  pid_ = -1;
  buf_.clear();
  events_.clear();
}

nlohmann::json ChromiumDriver::read(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const size_t end = buf_.find('\0');
    if (end != std::string::npos) {
      nlohmann::json msg = nlohmann::json::parse(buf_.substr(0, end));
      buf_.erase(0, end + 1);
      return msg;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("chromium: no answer in time");
    pollfd p{from_, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char chunk[65536];
    ssize_t got = ::read(from_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error("chromium: the pipe closed");
    buf_.append(chunk, static_cast<size_t>(got));
  }
}

nlohmann::json ChromiumDriver::Call(const std::string& method, const nlohmann::json& params,
                                    const std::string& session, std::chrono::milliseconds limit) {
  if (to_ < 0) throw std::runtime_error("chromium: not started");
  const int64_t id = next_++;
  nlohmann::json msg = {{"id", id}, {"method", method}, {"params", params}};
  if (!session.empty()) msg["sessionId"] = session;
  std::string out = msg.dump();
  out.push_back('\0');
  size_t at = 0;
  while (at < out.size()) {
    ssize_t n = ::write(to_, out.data() + at, out.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("chromium: the pipe closed");
    at += static_cast<size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    nlohmann::json in = read(deadline);
    if (in.contains("id") && in["id"] == id) {
      if (in.contains("error")) throw std::runtime_error("chromium: " + in["error"].value("message", std::string()));
      return in.value("result", nlohmann::json::object());
    }
    if (in.contains("method")) events_.push_back(std::move(in));
  }
}

nlohmann::json ChromiumDriver::WaitEvent(const std::string& method, const std::string& session,
                                         std::chrono::milliseconds limit) {
  auto matches = [&](const nlohmann::json& ev) {
    return ev.value("method", std::string()) == method &&
           (session.empty() || ev.value("sessionId", std::string()) == session);
  };
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (matches(*it)) {
      nlohmann::json ev = std::move(*it);
      events_.erase(it);
      return ev;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    nlohmann::json in = read(deadline);
    if (matches(in)) return in;
    if (in.contains("method")) events_.push_back(std::move(in));
  }
}

std::string ChromiumDriver::OpenPage(const std::string& url) {
  const nlohmann::json target = Call("Target.createTarget", {{"url", url}});
  const nlohmann::json attached =
      Call("Target.attachToTarget", {{"targetId", target.at("targetId")}, {"flatten", true}});
  return attached.at("sessionId").get<std::string>();
}

}  // namespace vesk::testing
