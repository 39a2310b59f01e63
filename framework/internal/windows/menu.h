// The native menus' bookkeeping: the command ids of Win32 menus mapped back to
// the framework's item ids and roles, the looks of owner-drawn items, the item
// bitmaps, and the building of a menu snapshot into Win32 menus through a small
// seam (menuSystem) so that the choice of ids, flags, texts and looks is plain
// code. Also the accelerator texts and virtual keys of menu items and the
// decisions of the edit roles.
//
// THREAD-SAFETY: UI thread only. Menu loops nest: a popup's entries and looks
// stay valid until its own owner is dropped, whatever else is built meanwhile.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_MENU_H_
#define FRAMEWORK_INTERNAL_WINDOWS_MENU_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/accelerator/accelerator.h"
#include "framework/internal/platform/window.h"

namespace vesk::windows {

// An HMENU as a number, so that the bookkeeping builds without the system headers.
using menuHandle = uintptr_t;

// Highest command id; ids run 1 to kMaxCommand.
inline constexpr uint16_t kMaxCommand = 0xEFFF;

// Menu flags of AppendMenuW and the item types of MENUITEMINFOW.
inline constexpr uint32_t kMfGrayed = 0x1;
inline constexpr uint32_t kMfChecked = 0x8;
inline constexpr uint32_t kMfPopup = 0x10;
inline constexpr uint32_t kMfByPosition = 0x400;
inline constexpr uint32_t kMfSeparator = 0x800;
inline constexpr uint32_t kMftOwnerDraw = 0x100;
inline constexpr uint32_t kMftRadioCheck = 0x200;
inline constexpr uint32_t kMftSeparator = 0x800;
// Item types of platform::MenuItem.
inline constexpr int64_t kItemSeparator = 1;
inline constexpr int64_t kItemCheckbox = 3;
inline constexpr int64_t kItemRadio = 4;

// What measuring and painting one owner-drawn item needs.
struct menuLook {
  int64_t owner = 0;
  std::string label, accel;
  bool separator = false, submenu = false, radio = false;
  bool column = false;
  std::optional<platform::MenuIcon> icon;
  bool icons = false;
  bool first = false, last = false;
  menuHandle menu = 0;
  int64_t pos = 0;
  int32_t width = 0;
  int64_t dpi = 0;
};

// One command item built into a Win32 menu. |look| is the look's id in the
// table (0 for none), never a pointer: the table may grow during a menu loop.
struct menuEntry {
  int64_t uid = 0;
  std::string role;
  int64_t owner = 0;
  menuHandle menu = 0;
  bool radio = false;
  std::string accel;
  bool disabled = false;
  uintptr_t look = 0;
  std::optional<platform::MenuIcon> icon;
  uintptr_t bmp = 0;
  int64_t dpi = 0;
};

// Modifier sets in accelerator order: Win 1, Ctrl 2, Alt 4, Shift 8.
struct accelKey {
  uint32_t vk = 0;
  uint8_t mods = 0;
  friend auto operator<=>(const accelKey&, const accelKey&) = default;
};
using accelMap = std::map<accelKey, uint16_t>;

// The mnemonic that opened a popup menu bar.
struct menuKey {
  menuHandle popup = 0;
  uint32_t key = 0;
};

// Makes an item bitmap of an icon at a DPI with a 0xRRGGBB tint; 0 for none.
using bitmapService = std::function<uintptr_t(const platform::MenuIcon&, int64_t dpi, uint32_t rgb)>;

class menuTable {
 public:
  // The next free command id after |next|, wrapping from kMaxCommand to 1; 0
  // when a whole cycle finds every id taken.
  uint16_t takeId();
  int64_t newOwner() { return ++nextOwner; }
  uintptr_t addLook(menuLook look);
  // Null for an id that is no live look: item data comes from messages.
  menuLook* look(uintptr_t id);
  // Forgets the owner's entries, looks and bitmaps; returns the bitmaps, which
  // the caller deletes. Owner 0 does nothing.
  std::vector<uintptr_t> drop(int64_t owner);
  // Through the optional service; the bitmap is recorded under its owner.
  uintptr_t addBitmap(int64_t owner, const platform::MenuIcon& icon, int64_t dpi, uint32_t rgb);

