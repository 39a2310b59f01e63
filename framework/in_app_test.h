// Tests that need a running application: the test binary runs them in a child
// process ("--scenario in_app") whose UI thread runs App.Run while the tests run
// on a worker thread, reaching the UI thread through onMain like any caller.
#ifndef FRAMEWORK_IN_APP_TEST_H_
#define FRAMEWORK_IN_APP_TEST_H_

#include <vector>

namespace vesk::testing_app {

struct Case {
  const char* suite;
  const char* name;
  void (*body)();
  const char* file;
  int line;
};

std::vector<Case>& cases();
inline bool add(Case c) {
  cases().push_back(c);
  return true;
}

}  // namespace vesk::testing_app

#define IN_APP_TEST(suite, name)                                                                     \
  static void suite##_##name##_InApp();                                                             \
  [[maybe_unused]] static const bool suite##_##name##_registered =                                  \
      ::vesk::testing_app::add({#suite, #name, &suite##_##name##_InApp, __FILE__, __LINE__});       \
  static void suite##_##name##_InApp()

#endif  // FRAMEWORK_IN_APP_TEST_H_
