// Drawn menus: a Menu shown as a panel on the engine's layer stack, one row per
// entry, with keyboard and pointer navigation, submenus and in-place refresh.
//
// A drawn menu is owned by its trigger (top level) or by its parent menu (a
// submenu). It is shown once and closed once; closing closes the open submenu
// first and cancels the aim timer. Each row lives in its own root owner so a
// refresh can drop the rows from the first changed entry on.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_MENU_DRAWN_H_
#define FRAMEWORK_UI_MENU_DRAWN_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"
#include "framework/style/color.h"
#include "framework/ui/element.h"
#include "framework/ui/menu_model.h"

namespace vesk::ui {

// Disabled entries take the highlight on this platform.
inline constexpr bool kDisabledReached = true;

bool choosable(const MenuItem& it);
bool reached(const MenuItem& it);

double relativeLuminance(const style::Color& c);
double contrastRatio(const style::Color& a, const style::Color& b);
// Whether |fg| reads on |bg|: 4.5:1 (3:1 muted), or as much as |ref| reaches.
bool legibleOn(const style::Color& fg, const style::Color& bg, const style::Color& ref);
bool mutedLegibleOn(const style::Color& fg, const style::Color& bg, const style::Color& ref);
// Whether the pointer, moving from (ax, ay) to (px, py), heads into the
// submenu panel (x, y, w, h): inside the triangle from the start point to the
// panel's near edge.
bool towardSubmenu(float x, float y, float w, float h, float ax, float ay, float px, float py);
// Whether a row built for |a| can stay for |b|.
bool sameMenuItem(const MenuItem& a, const MenuItem& b);

style::Attr menuStyle();
style::Attr menuRowStyle();
style::Attr menuSeparatorStyle();
style::Attr menuHiStyle();

struct menuRow {
  nodeID id = 0;
  reactive::Owner owner;
};

class drawnMenu {
 public:
  drawnMenu(Context c, std::shared_ptr<Menu> m, drawnMenu* parent, std::function<void()> closed);
  ~drawnMenu();
  drawnMenu(const drawnMenu&) = delete;
  drawnMenu& operator=(const drawnMenu&) = delete;

  void show(bool byKey);
  void update(std::shared_ptr<Menu> n);
  void close();
  bool isOpen() const { return l.open; }
  // The top-level menu of the chain.
  drawnMenu& root();

  // Navigation.
  // Tells entry i's highlight handler; false when the handler destroyed this menu.
  bool tell(int i, bool on);
  // False when a highlight handler destroyed this menu.
  bool setHi(int i, bool byKey);
  // Closes the open submenu; false when a highlight handler in it destroyed
  // this menu.
  bool closeSub();
  int step(int s, int d) const;
  bool key(const KeyEvent& ev);
  void typeAhead(char32_t c);
  void pointerAt(int i);
  void followPointer(int i);
  void moved();
  bool aiming();
  void aim(int i);
  void stopAim();
  void activate(int i, bool byKey);
  void openSub(int i, bool byKey);
  std::function<void(float, float)> releaseFrom(scene::PointF start);

  float maxWidthOf() const;
  static uint8_t role(const MenuItem& it);
  static void menuRoom(const Menu& m, bool& marks, bool& icons);

  Context c;
  std::shared_ptr<Menu> m;
  layer l;
  reactive::Signal<int> hi;
  std::vector<nodeID> rows;
  Element panel;
  drawnMenu* parent = nullptr;
  std::unique_ptr<drawnMenu> sub;
  int subOf = -1;
  reactive::Signal<int> subAt;
  std::string name;
  nodeID trigger = 0;
  uint32_t triggerGen = 0;
  std::string typed;
  Time typedAt{};
  reactive::Selector<int> sel;
  std::vector<menuRow> made;
  bool marks = false, icons = false;
  std::function<void()> closed;
  scene::PointF last{};
  int aimed = -1;
  std::function<void()> aimCancel;
  // Checks that a timer or posted call still finds this menu.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

 private:
  void build();
  void buildRows(size_t k);
  nodeID rowIn(size_t i, const MenuItem& it);
  void iconSlot(const MenuItem& it, size_t i);
  void removeRows(size_t k);
  bool rtl(nodeID id) const;
  engine& en() const { return *c.e; }
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MENU_DRAWN_H_
