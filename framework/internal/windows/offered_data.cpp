/*
 * Turns a drag source's native formats into an offer of MIME types plus a table of the native id
 * to read each from. Enumerated entries and then a fixed set of probed ids go through the same
 * consider step, which also picks up the session marker. File paths are fetched last, once it is
 * known whether the drag is this process's own. Stream and block reads are held to kReadLimit.
 */
#include "framework/internal/windows/offered_data.h"

#include <algorithm>
#include <array>

namespace vesk::windows {

namespace {

constexpr std::string_view kURIList = "text/uri-list";

bool listedFormat(std::string_view mime) {
  if (mime.empty() || mime.starts_with(kLengthPrefix)) return false;
  // The explicit length keeps the leading NUL in the set; without it the literal would end there
  // and nothing would be refused.
  return mime.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

void appendOnce(std::vector<transfer::Format>& list, std::string_view mime) {
  if (std::find(list.begin(), list.end(), mime) == list.end()) list.emplace_back(mime);
}

struct offerBuilder {
  formatRegistry& reg;
  offerReader& src;
  oleOfferResult& out;
  bool own = false;

  void consider(uint16_t id) {
    const std::string mime = oleFormat(reg, id);
    if (!listedFormat(mime)) return;
    auto& drag = out.drag;
    if (mime == kDragSession) {
      // The marker's presence is enough, even if its bytes cannot be read. It is not listed as a
      // format.
      own = true;
      if (auto token = src.Bytes(id)) {
        std::string s = std::move(*token);
        while (!s.empty() && s.back() == '\0') s.pop_back();
        drag.Session = std::move(s);
      }
      return;
    }
    appendOnce(drag.Offer.Formats, mime);
    auto it = out.formats.find(mime);
    // Other types take the latest id. For image/png the registered PNG format replaces any id and
    // kCFDIBV5 replaces only kCFDIB, so the result does not depend on the order in which these
    // three arrive.
    if (mime != "image/png" || it == out.formats.end()) {
      out.formats[mime] = id;
    } else if (id == reg.Register(kPNGFormat) || (id == kCFDIBV5 && it->second == kCFDIB)) {
      it->second = id;
    }
    if (mime == kFileListType) {
      drag.HasFiles = true;
      out.formats[std::string(kURIList)] = id;
      appendOnce(drag.Offer.Formats, kURIList);
    }
  }
};

}  // namespace

oleOfferResult oleOffer(formatRegistry& reg, offerReader& src, uint32_t effects, uint32_t keys) {
  oleOfferResult out;
  auto& offer = out.drag.Offer;
  offer.Operations = static_cast<transfer::Operation>(effects & 3);
  offer.Suggested = (keys & kMKControl) ? transfer::kCopy : (keys & kMKShift) ? transfer::kMove : transfer::kNone;
  offerBuilder b{reg, src, out, src.Own()};
  if (src.Enumerate()) {
    for (int i = 0; i < kMaxOfferedFormats; ++i) {
      auto e = src.Next();
      if (!e) break;
      if (e->aspect != kAspectContent || e->index != -1 || (e->tymed & (kTymedHGlobal | kTymedIStream)) == 0) continue;
      // Checked before narrowing to 16 bits, where 0x1000D would turn into 13.
      if (e->id == 0 || e->id > 0xFFFF) continue;
      b.consider(static_cast<uint16_t>(e->id));
    }
  }
  // Asked after the enumeration so these decide the final table whatever the
  // enumerator claimed.
  const std::array<uint32_t, 8> probe = {kCFUnicodeText,
                                         kCFHDrop,
                                         reg.Register(kHTMLFormat),
                                         reg.Register(kPNGFormat),
                                         kCFDIBV5,
                                         kCFDIB,
                                         reg.Register(kURLFormat),
                                         reg.Register(kDragSession)};
  for (uint32_t id : probe) {
    if (id == 0 || id > 0xFFFF || !src.Offers(id)) continue;
    b.consider(static_cast<uint16_t>(id));
  }
  // Drags from this process show their files only at the drop.
  if (out.drag.HasFiles && !b.own) {
    if (auto paths = src.Paths(); paths && !paths->empty()) offer.Files = std::move(*paths);
  }
  return out;
}

Result<std::string> readDragStream(dragStream& s) {
  if (!s.Rewind()) return Fail(Error("vesk: cannot seek drag stream"));
  std::string out;
  std::string buf(kStreamChunk, '\0');
  for (;;) {
    uint32_t got = 0;
    const int32_t hr = s.Read(buf.data(), static_cast<uint32_t>(buf.size()), got);
    // The count is the stream's own claim; one above the chunk size would make append read past
    // buf.
    if (hr < 0 || got > kStreamChunk) return Fail(Error("vesk: cannot read drag stream"));
    if (uint64_t{out.size()} + got > kReadLimit) return Fail(Error("vesk: drag representation exceeds 64 MiB"));
    out.append(buf.data(), got);
    // A short read is not the end. Result 1 (S_FALSE) is, after its bytes have been kept.
    if (got == 0 || hr == 1) return out;
  }
}

Status checkDragBlockSize(uint64_t size) {
  if (size > kReadLimit) return Fail(Error("vesk: drag representation exceeds 64 MiB"));
  return Ok();
}

}  // namespace vesk::windows
