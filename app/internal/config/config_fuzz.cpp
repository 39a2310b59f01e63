// Loads any bytes as the settings file. What loads must also save, and load back
// as the same settings: a file the program accepted once must never be lost or
// changed by the next start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/internal/config/config.h"
#include "framework/base/files.h"
#include "framework/base/json_fields.h"
#include "framework/base/testing/temp_dir.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One folder for the whole run: a fresh one per input would cost more than the load.
  static vesk::testing::TempDir dir("orvan-config-fuzz");
  const std::string path = dir.path() + "/config.json";
  Check(vesk::files::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(data), size)).has_value());

  auto opened = orvan::config::Store::Open(path);
  Check(opened.store != nullptr);
  const orvan::config::Config loaded = opened.store->Snapshot();
  if (!opened.status) {
    (void)opened.status.error().Message();
    return 0;
  }
  (void)opened.store->ActiveServer();

  // Flipping one setting makes the store save everything it holds.
  Check(opened.store->SetAutoPlayNext(loaded.AutoPlayNextDisabled).has_value());
  const std::string saved = vesk::json::ToText(opened.store->Snapshot());
  auto reopened = orvan::config::Store::Open(path);
  Check(reopened.status.has_value());
  Check(vesk::json::ToText(reopened.store->Snapshot()) == saved);
  return 0;
}
