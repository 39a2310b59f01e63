// The open dialog (IFileOpenDialog with filters and, for folders, a check that
// refuses what is no file-system folder) and the message box (the task dialog,
// or MessageBoxW where comctl32 lacks it).
//
// THREAD-SAFETY: UI thread only; both are modal and run their own loops.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_DIALOG_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_DIALOG_WIN_H_

#include <windows.h>
#include <shobjidl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/platform/platform.h"
#include "framework/internal/windows/dialog.h"
#include "framework/internal/windows/mimetypes.h"

namespace vesk::windows {

class Backend;

class dialogs final : public platform::Dialogs {
 public:
  explicit dialogs(Backend* b) : b_(b) {}
  void ShowOpenDialog(platform::Window* parent, const platform::OpenDialogOptions& opts,
                      std::function<void(std::vector<std::string>, std::optional<Error>)> done) override;

 private:
  Backend* b_;
};

// The response index and the check box's state.
std::pair<int64_t, bool> messageBox(Backend& b, HWND owner, const platform::MessageBoxOptions& o);
std::pair<int64_t, bool> legacyMessageBox(HWND owner, const platform::MessageBoxOptions& o,
                                          const std::vector<std::string>& labels);

// A folder check watching |dlg|, with one reference.
IFileDialogEvents* newFolderCheck(Backend& b, IFileOpenDialog* dlg);
// Attaches the folder check to |dlg|; the returned function detaches it.
std::function<void()> checkFolders(Backend& b, IFileOpenDialog* dlg);
std::vector<std::string> chosenPaths(IFileOpenDialog* dlg);
std::string itemPath(IShellItem* item);
std::string libraryFolder(IShellItem* item);
// Live folder checks, for tests.
size_t folderChecksLive();

mimeTypes readMIMETypes();
std::string regValue(HKEY key, const wchar_t* name);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_DIALOG_WIN_H_
