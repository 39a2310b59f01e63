// Whether a file-system entry whose name anyone could have made is one this
// process may trust: of the expected kind and owned by the user the process
// acts as. POSIX only: included by *_linux.cpp files.
#ifndef FRAMEWORK_BASE_OWN_ENTRY_LINUX_H_
#define FRAMEWORK_BASE_OWN_ENTRY_LINUX_H_

#include <sys/stat.h>

namespace vesk::files {

// |st| describes an entry of the file type |type| (S_IFDIR, S_IFREG, ...)
// owned by the effective user, who also owns what this process creates.
bool IsOwnEntry(const struct stat& st, mode_t type);

// The entry |name| of the folder |dir_fd| (AT_FDCWD for the working folder),
// looked at without following a link at that name, is IsOwnEntry. Its
// status is left in |st|; false also when it cannot be read.
bool IsOwnEntryAt(int dir_fd, const char* name, mode_t type, struct stat* st);

}  // namespace vesk::files

#endif  // FRAMEWORK_BASE_OWN_ENTRY_LINUX_H_
