/*
 * Rebuilds an app folder in staging from the installed one and a delta. A delta is a magic, a
 * varint length, a deflated JSON index of that length, then the entries' data blobs packed end to
 * end in index order. ApplyDelta checks the whole index before it creates anything, then makes
 * each folder, link and file in order through two confined roots, one for reading old files and
 * one for writing new ones. File contents flow from Inflater or Patch through a size limit into a
 * digest and the output file, and must match the index's size and hash. A failure returns at once
 * and leaves staging as far as it got.
 */
#include "framework/internal/update/delta.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <set>

#include "framework/base/json_strict.h"
#include "framework/base/quote.h"
#include "framework/base/sha256.h"
#include "framework/internal/update/confined_root.h"


namespace vesk::update {
namespace internal {

// Decodes one base-128 varint per pointer in |dest|, lowest seven bits first, and returns the
// bytes used. A cut varint or one beyond 64 bits gives -1, with the values before it already
// stored. The bytes AC 02 give 0x2C + (2 << 7) = 300 and a return of 2.
int uvarints(std::string_view bytes, const std::vector<uint64_t*>& dest) {
  size_t pos = 0;
  for (uint64_t* d : dest) {
    uint64_t v = 0;
    for (int i = 0;; ++i) {
      if (pos >= bytes.size()) return -1;
      uint8_t b = static_cast<uint8_t>(bytes[pos++]);
      // The tenth byte holds the 64th bit only.
      if (i == 9 && b > 1) return -1;
      v |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
      if ((b & 0x80) == 0) break;
    }
    *d = v;
  }
  return static_cast<int>(pos);
}

// |src| is borrowed from the constructor's argument, so that function must outlive the Inflater.
// |offset| and |remaining| mark the compressed bytes not yet fetched into |in|.
struct Inflater::State {
  const ReadAtFunc* src;
  int64_t offset;
  int64_t remaining;
  z_stream z{};
  bool ended = false;
  bool init = false;
  std::array<char, 32768> in{};
};

Inflater::Inflater(const ReadAtFunc& src, int64_t offset, int64_t length) : s_(std::make_unique<State>()) {
  s_->src = &src;
  s_->offset = offset;
  s_->remaining = length;
  // Negative window bits select raw deflate with a 32 KiB window: no zlib header and no checksum,
  // so damage that still inflates has to be caught by the caller's hash.
  s_->init = inflateInit2(&s_->z, -15) == Z_OK;
}

Inflater::~Inflater() {
  if (s_->init) inflateEnd(&s_->z);
}

// Returns as soon as some output exists, so a short count does not mean the end; for a nonzero |n|
// only 0 does. Bad data is reported as kInvalidArgument while errors from the source pass through
// unchanged, a difference Patch relies on.
Result<size_t> Inflater::Read(char* buf, size_t n) {
  State& s = *s_;
  if (!s.init) return Fail(Error(ErrorCode::kInvalidArgument, "inflate: out of memory"));
  if (s.ended || n == 0) return size_t{0};
  s.z.next_out = reinterpret_cast<Bytef*>(buf);
  s.z.avail_out = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
  // Goes round while nothing has been produced, since inflate may consume input, such as a block
  // header, without giving output.
  while (s.z.avail_out == static_cast<uInt>(std::min<size_t>(n, 1u << 30))) {
    if (s.z.avail_in == 0 && s.remaining > 0) {
      size_t want = static_cast<size_t>(std::min<int64_t>(s.remaining, static_cast<int64_t>(s.in.size())));
      ASSIGN_OR_RETURN(size_t got, (*s.src)(s.in.data(), want, s.offset));
      if (got == 0) return Fail(Error(ErrorCode::kInvalidArgument, "inflate: unexpected end of data"));
      s.offset += static_cast<int64_t>(got);
      s.remaining -= static_cast<int64_t>(got);
      s.z.next_in = reinterpret_cast<Bytef*>(s.in.data());
      s.z.avail_in = static_cast<uInt>(got);
    }
    // Taken before inflate, which may use up the input it is given. Input is empty here only when
    // |remaining| is 0 too, so Z_BUF_ERROR then means a cut stream; otherwise it only asks for
    // another round.
    bool no_input = s.z.avail_in == 0;
    int rc = inflate(&s.z, Z_NO_FLUSH);
    // The last bytes may arrive together with the end mark; they are returned below, and the next
    // call gives 0.
    if (rc == Z_STREAM_END) {
      s.ended = true;
      break;
    }
    if (rc == Z_BUF_ERROR && no_input) return Fail(Error(ErrorCode::kInvalidArgument, "inflate: unexpected end of data"));
    if (rc != Z_OK && rc != Z_BUF_ERROR) return Fail(Error(ErrorCode::kInvalidArgument, "inflate: corrupt data"));
  }
  return static_cast<size_t>(std::min<size_t>(n, 1u << 30) - s.z.avail_out);
}

namespace {

using json::Json;

Status WantType(bool ok) {
  if (!ok) return Failf("wrong type");
  return Ok();
}

// A missing or null key leaves |out| as it was, so the struct's default stands; Int does the same.
Status Text(const Json& o, std::string_view key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return Ok();
  RETURN_IF_ERROR(WantType(it->is_string()));
  out = it->get<std::string>();
  return Ok();
}

// Unsigned values are compared as uint64_t, so one above the int64_t maximum is refused rather
// than wrapped. The signed path checks the lower bound: for an unsigned T that is 0, so -1 is a
// wrong type.
template <class T>
Status Int(const Json& o, std::string_view key, T& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return Ok();
  if (it->is_number_unsigned()) {
    uint64_t v = it->get<uint64_t>();
    RETURN_IF_ERROR(WantType(v <= static_cast<uint64_t>(std::numeric_limits<T>::max())));
    out = static_cast<T>(v);
    return Ok();
  }
  RETURN_IF_ERROR(WantType(it->is_number_integer()));
  int64_t v = it->get<int64_t>();
  RETURN_IF_ERROR(WantType(v >= static_cast<int64_t>(std::numeric_limits<T>::min())));
  out = static_cast<T>(v);
  return Ok();
}

}  // namespace

// Checks only JSON shape and number ranges. Paths, links, duplicates and blob sizes are left to
// ApplyDelta, and keys not read here are ignored.
Result<deltaIndex> ParseDeltaIndex(std::string_view text) {
  ASSIGN_OR_RETURN(Json j, json::ParseStrictText(text));
  RETURN_IF_ERROR(WantType(j.is_object()));
  deltaIndex idx;
  RETURN_IF_ERROR(Text(j, "from", idx.From));
  RETURN_IF_ERROR(Text(j, "version", idx.Version));
  auto it = j.find("entries");
  if (it != j.end() && !it->is_null()) {
    RETURN_IF_ERROR(WantType(it->is_array()));
    for (const Json& e : *it) {
      RETURN_IF_ERROR(WantType(e.is_object()));
      deltaEntry d;
      RETURN_IF_ERROR(Text(e, "path", d.Path));
      if (auto dir = e.find("dir"); dir != e.end() && !dir->is_null()) {
        RETURN_IF_ERROR(WantType(dir->is_boolean()));
        d.Dir = dir->get<bool>();
      }
      RETURN_IF_ERROR(Text(e, "link", d.Link));
      RETURN_IF_ERROR(Int(e, "mode", d.Mode));
      RETURN_IF_ERROR(Int(e, "size", d.Size));
      RETURN_IF_ERROR(Text(e, "sha256", d.SHA256));
      RETURN_IF_ERROR(Text(e, "from", d.From));
      RETURN_IF_ERROR(Int(e, "data", d.Data));
      idx.Entries.push_back(std::move(d));
    }
  }
  return idx;
}

}  // namespace internal

namespace {

using internal::deltaEntry;
using internal::Inflater;

constexpr size_t kChunk = 32768;
// Caps the inflated index at 16 MiB, because a small deflated one can expand enormously.
constexpr int64_t kMaxIndex = 16777216;
// How far the old-file position may stray from 0 in either direction; it keeps the sums in ReadOld
// from overflowing.
constexpr int64_t kOldReach = int64_t{1} << 40;

// applyFile recognizes this message and the next by their exact text, so a change of wording must
// be made there too.
Error DamagedPatch() { return Error("damaged patch"); }
Error TooLong() { return Error("too long"); }

// Reads exactly |n| bytes unless the stream ends; returns how many came.
Result<size_t> ReadFull(Inflater& in, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ASSIGN_OR_RETURN(size_t k, in.Read(buf + got, n - got));
    if (k == 0) break;
    got += k;
  }
  return got;
}

// Varints from an inflated stream, buffered so each byte is not a call.
class VarintReader {
 public:
  explicit VarintReader(Inflater& in) : in_(in) {}
  // False on a cut or corrupt stream or a malformed varint.
  bool Next(uint64_t& v) {
    v = 0;
    for (int i = 0;; ++i) {
      if (pos_ == len_) {
        auto k = in_.Read(buf_.data(), buf_.size());
        if (!k || *k == 0) return false;
        pos_ = 0;
        len_ = *k;
      }
      uint8_t b = static_cast<uint8_t>(buf_[pos_++]);
      if (i == 9 && b > 1) return false;
      v |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
      if ((b & 0x80) == 0) return true;
    }
  }

