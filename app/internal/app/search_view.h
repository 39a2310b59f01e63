// The search page's pure rules, shared with its tests.
//
// THREAD-SAFETY: pure functions; any thread.
#ifndef APP_INTERNAL_APP_SEARCH_VIEW_H_
#define APP_INTERNAL_APP_SEARCH_VIEW_H_

#include <string>
#include <string_view>

namespace orvan::app {

// A person chip's initial: the first character of the trimmed name,
// upper-cased; "?" for a blank name.
std::string personInitial(std::string_view name);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_SEARCH_VIEW_H_
