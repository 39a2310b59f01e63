#include "framework/update_swap.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "framework/app_files.h"
#include "framework/application.h"
#include "framework/base/files.h"
#include "framework/base/log.h"
#include "framework/base/paths.h"
#include "framework/base/quote.h"
#include "framework/internal/update/archive.h"
#include "framework/process.h"
#include "framework/updater.h"

namespace vesk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileList = ".vesk-files";

std::mutex g_mu;
renameFault g_fault;                      // Guarded by g_mu.
std::optional<updateSettings> g_settings;  // Guarded by g_mu.

Status swapRename(const std::string& from, const std::string& to) {
  renameFault fault;
  {
    std::lock_guard lock(g_mu);
    fault = g_fault;
  }
  if (fault) {
    if (std::optional<Error> e = fault(from, to)) return Fail(*e);
  }
  return renameFile(from, to);
}

bool exists(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(PathFromUtf8(path), ec);
  return !ec && st.type() != fs::file_type::not_found;
}

// Removes |path| and what it holds; a link is removed, never what it names.
void removeAll(const std::string& path) { (void)removeTree(path); }

std::string join(const std::string& dir, const std::string& name) {
  return Utf8FromPath(PathFromUtf8(dir) / PathFromUtf8(name));
}

std::string asideName(const std::string& name) { return "." + name + ".old-" + std::to_string(currentPid()); }

struct pathPair {
  std::string from, to;
};

// The first failure, then every failure of the undo, one per line.
Error joined(const Error& first, const std::vector<Error>& more) {
  if (more.empty()) return first;
  std::string text = first.Message();
  for (const Error& e : more) text += "\n" + e.Message();
  return Error::WithText(first, text);
}

}  // namespace

const updateSettings& buildUpdateSettings() {
  static const updateSettings built{VESK_UPDATE_MANIFEST_URL, VESK_UPDATE_PUBLIC_KEY, VESK_PRODUCTION_SETTING, "", "",
                                    ""};
  std::lock_guard lock(g_mu);
  return g_settings ? *g_settings : built;
}

void setUpdateSettingsForTest(updateSettings s) {
  std::lock_guard lock(g_mu);
  g_settings = std::move(s);
}

Status updateRename(const std::string& from, const std::string& to) { return swapRename(from, to); }

void setSwapRenameFaultForTest(renameFault f) {
  std::lock_guard lock(g_mu);
  g_fault = std::move(f);
}

std::vector<std::string> installedEntries(const std::string& install) {
  const std::string path = join(install, kFileList);
  if (!exists(path)) return {};
  Result<std::string> data = readAppFile(path);
  if (!data) {
    if (data.error().IsNotFound()) return {};
    log::Printf("vesk: removing none of the files that the update no longer has: {}", data.error().Message());
    return {};
  }
  return update::ParseFileList(*data);
}

