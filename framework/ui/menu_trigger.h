// Menu triggers: an element that opens a Menu, as a context menu at a point or
// as a button menu under the element. A menu shows as the window's native popup
// (a snapshot; a choice comes back later by command id) or as a drawn menu on
// the layer stack that follows its build callback while open. At most one drawn
// menu chain is open per window.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_MENU_TRIGGER_H_
#define FRAMEWORK_UI_MENU_TRIGGER_H_

#include <functional>
#include <memory>
#include <optional>

#include "framework/ui/element.h"
#include "framework/ui/menu_drawn.h"
#include "framework/ui/menu_model.h"

namespace vesk::ui {

struct PopoverMenuButtonOptions {
  ui::Placement Placement;
  std::optional<reactive::Signal<bool>> Open;  // the open state to use
  // Defaults under the menu's own panel, row and separator styles.
  style::Attr Panel, Item, Separator;
};

class menuTrigger : public Widget {
 public:
  ~menuTrigger() override;

  // Closes an open drawn menu, else shows the menu.
  void toggle(bool byKey);
  // The context-menu handler: |at| in window coordinates before the zoom.
  void openAt(scene::PointF at, bool byKey);
  void show(scene::PointF at, bool byKey);
  std::shared_ptr<Menu> dress(std::shared_ptr<Menu> m) const;
  void close();

  Element el;
  std::function<void(Menu&)> build;
  bool drawn = false;
  bool button = false;
  reactive::Signal<bool> open;
  std::unique_ptr<drawnMenu> dm;
  std::shared_ptr<PopoverMenuButtonOptions> opts;
  // Where the trigger was made: the building position and its owner.
  Context c;
  reactive::Owner building;

 private:
  bool rtl(nodeID id) const;
  reactive::Owner root_;
};

// Sets up a trigger on |el|; none when the element is no longer alive. The
// trigger closes its menu when the current owner is disposed.
std::shared_ptr<menuTrigger> menuTriggerWith(Element el, std::function<void(Menu&)> build, bool drawn,
                                             bool button,
                                             std::optional<reactive::Signal<bool>> open = std::nullopt);
// A context menu that prefers the native popup.
Element ContextMenu(Element el, std::function<void(Menu&)> build);
// A context menu that is always drawn.
Element PopoverMenu(Element el, std::function<void(Menu&)> build);
// A menu button: the element opens a drawn menu under itself.
Element PopoverMenuButton(Element el, PopoverMenuButtonOptions opts, std::function<void(Menu&)> build);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MENU_TRIGGER_H_
