/*
 * Builds, reads and converts the payloads of clipboard and drag, and turns local paths into file
 * URLs and back. Bytes and Lazy make a representation over a shared value record, NewItem checks a
 * set of them, and New gathers items into Data. Reading a format goes through Fill, which runs a
 * provider under a once flag and keeps its bytes or its error for later readers. FileData writes
 * paths with fileURL, and Data::Files brings them back through eachLine and localFilePath. Allowed
 * and Negotiate stand apart and settle an operation from bit masks.
 */
#include "framework/transfer/transfer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <mutex>


#include "framework/base/misuse.h"
#include "framework/base/quote.h"
#include "framework/base/str_util.h"

namespace vesk::transfer {

// What only a provider's value needs lives apart: the fixed bytes of a large
// file list stay small records.
struct lazyValue {
  // Set once the provider has returned or thrown, since Fill catches exceptions; a failed provider
  // is not tried again for this record.
  std::once_flag once;
  Provider provider;
  std::optional<Error> err;
};

// bytes is written at construction or inside Fill's call_once and stays unchanged after that, so
// pointers to it hold while the record lives.
struct Representation::value {
  std::string bytes;
  std::unique_ptr<lazyValue> lazy;  // null for fixed bytes
};

namespace {

// The formats with a meaning here are shared rather than copied per item.
std::shared_ptr<const Format> FormatRef(std::string_view f) {
  // Allocated once and not freed, so the list outlasts static destruction at exit. Another format
  // gets a record of its own; lookups compare the text and not the pointer, so both kinds behave
  // alike.
  static const auto* known = new std::vector<std::shared_ptr<const Format>>{
      std::make_shared<const Format>(kTextPlain), std::make_shared<const Format>(kURIList),
      std::make_shared<const Format>(kFileList), std::make_shared<const Format>(kDragSession)};
  for (const auto& k : *known) {
    if (*k == f) return k;
  }
  return std::make_shared<const Format>(f);
}

bool IsSlash(char c) { return c == '/' || c == '\\'; }

bool IsListFormat(std::string_view f) { return f == kTextPlain || f == kURIList || f == kFileList; }

Error Panicked(std::string_view what) {
  return Error::WithText(ErrProviderPanicked(), fmt::format("{}: {}", ErrProviderPanicked().Message(), what));
}

// Bytes that stay as they are in a file URL's path.
bool KeepInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // '%' is absent, so a literal percent sign is written as %25 and comes back unchanged from
  // PercentDecode. The backslash is absent too: in a POSIX path it is an ordinary byte and becomes
  // %5C.
  switch (c) {
    case '-': case '_': case '.': case '~': case '$': case '&': case '+': case ',': case '/': case ':': case ';':
    case '=': case '@':
      return true;
    default:
      return false;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that make a text no file URL: control bytes, and "?" and "#" (a query or
// a fragment, even an empty one).
const std::array<bool, 256>& RefusedInURL() {
  static const std::array<bool, 256> t = [] {
    std::array<bool, 256> r{};
    for (int c = 0; c < 0x20; ++c) r[static_cast<size_t>(c)] = true;
    r[0x7f] = r['?'] = r['#'] = true;
    return r;
  }();
  return t;
}

const std::array<int8_t, 256>& HexTable() {
  static const std::array<int8_t, 256> t = [] {
    std::array<int8_t, 256> r;
    r.fill(-1);
    for (int c = 0; c < 256; ++c) r[static_cast<size_t>(c)] = static_cast<int8_t>(HexValue(static_cast<char>(c)));
    return r;
  }();
  return t;
}

// Room on the stack for a short path or URL being made.
constexpr size_t kScratch = 2048;

// Bytes PercentDecode must look at: the refused ones and "%".
const std::array<bool, 256>& SpecialInURL() {
  static const std::array<bool, 256> t = [] {
    std::array<bool, 256> r = RefusedInURL();
    r['%'] = true;
    return r;
  }();
  return t;
}

// Decodes %XX escapes in one pass, refusing what RefusedInURL names, malformed
// escapes and "%00" (no name of a host or a file holds a NUL).
std::optional<std::string> PercentDecode(std::string_view s) {
  const auto& special = SpecialInURL();
  const auto& hex = HexTable();
  bool ok = true;
  // The output is at most as long as the input, because an escape turns three bytes into one, so a
  // buffer of s.size() bytes is enough.
  auto decode = [&](char* buf) -> size_t {
    char* w = buf;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
      unsigned char c = *p;
      // One lookup for the common byte, which is copied as it is.
      if (!special[c]) {
        *w++ = static_cast<char>(c);
        ++p;
        continue;
      }
      // A refused byte leaves hi at -1, and so does a '%' with fewer than two bytes after it, so
      // p[1] and p[2] are read only inside the text. "%41" gives hi 4 and lo 1, thus 4 * 16 + 1 =
      // 65, 'A'. "%4" and "%G1" fail with lo at -1, and "%00" fails because both digits are zero.
      int hi = c == '%' && end - p >= 3 ? hex[p[1]] : -1, lo = hi >= 0 ? hex[p[2]] : -1;
      if (lo < 0 || (hi | lo) == 0) {
        ok = false;
        return 0;
      }
      *w++ = static_cast<char>(hi * 16 + lo);
      p += 3;
    }
    return static_cast<size_t>(w - buf);
  };
  // Decoded on the stack and kept at its exact size when short, as paths are.
  std::string out;
  if (s.size() <= kScratch) {
    char buf[kScratch];
    size_t n = decode(buf);
    if (ok) out.assign(buf, n);
  } else {
    // The callback's return value becomes the string's length, and the buffer is not zero-filled
    // first.
    out.resize_and_overwrite(s.size(), [&](char* buf, size_t) { return decode(buf); });
  }
  if (!ok) return std::nullopt;
  return out;
}

bool ValidScheme(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(s[0])) return false;
  for (char c : s) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Runs the provider the first time; the stored bytes, or null on an error.
const std::string* Fill(Representation::value& v) {
  // Fixed bytes never change: no guard needed.
  if (!v.lazy) return &v.bytes;
  lazyValue& l = *v.lazy;
  // Exceptions are caught inside the callable: one that escaped would leave the flag unset, and
  // the next reader would run the provider again. Concurrent readers block here until the first is
  // done, then see its bytes or its error.
  std::call_once(l.once, [&] {
    try {
      auto r = l.provider();
      if (r) {
        v.bytes = std::move(*r);
      } else {
        l.err = r.error();
      }
    } catch (const std::exception& e) {
      l.err = Panicked(e.what());
    } catch (...) {
      l.err = Panicked("unknown exception");
    }
  });
  return l.err ? nullptr : &v.bytes;
}

vesk::Result<std::string> ReadValue(Representation::value& v) {
  const std::string* bytes = Fill(v);
  // Fill returns null only for a lazy record with a stored error, so both dereferences hold.
  if (!bytes) return Fail(*v.lazy->err);
  return *bytes;
}

}  // namespace

// Every line of |format| across the offering items, as Data::Read would join
// them (a line break between pieces), without building the joined text.
template <typename F>
Status Data::eachLine(std::string_view format, F&& fn) const {
  // Tells an item that offers empty text, which gives one empty line, from no offering item at
  // all, which is an error.
  bool any = false;
  for (const Item& item : items_) {
    auto it = std::find_if(item.reps_.begin(), item.reps_.end(), [&](const auto& r) { return *r.format_ == format; });
    if (it == item.reps_.end()) continue;
    const std::string* piece = Fill(*it->value_);
    if (!piece) return Fail(*it->value_->lazy->err);
    any = true;
    std::string_view text = *piece;
    size_t start = 0;
    while (true) {
      // What follows the last line feed is a line too, even when empty: "a\r\nb\n" gives "a", "b"
      // and "". The views passed to fn point into the stored bytes, so a caller that keeps a line
      // must copy it.
      const void* hit = std::memchr(text.data() + start, '\n', text.size() - start);
      if (!hit) {
        fn(text.substr(start));
        break;
      }
      size_t lf = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
      std::string_view line = text.substr(start, lf - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      fn(line);
      start = lf + 1;
    }
  }
  if (!any) return Fail(ErrRepresentationUnavailable());
  return Ok();
}

const Error& ErrRepresentationUnavailable() {
  static const Error* e = new Error("transfer: representation unavailable");
  return *e;
}

const Error& ErrProviderPanicked() {
  static const Error* e = new Error("transfer: provider panicked");
  return *e;
}

bool Is(const Error& e, const Error& sentinel) {
  // Starts with the error itself and follows its causes, so a match at any depth counts.
  for (const Error* level = &e; level; level = level->Cause()) {
    if (*level == sentinel) return true;
  }
  return false;
}

bool validateFormat(std::string_view format) {
  if (format.empty()) return false;
  for (char c : format) {
    if (c == '\0' || c == '\r' || c == '\n') return false;
  }
  return true;
}

Representation Bytes(std::string_view format, std::string_view bytes) {
  if (!validateFormat(format)) throw Misuse("transfer: invalid format");
  Representation r;
  r.format_ = FormatRef(format);
  r.value_ = std::make_shared<Representation::value>();
  // Copies the text, so the caller's buffer may go away afterwards. lazy stays null, which is how
  // Fill and Snapshot tell fixed bytes from a provider's.
  r.value_->bytes = std::string(bytes);
  return r;
}

Representation Lazy(std::string_view format, Provider provider) {
  if (!validateFormat(format)) throw Misuse("transfer: invalid format");
  // Without this test an empty std::function would fail only at the first read, where Fill would
  // catch std::bad_function_call and report a panicked provider.
  if (!provider) throw Misuse("transfer: nil provider");
  Representation r;
  r.format_ = FormatRef(format);
  r.value_ = std::make_shared<Representation::value>();
  r.value_->lazy = std::make_unique<lazyValue>();
  r.value_->lazy->provider = std::move(provider);
  return r;
}

Item NewItem(std::vector<Representation> reps) {
  for (size_t i = 0; i < reps.size(); ++i) {
    // A default-made representation has no format to compare either.
    bool refused = !reps[i].value_ || !reps[i].format_;
    // The earlier entries have passed the null check, so reps[j].format_ can be dereferenced.
    // Formats "a", "b", "a" are refused at i = 2, j = 0. Item and Data later dereference both
    // pointers without testing them and rely on this.
    for (size_t j = 0; j < i && !refused; ++j) refused = *reps[j].format_ == *reps[i].format_;
    if (refused) throw Misuse("transfer: invalid or duplicate representation");
  }
  Item item;
  item.reps_ = std::move(reps);
  return item;
}

std::vector<Format> Item::Formats() const {
  std::vector<Format> out;
  out.reserve(reps_.size());
  for (const auto& r : reps_) out.push_back(*r.format_);
  return out;
}

vesk::Result<std::string> Item::Read(std::string_view format) const {
  for (const auto& r : reps_) {
    if (*r.format_ == format) return ReadValue(*r.value_);
  }
  return Fail(ErrRepresentationUnavailable());
}

Data New(std::vector<Item> items) {
  Data d;
  d.items_ = std::move(items);
  return d;
}

Data TextData(std::string_view text) { return New({NewItem({Bytes(kTextPlain, text)})}); }

std::vector<Format> Data::Formats() const {
  std::vector<Format> out;
  for (const Item& item : items_) {
    for (const auto& r : item.reps_) {
      if (std::find(out.begin(), out.end(), *r.format_) == out.end()) out.push_back(*r.format_);
    }
  }
  return out;
}

vesk::Result<std::string> Data::Read(std::string_view format) const {
  const bool all = IsListFormat(format);
  // Two text items "a" and "b" read as "a\nb", two list entries as "a\r\nb".
  const std::string_view sep = (format == kURIList || format == kFileList) ? "\r\n" : "\n";
  std::vector<const std::string*> pieces;
  size_t total = 0;
  for (const Item& item : items_) {
    auto it = std::find_if(item.reps_.begin(), item.reps_.end(), [&](const auto& r) { return *r.format_ == format; });
    if (it == item.reps_.end()) continue;
    const std::string* piece = Fill(*it->value_);
    if (!piece) return Fail(*it->value_->lazy->err);
    // Pointers suffice until the join: this Data holds the value records, and filled bytes no
    // longer change.
    pieces.push_back(piece);
    total += piece->size() + sep.size();
    // For other formats the providers of later items are not run.
    if (!all) break;
  }
  if (pieces.empty()) return Fail(ErrRepresentationUnavailable());
  std::string out;
  out.reserve(total);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += sep;
    out += *pieces[i];
  }
  return out;
}

vesk::Result<std::vector<std::string>> Data::URLs() const {
  std::vector<std::string> out;
  RETURN_IF_ERROR(eachLine(kURIList, [&](std::string_view line) {
    // Trimming comes first, so an indented comment or a line of blanks is dropped as well.
    line = TrimSpace(line);
    if (!line.empty() && !line.starts_with('#')) out.emplace_back(line);
  }));
  return out;
}

vesk::Result<std::vector<std::string>> Data::Files(PathStyle style) const {
  std::vector<std::string> out;
  // Mostly one path per item: spares the copies of a growing list.
  out.reserve(items_.size());
  auto take = [&](std::string_view line) {
    // An entry that is no file URL, or not absolute in this style, is left out without an error.
    if (auto path = localFilePath(line, style)) out.push_back(std::move(*path));
  };
  Status list = eachLine(kFileList, take);
  // A file list that is present but yields no usable path still counts, and the result is empty;
  // the URI list is tried only when the file list is unavailable.
  if (list) return out;
  if (!Is(list.error(), ErrRepresentationUnavailable())) return Fail(list.error());
  // A later item's provider may itself fail with the unavailable error after earlier items have
  // added paths; those must not mix with the URI list's.
  out.clear();
  RETURN_IF_ERROR(eachLine(kURIList, [&](std::string_view line) {
    line = TrimSpace(line);
    if (!line.empty() && !line.starts_with('#')) take(line);
  }));
  return out;
}

vesk::Result<Data> Data::Materialize(const std::vector<Format>& formats) const {
  std::vector<Item> items;
  for (const Item& item : items_) {
    std::vector<Representation> kept;
    for (const auto& r : item.reps_) {
      if (std::find(formats.begin(), formats.end(), *r.format_) == formats.end()) continue;
      // One failing provider ends the whole call, with no partial payload.
      ASSIGN_OR_RETURN(std::string bytes, ReadValue(*r.value_));
      kept.push_back(Bytes(*r.format_, bytes));
    }
    // Items with none of the wanted formats are dropped, so an item's position may differ from the
    // original's.
    if (!kept.empty()) items.push_back(NewItem(std::move(kept)));
  }
  if (items.empty()) return Fail(ErrRepresentationUnavailable());
  return New(std::move(items));
}

Data Data::Snapshot() const {
  std::vector<Item> items;
  items.reserve(items_.size());
  for (const Item& item : items_) {
    Item copy;
    for (const auto& r : item.reps_) {
      Representation fresh;
      fresh.format_ = r.format_;
      // A new record brings a new once flag. The provider is copied and not called here, even if
      // the original has already run. Representations that shared a record, as FileData's two do,
      // get one each.
      fresh.value_ = std::make_shared<Representation::value>();
      if (r.value_->lazy) {
        fresh.value_->lazy = std::make_unique<lazyValue>();
        fresh.value_->lazy->provider = r.value_->lazy->provider;
      } else {
        fresh.value_->bytes = r.value_->bytes;
      }
      copy.reps_.push_back(std::move(fresh));
    }
    items.push_back(std::move(copy));
  }
  return New(std::move(items));
}

bool isAbsolute(std::string_view p, PathStyle style) {
  if (style == PathStyle::kPOSIX) return p.starts_with('/');
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // "C:\a" and "C:/a" pass. "C:a" does not, as it depends on the drive's current directory.
  if (p.size() >= 3 && letter(p[0]) && p[1] == ':' && IsSlash(p[2])) return true;
  if (p.size() < 2 || !IsSlash(p[0]) || !IsSlash(p[1])) return false;
  // Device paths: \\.\ and \\?\ followed by a name.
  if (p.size() > 4 && (p[2] == '.' || p[2] == '?') && IsSlash(p[3])) return true;
  // UNC: \\host\share
  size_t host_end = 2;
  while (host_end < p.size() && !IsSlash(p[host_end])) ++host_end;
  // The host must be non-empty and end at a slash, so "\\srv" alone fails. For "\\srv\d" host_end
  // is 5, and the share starts at index 6.
  if (host_end == 2 || host_end >= p.size()) return false;
  size_t share = host_end + 1;
  return share < p.size() && !IsSlash(p[share]);
}

namespace {

// Per byte: the up to three bytes it becomes in a file URL's path, and how many.
struct escapeTable {
  std::array<uint32_t, 256> bytes;
  std::array<uint8_t, 256> len;
};

escapeTable MakeEscapes(bool windows) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  escapeTable t{};
  for (int i = 0; i < 256; ++i) {
    auto c = static_cast<unsigned char>(i);
    // Folded before the lookup, so both Windows separators give the same URL.
    if (windows && c == '\\') c = '/';
    char out[4] = {0, 0, 0, 0};
    if (KeepInPath(c)) {
      out[0] = static_cast<char>(c);
      t.len[static_cast<size_t>(i)] = 1;
    } else {
      out[0] = '%';
      out[1] = kHex[c >> 4];
      out[2] = kHex[c & 15];
      t.len[static_cast<size_t>(i)] = 3;
    }
    // Storing and loading the entry with memcpy keeps the characters in text order on any byte
    // order.
    std::memcpy(&t.bytes[static_cast<size_t>(i)], out, 4);
  }
  return t;
}

}  // namespace

std::optional<std::string> fileURL(std::string_view path, PathStyle style) {
  // PercentDecode refuses "%00", so a URL made from a path with a NUL could not be read back.
  if (path.find('\0') != std::string_view::npos || !isAbsolute(path, style)) return std::nullopt;
  static const escapeTable kPOSIX = MakeEscapes(false), kWindows = MakeEscapes(true);
  bool windows = style == PathStyle::kWindows;
  const escapeTable& t = windows ? kWindows : kPOSIX;
  // Every byte writes four and keeps what it needs: no branch per byte.
  auto write = [&](char* buf) {
    char* p = buf;
    std::memcpy(p, "file://", 7);
    p += 7;
    if (windows && !IsSlash(path[0])) *p++ = '/';
    for (char ch : path) {
      auto c = static_cast<unsigned char>(ch);
      std::memcpy(p, &t.bytes[c], 4);
      p += t.len[c];
    }
    return static_cast<size_t>(p - buf);
  };
  const size_t most = 8 + path.size() * 3 + 4;
  // The URL is kept at its exact size: a list of thousands of paths would
  // otherwise hold three times its bytes.
  if (most <= kScratch) {
    char buf[kScratch];
    return std::string(buf, write(buf));
  }
  std::string out;
  out.resize_and_overwrite(most, [&](char* buf, size_t) { return write(buf); });
  out.shrink_to_fit();
  return out;
}

std::optional<std::string> localFilePath(std::string_view url, PathStyle style) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || !ValidScheme(url.substr(0, colon))) return std::nullopt;
  // A plain Windows path such as "C:\a" gets this far with the scheme "C" and is turned away here.
  if (!EqualFoldAscii(url.substr(0, colon), "file")) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  std::string_view raw_path = rest;
  if (rest.starts_with("//")) {
    size_t end = rest.find('/', 2);
    std::string_view authority = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    // The path's bytes are checked while it is decoded; the rest before it here.
    for (char c : url.substr(0, colon + 1 + (end == std::string_view::npos ? rest.size() : end))) {
      if (RefusedInURL()[static_cast<unsigned char>(c)]) return std::nullopt;
    }
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    auto host = PercentDecode(authority);
    if (!host || !(host->empty() || EqualFoldAscii(*host, "localhost"))) return std::nullopt;
    raw_path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  auto path = PercentDecode(raw_path);
  if (!path) return std::nullopt;
  if (style == PathStyle::kPOSIX) {
    if (!isAbsolute(*path, style)) return std::nullopt;
    return path;
  }
  std::string p = std::move(*path);
  // Takes off the slash that fileURL put before the drive, so "/C:/a" becomes "C:/a" and then
  // "C:\a". It must happen before isAbsolute, which would refuse the path with the slash in front.
  if (p.size() > 3 && p[0] == '/' && p[2] == ':') p.erase(0, 1);
  std::replace(p.begin(), p.end(), '/', '\\');
  if (!isAbsolute(p, style)) return std::nullopt;
  return p;
}

