/*
 * Keeps the replaced version in a folder inside the install and decides at each start whether to
 * put it back. judgeUpdatedStart calls checkUpdatedStart, which reads the mark, takes the lock and
 * then either arms a first start or restores the kept files. An armed start is held in firstStart
 * until proveStart passes it to confirmUpdate, which drops the kept version. A version put back is
 * written to a separate record, which skipsUpdate and rolledBackOnce read later. The mark and the
 * record are plain text that may have been edited, so both go through the same bounded reader and
 * field splitter.
 */
#include "framework/update_rollback.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "framework/app_files.h"
#include "framework/application.h"
#include "framework/background.h"
#include "framework/base/files.h"
#include "framework/base/log.h"
#include "framework/base/paths.h"
#include "framework/base/str_util.h"
#include "framework/internal/update/uninstall_entry.h"
#include "framework/internal/update/version.h"
#include "framework/single_instance.h"
#include "framework/single_instance_sys.h"
#include "framework/update_swap.h"
#include "framework/updater.h"
#include "framework/window.h"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// The folder sits directly in the install; the mark and the lock file sit in it next to the kept
// entries, and restorePrevious leaves those two names out.
constexpr const char* kPrevious = ".vesk-previous";
constexpr const char* kMark = "update";
constexpr const char* kLock = "started.lock";
// 65536 bytes are still read; a file of 65537 is refused.
constexpr uintmax_t kReadLimit = 64 * 1024;

// A lock of -1 means none is held, and an empty dir means no first start is armed.
struct firstStartState {
  int lock = -1;
  std::string dir, version;
};
std::mutex firstStartMu;
firstStartState firstStart;  // Guarded by firstStartMu.

std::string join(const std::string& dir, const std::string& name) {
  return Utf8FromPath(PathFromUtf8(dir) / PathFromUtf8(name));
}

// Looks at the path itself without following a link. An error counts as not found, so callers see
// one answer for both.
fs::file_type linkType(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(PathFromUtf8(path), ec);
  return ec ? fs::file_type::not_found : st.type();
}

bool exists(const std::string& path) { return linkType(path) != fs::file_type::not_found; }

// A link is removed, never what it names.
void removeAll(const std::string& path) { (void)removeTree(path); }

// Splits at runs of ASCII white space and yields no empty fields: "2.0\nfrom 1.9\n" gives "2.0",
// "from" and "1.9". Blank text gives an empty list, which both parsers check before they use f[0].
std::vector<std::string> fields(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsAsciiSpace(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsAsciiSpace(text[i])) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

// A small text file that anyone with the user's rights may have edited: only a
// regular file (not through a link), bounded.
Result<std::string> readSmallFile(const std::string& path) {
  const fs::file_type type = linkType(path);
  // This code must stay distinct from the other failures: checkUpdatedStart takes it as "no mark",
  // but logs the others and deletes the kept version.
  if (type == fs::file_type::not_found) return Fail(Error(ErrorCode::kNotFound, "open " + path + ": no such file"));
  if (type != fs::file_type::regular) return Fail(Error("open " + path + ": not a regular file"));
  std::error_code ec;
  const uintmax_t size = fs::file_size(PathFromUtf8(path), ec);
  if (!ec && size > kReadLimit) return Fail(Error("open " + path + ": too large"));
  return readAppFile(path);
}

Status writeSmallFile(const std::string& path, std::string_view data) {
  files::WriteOptions opts;
  return files::WriteFileAtomic(path, data, opts);
}

// For "app" and process id 42 this gives ".app.old-42".
std::string asideName(const std::string& name) { return "." + name + ".old-" + std::to_string(currentPid()); }

// The caller must hold firstStartMu. Calling it with no lock held does nothing.
void closeHeldLock() {
  if (firstStart.lock >= 0) internal::closeLock(firstStart.lock);
  firstStart.lock = -1;
}

// Needs a manifest URL, and production set either in the build settings or through VESK_ENV.
bool updatesConfigured() {
  const updateSettings& s = buildUpdateSettings();
  if (s.manifestURL.empty()) return false;
  const char* env = std::getenv("VESK_ENV");
  return s.production == "1" || (env != nullptr && std::string_view(env) == "production");
}

}  // namespace

