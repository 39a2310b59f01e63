// Folds server-sent genre names (any bytes: blanks, case and width variants,
// invalid UTF-8, names outside the catalogue) into genre cards and sorts them
// both ways. Whatever a server sends, every card has a key of its own, no
// blank name gets a card, no count exceeds the titles seen, and a sort is a
// reordering of the same cards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/internal/app/state.h"
#include "framework/base/str_util.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= s.size()) {
    const size_t end = std::min(s.find(sep, at), s.size());
    out.emplace_back(s.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Lines before the first empty line are genre names; each later line is one
  // title whose genres are separated by '|'.
  const size_t split = in.find("\n\n");
  const std::string_view genre_part = in.substr(0, split);
  const std::string_view title_part = split == std::string_view::npos ? std::string_view() : in.substr(split + 2);

  orvan::emby::ItemList genres, titles;
  for (std::string& name : Split(genre_part, '\n')) {
    orvan::emby::BaseItem g;
    g.Name = std::move(name);
    genres.push_back(std::move(g));
  }
  if (!title_part.empty()) {
    int n = 0;
    for (const std::string& line : Split(title_part, '\n')) {
      orvan::emby::BaseItem t;
      t.ID = fmt::format("t{}", n++);
      t.Genres = Split(line, '|');
      t.BackdropImageTags = {"b"};
      titles.push_back(std::move(t));
    }
  }

  const auto cards = orvan::app::buildGenreCards(nullptr, genres, titles);
  std::set<std::string> keys;
  for (const auto& c : cards) {
    Check(!c.Key.empty());
    Check(keys.insert(c.Key).second);
    Check(c.Count >= 0 && c.Count <= static_cast<int64_t>(titles.size()));
    Check(!c.RawNames.empty());
    for (const auto& raw : c.RawNames) Check(!vesk::TrimSpace(raw).empty());
    Check(c.BackdropURL.empty());
  }
  for (const char* mode : {"alpha", "popular"}) {
    for (bool zh : {false, true}) {
      const auto sorted = orvan::app::sortGenreCards(cards, mode, zh);
      Check(sorted.size() == cards.size());
      std::set<std::string> again;
      for (const auto& c : sorted) again.insert(c.Key);
      Check(again == keys);
    }
  }
  return 0;
}
