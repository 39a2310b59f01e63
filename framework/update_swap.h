// Putting a staged update in place while the program runs from the install
// folder: one top-level entry at a time, every replaced or retired entry moved
// aside under a name of its own first, every move undone when one fails, and
// the replaced entries kept as the previous version for the rollback. Also the
// clean-up of aside entries earlier runs could not delete, and the relaunch
// after the event loop has ended.
#ifndef FRAMEWORK_UPDATE_SWAP_H_
#define FRAMEWORK_UPDATE_SWAP_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"

namespace vesk {

// The build's update settings; updates stay off while the manifest URL or the
// key is empty.
struct updateSettings {
  std::string manifestURL;
  std::string publicKey;
  std::string production;  // "1" in a production build
  std::string identifier;  // empty: the build's identifier
  std::string target;      // empty: "windows-amd64"
  std::string requiredAlgorithms;
};
const updateSettings& buildUpdateSettings();
// Replaces the settings for the rest of the process (tests).
void setUpdateSettingsForTest(updateSettings s);

// The names the installed version owns, from the install folder's
// ".vesk-files"; empty when there is no list (a failed read is logged).
std::vector<std::string> installedEntries(const std::string& install);

// The executable's file name when it lies directly in |install|, else empty.
std::string runningEntry(const std::string& install, const std::string& exe);

// Moves the staged entries of |staging| into |install|; |previous| (or empty)
// receives the replaced and retired entries. |exe| is the executable found at
// process start.
Status swapFiles(const std::string& staging, const std::string& install, const std::string& previous,
                 const std::string& exe);

// Whether |name| is an aside entry of a process other than |pid|.
bool isUpdateLeftover(std::string_view name, long pid);

// Deletes the aside entries of other processes beside the executable; nothing
// while updates are off.
void cleanUpdateLeftovers();
void cleanUpdateLeftoversIn(const std::string& folder, long pid);
// The same beside the executable |exe| once its links are resolved, where the
// swap made its aside entries.
void cleanUpdateLeftoversBeside(const std::string& exe, long pid);

// Starts the program again with |args| (the start arguments when empty), in the
// folder that was current at start; a development run hands over to the tool.
void relaunchNow(const std::vector<std::string>& args);
// Passes |args| to the development tool through the file |path| names, then
// ends the process with 75, the tool's sign that a relaunch was asked for.
[[noreturn]] void devRelaunch(const std::vector<std::string>& args, const std::string& path);

// Starts |exe| with |args| in |dir| and the current environment, without
// waiting for it.
Status spawnDetached(const std::string& exe, const std::vector<std::string>& args, const std::string& dir);

long currentPid();

// The one rename of the swap and the restore: retried while the file is in use,
// and open to the test hook below.
Status updateRename(const std::string& from, const std::string& to);

// Every rename of the swap first asks this hook (tests inject failures).
using renameFault = std::function<std::optional<Error>(const std::string& from, const std::string& to)>;
void setSwapRenameFaultForTest(renameFault f);

}  // namespace vesk

#endif  // FRAMEWORK_UPDATE_SWAP_H_
