// Modal dialogs: content in a centred panel over a dimmed backdrop, open
// exactly while a bool signal is true. A dismissal (a press on the backdrop,
// Escape) sets the signal false; an application that sets it back at once keeps
// the dialog as it is.
#ifndef FRAMEWORK_UI_DIALOG_H_
#define FRAMEWORK_UI_DIALOG_H_

#include <functional>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/element.h"

namespace vesk::ui {

// Raises outside a view. The panel has the dialog role before |content| runs.
void Dialog(reactive::Signal<bool> open, std::function<void(Element panel)> content);
// The general builder: |content| receives the backdrop and the panel.
void dialog(const Context& c, reactive::Signal<bool> open, uint32_t flags, bool styled,
            std::function<void(Element backdrop, Element panel)> content);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_DIALOG_H_
