#include "framework/ui/toast.h"

#include <map>
#include <utility>

namespace vesk::ui {

namespace {

// Keyed by engine slot and serial, so a closed engine's toasts are never shown
// in a later engine of the same slot. UI thread only.
std::map<std::pair<uint32_t, uint32_t>, std::vector<Toast>>& toastTable() {
  static auto* table = new std::map<std::pair<uint32_t, uint32_t>, std::vector<Toast>>();
  return *table;
}

}  // namespace

void AddToast(const Context& c, Toast t) {
  const uint32_t slot = c.slot, serial = c.serial;
  Post(c, [slot, serial, t = std::move(t)]() mutable {
    auto& table = toastTable();
    // Entries of engines that closed since are dropped on the way.
    std::erase_if(table, [&](const auto& kv) {
      return kv.first.first == slot && kv.first.second != serial;
    });
    table[{slot, serial}].push_back(std::move(t));
  });
}

std::vector<Toast> Toasts(const Context& c) {
  auto& table = toastTable();
  auto it = table.find({c.slot, c.serial});
  if (it == table.end() || engineAt(c.slot, c.serial) == nullptr) return {};
  return it->second;
}

}  // namespace vesk::ui
