/*
 * Checks how style attributes decode into a Record, and how records are merged, joined and edited.
 * The helpers turn small constant attributes into records through an op's Decode, and the cases
 * then look at the set bit, the stored bytes or the identity of a sub-record pointer. Records
 * start value-initialised, because several checks rely on untouched bytes being zero. The Bundle
 * test depends on a process-wide decoder being installed before a bundle is resolved. The last
 * test covers interned strings by comparing pointers.
 */
#include "framework/internal/styleattr/attr.h"

#include <thread>

#include <gtest/gtest.h>

#include "framework/internal/reactive/reactive.h"

namespace vesk::styleattr {
namespace {

// The unit number and the UnitOff argument must name the same unit: the tests ask IsSet by number
// and read the value by offset.
const Op kWidthOp{"Width", KindConst, 2, 4, UnitOff(2), PutWords, nullptr, nullptr};
const Op kBackgroundOp{"Background", KindConst, 57, 12, UnitOff(57), PutWords, nullptr, nullptr};
const Op kFontWeightOp{"FontWeight", KindConst, 97, 8, UnitOff(97), PutWords, nullptr, nullptr};
const Op kWrapOp{"Wrap", KindConst, 21, 1, UnitOff(21), PutWords, nullptr, nullptr};

// The float travels as its bit pattern in the low 32 bits of the first word, so 1.0f is carried as
// 0x3F800000 and not as the integer 1.
Attr widthAttr(float w) { return Attr{&kWidthOp, std::bit_cast<uint32_t>(w), 0, nullptr}; }
// Does not look at the set bit, so a zeroed record without a width reads as 0.
float widthOf(const Record& r) { return LoadAt<float>(r, UnitOff(2)); }

// Applies the attributes in order, so a later one for the same unit overwrites an earlier one.
// Entries with a null op are skipped, and the joiner is not used.
void decodeAll(Record& r, std::span<const Attr> attrs, Joiner&) {
  for (const Attr& a : attrs) {
    if (a.op != nullptr) a.op->Decode(r, a);
  }
}

TEST(UnitTable, TilesTheRecordInUnitOrder) {
  uint32_t end = 0;
  // Each unit must start at or after the end of the one before it. Gaps are allowed, overlaps are
  // not.
  for (int u = 0; u < kUnits; ++u) {
    EXPECT_GE(kUnitTable[u].off, end) << u;
    EXPECT_GT(kUnitTable[u].width, 0) << u;
    end = kUnitTable[u].off + kUnitTable[u].width;
  }
  EXPECT_LE(end, kDataSize);
  EXPECT_EQ(sizeof(Record), kDataSize + 24);
  // The joined set is exactly the sub-style class.
  for (int u = 0; u < kUnits; ++u) {
    // The set is a bitmap of 64-bit words: unit 128 is word 2, bit 0.
    const bool joined = (kJoinedUnits[u >> 6] >> (u & 63)) & 1;
    EXPECT_EQ(joined, kUnitTable[u].cls == UnitClass::Sub) << u;
  }
}

// Bytes are stored low end first. Width 12 takes all eight bytes of the first word and then the
// low four of the second, so 0xAABBCCDDEEFF0011 adds 11 00 FF EE.
TEST(PutWords, WritesTheLowBytesByWidth) {
  struct Case {
    int width;
    uint64_t a, b;
    std::vector<unsigned char> want;
  };
  const Case cases[] = {
      {1, 0x1122334455667788, 0, {0x88}},
      {2, 0x1122334455667788, 0, {0x88, 0x77}},
      {4, 0x1122334455667788, 0, {0x88, 0x77, 0x66, 0x55}},
      {8, 0x0102030405060708, 0, {8, 7, 6, 5, 4, 3, 2, 1}},
      {12, 0x0102030405060708, 0xAABBCCDDEEFF0011, {8, 7, 6, 5, 4, 3, 2, 1, 0x11, 0, 0xFF, 0xEE}},
      {3, 0x0000000000ABCDEF, 0, {0xEF, 0xCD, 0xAB}},
  };
  for (const auto& c : cases) {
    Record r{};
    // The op needs no put function here, because putWordsSized is called directly with an explicit
    // width.
    const Op op{"Test", KindConst, 70, 0, UnitOff(70), nullptr, nullptr, nullptr};
    putWordsSized(r, Attr{&op, c.a, c.b, nullptr}, c.width);
    EXPECT_TRUE(IsSet(r, 70)) << c.width;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(r.data[UnitOff(70) + i], c.want[i]) << c.width << " byte " << i;
    }
    // The record began zeroed, so a non-zero byte just after the expected ones means the write ran
    // too far.
    EXPECT_EQ(r.data[UnitOff(70) + c.want.size()], 0) << "wrote past width " << c.width;
  }
  // PutWords takes the unit's width: a FontWeight fills all eight bytes.
  Record r{};
  PutWords(r, Attr{&kFontWeightOp, ~uint64_t{0}, 0, nullptr});
  EXPECT_EQ(LoadAt<int64_t>(r, UnitOff(97)), -1);
}

TEST(MergeOwn, CopiesSetUnitsOnly) {
  Record dst{}, src{}, empty{};
  kWidthOp.Decode(dst, widthAttr(10));
  const Record before = dst;
  MergeOwn(dst, empty);
  EXPECT_EQ(std::memcmp(&dst, &before, sizeof dst), 0);
  // Merging a record into itself must change nothing, down to the last byte.
  MergeOwn(dst, dst);
  EXPECT_EQ(std::memcmp(&dst, &before, sizeof dst), 0);

  // An unset unit of the source leaves the destination's value alone.
  kWrapOp.Decode(src, Attr{&kWrapOp, 1, 0, nullptr});
  MergeOwn(dst, src);
  EXPECT_EQ(widthOf(dst), 10);
  EXPECT_TRUE(IsSet(dst, 21) && IsSet(dst, 2));

  // A joined unit is never carried by MergeOwn.
  Record hover{};
  Record with_state{};
  StoreAt(with_state, UnitOff(128), static_cast<const Record*>(&hover));
  MarkSet(with_state, 128);
  MergeOwn(dst, with_state);
  EXPECT_FALSE(IsSet(dst, 128));
  EXPECT_EQ(SubAt(dst, 128), nullptr);
}

// Answers what JoinTrivial can settle and otherwise returns the address of its own record. That
// record stays empty, since the cases compare only the pointer.
class CountingJoiner final : public Joiner {
 public:
  const Record* Join(const Record* e, const Record* l) override {
    ++calls;
    auto [r, done] = JoinTrivial(e, l);
    return done ? r : &joined;
  }
  int calls = 0;
  Record joined{};
};

TEST(Merge, JoinsStateUnits) {
  Record hover_a{}, hover_b{}, empty_state{};
  kWidthOp.Decode(hover_a, widthAttr(1));
  kWrapOp.Decode(hover_b, Attr{&kWrapOp, 1, 0, nullptr});
  auto withHover = [](const Record* h) {
    Record r{};
    StoreAt(r, UnitOff(128), h);
    MarkSet(r, 128);
    return r;
  };
  struct Case {
    const char* name;
    bool dst_has;
    const Record* src_hover;
    const Record* want;  // null: the joiner's new record
  };
  CountingJoiner j;
  const Case cases[] = {
      {"unset destination takes the source's record itself", false, &hover_b, &hover_b},
      {"an empty later state replaces the earlier one", true, &empty_state, &empty_state},
      {"two non-empty states join", true, &hover_b, &j.joined},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh destination, because Merge changes it in place.
    Record dst = c.dst_has ? withHover(&hover_a) : Record{};
    const Record src = withHover(c.src_hover);
    Merge(dst, src, j);
    EXPECT_TRUE(IsSet(dst, 128)) << c.name;
    EXPECT_EQ(SubAt(dst, 128), c.want) << c.name;
  }
}

// The later record wins where both set a unit (width 7 over 5), and a unit set only in the earlier
// one survives (Wrap). The result lives in the vector passed to the joiner, so it is valid only
// while that vector keeps it.
TEST(FreshJoiner, BuildsLaterOverEarlier) {
  Record e{}, l{};
  kWidthOp.Decode(e, widthAttr(5));
  kWrapOp.Decode(e, Attr{&kWrapOp, 1, 0, nullptr});
  kWidthOp.Decode(l, widthAttr(7));
  std::vector<std::unique_ptr<Compiled>> keep;
  FreshJoiner j(&keep);
  const Record* r = j.Join(&e, &l);
  ASSERT_EQ(keep.size(), 1u);
  EXPECT_EQ(r, &keep[0]->r);
  EXPECT_EQ(widthOf(*r), 7);
  EXPECT_TRUE(IsSet(*r, 21));
}

// Null and empty differ: a null later record yields the earlier one, while an empty later record
// replaces it.
TEST(JoinTrivial, FastAnswers) {
  Record empty{}, a{}, b{};
  kWidthOp.Decode(a, widthAttr(1));
  kWidthOp.Decode(b, widthAttr(2));
  struct Case {
    const char* name;
    const Record* e;
    const Record* l;
    const Record* want;
    bool done;
  };
  const Case cases[] = {
      {"later null", &a, nullptr, &a, true},
      {"earlier null", nullptr, &b, &b, true},
      {"same record", &a, &a, &a, true},
      {"earlier empty", &empty, &b, &b, true},
      {"later empty wins", &a, &empty, &empty, true},
      {"needs a join", &a, &b, nullptr, false},
  };
  for (const auto& c : cases) {
    auto [r, done] = JoinTrivial(c.e, c.l);
    EXPECT_EQ(done, c.done) << c.name;
    // Without a final answer the returned pointer carries no result, so it is not compared.
    if (done) {
      EXPECT_EQ(r, c.want) << c.name;
    }
  }
}

TEST(UnitEdits, CopyChangedUnsetAndDropStates) {
  Record a{}, b{};
  kWidthOp.Decode(a, widthAttr(3));
  kWidthOp.Decode(b, widthAttr(3));
  // Both widths are 3, so there is nothing to copy and the answer is false. With 4 against 3 it is
  // true and the value moves over.
  EXPECT_FALSE(CopyChanged(a, b, 2));
  kWidthOp.Decode(b, widthAttr(4));
  EXPECT_TRUE(CopyChanged(a, b, 2));
  EXPECT_EQ(widthOf(a), 4);

  Unset(a, 2);
  EXPECT_FALSE(IsSet(a, 2));
  // Unsetting also clears the bytes, not just the bit, which byte-wise comparison of records
  // needs.
  EXPECT_EQ(widthOf(a), 0);

  Record sub{};
  Record s{};
  // Units 128 and 132 must be dropped, while 140 and 141 hold sub-records too but must stay.
  for (int unit : {128, 132, 140, 141}) {
    StoreAt(s, UnitOff(unit), static_cast<const Record*>(&sub));
    MarkSet(s, unit);
  }
  DropStates(s);
  EXPECT_FALSE(IsSet(s, 128));
  EXPECT_FALSE(IsSet(s, 132));
  EXPECT_EQ(SubAt(s, 128), nullptr);
  EXPECT_TRUE(IsSet(s, 140) && IsSet(s, 141));
  EXPECT_EQ(SubAt(s, 141), &sub);
}

TEST(ThemeRadius, SetsTheFlagUnit) {
  // Off must still mark the unit as set, so that an explicit 0 differs from no value.
  for (bool on : {false, true}) {
    Record r{};
    const Attr a = ThemeRadius(on);
    a.op->Decode(r, a);
    EXPECT_TRUE(IsSet(r, 29));
    EXPECT_EQ(LoadAt<uint8_t>(r, UnitOff(29)), on ? 1 : 0);
  }
}

TEST(Bundle, ResolvesOnceAcrossThreads) {
  // The decoder is shared by the process, so one that is already installed is left in place.
  if (ConstsDecoder() == nullptr) SetConstsDecoder(decodeAll);
  const Attr attrs[] = {widthAttr(9), Attr{&kBackgroundOp, 0xFF0000FF, 0, nullptr}};
  auto b = Bundle::Constant(attrs);
  EXPECT_EQ(b->Style(), nullptr);
  const Record* seen[4] = {};
  std::vector<std::thread> ts;
  // Each thread writes its own slot. The captured reference names the array element, so it
  // outlives the loop step, and joining the threads makes the writes visible to the checks below.
  for (auto& s : seen) ts.emplace_back([&s, &b] { s = b->Resolved(); });
  for (auto& t : ts) t.join();
  for (const Record* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(b->Resolved(), seen[0]);
  EXPECT_EQ(widthOf(*seen[0]), 9);

  auto parts = Bundle::OfParts({widthAttr(1)});
  EXPECT_EQ(parts->Resolved(), nullptr);

  // Consts beyond eight still decode in order.
  std::vector<Attr> many;
  // All ten attributes write the same unit, so reading 10 shows that the last one was applied
  // last.
  for (int i = 1; i <= 10; ++i) many.push_back(widthAttr(static_cast<float>(i)));
  EXPECT_EQ(widthOf(*Bundle::Constant(many)->Resolved()), 10);
}

TEST(Read, ByForm) {
  auto root = reactive::NewRoot();
  root.Run([] {
    auto sig = reactive::NewSignal(2.5f);
    auto memo = reactive::NewMemo([sig] { return sig.Get() * 2; });
    FuncSource<float> fn([] { return 1.5f; });
    SignalSource<float> ss(sig);
    MemoSource<float> ms(memo);
    EXPECT_EQ(Read<float>(SrcFunc, &fn), 1.5f);
    EXPECT_EQ(Read<float>(SrcSignal, &ss), 2.5f);
    EXPECT_EQ(Read<float>(SrcMemo, &ms), 5.0f);
    // An unknown form reads as a memo.
    EXPECT_EQ(Read<float>(7, &ms), 5.0f);
    int runs = 0;
    // The effect runs once when created and again after Set, hence 2. An untracked read would
    // leave the count at 1.
    reactive::NewEffect([&] {
      ++runs;
      (void)Read<float>(SrcSignal, &ss);
    });
    sig.Set(3.0f);
    EXPECT_EQ(runs, 2) << "the signal read is tracked";
  });
  root.Dispose();
}

}  // namespace
}  // namespace vesk::styleattr

#include "framework/internal/styleattr/strings.h"

namespace vesk::styleattr {
namespace {

// The second string is built by appending, so its text sits in a different buffer and the equal
// pointers must come from comparing contents.
TEST(InternString, EqualTextEqualPointer) {
  std::string a = "Inter", b = "Int";
  b += "er";
  EXPECT_EQ(InternString(a), InternString(b));
  EXPECT_STREQ(InternString(a), "Inter");
  EXPECT_NE(InternString("Inter"), InternString("Inter Display"));
  EXPECT_EQ(InternString(""), nullptr);
}

}  // namespace
}  // namespace vesk::styleattr
