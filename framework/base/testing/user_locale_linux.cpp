#include "framework/base/testing/user_locale.h"

#include <stdlib.h>

#include <chrono>
#include <clocale>
#include <filesystem>

#include "framework/base/testing/x_server.h"

namespace vesk::testing {

UserLocale::UserLocale(int category, const std::string& name) : category_(category) {
  const char* before = std::setlocale(category, nullptr);
  before_ = before ? before : "C";
  if (std::setlocale(category, name.c_str()) != nullptr) {
    ok_ = true;
    return;
  }
  // "tr_TR.UTF-8": the source "tr_TR" in the character set "UTF-8".
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return;
  built_ = std::make_unique<TempDir>("vesk-locale");
  const std::string out = built_->path() + "/" + name;
  // localedef exits 1 for warnings that do not stop it, so the folder it made
  // is what tells.
  RunProgram({"localedef", "-i", name.substr(0, dot), "-f", name.substr(dot + 1), out}, "",
             std::chrono::seconds(60));
  std::error_code ec;
  if (!std::filesystem::exists(out + "/LC_CTYPE", ec)) return;
  if (const char* old = std::getenv("LOCPATH")) locpath_before_ = old;
  ::setenv("LOCPATH", built_->path().c_str(), 1);
  locpath_set_ = true;
  ok_ = std::setlocale(category, name.c_str()) != nullptr;
}

UserLocale::~UserLocale() {
  std::setlocale(category_, before_.c_str());
  if (!locpath_set_) return;
  if (locpath_before_) ::setenv("LOCPATH", locpath_before_->c_str(), 1);
  else ::unsetenv("LOCPATH");
}

}  // namespace vesk::testing
