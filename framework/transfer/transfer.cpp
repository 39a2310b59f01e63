#include "framework/transfer/transfer.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "framework/base/misuse.h"
#include "framework/base/quote.h"
#include "framework/base/str_util.h"

namespace vesk::transfer {

struct Representation::value {
  std::once_flag once;
  Provider provider;
  std::string bytes;
  std::optional<Error> err;
};

namespace {

bool IsSlash(char c) { return c == '/' || c == '\\'; }

bool IsListFormat(std::string_view f) { return f == kTextPlain || f == kURIList || f == kFileList; }

Error Panicked(std::string_view what) {
  return Error::WithText(ErrProviderPanicked(), fmt::format("{}: {}", ErrProviderPanicked().Message(), what));
}

// Bytes that stay as they are in a file URL's path.
bool KeepInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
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

std::optional<std::string> PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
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

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    // CR LF counts as one line break.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return out;
}

vesk::Result<std::string> ReadValue(Representation::value& v, const std::string& format) {
  (void)format;
  std::call_once(v.once, [&] {
    if (!v.provider) return;
    try {
      auto r = v.provider();
      if (r) {
        v.bytes = std::move(*r);
      } else {
        v.err = r.error();
      }
    } catch (const std::exception& e) {
      v.err = Panicked(e.what());
    } catch (...) {
      v.err = Panicked("unknown exception");
    }
  });
  if (v.err) return Fail(*v.err);
  return v.bytes;
}

}  // namespace

const Error& ErrRepresentationUnavailable() {
  static const Error* e = new Error("transfer: representation unavailable");
  return *e;
}

const Error& ErrProviderPanicked() {
  static const Error* e = new Error("transfer: provider panicked");
  return *e;
}

bool Is(const Error& e, const Error& sentinel) {
  for (const Error* level = &e; level; level = level->Cause()) {
    if (*level == sentinel) return true;
  }
  return false;
}

bool validateFormat(std::string_view format) {
  return !format.empty() && format.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

Representation Bytes(std::string_view format, std::string_view bytes) {
  if (!validateFormat(format)) throw Misuse("transfer: invalid format");
  Representation r;
  r.format_ = std::string(format);
  r.value_ = std::make_shared<Representation::value>();
  r.value_->bytes = std::string(bytes);
  return r;
}

Representation Lazy(std::string_view format, Provider provider) {
  if (!validateFormat(format)) throw Misuse("transfer: invalid format");
  if (!provider) throw Misuse("transfer: nil provider");
  Representation r;
  r.format_ = std::string(format);
  r.value_ = std::make_shared<Representation::value>();
  r.value_->provider = std::move(provider);
  return r;
}

Item NewItem(std::vector<Representation> reps) {
  for (size_t i = 0; i < reps.size(); ++i) {
    bool repeated = false;
    for (size_t j = 0; j < i; ++j) repeated = repeated || reps[j].format_ == reps[i].format_;
    if (!reps[i].value_ || repeated) throw Misuse("transfer: invalid or duplicate representation");
  }
  Item item;
  item.reps_ = std::move(reps);
  return item;
}

std::vector<Format> Item::Formats() const {
  std::vector<Format> out;
  out.reserve(reps_.size());
  for (const auto& r : reps_) out.push_back(r.format_);
  return out;
}

vesk::Result<std::string> Item::Read(std::string_view format) const {
  for (const auto& r : reps_) {
    if (r.format_ == format) return ReadValue(*r.value_, r.format_);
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
      if (std::find(out.begin(), out.end(), r.format_) == out.end()) out.push_back(r.format_);
    }
  }
  return out;
}

vesk::Result<std::string> Data::Read(std::string_view format) const {
  const bool all = IsListFormat(format);
  const std::string_view sep = (format == kURIList || format == kFileList) ? "\r\n" : "\n";
  std::string out;
  bool any = false;
  for (const Item& item : items_) {
    auto it = std::find_if(item.reps_.begin(), item.reps_.end(), [&](const auto& r) { return r.format_ == format; });
    if (it == item.reps_.end()) continue;
    ASSIGN_OR_RETURN(std::string piece, ReadValue(*it->value_, it->format_));
    if (any) out += sep;
    out += piece;
    any = true;
    if (!all) break;
  }
  if (!any) return Fail(ErrRepresentationUnavailable());
  return out;
}

