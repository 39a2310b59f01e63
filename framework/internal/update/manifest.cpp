#include "framework/internal/update/manifest.h"

#include <iterator>
#include <limits>

#include "framework/base/json_fields.h"
#include "framework/base/json_strict.h"
#include "framework/base/str_util.h"
#include "framework/base/utf8.h"

namespace vesk::update {
namespace {

using json::Json;

// One changelog entry, read leniently: names match in any case, an exact name
// winning over a case-folded one; a value of the wrong type fails the entry.
bool ReadNote(const Json& e, ReleaseNote& out) {
  if (!e.is_object()) return false;
  std::string* fields[] = {&out.Version, &out.Notes};
  constexpr std::string_view kNames[] = {"version", "notes"};
  bool exact[2] = {false, false};
  for (auto it = e.begin(); it != e.end(); ++it) {
    for (size_t f = 0; f < 2; ++f) {
      bool is_exact = it.key() == kNames[f];
      if (!is_exact && (!EqualFoldAscii(it.key(), kNames[f]) || exact[f])) continue;
      if (it->is_null()) continue;
      if (!it->is_string()) return false;
      *fields[f] = it->get<std::string>();
      exact[f] = exact[f] || is_exact;
    }
  }
  return true;
}

void ReadHistory(const Json& j, ReleaseHistory& out) {
  out.clear();
  if (!j.is_array()) return;
  for (const Json& e : j) {
    ReleaseNote n;
    if (!ReadNote(e, n)) {
      out.clear();
      return;
    }
    out.push_back(std::move(n));
  }
}

// Exact-name member access for the strict records. A null leaves the field as it
// is, as the lenient records do.
class Reader {
 public:
  Reader(const Json& obj, std::string path) : obj_(obj), path_(std::move(path)) {}

