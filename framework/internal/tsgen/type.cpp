#include "framework/internal/tsgen/type.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace vesk::tsgen::internal {

const Type* Describe(const void* key, void (*fill)(Type&)) {
  // Recursive: a record that reaches itself through a pointer asks for its own
  // description while filling it, and gets the object being filled.
  static auto* mu = new std::recursive_mutex;
  static auto* table = new std::unordered_map<const void*, std::unique_ptr<Type>>;
  std::lock_guard<std::recursive_mutex> lock(*mu);
  auto [it, fresh] = table->try_emplace(key);
  if (!fresh) return it->second.get();
  it->second = std::make_unique<Type>();
  Type* t = it->second.get();
  fill(*t);
  return t;
}

std::string IntName(bool is_signed, int bits) {
  return (is_signed ? "int" : "uint") + std::to_string(bits) + "_t";
}

}  // namespace vesk::tsgen::internal
