// Test-only: a key pair made for the run and a writer of update archives, so
// that tests sign and pack what they serve (nothing secret is committed).
#ifndef FRAMEWORK_INTERNAL_UPDATE_TEST_WRITER_H_
#define FRAMEWORK_INTERNAL_UPDATE_TEST_WRITER_H_

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/base/base64.h"
#include "framework/base/sha256.h"
#include "framework/internal/update/delta.h"
#include "framework/internal/update/statement.h"

namespace vesk::update::testing {

struct RunKeys {
  PublicKey pub{};
  std::array<uint8_t, crypto_sign_SECRETKEYBYTES> sec{};
  RunKeys() {
    // Aborts because a header used by several tests cannot go on without a working library.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pub.data(), sec.data());
  }
  std::string PubText() const { return Base64Encode(std::string_view(reinterpret_cast<const char*>(pub.data()), 32)); }
  std::string Sign(std::string_view msg) const {
    // Raw signature of fixed size, turned into Base64 below without any blanks, as Verify does not
    // trim.
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), sec.data());
    return Base64Encode(sig);
  }
  // The signature2 of |content| serving as |file|.
  std::string SignFile(std::string_view content, const File& file) const {
    // The signature covers the statement holding the digest, not the content itself, which is what
    // VerifyFile rebuilds. |file| must therefore equal the one the verifier expects in every
    // field.
    return Sign(file.Statement(Sha256Sum(content)));
  }
};

// A gzip-compressed tar of regular files (name, content), mode 0755.
inline std::string PackFiles(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out;
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  // Restricted pax writes plain ustar headers and adds pax records only where an entry needs them.
  archive_write_set_format(a, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED);
  // A last block of 1 byte granularity keeps libarchive from padding the output to a full block.
  archive_write_set_bytes_in_last_block(a, 1);
  auto write_cb = [](struct archive*, void* client, const void* buf, size_t n) -> la_ssize_t {
    // Returning the full count tells libarchive that the whole block was taken.
    static_cast<std::string*>(client)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
  };
  archive_write_open(a, &out, nullptr, write_cb, nullptr);
  for (const auto& [name, data] : files) {
    struct archive_entry* ae = archive_entry_new();
    archive_entry_set_pathname(ae, name.c_str());
    archive_entry_set_filetype(ae, AE_IFREG);
    archive_entry_set_perm(ae, 0755);
    // The size must be set before the header is written, since tar stores it ahead of the data.
    archive_entry_set_size(ae, static_cast<int64_t>(data.size()));
    archive_write_header(a, ae);
    if (!data.empty()) archive_write_data(a, data.data(), data.size());
    archive_entry_free(ae);
  }
  // Closing flushes the remaining compressed data and the gzip trailer through write_cb, so |out|
  // is complete only after this call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

inline std::string Deflate(std::string_view raw) {
  z_stream z{};
  // Negative window bits ask for raw deflate, with no zlib header or checksum, over a 32 KiB
  // window.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Sized for the worst case, so that the single deflate call with Z_FINISH can complete without a
  // loop.
  std::string out(compressBound(static_cast<uLong>(raw.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Seven bits per byte, lowest group first, with the high bit set on all but the last. 300 gives
// 0xAC 0x02: 300 & 0x7f is 0x2C, plus 0x80, then 300 >> 7 is 2. Zero gives one zero byte.
inline std::string Uvarint(uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
  return out;
}

// One file of a delta: new content, or (|from| set) a copy of an installed file
// whose content is |content|.
struct DeltaFile {
  std::string path, content, from;
};

// A delta from |from| to |version| made of new and copied files, mode 0755.
inline std::string PackDelta(std::string_view from, std::string_view version, const std::vector<DeltaFile>& files) {
  // The ordered type keeps keys in the order they are added.
  nlohmann::ordered_json idx = {{"from", from}, {"version", version}, {"entries", nlohmann::ordered_json::array()}};
  std::string blobs;
  for (const DeltaFile& f : files) {
    nlohmann::ordered_json e = {{"path", f.path},
                                {"mode", 0755},
                                {"size", f.content.size()},
                                {"sha256", HexDigest(Sha256Sum(f.content))}};
    // A copied file adds no blob; its entry carries "from" in place of "data", while size and
    // digest still describe the content.
    if (!f.from.empty()) {
      e["from"] = f.from;
    } else {
      const std::string blob = Deflate(f.content);
      // This is the compressed length. Blobs are joined in entry order with no separator, so these
      // lengths are what divides them.
      e["data"] = blob.size();
      blobs += blob;
    }
    idx["entries"].push_back(e);
  }
  const std::string z = Deflate(idx.dump());
  // Layout: magic, length of the compressed index as a varint, the compressed index, then the
  // blobs.
  return std::string(internal::kDeltaMagic) + Uvarint(z.size()) + z + blobs;
}

}  // namespace vesk::update::testing

#endif  // FRAMEWORK_INTERNAL_UPDATE_TEST_WRITER_H_
