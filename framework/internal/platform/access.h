// The accessibility tree a window's UI engine hands its surface, and the values
// carried by an accessibility action request (a surface event of kind 24).
//
// Ownership: the engine owns the tree and refills a spare one on a later
// update, so a receiver copies the nodes it keeps before the call returns. The
// strings and lists inside a node are never changed once handed over.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_ACCESS_H_
#define FRAMEWORK_INTERNAL_PLATFORM_ACCESS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/platform/types.h"

namespace vesk::platform {

class WebView;

using AccessRole = uint8_t;
using AccessStates = uint32_t;
using AccessActions = uint8_t;
// Distinct byte enumerations, so each has its own String.
enum AccessPopup : uint8_t { PopupNone = 0, PopupMenu, PopupListBox, PopupTree, PopupGrid, PopupDialog };
enum AccessCurrent : uint8_t {
  CurrentNone = 0, CurrentTrue, CurrentPage, CurrentStep, CurrentLocation, CurrentDate, CurrentTime
};
enum AccessAutoComplete : uint8_t {
  AutoCompleteNone = 0, AutoCompleteInline, AutoCompleteList, AutoCompleteBoth
};

inline constexpr AccessRole RoleGeneric = 0, RoleText = 1, RoleButton = 2, RoleLink = 3,
                            RoleCheckBox = 4, RoleRadio = 5, RoleSwitch = 6, RoleSlider = 7,
                            RoleProgressBar = 8, RoleTextBox = 9, RoleImage = 10, RoleList = 11,
                            RoleScrollView = 12, RoleDialog = 13, RolePopup = 14, RoleTooltip = 15,
                            RoleSelect = 16, RoleTabList = 17, RoleTab = 18, RoleDivider = 19,
                            RoleStatus = 20, RoleTable = 21, RoleRow = 22, RoleCell = 23,
                            RoleColumnHeader = 24, RoleTree = 25, RoleTreeItem = 26, RoleListItem = 27,
                            RoleMenuButton = 28, RoleToolbar = 29, RoleRadioGroup = 30,
                            RoleToggleButton = 31, RoleComboBox = 32, RoleDisclosure = 33,
                            RoleMeter = 34, RoleSpinButton = 35, RoleValueButton = 36,
                            RoleAlertDialog = 37, RoleMenu = 38, RoleMenuBar = 39, RoleMenuItem = 40,
                            RoleMenuItemCheckBox = 41, RoleMenuItemRadio = 42, RoleHeading = 43,
                            RoleRegion = 44, RoleLog = 45, RoleTimer = 46, RoleAlert = 47,
                            RoleSeparator = 48, RoleRowHeader = 49, RoleSearch = 50, RoleArticle = 51,
                            RoleNavigation = 52, RoleGrid = 53, RoleTreeGrid = 54, RoleDeletion = 55,
                            RoleInsertion = 56, RoleTabPanel = 57, RoleMain = 58, RoleBanner = 59,
                            RoleContentInfo = 60, RoleComplementary = 61, RoleForm = 62;
// Roles set on elements that the engine turns into real roles; never in a tree.
inline constexpr AccessRole rolePresentation = 252, roleOption = 253, roleListBox = 254;

inline constexpr AccessStates StateFocusable = 0x1, StateDisabled = 0x2, StateChecked = 0x4,
                              StateMixed = 0x8, StateSelected = 0x10, StateExpanded = 0x20,
                              StateMultiLine = 0x40, StateProtected = 0x80, StateReadOnly = 0x100,
                              StateSelectable = 0x200, StateOffscreen = 0x400,
                              StateMultiSelectable = 0x800, StateSearch = 0x2000,
                              StateInvalid = 0x4000, StateSortAscending = 0x8000,
                              StateSortDescending = 0x10000, StateExpandable = 0x20000,
                              StateVertical = 0x40000, StateBusy = 0x80000,
                              StateSortOther = 0x100000, StateHorizontal = 0x200000;

inline constexpr AccessActions ActionPress = 0x1, ActionFocus = 0x2, ActionIncrement = 0x4,
                               ActionDecrement = 0x8, ActionSetValue = 0x10,
                               ActionScrollIntoView = 0x20, ActionExpandCollapse = 0x40;

// AccessActionKind (the byte itself is declared with the surface event).
inline constexpr uint8_t ActPress = 0, ActFocus = 1, ActIncrement = 2, ActDecrement = 3,
                         ActSetValue = 4, ActScrollIntoView = 5, ActExpand = 6, ActCollapse = 7,
                         ActSelectText = 8, ActInsertText = 9;


// An ID with bit 61 set and bit 62 clear names content outside the engine.
inline constexpr uint64_t kForeignAccessBit = uint64_t{1} << 61;
inline constexpr uint64_t kForeignAccessMask = (uint64_t{1} << 61) | (uint64_t{1} << 62);
constexpr bool ForeignAccessID(uint64_t id) { return (id & kForeignAccessMask) == kForeignAccessBit; }

// "menu", "listbox", ... for the known values; empty for 0 and unknown values.
std::string_view String(AccessPopup p);
std::string_view String(AccessCurrent c);
std::string_view String(AccessAutoComplete a);

// Slider, progress bar, meter and spin button carry Min, Max and Now.
constexpr bool Ranged(AccessRole r) {
  return r == RoleSlider || r == RoleProgressBar || r == RoleMeter || r == RoleSpinButton;
}
constexpr bool Tabular(AccessRole r) { return r == RoleTable || r == RoleGrid || r == RoleTreeGrid; }
constexpr bool Live(AccessRole r) { return r == RoleStatus || r == RoleLog || r == RoleAlert; }

struct AccessTextRun {
  int64_t Start = 0, End = 0;
  std::string Family;
  float Size = 0;
  int64_t Weight = 0;
  bool Italic = false, Underline = false, Strikethrough = false;
  std::array<uint8_t, 4> Color{}, Background{};
  std::string Link;
  int64_t Heading = 0;
};

struct AccessLineBox {
  int64_t Line = 0;
  int64_t Count = 0;
  RectF Bounds;
};

struct AccessNode {
  uint64_t ID = 0;
  int64_t Parent = -1;
  AccessRole Role = RoleGeneric;
  std::string Label;
  std::string Value;
  RectF Bounds;
  AccessStates States = 0;
  double Min = 0, Max = 0, Now = 0, Step = 0;
  int64_t SelStart = 0, SelEnd = 0;
  std::string Placeholder;
  std::string Description;
  std::string KeyShortcuts;
  int64_t Level = 0;
  AccessCurrent Current = CurrentNone;
  AccessAutoComplete AutoComplete = AutoCompleteNone;
  int64_t PosInSet = 0, SetSize = 0;
  int64_t RowCount = 0, ColCount = 0;
  int64_t RowIndex = 0, ColIndex = 0;
  int64_t RowSpan = 0, ColSpan = 0;
  AccessActions Actions = 0;
  std::string RoleDescription;
  std::vector<uint64_t> Controls;
  std::vector<uint64_t> DescribedBy;
  std::vector<uint64_t> ErrorMessage;
  AccessPopup HasPopup = PopupNone;
  platform::WebView* WebView = nullptr;
  std::vector<AccessTextRun> TextRuns;
  std::vector<AccessLineBox> LineBoxes;
};

struct AccessTree {
  std::vector<AccessNode> Nodes;  // depth-first pre-order; Parent indexes this list
  uint64_t Focus = 0;
  std::vector<std::string> Announcements;  // spoken politely
  std::vector<std::string> Alerts;         // spoken assertively
  std::string Selected;  // the "selected" word when the tree holds a selectable cell or header
};

// Every field compared; floating-point fields by ordinary equality, so a NaN
// never equals itself.
bool SameAccessNode(const AccessNode& a, const AccessNode& b);
// Same focus, selected word and nodes, and the new tree carries nothing to say.
bool SameAccess(const AccessTree& old_tree, const AccessTree& new_tree);

// "{ID:3 Parent:-1 Role:2 Label:"OK" ...}", every field named, for messages.
std::string FormatAccessNode(const AccessNode& n);

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_ACCESS_H_
