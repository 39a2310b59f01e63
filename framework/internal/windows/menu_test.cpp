/*
 * Checks the menu bookkeeping without any real window: a recorder takes the place of menuSystem,
 * so a build leaves lists of the calls it would have made to Win32. The build cases make a
 * snapshot with item(), run buildMenu with params(), and compare the recorded flags, ids and texts
 * with the entries and looks left in the menuTable. The look id ties the two sides together, since
 * ownerDraw records it and the table resolves it. Command ids and handles count up inside the
 * table and the recorder, so the expected numbers hold only for fresh ones. The remaining cases
 * run the pure helpers over small tables of inputs.
 */
#include "framework/internal/windows/menu.h"

#include <gtest/gtest.h>

#include "framework/internal/accelerator/accelerator.h"

namespace vesk::windows {
namespace {

// Records the Win32 calls of a build.
struct recorder : menuSystem {
  // The members stand in the order in which append() lists them in braces, so moving one here
  // needs the same move there; the other record types follow the same rule.
  struct item {
    menuHandle menu;
    uint32_t flags;
    uintptr_t id;
    std::string text;
  };
  struct drawn {
    menuHandle menu;
    int64_t pos;
    uint32_t type;
    uintptr_t look;
  };
  menuHandle create(bool bar) override {
    bars.push_back(bar);
    // Counts up from 1, so 0 stays free to mean no menu. In the bar case the bar gets 1 and its
    // two submenus get 2 and 3.
    return ++last;
  }
  void append(menuHandle m, uint32_t flags, uintptr_t id, const std::string& text) override {
    items.push_back({m, flags, id, text});
  }
  void setItemInfo(menuHandle m, uint16_t id, const std::string& text, bool enabled, bool checked, bool radio,
                   bool owner_drawn) override {
    infos.push_back({m, id, text, enabled, checked, radio, owner_drawn});
  }
  void ownerDraw(menuHandle m, int64_t pos, uint32_t type, uintptr_t look) override {
    owner.push_back({m, pos, type, look});
  }
  void setItemBitmap(menuHandle m, uintptr_t item, bool by_pos, uintptr_t bmp) override {
    bitmaps.push_back({m, item, by_pos, bmp});
  }
  // Declared below the method that fills it, which works because member function bodies see the
  // whole class.
  struct info {
    menuHandle menu;
    uint16_t id;
    std::string text;
    bool enabled, checked, radio, ownerDrawn;
  };
  struct bitmapCall {
    menuHandle menu;
    uintptr_t item;
    bool byPos;
    uintptr_t bmp;
  };
  menuHandle last = 0;
  std::vector<bool> bars;
  std::vector<item> items;
  std::vector<info> infos;
  std::vector<drawn> owner;
  std::vector<bitmapCall> bitmaps;
};

// Makes an item that is enabled and visible; a case clears one of the two to get a grey item or
// one that is left out of the build.
platform::MenuItem item(int64_t id, std::string label, int64_t type = 0) {
  platform::MenuItem it;
  it.ID = id;
  it.Label = std::move(label);
  it.Type = type;
  it.Enabled = it.Visible = true;
  return it;
}

// The build number picks the drawing: with 22621 popups are owner-drawn, with 19045 they are not.
// textColor stays unset, so a case that brings a bitmap service sets it as well.
buildParams params(bool bar, int64_t owner, accelMap* accels, uint32_t build) {
  buildParams p;
  p.bar = bar;
  p.owner = owner;
  p.accels = accels;
  p.dpi = 144;
  p.build = build;
  p.parse = [](std::string_view t) { return accelerator::Parse(t, "windows"); };
  return p;
}

TEST(MenuLabel, SubtitleAndBadgeDoubleTheirAmpersands) {
  auto it = item(1, "&Save");
  it.Subtitle = "A&B";
  it.Badge = "&new";
  // The label's own "&" stays single because it marks the mnemonic, while those of the subtitle
  // and badge are doubled to show as plain characters: "A&B" becomes "A&&B". A dash joins the
  // subtitle, two spaces the badge.
  EXPECT_EQ(menuLabel(it), "&Save \u2014 A&&B  &&new");
  EXPECT_EQ(menuLabel(item(1, "Plain")), "Plain");
  // A lone "&", an embedded NUL and a very long label pass through unchanged.
  EXPECT_EQ(menuLabel(item(1, "&")), "&");
  // The explicit length 3 matters: built from the bare literal, the string would end at the NUL
  // and hold one character.
  EXPECT_EQ(menuLabel(item(1, std::string("a\0b", 3))).size(), 3u);
  EXPECT_EQ(menuLabel(item(1, std::string(10000, 'x'))).size(), 10000u);
}

TEST(CommandIds, WrapAndSkipLiveIds) {
  menuTable t;
  // The id after 0xEFFF is 1 and not 0, because 0 is the answer for no free id.
  t.next = kMaxCommand;
  EXPECT_EQ(t.takeId(), 1);
  // The last id given was 1, so the search meets 2 and 3, finds both live and settles on 4.
  t.entries[2] = {};
  t.entries[3] = {};
  EXPECT_EQ(t.takeId(), 4);
  // A |next| above the valid range: one step further a 16-bit number becomes 0, which must not be
  // handed out either.
  t.next = 0xFFFF;
  EXPECT_EQ(t.takeId(), 1);
}

// With every id live the search would never end; it stops after one cycle.
TEST(CommandIds, AllLiveGivesNone) {
  menuTable t;
  // Fills ids 1 to 0xEFFF, which makes 61439 entries and leaves the search nothing to find.
  for (uint32_t id = 1; id <= kMaxCommand; ++id) t.entries[static_cast<uint16_t>(id)] = {};
  EXPECT_EQ(t.takeId(), 0);

  // A build against the full table still shows the item, but grey and with id 0. Its accelerator
  // is neither shown nor registered, since no command could answer it.
  recorder r;
  platform::Menu m;
  auto it = item(7, "Late");
  it.Accelerator = "Ctrl+L";
  m.Items = {it};
  accelMap accels;
  buildMenu(t, r, m, params(true, 1, &accels, 19045));
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].flags, kMfGrayed);
  EXPECT_EQ(r.items[0].id, 0u);
  EXPECT_EQ(r.items[0].text, "Late");
  EXPECT_TRUE(accels.empty());
  EXPECT_EQ(t.entries.size(), kMaxCommand);
}

