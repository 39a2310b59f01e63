/*
 * Finds libmpv at run time, binds its functions into an Api table and keeps the first table that
 * works. A search runs from TrustedAutoLoadDirs through CandidatePathsFor to LoadLibraryFrom,
 * which classifies each candidate with SearchFor, opens it and hands it to BindApi. Loader adds
 * the lock and remembers a success; the free EnsureLoaded and Info share one Loader. The
 * platform's search limits are applied before the first candidate is opened.
 */
#include "app/internal/mpv/libmpv.h"

#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "app/internal/mpv/platform.h"
#include "framework/base/paths.h"
#include "framework/base/str_util.h"

namespace orvan::mpv {

// Gives empty text both for a table that is not bound and for a null from the library, so it also
// works on a default-constructed Api.
std::string Api::ErrorString(int code) const {
  if (!errorStringRaw) return std::string();
  const char* s = errorStringRaw(code);
  return s ? std::string(s) : std::string();
}

namespace {

// Stores the address even when it is null, so a missing optional function leaves its slot null.
// The return value tells whether the symbol was found.
template <typename Fn>
bool Bind(void* lib, SymbolLookup lookup, const char* name, Fn* slot, std::string* err) {
  void* p = lookup(lib, name, err);
  *slot = reinterpret_cast<Fn>(p);
  return p != nullptr;
}

}  // namespace

// An early return frees the partly filled table but leaves |lib| open; closing it is up to the
// caller.
Result<std::unique_ptr<Api>> BindApi(void* lib, SymbolLookup lookup) {
  auto api = std::make_unique<Api>();
  std::string err;
// Returns from BindApi itself, so |err| holds the text for the very symbol that was missing.
#define ORVAN_REQUIRE(slot, name) \
  if (!Bind(lib, lookup, name, &api->slot, &err)) return Fail(Error(err));
  ORVAN_REQUIRE(clientAPIVersion, "mpv_client_api_version");
  ORVAN_REQUIRE(errorStringRaw, "mpv_error_string");
  ORVAN_REQUIRE(free, "mpv_free");
  ORVAN_REQUIRE(create, "mpv_create");
  ORVAN_REQUIRE(initialize, "mpv_initialize");
  ORVAN_REQUIRE(terminateDestroy, "mpv_terminate_destroy");
  ORVAN_REQUIRE(setOptionString, "mpv_set_option_string");
  ORVAN_REQUIRE(setOption, "mpv_set_option");
  ORVAN_REQUIRE(command, "mpv_command");
  ORVAN_REQUIRE(commandAsync, "mpv_command_async");
  ORVAN_REQUIRE(setPropertyString, "mpv_set_property_string");
  ORVAN_REQUIRE(setProperty, "mpv_set_property");
  ORVAN_REQUIRE(setPropertyAsync, "mpv_set_property_async");
  ORVAN_REQUIRE(getPropertyString, "mpv_get_property_string");
  ORVAN_REQUIRE(getProperty, "mpv_get_property");
  ORVAN_REQUIRE(getPropertyAsync, "mpv_get_property_async");
  ORVAN_REQUIRE(observeProperty, "mpv_observe_property");
  ORVAN_REQUIRE(requestLogMessages, "mpv_request_log_messages");
  ORVAN_REQUIRE(waitEvent, "mpv_wait_event");
  ORVAN_REQUIRE(wakeup, "mpv_wakeup");
#undef ORVAN_REQUIRE
  // The render interface is optional: only the thumbnail cores need it.
  Bind(lib, lookup, "mpv_render_context_create", &api->renderContextCreate, nullptr);
  // Each render slot is filled independently, so a library with only some of these functions gives
  // a partly filled set.
  Bind(lib, lookup, "mpv_render_context_set_update_callback", &api->renderContextSetUpdateCallback, nullptr);
  Bind(lib, lookup, "mpv_render_context_update", &api->renderContextUpdate, nullptr);
  Bind(lib, lookup, "mpv_render_context_render", &api->renderContextRender, nullptr);
  Bind(lib, lookup, "mpv_render_context_report_swap", &api->renderContextReportSwap, nullptr);
  Bind(lib, lookup, "mpv_render_context_free", &api->renderContextFree, nullptr);
  return api;
}

const std::vector<std::string>& LibraryNames() { return internal::PlatformLibraryNames(); }

// With no base folder, "." takes its place and the result is relative; CandidatePathsFor then
// skips it when looking for libmpv.
std::string DefaultInstallDir() {
  const std::string base = internal::InstallBaseDir();
  return vesk::JoinPath(vesk::JoinPath(base.empty() ? std::string(1, '.') : base, "vesk-emby"), "lib");
}

// A library beside the executable is preferred to one in the install folder. When the executable's
// path is unknown, only the install folder remains.
std::vector<std::string> TrustedAutoLoadDirs() {
  std::vector<std::string> dirs;
  std::string exe = internal::ExecutablePath();
  if (!exe.empty()) {
    std::string dir(vesk::TrimSpace(vesk::DirName(exe)));
    if (!dir.empty()) {
      dirs.push_back(dir);
      std::string lib(vesk::TrimSpace(vesk::JoinPath(dir, "lib")));
      if (!lib.empty()) dirs.push_back(lib);
    }
  }
  std::string install(vesk::TrimSpace(DefaultInstallDir()));
  if (!install.empty()) dirs.push_back(install);
  return dirs;
}

// The order of the result is the order of preference. With two library names, {"/a", "/a"} gives
// four entries: two full paths, then the two bare names.
std::vector<std::string> CandidatePathsFor(const std::vector<std::string>& dirs) {
  std::vector<std::string> out;
  auto add = [&out](const std::string& c) {
    if (c.empty()) return;
    for (const auto& have : out)
      if (have == c) return;
    out.push_back(c);
  };
  for (const auto& dir : dirs) {
    // A relative folder would be looked up from the working folder.
    if (dir.empty() || !internal::IsAbsolutePath(dir)) continue;
    for (const auto& name : LibraryNames()) add(vesk::JoinPath(dir, name));
  }
  // Bare names go last, so a file in one of the given folders wins over the system's copy.
  for (const auto& name : LibraryNames()) add(name);
  return out;
}

std::vector<std::string> CandidatePaths() { return CandidatePathsFor(TrustedAutoLoadDirs()); }

// The absolute test must precede the character loop, since a full path contains separators as
// well. "/opt/app/libmpv.so.2" is accepted there, while "lib/libmpv.so.2" reaches the loop and is
// refused at its slash.
LibrarySearch SearchFor(const std::string& candidate) {
  if (candidate.empty()) return LibrarySearch::kRefused;
  if (internal::IsAbsolutePath(candidate)) return LibrarySearch::kExactPath;
  for (char c : candidate) {
    // A separator or a drive letter ("C:mpv.dll") makes it a relative path.
    if (vesk::IsPathSeparator(c) || c == ':') return LibrarySearch::kRefused;
  }
  // These pass the loop, having no separator, yet they name folders.
  if (candidate == "." || candidate == "..") return LibrarySearch::kRefused;
  return LibrarySearch::kSafeFolders;
}

// Repeated calls do nothing, and a call arriving during the first one waits until the limits are
// in place.
void HardenLibrarySearch() {
  static std::once_flag once;
  std::call_once(once, [] { internal::HardenPlatformLibrarySearch(); });
}

namespace {
const Error& NotFoundError() {
  static const Error kErr(ErrorCode::kNotFound, std::string(kNotFoundText));
  return kErr;
}
}  // namespace

// Only the loader's search reports this category, whatever text it carries.
bool IsLibraryNotFound(const Error& e) { return e.IsNotFound(); }

// |last| is set only by a candidate that failed to open or to bind; refused names and absent files
// leave it empty. It therefore decides between the plain not-found error and one that adds a
// cause. On failure |*owner| is left untouched.
Result<Loaded> LoadLibraryFrom(const std::vector<std::string>& candidates, std::unique_ptr<Api>* owner) {
  HardenLibrarySearch();
  std::optional<Error> last;
  for (const auto& c : candidates) {
    LibrarySearch how = SearchFor(c);
    if (how == LibrarySearch::kRefused) continue;
    // Skipping an absent file here keeps its loader error from replacing a more telling one from
    // an earlier candidate.
    if (how == LibrarySearch::kExactPath && !internal::PathExists(c)) continue;
    std::string err;
    void* lib = internal::OpenSharedLibrary(c, how == LibrarySearch::kExactPath, &err);
    if (!lib) {
      last = Error(err);
      continue;
    }
    auto bound = BindApi(lib, &internal::LookupSymbol);
    if (!bound) {
      // Released so that at most one libmpv stays loaded.
      internal::CloseSharedLibrary(lib);
      last = bound.error();
      continue;
    }
    *owner = std::move(*bound);
    // The library handle is dropped without closing the library, so the bound pointers remain
    // valid.
    return Loaded{owner->get(), c};
  }
  if (!last) return Fail(NotFoundError());
  return Fail(Error::WithText(NotFoundError(), fmt::format("{}: {}", kNotFoundText, last->Message())));
}

// The lock is held for the whole search, so a second caller waits and then gets the stored table.
// A failure returns before api_ is set, which is why the next call searches again.
Result<Loaded> Loader::EnsureLoaded() {
  std::lock_guard lock(mu_);
  if (api_) return Loaded{api_.get(), path_};
  std::unique_ptr<Api> api;
  ASSIGN_OR_RETURN(Loaded loaded, LoadLibraryFrom(source_(), &api));
  api_ = std::move(api);
  path_ = loaded.path;
  return Loaded{api_.get(), path_};
}

Result<Loaded> EnsureLoaded() {
  // Never deleted, so the table is still there for code that runs during static destruction.
  static Loader* loader = new Loader(&CandidatePaths);
  return loader->EnsureLoaded();
}

// The major number sits above the low 16 bits, which hold the minor: 0x20003 gives "libmpv API
// 2.3".
std::string FormatApiVersion(unsigned long version) {
  return fmt::format("libmpv API {}.{}", version >> 16, version & 0xffff);
}

// Starts a search when none has succeeded yet, so it can block on the loader. A failure yields
// available = false with both strings empty.
LibInfo Info() {
  auto loaded = EnsureLoaded();
  if (!loaded || !loaded->api) return LibInfo{};
  return LibInfo{true, loaded->path, FormatApiVersion(loaded->api->clientAPIVersion())};
}

}  // namespace orvan::mpv
