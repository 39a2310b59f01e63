// The genre pages' pure rules, shared with their tests.
//
// THREAD-SAFETY: pure functions; any thread.
#ifndef APP_INTERNAL_APP_GENRES_VIEW_H_
#define APP_INTERNAL_APP_GENRES_VIEW_H_

#include <string>

namespace orvan::app {

// The media-type segment of a genre media filter: 1 "Movie", 2 "Series",
// anything else (the empty text and "all" included) 0.
int mediaFilterIndex(const std::string& filter);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_GENRES_VIEW_H_