std::string runningEntry(const std::string& install, const std::string& exe) {
  if (exe.empty()) return {};
  const fs::path e = PathFromUtf8(resolvedPath(exe));
  const fs::path dir = PathFromUtf8(resolvedPath(install)).lexically_normal();
  fs::path parent = e.parent_path().lexically_normal();
  // "a/b/" and "a/b" name the same folder.
  auto trimmed = [](fs::path p) {
    std::string s = Utf8FromPath(p);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  if (trimmed(parent) != trimmed(dir)) return {};
  return Utf8FromPath(e.filename());
}

Status swapFiles(const std::string& staging, const std::string& install, const std::string& previous,
                 const std::string& exe) {
  // 1. The staged entries, sorted by name.
  std::vector<std::string> staged;
  {
    std::error_code ec;
    fs::directory_iterator it(PathFromUtf8(staging), ec);
    if (ec) return Fail(Error::FromErrno(ec.value(), "open " + staging));
    // A listing cut short by a read error would swap in part of the update.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = Utf8FromPath(it->path().filename());
      if (name != kFileList) staged.push_back(name);
    }
    if (ec) return Fail(Error::FromErrno(ec.value(), "read " + staging));
  }
  std::sort(staged.begin(), staged.end());
  if (staged.empty()) return Fail(Error("the update is empty"));

  std::vector<pathPair> moved, aside;
  auto moveAside = [&](const std::string& name) -> Status {
    const std::string from = join(install, name), to = join(install, asideName(name));
    if (Status s = swapRename(from, to); !s) return s;
    aside.push_back({from, to});
    return Ok();
  };
  auto undo = [&](const Error& first) -> Error {
    std::vector<Error> more;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      if (Status s = swapRename(it->to, it->from); !s) {
        more.push_back(Error::Wrap(s.error(), "returning installed update " + Quote(it->to)));
        if (Status r = removeTree(it->to); !r) {
          more.push_back(Error::Wrap(r.error(), "removing installed update " + Quote(it->to)));
        }
      }
    }
    for (auto it = aside.rbegin(); it != aside.rend(); ++it) {
      if (Status s = swapRename(it->to, it->from); !s) {
        more.push_back(Error::Wrap(s.error(), "restoring update backup " + Quote(it->to)));
      }
    }
    return joined(first, more);
  };

  // 3. Retire what the installed version owns and the update no longer has.
  const std::set<std::string> brings(staged.begin(), staged.end());
  const std::string running = runningEntry(install, exe);
  std::vector<std::string> leftBehind;
  for (const std::string& name : installedEntries(install)) {
    if (brings.contains(name) || name == running || !exists(join(install, name))) continue;
    if (Status s = moveAside(name); !s) {
      log::Printf("vesk: leaving {}, which the update no longer has: {}", join(install, name), s.error().Message());
      leftBehind.push_back(name);
    }
  }

  // 4. The new list names what was left behind, so a later update tries again.
  std::vector<std::string> listed = staged;
  listed.insert(listed.end(), leftBehind.begin(), leftBehind.end());
  if (Status s = update::WriteFileList(staging, listed); !s) return Fail(undo(s.error()));

  // 5. Put in place, the list last.
  std::vector<std::string> order = staged;
  order.push_back(kFileList);
  for (const std::string& name : order) {
    const std::string target = join(install, name);
    if (exists(target)) {
      if (Status s = moveAside(name); !s) return Fail(undo(s.error()));
    }
    const std::string from = join(staging, name);
    if (Status s = swapRename(from, target); !s) return Fail(undo(s.error()));
    moved.push_back({from, target});
  }

  // 6 and 7. Keep the previous version, or delete what was moved aside.
  bool keep = false;
  if (!previous.empty()) {
    std::error_code ec;
    fs::create_directory(PathFromUtf8(previous), ec);
    if (ec) {
      log::Printf("vesk: not keeping the previous version: {}", Error::FromErrno(ec.value(), "mkdir " + previous).Message());
    } else {
      fs::permissions(PathFromUtf8(previous), fs::perms(0755), ec);
      keep = true;
    }
  }
  for (const pathPair& p : aside) {
    if (keep) {
      const std::string into = join(previous, Utf8FromPath(PathFromUtf8(p.from).filename()));
      if (swapRename(p.to, into)) continue;
    }
    // An entry that cannot go (such as the running executable on Windows) stays
    // under its aside name until a later start cleans it up.
    removeAll(p.to);
  }
  return Ok();
}

bool isUpdateLeftover(std::string_view name, long pid) {
  if (name.empty() || name[0] != '.') return false;
  const size_t at = name.rfind(".old-");
  if (at == std::string_view::npos || at < 2) return false;
  const std::string_view digits = name.substr(at + 5);
  if (digits.empty() || digits.size() > 10) return false;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return digits != std::to_string(pid);
}

void cleanUpdateLeftoversIn(const std::string& folder, long pid) {
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(folder), ec);
  if (ec) return;
  std::vector<std::string> gone;
  // Stepped with an error code: this runs in the background, where a throw
  // would end the program over a folder it could not read.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = Utf8FromPath(it->path().filename());
    if (isUpdateLeftover(name, pid)) gone.push_back(Utf8FromPath(it->path()));
  }
  for (const std::string& p : gone) removeAll(p);
}

void cleanUpdateLeftoversBeside(const std::string& exe, long pid) {
  // A program started through a link must not clean the link's folder, which
  // belongs to someone else, and its own aside entries lie where the link leads.
  cleanUpdateLeftoversIn(Utf8FromPath(PathFromUtf8(resolvedPath(exe)).parent_path()), pid);
}

void cleanUpdateLeftovers() {
  const updateSettings& s = buildUpdateSettings();
  if (s.manifestURL.empty() || s.publicKey.empty()) return;
  const std::string exe = startExecutable();
  if (exe.empty()) return;
  cleanUpdateLeftoversBeside(exe, currentPid());
}

void devRelaunch(const std::vector<std::string>& args, const std::string& path) {
  if (!args.empty()) {
    if (!path.empty()) {
      std::string data;
      for (const std::string& a : args) {
        data += a;
        data.push_back('\0');
      }
      files::WriteOptions opts;
      opts.owner_only = true;
      if (Status s = files::WriteFileAtomic(path, data, opts); !s) {
        log::Printf("vesk: cannot pass Relaunch's arguments to vesk dev: {}", s.error().Message());
      }
    } else {
      log::Print("vesk: this vesk dev cannot pass Relaunch's arguments to the build; update it");
    }
  }
  // Static destructors must not run while other threads may still be working.
  std::fflush(nullptr);
  std::_Exit(75);
}

void relaunchNow(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  if (args.empty()) {
    const std::vector<std::string>& own = processArgs();
    if (!own.empty()) args.assign(own.begin() + 1, own.end());
  }
  takeDevMarker();
  if (devMode()) devRelaunch(given, devRelaunchPath());
  // A failure to start is not the ending program's to report.
  (void)spawnDetached(startExecutable(), args, startWorkingDir());
}

}  // namespace vesk
