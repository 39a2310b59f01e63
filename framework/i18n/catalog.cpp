#include "framework/i18n/catalog.h"

#include <algorithm>
#include <atomic>
#include <charconv>

#include <nlohmann/json.hpp>

#include "framework/base/json_fields.h"
#include "framework/base/quote.h"
#include "framework/base/utf8.h"
#include "framework/i18n/pseudo.h"
#include "framework/i18n/tags.h"
#include "framework/i18n/thread_cache.h"

namespace vesk::i18n {
namespace {

constexpr size_t kCandidateEntries = 64;
constexpr size_t kTextEntries = 4096;

std::atomic<uint64_t> g_next_id{1};

void AppendUnique(std::vector<std::string>& out, const std::vector<std::string>& tags) {
  for (const auto& t : tags)
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
}

// The length of the JSON number at the start of |s|, or 0 when none starts there.
size_t NumberLength(std::string_view s) {
  auto digits = [&s](size_t i) {
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i;
  };
  size_t i = s.starts_with('-') ? 1 : 0;
  if (i < s.size() && s[i] == '0') ++i;
  else if (size_t e = digits(i); e > i) i = e;
  else return 0;
  if (i + 1 < s.size() && s[i] == '.' && s[i + 1] >= '0' && s[i + 1] <= '9') i = digits(i + 1);
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (size_t e = digits(j); e > j) i = e;
  }
  return i;
}

// |text| without the two things the JSON reader refuses a whole file for though each
// spoils one value at most: the \u escape of half a surrogate pair (a character cut in
// two by a tool that counts UTF-16 units) becomes \ufffd, as a byte that is not UTF-8
// becomes U+FFFD; a number past the range of a double (an annotation or a member that is
// no message) becomes 0. Anything else that is not JSON stays as it is.
std::string MendForReader(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      // A text whole, its escapes ("\\" and "\"" among them) with it.
      const size_t from = i++;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      i = std::min(i + 1, text.size());
      out.append(text, from, i - from);
      continue;
    }
    if (const size_t n = NumberLength(text.substr(i)); n > 0) {
      double v;
      const auto r = std::from_chars(text.data() + i, text.data() + i + n, v);
      if (r.ec == std::errc::result_out_of_range && r.ptr == text.data() + i + n) out.push_back('0');
      else out.append(text, i, n);
      i += n;
      continue;
    }
    out.push_back(text[i++]);
  }
  vesk::json::RepairLoneSurrogates(out);
  return out;
}

}  // namespace

const MakeLibraryCatalogFunc makeLibraryCatalog = &newLibraryCatalog;