std::function<Result<std::string>()>& rolledBackFile() {
  static std::function<Result<std::string>()> fn = []() -> Result<std::string> {
    ASSIGN_OR_RETURN(std::string dir, App.Path("userData"));
    return join(dir, "vesk-rolled-back");
  };
  return fn;
}

std::function<bool(const std::string&)>& startPrevious() {
  static std::function<bool(const std::string&)> fn = [](const std::string&) {
    const std::vector<std::string>& own = processArgs();
    std::vector<std::string> args;
    // The first argument is the program itself and is dropped; the check for empty keeps begin() +
    // 1 within the list.
    if (!own.empty()) args.assign(own.begin() + 1, own.end());
    if (Status s = spawnDetached(startExecutable(), args, startWorkingDir()); !s) {
      log::Printf("vesk: cannot start the previous version: {}", s.error().Message());
      return false;
    }
    return true;
  };
  return fn;
}

Status writePreviousMark(const std::string& previous, const std::string& version, const std::string& from,
                         bool started) {
  std::string text = version + "\n";
  // An empty from must leave out the whole line: the parser would otherwise take the next word,
  // "started", as its value and lose the flag.
  if (!from.empty()) text += "from " + from + "\n";
  if (started) text += "started\n";
  files::WriteOptions opts;
  return files::WriteFileAtomic(join(previous, kMark), text, opts);
}

Result<previousMark> readPreviousMark(const std::string& previous) {
  if (linkType(previous) != fs::file_type::directory) {
    return Fail(Error(ErrorCode::kNotFound, "open " + join(previous, kMark) + ": no previous version"));
  }
  ASSIGN_OR_RETURN(std::string text, readSmallFile(join(previous, kMark)));
  return parsePreviousMark(text);
}

// The first field is the version, whatever it says; later fields it does not know are skipped.
// "2.0 from 1.9 started" gives version 2.0, from 1.9 and started true, while a "from" at the very
// end has no value and is ignored.
Result<previousMark> parsePreviousMark(std::string_view text) {
  const std::vector<std::string> f = fields(text);
  if (f.empty()) return Fail(Error("an empty mark"));
  previousMark m;
  m.version = f[0];
  for (size_t i = 1; i < f.size(); ++i) {
    if (f[i] == "started") {
      m.started = true;
    } else if (f[i] == "from" && i + 1 < f.size()) {
      m.from = f[++i];
    }
  }
  return m;
}

// A kept version without a mark could never be judged, so it is deleted when the mark cannot be
// written.
void markPrevious(const std::string& previous, const std::string& version, const std::string& from) {
  if (Status s = writePreviousMark(previous, version, from, false); !s) {
    log::Printf("vesk: not keeping the previous version: {}", s.error().Message());
    removeAll(previous);
  }
}

// Works by renames in three steps: current entries move aside within the install, kept entries
// move in, then the leftovers are deleted. A failed rename undoes the earlier ones and returns the
// error.
Status restorePrevious(const std::string& previous, const std::string& install) {
  std::vector<std::string> kept;
  {
    std::error_code ec;
    fs::directory_iterator it(PathFromUtf8(previous), ec);
    if (ec) return Fail(Error::FromErrno(ec.value(), "open " + previous));
    // A listing cut short by a read error would restore part of the version.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = Utf8FromPath(it->path().filename());
      if (name != kMark && name != kLock) kept.push_back(name);
    }
    if (ec) return Fail(Error::FromErrno(ec.value(), "read " + previous));
  }
  // Directory order is unspecified; sorting makes the order of the renames repeatable.
  std::sort(kept.begin(), kept.end());

  struct pathPair {
    std::string from, to;
  };
  std::vector<pathPair> aside, restored;
  // Runs backwards, restored entries first: they occupy the names that the entries moved aside
  // need to return to.
  auto undo = [&](const Error& e) -> Status {
    for (auto it = restored.rbegin(); it != restored.rend(); ++it) (void)updateRename(it->to, it->from);
    for (auto it = aside.rbegin(); it != aside.rend(); ++it) (void)updateRename(it->to, it->from);
    return Fail(e);
  };
  auto moveAside = [&](const std::string& name) -> Status {
    const std::string from = join(install, name), to = join(install, asideName(name));
    if (Status s = updateRename(from, to); !s) return s;
    aside.push_back({from, to});
    return Ok();
  };

  std::vector<std::string> current;
  for (const std::string& name : installedEntries(install)) current.push_back(name);
  current.push_back(".vesk-files");
  for (const std::string& name : current) {
    if (!exists(join(install, name))) continue;
    if (Status s = moveAside(name); !s) return undo(s.error());
  }
  for (const std::string& name : kept) {
    // A kept name can still be taken by something installedEntries did not list, and that is moved
    // aside as well.
    if (exists(join(install, name))) {
      if (Status s = moveAside(name); !s) return undo(s.error());
    }
    const std::string from = join(previous, name), to = join(install, name);
    if (Status s = updateRename(from, to); !s) return undo(s.error());
    restored.push_back({from, to});
  }
  // Every rename has succeeded by now, so a failed deletion only leaves files behind and does not
  // fail the restore.
  removeAll(previous);
  for (const pathPair& p : aside) removeAll(p.to);
  return Ok();
}

