#include "framework/internal/styleattr/strings.h"

#include <mutex>
#include <string>
#include <unordered_set>

namespace vesk::styleattr {

namespace {
struct Pool {
  std::mutex mu;
  // Guarded by mu. Node-based, so the texts never move.
  std::unordered_set<std::string> texts;
};
Pool& pool() {
  static Pool p;
  return p;
}
}  // namespace

const char* InternString(std::string_view text) {
  if (text.empty()) return nullptr;
  Pool& p = pool();
  std::lock_guard lock(p.mu);
  return p.texts.emplace(text).first->c_str();
}

}  // namespace vesk::styleattr
