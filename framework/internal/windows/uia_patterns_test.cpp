// Properties, patterns and grids of single elements, read through the test
// client.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "framework/internal/windows/uia_model.h"
#include "framework/internal/windows/uia_testing.h"

namespace vesk::windows {
namespace {

namespace p = platform;
using testing::Client;
using testing::Name;
using testing::Show;

// The parent is an index into the node vector, not an ID: -1 stands for a top-level node, and any
// other value must point to an earlier entry, or the whole tree is refused. In {N(1, -1), N(2, 0)}
// the node with ID 2 is a child of the node with ID 1. Whatever else a test needs is set on the
// returned node.
p::AccessNode N(uint64_t id, int64_t parent, p::AccessRole role = p::RoleGeneric) {
  p::AccessNode n;
  n.ID = id;
  n.Parent = parent;
  n.Role = role;
  return n;
}

// A test client whose engine side answers with one fixed node list. The callback stored in c
// captures this, so a copied or moved One would still feed the client of the object it came from;
// build it in place and leave it there.
struct One {
  explicit One(std::vector<p::AccessNode> ns) {
    // Has to be in place before the root is fetched, since the first request for the root asks the
    // engine for a tree and this callback supplies it from inside that request. The list is
    // captured by value because the constructor's parameter is gone by the time of a later
    // request.
    c.deliver = [this, ns](const p::SurfaceEvent& e) {
      if (e.Kind == p::event_kind::kAccessibilityRequested) {
        p::AccessTree t;
        t.Nodes = ns;
        // The first node gets the focus, which is what the "focus" row of the property table
        // relies on. An empty list has no first element to read, so the focus is then 0.
        t.Focus = ns.empty() ? 0 : ns[0].ID;
        c.Update(t);
      }
      return true;
    };
    root = c.Root();
    // Drops what was recorded while the tree was being fetched, so that a test can compare the
    // whole of sent with the events of its own calls.
    c.sent.clear();
  }
  uiaRef<uiaElement> E(uint64_t id) { return c.Find(id); }
  // Renders the value as text, so a table can hold every kind in one column: text comes out in
  // quotes, numbers and booleans bare, an element list as "[#2]" and a missing value as "empty".
  std::string P(uint64_t id, int32_t prop) { return Show(c.Prop(E(id), prop)); }
  Client c;
  // Declared after c and therefore destroyed before it: the reference is released while the client
  // still exists.
  uiaRef<uiaElement> root;
};

// Each row builds a surface with a single node of ID 1, applies its edit and reads one property.
// Because the expected string is the rendered form, a row also fixes the kind of the value:
// "50000" is an integer, while a string would need inner quotes.
TEST(UiaProps, Table) {
  using Edit = std::function<void(p::AccessNode&)>;
  struct Case {
    const char* name;
    p::AccessRole role;
    Edit edit;
    int32_t prop;
    const char* want;
  };
  const Edit none = [](p::AccessNode&) {};
  // Several rows exist for precedence or limits. Heading levels appear as 80050 plus the level,
  // capped at 9: level 2 gives 80052, level 12 gives 80059, and level 0 gives no value. With both
  // sort flags set, ascending wins. A role description replaces the role's own local type.
  const Case kCases[] = {
      {"button name", p::RoleButton, [](auto& n) { n.Label = "OK"; }, 30005, "\"OK\""},
      {"button type", p::RoleButton, none, 30003, "50000"},
      {"button local type", p::RoleButton, none, 30004, "empty"},
      {"button aria role", p::RoleButton, none, 30101, "empty"},
      {"empty name", p::RoleButton, none, 30005, "empty"},
      {"switch local type", p::RoleSwitch, none, 30004, "\"toggle switch\""},
      {"role description wins", p::RoleSwitch, [](auto& n) { n.RoleDescription = "lamp"; }, 30004, "\"lamp\""},
      {"search box aria", p::RoleTextBox, [](auto& n) { n.States = p::StateSearch; }, 30101, "\"searchbox\""},
      {"search box local", p::RoleTextBox, [](auto& n) { n.States = p::StateSearch; }, 30004, "\"search box\""},
      {"text box local", p::RoleTextBox, none, 30004, "empty"},
      {"heading 2", p::RoleHeading, [](auto& n) { n.Level = 2; }, 30173, "80052"},
      {"heading 2 level", p::RoleHeading, [](auto& n) { n.Level = 2; }, 30154, "empty"},
      {"heading 2 local", p::RoleHeading, [](auto& n) { n.Level = 2; }, 30004, "\"heading\""},
      {"heading 12", p::RoleHeading, [](auto& n) { n.Level = 12; }, 30173, "80059"},
      {"heading 0", p::RoleHeading, none, 30173, "empty"},
      {"tree item level", p::RoleTreeItem, [](auto& n) { n.Level = 3; }, 30154, "3"},
      {"pos 0", p::RoleListItem, [](auto& n) { n.SetSize = 10; }, 30152, "empty"},
      {"set size", p::RoleListItem, [](auto& n) { n.SetSize = 10; }, 30153, "10"},
      {"both sorts status", p::RoleColumnHeader,
       [](auto& n) { n.States = p::StateSortAscending | p::StateSortDescending; }, 30026, "\"ascending\""},
      {"both sorts aria", p::RoleColumnHeader,
       [](auto& n) { n.States = p::StateSortAscending | p::StateSortDescending; }, 30102, "\"sort=ascending\""},
      {"combo aria", p::RoleComboBox,
       [](auto& n) {
         // The fields are set in another order than the expected string lists them: the provider
         // fixes the order as busy, autocomplete, haspopup, so a reordering there breaks this row.
         n.States = p::StateBusy;
         n.HasPopup = p::PopupListBox;
         n.AutoComplete = p::AutoCompleteList;
       },
       30102, "\"busy=true;autocomplete=list;haspopup=listbox\""},
      {"current out of range", 2, [](auto& n) { n.Current = static_cast<p::AccessCurrent>(9); }, 30102,
       "\"current=\""},
      {"main landmark", p::RoleMain, none, 30157, "80002"},
      {"main local landmark", p::RoleMain, none, 30158, "empty"},
      {"main local type", p::RoleMain, none, 30004, "\"main\""},
      {"main aria", p::RoleMain, none, 30101, "\"main\""},
      {"banner landmark", p::RoleBanner, none, 30157, "80000"},
      {"banner local landmark", p::RoleBanner, none, 30158, "\"banner\""},
      {"content info", p::RoleContentInfo, none, 30158, "\"content information\""},
      {"region local landmark", p::RoleRegion, none, 30158, "\"region\""},
      {"slider orientation", p::RoleSlider, none, 30023, "1"},
      {"vertical slider", p::RoleSlider, [](auto& n) { n.States = p::StateVertical; }, 30023, "2"},
      {"generic orientation", 0, none, 30023, "empty"},
      {"alert live", p::RoleAlert, none, 30135, "2"},
      {"status live", p::RoleStatus, none, 30135, "1"},
      {"help from placeholder", p::RoleTextBox,
       [](auto& n) {
         // With both texts present the placeholder is the one reported; the next row shows the
         // description used when there is no placeholder.
         n.Placeholder = "p";
         n.Description = "d";
       },
       30013, "\"p\""},
      {"help from description", p::RoleTextBox, [](auto& n) { n.Description = "d"; }, 30013, "\"d\""},
      {"framework", 0, none, 30024, "\"Vesk\""},
      {"focus", 0, none, 30008, "true"},
      {"enabled", 0, [](auto& n) { n.States = p::StateDisabled; }, 30010, "false"},
      {"dialog", p::RoleAlertDialog, none, 30174, "true"},
      {"role out of range", 200, none, 30003, "0"},
      {"unknown property", 2, none, 12345, "empty"},
      {"negative property", 2, none, -1, "empty"},
  };
  for (const Case& c : kCases) {
    p::AccessNode n = N(1, -1, c.role);
    c.edit(n);
    // A new surface for each row, so no state of one case can leak into the next.
    One o({n});
    EXPECT_EQ(o.P(1, c.prop), c.want) << c.name;
  }
  // The root is an element of its own above the access nodes. It reports no name and no control
  // type, even though the tree below it holds a node.
  One o({N(1, -1)});
  EXPECT_EQ(Show(o.c.Prop(o.root, 30005)), "empty");
  EXPECT_EQ(Show(o.c.Prop(o.root, 30003)), "empty");
  // The alert announcer node is assertive whatever its role.
  p::AccessNode alert = N(~uint64_t{0} - 1, -1, p::RoleButton);
  // The ID is 2^64 - 2. The button role has no live setting to offer, so the expected 2 can come
  // from the ID alone.
  One a({alert});
  EXPECT_EQ(a.P(~uint64_t{0} - 1, 30135), "2");
}

// Relations are stored as access IDs and answered as elements of the current tree, looked up when
// the property is read.
TEST(UiaProps, ElementLists) {
  p::AccessNode box = N(1, -1, p::RoleTextBox), err = N(2, -1), other = N(3, -1);
  box.States = p::StateInvalid;
  box.ErrorMessage = {2};
  // ID 99 is not in the tree and is skipped, while the repeated 3 stays repeated: the answer keeps
  // the order and the duplicates of the list, giving [#3 #3].
  box.DescribedBy = {99, 3, 3};
  One o({box, err, other});
  EXPECT_EQ(o.P(1, 30104), "[#2]");
  EXPECT_EQ(o.P(1, 30105), "[#3 #3]");
  // ErrorMessage still names node 2, but it counts only while the node is invalid. The one
  // controlled ID, 77, is not in the tree either, so after the update nothing is left and the
  // property reads as empty, not as an empty list.
  box.States = 0;
  box.Controls = {77};
  p::AccessTree t;
  t.Nodes = {box, err, other};
  o.c.Update(t);
  EXPECT_EQ(o.P(1, 30104), "empty");
}

// A pattern depends on role, states and actions together. The same pressable node is a toggle but
// not an invoke target when it is a checkbox, and a progress bar offers its value only when it has
// text, though its range is there either way.
TEST(UiaPatterns, Supports) {
  using Edit = std::function<void(p::AccessNode&)>;
  struct Case {
    const char* name;
    p::AccessRole role;
    Edit edit;
    int32_t pattern;
    bool want;
  };
  const Edit none = [](p::AccessNode&) {};
  const Edit press = [](p::AccessNode& n) { n.Actions = p::ActionPress; };
  const Case kCases[] = {
      {"checkbox invoke", p::RoleCheckBox, press, 10000, false},
      {"checkbox toggle", p::RoleCheckBox, press, 10015, true},
      {"button without press", p::RoleButton, none, 10000, false},
      {"button with press", p::RoleButton, press, 10000, true},
      {"progress value, empty text", p::RoleProgressBar, none, 10002, false},
      {"progress value, text", p::RoleProgressBar, [](auto& n) { n.Value = "50%"; }, 10002, true},
      {"progress range", p::RoleProgressBar, none, 10003, true},
      {"list item not selectable", p::RoleListItem, none, 10010, false},
      {"list item selectable", p::RoleListItem, [](auto& n) { n.States = p::StateSelectable; }, 10010, true},
      {"tab", p::RoleTab, none, 10010, true},
      {"popup expands", p::RoleButton, [](auto& n) { n.HasPopup = p::PopupMenu; }, 10005, true},
      {"password has no text", p::RoleTextBox, [](auto& n) { n.States = p::StateProtected; }, 10014, false},
      {"text box text", p::RoleTextBox, none, 10014, true},
      {"scroll item", 0, [](auto& n) { n.Actions = p::ActionScrollIntoView; }, 10017, true},
      {"list selection", p::RoleList, [](auto& n) { n.States = p::StateSelectable; }, 10001, true},
      {"cell outside grid", p::RoleCell, none, 10007, false},
      {"table grid", p::RoleTable, none, 10006, true},
      {"unknown pattern", p::RoleButton, press, 10004, false},
  };
  for (const Case& c : kCases) {
    p::AccessNode n = N(1, -1, c.role);
    c.edit(n);
    One o({n});
    // patternSlot returns kS_OK for an unsupported pattern too and tells the outcome only through
    // slot, as -1. Starting from 0, itself a valid slot, makes a call that writes nothing fail the
    // rows that expect no support.
    int slot = 0;
    EXPECT_EQ(o.E(1)->patternSlot(c.pattern, &slot), kS_OK);
    EXPECT_EQ(slot >= 0, c.want) << c.name;
  }
  One o({N(1, -1, p::RoleButton)});
  int slot = 0;
  o.root->patternSlot(10000, &slot);
  EXPECT_EQ(slot, -1);
  EXPECT_TRUE(o.root->supports(uia_slot::kFragmentRoot));
  EXPECT_TRUE(o.root->supports(uia_slot::kHwndOverride));
  EXPECT_FALSE(o.E(1)->supports(uia_slot::kFragmentRoot));
  // Slots run from 0 to 16. Both sides are probed, and -1 matters most, because it is the value
  // patternSlot hands out for an unsupported pattern.
  EXPECT_FALSE(o.E(1)->supports(99));
  EXPECT_FALSE(o.E(1)->supports(-1));
}

// Each row checks the result code and the exact list of actions sent, since a call may succeed and
// send nothing: selecting a tab that is already selected returns kS_OK with an empty list.
TEST(UiaPatterns, ActionsSent) {
  using Edit = std::function<void(p::AccessNode&)>;
  using Call = std::function<hresult(uiaElement&)>;
  struct Case {
    const char* name;
    p::AccessRole role;
    Edit edit;
    Call call;
    hresult want;
    std::vector<int> sent;  // action codes
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The range setter sends one step towards the target, not the value. From 30, a target of 80
  // sends a single 2, a target of 10 a single 3, and 30 sends nothing. NaN is neither above nor
  // below 30, so it also sends nothing and still succeeds; infinity is simply above. The increment
  // action permits both directions, and without it the call is an invalid operation.
  const Edit slider = [](p::AccessNode& n) {
    n.Min = 0, n.Max = 100, n.Now = 30;
    n.Actions = p::ActionIncrement;
  };
  const Case kCases[] = {
      {"toggle presses", p::RoleCheckBox, [](auto&) {}, [](auto& e) { return e.toggle(); }, kS_OK, {0}},
      {"select a selected tab", p::RoleTab, [](auto& n) { n.States = p::StateChecked; },
       [](auto& e) { return e.select(); }, kS_OK, {}},
      {"select a selected list item with focus", p::RoleListItem,
       [](auto& n) {
         // Being selected already does not stop this one: a list item that can take the focus is
         // still pressed, unlike the selected tab in the row above.
         n.States = p::StateChecked | p::StateSelectable;
         n.Actions = p::ActionFocus;
       },
       [](auto& e) { return e.select(); }, kS_OK, {0}},
      {"add a selected item", p::RoleListItem, [](auto& n) { n.States = p::StateChecked; },
       [](auto& e) { return e.addToSelection(); }, kS_OK, {}},
      {"remove", p::RoleListItem, [](auto& n) { n.States = p::StateMultiSelectable; },
       [](auto& e) { return e.removeFromSelection(); }, kUIA_E_INVALIDOPERATION, {}},
      {"slider up", p::RoleSlider, slider, [](auto& e) { return e.setRangeValue(80); }, kS_OK, {2}},
      {"slider same", p::RoleSlider, slider, [](auto& e) { return e.setRangeValue(30); }, kS_OK, {}},
      {"slider down", p::RoleSlider, slider, [](auto& e) { return e.setRangeValue(10); }, kS_OK, {3}},
      {"slider nan", p::RoleSlider, slider, [nan](auto& e) { return e.setRangeValue(nan); }, kS_OK, {}},
      {"slider inf", p::RoleSlider, slider,
       [](auto& e) { return e.setRangeValue(std::numeric_limits<double>::infinity()); }, kS_OK, {2}},
      {"range without increment", p::RoleSlider, [](auto&) {}, [](auto& e) { return e.setRangeValue(1); },
       kUIA_E_INVALIDOPERATION, {}},
      {"value without set", p::RoleTextBox, [](auto&) {}, [](auto& e) { return e.setValue("x"); },
       kUIA_E_INVALIDOPERATION, {}},
      {"value set", p::RoleTextBox, [](auto& n) { n.Actions = p::ActionSetValue; },
       [](auto& e) { return e.setValue("x"); }, kS_OK, {4}},
      {"expand expanded", p::RoleTreeItem, [](auto& n) { n.States = p::StateExpanded; },
       [](auto& e) { return e.expand(); }, kS_OK, {}},
      {"expand by press", p::RoleTreeItem, [](auto&) {}, [](auto& e) { return e.expand(); }, kS_OK, {0}},
      {"expand action", p::RoleTreeItem, [](auto& n) { n.Actions = p::ActionExpandCollapse; },
       [](auto& e) { return e.expand(); }, kS_OK, {6}},
      {"collapse action", p::RoleTreeItem,
       [](auto& n) {
         // Offering the expand-collapse action sends dedicated codes, 6 to expand and 7 to
         // collapse. Without that action, expanding falls back to a press, code 0, as the earlier
         // row shows.
         n.Actions = p::ActionExpandCollapse;
         n.States = p::StateExpanded;
       },
       [](auto& e) { return e.collapse(); }, kS_OK, {7}},
      {"disabled invoke", p::RoleButton,
       [](auto& n) {
         // The press action is offered on purpose, so that the disabled state alone accounts for
         // the refusal and for nothing being sent.
         n.Actions = p::ActionPress;
         n.States = p::StateDisabled;
       },
       [](auto& e) { return e.invoke(); }, kUIA_E_ELEMENTNOTENABLED, {}},
      {"scroll", 0, [](auto&) {}, [](auto& e) { return e.scrollIntoView(); }, kS_OK, {5}},
  };
  for (const Case& c : kCases) {
    p::AccessNode n = N(1, -1, c.role);
    c.edit(n);
    One o({n});
    EXPECT_EQ(c.call(*o.E(1)), c.want) << c.name;
    std::vector<int> got;
    // Every event must be an accessibility action addressed to the node by its access ID; the
    // codes are then compared as a list, so their number and order count as well.
    for (const auto& ev : o.c.sent) {
      EXPECT_EQ(ev.Kind, p::event_kind::kAccessibilityAction);
      EXPECT_EQ(ev.ID, 1u);
      got.push_back(ev.Action);
    }
    EXPECT_EQ(got, c.sent) << c.name;
  }
  // The table compares only action codes, so the text carried by a set-value action is checked
  // here. at(0) throws when nothing was sent, which fails the test instead of reading past the
  // end.
  p::AccessNode v = N(1, -1, p::RoleTextBox);
  v.Actions = p::ActionSetValue;
  One o({v});
  o.E(1)->setValue("new");
  EXPECT_EQ(o.c.sent.at(0).Text, "new");
}

TEST(UiaPatterns, Getters) {
  p::AccessNode s = N(1, -1, p::RoleSlider);
  // Over a range of 0 to 100 the small step is 1 and the large step 10. No increment action is
  // set, and that makes the range read-only.
  s.Min = 0, s.Max = 100, s.Now = 30;
  p::AccessNode bar = N(2, -1, p::RoleProgressBar);
  // The current value lies below the minimum, and the getter answers the minimum, 5, instead of 2.
  bar.Min = 5, bar.Now = 2;
  p::AccessNode check = N(3, -1, p::RoleCheckBox);
  // Both states are set at once; mixed takes precedence over checked, so the toggle state is 2.
  check.States = p::StateChecked | p::StateMixed;
  // With neither an expanded state nor an expand action, the tree item reports state 3, the leaf
  // value of UI Automation.
  p::AccessNode leaf = N(4, -1, p::RoleTreeItem);
  p::AccessNode nanny = N(5, -1, p::RoleSlider);
  nanny.Now = std::numeric_limits<double>::quiet_NaN();
  One o({s, bar, check, leaf, nanny});
  EXPECT_EQ(o.E(1)->smallChange(), 1);
  EXPECT_EQ(o.E(1)->largeChange(), 10);
  EXPECT_TRUE(o.E(1)->rangeReadOnly());
  EXPECT_EQ(o.E(2)->rangeValue(), 5);
  EXPECT_EQ(o.E(3)->toggleState(), 2);
  EXPECT_EQ(o.E(4)->expandCollapseState(), 3);
  // NaN passes through the limiting to the range unchanged. It needs isnan, because NaN never
  // compares equal, not even to itself.
  EXPECT_TRUE(std::isnan(o.E(5)->rangeValue()));
}

TEST(UiaPatterns, SelectionContainer) {
  p::AccessNode list = N(1, -1, p::RoleList);
  list.States = p::StateSelectable | p::StateMultiSelectable;
  p::AccessNode a = N(2, 0, p::RoleListItem), b = N(3, 0, p::RoleListItem), c = N(4, 0, p::RoleListItem);
  // Two of the three items are selected. The selection must list just these, in tree order, so
  // sel[1] is the node with ID 3.
  a.States = b.States = p::StateSelectable | p::StateChecked;
  c.States = p::StateSelectable;
  One o({list, a, b, c});
  std::vector<uiaRef<uiaElement>> sel;
  o.E(1)->getSelection(sel);
  ASSERT_EQ(sel.size(), 2u);
  EXPECT_EQ(Name(sel[1].get()), "#3");
  uiaRef<uiaElement> box;
  // Asked on the item that is not selected: the container follows from the place in the tree, not
  // from the selection state.
  o.E(4)->selectionContainer(box);
  EXPECT_EQ(Name(box.get()), "#1");
  bool multi = false;
  o.E(1)->canSelectMultiple(multi);
  EXPECT_TRUE(multi);
}

TEST(UiaPatterns, WebViewNodes) {
  struct page : uiaPage {
    void moveFocus() override { moved++; }
    int moved = 0;
  } live;
  p::AccessNode n = N(1, -1);
  // The cast pointer marks the node as showing a web view. The page itself comes from pageOf
  // below, which ignores its argument and hands out live directly.
  n.WebView = reinterpret_cast<p::WebView*>(&live);
  n.Actions = p::ActionFocus;
  One o({n});
  bool on = true;
  // Captures on by reference, so the same element can be asked first with a live view and then
  // without one, with no tree update in between. The provider therefore has to look the page up at
  // each call rather than remember it.
  o.c.pageOf = [&](const p::AccessNode&) -> uiaPage* { return on ? &live : nullptr; };
  std::optional<std::array<int32_t, 3>> rid;
  // While the view is live the element gives no runtime ID, and setting the focus moves it into
  // the view instead of sending the node's focus action to the engine.
  o.E(1)->getRuntimeId(rid);
  EXPECT_FALSE(rid);
  EXPECT_EQ(o.E(1)->setFocus(), kS_OK);
  EXPECT_EQ(live.moved, 1);
  EXPECT_TRUE(o.c.sent.empty());
  // A closed view: the element answers for itself.
  on = false;
  o.E(1)->getRuntimeId(rid);
  EXPECT_TRUE(rid);
  o.E(1)->setFocus();
  // With the view closed, the same call goes to the engine as an ordinary focus action.
  EXPECT_EQ(o.c.sent.size(), 1u);
}

// ---- grids ----

struct GridCase {
  std::vector<p::AccessNode> ns;
  One o() { return One(ns); }
};

p::AccessNode Cell(uint64_t id, int64_t parent, p::AccessRole role = p::RoleCell) { return N(id, parent, role); }

TEST(UiaGrid, PlainTable) {
  std::vector<p::AccessNode> ns{N(1, -1, p::RoleTable)};
  for (int r = 0; r < 3; r++) {
    // Taken before the row is appended, so it is the index the row is about to get, which its
    // cells need as parent. With four cells per row, the rows land at indexes 1, 6 and 11.
    int64_t row = static_cast<int64_t>(ns.size());
    ns.push_back(N(10 + r, 0, p::RoleRow));
    // The ID spells out the position: 100 + 10 * row + column, so #123 is row 2, column 3.
    for (int c = 0; c < 4; c++) ns.push_back(Cell(100 + r * 10 + c, row));
  }
  One o(ns);
  int32_t rows = 0, cols = 0;
  o.E(1)->gridRowCount(rows);
  o.E(1)->gridColumnCount(cols);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(cols, 4);
  struct Case {
    int32_t r, c;
    hresult want;
    const char* cell;
  };
  // Rows and columns count from 0, so 3 and 4 are the first values outside this table. Those,
  // negative numbers and the 32-bit extremes must all be refused with a null element and no
  // wraparound.
  const Case kCases[] = {
      {2, 3, kS_OK, "#123"},           {0, 0, kS_OK, "#100"},       {3, 0, kE_INVALIDARG, "null"},
      {0, 4, kE_INVALIDARG, "null"},   {-1, 0, kE_INVALIDARG, "null"}, {INT32_MAX, INT32_MAX, kE_INVALIDARG, "null"},
      {INT32_MIN, 0, kE_INVALIDARG, "null"},
  };
  for (const Case& c : kCases) {
    uiaRef<uiaElement> out;
    EXPECT_EQ(o.E(1)->getItem(c.r, c.c, out), c.want) << c.r << "," << c.c;
    EXPECT_EQ(Name(out.get()), c.cell);
  }
  int32_t r = 0, c = 0;
  // Cell 112 carries no index of its own; row 1 and column 2 come purely from the order of rows
  // and cells.
  o.E(112)->itemRow(r);
  o.E(112)->itemColumn(c);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(c, 2);
  EXPECT_TRUE(o.E(112)->supports(uia_slot::kGridItem));
}

TEST(UiaGrid, IndexesSpansAndLeadingRows) {
  // Cells: ColIndex 3, then span 2, then none: columns 2, 3 and 5.
  p::AccessNode a = Cell(3, 1), b = Cell(4, 1), c = Cell(5, 1);
  // Column indexes in the access tree count from 1, so 3 means column 2. The next cell starts at 3
  // and its span of 2 takes columns 3 and 4, which puts the last cell at 5 and makes the count 6.
  a.ColIndex = 3;
  b.ColSpan = 2;
  One o({N(1, -1, p::RoleGrid), N(2, 0, p::RoleRow), a, b, c});
  int32_t cols = 0, col = 0;
  o.E(1)->gridColumnCount(cols);
  EXPECT_EQ(cols, 6);
  o.E(5)->itemColumn(col);
  EXPECT_EQ(col, 5);

  // A header row, then rows at positions 101 to 110 of 500.
  p::AccessNode g = N(1, -1, p::RoleGrid);
  g.SetSize = 500;
  std::vector<p::AccessNode> ns{g, N(2, 0, p::RoleRow), Cell(3, 1, p::RoleColumnHeader)};
  for (int i = 0; i < 10; i++) {
    p::AccessNode r = N(10 + i, 0, p::RoleRow);
    // Positions also count from 1. The header row has no position and counts as one leading row in
    // front of the 500, so the count is 501 and the row at position 101 gets index 1 + 101 - 1 =
    // 101.
    r.PosInSet = 101 + i;
    int64_t at = static_cast<int64_t>(ns.size());
    ns.push_back(r);
    ns.push_back(Cell(100 + i, at));
  }
  One v(ns);
  int32_t rows = 0, r = 0;
  v.E(1)->gridRowCount(rows);
  EXPECT_EQ(rows, 501);
  v.E(100)->itemRow(r);
  EXPECT_EQ(r, 101);
  uiaRef<uiaElement> out;
  // Row 50 is within the 501 rows but has no element in the tree. That is a success with a null
  // element, unlike an index outside the grid, which is an invalid argument.
  EXPECT_EQ(v.E(1)->getItem(50, 0, out), kS_OK);
  EXPECT_FALSE(out);

  // A cell's own row index wins.
  p::AccessNode own = Cell(3, 1);
  // The explicit index counts from 1 and gives row 6, although by order this is row 0.
  own.RowIndex = 7;
  One w({N(1, -1, p::RoleTable), N(2, 0, p::RoleRow), own});
  w.E(3)->itemRow(r);
  EXPECT_EQ(r, 6);
  // Spans of 0 count as 1; huge indexes saturate instead of overflowing.
  p::AccessNode huge = Cell(3, 1);
  // Adding this start and span would overflow even 64 bits; the count has to stop at INT32_MAX,
  // the largest value its output can hold.
  huge.ColIndex = INT64_MAX;
  huge.ColSpan = INT64_MAX;
  One h({N(1, -1, p::RoleTable), N(2, 0, p::RoleRow), huge});
  h.E(1)->gridColumnCount(cols);
  EXPECT_EQ(cols, INT32_MAX);
  int32_t span = 0;
  // Asked on the cell of the table before, whose span was never set.
  w.E(3)->itemColumnSpan(span);
  EXPECT_EQ(span, 1);
}

TEST(UiaGrid, NestingAndHeaders) {
  // Row inside a row group; a grid nested in a cell keeps its cells.
  One o({N(1, -1, p::RoleTable), N(2, 0), N(3, 1, p::RoleRow), Cell(4, 2, p::RoleColumnHeader),
         Cell(5, 2, p::RoleColumnHeader), Cell(6, 2, p::RoleRowHeader), N(7, 0, p::RoleRow), Cell(8, 6),
         Cell(9, 6), Cell(10, 6), N(11, 9, p::RoleGrid), N(12, 10, p::RoleRow), Cell(13, 11)});
  auto names = [](const std::vector<uiaRef<uiaElement>>& v) {
    std::string s;
    for (const auto& e : v) s += Name(e.get()) + " ";
    return s;
  };
  // Each ID here is its index plus 1. Row 3 sits in the generic node 2 and holds headers 4, 5 and
  // 6; row 7 holds cells 8, 9 and 10; cell 10 contains grid 11 with row 12 and cell 13. The vector
  // is reused, so every call must replace its contents rather than append.
  std::vector<uiaRef<uiaElement>> hs;
  o.E(1)->columnHeaders(hs);
  EXPECT_EQ(names(hs), "#4 #5 ");
  o.E(1)->rowHeaders(hs);
  EXPECT_EQ(names(hs), "#6 ");
  // Cell 9 is in column 1 and is matched with the column header there, #5. The two calls after it
  // show that a header cell does not list itself.
  o.E(9)->columnHeaderItems(hs);
  EXPECT_EQ(names(hs), "#5 ");
  o.E(4)->columnHeaderItems(hs);
  EXPECT_EQ(names(hs), "");
  o.E(6)->rowHeaderItems(hs);
  EXPECT_EQ(names(hs), "");
  uiaRef<uiaElement> g;
  // The nearest enclosing grid counts: cell 13 belongs to the inner grid 11, not to the outer
  // table.
  o.E(13)->containingGrid(g);
  EXPECT_EQ(Name(g.get()), "#11");
  int32_t cols = 0;
  o.E(1)->gridColumnCount(cols);
  EXPECT_EQ(cols, 3);

  // A header spanning columns 0 and 1.
  p::AccessNode wide = Cell(3, 1, p::RoleColumnHeader);
  // The header covers columns 0 and 1. Cell 6 in column 1 falls under the span and finds it, while
  // cell 7 in column 2 lies beyond it and gets an empty list.
  wide.ColSpan = 2;
  One s({N(1, -1, p::RoleTable), N(2, 0, p::RoleRow), wide, N(4, 0, p::RoleRow), Cell(5, 3), Cell(6, 3),
         Cell(7, 3)});
  s.E(6)->columnHeaderItems(hs);
  EXPECT_EQ(names(hs), "#3 ");
  s.E(7)->columnHeaderItems(hs);
  EXPECT_EQ(names(hs), "");
}

}  // namespace
}  // namespace vesk::windows