TEST(BuildMenu, BarWithAcceleratorsAndSubmenu) {
  menuTable t;
  recorder r;
  platform::Menu file;
  auto save = item(10, "&Save");
  // "CmdOrCtrl" becomes Ctrl on this platform, and the lower-case "s" is shown as "S".
  save.Accelerator = "CmdOrCtrl+Shift+s";
  save.Role = "copy";
  auto hidden = item(11, "Hidden");
  hidden.Visible = false;
  auto bad = item(12, "Bad");
  // The trailing "+" makes the parser refuse the text, and the item is then built with its label
  // alone.
  bad.Accelerator = "Ctrl+Nope+";
  auto off = item(13, "Off");
  off.Enabled = false;
  off.Checked = true;
  auto vol = item(14, "Louder");
  vol.Accelerator = "Ctrl+\u00e4";
  file.Items = {save, hidden, item(0, "", kItemSeparator), bad, off, vol};
  platform::Menu bar;
  auto top = item(0, "&File");
  top.Submenu = std::make_shared<platform::Menu>(file);
  auto grey = item(0, "&Edit");
  grey.Enabled = false;
  grey.Checked = true;
  // A submenu without items is still created, which accounts for the third create() call and the
  // bar's second popup item.
  grey.Submenu = std::make_shared<platform::Menu>();
  bar.Items = {top, grey};

  accelMap accels;
  const auto h = buildMenu(t, r, bar, params(true, 5, &accels, 22621));
  EXPECT_EQ(r.bars, (std::vector<bool>{true, false, false}));
  // The submenu's items: hidden ones take no id and no position.
  ASSERT_EQ(r.items.size(), 7u);
  // A submenu is filled before its popup item is appended to the bar, so records 0 to 4 are the
  // items of "&File" and 5 and 6 belong to the bar.
  EXPECT_EQ(r.items[0].text, "&Save\tCtrl+Shift+S");
  EXPECT_EQ(r.items[0].id, 1u);
  EXPECT_EQ(r.items[1].flags, kMfSeparator);
  EXPECT_EQ(r.items[2].text, "Bad");
  // The separator before it took a position but no command id, so the ids run 1, 2, 3 over
  // "&Save", "Bad" and "Off".
  EXPECT_EQ(r.items[2].id, 2u);
  EXPECT_EQ(r.items[3].flags, kMfGrayed | kMfChecked);
  // An unknown key shows its text but registers no shortcut.
  EXPECT_EQ(r.items[4].text, "Louder\tCtrl+\u00e4");
  EXPECT_EQ(r.items[5].menu, h);
  EXPECT_EQ(r.items[5].flags, kMfPopup);
  // The item was also marked as checked, but an item with a submenu passes on only its grey state.
  EXPECT_EQ(r.items[6].flags, kMfPopup | kMfGrayed);
  // One shortcut out of three texts: 0x53 is the virtual key of S, "Bad" did not parse, and the
  // umlaut has no virtual key.
  EXPECT_EQ(accels, (accelMap{{{0x53, accelerator::kCtrl | accelerator::kShift}, 1}}));
  EXPECT_EQ(t.entries.at(1).role, "copy");
  EXPECT_EQ(t.entries.at(1).dpi, 144);  // a popup's item keeps its DPI
  EXPECT_EQ(t.entries.at(3).disabled, true);
  // Submenus of a bar are popups: owner-drawn from build 22000; the bar's top level is not.
  ASSERT_EQ(r.owner.size(), 5u);
  EXPECT_EQ(r.owner[0].pos, 0);
  EXPECT_EQ(r.owner[1].type, kMftSeparator);
  EXPECT_EQ(r.owner[4].pos, 4);
  EXPECT_TRUE(t.look(r.owner[0].look)->first);
  EXPECT_TRUE(t.look(r.owner[4].look)->last);
  EXPECT_TRUE(t.look(r.owner[0].look)->column);  // "Off" is checked
  EXPECT_EQ(t.look(r.owner[0].look)->accel, "Ctrl+Shift+S");
  // The entry and the Win32 item carry the same look id, which lets a later update of the entry
  // reach what is painted.
  EXPECT_EQ(t.entries.at(1).look, r.owner[0].look);
  for (const auto& d : r.owner) EXPECT_NE(d.menu, h);
}

