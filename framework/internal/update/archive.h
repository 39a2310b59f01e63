// Full update archives (gzip around ustar, PAX or GNU tar) and the installed-file
// list that tells the next update which top-level entries it owns.
#ifndef FRAMEWORK_INTERNAL_UPDATE_ARCHIVE_H_
#define FRAMEWORK_INTERNAL_UPDATE_ARCHIVE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/update/io.h"

namespace vesk::update {

inline constexpr int64_t kMaxUnpackedBytes = 8589934592;  // 8 GiB

// Unpacks the archive read from |read| into |dest| (created with its parents),
// confined to it: no entry can land outside through ".." or links. Only regular
// files, symbolic links and folders are accepted. A failure leaves what was
// unpacked; the caller removes the folder.
Status ExtractArchive(const ReadFunc& read, const std::string& dest);

// Writes |dest|/.vesk-files atomically: the valid names, sorted by bytes, once each.
Status WriteFileList(const std::string& folder, const std::vector<std::string>& names);
// The valid names of a file list, in file order (duplicates kept).
std::vector<std::string> ParseFileList(std::string_view content);

// Whether both paths exist and name the same file or folder, after links.
bool sameFile(const std::string& a, const std::string& b);

namespace internal {
bool fileListName(std::string_view name);
// ExtractArchive with the unpacked-size ceiling as a parameter, for tests.
Status ExtractArchive(const ReadFunc& read, const std::string& dest, int64_t limit);
}  // namespace internal

}  // namespace vesk::update

#endif  // FRAMEWORK_INTERNAL_UPDATE_ARCHIVE_H_
