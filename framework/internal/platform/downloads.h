// Where a page's download is saved: the file name taken from the page's
// suggestion, and a free path in the downloads folder.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_DOWNLOADS_H_
#define FRAMEWORK_INTERNAL_PLATFORM_DOWNLOADS_H_

#include <string>
#include <string_view>

#include "framework/base/error.h"

namespace vesk::platform {

// The last element of the suggested name read as a path with "/" and "\"
// as separators, after ".." has been resolved at the root: no name climbs out
// of the folder. An empty result, "." or a separator becomes "download".
std::string downloadName(std::string_view suggested);

// A name Windows stores as an ordinary file of that folder: the characters it
// refuses in names become "_", trailing dots and blanks go, and a reserved
// device name (CON, NUL, COM1, LPT1, ... with any extension) gets a "_" in
// front. Without it "NUL" saves nowhere and "a:b" into a stream of a.
std::string windowsFileName(std::string_view name);

// The name as this system stores it in a folder: windowsFileName on Windows;
// elsewhere a NUL byte, which no file name can hold, becomes "_".
std::string localFileName(std::string_view name);

// Reserves a path that did not exist: |path| itself, else "stem (2).ext",
// "stem (3).ext", ... The chosen file is created empty and exclusively (links
// are not followed), so two downloads of one name at once never share a path;
// the engine then saves over the empty reservation.
Result<std::string> uniquePath(const std::string& path);

// The numbered alternative of |path| ("report.pdf", 2 -> "report (2).pdf").
std::string numberedPath(std::string_view path, int n);

namespace internal {
// Creates |path| empty if it does not exist: true when made, false when
// something (a file, a folder, a link) is there already.
Result<bool> createExclusive(const std::string& path);
}  // namespace internal

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_DOWNLOADS_H_
