/*
 * Reads the user's locale and languages from the POSIX environment variables and turns them into
 * language tags. The environment is read anew on each call, so a caller that needs a stable answer
 * must keep the result.
 */
#include <cstdlib>

#include "framework/internal/text/lang.h"

namespace vesk::text {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

constexpr const char* kLocaleVars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

}  // namespace

std::string userLocale() {
  // The first variable that is set decides, as it does for the C library.
  for (const char* name : kLocaleVars) {
    const std::string v = env(name);
    if (v.empty()) continue;
    std::string tag = posixLocaleTag(v);
    // A variable that is set but yields no tag, such as "C", ends the search with "en-US"; later
    // variables are not tried.
    return tag.empty() ? "en-US" : tag;
  }
  return "en-US";
}

std::vector<std::string> preferredLanguages() {
  std::vector<std::string> out;
  const std::string v = env("LANGUAGE");
  size_t from = 0;
  while (from <= v.size()) {
    size_t colon = v.find(':', from);
    if (colon == std::string::npos) colon = v.size();
    std::string tag = posixLocaleTag(std::string_view(v).substr(from, colon - from));
    if (!tag.empty()) out.push_back(std::move(tag));
    from = colon + 1;
  }
  return out;
}

// Unlike userLocale, this collects from all three variables, so a Chinese LANG still counts behind
// a French LC_ALL.
std::vector<std::string> localeLanguages() {
  std::vector<std::string> out;
  for (const char* name : kLocaleVars) {
    std::string tag = posixLocaleTag(env(name));
    if (!tag.empty()) out.push_back(std::move(tag));
  }
  return out;
}

std::string userHanLanguage() {
  const std::vector<std::string> sources[] = {preferredLanguages(), localeLanguages()};
  return resolveUserHanLanguage(userLocale(), sources);
}

}  // namespace vesk::text
