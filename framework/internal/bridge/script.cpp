/*
 * Builds the script texts that carry native state into a page. Script wraps the embedded page
 * script in a function and passes it the configuration, and TitleBarScript wraps one geometry
 * event in a guarded call. Both turn their data into JSON and send it through scriptSafe before
 * joining it to code.
 */
#include "framework/internal/bridge/script.h"

namespace vesk::bridge {
namespace {

constexpr unsigned char kPageScript[] = {
#include "embedded/bridge_js.inc"
};

}  // namespace

std::string_view pageScript() { return {reinterpret_cast<const char*>(kPageScript), sizeof(kPageScript)}; }

std::string scriptSafe(std::string_view json) {
  std::string out;
  out.reserve(json.size() + 16);
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // U+2028 is the bytes E2 80 A8; the loop's own step covers the first, this the other two.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Script(const Config& config) {
  std::string_view page = pageScript();
  std::string json = scriptSafe(json::ToText(config));
  std::string out;
  out.reserve(page.size() + json.size() + 48);
  // The configuration is a function argument, so the wrapper itself adds no global.
  out.append("(function(__VESK_CONFIG__){\n").append(page).append("})(").append(json).append(");");
  return out;
}

TitleBar pageTitleBar(const titleBarGeometry& g, double zoom) {
  if (zoom <= 0) zoom = 1;
  auto z = [zoom](int64_t v) { return static_cast<double>(v) / zoom; };
  return TitleBar{z(g.Height), z(g.Left), z(g.Right), z(g.Bottom), z(g.ControlsLeft), z(g.ControlsRight)};
}

std::string TitleBarScript(const titleBarGeometry& g, double zoom) {
  return R"(window.__vesk&&window.__vesk.receive({"t":"event","n":"vesk:title-bar","p":)" +
         scriptSafe(json::ToText(pageTitleBar(g, zoom))) + "});";
}

}  // namespace vesk::bridge
