// A C library locale such as a user runs under ("tr_TR.UTF-8", "de_DE.UTF-8"),
// in force for one category while the object lives. GTK sets every category
// to the user's when it starts, so text the program reads and writes for
// machines must come out the same under these. A locale the system has not
// compiled is built with localedef from the system's locale sources into a
// private folder named by LOCPATH.
#ifndef FRAMEWORK_BASE_TESTING_USER_LOCALE_H_
#define FRAMEWORK_BASE_TESTING_USER_LOCALE_H_

#include <memory>
#include <optional>
#include <string>

#include "framework/base/testing/temp_dir.h"

namespace vesk::testing {

class UserLocale {
 public:
  // |category| is LC_CTYPE, LC_NUMERIC, ... or LC_ALL.
  UserLocale(int category, const std::string& name);
  ~UserLocale();
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;

  // False when the locale could not be had (no localedef, no sources): the
  // test skips then.
  bool ok() const { return ok_; }

 private:
  int category_;
  bool ok_ = false;
  std::string before_;
  std::optional<std::string> locpath_before_;
  bool locpath_set_ = false;
  std::unique_ptr<TempDir> built_;
};

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_USER_LOCALE_H_
