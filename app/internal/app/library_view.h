// The library page's pure rules, shared with its tests.
//
// THREAD-SAFETY: pure functions; any thread.
#ifndef APP_INTERNAL_APP_LIBRARY_VIEW_H_
#define APP_INTERNAL_APP_LIBRARY_VIEW_H_

#include <string>
#include <string_view>
#include <utility>

#include "app/internal/app/app.h"

namespace orvan::app {

// The server sort field and its default order for a sort label in either
// language; any other text sorts by name, ascending.
std::pair<std::string, std::string> sortForLabel(std::string_view label);
// Whether a library shows landscape cards: at least one primary picture taken
// from a video's frames, and no fewer of those than of other primary pictures.
bool landscapeLibrary(const ItemList& items);
// A filter pill of a page's bar (library and genre pages): accent while |on|,
// neutral otherwise; the looks of its label and icon.
vesk::ui::Element filterPill(const std::string& label, vesk::reactive::Signal<bool> on);
const vesk::style::Attr& pillTextLook();
const vesk::style::Attr& pillIconLook();

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_LIBRARY_VIEW_H_