TEST(BuildMenu, PopupRegistersNoShortcutAndRadioBullets) {
  menuTable t;
  recorder r;
  platform::Menu m;
  auto save = item(1, "Save");
  save.Accelerator = "Ctrl+Shift+S";
  auto radio = item(2, "One", kItemRadio);
  radio.Checked = true;
  m.Items = {save, radio};
  buildMenu(t, r, m, params(false, 1, nullptr, 19045));
  EXPECT_EQ(r.items[0].text, "Save\tCtrl+Shift+S");
  EXPECT_TRUE(r.owner.empty());
  // The bullet is an item type and not an append flag, so the radio item takes a setItemInfo call
  // while the plain item needs none.
  ASSERT_EQ(r.infos.size(), 1u);
  EXPECT_TRUE(r.infos[0].radio);
  EXPECT_TRUE(r.infos[0].checked);
  EXPECT_TRUE(t.entries.at(2).radio);
}

TEST(BuildMenu, ItemBitmapsOnlyWithAServiceAndWithoutOwnerDrawing) {
  platform::Menu m;
  auto a = item(1, "A");
  a.Icon = platform::MenuIcon{"png", false, nullptr, false};
  m.Items = {a};
  for (uint32_t build : {19045u, 22621u}) {
    menuTable t;
    recorder r;
    buildMenu(t, r, m, params(false, 1, nullptr, build));
    EXPECT_TRUE(r.bitmaps.empty()) << build;  // no service in this system
  }
  menuTable t;
  // Folds the tint into the bitmap's number, so 0x100 + 0x11 = 0x111 below proves that the colour
  // from textColor reached the service.
  t.service = [](const platform::MenuIcon&, int64_t, uint32_t rgb) -> uintptr_t { return 0x100 + rgb; };
  recorder r;
  auto p = params(false, 9, nullptr, 19045);
  p.textColor = [] { return 0x11u; };
  buildMenu(t, r, m, p);
  ASSERT_EQ(r.bitmaps.size(), 1u);
  EXPECT_EQ(r.bitmaps[0].bmp, 0x111u);
  EXPECT_EQ(t.bitmaps.at(0x111), 9);
  EXPECT_EQ(t.entries.at(1).bmp, 0x111u);
  // The table only forgets the bitmap; the handle comes back because deleting it is the caller's
  // part.
  EXPECT_EQ(t.drop(9), std::vector<uintptr_t>{0x111});
}