 private:
  // Refills read up to 4096 bytes ahead of what Next has decoded, so nothing else may read from
  // this stream.
  Inflater& in_;
  std::array<char, 4096> buf_{};
  size_t pos_ = 0, len_ = 0;
};

// Reads |n| bytes of the old file at |pos|; bytes outside [0, size) are zero.
Status ReadOld(const ReadAtFunc& old_file, int64_t old_size, int64_t pos, char* buf, size_t n) {
  std::fill_n(buf, n, '\0');
  // Only the overlap with the old file is read over the zeros. With |old_size| 100, |pos| -10 and
  // |n| 20, lo is 0 and hi is 10, so ten bytes land at buf + 10. With |pos| 150, hi is 100 and
  // nothing is read.
  int64_t lo = std::max<int64_t>(pos, 0);
  int64_t hi = std::min<int64_t>(pos + static_cast<int64_t>(n), old_size);
  while (lo < hi) {
    ASSIGN_OR_RETURN(size_t k, old_file(buf + (lo - pos), static_cast<size_t>(hi - lo), lo));
    if (k == 0) return Failf("the old file ended early");
    lo += static_cast<int64_t>(k);
  }
  return Ok();
}

// Refuses a piece that would pass the limit before any of it is written. |left| must start
// non-negative, as it is compared unsigned; what remains at the end shows how short the output
// fell.
struct LimitWriter {
  const WriteFunc* next;
  int64_t left;
  Status operator()(std::string_view b) {
    if (static_cast<uint64_t>(b.size()) > static_cast<uint64_t>(left)) return Fail(TooLong());
    left -= static_cast<int64_t>(b.size());
    return (*next)(b);
  }
};

}  // namespace

