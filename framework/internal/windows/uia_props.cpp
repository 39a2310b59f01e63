// Element properties, control types, ARIA strings and the property and pattern
// change notifications that compare two node copies.
#include <array>
#include <cmath>

#include "framework/internal/windows/uia_model.h"
#include "framework/internal/windows/uia_text.h"

namespace vesk::windows {

namespace p = platform;

namespace {

// Indexed by the role value, so the entries must stay in the order of the AccessRole values. A
// role added in the middle of the enumeration shifts the type of the roles after it unless an
// entry goes in at the same place here.
constexpr std::array<int32_t, 63> kControlTypes = {
    50026, 50020, 50000, 50005, 50002, 50013, 50000, 50015, 50012, 50004, 50006, 50008, 50033,
    50033, 50033, 50022, 50003, 50018, 50019, 50038, 50017, 50036, 50029, 50025, 50035, 50023,
    50024, 50007, 50000, 50021, 50026, 50000, 50003, 50000, 50012, 50016, 50000, 50033, 50009,
    50010, 50011, 50011, 50011, 50020, 50026, 50026, 50026, 50026, 50038, 50035, 50026, 50026,
    50026, 50028, 50028, 50020, 50020, 50033, 50026, 50026, 50026, 50026, 50026};

// Indexed by the role minus RoleRegion: 0 gives "region" and 18 gives "form". The names must match
// the run of roles from RoleRegion to RoleForm one for one, because ariaRole bounds its index by
// those two roles and not by the size of this table.
constexpr std::array<std::string_view, 19> kAriaRoles = {
    "region", "log",      "timer",     "alert", "separator", "rowheader",   "search",
    "article", "navigation", "grid",    "treegrid", "deletion", "insertion",  "tabpanel",
    "main",   "banner",   "contentinfo", "complementary", "form"};

// The two highest 64-bit IDs are reserved for the nodes that carry announcements and alerts.
// Property 30135 recognises them by ID, whatever their role, so ordinary nodes must not use these
// values.
constexpr uint64_t kAnnouncerID = ~uint64_t{0}, kAlertID = ~uint64_t{0} - 1;

bool has(const p::AccessNode& n, p::AccessStates s) { return (n.States & s) != 0; }

int32_t toggleOf(const p::AccessNode& n) {
  // Mixed is tested before checked because a node may carry both: checked and mixed together give
  // 2, not 1.
  if (has(n, p::StateMixed)) return 2;
  return has(n, p::StateChecked) ? 1 : 0;
}

int32_t expandOf(const p::AccessNode& n) {
  if (has(n, p::StateExpanded)) return 1;
  // Reached only when the node is not expanded. A tree item that cannot expand gives 3, which
  // keeps a leaf apart from a closed branch, which gives 0.
  if (n.Role == p::RoleTreeItem && !has(n, p::StateExpandable)) return 3;
  return 0;
}

// The larger of two doubles as the range-value rules take it: NaN wins, +0
// over -0.
double larger(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::nan("");
  // Equal values need their own case because +0 and -0 compare equal. With a = -0 and b = +0 the
  // sign bit of a is set and b is returned; with the two swapped, a is returned.
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

bool sameRuns(const std::vector<p::AccessTextRun>& a, const std::vector<p::AccessTextRun>& b) {
  // Equal lengths are what make b[i] valid in the loop. Runs are compared by position, so the same
  // runs in another order count as a change.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    const auto &x = a[i], &y = b[i];
    if (x.Start != y.Start || x.End != y.End || x.Family != y.Family || !(x.Size == y.Size) ||
        x.Weight != y.Weight || x.Italic != y.Italic || x.Underline != y.Underline ||
        x.Strikethrough != y.Strikethrough || x.Color != y.Color || x.Background != y.Background ||
        x.Link != y.Link || x.Heading != y.Heading) {
      return false;
    }
  }
  return true;
}

}  // namespace

// A role past the end of the table gives 0 instead of reading beyond it.
int32_t uiaControlType(p::AccessRole role) { return role < kControlTypes.size() ? kControlTypes[role] : 0; }

// Roles outside RoleRegion to RoleForm give an empty view, which property() turns into an unset
// value.
std::string_view ariaRole(p::AccessRole role) {
  if (role < p::RoleRegion || role > p::RoleForm) return {};
  return kAriaRoles[role - p::RoleRegion];
}

// Spoken names, which can differ from the ARIA ones: RoleContentInfo is "content information" here
// and "contentinfo" in ariaRole. The views point at string literals, so they stay valid after the
// call.
std::string_view landmarkName(p::AccessRole role) {
  switch (role) {
    case p::RoleMain: return "main";
    case p::RoleBanner: return "banner";
    case p::RoleContentInfo: return "content information";
    case p::RoleComplementary: return "complementary";
    default: return {};
  }
}

// Builds a semicolon-separated list of name=value parts, such as "busy=true;sort=ascending". The
// parts come in a fixed order, which lets notifyChanges compare two results as plain strings.
std::string ariaProperties(const p::AccessNode& n) {
  std::string out;
  auto part = [&out](std::string_view s1, std::string_view s2 = {}) {
    // The separator goes before a part and only when something precedes it, so there is no leading
    // or trailing semicolon.
    if (!out.empty()) out += ';';
    out += s1;
    out += s2;
  };
  if (has(n, p::StateBusy)) part("busy=true");
  if (n.Current != p::CurrentNone) part("current=", p::String(n.Current));
  if (n.AutoComplete != p::AutoCompleteNone) part("autocomplete=", p::String(n.AutoComplete));
  if (n.HasPopup != p::PopupNone) part("haspopup=", p::String(n.HasPopup));
  // At most one sort part is written; if several sort states are set, ascending wins over
  // descending and descending over other.
  if (has(n, p::StateSortAscending)) {
    part("sort=ascending");
  } else if (has(n, p::StateSortDescending)) {
    part("sort=descending");
  } else if (has(n, p::StateSortOther)) {
    part("sort=other");
  }
  return out;
}

// The only failure is a dead element. A property that is unknown or does not apply returns kS_OK
// with an empty value, so callers must look at the value and not just at the result.
hresult uiaElement::getPropertyValue(int32_t id, uiaValue& out) const {
  out = {};
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  property(id, out);
  return kS_OK;
}

void uiaElement::property(int32_t id, uiaValue& out) const {
  out = {};
  // The root answers no property from here: each ID leaves the value empty.
  if (root) return;
  // An empty string leaves the value unset, so a node without a label reports no value rather than
  // an empty text.
  auto text = [&out](const std::string& s) {
    if (!s.empty()) out = uiaValue::ofText(s);
  };
  const p::AccessRole r = n.Role;
  switch (id) {
    case 30003:
      out = uiaValue::ofInt(uiaControlType(r));
      break;
    case 30004:
      // A description given on the node replaces the built-in wording for its role. Roles not
      // listed in the switch below stay unset.
      if (!n.RoleDescription.empty()) {
        text(n.RoleDescription);
        break;
      }
      switch (r) {
        case p::RoleSwitch: text("toggle switch"); break;
        case p::RoleTextBox:
          if (has(n, p::StateSearch)) text("search box");
          break;
        case p::RoleDialog: text("dialog"); break;
        case p::RolePopup: text("popup"); break;
        case p::RoleMenuButton: text("menu button"); break;
        case p::RoleRadioGroup: text("radio group"); break;
        case p::RoleAlertDialog: text("alert dialog"); break;
        case p::RoleHeading: text("heading"); break;
        case p::RoleRegion: case p::RoleLog: case p::RoleTimer: case p::RoleAlert: case p::RoleArticle:
        case p::RoleDeletion: case p::RoleInsertion:
          text(std::string(ariaRole(r)));
          break;
        case p::RoleRowHeader: text("row header"); break;
        case p::RoleTabPanel: text("tab panel"); break;
        case p::RoleMain: case p::RoleBanner: case p::RoleContentInfo: case p::RoleComplementary:
          text(std::string(landmarkName(r)));
          break;
        default: break;
      }
      break;
    case 30005: text(n.Label); break;
    case 30006: text(n.KeyShortcuts); break;
    case 30008: out = uiaValue::ofBool(tree && n.ID == tree->focus); break;
    case 30009: out = uiaValue::ofBool(has(n, p::StateFocusable)); break;
    case 30010: out = uiaValue::ofBool(!has(n, p::StateDisabled)); break;
    // The placeholder takes precedence; the description is used only where there is none. Property
    // 30159 reports the description in either case.
    case 30013: text(!n.Placeholder.empty() ? n.Placeholder : n.Description); break;
    case 30019: out = uiaValue::ofBool(has(n, p::StateProtected)); break;
    case 30022: out = uiaValue::ofBool(has(n, p::StateOffscreen)); break;
    case 30023:
      // Vertical is tested first, so it wins if both states are set. Sliders and separators
      // without either state count as horizontal; other nodes then report no orientation.
      if (has(n, p::StateVertical)) {
        out = uiaValue::ofInt(2);
      } else if (has(n, p::StateHorizontal) || r == p::RoleSlider || r == p::RoleSeparator) {
        out = uiaValue::ofInt(1);
      }
      break;
    case 30024: text("Vesk"); break;
    case 30026:
      if (has(n, p::StateSortAscending)) {
        text("ascending");
      } else if (has(n, p::StateSortDescending)) {
        text("descending");
      } else if (has(n, p::StateSortOther)) {
        text("other");
      }
      break;
    case 30101:
      if (r == p::RoleTextBox && has(n, p::StateSearch)) {
        text("searchbox");
      } else {
        text(std::string(ariaRole(r)));
      }
      break;
    case 30102: text(ariaProperties(n)); break;
    case 30103: out = uiaValue::ofBool(!has(n, p::StateInvalid)); break;
    case 30104:
    case 30105: {
      if (!tree) break;
      // A copy, because the error message IDs may be appended below and the node itself must not
      // change.
      std::vector<uint64_t> ids = id == 30104 ? n.Controls : n.DescribedBy;
      // Error message nodes are linked only while the node is invalid, so the link goes away with
      // the error even if the IDs stay on the node.
      if (id == 30104 && has(n, p::StateInvalid)) ids.insert(ids.end(), n.ErrorMessage.begin(), n.ErrorMessage.end());
      auto found = tree->elementsOf(ids);
      if (!found.empty()) {
        out.kind = uiaValue::Elements;
        out.elements = std::move(found);
      }
      break;
    }
    case 30135:
      if (r == p::RoleAlert || n.ID == kAlertID) {
        out = uiaValue::ofInt(2);
      } else if (r == p::RoleStatus || r == p::RoleLog || n.ID == kAnnouncerID) {
        out = uiaValue::ofInt(1);
      }
      break;
    case 30152:
      // Positions count from 1, so 0 or less means not given. The 64-bit number is capped at
      // INT32_MAX before the cast so that it cannot wrap. The set size and level below follow the
      // same rule.
      if (n.PosInSet >= 1) out = uiaValue::ofInt(static_cast<int32_t>(std::min<int64_t>(n.PosInSet, INT32_MAX)));
      break;
    case 30153:
      if (n.SetSize >= 1) out = uiaValue::ofInt(static_cast<int32_t>(std::min<int64_t>(n.SetSize, INT32_MAX)));
      break;
    case 30154:
      // Headings are left out here because their level is reported through property 30173.
      if (n.Level >= 1 && r != p::RoleHeading) {
        out = uiaValue::ofInt(static_cast<int32_t>(std::min<int64_t>(n.Level, INT32_MAX)));
      }
      break;
    case 30157:
      switch (r) {
        case p::RoleRegion: case p::RoleBanner: case p::RoleContentInfo: case p::RoleComplementary:
          out = uiaValue::ofInt(80000);
          break;
        case p::RoleSearch: out = uiaValue::ofInt(80004); break;
        case p::RoleNavigation: out = uiaValue::ofInt(80003); break;
        case p::RoleMain: out = uiaValue::ofInt(80002); break;
        case p::RoleForm: out = uiaValue::ofInt(80001); break;
        default: break;
      }
      break;
    case 30158:
      if (r == p::RoleRegion) {
        // The roles given a text here are the ones that property 30157 answers with 80000; the
        // other landmark roles have a number of their own there. The range test relies on banner,
        // content info and complementary being neighbours in the role order.
        text("region");
      } else if (r >= p::RoleBanner && r <= p::RoleComplementary) {
        text(std::string(landmarkName(r)));
      }
      break;
    case 30159: text(n.Description); break;
    case 30173:
      if (r == p::RoleHeading && n.Level >= 1) {
        // Level 2 gives 80052. Levels above 9 are held at 80059.
        out = uiaValue::ofInt(static_cast<int32_t>(80050 + std::min<int64_t>(n.Level, 9)));
      }
      break;
    case 30174: out = uiaValue::ofBool(r == p::RoleDialog || r == p::RoleAlertDialog); break;
    default: break;
  }
}

// Compares the earlier copy of the node with n, which must already hold the new data, and raises
// what differs in a fixed order. The element must still belong to a tree, since its tree pointer
// is used without a check.
void uiaElement::notifyChanges(const p::AccessNode& old) {
  // A listener may close the window while it is told: the teardown then drops
  // the tree's reference, and the element must outlive the comparison.
  uiaRef<uiaElement> keep(this);
  std::shared_ptr<uiaTree> t = tree;
  auto raise = [&](int32_t id, uiaValue a, uiaValue b) {
    // The host is looked up again for each notification because the one before may have torn the
    // tree down; once it is gone, the rest are dropped.
    if (t->host) t->host->propertyChanged(*this, id, a, b);
  };
  auto event = [&](int32_t id) {
    if (t->host) t->host->automationEvent(*this, id);
  };
  const p::AccessNode& now = n;
  if (old.Label != now.Label) raise(30005, uiaValue::ofText(old.Label), uiaValue::ofText(now.Label));
  if (has(old, p::StateDisabled) != has(now, p::StateDisabled)) {
    raise(30010, uiaValue::ofBool(!has(old, p::StateDisabled)), uiaValue::ofBool(!has(now, p::StateDisabled)));
  }
  if (has(old, p::StateInvalid) != has(now, p::StateInvalid)) {
    raise(30103, uiaValue::ofBool(!has(old, p::StateInvalid)), uiaValue::ofBool(!has(now, p::StateInvalid)));
  }
  if (old.Description != now.Description) {
    raise(30159, uiaValue::ofText(old.Description), uiaValue::ofText(now.Description));
  }
  // Toggle, selection item and range value form one chain, so the first one the element supports
  // decides which change is told. Value, text and expansion are tested separately and can add
  // their own.
  if (supports(uia_slot::kToggle)) {
    if (toggleOf(old) != toggleOf(now)) raise(30086, uiaValue::ofInt(toggleOf(old)), uiaValue::ofInt(toggleOf(now)));
  } else if (supports(uia_slot::kSelectionItem)) {
    bool was = has(old, p::StateChecked), is = has(now, p::StateChecked);
    if (was != is) {
      raise(30079, uiaValue::ofBool(was), uiaValue::ofBool(is));
      uiaElement* c = container();
      if (c && has(c->n, p::StateMultiSelectable)) {
        if (is) {
          // chosen() reads the states as they are now, so the other nodes must have been updated
          // already. When the choice moves from the second item to the first in one tree, the
          // first finds itself alone and raises 20012, not 20010.
          event(c->chosen().size() > 1 ? 20010 : 20012);
        } else {
          event(20011);
        }
      } else if (is) {
        // Without a multi-select container an item that loses its choice raises the property
        // change but no event.
        event(20012);
      }
    }
  } else if (supports(uia_slot::kRangeValue)) {
    if (!(old.Now == now.Now) || std::isnan(old.Now) || std::isnan(now.Now)) {
      // The raw numbers decide whether to raise, but the values told are lifted to the minimum, as
      // in rangeValue(). Going from 1 to 2 with a minimum of 5 therefore tells 5 and 5.
      raise(30047, uiaValue::ofDouble(larger(old.Now, old.Min)), uiaValue::ofDouble(larger(now.Now, now.Min)));
    }
  }
  if (supports(uia_slot::kValue) && old.Value != now.Value) {
    raise(30045, uiaValue::ofText(old.Value), uiaValue::ofText(now.Value));
  }
  if (supports(uia_slot::kText)) {
    // Text is told before the selection, so a typed character gives 20015 and then 20014. A change
    // of formatting runs alone also counts as a text change.
    if (old.Value != now.Value || !sameRuns(old.TextRuns, now.TextRuns)) event(20015);
    if (old.SelStart != now.SelStart || old.SelEnd != now.SelEnd) event(20014);
  }
  // Compared only when some part could differ, so a frame of unchanged nodes
  // builds no texts.
  if (((old.States ^ now.States) & (p::StateBusy | p::StateSortAscending | p::StateSortDescending | p::StateSortOther)) ||
      old.Current != now.Current || old.AutoComplete != now.AutoComplete || old.HasPopup != now.HasPopup) {
    std::string a = ariaProperties(old), b = ariaProperties(now);
    // The strings are compared once more because a state can flip without showing, as when
    // descending is set on a node that is already ascending.
    if (a != b) raise(30102, uiaValue::ofText(std::move(a)), uiaValue::ofText(std::move(b)));
  }
  if (supports(uia_slot::kExpandCollapse) && has(old, p::StateExpanded) != has(now, p::StateExpanded)) {
    raise(30070, uiaValue::ofInt(expandOf(old)), uiaValue::ofInt(expandOf(now)));
  }
}

// ---- patterns ----

int uiaPatternSlot(int32_t pattern_id) {
  switch (pattern_id) {
    case 10000: return uia_slot::kInvoke;
    case 10001: return uia_slot::kSelection;
    case 10002: return uia_slot::kValue;
    case 10003: return uia_slot::kRangeValue;
    case 10005: return uia_slot::kExpandCollapse;
    case 10006: return uia_slot::kGrid;
    case 10007: return uia_slot::kGridItem;
    case 10010: return uia_slot::kSelectionItem;
    case 10012: return uia_slot::kTable;
    case 10013: return uia_slot::kTableItem;
    case 10014: return uia_slot::kText;
    case 10015: return uia_slot::kToggle;
    case 10017: return uia_slot::kScrollItem;
    default: return -1;
  }
}

// Decides from the role, states and actions what the element offers, and notifyChanges relies on
// it to choose what to compare. It does not look at dead: the simple and fragment slots stay
// supported on a dead element.
bool uiaElement::supports(int slot) const {
  if (slot == uia_slot::kSimple || slot == uia_slot::kFragment) return true;
  if (slot == uia_slot::kFragmentRoot || slot == uia_slot::kHwndOverride) return root;
  // Comes after the root-only slots, so the root offers those and the two basic ones but no
  // control pattern.
  if (root || slot < 0 || slot >= kUiaSlots) return false;
  const p::AccessRole r = n.Role;
  switch (slot) {
    case uia_slot::kInvoke:
      if (!(n.Actions & p::ActionPress)) return false;
      switch (r) {
        // These roles are reached through toggle, selection item or expand/collapse instead, so
        // they offer no invoke even when they can be pressed.
        case p::RoleCheckBox: case p::RoleRadio: case p::RoleSwitch: case p::RoleSelect: case p::RoleTab:
        case p::RoleMenuButton: case p::RoleToggleButton: case p::RoleDisclosure:
          return false;
        default:
          return true;
      }
    case uia_slot::kToggle:
      return r == p::RoleCheckBox || r == p::RoleSwitch || r == p::RoleToggleButton || r == p::RoleMenuItemCheckBox ||
             r == p::RoleMenuItemRadio;
    case uia_slot::kSelectionItem:
      // Radios, tabs and tree items qualify by role alone; rows, cells, headers and list items
      // must also be marked selectable.
      if (r == p::RoleRadio || r == p::RoleTab || r == p::RoleTreeItem) return true;
      return (r == p::RoleRow || r == p::RoleCell || r == p::RoleColumnHeader || r == p::RoleListItem ||
              r == p::RoleRowHeader) &&
             has(n, p::StateSelectable);
    case uia_slot::kRangeValue:
      return p::Ranged(r);
    case uia_slot::kValue:
      return r == p::RoleTextBox || r == p::RoleSelect || r == p::RoleComboBox || r == p::RoleValueButton ||
             (p::Ranged(r) && !n.Value.empty());
    case uia_slot::kExpandCollapse:
      return r == p::RoleSelect || r == p::RoleTreeItem || r == p::RoleMenuButton || r == p::RoleComboBox ||
             r == p::RoleDisclosure || n.HasPopup != p::PopupNone;
    case uia_slot::kSelection:
      return (r == p::RoleList || r == p::RoleTable || r == p::RoleTree || r == p::RoleGrid || r == p::RoleTreeGrid) &&
             has(n, p::StateSelectable);
    case uia_slot::kScrollItem:
      return (n.Actions & p::ActionScrollIntoView) != 0;
    case uia_slot::kText:
      return r == p::RoleTextBox && !has(n, p::StateProtected);
    case uia_slot::kGrid:
    case uia_slot::kTable:
      return p::Tabular(r);
    case uia_slot::kGridItem:
    case uia_slot::kTableItem:
      // A cell or header outside a grid has no position to report, so the role alone is not
      // enough.
      return (r == p::RoleCell || r == p::RoleColumnHeader || r == p::RoleRowHeader) && grid() != nullptr;
    default:
      return false;
  }
}

hresult uiaElement::patternSlot(int32_t pattern_id, int* slot) const {
  *slot = -1;
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  int s = uiaPatternSlot(pattern_id);
  // An unknown or unsupported pattern is not an error: the slot stays -1 and the result is kS_OK.
  if (s >= 0 && supports(s)) *slot = s;
  return kS_OK;
}

int32_t uiaElement::toggleState() const { return toggleOf(n); }

hresult uiaElement::select() {
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  if (!has(n, p::StateChecked)) return act(p::ActPress);
  // A chosen list item that can take focus is pressed even so; other elements that are already
  // chosen have nothing to do. addToSelection() has no such case.
  if (n.Role == p::RoleListItem && (n.Actions & p::ActionFocus)) return act(p::ActPress);
  return kS_OK;
}

hresult uiaElement::addToSelection() {
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  if (!has(n, p::StateChecked)) return act(p::ActPress);
  return kS_OK;
}

// Walks up from the parent, so an element is not its own container, and stops at the root. With
// nested lists the nearest one that supports selection wins.
uiaElement* uiaElement::container() const {
  for (uiaElement* a = parent; a && !a->root; a = a->parent) {
    if (a->supports(uia_slot::kSelection)) return a;
  }
  return nullptr;
}

std::vector<uiaElement*> uiaElement::chosen() const {
  std::vector<uiaElement*> out;
  if (!tree) return out;
  for (uiaElement* e : tree->order) {
    // Comparing the container keeps out items chosen in a list nested inside this one. The result
    // follows tree order and holds plain pointers, so callers that keep elements must take
    // references, as getSelection does.
    if (has(e->n, p::StateChecked) && e->supports(uia_slot::kSelectionItem) && e->container() == this) {
      out.push_back(e);
    }
  }
  return out;
}

hresult uiaElement::selectionContainer(uiaRef<uiaElement>& out) const {
  out = {};
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  // An element without a container gives a null reference and still succeeds.
  out = uiaRef<uiaElement>(container());
  return kS_OK;
}

hresult uiaElement::setRangeValue(double v) {
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  if (!(n.Actions & p::ActionIncrement)) return kUIA_E_INVALIDOPERATION;
  // A NaN compares neither way and so asks for nothing.
  if (v > n.Now) return act(p::ActIncrement);
  // The requested number gives just the direction, and one step is sent per call: with Now at 10,
  // asking for 50 sends a single increment. Equal values send nothing.
  if (v < n.Now) return act(p::ActDecrement);
  return kS_OK;
}

double uiaElement::rangeValue() const { return larger(n.Now, n.Min); }
bool uiaElement::rangeReadOnly() const { return !(n.Actions & p::ActionIncrement) || has(n, p::StateReadOnly); }
// Without a positive step, a hundredth of the range is used: 0 to 200 gives 2.
double uiaElement::smallChange() const { return n.Step > 0 ? n.Step : (n.Max - n.Min) / 100; }
// Not below the small change: a step of 5 over 0 to 20 gives 5, since a tenth of the range is just
// 2.
double uiaElement::largeChange() const { return larger(smallChange(), (n.Max - n.Min) / 10); }

hresult uiaElement::setValue(const std::string& text) {
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  if (!(n.Actions & p::ActionSetValue)) return kUIA_E_INVALIDOPERATION;
  return act(p::ActSetValue, text);
}

bool uiaElement::valueReadOnly() const { return !(n.Actions & p::ActionSetValue) || has(n, p::StateReadOnly); }

hresult uiaElement::expandOrCollapse(bool expand) {
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  // Tested before the action, so asking for the state the element is already in succeeds without
  // sending anything.
  if (has(n, p::StateExpanded) == expand) return kS_OK;
  // Without separate expand and collapse actions a press stands in for both, which fits because
  // the state is known to differ at this point.
  if (!(n.Actions & p::ActionExpandCollapse)) return act(p::ActPress);
  return act(expand ? p::ActExpand : p::ActCollapse);
}

int32_t uiaElement::expandCollapseState() const { return expandOf(n); }

hresult uiaElement::getSelection(std::vector<uiaRef<uiaElement>>& out) const {
  out.clear();
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  // Wraps the plain pointers in references so that the caller can keep the elements across later
  // tree updates.
  for (uiaElement* e : chosen()) out.emplace_back(e);
  return kS_OK;
}

hresult uiaElement::canSelectMultiple(bool& out) const {
  out = false;
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  out = has(n, p::StateMultiSelectable);
  return kS_OK;
}

}  // namespace vesk::windows