// Each step runs only if the one before succeeded. A failure is just logged, because the previous
// version is already back in place.
void rememberRolledBack(const std::string& version) {
  Result<std::string> path = rolledBackFile()();
  Status s = path ? Status(Ok()) : Status(Fail(path.error()));
  if (s) s = files::MakeDirs(Utf8FromPath(PathFromUtf8(*path).parent_path()));
  if (s) s = writeSmallFile(*path, version + "\n");
  if (!s) log::Printf("vesk: cannot remember that {} was put back, so it may be offered again: {}", version,
                      s.error().Message());
}

// An unreadable record counts as none, so skipsUpdate then holds nothing back.
rolledBackRecord readRolledBack() {
  Result<std::string> path = rolledBackFile()();
  if (!path) return {};
  Result<std::string> text = readSmallFile(*path);
  if (!text) return {};
  return parseRolledBack(*text);
}

rolledBackRecord parseRolledBack(std::string_view text) {
  const std::vector<std::string> f = fields(text);
  if (f.empty()) return {};
  return {f[0], f.size() > 1 && f[1] == "told"};
}

std::string rolledBackOnce() {
  const rolledBackRecord r = readRolledBack();
  if (r.version.empty() || r.told) return {};
  // The version stays in the file beside "told", since skipsUpdate still needs it. If this write
  // fails, the next call returns the version again.
  if (Result<std::string> path = rolledBackFile()()) (void)writeSmallFile(*path, r.version + "\ntold\n");
  return r.version;
}

// With 2.0 on record, offers of 1.9 and 2.0 are skipped and 2.1 is not.
bool skipsUpdate(const std::string& offered) {
  const rolledBackRecord r = readRolledBack();
  return !r.version.empty() && update::Compare(offered, r.version) <= 0;
}

bool checkUpdatedStart(const std::string& install, const std::string& version) {
  const std::string previous = join(install, kPrevious);
  Result<previousMark> mark = readPreviousMark(previous);
  if (!mark) {
    if (mark.error().IsNotFound()) {
      // A .vesk-previous that is a file or a link is no mark: it goes.
      if (exists(previous) && linkType(previous) != fs::file_type::directory) removeAll(previous);
      return false;
    }
    log::Printf("vesk: forgetting the previous version: {}", mark.error().Message());
    removeAll(previous);
    return false;
  }
  // The mark names the version that was installed, not the one kept. When another version is
  // running, the mark says nothing about this start and is left alone.
  if (mark->version != version) return false;

  int fd = -1;
  switch (internal::takeLock(join(previous, kLock), &fd)) {
    case internal::lockOutcome::kFailed:
      log::Printf("vesk: cannot judge the start of the update: {}",
                  "cannot open or lock " + join(previous, kLock));
      return false;
    // Another process still holds its first start, so the update is neither proved nor failed yet.
    case internal::lockOutcome::kHeld:
      return false;
    case internal::lockOutcome::kTaken:
      break;
  }

  // The lock was free although a start had been marked, so that earlier start ended without proof.
  // The lock is closed first because its file lies in the folder that restorePrevious deletes.
  if (mark->started) {
    internal::closeLock(fd);
    log::Printf("vesk: version {} did not start well after its update: putting the previous version back", version);
    if (Status s = restorePrevious(previous, install); !s) {
      log::Printf("vesk: cannot put the previous version back: {}", s.error().Message());
      // Dropping the kept version also drops its mark, so later starts do not try the same restore
      // again.
      removeAll(previous);
      return false;
    }
    rememberRolledBack(version);
    if (!mark->from.empty()) {
      if (Status s = update::RefreshUninstallEntry(install, updateIdentifier(), mark->from); !s) {
        log::Printf("vesk: registering the version put back in Settings > Apps: {}", s.error().Message());
      }
    }
    // If the start fails this returns false, and the current process carries on.
    return startPrevious()(install);
  }

  // The mark is written before the start is armed, so a process that ends early leaves "started"
  // behind for the next one to find.
  if (Status s = writePreviousMark(previous, mark->version, mark->from, true); !s) {
    internal::closeLock(fd);
    log::Printf("vesk: cannot mark the first start of the update: {}", s.error().Message());
    return false;
  }
  std::lock_guard lock(firstStartMu);
  // A lock from an earlier arming is closed before its number is overwritten and lost.
  closeHeldLock();
  firstStart.lock = fd;
  firstStart.dir = install;
  firstStart.version = version;
  return false;
}