// The patch starts with three varints: the number of control triples and the deflated lengths of
// the control and diff streams; the extra stream takes the rest. Each triple adds diff bytes to
// old bytes, copies extra bytes, then moves the old position.
Status Patch(const WriteFunc& out, int64_t out_size, const ReadAtFunc& old_file, int64_t old_size,
             const ReadAtFunc& patch, int64_t patch_size) {
  if (patch_size < 0 || out_size < 0) return Fail(DamagedPatch());
  // Three varints of at most ten bytes each.
  std::string head(static_cast<size_t>(std::min<int64_t>(patch_size, 30)), '\0');
  size_t got = 0;
  while (got < head.size()) {
    ASSIGN_OR_RETURN(size_t k, patch(head.data() + got, head.size() - got, static_cast<int64_t>(got)));
    if (k == 0) break;
    got += k;
  }
  head.resize(got);
  uint64_t n = 0, c = 0, x = 0;
  int h = internal::uvarints(head, {&n, &c, &x});
  if (h < 0) return Fail(DamagedPatch());
  uint64_t after = static_cast<uint64_t>(patch_size) - static_cast<uint64_t>(h);
  // Allowing at most out_size + 1 triples stops a tiny patch from demanding endless empty rounds.
  // The lengths are compared by subtraction, so c + x cannot wrap below.
  if ((n > 0 && n - 1 > static_cast<uint64_t>(out_size)) || c > after || x > after - c) return Fail(DamagedPatch());

  int64_t base = h;
  // With h = 5, a patch of 100 bytes, c = 10 and x = 20, control starts at 5, diff at 15 and extra
  // at 35 with 65 bytes.
  Inflater ctrl(patch, base, static_cast<int64_t>(c));
  Inflater diff(patch, base + static_cast<int64_t>(c), static_cast<int64_t>(x));
  Inflater extra(patch, base + static_cast<int64_t>(c + x), static_cast<int64_t>(after - c - x));
  VarintReader controls(ctrl);

  std::vector<char> dbuf(kChunk), obuf(kChunk);
  int64_t pos = 0;
  int64_t left = out_size;
  // One round more than there are triples, so that the position left by the last seek is
  // range-checked too.
  for (uint64_t i = 0; i <= n; ++i) {
    if (pos < -kOldReach || pos > kOldReach) return Fail(DamagedPatch());
    if (i == n) break;
    uint64_t add = 0, copy = 0, zz = 0;
    if (!controls.Next(add) || !controls.Next(copy) || !controls.Next(zz)) return Fail(DamagedPatch());
    // Zigzag decoding: 4 becomes 2, and 3 becomes 1 ^ -1 = -2.
    int64_t seek = static_cast<int64_t>(zz >> 1) ^ -static_cast<int64_t>(zz & 1);
    // Keeps add + copy within |left|, so |left| never goes negative and the sum cannot wrap.
    if (add > static_cast<uint64_t>(left) || copy > static_cast<uint64_t>(left) - add) return Fail(DamagedPatch());

    for (uint64_t done = 0; done < add;) {
      size_t k = static_cast<size_t>(std::min<uint64_t>(add - done, kChunk));
      auto r = ReadFull(diff, dbuf.data(), k);
      // kInvalidArgument means the deflated data is bad; other errors, such as a failed read of
      // the patch, keep their own message.
      if (!r) return r.error().Code() == ErrorCode::kInvalidArgument ? Fail(DamagedPatch()) : Fail(r.error());
      if (*r < k) return Fail(DamagedPatch());
      RETURN_IF_ERROR(ReadOld(old_file, old_size, pos, obuf.data(), k));
      // Addition is modulo 256: a diff byte of 250 and an old byte of 10 give 4.
      for (size_t j = 0; j < k; ++j) dbuf[j] = static_cast<char>(static_cast<uint8_t>(dbuf[j]) + static_cast<uint8_t>(obuf[j]));
      RETURN_IF_ERROR(out(std::string_view(dbuf.data(), k)));
      // |pos| stays within 2^40 plus one output's length, far from the int64 limits.
      pos += static_cast<int64_t>(k);
      done += k;
    }
    // These bytes come from the extra stream alone and leave |pos| where it is.
    for (uint64_t done = 0; done < copy;) {
      size_t k = static_cast<size_t>(std::min<uint64_t>(copy - done, kChunk));
      auto r = ReadFull(extra, dbuf.data(), k);
      if (!r) return r.error().Code() == ErrorCode::kInvalidArgument ? Fail(DamagedPatch()) : Fail(r.error());
      if (*r < k) return Fail(DamagedPatch());
      RETURN_IF_ERROR(out(std::string_view(dbuf.data(), k)));
      done += k;
    }
    left -= static_cast<int64_t>(add + copy);
    int64_t moved;
    // The seek can be any 64-bit value, so the sum is checked here and its range at the top of the
    // next round.
    if (__builtin_add_overflow(pos, seek, &moved)) return Fail(DamagedPatch());
    pos = moved;
  }
  if (left != 0) return Fail(DamagedPatch());
  return Ok();
}

