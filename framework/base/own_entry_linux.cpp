/*
 * Judges an entry by the type bits and owner in its stat record; permission bits play no part in
 * the answer.
 */
#include "framework/base/own_entry_linux.h"

#include <fcntl.h>
#include <unistd.h>

namespace vesk::files {

bool IsOwnEntry(const struct stat& st, mode_t type) {
  return (st.st_mode & S_IFMT) == type && st.st_uid == ::geteuid();
}

bool IsOwnEntryAt(int dir_fd, const char* name, mode_t type, struct stat* st) {
  return ::fstatat(dir_fd, name, st, AT_SYMLINK_NOFOLLOW) == 0 && IsOwnEntry(*st, type);
}

}  // namespace vesk::files
