/*
 * Pins the numbers behind the access tree's enumerations at compile time, then checks at run time
 * their names, the role groups, the foreign ID rule, the comparison of nodes and trees, and the
 * text form of a node. The comparison tests share one pattern: copy a base value, make a single
 * edit to the copy, and ask whether the comparison notices it. The other tests call functions with
 * fixed inputs, so no test depends on another.
 */
#include "framework/internal/platform/access.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

// The bit and value tables cross to every provider; one moved bit would make a
// screen reader read a wrong state.
static_assert(StateFocusable == 0x1 && StateDisabled == 0x2 && StateChecked == 0x4 && StateMixed == 0x8 &&
              StateSelected == 0x10 && StateExpanded == 0x20 && StateMultiLine == 0x40 &&
              StateProtected == 0x80 && StateReadOnly == 0x100 && StateSelectable == 0x200 &&
              StateOffscreen == 0x400 && StateMultiSelectable == 0x800 && StateSearch == 0x2000 &&
              StateInvalid == 0x4000 && StateSortAscending == 0x8000 && StateSortDescending == 0x10000 &&
              StateExpandable == 0x20000 && StateVertical == 0x40000 && StateBusy == 0x80000 &&
              StateSortOther == 0x100000 && StateHorizontal == 0x200000);
// These are bits to be combined, while the Act values below are plain consecutive numbers.
// Shifting does not turn one into the other throughout: 1 << ActExpand is 0x40, which is
// ActionExpandCollapse, but 1 << ActCollapse is 0x80, which matches none of these bits.
static_assert(ActionPress == 0x1 && ActionFocus == 0x2 && ActionIncrement == 0x4 && ActionDecrement == 0x8 &&
              ActionSetValue == 0x10 && ActionScrollIntoView == 0x20 && ActionExpandCollapse == 0x40);
static_assert(ActPress == 0 && ActFocus == 1 && ActIncrement == 2 && ActDecrement == 3 && ActSetValue == 4 &&
              ActScrollIntoView == 5 && ActExpand == 6 && ActCollapse == 7 && ActSelectText == 8 &&
              ActInsertText == 9);
// A sample spread from 0 to 62. If a role is inserted and shifts the ones after it, the next
// pinned role fails the build.
static_assert(RoleGeneric == 0 && RoleText == 1 && RoleTextBox == 9 && RoleTab == 18 && RoleStatus == 20 &&
              RoleTreeItem == 26 && RoleMenuButton == 28 && RoleSpinButton == 35 && RoleHeading == 43 &&
              RoleLog == 45 && RoleAlert == 47 && RoleSeparator == 48 && RoleRowHeader == 49 &&
              RoleGrid == 53 && RoleTreeGrid == 54 && RoleForm == 62);
// These three sit at the top of the byte's range, well clear of the roles pinned above.
static_assert(rolePresentation == 252 && roleOption == 253 && roleListBox == 254);
// The state bits reach 0x200000 and so need more than two bytes, while the action bits end at 0x40
// and fit in one.
static_assert(sizeof(AccessRole) == 1 && sizeof(AccessStates) == 4 && sizeof(AccessActions) == 1 &&
              sizeof(AccessPopup) == 1 && sizeof(AccessCurrent) == 1 && sizeof(AccessAutoComplete) == 1);
// The last value of each enumeration must equal the last index of its table in String: "dialog" is
// at 5, "time" at 6 and "both" at 3.
static_assert(PopupDialog == 5 && CurrentTime == 6 && AutoCompleteBoth == 3);