vesk::Result<std::vector<std::string>> Data::URLs() const {
  ASSIGN_OR_RETURN(std::string text, Read(kURIList));
  std::vector<std::string> out;
  for (std::string_view line : Lines(text)) {
    line = TrimSpace(line);
    if (line.empty() || line.starts_with('#')) continue;
    out.emplace_back(line);
  }
  return out;
}

vesk::Result<std::vector<std::string>> Data::Files(PathStyle style) const {
  std::vector<std::string> lines;
  auto list = Read(kFileList);
  if (list) {
    for (std::string_view line : Lines(*list)) lines.emplace_back(line);
  } else if (Is(list.error(), ErrRepresentationUnavailable())) {
    ASSIGN_OR_RETURN(lines, URLs());
  } else {
    return Fail(list.error());
  }
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (auto path = localFilePath(line, style)) out.push_back(std::move(*path));
  }
  return out;
}

vesk::Result<Data> Data::Materialize(const std::vector<Format>& formats) const {
  std::vector<Item> items;
  for (const Item& item : items_) {
    std::vector<Representation> kept;
    for (const auto& r : item.reps_) {
      if (std::find(formats.begin(), formats.end(), r.format_) == formats.end()) continue;
      ASSIGN_OR_RETURN(std::string bytes, ReadValue(*r.value_, r.format_));
      kept.push_back(Bytes(r.format_, bytes));
    }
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
      fresh.value_ = std::make_shared<Representation::value>();
      if (r.value_->provider) {
        fresh.value_->provider = r.value_->provider;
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
  if (p.size() >= 3 && letter(p[0]) && p[1] == ':' && IsSlash(p[2])) return true;
  if (p.size() < 2 || !IsSlash(p[0]) || !IsSlash(p[1])) return false;
  // Device paths: \\.\ and \\?\ followed by a name.
  if (p.size() > 4 && (p[2] == '.' || p[2] == '?') && IsSlash(p[3])) return true;
  // UNC: \\host\share
  size_t host_end = 2;
  while (host_end < p.size() && !IsSlash(p[host_end])) ++host_end;
  if (host_end == 2 || host_end >= p.size()) return false;
  size_t share = host_end + 1;
  return share < p.size() && !IsSlash(p[share]);
}

std::optional<std::string> fileURL(std::string_view path, PathStyle style) {
  if (path.find('\0') != std::string_view::npos || !isAbsolute(path, style)) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  out.reserve(out.size() + path.size() + 8);
  if (style == PathStyle::kWindows && !IsSlash(path[0])) out.push_back('/');
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (style == PathStyle::kWindows && c == '\\') c = '/';
    if (KeepInPath(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> localFilePath(std::string_view url, PathStyle style) {
  for (char c : url) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return std::nullopt;
  }
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || !ValidScheme(url.substr(0, colon))) return std::nullopt;
  if (!EqualFoldAscii(url.substr(0, colon), "file")) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  // No query and no fragment, not even empty ones.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string_view raw_path = rest;
  if (rest.starts_with("//")) {
    size_t end = rest.find('/', 2);
    std::string_view authority = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    auto host = PercentDecode(authority);
    if (!host || !(host->empty() || EqualFoldAscii(*host, "localhost"))) return std::nullopt;
    raw_path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  auto path = PercentDecode(raw_path);
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  if (style == PathStyle::kPOSIX) {
    if (!isAbsolute(*path, style)) return std::nullopt;
    return path;
  }
  std::string p = std::move(*path);
  if (p.size() > 3 && p[0] == '/' && p[2] == ':') p.erase(0, 1);
  std::replace(p.begin(), p.end(), '/', '\\');
  if (!isAbsolute(p, style)) return std::nullopt;
  return p;
}

vesk::Result<Data> FileData(const std::vector<std::string>& paths, PathStyle style) {
  std::vector<Item> items;
  items.reserve(paths.size());
  for (const std::string& p : paths) {
    auto url = fileURL(p, style);
    if (!url) return Failf("transfer: file path must be absolute: {}", Quote(p));
    items.push_back(NewItem({Bytes(kFileList, *url), Bytes(kURIList, *url)}));
  }
  return New(std::move(items));
}

Operation Allowed(Operation op) {
  if (op == 0) return kCopy;
  return op & (kCopy | kMove);
}

Operation Negotiate(const Offer& offer, const DropOptions& options) {
  Operation both = offer.Operations & options.Operations;
  if ((offer.Suggested == kCopy || offer.Suggested == kMove) && (offer.Suggested & both)) return offer.Suggested;
  if (both & kCopy) return kCopy;
  return kNone;
}

}  // namespace vesk::transfer
