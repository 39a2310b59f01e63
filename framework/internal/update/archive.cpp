#include "framework/internal/update/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <optional>

#include "framework/base/files.h"
#include "framework/base/quote.h"
#include "framework/base/random.h"
#include "framework/internal/update/confined_root.h"

namespace vesk::update {
namespace {

constexpr size_t kChunk = 64 * 1024;

// Feeds libarchive from a ReadFunc; the stream's own error is kept so that it
// is returned as it is rather than as libarchive's rewording.
struct Source {
  const ReadFunc* read = nullptr;
  std::vector<char> buf = std::vector<char>(kChunk);
  std::optional<Error> error;
};

la_ssize_t ReadCallback(struct archive* a, void* client, const void** out) {
  auto* src = static_cast<Source*>(client);
  auto n = (*src->read)(src->buf.data(), src->buf.size());
  if (!n) {
    src->error = n.error();
    archive_set_error(a, EIO, "%s", n.error().Message().c_str());
    return -1;
  }
  *out = src->buf.data();
  return static_cast<la_ssize_t>(*n);
}

struct ArchiveReader {
  struct archive* a = archive_read_new();
  ~ArchiveReader() { archive_read_free(a); }
};

Error LibError(struct archive* a, const Source& src) {
  if (src.error) return *src.error;
  const char* msg = archive_error_string(a);
  return Error(msg ? msg : "damaged update archive");
}

}  // namespace

namespace internal {

Status ExtractArchive(const ReadFunc& read, const std::string& dest, int64_t limit) {
  ArchiveReader r;
  Source src;
  src.read = &read;
  archive_read_support_filter_gzip(r.a);
  archive_read_support_format_tar(r.a);
  if (archive_read_open(r.a, &src, nullptr, ReadCallback, nullptr) != ARCHIVE_OK) return Fail(LibError(r.a, src));

  RETURN_IF_ERROR(files::MakeDirs(dest));
  ASSIGN_OR_RETURN(auto root, ConfinedRoot::Open(dest));

  int64_t total = 0;
  std::vector<char> buf(kChunk);
  bool first = true;
  while (true) {
    struct archive_entry* entry = nullptr;
    int rc = archive_read_next_header(r.a, &entry);
    if (first) {
      // libarchive also reads an unwrapped tar; an update archive must be gzip.
      if (archive_filter_code(r.a, 0) != ARCHIVE_FILTER_GZIP) return Failf("gzip: invalid header");
      first = false;
    }
    if (rc == ARCHIVE_EOF) return Ok();
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return Fail(LibError(r.a, src));

    const char* raw_name = archive_entry_pathname(entry);
    std::string stored = raw_name ? raw_name : "";
    std::string name = CleanSlashPath(stored);
    if (!ValidRelativePath(name)) return Failf("invalid path in update archive: {}", Quote(stored));

    // A hard link reports the type of its target; it is refused before that.
    if (archive_entry_hardlink(entry) != nullptr)
      return Failf("unsupported entry in update archive: {}", Quote(stored));

    switch (archive_entry_filetype(entry)) {
      case AE_IFREG: {
        int64_t size = archive_entry_size(entry);
        // The header's size is checked first, so a bomb fails before it fills the disk.
        if (size > limit - total) return Failf("update archive unpacks to more than {} bytes", limit);
        uint32_t mode = static_cast<uint32_t>(archive_entry_perm(entry)) & 0777;
        if (std::string_view dir = SlashDir(name); !dir.empty()) RETURN_IF_ERROR(root->MakeDirs(dir, 0755));
        ASSIGN_OR_RETURN(auto file, root->Create(name, mode | 0200, /*exclusive=*/false));
        while (true) {
          la_ssize_t n = archive_read_data(r.a, buf.data(), buf.size());
          if (n < 0) return Fail(LibError(r.a, src));
          if (n == 0) break;
          if (n > limit - total) return Failf("update archive unpacks to more than {} bytes", limit);
          total += n;
          RETURN_IF_ERROR(file->Write(std::string_view(buf.data(), static_cast<size_t>(n))));
        }
        RETURN_IF_ERROR(file->SetMode(mode));
        RETURN_IF_ERROR(file->Close());
        break;
      }
      case AE_IFLNK: {
        const char* t = archive_entry_symlink(entry);
        std::string target = t ? t : "";
        std::string_view dir = SlashDir(name);
        if (!LinkStaysInside(name, target))
          return Failf("update archive link {} points outside the app", Quote(stored));
        if (!dir.empty()) RETURN_IF_ERROR(root->MakeDirs(dir, 0755));
        RETURN_IF_ERROR(root->Symlink(target, name));
        break;
      }
      case AE_IFDIR:
        RETURN_IF_ERROR(root->MakeDirs(name, 0755));
        break;
      default:
        return Failf("unsupported entry in update archive: {}", Quote(stored));
    }
  }
}

bool fileListName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name == ".vesk-files") return false;
  return name.find_first_of(std::string_view("/\\\0\r\n", 5)) == std::string_view::npos;
}

}  // namespace internal

Status ExtractArchive(const ReadFunc& read, const std::string& dest) {
  return internal::ExtractArchive(read, dest, kMaxUnpackedBytes);
}

std::vector<std::string> ParseFileList(std::string_view content) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < content.size()) {
    size_t j = content.find('\n', i);
    if (j == std::string_view::npos) j = content.size();
    std::string_view line = content.substr(i, j - i);
    i = j + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (internal::fileListName(line)) out.emplace_back(line);
  }
  return out;
}

Status WriteFileList(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::string> keep;
  for (const auto& n : names) {
    if (internal::fileListName(n)) keep.push_back(n);
  }
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  std::string text;
  for (const auto& n : keep) {
    text += n;
    text += '\n';
  }
  // The temporary name follows the ".vesk-files.<random>.tmp" pattern that the
  // framework's tolerant reader waits out while the list is being replaced.
  std::string tmp = fmt::format("{}/.vesk-files.{}.tmp", folder, RandomHex(8));
  files::WriteOptions opts;
  opts.temp_path = std::move(tmp);
  return files::WriteFileAtomic(fmt::format("{}/.vesk-files", folder), text, opts);
}

}  // namespace vesk::update