  Status Object() const {
    if (!obj_.is_object()) return Failf("json: {}: want object, got {}", Where(), obj_.type_name());
    return Ok();
  }
  Status Text(std::string_view key, std::string& out) const {
    const Json* v = Find(key);
    if (!v) return Ok();
    if (!v->is_string()) return Failf("json: {}.{}: want text, got {}", Where(), key, v->type_name());
    out = v->get<std::string>();
    return Ok();
  }
  // A JSON integer in int64: 1e3 and 1.0 are written as numbers with a
  // fraction or exponent and are refused, as a size must be exact.
  Status Int64(std::string_view key, int64_t& out) const {
    const Json* v = Find(key);
    if (!v) return Ok();
    if (v->is_number_unsigned()) {
      if (v->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return Failf("json: {}.{}: number out of range", Where(), key);
      out = static_cast<int64_t>(v->get<uint64_t>());
      return Ok();
    }
    if (v->is_number_integer()) {
      out = v->get<int64_t>();
      return Ok();
    }
    return Failf("json: {}.{}: want integer, got {}", Where(), key, v->is_number() ? "fraction" : v->type_name());
  }
  template <class T, class F>
  Status List(std::string_view key, std::vector<T>& out, F read_one) const {
    const Json* v = Find(key);
    if (!v) return Ok();
    if (!v->is_array()) return Failf("json: {}.{}: want array, got {}", Where(), key, v->type_name());
    out.clear();
    out.resize(v->size());
    for (size_t i = 0; i < v->size(); ++i) {
      Reader r((*v)[i], fmt::format("{}.{}[{}]", Where(), key, i));
      RETURN_IF_ERROR(r.Object());
      RETURN_IF_ERROR(read_one(r, out[i]));
    }
    return Ok();
  }
  const Json* Find(std::string_view key) const {
    auto it = obj_.find(key);
    if (it == obj_.end() || it->is_null()) return nullptr;
    return &*it;
  }

 private:
  std::string_view Where() const { return path_.empty() ? std::string_view("manifest") : path_; }
  const Json& obj_;
  std::string path_;
};

Status ReadSignature(const Reader& r, Signature& s) {
  RETURN_IF_ERROR(r.Text("algorithm", s.Algorithm));
  return r.Text("signature", s.Signature);
}

Status ReadDelta(const Reader& r, Delta& d) {
  RETURN_IF_ERROR(r.Text("from", d.From));
  RETURN_IF_ERROR(r.Text("url", d.URL));
  RETURN_IF_ERROR(r.Int64("size", d.Size));
  RETURN_IF_ERROR(r.Text("signature", d.Signature));
  RETURN_IF_ERROR(r.Text("signature2", d.Signature2));
  return r.List("signatures", d.Signatures, ReadSignature);
}

Status ReadArchive(const Reader& r, Archive& a) {
  RETURN_IF_ERROR(r.Text("version", a.Version));
  RETURN_IF_ERROR(r.Text("url", a.URL));
  RETURN_IF_ERROR(r.Int64("size", a.Size));
  RETURN_IF_ERROR(r.Text("signature", a.Signature));
  return r.Text("signature2", a.Signature2);
}

// Steps over one JSON string starting at its opening quote; npos when it never ends.
size_t SkipString(std::string_view t, size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Steps over one JSON value without reading it (nesting is counted, never
// recursed into); npos when the text ends first.
size_t SkipValue(std::string_view t, size_t i) {
  size_t depth = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"') {
      i = SkipString(t, i);
      if (i == std::string_view::npos) return i;
      if (depth == 0) return i;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      return i;
    }
    ++i;
  }
  return depth == 0 ? i : std::string_view::npos;
}

// The JSON reader refuses invalid UTF-8 anywhere, but the changelog may hold it:
// inside the values of the top-level "changelog" members it becomes U+FFFD
// before the strict read, and everywhere else it still fails the manifest. A
// text that is not an object, or breaks off, is left for the reader to refuse.
std::string MendChangelogText(std::string_view t) {
  std::string out;
  size_t copied = 0;
  auto blank = [&](size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    return i;
  };
  size_t i = blank(0);
  if (i >= t.size() || t[i] != '{') return std::string(t);
  i = blank(i + 1);
  while (i < t.size() && t[i] == '"') {
    const size_t key_end = SkipString(t, i);
    if (key_end == std::string_view::npos) break;
    const std::string_view key = t.substr(i + 1, key_end - i - 2);
    i = blank(key_end);
    if (i >= t.size() || t[i] != ':') break;
    const size_t start = blank(i + 1);
    const size_t end = SkipValue(t, start);
    if (end == std::string_view::npos) break;
    if (key == "changelog") {
      out.append(t.substr(copied, start - copied));
      out += RepairUTF8(t.substr(start, end - start));
      copied = end;
    }
    i = blank(end);
    if (i >= t.size() || t[i] != ',') break;
    i = blank(i + 1);
  }
  out.append(t.substr(copied));
  return out;
}

void AppendBlock(std::string& out, std::string_view version, std::string_view notes) {
  fmt::format_to(std::back_inserter(out), "{}## {}\n\n{}", out.empty() ? "" : "\n\n", version, notes);
}

}  // namespace

void ReleaseHistory::UnmarshalJSON(std::string_view raw) {
  clear();
  const std::string text = RepairUTF8(raw);
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return;
  ReadHistory(j, *this);
}

Result<Manifest> ParseManifest(std::string_view text) {
  ASSIGN_OR_RETURN(Json j, json::ParseStrictText(MendChangelogText(text), {"changelog"}));
  Manifest m;
  Reader r(j, "");
  RETURN_IF_ERROR(r.Object());
  RETURN_IF_ERROR(r.Text("version", m.Version));
  RETURN_IF_ERROR(r.Text("notes", m.Notes));
  if (const Json* c = r.Find("changelog")) ReadHistory(*c, m.Changelog);
  RETURN_IF_ERROR(r.Text("date", m.Date));
  RETURN_IF_ERROR(r.Text("url", m.URL));
  RETURN_IF_ERROR(r.Int64("size", m.Size));
  RETURN_IF_ERROR(r.Text("signature", m.Signature));
  RETURN_IF_ERROR(r.Text("signature2", m.Signature2));
  RETURN_IF_ERROR(r.List("signatures", m.Signatures, ReadSignature));
  RETURN_IF_ERROR(r.List("deltas", m.Deltas, ReadDelta));
  RETURN_IF_ERROR(r.List("previous", m.Previous, ReadArchive));
  return m;
}

std::string Manifest::NotesSince(std::string_view current) const {
  if (Changelog.empty() || !internal::releaseVersion(Version)) return Notes;
  std::vector<ReleaseNote> picked;
  for (const ReleaseNote& n : Changelog) {
    if (TrimSpace(n.Notes).empty()) continue;
    if (!internal::earlierRelease(n.Version, Version)) continue;
    if (Compare(n.Version, current) <= 0) continue;
    picked.push_back(n);
  }
  if (picked.empty()) return Notes;
  std::string out;
  if (!Notes.empty()) AppendBlock(out, Version, Notes);
  for (const ReleaseNote& n : internal::recentReleaseNotes(std::move(picked))) AppendBlock(out, n.Version, n.Notes);
  return out;
}

}  // namespace vesk::update
