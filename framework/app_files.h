// The file primitives every framework file goes through: reading while another
// process may be replacing the file, retrying while a file is in use, and
// replacing a file in one step.
#ifndef FRAMEWORK_APP_FILES_H_
#define FRAMEWORK_APP_FILES_H_

#include <chrono>
#include <functional>
#include <string>

#include "framework/base/error.h"

namespace vesk {

// Waits between attempts; tests replace it to observe the schedule.
using sleepFunc = std::function<void(std::chrono::milliseconds)>;
void realSleep(std::chrono::milliseconds d);

// Runs |op| (0 or an error number) up to 10 times while it fails with an
// in-use error, waiting n × 100 ms after the n-th failure. Returns the last result.
int retryInUse(const std::function<int()>& op, const sleepFunc& sleep = realSleep);

// The whole file, read against a concurrent replace: while the file is missing
// and a temporary sibling ".<name>.*.tmp" shows a replace in progress, up to 5
// attempts n × 10 ms apart. Anything but a regular file is unreadable.
Result<std::string> readAppFile(const std::string& path, const sleepFunc& sleep = realSleep);

// One rename; inside one open folder handle when both lie in the same folder.
Status renameOver(const std::string& from, const std::string& to);
// renameOver with the in-use retry: moves a fully written temporary over |target|.
Status replaceAppFile(const std::string& temp, const std::string& target);
// A plain rename with the in-use retry.
Status renameFile(const std::string& from, const std::string& to);

// Closes the set of file watches for good; no watch is live in this program.
void stopFileWatches();
bool fileWatchesClosed();

}  // namespace vesk

#endif  // FRAMEWORK_APP_FILES_H_