TEST(MenuTable, DropRemovesOnlyItsOwner) {
  menuTable t;
  recorder r;
  platform::Menu m;
  m.Items = {item(1, "A"), item(2, "B")};
  buildMenu(t, r, m, params(false, 1, nullptr, 22621));
  // The same snapshot again under owner 2. Both menus hold items 1 and 2, and only the command ids
  // and the owner tell their entries apart.
  buildMenu(t, r, m, params(false, 2, nullptr, 22621));
  EXPECT_EQ(t.entries.size(), 4u);
  EXPECT_EQ(t.looks.size(), 4u);
  EXPECT_TRUE(t.drop(0).empty());
  EXPECT_EQ(t.entries.size(), 4u);
  t.drop(1);
  EXPECT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.looks.size(), 2u);
  for (const auto& [id, e] : t.entries) EXPECT_EQ(e.owner, 2);
  for (const auto& [id, l] : t.looks) EXPECT_EQ(l.owner, 2);
  EXPECT_EQ(t.look(0), nullptr);
  EXPECT_EQ(t.look(12345), nullptr);
}

TEST(UpdateEntries, RewritesLiveItemsAndIconColumns) {
  menuTable t;
  recorder r;
  platform::Menu m;
  auto a = item(1, "A");
  a.Accelerator = "Ctrl+A";
  m.Items = {a, item(2, "B")};
  buildMenu(t, r, m, params(false, 1, nullptr, 22621));
  auto changed = item(1, "New");
  changed.Enabled = false;
  changed.Checked = true;
  changed.Icon = platform::MenuIcon{"x", false, nullptr, false};
  std::vector<uintptr_t> again;
  // Null is enough for textColor and deleteBitmap here: the table has no bitmap service, so no
  // tint is asked for and no bitmap is replaced.
  updateEntries(t, r, changed, nullptr, nullptr, [&](menuHandle, uintptr_t look) { again.push_back(look); });
  ASSERT_EQ(r.infos.size(), 1u);
  // The new item came without an accelerator; the "Ctrl+A" is the text that the entry kept from
  // the build.
  EXPECT_EQ(r.infos[0].text, "New\tCtrl+A");
  EXPECT_FALSE(r.infos[0].enabled);
  EXPECT_TRUE(r.infos[0].checked);
  EXPECT_TRUE(r.infos[0].ownerDrawn);
  EXPECT_TRUE(t.entries.at(1).disabled);
  EXPECT_EQ(again.size(), 2u);  // both looks of the menu now reserve the icon column
  for (const auto& [id, l] : t.looks) EXPECT_TRUE(l.icons);
  EXPECT_EQ(t.look(t.entries.at(1).look)->label, "New");
  // An id in no live menu changes nothing here.
  updateEntries(t, r, item(99, "Z"), nullptr, nullptr, nullptr);
  EXPECT_EQ(r.infos.size(), 1u);
}

