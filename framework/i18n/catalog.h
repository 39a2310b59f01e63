// Message catalogs: one JSON file per language in a read-only file tree, looked up
// along a locale's fallback chain and formatted with the caller's arguments.
//
// THREAD-SAFETY: every method may be called from any thread. A catalog is immutable
// after construction except for its lazy parts, each under its own guard: each
// language's messages (loaded once), the fallback-chain cache (candMu_) and the cache
// of argument-free texts (textMu_).
#ifndef FRAMEWORK_I18N_CATALOG_H_
#define FRAMEWORK_I18N_CATALOG_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/base/error.h"
#include "framework/i18n/file_tree.h"
#include "framework/i18n/message.h"
#include "framework/i18n/value.h"

namespace vesk::i18n {

class Catalog {
 public:
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  // The text of |key| for |locale|; the key itself when no language has it.
  std::string Format(std::string_view locale, std::string_view key, const Args& args = {}) const;
  // The languages of the tree, source first.
  std::vector<std::string> Languages() const { return set_.langs; }

  const std::string& source() const { return source_; }
  const std::string& ns() const { return namespace_; }
  // The fallback chain of |locale| (cached per locale string).
  std::vector<std::string> candidates(std::string_view locale) const;

 private:
  friend Result<std::shared_ptr<const Catalog>> newCatalog(std::shared_ptr<const FileTree>, std::string_view);
  friend Result<std::shared_ptr<const Catalog>> newLibraryCatalog(std::shared_ptr<const FileTree>, std::string_view,
                                                                  std::string_view);
  struct langMsgs {
    std::shared_ptr<const FileTree> fsys;
    std::string file;
    std::string tag;
    std::once_flag once;
    std::unordered_map<std::string, Message, StringHash, std::equal_to<>> msgs;
  };
  struct langSet {
    std::vector<std::string> langs;
    std::unordered_map<std::string, std::unique_ptr<langMsgs>, StringHash, std::equal_to<>> data;
  };
  struct TextKey {
    std::string locale, key;
  };
  struct TextKeyView {
    std::string_view locale, key;
  };
  struct TextKeyHash {
    using is_transparent = void;
    size_t operator()(const TextKey& k) const { return (*this)(TextKeyView{k.locale, k.key}); }
    size_t operator()(const TextKeyView& k) const;
  };
  struct TextKeyEq {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const { return a.locale == b.locale && a.key == b.key; }
  };

  Catalog() = default;
  static Status Build(Catalog* c, std::shared_ptr<const FileTree> fsys, std::string_view source);
  std::string format(std::string_view locale, std::string_view key, const Args& args) const;
  const Message* Lookup(std::string_view locale, std::string_view key, const std::string** found) const;

  // Immutable after construction.
  std::string source_;
  std::string namespace_;
  langSet set_;
  uint64_t id_ = 0;

  mutable std::mutex candMu_;
  // Guarded by candMu_.
  mutable std::unordered_map<std::string, std::shared_ptr<const std::vector<std::string>>, StringHash,
                             std::equal_to<>> cands_;

  mutable std::shared_mutex textMu_;
  // Guarded by textMu_.
  mutable std::unordered_map<TextKey, std::string, TextKeyHash, TextKeyEq> texts_;
};

// An application catalog over a tree whose root holds the language files.
Result<std::shared_ptr<const Catalog>> newCatalog(std::shared_ptr<const FileTree> fsys, std::string_view source);
// A library catalog: as newCatalog, with a namespace word (no '.', '@' or space).
Result<std::shared_ptr<const Catalog>> newLibraryCatalog(std::shared_ptr<const FileTree> fsys, std::string_view source,
                                                         std::string_view ns);

// The constructor the framework's own catalog is built through.
using MakeLibraryCatalogFunc = Result<std::shared_ptr<const Catalog>> (*)(std::shared_ptr<const FileTree>,
                                                                          std::string_view, std::string_view);
extern const MakeLibraryCatalogFunc makeLibraryCatalog;

}  // namespace vesk::i18n

#endif  // FRAMEWORK_I18N_CATALOG_H_