void confirmUpdate(const std::string& install, const std::string& version) {
  std::lock_guard lock(firstStartMu);
  const std::string previous = join(install, kPrevious);
  Result<previousMark> mark = readPreviousMark(previous);
  if (mark && mark->version == version) {
    // The lock file is inside the folder about to be renamed, and Windows can refuse to move a
    // folder with an open file in it.
    closeHeldLock();
    // The rename takes the mark out of reach at once, while the slow deletion runs in the
    // background. If the process ends before that is done, removeConfirmedLeftovers finds the
    // folder by this name.
    const std::string renamed = previous + ".old-" + std::to_string(currentPid());
    if (updateRename(previous, renamed)) {
      runInBackground([renamed] { removeAll(renamed); });
    } else {
      removeAll(previous);
    }
  }
  // With dir cleared, later calls of proveStart, such as for a second window, do nothing.
  if (firstStart.dir == install) {
    firstStart.dir.clear();
    firstStart.version.clear();
  }
}

void proveStart() {
  std::string dir, version;
  {
    // The values are copied and the mutex released, because confirmUpdate locks the same
    // non-recursive mutex.
    std::lock_guard lock(firstStartMu);
    dir = firstStart.dir;
    version = firstStart.version;
  }
  if (!dir.empty()) confirmUpdate(dir, version);
}

std::function<void()> watchFirstStart() {
  std::function<void()> stop_windows =
      OnWindowCreated([](const std::shared_ptr<Window>& w) { w->OnShow([] { proveStart(); }); });
  std::function<void()> stop_quit = App.OnQuit([] { proveStart(); });
  return [stop_windows, stop_quit] {
    stop_windows();
    stop_quit();
  };
}

void removeConfirmedLeftovers(const std::string& install) {
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(install), ec);
  if (ec) return;
  // The ending ".old-" keeps the live .vesk-previous folder from matching.
  const std::string prefix = std::string(kPrevious) + ".old-";
  std::vector<std::string> gone;
  // Stepped with an error code: a throw in this background clean would end the
  // program over a folder it could not read.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (Utf8FromPath(it->path().filename()).starts_with(prefix)) gone.push_back(Utf8FromPath(it->path()));
  }
  // Deletion waits until the listing is finished, so the folder does not change under the
  // iterator.
  for (const std::string& p : gone) removeAll(p);
}

void judgeUpdatedStart() {
  if (!updatesConfigured()) return;
  Result<std::string> install = installTarget();
  if (!install) return;
  if (checkUpdatedStart(*install, App.Version())) {
    // Other threads may run: no static destructors.
    std::fflush(nullptr);
    // _Exit need not flush open streams, hence the fflush before it.
    std::_Exit(0);
  }
  bool armed;
  {
    std::lock_guard lock(firstStartMu);
    armed = !firstStart.dir.empty();
  }
  if (armed) {
    (void)watchFirstStart();
    return;
  }
  // The task may outlive this call, so it captures its own copy of the path.
  const std::string dir = *install;
  runInBackground([dir] { removeConfirmedLeftovers(dir); });
}

std::string armedFirstStart() {
  std::lock_guard lock(firstStartMu);
  return firstStart.dir;
}

void resetFirstStartForTest() {
  std::lock_guard lock(firstStartMu);
  // The lock must be closed before the reset, which would set its number to -1.
  closeHeldLock();
  firstStart = {};
}

}  // namespace vesk
