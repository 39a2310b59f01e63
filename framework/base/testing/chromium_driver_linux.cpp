/*
 * Drives a browser by writing DevTools commands to a transport and reading its messages back one
 * at a time. Call is the base of the page helpers: it reads until the answer with its own id comes
 * and puts the events it meets into events_, where WaitEvent and TakeEvents look for them. No
 * thread reads in the background, so an event is seen only while one of these methods is reading.
 * Start must come first; without a transport, Call and read throw.
 */
#include "framework/base/testing/chromium_driver.h"

#include <unistd.h>

#include <stdexcept>

namespace vesk::testing {

std::string ChromiumDriver::Find() {
  if (::access(cdp::kChromium, X_OK) == 0) return cdp::kChromium;
  return {};
}

void ChromiumDriver::Start(const std::string& browser, const std::string& profile_dir,
                           const std::string& accept_lang) {
  // The earlier browser and its kept events go before the launch, so a failed launch leaves the
  // driver not running.
  Stop();
  cdp::LaunchOptions opts;
  opts.browser = browser;
  opts.user_data_dir = profile_dir;
  opts.accept_lang = accept_lang;
  auto t = cdp::Transport::Launch(opts);
  if (!t) throw std::runtime_error(t.error().Message());
  transport_ = std::move(*t);
}

void ChromiumDriver::Stop() {
  transport_.reset();
  events_.clear();
}

nlohmann::json ChromiumDriver::read(std::chrono::steady_clock::time_point deadline) {
  if (!transport_) throw std::runtime_error("chromium: not started");
  auto msg = transport_->Read(deadline);
  if (!msg) throw std::runtime_error("chromium: " + msg.error().Message());
  return std::move(*msg);
}

nlohmann::json ChromiumDriver::Call(const std::string& method, const nlohmann::json& params,
                                    const std::string& session, std::chrono::milliseconds limit) {
  if (!transport_) throw std::runtime_error("chromium: not started");
  auto id = transport_->Send(method, params, session);
  if (!id) throw std::runtime_error("chromium: " + id.error().Message());
  // One deadline covers the whole loop, so a steady flow of events cannot stretch the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    nlohmann::json in = read(deadline);
    if (in.contains("id") && in["id"] == *id) {
      if (in.contains("error")) throw std::runtime_error("chromium: " + in["error"].value("message", std::string()));
      return in.value("result", nlohmann::json::object());
    }
    // A message with neither this id nor a method, such as the late answer to a command that timed
    // out, is dropped here.
    if (in.contains("method")) events_.push_back(std::move(in));
  }
}

nlohmann::json ChromiumDriver::WaitEvent(const std::string& method, const std::string& session,
                                         std::chrono::milliseconds limit) {
  auto matches = [&](const nlohmann::json& ev) {
    return ev.value("method", std::string()) == method &&
           (session.empty() || ev.value("sessionId", std::string()) == session);
  };
  // Kept events go first, oldest first: the event may have been read already while a Call waited
  // for its answer.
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
  // With flatten, the page's messages share this connection and are told apart by their sessionId,
  // which WaitEvent and TakeEvents filter on.
  const nlohmann::json attached =
      Call("Target.attachToTarget", {{"targetId", target.at("targetId")}, {"flatten", true}});
  return attached.at("sessionId").get<std::string>();
}

nlohmann::json ChromiumDriver::Evaluate(const std::string& session, const std::string& expression) {
  const nlohmann::json r =
      Call("Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, session);
  if (r.contains("exceptionDetails")) {
    const auto& ex = r["exceptionDetails"];
    std::string text = "chromium: ";
    text.append(ex.value("text", std::string()));
    if (ex.contains("exception")) {
      text.push_back(' ');
      text.append(ex["exception"].value("description", std::string()));
    }
    throw std::runtime_error(text);
  }
  // An expression that gives undefined has no value member and answers null.
  return r.contains("result") ? r["result"].value("value", nlohmann::json()) : nlohmann::json();
}

bool ChromiumDriver::WaitFor(const std::string& session, const std::string& expression,
                             std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The double negation makes a real boolean: a count of 3 would not equal true in the JSON
    // comparison, while !!(3) does.
    std::string check = "!!(";
    check.append(expression).push_back(')');
    if (Evaluate(session, check) == true) return true;
    // The clock is read after the check, so even a limit of zero evaluates once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The pause runs in the page as an awaited promise, so events are still read and kept
    // meanwhile.
    Evaluate(session, "new Promise(r => setTimeout(r, 20))");
  }
}

std::vector<nlohmann::json> ChromiumDriver::TakeEvents(const std::string& method, const std::string& session) {
  // A cheap round trip reads every message the browser sent before it.
  (void)Call("Browser.getVersion");
  std::vector<nlohmann::json> out;
  for (auto it = events_.begin(); it != events_.end();) {
    if (it->value("method", std::string()) == method &&
        (session.empty() || it->value("sessionId", std::string()) == session)) {
      out.push_back(std::move(*it));
      it = events_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

}  // namespace vesk::testing
