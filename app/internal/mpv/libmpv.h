// Run-time binding of libmpv.
//
// The program does not link libmpv: it looks for the shared library the first time
// playback needs it, so that it starts (and says what is missing) on a machine
// without one. Every libmpv call of the players and thumbnail cores goes through
// the one table of function pointers bound here. libmpv's own headers are used for
// the types only.
//
// THREAD-SAFETY: EnsureLoaded and Info may be called from any thread; a call that
// arrives during a search waits for it and sees its result. The bound table never
// changes after binding and is read without locks. The library is never unloaded.
#ifndef APP_INTERNAL_MPV_LIBMPV_H_
#define APP_INTERNAL_MPV_LIBMPV_H_

#include <mpv/client.h>
#include <mpv/render.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"

namespace orvan::mpv {

using vesk::Error;
using vesk::ErrorCode;
using vesk::Fail;
using vesk::Result;
using vesk::Status;

// The bound libmpv functions. The first 19 are required; the render functions
// stay null when the library lacks them.
struct Api {
  decltype(&::mpv_client_api_version) clientAPIVersion = nullptr;
  decltype(&::mpv_error_string) errorStringRaw = nullptr;
  decltype(&::mpv_free) free = nullptr;
  decltype(&::mpv_create) create = nullptr;
  decltype(&::mpv_initialize) initialize = nullptr;
  decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
  decltype(&::mpv_set_option_string) setOptionString = nullptr;
  decltype(&::mpv_set_option) setOption = nullptr;
  decltype(&::mpv_command) command = nullptr;
  decltype(&::mpv_command_async) commandAsync = nullptr;
  decltype(&::mpv_set_property_string) setPropertyString = nullptr;
  decltype(&::mpv_set_property) setProperty = nullptr;
  decltype(&::mpv_set_property_async) setPropertyAsync = nullptr;
  decltype(&::mpv_get_property_string) getPropertyString = nullptr;
  decltype(&::mpv_get_property) getProperty = nullptr;
  decltype(&::mpv_get_property_async) getPropertyAsync = nullptr;
  decltype(&::mpv_observe_property) observeProperty = nullptr;
  decltype(&::mpv_request_log_messages) requestLogMessages = nullptr;
  decltype(&::mpv_wait_event) waitEvent = nullptr;
  decltype(&::mpv_wakeup) wakeup = nullptr;

  decltype(&::mpv_render_context_create) renderContextCreate = nullptr;
  decltype(&::mpv_render_context_set_update_callback) renderContextSetUpdateCallback = nullptr;
  decltype(&::mpv_render_context_update) renderContextUpdate = nullptr;
  decltype(&::mpv_render_context_render) renderContextRender = nullptr;
  decltype(&::mpv_render_context_report_swap) renderContextReportSwap = nullptr;
  decltype(&::mpv_render_context_free) renderContextFree = nullptr;

  // mpv_error_string copied into a string (libmpv owns the returned text).
  std::string ErrorString(int code) const;
};

// Binds a table from resolved symbols. |lookup| returns the address of a symbol or
// null and fills |*err| with the loader's text for a missing one. The first missing
// required function ends the binding with that failure.
using SymbolLookup = void* (*)(void* lib, const char* name, std::string* err);
Result<std::unique_ptr<Api>> BindApi(void* lib, SymbolLookup lookup);

// The library file names tried in each folder, in order.
const std::vector<std::string>& LibraryNames();

// The application's own library folder (also where the blur shader is written).
std::string DefaultInstallDir();

// The folders from which libmpv may be loaded by full path, in order.
std::vector<std::string> TrustedAutoLoadDirs();

// Every path and bare name to try: each folder with each name (empties, folders
// that are not absolute, and exact repeats skipped), then the bare names not
// already listed.
std::vector<std::string> CandidatePathsFor(const std::vector<std::string>& dirs);

// How one candidate is loaded. A full path loads exactly that file (its own folder
// supplies its dependencies); a bare file name is searched only in the system's
// safe folders (on Windows never the working folder or PATH); anything else, a
// relative path, would resolve against the working folder and is never loaded.
enum class LibrarySearch { kExactPath, kSafeFolders, kRefused };
LibrarySearch SearchFor(const std::string& candidate);

// Limits the process's library search to the system's safe folders (Windows:
// SetDefaultDllDirectories); does nothing elsewhere. Called first thing in main,
// and by the loader before its first load.
void HardenLibrarySearch();
std::vector<std::string> CandidatePaths();

struct Loaded {
  const Api* api = nullptr;
  std::string path;
};

// The not-found failure; a failed search that tried something wraps it.
inline constexpr std::string_view kNotFoundText = "libmpv shared library not found";
bool IsLibraryNotFound(const Error& e);

// One full search over |candidates|: an absolute path is tried only when the file
// exists, a relative one never (see SearchFor); a library that lacks a required function is released and the search
// goes on. The returned table is owned by the caller through |owner|.
Result<Loaded> LoadLibraryFrom(const std::vector<std::string>& candidates,
                               std::unique_ptr<Api>* owner);

// A loader that keeps its first success for its lifetime and searches again after
// every failure. The process-wide one (EnsureLoaded) uses CandidatePaths.
class Loader {
 public:
  using CandidateSource = std::vector<std::string> (*)();
  explicit Loader(CandidateSource source) : source_(source) {}
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  Result<Loaded> EnsureLoaded();

 private:
  CandidateSource source_;
  std::mutex mu_;
  // Guarded by mu_; set once.
  std::unique_ptr<Api> api_;
  std::string path_;
};

// The process-wide table, loading libmpv when needed.
Result<Loaded> EnsureLoaded();

struct LibInfo {
  bool available = false;
  std::string path;
  std::string version;  // "libmpv API 2.0"
};
LibInfo Info();
std::string FormatApiVersion(unsigned long version);

}  // namespace orvan::mpv

#endif  // APP_INTERNAL_MPV_LIBMPV_H_
