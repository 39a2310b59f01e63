// The desktop's proxy settings on Linux: GNOME's org.gnome.system.proxy through
// GSettings. "manual" becomes the same proxy list that the Windows settings
// give, and its hosts to ignore are matched as the desktop matches them; "auto"
// would need a script engine, so it counts as a detection that found nothing and
// the manual list still applies.
#include <gio/gio.h>

#include <string>
#include <vector>

#include "framework/netproxy/rules.h"

namespace vesk::netproxy::internal {
namespace {

constexpr const char* kSchema = "org.gnome.system.proxy";

std::string TakeString(gchar* s) {
  std::string out = s != nullptr ? s : "";
  g_free(s);
  return out;
}

// "scheme=host:port" for a child schema whose host is set, or "".
std::string ListEntry(GSettings* parent, const char* child, const char* key) {
  GSettings* s = g_settings_get_child(parent, child);
  if (s == nullptr) return {};
  std::string host = TakeString(g_settings_get_string(s, "host"));
  int port = g_settings_get_int(s, "port");
  g_object_unref(s);
  if (host.empty()) return {};
  const bool bracket = host.find(':') != std::string::npos && host.front() != '[';
  std::string entry(key);
  entry.push_back('=');
  if (bracket) entry.push_back('[');
  entry.append(host);
  if (bracket) entry.push_back(']');
  if (port > 0) {
    entry.push_back(':');
    entry.append(std::to_string(port));
  }
  return entry;
}

}  // namespace

ProxyUrl System(const Url& url) {
  // Without the schema, g_settings_new would abort the process.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
  if (schema == nullptr) return std::nullopt;
  g_settings_schema_unref(schema);

  GSettings* settings = g_settings_new(kSchema);
  std::string mode = TakeString(g_settings_get_string(settings, "mode"));
  if (mode != "manual" && mode != "auto") {
    g_object_unref(settings);
    return std::nullopt;
  }
  std::string list;
  for (auto [child, key] : {std::pair{"http", "http"}, std::pair{"https", "https"}, std::pair{"socks", "socks"}}) {
    std::string entry = ListEntry(settings, child, key);
    if (entry.empty()) continue;
    if (!list.empty()) list += ";";
    list += entry;
  }
  std::vector<std::string> ignored;
  gchar** hosts = g_settings_get_strv(settings, "ignore-hosts");
  for (gchar** h = hosts; h != nullptr && *h != nullptr; ++h) ignored.emplace_back(*h);
  g_strfreev(hosts);
  g_object_unref(settings);
  if (list.empty() || GnomeIgnored(ignored, url)) return std::nullopt;
  return WinProxy(list, url.scheme);
}

}  // namespace vesk::netproxy::internal
