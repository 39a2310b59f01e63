/*
 * Orders version strings, checks their form and picks the release notes worth showing. Compare
 * drops a leading "v" and anything from '+', then orders the dotted core and, on a tie, the
 * pre-release part, both through compareFields. The validity checks are separate: Compare accepts
 * any text, so earlierRelease calls releaseVersion on the note first. FieldWalker splits the lists
 * without copying, so its views last only as long as the caller's text.
 */
#include "framework/internal/update/version.h"

#include <algorithm>

namespace vesk::update {
namespace {

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view CutPlus(std::string_view v) {
  size_t plus = v.find('+');
  return plus == std::string_view::npos ? v : v.substr(0, plus);
}

std::string_view StripV(std::string_view v) {
  if (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  return v;
}

// The field at |index| of a "."-split list; positions past the end are empty.
struct FieldWalker {
  std::string_view rest;
  bool done = false;
  // An empty list yields one empty field, and "a." yields "a" and then "", which lets callers
  // refuse stray dots. |done| is set with the last field, not after it.
  std::string_view Next() {
    if (done) return {};
    size_t dot = rest.find('.');
    if (dot == std::string_view::npos) {
      done = true;
      return rest;
    }
    std::string_view f = rest.substr(0, dot);
    rest.remove_prefix(dot + 1);
    return f;
  }
};

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

namespace internal {

// Compares digit strings of any length without converting them, so nothing overflows. Zeros in
// front are dropped, then the longer number is the larger: "0010" against "9" becomes two digits
// against one and gives 1.
int compareDecimal(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    size_t nz = s.find_first_not_of('0');
    return nz == std::string_view::npos ? std::string_view("0") : s.substr(nz);
  };
  a = strip(a);
  b = strip(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return Sign(a.compare(b));
}

int compareFields(std::string_view a, std::string_view b) {
  FieldWalker wa{a}, wb{b};
  while (!wa.done || !wb.done) {
    std::string_view fa = wa.Next();
    std::string_view fb = wb.Next();
    if (fa == fb) continue;
    // A list that ends first is lower, so "1.2" comes before "1.2.0".
    if (fa.empty()) return -1;
    if (fb.empty()) return 1;
    bool na = AllDigits(fa), nb = AllDigits(fb);
    // A numeric field ranks below one with letters: "1" comes before "beta".
    if (na != nb) return na ? -1 : 1;
    if (!na) return Sign(fa.compare(fb));
    int c = compareDecimal(fa, fb);
    // Fields such as "01" and "1" differ as text but are equal as numbers, so the walk goes on.
    if (c != 0) return c;
  }
  return 0;
}

bool versionIdentifiers(std::string_view s) {
  FieldWalker w{s};
  while (!w.done) {
    std::string_view id = w.Next();
    if (id.empty()) return false;
    for (char c : id) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
  }
  return true;
}

bool releaseVersion(std::string_view v) {
  v = StripV(v);
  std::string_view core = v;
  // '+' is cut before '-' is sought, as build text may hold a dash: "1.0+a-b" has no pre-release
  // part.
  size_t plus = v.find('+');
  if (plus != std::string_view::npos) {
    if (!versionIdentifiers(v.substr(plus + 1))) return false;
    core = v.substr(0, plus);
  }
  size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    if (!versionIdentifiers(core.substr(dash + 1))) return false;
    core = core.substr(0, dash);
  }
  // At least two numeric fields are required, so "7" is refused and "v1.2-rc.1+5" passes.
  if (core.find('.') == std::string_view::npos) return false;
  FieldWalker w{core};
  while (!w.done) {
    std::string_view f = w.Next();
    // The empty check is needed because AllDigits is true for an empty field.
    if (f.empty() || !AllDigits(f)) return false;
  }
  return true;
}

bool earlierRelease(std::string_view note, std::string_view offered) {
  if (!releaseVersion(note) || Compare(note, offered) >= 0) return false;
  // A pre-release note counts only if the offered version is a pre-release too: "1.3.0-beta" is
  // left out for "1.4.0" but kept for "1.4.0-rc".
  return CutPlus(note).find('-') == std::string_view::npos || CutPlus(offered).find('-') != std::string_view::npos;
}

std::vector<ReleaseNote> recentReleaseNotes(std::vector<ReleaseNote> notes) {
  std::stable_sort(notes.begin(), notes.end(),
                   [](const ReleaseNote& a, const ReleaseNote& b) { return Compare(a.Version, b.Version) > 0; });
  std::vector<ReleaseNote> out;
  for (auto& n : notes) {
    // After the newest-first sort, equal versions are neighbours, so looking at the last one kept
    // is enough. The sort is stable, so the first in input order wins, and "1.0+a" and "1.0+b"
    // count as equal.
    if (!out.empty() && Compare(out.back().Version, n.Version) == 0) continue;
    out.push_back(std::move(n));
    if (out.size() == 20) break;
  }
  return out;
}

}  // namespace internal

int Compare(std::string_view a, std::string_view b) {
  a = CutPlus(StripV(a));
  b = CutPlus(StripV(b));
  auto split = [](std::string_view v, std::string_view& core, std::string_view& pre) {
    size_t dash = v.find('-');
    core = v.substr(0, dash);
    pre = dash == std::string_view::npos ? std::string_view() : v.substr(dash + 1);
  };
  std::string_view ca, pa, cb, pb;
  split(a, ca, pa);
  split(b, cb, pb);
  if (int c = internal::compareFields(ca, cb); c != 0) return c;
  if (pa == pb) return 0;
  // With equal cores, the version without a pre-release part is the later one: "1.0-rc" comes
  // before "1.0".
  if (pa.empty()) return 1;
  if (pb.empty()) return -1;
  return internal::compareFields(pa, pb);
}

}  // namespace vesk::update
