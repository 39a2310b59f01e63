/*
 * Exercises the style table and the code that feeds on its records: option decoding, styleDiff,
 * anyLogical and the layout metadata. The tests decode option lists into a scratch record and hand
 * it to a table of their own, which answers an id: the entry index in the low 22 bits, the
 * generation in the 10 bits above. Content is read back through get(id) and meta(id). Sweeps are
 * driven by a visitor that marks the ids to keep, so an id left out of the list is expected to go
 * stale, and reusing its index gives a different id.
 */
#include "framework/ui/style_table.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "framework/base/misuse.h"
#include "framework/style/options.h"
#include "framework/ui/layout.h"
#include "framework/ui/style_diff.h"

namespace vesk::ui {
namespace {

namespace s = vesk::style;

// States are made canonical at once: the decoded record would otherwise point
// into the options' bundles, which die with the argument list.
cstyle build(styleTable& t, std::initializer_list<styleattr::Attr> attrs) {
  // Value-initialized so that unset fields hold zero bytes; records are compared bytewise, and
  // stray bytes would keep equal styles apart.
  cstyle r{};
  // The table is passed as the Joiner, so a state variant given twice in one list is joined into a
  // record the table owns.
  for (const auto& a : attrs) s::decodeStatic(raw(r), a, "", t);
  t.canonStates(r);
  return r;
}

// internp uses its argument as scratch, so the record is a local that nothing reads afterwards.
uint32_t intern(styleTable& t, std::initializer_list<styleattr::Attr> attrs) {
  cstyle r = build(t, attrs);
  return t.internp(r);
}

// Marks exactly |ids|.
auto marking(std::vector<uint32_t> ids) {
  // The list is captured by value: the parameter is gone by the time sweep calls the visitor.
  return [ids](const styleTable::MarkFn& mark) {
    for (uint32_t id : ids) mark(id);
  };
}

s::Color red() { return s::Hex("#f00"); }
s::Color blue() { return s::Hex("#00f"); }

// Decodes one option at a time into an empty record and checks two things: the value reached its
// field, and the unit's bit in the set mask is on.
TEST(Cstyle, OptionsLandInTheirFields) {
  styleTable t;
  struct Case {
    const char* name;
    styleattr::Attr a;
    std::function<bool(const cstyle&)> check;
    // The unit number whose set bit the option must raise. It has to follow the unit numbering of
    // cstyle, so renumbering units there means updating this column.
    int unit;
  };
  const Case cases[] = {
      {"Width", s::Width(5), [](const cstyle& c) { return c.Width.v == 5; }, 2},
      {"Padding", s::Padding(1, 2, 3, 4),
       [](const cstyle& c) { return c.Padding.Top == 1 && c.Padding.Left == 4 && c.Padding.set; }, 12},
      {"Margin", s::Margin(7), [](const cstyle& c) { return c.Margin.Bottom == 7; }, 16},
      {"Grow", s::Grow(2), [](const cstyle& c) { return c.Grow == 2; }, 23},
      {"Align", s::Align(s::Alignment::Center),
       [](const cstyle& c) { return c.Align == s::Alignment::Center; }, 31},
      {"Position", s::Position(s::PositionMode::Sticky),
       [](const cstyle& c) { return c.Position == s::PositionMode::Sticky; }, 43},
      {"Left", s::Left(3), [](const cstyle& c) { return c.Left.v == 3; }, 47},
      {"Invisible", s::Invisible(true), [](const cstyle& c) { return c.Invisible; }, 56},
      {"Background", s::Background(red()), [](const cstyle& c) { return c.Background == red(); }, 57},
      {"BorderWidth", s::BorderWidth(2), [](const cstyle& c) { return c.BorderWidth == 2; }, 58},
      {"Borders", s::BorderWidth(1, 2),
       [](const cstyle& c) { return c.Borders.Right == 2 && c.Borders.set; }, 63},
      {"BorderColor", s::BorderColor(blue()), [](const cstyle& c) { return c.BorderColor == blue(); }, 65},
      {"Corners", s::Radius(1, 2), [](const cstyle& c) { return c.Corners.TopRight == 2; }, 67},
      {"Shadow", s::Shadow(s::BoxShadow{0, 4, 8, 0, red(), false, {}}),
       [](const cstyle& c) { return c.Shadow.Blur == 8 && c.Shadow.Color == red(); }, 70},
      {"Opacity", s::Opacity(0.5), [](const cstyle& c) { return c.Opacity.v == 0.5f && c.Opacity.set; }, 73},
      {"Y", s::Y(3), [](const cstyle& c) { return c.Pose.Y == 3; }, 75},
      {"Scale", s::Scale(2), [](const cstyle& c) { return c.Pose.Scale == 2; }, 78},
      {"Cursor", s::Cursor(s::CursorShape{3}),
       [](const cstyle& c) { return c.Cursor == s::CursorShape{3}; }, 93},
      {"FontWeight", s::FontWeight(700), [](const cstyle& c) { return c.FontWeight == s::Weight{700}; }, 97},
      {"TextColor", s::TextColor(blue()), [](const cstyle& c) { return c.TextColor == blue(); }, 100},
      {"MaxLines", s::MaxLines(2), [](const cstyle& c) { return c.MaxLines == 2; }, 103},
      {"Underline", s::Underline(true), [](const cstyle& c) { return c.Underline; }, 106},
      {"Hover", s::Hover(s::Gap(1)), [](const cstyle& c) { return c.Hover && c.Hover->Gap == 1; }, 128},
      {"Exit", s::Exit(s::Opacity(0)), [](const cstyle& c) { return c.Exit && c.Exit->Opacity.set; }, 141},
  };
  for (const auto& c : cases) {
    const cstyle r = build(t, {c.a});
    EXPECT_TRUE(c.check(r)) << c.name;
    // The set bit is asserted apart from the value because a given zero and an unset field hold
    // the same value; only the mask tells them apart.
    EXPECT_TRUE(r.IsSet(c.unit)) << c.name;
  }
}

TEST(StyleTable, InternsEqualRecordsToOneId) {
  styleTable t;
  const uint32_t a = intern(t, {s::Width(10), s::Background(red())});
  // Same options in the other order. Both lists land in the same fields, so the records are equal
  // and the order leaves no trace in the id.
  const uint32_t b = intern(t, {s::Background(red()), s::Width(10)});
  const uint32_t c = intern(t, {s::Width(11)});
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(intern(t, {}), 0u) << "the empty record is entry 0";
  EXPECT_EQ(t.stateOf(a), kInterned);

  // The recent slots answer repeats without a second entry.
  const size_t n = t.entries();
  // Repeating an intern must answer the existing id; the entry count below would grow if a repeat
  // missed the lookup.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(intern(t, {s::Width(10), s::Background(red())}), a);
  EXPECT_EQ(t.entries(), n);

  // Equal state variants from different bundles share one canonical record.
  const uint32_t h1 = intern(t, {s::Hover(s::Background(blue()))});
  // The two Hover calls make separate bundles at separate addresses. Records hold the variant as a
  // pointer and compare bytewise, so the ids can only match because canonStates replaced both
  // pointers with one shared record.
  const uint32_t h2 = intern(t, {s::Hover(s::Background(blue()))});
  EXPECT_EQ(h1, h2);

  // NaN is carried and still interns to one id (equality is bytewise).
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A float comparison would call these two widths different, since NaN is unequal to itself, and
  // a repeated style would then add an entry each time.
  const uint32_t n1 = intern(t, {s::Width(s::Length(nan)), s::Grow(1e38)});
  const uint32_t n2 = intern(t, {s::Width(s::Length(nan)), s::Grow(1e38)});
  EXPECT_EQ(n1, n2);
  EXPECT_NE(t.diff(n1, a), 0u);
  EXPECT_EQ(t.diff(n1, n1), 0u);
}

TEST(StyleTable, ExhaustionLeavesTheTableAsItWas) {
  // The limit of 3 counts the empty style at index 0, which leaves room for two more entries.
  auto t = styleTable::withLimitForTest(3);
  const uint32_t a = intern(*t, {s::Width(1)});
  const uint32_t b = intern(*t, {s::Width(2)});
  const size_t n = t->entries();
  // A try block instead of a throw assertion, so that the message can be compared too. The text is
  // fixed: it says 4M although this table stops at 3.
  try {
    intern(*t, {s::Width(3)});
    FAIL() << "a fourth entry was made";
  } catch (const Misuse& e) {
    EXPECT_STREQ(e.what(), "ui: more than 4M distinct styles in a window");
  }
  EXPECT_EQ(t->entries(), n);
  // Finding an existing record takes no new index, so a full table still answers for styles it
  // already holds.
  EXPECT_EQ(intern(*t, {s::Width(1)}), a);
  EXPECT_EQ(intern(*t, {s::Width(2)}), b);
  // A sweep that frees an entry makes room again.
  t->sweep(marking({a}));
  // Only a was marked, so b's index is the one available: the new id has b's low 22 bits and
  // another generation above them.
  const uint32_t c = intern(*t, {s::Width(3)});
  EXPECT_EQ(c & kStyleIndexMask, b & kStyleIndexMask);
  EXPECT_NE(c, b) << "the reused index has a new generation";
}

TEST(StyleTable, SweepFreesAndKeeps) {
  styleTable t;
  // due() is grown_ > next_ and both start at 0, so an untouched table is not due, while a single
  // commit is enough to make it so.
  EXPECT_FALSE(t.due());
  const uint32_t kept = intern(t, {s::Width(1), s::Hover(s::Gap(2))});
  const uint32_t dropped = intern(t, {s::Width(2)});
  EXPECT_TRUE(t.due()) << "a new table sweeps after its first commit";
  // An id with the index of the dropped entry but a generation five ahead, wrapped to 10 bits:
  // generation 1022 would become 1027 & 0x3ff = 3. Marking it must not keep the entry alive.
  const uint32_t stale = (dropped & kStyleIndexMask) | ((((dropped >> 22) + 5) & 0x3ff) << 22);

  // 0xffffff has index 0x3fffff, far past the few entries here, so the mark function has to check
  // the range before it touches any per-entry array.
  t.sweep(marking({kept, stale, 0xffffff}));
  EXPECT_TRUE(t.valid(kept));
  EXPECT_FALSE(t.valid(dropped)) << "unmarked entries are freed; stale marks are ignored";
  EXPECT_FALSE(t.due());
  ASSERT_NE(t.get(kept).Hover, nullptr) << "canonical states of live entries survive";
  EXPECT_EQ(t.get(kept).Hover->Gap, 2);
  // One variant was ever made, the Hover of the kept entry, and a live entry still points to it.
  EXPECT_EQ(t.canonicalCount(), 1u);
  // Interned entries stay findable across the sweep.
  EXPECT_EQ(intern(t, {s::Width(1), s::Hover(s::Gap(2))}), kept);
  // The freed index is reused under a new generation.
  const uint32_t again = intern(t, {s::Width(2)});
  EXPECT_EQ(again & kStyleIndexMask, dropped & kStyleIndexMask);
  EXPECT_NE(again, dropped);

  // After a sweep, more than 4096 commits are needed before the next.
  for (int i = 0; i < 4095; ++i) intern(t, {s::Width(100 + i)});  // 4096 with the one above
  // The widths 100 to 4194 are new to the table, so the loop makes 4095 commits; with the
  // re-interned Width(2) that is 4096, which is not yet more than the threshold. Looking up the
  // kept style again committed nothing.
  EXPECT_FALSE(t.due());
  intern(t, {s::Width(99999)});
  EXPECT_TRUE(t.due());
}

// Follows one entry from fresh to settled to interned, one step per survived sweep. An equal
// interned entry exists at first and is left unmarked, so the content ends up findable under the
// fresh entry's id.
TEST(StyleTable, FreshEntriesSettleThenIntern) {
  styleTable t;
  cstyle r = build(t, {s::Gap(3)});
  const uint32_t id = t.fresh(r);
  EXPECT_EQ(t.stateOf(id), kFresh);
  cstyle probe = build(t, {s::Gap(3)});
  EXPECT_NE(t.find(probe), id) << "a fresh entry is not findable";
  // The fresh entry cannot be found, so this commits a second entry with the same content.
  const uint32_t interned = t.internp(probe);
  t.sweep(marking({id}));
  EXPECT_EQ(t.stateOf(id), kSettled);
  t.sweep(marking({id}));
  // The second survived sweep makes the entry findable by content, which is why the lookup below
  // now answers this id.
  EXPECT_EQ(t.stateOf(id), kInterned);
  EXPECT_FALSE(t.valid(interned));
  cstyle again = build(t, {s::Gap(3)});
  EXPECT_EQ(t.find(again), id);
}

// A layer merge commits a record whose states are joined records, not yet
// canonical; the sweep must keep what a live entry points to.
TEST(StyleTable, SweepKeepsJoinedStatesOfLiveEntries) {
  styleTable t;
  const uint32_t a = intern(t, {s::Hover(s::Gap(1))});
  const uint32_t b = intern(t, {s::Hover(s::Width(2))});
  // Holds an index reserved while add runs, so add has to place its entry at another one;
  // unreserve then hands the unused index back.
  const uint32_t index = t.reserve();
  // A copy, because merge writes into its destination and a's entry is interned: changing it in
  // place would leave it filed under the hash of its old content.
  cstyle merged = t.get(a);
  t.merge(merged, t.get(b));
  ASSERT_NE(merged.Hover, t.get(a).Hover) << "the merge made a joined record";
  // add is called without canonStates, so the entry's Hover points to a joined record. The table
  // keeps such records only until the next sweep, unless a live entry needs them.
  const uint32_t id = t.add(merged, 0);
  t.unreserve(index);
  t.sweep(marking({id}));
  ASSERT_TRUE(t.valid(id));
  ASSERT_NE(t.get(id).Hover, nullptr);
  EXPECT_EQ(t.get(id).Hover->Gap, 1);
  EXPECT_EQ(t.get(id).Hover->Width.v, 2);
  // A second sweep shows that the variant lasts as long as its entry is marked, not just for the
  // sweep after the merge.
  t.sweep(marking({id}));
  EXPECT_EQ(t.get(id).Hover->Width.v, 2);
}

// A generation has 10 bits, so after 1024 reuses of one index the id repeats. A stale id is told
// apart from the current one only while fewer reuses have passed.
TEST(StyleTable, GenerationsWrapAfter1024Reuses) {
  styleTable t;
  const uint32_t first = intern(t, {s::Width(1)});
  uint32_t id = first;
  for (int i = 0; i < 1024; ++i) {
    // Nothing is marked, so the entry is freed and the next intern takes the same index with the
    // generation one higher, modulo 1024.
    t.sweep(marking({}));
    id = intern(t, {s::Width(1)});
    ASSERT_EQ(id & kStyleIndexMask, first & kStyleIndexMask);
  }
  EXPECT_EQ(id, first);
  EXPECT_TRUE(t.valid(first));
}

TEST(StyleTable, OwnRewritesInPlace) {
  styleTable t;
  cstyle r = build(t, {s::Width(10), s::Padding(2)});
  // Id 0 is the empty style and not an owned entry, so own makes a new one.
  const uint32_t id = t.own(0, r);
  EXPECT_EQ(t.stateOf(id), kOwned);
  EXPECT_EQ(t.meta(id).w, 10);

  // The same units are set as before and only Width differs, so one unit is copied and the set
  // mask can stay as it is.
  cstyle r2 = build(t, {s::Width(30), s::Padding(2)});
  EXPECT_EQ(t.own(id, r2), id) << "same units: changed units copied in place";
  EXPECT_EQ(t.get(id).Width.v, 30);
  EXPECT_EQ(t.meta(id).w, 30) << "layout metadata follows in-place rewrites";

  cstyle r3 = build(t, {s::Height(5)});
  // Assigning a field does not touch the set mask, so a field written by hand needs its unit
  // marked as well; 48 is the unit of Start.
  r3.Start = s::Length(8);
  r3.MarkSet(48);
  EXPECT_EQ(t.own(id, r3), id) << "other units: the entry is overwritten";
  // Width was set in the old content but not in r3. It must read 0 again, since an overwrite may
  // leave nothing behind from units the new record lacks.
  EXPECT_EQ(t.get(id).Width.v, 0);
  EXPECT_TRUE(t.logical());

  // A stale id falls back to a new owned entry.
  t.sweep(marking({}));
  cstyle r4 = build(t, {s::Width(1)});
  // The sweep freed the entry, so id is no longer current. Even if the new entry takes the same
  // index, its generation makes the id differ.
  const uint32_t other = t.own(id, r4);
  EXPECT_NE(other, id);
  EXPECT_EQ(t.stateOf(other), kOwned);
}

TEST(StyleTable, JoinsAndPairCaches) {
  styleTable t;
  cstyle a = build(t, {s::Gap(1)}), b = build(t, {s::Width(4)}), empty{};
  // The expectations compare addresses: when either side is empty, Join answers one of its
  // arguments and builds no joined record. An empty later state therefore clears the variant
  // instead of leaving the earlier one in force.
  EXPECT_EQ(t.Join(raw(&a), raw(&empty)), raw(&empty)) << "an empty later state replaces";
  EXPECT_EQ(t.Join(raw(&empty), raw(&b)), raw(&b));
  // Here both sides have content, so the result is a new record with the units of both. The table
  // owns it until a sweep clears the cache.
  const styleattr::Record* j = t.Join(raw(&a), raw(&b));
  EXPECT_EQ(t.Join(raw(&a), raw(&b)), j) << "joins are cached";
  EXPECT_EQ(typed(j)->Gap, 1);
  EXPECT_EQ(typed(j)->Width.v, 4);

  const uint32_t base = intern(t, {s::Width(10), s::Hover(s::Gap(1))});
  const uint32_t over = intern(t, {s::Height(3), s::Hover(s::Width(4))});
  // Plain units are overlaid, while Hover, set on both sides, is joined: the result has Gap 1 from
  // base and Width 4 from over.
  const uint32_t m = t.merged(base, over);
  EXPECT_EQ(t.merged(base, over), m);
  const cstyle& got = t.get(m);
  EXPECT_EQ(got.Width.v, 10);
  EXPECT_EQ(got.Height.v, 3);
  ASSERT_NE(got.Hover, nullptr);
  EXPECT_EQ(got.Hover->Gap, 1);
  EXPECT_EQ(got.Hover->Width.v, 4);
  // Only Height counts here, giving the same 0x5 as a width change. Hover differs too but adds no
  // bits, as the states-only row of the diff test shows.
  EXPECT_EQ(t.diff(base, m), 0x5u);
}

TEST(StyleTable, EntriesKeepTheirPayloadsAlive) {
  styleTable t;
  auto tracks = s::makeTrackList(s::TrackRepeat::None, {{s::TrackKind::Fraction, false, 1, 0, 0}});
  // Kept as a bare pointer, which holds no reference and so does not disturb the count checked
  // below.
  const Payload* data = tracks.data();
  uint32_t id;
  {
    auto opt = s::Columns(tracks);
    // Drops the local reference, leaving the option as the list's holder until the entry takes its
    // own. When the block ends the option dies, and the count of 1 can only be the entry's.
    tracks = s::TrackList();
    id = intern(t, {opt});
  }
  EXPECT_EQ(t.get(id).Columns, data);
  EXPECT_EQ(data->RefCountForTest(), 1u) << "only the entry holds the list";
  EXPECT_EQ(t.meta(id).flags & kMetaGrid, kMetaGrid);
}

TEST(StyleDiff, BitsPerFieldGroup) {
  styleTable t;
  struct Case {
    const char* name;
    // The arrays behind these lists live as long as the cases only because Case is an aggregate
    // filled from braces. A constructor taking the lists would leave them dangling after the
    // initialization.
    std::initializer_list<styleattr::Attr> a, b;
    uint32_t want;
  };
  const auto hover = s::Hover(s::Gap(1));
  // Bits of several differences are combined with or: invisible alone gives 0x1c and width 0x5, so
  // the row with both expects 0x1d. The rows that give 0 or false differ from an empty record only
  // in the set mask, yet must report a difference.
  const Case cases[] = {
      {"same", {s::Width(1)}, {s::Width(1)}, 0},
      {"background", {s::Background(red())}, {s::Background(blue())}, 0x4},
      {"width", {s::Width(1)}, {s::Width(2)}, 0x5},
      {"cursor", {s::Cursor(s::CursorShape{1})}, {s::Cursor(s::CursorShape{3})}, 0x4},
      {"text colour", {s::TextColor(red())}, {s::TextColor(blue())}, 0x14},
      {"font size", {s::FontSize(12)}, {s::FontSize(13)}, 0x17},
      {"invisible", {s::Invisible(false)}, {s::Invisible(true)}, 0x1c},
      {"invisible and width", {s::Width(1)}, {s::Width(2), s::Invisible(true)}, 0x1d},
      {"gapx given as 0", {}, {s::GapX(0)}, 0x5},
      {"underline given as false", {}, {s::Underline(false)}, 0x14},
      {"nowrap given as false", {}, {s::NoWrap(false)}, 0x17},
      {"states only", {}, {hover}, 0},
      {"enter only", {}, {s::Enter(s::Opacity(0))}, 0},
      {"padding", {s::Padding(1)}, {s::Padding(1, 2)}, 0x5},
      {"opacity", {s::Opacity(0.5)}, {s::Opacity(1)}, 0x4},
      {"shadow", {}, {s::Shadow(s::BoxShadow{0, 1, 2, 0, red(), false, {}})}, 0x4},
  };
  for (const auto& c : cases) {
    const cstyle a = build(t, c.a), b = build(t, c.b);
    EXPECT_EQ(styleDiff(a, b), c.want) << c.name;
  }
  const cstyle a = build(t, {s::Width(1)});
  EXPECT_EQ(styleDiff(a, a), 0u);
  // Fields without options: natural, themeRadius, Transition are not compared.
  cstyle n = a;
  n.natural = true;
  n.themeRadius = true;
  EXPECT_EQ(styleDiff(a, n), 0u);
  // Equal font text behind different storage cannot happen: strings are interned.
  cstyle f1 = a, f2 = a;
  f1.Font = f2.Font = "Inter";
  f2.FontSize = 3;
  f1.MarkSet(95);
  EXPECT_EQ(styleDiff(f1, f2), 0x17u);
  EXPECT_EQ(styleUnitMasks().gaps[0], (uint64_t{1} << 19) | (uint64_t{1} << 20));
}

TEST(Resolve, StatesAndDirection) {
  styleTable t;
  const uint32_t plain = intern(t, {s::Width(3)});
  EXPECT_EQ(t.resolve(0, 0x3, true), 0u);
  // 0x7ff has the eleven state bits on. The style has no variants and nothing logical, so resolve
  // answers the same id and caches nothing.
  EXPECT_EQ(t.resolve(plain, 0x7ff, false), plain);
  EXPECT_EQ(t.resolvedCount(), 0u) << "nothing applies, nothing cached";

  const uint32_t st = intern(t, {s::Background(blue()), s::Hover(s::Background(red())),
                                 s::Pressed(s::Background(s::Hex("#0f0"))),
                                 s::Enter(s::Opacity(0)),
                                 s::Of(s::Hover(s::Width(4)))});
  struct Case {
    uint16_t flags;
    s::Color want;
  };
  // 0x3 is hovered and pressed together: the pressed variant is applied over the hover one, so its
  // colour wins. 0x2 gives the same colour without hover.
  const Case cases[] = {{0x1, red()}, {0x3, s::Hex("#0f0")}, {0x2, s::Hex("#0f0")}};
  for (const auto& c : cases) {
    const uint32_t r = t.resolve(st, c.flags, false);
    EXPECT_EQ(t.get(r).Background, c.want) << c.flags;
    EXPECT_EQ(t.get(r).Hover, nullptr) << "resolved styles carry no states";
    // Enter is not selected by an interaction bit, so resolving must carry it over while the state
    // variants are dropped.
    EXPECT_NE(t.get(r).Enter, nullptr) << "Enter stays";
    EXPECT_EQ(t.resolve(st, c.flags, false), r);
  }
  // With no state bits on, the style comes back as it is, variants included; compare the
  // focus-shown case below, which gets a new id although nothing is merged.
  EXPECT_EQ(t.resolve(st, 0, false), st);

  // Focus shown alone on a Focused-only style drops the states and merges nothing.
  const uint32_t foc = intern(t, {s::Gap(1), s::Focused(s::Gap(5))});
  // 0x20 is focus shown without 0x4, the focused bit, so the Focused variant with Gap 5 does not
  // apply and Gap stays 1.
  const uint32_t shown = t.resolve(foc, 0x20, false);
  EXPECT_NE(shown, foc);
  EXPECT_EQ(t.get(shown).Gap, 1) << "focus shown alone merges no variant";
  EXPECT_EQ(t.get(shown).Focused, nullptr);

  // Direction plays no part until a logical style was committed.
  EXPECT_FALSE(t.logical());
  cstyle lg = build(t, {s::Left(2)});
  lg.Start = s::Length(8);
  lg.MarkSet(48);
  const uint32_t start = t.internp(lg);
  EXPECT_TRUE(t.logical());
  // Left to right, Start becomes Left: its 8 replaces the given 2, unit 47 is set and unit 48 is
  // cleared. Right to left it becomes Right, so Left keeps its 2.
  const cstyle& ltr = t.get(t.resolve(start, 0, false));
  EXPECT_EQ(ltr.Left.v, 8);
  EXPECT_TRUE(ltr.IsSet(47));
  EXPECT_FALSE(ltr.IsSet(48));
  const cstyle& rtl = t.get(t.resolve(start, 0, true));
  EXPECT_EQ(rtl.Right.v, 8);
  EXPECT_EQ(rtl.Left.v, 2);
  EXPECT_TRUE(rtl.IsSet(45));

  // In these logical edges 4 is the start side and 2 the end side. Left to right, Left is 4; right
  // to left the two swap and Left is 2.
  const uint32_t pad = intern(t, {s::Padding(s::Edges{1, 2, 3, 4, true, true, {}})});
  const uint32_t pl = t.resolve(pad, 0, false);
  EXPECT_NE(pl, pad);
  EXPECT_FALSE(t.get(pl).Padding.logical);
  EXPECT_EQ(t.get(pl).Padding.Left, 4);
  EXPECT_EQ(t.get(t.resolve(pad, 0, true)).Padding.Left, 2);

  // A disabled variant wins over hover and pressed.
  cstyle dis = build(t, {s::Hover(s::Gap(1)), s::Pressed(s::Gap(2))});
  cstyle dvar = build(t, {s::Gap(9)});
  // The variant is attached by hand, so the pointer must come from canonState: dvar is a local,
  // while the canonical record belongs to the table.
  const cstyle* dv = t.canonState(&dvar);
  dis.Disabled = dv;
  dis.MarkSet(132);
  const uint32_t did = t.internp(dis);
  // 0xb is hovered, pressed and disabled (1 + 2 + 8). Gap 1 and Gap 2 are both eligible, yet the
  // result is the disabled variant's 9.
  EXPECT_EQ(t.get(t.resolve(did, 0xb, false)).Gap, 9);

  // Resolved entries survive a sweep while both ids live.
  const uint32_t hov = t.resolve(st, 0x1, false);
  t.sweep(marking({st, hov}));
  EXPECT_EQ(t.resolve(st, 0x1, false), hov);
  // hov is freed here, so its cached resolution must go too; otherwise resolve would hand out an
  // id whose entry is gone.
  t.sweep(marking({st}));
  EXPECT_EQ(t.resolvedCount(), 0u);
}

TEST(AnyLogical, Cases) {
  styleTable t;
  cstyle start = build(t, {}), hover_pad = build(t, {}), enter = build(t, {});
  // The unit is deliberately left unmarked, and the record still counts as logical: anyLogical
  // goes by the field's value, not by the set mask.
  start.Start = s::Length(8);
  cstyle logical_pad = build(t, {s::Padding(s::Edges{0, 1, 0, 0, true, true, {}})});
  hover_pad.Hover = t.canonState(&logical_pad);
  hover_pad.MarkSet(128);
  // The Enter variant contains a Start, but only the record itself and its interaction states
  // count, so the answer stays false.
  enter.Enter = t.canonState(&start);
  enter.MarkSet(140);
  cstyle nan_end = build(t, {});
  // NaN must count as given. A test such as End > 0 would be false for it and miss the field.
  nan_end.End = s::Length(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(start.anyLogical());
  EXPECT_TRUE(hover_pad.anyLogical());
  EXPECT_FALSE(enter.anyLogical());
  EXPECT_TRUE(nan_end.anyLogical());
  EXPECT_FALSE(build(t, {s::Padding(1), s::Left(3)}).anyLogical());
}

TEST(LayMeta, BitsPerStyle) {
  styleTable t;
  struct Case {
    const char* name;
    std::initializer_list<styleattr::Attr> attrs;
    uint32_t flags;  // bits that must be set
    uint32_t clear;  // bits that must be clear
    uint8_t extra, extra_clear;
    // Negative means the row does not check this value, so a row cannot expect a negative width or
    // offset.
    float w = -1, absL = -1;
  };
  const float big = s::kAutoMargin;
  // A fixed width below its edges is stored raised: Width 12 with padding 10 on both sides gives
  // 20. Adding MinWidth sets the bounds bit, and the stored width stays 12.
  const Case cases[] = {
      {"fixed width with padding", {s::Width(120), s::Padding(10)}, kMetaFixedW | kMetaEdges, 0, 0, 0, 120},
      {"width raised to the edges", {s::Width(12), s::Padding(10)}, kMetaFixedW, 0, 0, 0, 20},
      {"bounded width keeps its value", {s::Width(12), s::Padding(10), s::MinWidth(1)},
       kMetaFixedW | kMetaBoundsW, 0, 0, 0, 12},
      {"percent width", {s::Width(s::Percent(50))}, kMetaPercentW, kMetaFixedW, 0, 0, 0},
      {"max-content width", {s::Width(s::Length(-4))}, kMetaKeywordW, kMetaFixedW, 0, 0, 0},
      {"auto margin", {s::Margin(0, big)}, kMetaMargins | kMetaAutoMargin, 0, 0, 0},
      {"zero margin still given", {s::Margin(0)}, kMetaMargins, kMetaAutoMargin, 0, 0},
      {"shrink 0", {s::Shrink(0)}, kMetaShrinkGiven | kMetaNoShrink, 0, 0, 0},
      {"shrink unset", {s::Grow(1)}, kMetaGrow, kMetaShrinkGiven | kMetaNoShrink, 0, 0},
      {"simple absolute", {s::Position(s::PositionMode::Absolute), s::Left(10)}, kMetaOutOfFlow,
       kMetaRelative, kExtraSimpleAbs, 0, -1, 10},
      {"absolute with right", {s::Position(s::PositionMode::Absolute), s::Left(10), s::Right(1)},
       kMetaOutOfFlow, 0, 0, kExtraSimpleAbs},
      {"absolute with percent left",
       {s::Position(s::PositionMode::Absolute), s::Left(s::Length(-1000010))}, kMetaOutOfFlow, 0, 0,
       kExtraSimpleAbs},
      {"relative offset", {s::Position(s::PositionMode::Relative), s::Top(5)}, kMetaRelative,
       kMetaOutOfFlow, 0, 0},
      {"sticky", {s::Position(s::PositionMode::Sticky), s::Top(5)}, 0, kMetaOutOfFlow | kMetaRelative,
       kExtraStacking, 0},
      {"row wrap", {s::Direction(s::Axis::Row), s::Wrap(true)}, kMetaRow | kMetaWrap, 0, 0, 0},
      {"scroll both", {s::Overflow(s::OverflowMode::Scroll)}, kMetaScrollX | kMetaScrollY | kMetaClips,
       0, 0, 0},
      {"clip", {s::Overflow(s::OverflowMode::Clip)}, kMetaClips, kMetaScrollY, kExtraClip, 0},
      {"clip x", {s::Overflow(s::OverflowMode::ClipX)}, kMetaClips, 0, kExtraClipX, 0},
      {"baseline", {s::Align(s::Alignment::Baseline), s::AlignSelf(s::Alignment::Baseline)},
       kMetaBaseline | kMetaAlignSelf, 0, kExtraBaselineSelf | kExtraPlacement, 0},
      {"shadow draws outside", {s::Shadow(s::BoxShadow{0, 1, 2, 0, red(), false, {}})}, 0, 0,
       kExtraOverdraw, 0},
      {"aspect", {s::AspectRatio(1.5)}, kMetaAspect, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const uint32_t id = intern(t, c.attrs);
    const layMeta& m = t.meta(id);
    // Comparing with the whole mask demands that the wanted bits are on together; a non-zero test
    // would pass with one of them.
    EXPECT_EQ(m.flags & c.flags, c.flags) << c.name;
    EXPECT_EQ(m.flags & c.clear, 0u) << c.name;
    EXPECT_EQ(m.extra & c.extra, c.extra) << c.name;
    EXPECT_EQ(m.extra & c.extra_clear, 0) << c.name;
    if (c.w >= 0) {
      EXPECT_EQ(m.w, c.w) << c.name;
    }
    if (c.absL >= 0) {
      EXPECT_EQ(m.absL, c.absL) << c.name;
    }
  }
  // The stored edges are border plus padding. Padding(1, 3) is 1 top and bottom and 3 left and
  // right, so with a border of 2, padL is 5 and padT is 3.
  const layMeta& g = t.meta(intern(t, {s::Gap(4), s::GapY(0), s::BorderWidth(2), s::Padding(1, 3)}));
  EXPECT_EQ(g.gapX, 4);
  EXPECT_EQ(g.gapY, 0) << "a given GapY wins even when 0";
  EXPECT_EQ(g.padL, 5);
  EXPECT_EQ(g.padT, 3);
  EXPECT_EQ(t.meta(0).flags, 0u);

  // Broken edges: the stored ones are those the box model adds (edges()), so
  // the fast paths and the measurement that read them place and size the box
  // as the general road does. A broken side counts 0 on its own; the others stay.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Odd {
    const char* name;
    std::initializer_list<styleattr::Attr> attrs;
  };
  const Odd odd[] = {
      {"NaN padding", {s::Padding(nan)}},
      {"infinite padding", {s::Padding(inf)}},
      {"NaN border width beside padding", {s::BorderWidth(nan), s::Padding(2)}},
      {"NaN padding beside a border", {s::BorderWidth(3), s::Padding(nan)}},
  };
  for (const Odd& c : odd) {
    const uint32_t id = intern(t, c.attrs);
    const layMeta& m = t.meta(id);
    const edges4 e = edges(t.get(id));
    // Compared with edges() rather than with constants, so the two computations cannot drift
    // apart. NaN is unequal to itself, so these checks also fail if a NaN reaches the stored
    // edges.
    EXPECT_EQ(m.padL, e.l) << c.name;
    EXPECT_EQ(m.padT, e.t) << c.name;
    EXPECT_EQ(m.padR, e.r) << c.name;
    EXPECT_EQ(m.padB, e.b) << c.name;
  }

  // The dispatch masks: a clipping box misses the first fast dispatch but not the
  // second; a horizontally scrolling one misses both (the second declines on 0x20).
  const uint32_t clip = t.meta(intern(t, {s::Overflow(s::OverflowMode::Clip)})).flags;
  EXPECT_NE(clip & kMaskFirstDispatch, 0u);
  EXPECT_EQ(clip & kMaskSecondDispatch, 0u);
  const uint32_t scroll_x = t.meta(intern(t, {s::Overflow(s::OverflowMode::ScrollX)})).flags;
  EXPECT_NE(scroll_x & kMaskFirstDispatch, 0u);
  EXPECT_NE(scroll_x & kMetaScrollX, 0u);
  const uint32_t scroll_y = t.meta(intern(t, {s::Overflow(s::OverflowMode::ScrollY)})).flags;
  EXPECT_EQ(scroll_y & kMaskSecondDispatch, 0u);
  // A fixed-height child with nothing else is placed by its stored height.
  const uint32_t fixed_h = t.meta(intern(t, {s::Height(40)})).flags;
  // Equality, not just a non-zero result: the fixed-height bit must be the only one on within the
  // mask. Adding Grow breaks that, so such a child is not placed by its stored height.
  EXPECT_EQ(fixed_h & kMaskStoredHeight, kMetaFixedH);
  EXPECT_NE(t.meta(intern(t, {s::Height(40), s::Grow(1)})).flags & kMaskStoredHeight, kMetaFixedH);
}

}  // namespace
}  // namespace vesk::ui
