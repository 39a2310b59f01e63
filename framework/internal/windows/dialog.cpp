/*
 * Turns the platform's dialog options into values the Windows dialogs can be given, and turns the
 * pressed button back into a response index. No state is kept between calls. A message box is
 * planned first, shown by the caller, and its answer then mapped by the function of the same kind:
 * task dialog answers are ids counted from kTaskButtonBase, plain message box answers are the
 * system's fixed ids. The label count given to the mapping must be that of boxLabels, since it
 * bounds the index.
 */
#include "framework/internal/windows/dialog.h"

#include <algorithm>

namespace vesk::windows {

uint32_t openDialogBits(uint32_t bits, const platform::OpenDialogOptions& o) {
  if (o.OpenDirectories) {
    bits |= kFosPathMustExist | kFosPickFolders;
    // The bits passed in may already hold this one, which would limit the results to file-system
    // items; 0x40 comes in and 0x820 goes out.
    bits &= ~kFosForceFileSystem;
  } else {
    bits |= kFosFileMustExist | kFosPathMustExist | kFosForceFileSystem;
  }
  if (o.Multiple) bits |= kFosAllowMultiselect;
  if (o.ShowHiddenFiles) bits |= kFosForceShowHidden;
  return bits;
}

std::string okButtonLabel(std::string_view label) {
  std::string out;
  for (char c : label) {
    if (c != '_') out += c;
  }
  return out;
}

startPlace splitDefaultPath(const std::string& path, bool is_folder) {
  if (path.empty()) return {};
  if (is_folder) return {path, ""};
  const auto cut = path.find_last_of("\\/");
  // A bare name leaves the folder empty, which the caller takes as no folder to set.
  if (cut == std::string::npos) return {"", path};
  // "C:\name" keeps the root's separator: "C:" alone names the drive's current folder.
  std::string folder = path.substr(0, cut);
  // "\name" cuts at 0, so the separator itself becomes the folder; "C:\new.mkv" cuts at 2 and
  // gives "C:\" with "new.mkv".
  if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) folder = path.substr(0, cut + 1);
  return {folder, path.substr(cut + 1)};
}

std::vector<fileType> fileTypes(const std::vector<platform::FileFilter>& filters,
                                    const std::function<mimeTypes()>& readMime) {
  // Held outside the loop, so the first filter with MIME types pays for the read and later ones
  // reuse it.
  std::optional<mimeTypes> db;
  std::vector<fileType> out;
  for (const auto& f : filters) {
    std::vector<std::string> pats;
    for (const auto& e : f.Extensions) {
      if (e == "*") {
        pats.push_back("*.*");
      } else {
        pats.push_back("*." + (e.starts_with('.') ? e.substr(1) : e));
      }
    }
    if (!f.MIMETypes.empty()) {
      if (!db) db = readMime ? readMime() : mimeTypes{};
      for (const auto& m : f.MIMETypes) {
        for (const auto& ext : db->extensions(m)) {
          std::string p = "*" + ext;
          // Only patterns from MIME types are checked for duplicates; "mp4" listed twice among the
          // extensions stays twice.
          if (std::find(pats.begin(), pats.end(), p) == pats.end()) pats.push_back(std::move(p));
        }
      }
    }
    // A filter without patterns is dropped, so positions in the result need not match those in the
    // filters.
    if (pats.empty()) continue;
    std::string joined;
    for (size_t i = 0; i < pats.size(); ++i) joined += (i ? ";" : "") + pats[i];
    out.push_back({f.Name, joined});
  }
  return out;
}

platform::Texts currentTexts(const std::optional<platform::Texts>& installed) {
  if (installed) return *installed;
  return {"OK", "Cancel", "Open", "Save", "Select Folder", "About",
          "This location can\u2019t be chosen. Choose a folder instead."};
}

std::vector<std::string> boxLabels(const platform::MessageBoxOptions& o) {
  if (o.Buttons.empty()) return {"OK"};
  return o.Buttons;
}

taskDialogPlan taskDialog(const platform::MessageBoxOptions& o, bool has_owner, const std::string& app_name) {
  taskDialogPlan p;
  p.flags = kTdfAllowCancellation | kTdfSizeToContent;
  if (has_owner) p.flags |= kTdfPositionRelative;
  if (o.CheckboxChecked) p.flags |= kTdfVerificationChecked;
  if (o.Type == "info" || o.Type == "question") p.icon = 0xFFFD;
  if (o.Type == "error") p.icon = 0xFFFE;
  if (o.Type == "warning") p.icon = 0xFFFF;
  p.title = o.Title.empty() ? app_name : o.Title;
  p.instruction = o.Message;
  if (!o.Detail.empty()) p.content = o.Detail;
  if (!o.CheckboxLabel.empty()) p.verification = o.CheckboxLabel;
  const auto labels = boxLabels(o);
  // Ids start at 100, clear of the system's own such as IDCANCEL (2); the third label gets 102.
  for (size_t i = 0; i < labels.size(); ++i) p.buttons.emplace_back(kTaskButtonBase + static_cast<int>(i), labels[i]);
  // A default outside the buttons is no button: the dialog then takes its first.
  if (o.DefaultID >= 0 && static_cast<uint64_t>(o.DefaultID) < labels.size())
    p.defaultButton = kTaskButtonBase + static_cast<int>(o.DefaultID);
  return p;
}

int64_t taskDialogResponse(bool succeeded, int pressed, size_t labels, int64_t cancel_id) {
  // The lower bound is tested before the cast, because 2 - 100 would become a huge unsigned value.
  // With three labels 102 gives 2, while 103 gives the cancel id.
  if (succeeded && pressed >= kTaskButtonBase && static_cast<size_t>(pressed - kTaskButtonBase) < labels)
    return pressed - kTaskButtonBase;
  return cancel_id;
}

legacyPlan legacyBox(const platform::MessageBoxOptions& o, size_t labels) {
  legacyPlan p;
  // Two labels choose OK/Cancel, three Yes/No/Cancel, and other counts a lone OK. The box shows
  // the system's button texts, not the labels.
  p.flags = labels == 2 ? 1u : labels == 3 ? 3u : 0u;
  if (o.Type == "info" || o.Type == "question") p.flags |= 0x40;
  if (o.Type == "error") p.flags |= 0x10;
  if (o.Type == "warning") p.flags |= 0x30;
  p.text = o.Message;
  if (!o.Detail.empty()) p.text += "\n\n" + o.Detail;
  p.caption = o.Title;
  return p;
}

int64_t legacyResponse(int answer, size_t labels, int64_t cancel_id) {
  switch (answer) {
    case 1:  // IDOK
    case 6:  // IDYES
      return 0;
    case 7:  // IDNO
      return 1;
    case 2:  // IDCANCEL
      // Cancel stands for the last label, 1 of two or 2 of three; a single label has no cancel
      // button, so the caller's id is returned.
      return labels >= 2 ? static_cast<int64_t>(labels) - 1 : cancel_id;
    default:
      return cancel_id;
  }
}

}  // namespace vesk::windows