TEST(AccessEnumerations, Strings) {
  struct Case {
    int v;
    std::string_view popup, current, complete;
  };
  // Each row gives one number to all three overloads, whose tables differ in length. 4 is a popup
  // and a current value but already past the end for completion, so that column is empty from
  // there on; 255 is the largest value a byte can hold.
  constexpr Case kCases[] = {
      {0, "", "", ""},
      {1, "menu", "true", "inline"},
      {2, "listbox", "page", "list"},
      {3, "tree", "step", "both"},
      {4, "grid", "location", ""},
      {5, "dialog", "date", ""},
      {6, "", "time", ""},
      {7, "", "", ""},
      {255, "", "", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(String(static_cast<AccessPopup>(c.v)), c.popup) << c.v;
    EXPECT_EQ(String(static_cast<AccessCurrent>(c.v)), c.current) << c.v;
    EXPECT_EQ(String(static_cast<AccessAutoComplete>(c.v)), c.complete) << c.v;
  }
}

TEST(AccessEnumerations, RoleSets) {
  // Walks through all 256 byte values, so a role wrongly added to a set fails as surely as one
  // left out. The counter is an int because a byte would wrap from 255 to 0 and the loop would not
  // end.
  for (int r = 0; r < 256; r++) {
    const auto role = static_cast<AccessRole>(r);
    EXPECT_EQ(Ranged(role), r == 7 || r == 8 || r == 34 || r == 35) << r;
    EXPECT_EQ(Tabular(role), r == 21 || r == 53 || r == 54) << r;
    // The values pinned above as RoleStatus, RoleLog and RoleAlert.
    EXPECT_EQ(Live(role), r == 20 || r == 45 || r == 47) << r;
  }
}

TEST(AccessIDs, Foreign) {
  // The 64-bit one is needed: shifting a plain int this far is undefined. An ID counts as foreign
  // when bit 61 is set and bit 62 is clear, so the all-ones value fails because it has both.
  const uint64_t b61 = uint64_t{1} << 61, b62 = uint64_t{1} << 62;
  EXPECT_TRUE(ForeignAccessID(b61 | 5));
  EXPECT_FALSE(ForeignAccessID(b61 | b62 | 5));
  EXPECT_FALSE(ForeignAccessID(b62 | 5));
  EXPECT_FALSE(ForeignAccessID(5));
  EXPECT_FALSE(ForeignAccessID(~uint64_t{0}));  // the provider's own nodes
}

TEST(SameAccessNode, EveryFieldCounts) {
  AccessNode base;
  base.ID = 3;
  base.Label = "a";
  // One run and one line box, so that the rows editing element 0 have something to edit.
  base.TextRuns.push_back({});
  base.LineBoxes.push_back({});
  // Only the pointer's value matters, as something to store in the WebView field; this test does
  // not read through it.
  platform::WebView* view = reinterpret_cast<platform::WebView*>(&base);
  struct Case {
    const char* name;
    // A plain function pointer, which only lambdas without captures convert to; that is why the
    // view is passed as an argument.
    void (*edit)(AccessNode&, platform::WebView*);
  };
  // An edit must differ from what base holds, or its row would fail for no good reason. Parent,
  // for example, starts at -1, so 0 is a change. A field added to the node needs its own row to be
  // covered here.
  const Case kCases[] = {
      {"ID", [](AccessNode& n, platform::WebView*) { n.ID = 4; }},
      {"Parent", [](AccessNode& n, platform::WebView*) { n.Parent = 0; }},
      {"Role", [](AccessNode& n, platform::WebView*) { n.Role = RoleButton; }},
      {"Label", [](AccessNode& n, platform::WebView*) { n.Label += 'b'; }},
      {"Value", [](AccessNode& n, platform::WebView*) { n.Value += 'v'; }},
      {"Bounds.H", [](AccessNode& n, platform::WebView*) { n.Bounds.H = 1; }},
      {"States", [](AccessNode& n, platform::WebView*) { n.States = StateBusy; }},
      {"Step", [](AccessNode& n, platform::WebView*) { n.Step = 1; }},
      {"SelEnd", [](AccessNode& n, platform::WebView*) { n.SelEnd = 1; }},
      {"Placeholder", [](AccessNode& n, platform::WebView*) { n.Placeholder += 'p'; }},
      {"KeyShortcuts", [](AccessNode& n, platform::WebView*) { n.KeyShortcuts += 'C'; }},
      {"Current", [](AccessNode& n, platform::WebView*) { n.Current = CurrentPage; }},
      {"AutoComplete", [](AccessNode& n, platform::WebView*) { n.AutoComplete = AutoCompleteList; }},
      {"ColSpan", [](AccessNode& n, platform::WebView*) { n.ColSpan = 2; }},
      {"Actions", [](AccessNode& n, platform::WebView*) { n.Actions = ActionPress; }},
      {"RoleDescription", [](AccessNode& n, platform::WebView*) { n.RoleDescription += 'r'; }},
      {"HasPopup", [](AccessNode& n, platform::WebView*) { n.HasPopup = PopupMenu; }},
      {"WebView", [](AccessNode& n, platform::WebView* v) { n.WebView = v; }},
      {"Controls", [](AccessNode& n, platform::WebView*) { n.Controls = {1}; }},
      {"DescribedBy", [](AccessNode& n, platform::WebView*) { n.DescribedBy = {1}; }},
      {"ErrorMessage", [](AccessNode& n, platform::WebView*) { n.ErrorMessage = {1}; }},
      {"TextRuns.Link", [](AccessNode& n, platform::WebView*) { n.TextRuns[0].Link += 'x'; }},
      {"TextRuns.Color", [](AccessNode& n, platform::WebView*) { n.TextRuns[0].Color[3] = 1; }},
      {"TextRuns length", [](AccessNode& n, platform::WebView*) { n.TextRuns.push_back({}); }},
      {"LineBoxes.Bounds", [](AccessNode& n, platform::WebView*) { n.LineBoxes[0].Bounds.X = 1; }},
      {"NaN Now", [](AccessNode& n, platform::WebView*) { n.Now = std::nan(""); }},
  };
  // Without this check, a comparison that always answered false would pass all the rows below.
  EXPECT_TRUE(SameAccessNode(base, base));
  for (const auto& c : kCases) {
    AccessNode other = base;
    c.edit(other, view);
    EXPECT_FALSE(SameAccessNode(base, other)) << c.name;
  }
  // A NaN never equals itself, so such a node is sent again every time.
  AccessNode nan = base;
  // Compares the object with itself, so a shortcut that treats equal addresses as equal nodes
  // would fail here.
  nan.Min = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(SameAccessNode(nan, nan));
}

TEST(SameAccess, TreesAndWhatTheyCarry) {
  AccessTree a;
  // Two nodes, so that the row editing Nodes[1] catches a comparison that stops after the first.
  a.Nodes.resize(2);
  a.Focus = 1;
  struct Case {
    const char* name;
    void (*edit)(AccessTree&);
    bool same;
  };
  const Case kCases[] = {
      {"equal", [](AccessTree&) {}, true},
      {"focus", [](AccessTree& t) { t.Focus = 2; }, false},
      {"selected word", [](AccessTree& t) { t.Selected += 's'; }, false},
      {"node count", [](AccessTree& t) { t.Nodes.pop_back(); }, false},
      {"a node", [](AccessTree& t) { t.Nodes[1].Label += 'x'; }, false},
      {"an announcement", [](AccessTree& t) { t.Announcements.push_back("x"); }, false},
      {"an alert", [](AccessTree& t) { t.Alerts.push_back("x"); }, false},
  };
  for (const auto& c : kCases) {
    // A fresh copy for each row keeps the edits from adding up.
    AccessTree b = a;
    c.edit(b);
    EXPECT_EQ(SameAccess(a, b), c.same) << c.name;
  }
}

TEST(FormatAccessNode, NamesFieldsAndQuotesTexts) {
  AccessNode n;
  n.ID = 7;
  n.Label = "a\"b";
  const std::string s = FormatAccessNode(n);
  // Parent and Role show their defaults, and the quote inside the label must come out escaped.
  // Searching for a piece of the text leaves the fields in between free to change.
  EXPECT_NE(s.find("ID:7 Parent:-1 Role:0 Label:\"a\\\"b\""), std::string::npos) << s;
  EXPECT_NE(s.find("LineBoxes:[]}"), std::string::npos) << s;
}

}  // namespace
}  // namespace vesk::platform
