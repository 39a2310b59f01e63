#include "framework/internal/windows/offered_data.h"

#include <algorithm>

// The read at the drop builds transfer data, which the Wine test program
// cannot link (its quoting needs ICU): it lives apart from the offer.
namespace vesk::windows {

namespace {

Error unavailable() { return Error("transfer: representation unavailable"); }

}  // namespace

Result<std::vector<std::string>> readDrop(formatRegistry& reg, offerReader& src, platform::DataDragEvent& drag,
                                          const sourceTable& formats,
                                          const std::function<Result<std::string>(const rgbaImage&)>& to_png,
                                          transfer::PathStyle style) {
  std::vector<std::string> paths;
  // The framework has already handed over this process's own data.
  if (!drag.Data.Formats().empty()) return paths;
  bool have_paths = false;
  std::vector<transfer::Representation> reps;
  std::vector<std::string> seen;
  for (const auto& mime : drag.Formats) {
    auto it = formats.find(mime);
    if (it == formats.end()) return Fail(unavailable());
    // A repeated type would make the item invalid; the first one serves.
    if (std::find(seen.begin(), seen.end(), mime) != seen.end()) continue;
    seen.push_back(mime);
    const uint16_t id = it->second;
    if (id == kCFHDrop) {
      if (!have_paths) {
        auto got = src.Paths();
        if (!got || got->empty()) return Fail(unavailable());
        paths = std::move(*got);
        have_paths = true;
      }
      auto files = transfer::FileData(paths, style);
      if (!files) continue;
      auto bytes = files->Read(mime);
      if (!bytes) continue;
      reps.push_back(transfer::Bytes(mime, *bytes));
      continue;
    }
    auto raw = src.Bytes(id);
    if (!raw) return std::unexpected(raw.error());
    auto bytes = nativeToMime(reg, id, *raw, to_png);
    if (!bytes) return std::unexpected(bytes.error());
    reps.push_back(transfer::Bytes(mime, *bytes));
  }
  drag.Data = transfer::New({transfer::NewItem(std::move(reps))});
  return paths;
}

}  // namespace vesk::windows