size_t Catalog::TextKeyHash::operator()(const TextKeyView& k) const {
  size_t h = std::hash<std::string_view>()(k.locale);
  return h ^ (std::hash<std::string_view>()(k.key) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

Status Catalog::Build(Catalog* c, std::shared_ptr<const FileTree> fsys, std::string_view source) {
  std::string src = Normalize(source);
  if (src.empty() || IsPseudo(src)) return Failf("i18n: the source language {} is not a language", Quote(source));
  ASSIGN_OR_RETURN(std::vector<std::string> names, fsys->List());
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (name.size() < 5 || !name.ends_with(".json")) continue;
    std::string tag = name.substr(0, name.size() - 5);
    if (tag.empty() || Normalize(tag) != tag)
      return Failf("i18n: {} is not named after a BCP 47 tag, as en.json or zh-Hant.json", name);
    if (IsPseudo(tag))
      return Failf("i18n: {}: the pseudo locales come from the source language and have no files", name);
    auto m = std::make_unique<langMsgs>();
    m->fsys = fsys;
    m->file = name;
    m->tag = tag;
    c->set_.data.emplace(tag, std::move(m));
  }
  if (!c->set_.data.contains(src))
    return Failf("i18n: the catalog has no {}.json, the messages of its source language", src);
  c->set_.langs.push_back(src);
  std::vector<std::string> others;
  for (const auto& [tag, _] : c->set_.data)
    if (tag != src) others.push_back(tag);
  std::sort(others.begin(), others.end());
  c->set_.langs.insert(c->set_.langs.end(), others.begin(), others.end());
  c->source_ = src;
  c->id_ = g_next_id.fetch_add(1, std::memory_order_relaxed);
  return Ok();
}

Result<std::shared_ptr<const Catalog>> newCatalog(std::shared_ptr<const FileTree> fsys, std::string_view source) {
  std::shared_ptr<Catalog> c(new Catalog);
  RETURN_IF_ERROR(Catalog::Build(c.get(), std::move(fsys), source));
  return std::shared_ptr<const Catalog>(std::move(c));
}

Result<std::shared_ptr<const Catalog>> newLibraryCatalog(std::shared_ptr<const FileTree> fsys, std::string_view source,
                                                         std::string_view ns) {
  if (ns.empty() || ns.find_first_of(".@ ") != std::string_view::npos)
    return Failf("i18n: {} is not a namespace", Quote(ns));
  std::shared_ptr<Catalog> c(new Catalog);
  RETURN_IF_ERROR(Catalog::Build(c.get(), std::move(fsys), source));
  c->namespace_ = std::string(ns);
  return std::shared_ptr<const Catalog>(std::move(c));
}

std::vector<std::string> Catalog::candidates(std::string_view locale) const {
  {
    std::lock_guard lock(candMu_);
    if (auto it = cands_.find(locale); it != cands_.end()) return *it->second;
  }
  std::vector<std::string> tags;
  std::string requested = stripExtensions(Normalize(locale));
  if (!requested.empty() && !IsPseudo(requested)) {
    AppendUnique(tags, chain(requested));
    if (std::find(set_.langs.begin(), set_.langs.end(), requested) == set_.langs.end()) {
      std::string m = Match({requested}, set_.langs);
      if (!m.empty()) AppendUnique(tags, chain(m));
    }
  }
  AppendUnique(tags, chain(source_));
  auto shared = std::make_shared<const std::vector<std::string>>(tags);
  std::lock_guard lock(candMu_);
  if (cands_.size() > kCandidateEntries) cands_.clear();
  cands_.insert_or_assign(std::string(locale), std::move(shared));
  return tags;
}

const Message* Catalog::Lookup(std::string_view locale, std::string_view key, const std::string** found) const {
  // The chain's languages that have files, per thread and catalog: the chain is a pure
  // function of the locale text for a given catalog, and the languages live as long
  // as the catalog (ids are never reused, so stale entries never match).
  thread_local internal::ThreadCache<std::vector<langMsgs*>> local;
  const std::vector<langMsgs*>* langs = local.Find(id_, locale);
  std::vector<langMsgs*> computed;
  if (!langs) {
    for (const auto& tag : candidates(locale))
      if (auto it = set_.data.find(tag); it != set_.data.end()) computed.push_back(it->second.get());
    local.Put(id_, locale, computed);
    langs = &computed;
  }
  for (langMsgs* lmp : *langs) {
    langMsgs& lm = *lmp;
    std::call_once(lm.once, [&lm] {
      auto content = lm.fsys->Read(lm.file);
      if (!content) return;
      // The JSON reader refuses a whole file for one byte that is not UTF-8 (a word
      // saved in another encoding); such bytes become U+FFFD so that only the text
      // holding them shows it and the file's other messages stay.
      if (!ValidUTF8(*content)) *content = RepairUTF8(*content);
      auto doc = nlohmann::json::parse(*content, nullptr, false);
      if (doc.is_discarded()) doc = nlohmann::json::parse(MendForReader(*content), nullptr, false);
      if (doc.is_discarded() || !doc.is_object()) return;
      for (auto& [name, value] : doc.items()) {
        if (name.starts_with("@") || !value.is_string()) continue;
        auto m = parseMessage(value.get_ref<const std::string&>());
        if (m) lm.msgs.insert_or_assign(name, std::move(*m));
      }
    });
    if (auto m = lm.msgs.find(key); m != lm.msgs.end()) {
      *found = &lm.tag;
      return &m->second;
    }
  }
  return nullptr;
}

std::string Catalog::format(std::string_view locale, std::string_view key, const Args& args) const {
  const std::string* tag = nullptr;
  const Message* m = Lookup(locale, key, &tag);
  if (!m) return std::string(key);
  return m->format(locale.empty() ? std::string_view(*tag) : locale, *tag, args);
}

std::string Catalog::Format(std::string_view locale, std::string_view key, const Args& args) const {
  if (!args.empty()) return format(locale, key, args);
  {
    std::shared_lock lock(textMu_);
    if (auto it = texts_.find(TextKeyView{locale, key}); it != texts_.end()) return it->second;
  }
  std::string text = format(locale, key, args);
  std::unique_lock lock(textMu_);
  if (texts_.size() >= kTextEntries) texts_.clear();
  texts_.insert_or_assign(TextKey{std::string(locale), std::string(key)}, text);
  return text;
}

}  // namespace vesk::i18n
