// Recent documents and the small file helpers of framework files: the list of
// recently opened documents in "recent-documents.json" with its Open Recent
// submenu, the (empty) document registry, atomic writing through a temporary
// sibling and a one-byte lock.
//
// THREAD-SAFETY: recentMu guards the list and its loaded flag (file reading and
// writing happen under it); updateRecentMenus runs on the UI thread and takes
// menuMu only to swap a submenu.
#ifndef FRAMEWORK_DOCUMENTS_H_
#define FRAMEWORK_DOCUMENTS_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/menu.h"

namespace vesk {

// The Open Recent submenu items: one per recent document, a separator when there
// is any, and "Clear Menu".
std::vector<std::shared_ptr<MenuItem>> recentMenuItems();
// UI thread: rebuilds every Open Recent submenu of the application menu.
void updateRecentMenus();
// Through the registry's open handler, else as an open-file event.
void openRecentDocument(const std::string& path);
// Visits every item of |menu| and of its prepared submenus, in order.
void walkMenu(const std::shared_ptr<Menu>& menu, const std::function<void(const std::shared_ptr<MenuItem>&)>& fn);

// A new file ".<name>.<8 random characters>.tmp" beside |path|, created
// exclusively (10 attempts on clashes). The descriptor is the caller's.
struct siblingFile {
  int fd = -1;
  std::string path;
};
Result<siblingFile> createSibling(const std::string& path);
// Calls |writer| with the descriptor, then flushes the file's data to the disk.
Status writeAndSync(int fd, const std::function<Status(int fd)>& writer);
// Replaces |path| with what |writer| writes, atomically; the temporary sibling is
// removed on every failure.
Status writeAppFile(const std::string& path, const std::function<Status(int fd)>& writer);
// Opens an existing file for reading, sharing it with other readers, writers
// and deleters.
Result<int> openShared(const std::string& path);
// An exclusive lock of byte 0 that fails at once when another holds it.
Status lockFile(int fd);

namespace internal {
// 0, or the system's error number (EAGAIN or EACCES when another process holds
// the lock).
int lockFirstByte(int fd);
// Writes all of |bytes|; errors name |path|.
Status writeAll(int fd, std::string_view bytes, const std::string& path);
// The paths of "recent-documents.json"; nothing unless it is an array of strings.
std::vector<std::string> decodeRecentDocuments(std::string_view text);
// Forgets the loaded list, for tests.
void resetRecentDocumentsForTesting();
}  // namespace internal

}  // namespace vesk

#endif  // FRAMEWORK_DOCUMENTS_H_