  std::map<uint16_t, menuEntry> entries;
  uint16_t next = 0;
  int64_t nextOwner = 0;
  std::map<uintptr_t, menuLook> looks;
  uintptr_t nextLook = 0;
  std::map<uintptr_t, int64_t> bitmaps;
  // Unset in this system: items then get no bitmaps.
  bitmapService service;
};

// The Win32 calls a build makes, so that the build runs against a recorder in
// tests. Texts are UTF-8; the Windows side converts them.
class menuSystem {
 public:
  virtual ~menuSystem() = default;
  virtual menuHandle create(bool bar) = 0;
  // |id| is the command id, or the submenu's handle with kMfPopup.
  virtual void append(menuHandle menu, uint32_t flags, uintptr_t id, const std::string& text) = 0;
  virtual void setItemInfo(menuHandle menu, uint16_t id, const std::string& text, bool enabled, bool checked,
                           bool radio, bool owner_drawn) = 0;
  virtual void ownerDraw(menuHandle menu, int64_t pos, uint32_t type, uintptr_t look) = 0;
  virtual void setItemBitmap(menuHandle menu, uintptr_t item, bool by_position, uintptr_t bmp) = 0;
};

struct buildParams {
  bool bar = false;
  int64_t owner = 0;
  accelMap* accels = nullptr;  // filled for menu bars only
  int64_t dpi = 0;
  uint32_t build = 0;  // the Windows build number
  // The tint of item bitmaps, asked for only when bitmaps are used.
  std::function<uint32_t()> textColor;
  // The accelerator parser; items get no accelerator without one.
  std::function<Result<accelerator::Accelerator>(std::string_view)> parse;
};

// Builds the snapshot with all submenus; returns the menu's handle.
menuHandle buildMenu(menuTable& table, menuSystem& sys, const platform::Menu& menu, const buildParams& p);

// The label with its subtitle and badge, their "&" doubled.
std::string menuLabel(const platform::MenuItem& item);

// Marks every owner-drawn item of |menu| as reserving an icon column; the
// looks to register again.
std::vector<uintptr_t> iconColumn(menuTable& table, menuHandle menu);

// Brings every live entry of |item|'s id up to date. |textColor| gives the
// bitmap tint; deleted bitmaps go to |deleteBitmap|.
void updateEntries(menuTable& table, menuSystem& sys, const platform::MenuItem& item,
                   const std::function<uint32_t()>& textColor, const std::function<void(uintptr_t)>& deleteBitmap,
                   const std::function<void(menuHandle, uintptr_t)>& registerLook);

// The modifier names in the order Ctrl, Alt, Shift, Win, then the key; a key
// of one byte is upper-cased.
std::string acceleratorText(uint8_t mods, std::string_view key);
// The Win32 virtual-key code of a key name as Parse gives it.
std::optional<uint32_t> virtualKey(std::string_view key);
// Modifiers from key states (high bit of the 16-bit state means down).
uint8_t modifiersFromKeyStates(int16_t ctrl, int16_t alt, int16_t shift, int16_t lwin, int16_t rwin);

// Whether native content understands the role.
bool isEditRole(std::string_view role);
// A DevTools call a page's edit role makes.
struct pageCall {
  std::string method, params;
  friend bool operator==(const pageCall&, const pageCall&) = default;
};
// The paste's two key events.
inline constexpr std::string_view kPasteDown =
    R"({"type":"rawKeyDown","key":"Unidentified","commands":["paste"]})";
inline constexpr std::string_view kPasteUp = R"({"type":"keyUp","key":"Unidentified"})";
// The call for a page's role other than "paste"; none for a role pages lack.
// |clipboard| is read only for "pasteAndMatchStyle".
std::optional<pageCall> pageEditCall(std::string_view role, const std::function<std::string()>& clipboard);
std::string jsString(std::string_view s);

// The accelerator grammar for "windows" (menu_accel.cpp); the Wine test
// program, which cannot link the grammar's Unicode tables, brings its own.
Result<accelerator::Accelerator> parseMenuAccelerator(std::string_view text);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_MENU_H_
