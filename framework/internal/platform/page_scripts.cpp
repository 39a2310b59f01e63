/*
 * Builds the scripts a page is given and tracks the answers still awaited from the engine. In
 * ScriptSet, Replace opens a generation, Sending and Answered must bracket each install, and
 * Navigate holds navigations in between. DevToolsCalls matches numbered answers to callbacks and
 * runs each at most once.
 */
#include "framework/internal/platform/page_scripts.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vesk::platform {

std::string wrapUserScript(const UserScript& script) {
  std::string s = script.Source;
  if (script.AtDocumentEnd) {
    // The source stands in both branches, of which one runs. The newlines keep a line comment at
    // its end from swallowing the closing brackets.
    s = "document.readyState===\"loading\"?document.addEventListener(\"DOMContentLoaded\",()=>{\n" + s +
        "\n},{once:true}):(()=>{\n" + s + "\n})();";
  }
  // Applied last, so a subframe does not even register the listener.
  if (!script.AllFrames) s = "if(window===window.top){\n" + s + "\n}";
  return s;
}

std::string openScript(const std::vector<std::string>& schemes) {
  // Escapes to ASCII and replaces invalid UTF-8, which would otherwise make dump throw.
  const std::string list = nlohmann::json(schemes).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // With the scheme app, host main becomes main.app.localhost and host localhost becomes
  // app.localhost; path, query and fragment are kept. A URL with a port or credentials, or one
  // that does not parse, reaches the engine's own open unchanged.
  return "(()=>{const schemes=" + list +
         ";const open=window.open;if(typeof open!==\"function\")return;"
         "const host=/^(?=.{1,253}$)[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)*$/;"
         "window.open=function(url,...rest){"
         "try{const u=new URL(String(url),document.location.href);"
         "const scheme=u.protocol.slice(0,-1);const h=u.hostname.toLowerCase();"
         "if(u.port===\"\"&&u.username===\"\"&&u.password===\"\"&&schemes.includes(scheme)&&"
         "(h===\"localhost\"||host.test(h))){"
         "url=\"http://\"+(h===\"localhost\"?\"\":h+\".\")+scheme+\".localhost\"+u.pathname+u.search+u.hash;}"
         "}catch(e){}"
         "return open.call(this,url,...rest);};})();";
}

std::vector<UserScript> assembleUserScripts(const std::vector<UserScript>& own, const std::string& title_bar_script,
                                            const std::vector<std::string>& schemes) {
  std::vector<UserScript> out = own;
  if (!title_bar_script.empty()) out.push_back({title_bar_script, false, false});
  if (!schemes.empty()) out.push_back({openScript(schemes), false, true});
  return out;
}

std::pair<std::vector<std::string>, int64_t> ScriptSet::Replace() {
  // From here on a late install of the old set fails the check in Installed.
  ++gen_;
  std::vector<std::string> old;
  old.swap(ids_);
  return {std::move(old), gen_};
}

bool ScriptSet::Installed(int64_t gen, std::string id) {
  if (gen != gen_) return false;
  ids_.push_back(std::move(id));
  return true;
}

std::vector<std::function<void()>> ScriptSet::Answered() {
  // An extra answer must not push the count below 0, or a later install would not hold
  // navigations.
  if (pending_ > 0) --pending_;
  if (pending_ > 0) return {};
  std::vector<std::function<void()>> out;
  out.swap(held_);
  return out;
}

void ScriptSet::Navigate(std::function<void()> nav) {
  if (pending_ > 0) {
    held_.push_back(std::move(nav));
    return;
  }
  nav();
}

int64_t DevToolsCalls::Add(Callback cb) {
  if (!cb) return 0;
  const int64_t n = ++next_;
  calls_.emplace(n, std::move(cb));
  return n;
}

bool DevToolsCalls::Complete(int64_t number, const std::string& result, std::optional<Error> err) {
  auto it = calls_.find(number);
  if (it == calls_.end()) return false;
  Callback cb = std::move(it->second);
  calls_.erase(it);
  // The callback may close the window, which fails the others through this
  // registry: it must be out of the map before it runs.
  cb(result, std::move(err));
  return true;
}

void DevToolsCalls::FailAll(const Error& err) {
  // Moved out first, so a callback that adds or completes calls works on the emptied registry and
  // cannot upset the loop. Keys only grow, so map order is call order.
  auto calls = std::move(calls_);
  calls_.clear();
  for (auto& [n, cb] : calls) cb("", err);
}

Error devToolsFailure(const std::string& method, std::string_view detail) {
  return Error("vesk: " + method + " failed (" + std::string(detail) + ")");
}

}  // namespace vesk::platform
