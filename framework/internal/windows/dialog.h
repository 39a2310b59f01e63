// The open dialog's and the message box's decisions as plain code: option
// bits, the split of a default path, the file types shown (with the MIME
// database read at most once, only for MIME filters), the task dialog's
// configuration and both mappings from the pressed button to the response.
// dialog_win.cpp shows the system's dialogs.
//
// THREAD-SAFETY: pure functions.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_DIALOG_H_
#define FRAMEWORK_INTERNAL_WINDOWS_DIALOG_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/platform/types.h"
#include "framework/internal/windows/mimetypes.h"

namespace vesk::windows {

inline constexpr uint32_t kFosPickFolders = 0x20;
inline constexpr uint32_t kFosForceFileSystem = 0x40;
inline constexpr uint32_t kFosAllowMultiselect = 0x200;
inline constexpr uint32_t kFosPathMustExist = 0x800;
inline constexpr uint32_t kFosFileMustExist = 0x1000;
inline constexpr uint32_t kFosForceShowHidden = 0x10000000;

uint32_t openDialogBits(uint32_t current, const platform::OpenDialogOptions& o);
// "_Open" shows as "Open".
std::string okButtonLabel(std::string_view label);

// The folder the dialog opens in and the file name it fills in.
struct startPlace {
  std::string folder, fileName;
  friend bool operator==(const startPlace&, const startPlace&) = default;
};
startPlace splitDefaultPath(const std::string& path, bool is_folder);

struct fileType {
  std::string name, patterns;
  friend bool operator==(const fileType&, const fileType&) = default;
};
// |readMime| is called at most once, and only when a filter names MIME types.
std::vector<fileType> fileTypes(const std::vector<platform::FileFilter>& filters,
                                    const std::function<mimeTypes()>& readMime);

// The texts of the platform, the built-in English ones before a set is installed.
platform::Texts currentTexts(const std::optional<platform::Texts>& installed);

// The task dialog, as values.
inline constexpr uint32_t kTdfAllowCancellation = 0x8;
inline constexpr uint32_t kTdfPositionRelative = 0x1000;
inline constexpr uint32_t kTdfVerificationChecked = 0x100;
inline constexpr uint32_t kTdfSizeToContent = 0x1000000;
inline constexpr int kTaskButtonBase = 100;
struct taskDialogPlan {
  uint32_t flags = 0;
  uint16_t icon = 0;  // TD_*_ICON, 0 for none
  std::string title, instruction;
  std::optional<std::string> content, verification;
  std::vector<std::pair<int, std::string>> buttons;
  int defaultButton = 0;  // 0: the dialog's own choice (the first button)
};
taskDialogPlan taskDialog(const platform::MessageBoxOptions& o, bool has_owner, const std::string& app_name);
// The labels shown: the options' buttons, or one "OK".
std::vector<std::string> boxLabels(const platform::MessageBoxOptions& o);
int64_t taskDialogResponse(bool succeeded, int pressed, size_t labels, int64_t cancel_id);

struct legacyPlan {
  uint32_t flags = 0;
  std::string text, caption;
};
legacyPlan legacyBox(const platform::MessageBoxOptions& o, size_t labels);
int64_t legacyResponse(int answer, size_t labels, int64_t cancel_id);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_DIALOG_H_
