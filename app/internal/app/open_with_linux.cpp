// The registration exists only on Windows; the row is absent elsewhere.
#include "app/internal/app/open_with.h"

namespace orvan::app {

namespace {
// One message shared by the calls below that can return an error.
vesk::Error unsupported() { return vesk::Error("Open With registration needs Windows"); }
}  // namespace

// Callers ask this first; the others still answer if called, with a failure or a plain false.
bool supportsWindowsOpenWithReg() { return false; }
bool isWindowsOpenWithRegistered() { return false; }
vesk::Status registerWindowsOpenWith() { return std::unexpected(unsupported()); }
vesk::Result<openWithPaths> windowsOpenWithPaths() { return std::unexpected(unsupported()); }
vesk::Status regSetString(const std::string&, const std::string&, const std::string&) {
  return std::unexpected(unsupported());
}
// The pair has no place for an error, so this looks the same as a missing value.
std::pair<std::string, bool> regQueryString(const std::string&, const std::string&) { return {"", false}; }

}  // namespace orvan::app
