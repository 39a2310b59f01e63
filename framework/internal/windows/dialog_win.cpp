/*
 * Shows the open dialog and the message box and hands their results back as paths and button
 * indexes. The choices come from the plain functions of dialog.h; here they are converted to
 * UTF-16 and passed to the system. In folder mode a COM event object watches the open dialog, and
 * when a choice yields no path it puts up a message box over the dialog and keeps it open. The
 * objects alive are held in a map without a lock, as is the cached task dialog entry point, so
 * calls must stay on the UI thread.
 */
#include "framework/internal/windows/dialog_win.h"

#include <commctrl.h>

#include <map>

#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/menu_procs_win.h"
#include "framework/internal/windows/wide.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

// The size goes into cbSize, by which the system recognises the structure; a build with other
// packing or pointer width stops here instead of failing when the box is shown.
static_assert(sizeof(TASKDIALOGCONFIG) == 160);

namespace {

// The folder check: a hand-built IFileDialogEvents that answers only IUnknown
// and its own interface and lives by the dialog's references.
struct folderCheck {
  // Must stay the first member: COM callers read the method table's address from the start of the
  // object.
  const void* const* vtbl;
  int32_t refs;
  Backend* b;
  // Held without a reference. The dialog holds the check through Advise, so a counted pointer back
  // would make a cycle that neither side releases.
  IFileOpenDialog* dlg;
};
// Keyed by the object's own address. An entry is added on creation and removed by the last
// Release, so a pointer that is not in the map is never dereferenced.
std::map<const void*, folderCheck*> g_checks;

folderCheck* checkOf(void* self) {
  auto it = g_checks.find(self);
  return it == g_checks.end() ? nullptr : it->second;
}

HRESULT STDMETHODCALLTYPE fcQueryInterface(void* self, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* c = checkOf(self);
  if (c == nullptr) return E_NOINTERFACE;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IFileDialogEvents)) {
    // A successful query hands out one more reference, which the caller must release.
    ++c->refs;
    *out = self;
    return S_OK;
  }
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE fcAddRef(void* self) {
  auto* c = checkOf(self);
  return c == nullptr ? 0 : static_cast<ULONG>(++c->refs);
}
ULONG STDMETHODCALLTYPE fcRelease(void* self) {
  auto* c = checkOf(self);
  if (c == nullptr) return 0;
  const int32_t n = --c->refs;
  if (n <= 0) {
    // The entry goes before the object, so the map never holds a freed pointer.
    g_checks.erase(self);
    delete c;
    return 0;
  }
  return static_cast<ULONG>(n);
}
// Runs when the user confirms, before the dialog closes: S_OK lets it close and S_FALSE keeps it
// open for another choice.
HRESULT STDMETHODCALLTYPE fcFileOk(void* self, IFileDialog* caller) {
  auto* c = checkOf(self);
  if (c == nullptr) return S_OK;
  const auto paths = chosenPaths(c->dlg);
  bool empty = paths.empty();
  // One item without a path refuses the whole selection: {"C:\A", ""} is turned down just as an
  // empty list is.
  for (const auto& p : paths) empty = empty || p.empty();
  if (!empty) return S_OK;
  HWND owner = nullptr;
  if (caller != nullptr) {
    // The dialog's own window becomes the owner, so the warning is modal to it. If the window
    // can't be had, the warning is shown without an owner.
    IOleWindow* ow = nullptr;
    if (SUCCEEDED(caller->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ow))) && ow != nullptr) {
      if (FAILED(ow->GetWindow(&owner))) owner = nullptr;
      ow->Release();
    }
  }
  const auto texts = currentTexts(c->b->texts);
  platform::MessageBoxOptions o;
  o.Type = "warning";
  o.Message = texts.NotAFolder;
  o.Buttons = {texts.OK};
  Backend* b = c->b;
  messageBox(*b, owner, o);
  return S_FALSE;
}
HRESULT STDMETHODCALLTYPE fcOk(void*, IFileDialog*) { return S_OK; }
HRESULT STDMETHODCALLTYPE fcFolderChanging(void*, IFileDialog*, IShellItem*) { return S_OK; }
HRESULT STDMETHODCALLTYPE fcShare(void*, IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE fcOverwrite(void*, IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) { return E_NOTIMPL; }

// The slots follow the interface's method order, starting with the three of IUnknown; a swapped
// pair would make the dialog call the wrong function. fcOk fills the folder-change,
// selection-change and type-change slots, which share one signature.
const void* const kFolderCheckTable[10] = {
    reinterpret_cast<const void*>(&fcQueryInterface), reinterpret_cast<const void*>(&fcAddRef),
    reinterpret_cast<const void*>(&fcRelease),        reinterpret_cast<const void*>(&fcFileOk),
    reinterpret_cast<const void*>(&fcFolderChanging), reinterpret_cast<const void*>(&fcOk),
    reinterpret_cast<const void*>(&fcOk),             reinterpret_cast<const void*>(&fcShare),
    reinterpret_cast<const void*>(&fcOk),             reinterpret_cast<const void*>(&fcOverwrite),
};

using taskDialogFn = HRESULT WINAPI(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
// Kept apart from the pointer so that a failed lookup is remembered too and not repeated for each
// box.
bool g_taskLooked = false;
taskDialogFn* g_task = nullptr;

// T must be the interface that iid names, since the result is cast from void*. The caller owns the
// one reference returned; null means the object couldn't be created.
template <class T>
T* coCreateAs(const GUID& cls, const GUID& iid) {
  void* p = nullptr;
  if (FAILED(CoCreateInstanceFn()(cls, nullptr, CLSCTX_INPROC_SERVER, iid, &p))) return nullptr;
  return static_cast<T*>(p);
}

bool isFolder(const std::string& path) {
  const std::u16string p = u16(path);
  const DWORD a = ::GetFileAttributesW(wptr(p));
  // The first test is needed because INVALID_FILE_ATTRIBUTES has all bits set, the directory bit
  // included. A missing path thus counts as no folder, and its last part is offered as a file
  // name.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

size_t folderChecksLive() { return g_checks.size(); }

IFileDialogEvents* newFolderCheck(Backend& b, IFileOpenDialog* dlg) {
  // The count starts at 1 for the caller, who must release it.
  auto* c = new folderCheck{kFolderCheckTable, 1, &b, dlg};
  g_checks[c] = c;
  return reinterpret_cast<IFileDialogEvents*>(c);
}

std::function<void()> checkFolders(Backend& b, IFileOpenDialog* dlg) {
  IFileDialogEvents* c = newFolderCheck(b, dlg);
  DWORD cookie = 0;
  const HRESULT hr = dlg->Advise(c, &cookie);
  // From here on the dialog's references keep the check alive.
  c->Release();
  // A failed Advise gives no cookie, so there is nothing to detach and the caller gets a function
  // that does nothing.
  if (FAILED(hr)) return [] {};
  // The dialog is captured as a plain pointer, so this must run before the caller releases it.
  return [dlg, cookie] { dlg->Unadvise(cookie); };
}

// An empty result means that the item has no file-system path; chosenPaths then tries it as a
// library.
std::string itemPath(IShellItem* item) {
  wchar_t* p = nullptr;
  if (item == nullptr || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &p)) || p == nullptr) return {};
  return takeWstr(p);
}

// A library is a collection of folders without a path of its own, so the folder it saves to by
// default is used. Any failing step leaves the result empty.
std::string libraryFolder(IShellItem* item) {
  auto* lib = coCreateAs<IShellLibrary>(CLSID_ShellLibrary, IID_IShellLibrary);
  if (lib == nullptr) return {};
  std::string out;
  if (SUCCEEDED(lib->LoadLibraryFromItem(item, STGM_READ))) {
    IShellItem* folder = nullptr;
    if (SUCCEEDED(lib->GetDefaultSaveFolder(DSFT_DETECT, IID_IShellItem, reinterpret_cast<void**>(&folder))) &&
        folder != nullptr) {
      out = itemPath(folder);
      folder->Release();
    }
  }
  lib->Release();
  return out;
}

std::vector<std::string> chosenPaths(IFileOpenDialog* dlg) {
  std::vector<std::string> out;
  IShellItemArray* arr = nullptr;
  if (FAILED(dlg->GetResults(&arr)) || arr == nullptr) return out;
  DWORD n = 0;
  if (SUCCEEDED(arr->GetCount(&n))) {
    for (DWORD i = 0; i < n; ++i) {
      IShellItem* item = nullptr;
      if (arr->GetItemAt(i, &item) != S_OK || item == nullptr) continue;
      std::string p = itemPath(item);
      if (p.empty()) p = libraryFolder(item);
      // An empty path is kept here: fcFileOk needs to see it to refuse the choice, and
      // ShowOpenDialog filters it out afterwards.
      out.push_back(std::move(p));
      item->Release();
    }
  }
  arr->Release();
  return out;
}

// Blocks until the dialog closes and calls done once before returning. A cancelled dialog reports
// an empty list and no error; an error is reported only when the dialog object can't be created.
void dialogs::ShowOpenDialog(platform::Window* parent, const platform::OpenDialogOptions& o,
                             std::function<void(std::vector<std::string>, std::optional<Error>)> done) {
  auto* dlg = coCreateAs<IFileOpenDialog>(CLSID_FileOpenDialog, IID_IFileOpenDialog);
  if (dlg == nullptr) {
    done({}, platform::UnsupportedError());
    return;
  }
  FILEOPENDIALOGOPTIONS current = 0;
  // The dialog's present options are the starting point, so its defaults stay unless
  // openDialogBits changes them.
  dlg->GetOptions(&current);
  dlg->SetOptions(openDialogBits(current, o));
  if (!o.Title.empty()) dlg->SetTitle(wptr(u16(o.Title)));
  if (const auto label = okButtonLabel(o.ButtonLabel); !label.empty()) dlg->SetOkButtonLabel(wptr(u16(label)));
  if (!o.DefaultPath.empty()) {
    const auto place = splitDefaultPath(o.DefaultPath, isFolder(o.DefaultPath));
    if (!place.folder.empty()) {
      IShellItem* folder = nullptr;
      if (SUCCEEDED(SHCreateItemFromParsingNameFn()(wptr(u16(place.folder)), nullptr, IID_IShellItem,
                                                     reinterpret_cast<void**>(&folder))) &&
          folder != nullptr) {
        dlg->SetFolder(folder);
        folder->Release();
      }
    }
    if (!place.fileName.empty()) dlg->SetFileName(wptr(u16(place.fileName)));
  }
  const auto types = fileTypes(o.Filters, [] { return readMIMETypes(); });
  if (!types.empty()) {
    std::vector<std::u16string> texts;
    texts.reserve(types.size() * 2);
    for (const auto& s : types) {
      texts.push_back(u16(s.name));
      texts.push_back(u16(s.patterns));
    }
    std::vector<COMDLG_FILTERSPEC> raw;
    // The specs point into the strings, name at 2i and patterns at 2i + 1, so pointers are taken
    // only once the list is complete; a vector that grew later could move short strings.
    for (size_t i = 0; i < types.size(); ++i) raw.push_back({wptr(texts[2 * i]), wptr(texts[2 * i + 1])});
    dlg->SetFileTypes(static_cast<UINT>(raw.size()), raw.data());
  }
  std::function<void()> undo = [] {};
  if (o.OpenDirectories) undo = checkFolders(*b_, dlg);
  HWND owner = nullptr;
  for (const auto& [hwnd, w] : b_->windows) {
    // The parent is looked up among the known windows and never dereferenced; one that is unknown
    // or closed leaves the dialog without an owner.
    if (static_cast<platform::Window*>(w) == parent && !w->closed) owner = hwnd;
  }
  const HRESULT hr = dlg->Show(owner);
  // Detaching comes before the release below, because the function still calls into the dialog.
  undo();
  std::vector<std::string> paths;
  if (SUCCEEDED(hr)) {
    for (auto& p : chosenPaths(dlg)) {
      if (!p.empty()) paths.push_back(std::move(p));
    }
  }
  dlg->Release();
  done(std::move(paths), std::nullopt);
}

platform::Dialogs* Backend::Dialogs() {
  // Created on first use and kept by the backend, so later calls return the same pointer and
  // callers don't own it.
  if (!dialogs_) dialogs_ = std::make_unique<dialogs>(this);
  return dialogs_.get();
}

std::pair<int64_t, bool> legacyMessageBox(HWND owner, const platform::MessageBoxOptions& o,
                                          const std::vector<std::string>& labels) {
  const auto plan = legacyBox(o, labels.size());
  const int answer = MessageBoxWFn()(owner, wptr(u16(plan.text)), wptr(u16(plan.caption)), plan.flags);
  // The plain box has no check box, so its state is reported as false.
  return {legacyResponse(answer, labels.size(), o.CancelID), false};
}

std::pair<int64_t, bool> messageBox(Backend& b, HWND owner, const platform::MessageBoxOptions& o) {
  if (!g_taskLooked) {
    g_taskLooked = true;
    g_task = procAs<taskDialogFn>(commonControl("TaskDialogIndirect"));
  }
  const auto labels = boxLabels(o);
  if (g_task == nullptr) return legacyMessageBox(owner, o, labels);
  const auto plan = taskDialog(o, owner != nullptr, b.name());
  // These strings are named locals because the configuration stores only pointers, which must hold
  // until the dialog returns.
  const std::u16string title = u16(plan.title), instruction = u16(plan.instruction);
  const std::u16string content = u16(plan.content.value_or("")), verification = u16(plan.verification.value_or(""));
  std::vector<std::u16string> texts;
  for (const auto& [id, label] : plan.buttons) texts.push_back(u16(label));
  std::vector<TASKDIALOG_BUTTON> buttons;
  for (size_t i = 0; i < plan.buttons.size(); ++i) buttons.push_back({plan.buttons[i].first, wptr(texts[i])});
  TASKDIALOGCONFIG c{};
  c.cbSize = sizeof c;
  c.hwndParent = owner;
  c.hInstance = GetModuleHandleWFn()(nullptr);
  c.dwFlags = plan.flags;
  c.pszWindowTitle = wptr(title);
  c.pszMainIcon = MAKEINTRESOURCEW(plan.icon);
  c.pszMainInstruction = wptr(instruction);
  // Left null when there is no detail text, so absence stays distinct from an empty string.
  if (plan.content) c.pszContent = wptr(content);
  c.cButtons = static_cast<UINT>(buttons.size());
  c.pButtons = buttons.data();
  c.nDefaultButton = plan.defaultButton;
  if (plan.verification) c.pszVerificationText = wptr(verification);
  int pressed = 0, radio = 0;
  BOOL checked = FALSE;
  const HRESULT hr = g_task(&c, &pressed, &radio, &checked);
  return {taskDialogResponse(SUCCEEDED(hr), pressed, labels.size(), o.CancelID), checked != FALSE};
}

}  // namespace vesk::windows