vesk::Result<Data> FileData(const std::vector<std::string>& paths, PathStyle style) {
  std::vector<Item> items;
  items.reserve(paths.size());
  const std::shared_ptr<const Format> file_list = FormatRef(kFileList), uri_list = FormatRef(kURIList);
  for (const std::string& p : paths) {
    auto url = fileURL(p, style);
    // One unusable path fails the whole call, so a caller does not get a shorter list unnoticed.
    if (!url) return Failf("transfer: file path must be absolute: {}", Quote(p));
    // Both formats hold the same fixed bytes: one value record serves them.
    Representation list;
    list.format_ = file_list;
    list.value_ = std::make_shared<Representation::value>();
    list.value_->bytes = std::move(*url);
    Representation uris;
    uris.format_ = uri_list;
    uris.value_ = list.value_;
    // Filled directly and not through NewItem, so the code here must itself keep the formats
    // distinct and both pointers set.
    Item item;
    item.reps_.reserve(2);
    item.reps_.push_back(std::move(list));
    item.reps_.push_back(std::move(uris));
    items.push_back(std::move(item));
  }
  return New(std::move(items));
}

Operation Allowed(Operation op) {
  // Only a plain 0 means copy. Bits that mask away do not: 4 gives 0, and 6 gives 2, move.
  if (op == 0) return kCopy;
  return op & (kCopy | kMove);
}

Operation Negotiate(const Offer& offer, const DropOptions& options) {
  Operation both = offer.Operations & options.Operations;
  // A suggestion counts only when it is a single operation that both sides allow. Otherwise copy
  // is the one fallback: with both sides at 3 and no suggestion the result is 1, and with only
  // move in common it is 0, so a move has to be suggested.
  if ((offer.Suggested == kCopy || offer.Suggested == kMove) && (offer.Suggested & both)) return offer.Suggested;
  if (both & kCopy) return kCopy;
  return kNone;
}

}  // namespace vesk::transfer