TEST(AcceleratorText, OrderAndCase) {
  using namespace accelerator;
  // The shown order differs from the order of the modifier bits, where Win comes first.
  EXPECT_EQ(acceleratorText(kCmd | kCtrl | kAlt | kShift, "k"), "Ctrl+Alt+Shift+Win+K");
  EXPECT_EQ(acceleratorText(0, "F5"), "F5");
  // Only a key of one byte is upper-cased, so longer names keep the case they came in.
  EXPECT_EQ(acceleratorText(kCtrl, "PageUp"), "Ctrl+PageUp");
  EXPECT_EQ(acceleratorText(kAlt, "+"), "Alt++");
}

TEST(VirtualKey, Table) {
  struct C {
    const char* key;
    std::optional<uint32_t> want;
  };
  // Function keys count from 0x70, so F24 is 0x70 + 23 = 0x87, and Num3 is 0x60 + 3. "+" and "="
  // share one code as they share a key. An upper-case "A" gives none because parsed letters are
  // lower case, and the last row has more digits than 32 bits can hold.
  const C cases[] = {
      {"F1", 0x70},    {"F24", 0x87},      {"F0", std::nullopt}, {"F25", std::nullopt}, {"F", std::nullopt},
      {"F01", 0x70},   {"Num3", 0x63},     {"Num", std::nullopt}, {"Num10", std::nullopt}, {"NumDec", 0x6E},
      {"NumLock", 0x90}, {"=", 0xBB},      {"+", 0xBB},          {"a", 0x41},           {"z", 0x5A},
      {"0", 0x30},     {"9", 0x39},        {"`", 0xC0},          {"\\", 0xDC},          {"Enter", 0x0D},
      {"MediaPlayPause", 0xB3}, {"PrintScreen", 0x2C}, {"A", std::nullopt}, {"", std::nullopt},
      {"F99999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(virtualKey(c.key), c.want) << c.key;
}

TEST(CurrentModifiers, HighBitMeansDown) {
  // The low bit of a key state tells whether the key is toggled, as with a lock key, and must not
  // count as held down.
  const int16_t down = static_cast<int16_t>(0x8000), toggled = 1;
  EXPECT_EQ(modifiersFromKeyStates(down, 0, 0, 0, 0), accelerator::kCtrl);
  EXPECT_EQ(modifiersFromKeyStates(toggled, toggled, toggled, toggled, toggled), 0);
  EXPECT_EQ(modifiersFromKeyStates(0, down, down, 0, down), accelerator::kAlt | accelerator::kShift | accelerator::kCmd);
}

TEST(PageEditCall, Table) {
  struct C {
    const char* role;
    std::optional<pageCall> want;
  };
  // Two roles are renamed for the page: "strikethrough" gets a capital T and "alignCenter" becomes
  // "justifyCenter". The R"x( delimiter is needed because the JSON itself contains a closing
  // bracket followed by a quote.
  const C cases[] = {
      {"copy", pageCall{"Runtime.evaluate", R"x({"expression":"document.execCommand(\"copy\")","userGesture":true})x"}},
      {"strikethrough",
       pageCall{"Runtime.evaluate", R"x({"expression":"document.execCommand(\"strikeThrough\")","userGesture":true})x"}},
      {"alignCenter",
       pageCall{"Runtime.evaluate", R"x({"expression":"document.execCommand(\"justifyCenter\")","userGesture":true})x"}},
      {"pasteAndMatchStyle", pageCall{"Input.insertText", R"({"text":"a\"b"})"}},
      {"quit", std::nullopt},
      {"paste", std::nullopt},
  };
  // The clipboard text holds a quote, so the expected JSON shows that it is escaped before it goes
  // into the call.
  for (const auto& c : cases) EXPECT_EQ(pageEditCall(c.role, [] { return std::string("a\"b"); }), c.want) << c.role;
  EXPECT_TRUE(isEditRole("pasteAndMatchStyle"));
  EXPECT_FALSE(isEditRole("bold"));
  EXPECT_EQ(jsString("x\"\n"), R"("x\"\n")");
}

}  // namespace
}  // namespace vesk::windows
