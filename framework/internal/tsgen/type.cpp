#include "framework/internal/tsgen/type.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace vesk::tsgen::internal {

const Type* Describe(const void* key, void (*fill)(Type&), bool early) {
  // Recursive: a record that reaches itself through a pointer asks for its own
  // description while filling it, and gets the object being filled.
  static auto* mu = new std::recursive_mutex;
  static auto* table = new std::unordered_map<const void*, std::unique_ptr<Type>>;
  std::lock_guard<std::recursive_mutex> lock(*mu);
  if (auto it = table->find(key); it != table->end()) return it->second.get();
  if (early) {
    Type* t = table->emplace(key, std::make_unique<Type>()).first->second.get();
    fill(*t);
    return t;
  }
  auto made = std::make_unique<Type>();
  fill(*made);
  // Filling may have entered the same type already, through a record that
  // reaches it; those records point at that one.
  return table->try_emplace(key, std::move(made)).first->second.get();
}

std::string IntName(bool is_signed, int bits) {
  return (is_signed ? "int" : "uint") + std::to_string(bits) + "_t";
}

}  // namespace vesk::tsgen::internal
