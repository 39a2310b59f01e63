// Internal to the single instance: the socket and lock calls of each system
// (single_instance_linux.cpp).
#ifndef FRAMEWORK_SINGLE_INSTANCE_SYS_H_
#define FRAMEWORK_SINGLE_INSTANCE_SYS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace vesk::internal {

// Listens on each path (a stale file there is removed first) and serves
// hand-offs on background threads; paths already listened on are skipped.
void startListeners(const std::vector<std::string>& paths);
// Closes every listener, waits for its threads, and removes each socket file
// that is still the one this process made.
void stopListeners();
void closeLock(int fd);
// The serving threads not joined yet, for tests.
size_t servingThreadsForTesting();

}  // namespace vesk::internal

#endif  // FRAMEWORK_SINGLE_INSTANCE_SYS_H_
