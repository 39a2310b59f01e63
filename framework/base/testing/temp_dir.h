// A private folder under the system's temporary folder, removed with everything
// in it when the object goes away.
#ifndef FRAMEWORK_BASE_TESTING_TEMP_DIR_H_
#define FRAMEWORK_BASE_TESTING_TEMP_DIR_H_

#include <string>
#include <string_view>
#include <vector>

namespace vesk::testing {

class TempDir {
 public:
  // |prefix| names the folder ("/tmp/<prefix>-XXXXXX"); throws when it cannot be made.
  explicit TempDir(std::string_view prefix = "vesk-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The sorted names in the folder, or in |sub| below it ("/vesk-emby").
  std::vector<std::string> List(std::string_view sub = "") const;

 private:
  std::string path_;
};

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_TEMP_DIR_H_