namespace {

// The entry selects the source: without From the blob is the whole file deflated; with From and
// Data above 0 it is a patch against that old file; with From and no Data the old file is copied.
Status applyFile(const ReadAtFunc& delta, int64_t blob_offset, ConfinedRoot& installed, ConfinedRoot& staging,
                 const deltaEntry& e) {
  uint32_t mode = e.Mode & 0777;
  // Made writable whatever the entry says, and exclusively, so an entry already at that path is an
  // error. The real mode is set once the contents are proven.
  ASSIGN_OR_RETURN(auto file, staging.Create(e.Path, mode | 0200, /*exclusive=*/true));
  Sha256 digest;
  WriteFunc sink = [&](std::string_view b) -> Status {
    digest.Update(b);
    return file->Write(b);
  };
  LimitWriter limit{&sink, e.Size};
  // Passed by reference so that the |left| tested at the end is the one the writes lowered.
  WriteFunc out = std::ref(limit);

  Status built = Ok();
  if (e.From.empty()) {
    Inflater in(delta, blob_offset, e.Data);
    std::vector<char> buf(kChunk);
    while (built) {
      auto k = in.Read(buf.data(), buf.size());
      if (!k) {
        built = Fail(k.error());
        break;
      }
      if (*k == 0) break;
      built = out(std::string_view(buf.data(), *k));
    }
  } else {
    ASSIGN_OR_RETURN(auto old, installed.OpenRead(e.From));
    ASSIGN_OR_RETURN(bool regular, old->IsRegular());
    if (!regular) return Failf("{} is not a file", e.From);
    ASSIGN_OR_RETURN(int64_t old_size, old->Size());
    ReadAtFunc old_at = [&](char* b, size_t n, int64_t off) { return old->ReadAt(b, n, off); };
    if (e.Data > 0) {
      // Patch counts from the start of its own blob; this shifts its offsets to the blob's place
      // in the delta.
      ReadAtFunc blob = [&](char* b, size_t n, int64_t off) { return delta(b, n, blob_offset + off); };
      built = Patch(out, e.Size, old_at, old_size, blob, e.Data);
    } else {
      std::vector<char> buf(kChunk);
      for (int64_t off = 0; built;) {
        auto k = old->ReadAt(buf.data(), buf.size(), off);
        if (!k) {
          built = Fail(k.error());
          break;
        }
        if (*k == 0) break;
        off += static_cast<int64_t>(*k);
        built = out(std::string_view(buf.data(), *k));
      }
    }
  }
  if (!built) {
    (void)file->Close();
    const std::string& m = built.error().Message();
    if (m == "damaged patch" || m == "too long") return Failf("the delta update made {} wrong", e.Path);
    return built;
  }
  // The limit catches output that is too long, a nonzero |left| output that is too short. The hash
  // is compared as text, so the index must spell it exactly as HexDigest does.
  if (limit.left != 0 || HexDigest(digest.Finish()) != e.SHA256) {
    (void)file->Close();
    return Failf("the delta update made {} wrong", e.Path);
  }
  // The mode is set through the open handle, hence before Close, whose own failure also fails the
  // entry.
  RETURN_IF_ERROR(file->SetMode(mode));
  return file->Close();
}

}  // namespace

