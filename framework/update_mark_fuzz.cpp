// The previous-version mark and the rolled-back record are files anyone with
// the user's rights may edit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/update_rollback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto blank = [](std::string_view s) { return s.find_first_of(" \t\n\r\v\f") != std::string_view::npos; };
  if (auto m = vesk::parsePreviousMark(in)) {
    if (m->version.empty() || blank(m->version) || blank(m->from)) std::abort();
  }
  const vesk::rolledBackRecord r = vesk::parseRolledBack(in);
  if (blank(r.version) || (r.told && r.version.empty())) std::abort();
  return 0;
}
