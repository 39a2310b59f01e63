/*
 * Gives the swap and the relaunch their process id and a detached start through posix_spawn.
 */
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "framework/update_swap.h"

extern char** environ;

namespace vesk {

long currentPid() { return static_cast<long>(getpid()); }

Status spawnDetached(const std::string& exe, const std::vector<std::string>& args, const std::string& dir) {
  if (exe.empty()) return Fail(Error("no executable to start"));
  std::vector<char*> argv;
  // The pointers borrow from exe and args, which outlive the call; posix_spawn's signature merely
  // lacks the const.
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty folder leaves the child in this process's current one.
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  // The error number is the return value, not errno.
  const int err = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return Fail(Error::FromErrno(err, "start " + exe));
  // Never waited for: the child outlives this process, which ends next, and
  // init adopts it then.
  return Ok();
}

}  // namespace vesk