// |size| must be the delta's exact length, and |staging| must not exist yet. |from| and |version|
// have to equal those in the index.
Status ApplyDelta(const ReadAtFunc& delta, int64_t size, std::string_view from, std::string_view version,
                  const std::string& installed, const std::string& staging) {
  // A negative size is clamped to an empty head, which then fails the magic test.
  std::string head(static_cast<size_t>(std::clamp<int64_t>(size, 0, 23)), '\0');
  size_t got = 0;
  while (got < head.size()) {
    ASSIGN_OR_RETURN(size_t k, delta(head.data() + got, head.size() - got, static_cast<int64_t>(got)));
    if (k == 0) break;
    got += k;
  }
  head.resize(got);
  if (head.size() < internal::kDeltaMagic.size() || !head.starts_with(internal::kDeltaMagic))
    return Failf("not a delta update");
  const int64_t magic = static_cast<int64_t>(internal::kDeltaMagic.size());
  uint64_t index_len = 0;
  int vl = internal::uvarints(std::string_view(head).substr(internal::kDeltaMagic.size()), {&index_len});
  if (vl < 0 || index_len > static_cast<uint64_t>(size - magic - vl)) return Failf("damaged delta update");
  const int64_t index_at = magic + vl;

  std::string text;
  {
    Inflater in(delta, index_at, static_cast<int64_t>(index_len));
    std::vector<char> buf(kChunk);
    while (true) {
      auto k = in.Read(buf.data(), buf.size());
      if (!k) return Failf("damaged delta update");
      if (*k == 0) break;
      // Tested before appending, so the text never grows past the cap.
      if (static_cast<int64_t>(text.size() + *k) > kMaxIndex) return Failf("damaged delta update");
      text.append(buf.data(), *k);
    }
  }
  auto parsed = internal::ParseDeltaIndex(text);
  if (!parsed) return Failf("damaged delta update");
  const internal::deltaIndex& idx = *parsed;
  if (idx.From != from || idx.Version != version)
    return Failf("the delta updates {} to {}, not {} to {}", idx.From, idx.Version, from, version);

  // The views point into the parsed index, which must stay unchanged while the set is in use.
  std::set<std::string_view> seen;
  // Runs parallel to the entries. If the blobs start at 100 and Data is 40, 0 and 25, the offsets
  // are 100, 140 and 140, and |size| must be 165.
  std::vector<int64_t> blob_at;
  int64_t end = index_at + static_cast<int64_t>(index_len);
  for (const deltaEntry& e : idx.Entries) {
    // The order matters: Data is known to be non-negative before it is compared with the room
    // left, which keeps |end| from passing |size|. A repeated path fails because the insert
    // reports it as present.
    bool ok = internal::ValidRelativePath(e.Path) && seen.insert(e.Path).second && e.Size >= 0 && e.Data >= 0 &&
              e.Data <= size - end && !(e.Dir && !e.Link.empty());
    bool special = e.Dir || !e.Link.empty();
    if (ok && special) ok = e.Size == 0 && e.Data == 0 && e.From.empty();
    if (ok && !e.From.empty()) ok = internal::ValidRelativePath(e.From);
    // Even an empty new file needs a blob, since a deflate stream is never zero bytes long.
    if (ok && !special && e.From.empty()) ok = e.Data > 0;
    if (!ok) return Failf("damaged delta update");
    if (!e.Link.empty() && !internal::LinkStaysInside(e.Path, e.Link))
      return Failf("delta update link {} points outside the app", Quote(e.Path));
    blob_at.push_back(end);
    end += e.Data;
  }
  // The blobs must fill the delta exactly; trailing bytes are refused.
  if (end != size) return Failf("damaged delta update");

  RETURN_IF_ERROR(ConfinedRoot::MakeNewDir(staging, 0755));
  ASSIGN_OR_RETURN(auto old_root, ConfinedRoot::Open(installed));
  ASSIGN_OR_RETURN(auto new_root, ConfinedRoot::Open(staging));
  for (size_t i = 0; i < idx.Entries.size(); ++i) {
    const deltaEntry& e = idx.Entries[i];
    // The confined roots take slash paths on every system; Windows's turns the
    // slashes of a link's target into backslashes itself.
    if (std::string_view dir = internal::SlashDir(e.Path); !dir.empty())
      RETURN_IF_ERROR(new_root->MakeDirs(dir, 0755));
    // MakeDirs accepts folders that already exist, so a folder's entry may come after the files
    // inside it.
    if (e.Dir) {
      RETURN_IF_ERROR(new_root->MakeDirs(e.Path, 0755));
    } else if (!e.Link.empty()) {
      RETURN_IF_ERROR(new_root->Symlink(e.Link, e.Path));
    } else {
      RETURN_IF_ERROR(applyFile(delta, blob_at[i], *old_root, *new_root, e));
    }
  }
  return Ok();
}

}  // namespace vesk::update
