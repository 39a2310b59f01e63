// The rollback of an update whose first start never proved itself: the first
// start of a freshly installed version takes a lock and marks the kept previous
// version "started"; a shown window or a normal exit proves it and deletes the
// kept version; a later start that finds the mark started and the lock free puts
// the previous version back, starts it and ends.
//
// THREAD-SAFETY: the start hook and checkUpdatedStart run on the UI thread
// before the platform starts; proveStart on the UI thread; firstStartMu guards
// the armed first start. The rest may run on any thread.
#ifndef FRAMEWORK_UPDATE_ROLLBACK_H_
#define FRAMEWORK_UPDATE_ROLLBACK_H_

#include <functional>
#include <string>
#include <string_view>

#include "framework/base/error.h"

namespace vesk {

struct previousMark {
  std::string version, from;
  bool started = false;
};

// The start hook: may end the process with exit code 0 after a restore.
void judgeUpdatedStart();
// True when the previous version was put back and started: the caller must end.
bool checkUpdatedStart(const std::string& install, const std::string& version);
// Adds the proof listeners; the returned function removes them.
std::function<void()> watchFirstStart();
void proveStart();
void confirmUpdate(const std::string& install, const std::string& version);
void removeConfirmedLeftovers(const std::string& install);

void markPrevious(const std::string& previous, const std::string& version, const std::string& from);
Status writePreviousMark(const std::string& previous, const std::string& version, const std::string& from,
                         bool started);
Result<previousMark> readPreviousMark(const std::string& previous);
// The mark's and the record's text, split into fields at white space.
Result<previousMark> parsePreviousMark(std::string_view text);
Status restorePrevious(const std::string& previous, const std::string& install);

void rememberRolledBack(const std::string& version);
struct rolledBackRecord {
  std::string version;
  bool told = false;
};
rolledBackRecord readRolledBack();
rolledBackRecord parseRolledBack(std::string_view text);
// The rolled-back version, once; empty afterwards and when there is none.
std::string rolledBackOnce();
// Whether |offered| is not newer than the rolled-back version.
bool skipsUpdate(const std::string& offered);

// Replaceable at program start (and by tests).
std::function<Result<std::string>()>& rolledBackFile();
std::function<bool(const std::string& install)>& startPrevious();

// Whether a first start is armed in this process, and its folder (tests).
std::string armedFirstStart();
// Forgets the armed first start and closes its lock (tests).
void resetFirstStartForTest();

}  // namespace vesk

#endif  // FRAMEWORK_UPDATE_ROLLBACK_H_
