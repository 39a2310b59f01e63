// A small per-thread memo in front of a shared cache, for results that are a pure
// function of their key (a normalised tag, a plural form, an immutable formatter).
// Hot lookups then touch no lock and no shared cache line, so formatting scales
// across threads. Bounded: N entries per thread, direct-mapped by hash.
#ifndef FRAMEWORK_I18N_THREAD_CACHE_H_
#define FRAMEWORK_I18N_THREAD_CACHE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vesk::i18n::internal {

// Keep strings of at most this many bytes; longer keys always miss (outside text).
inline constexpr size_t kThreadCacheMaxKey = 64;

template <typename V, size_t N = 16>
class ThreadCache {
 public:
  // The value for (|scope|, |key|), or nullptr.
  const V* Find(uint64_t scope, std::string_view key) {
    // The entry used last is checked first, without hashing: calls tend to repeat.
    if (const Entry& m = e_[last_]; m.used && m.scope == scope && m.key == key) return &m.value;
    size_t slot = Slot(scope, key);
    const Entry& e = e_[slot];
    if (e.used && e.scope == scope && e.key == key) {
      last_ = slot;
      return &e.value;
    }
    return nullptr;
  }
  void Put(uint64_t scope, std::string_view key, V value) {
    if (key.size() > kThreadCacheMaxKey) return;
    last_ = Slot(scope, key);
    Entry& e = e_[last_];
    e.used = true;
    e.scope = scope;
    e.key.assign(key);
    e.value = std::move(value);
  }

 private:
  struct Entry {
    bool used = false;
    uint64_t scope = 0;
    std::string key;
    V value{};
  };
  static size_t Slot(uint64_t scope, std::string_view key) {
    return (std::hash<std::string_view>()(key) ^ (scope * 0x9e3779b97f4a7c15ULL)) % N;
  }
  std::array<Entry, N> e_;
  size_t last_ = 0;
};

}  // namespace vesk::i18n::internal

#endif  // FRAMEWORK_I18N_THREAD_CACHE_H_
