/*
 * Checks the style constructors by decoding the attributes they return into a plain Record and
 * reading single units back by number, so the unit numbers and stored encodings written out here
 * must move together with the record layout. Static assertions cover which argument types compile,
 * and misuse cases compare the full error text. Bundles, conditions and bound options are checked
 * on their payloads as well, through casts that rely on the op or form the attribute was built
 * with. Joined state records are collected in kept(), because a decoded Record is read after the
 * joiner that made them is gone. The shadow and track-list tests compare payload addresses, since
 * equal values are expected to share one record while it is alive.
 */
#include "framework/style/options.h"

#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "framework/base/misuse.h"
#include "framework/internal/gridlayout/gridlayout.h"
#include "framework/internal/reactive/reactive.h"

namespace vesk::style {
namespace {

using styleattr::Compiled;
using styleattr::FreshJoiner;
using styleattr::IsSet;
using styleattr::LoadAt;
using styleattr::Record;
using styleattr::UnitOff;

// Joined records made by the decodes below live for the whole test binary.
std::vector<std::unique_ptr<Compiled>>& kept() {
  static std::vector<std::unique_ptr<Compiled>> k;
  return k;
}

// Applies the attributes in order on top of r, so a later one overwrites the units of an earlier
// one. Passing a filled r shows what an attribute leaves alone. The joiner is local, but what it
// creates goes into kept(), so state records reached from the result stay valid.
Record decode(std::initializer_list<Attr> attrs, Record r = Record{}) {
  FreshJoiner j(&kept());
  for (const Attr& a : attrs) decodeStatic(r, a, "", j);
  return r;
}

float f32(const Record& r, int unit) { return LoadAt<float>(r, UnitOff(unit)); }

// Works only for an attribute whose payload is a Bundle that already has a compiled Style(),
// because neither the cast nor the dereference is checked. The reference points into that payload,
// so keep the attribute in a named variable while using it.
const Record& styleOf(const Attr& a) {
  return *static_cast<const styleattr::Bundle*>(a.p.get())->Style();
}

// Turns the exception into text so that a table row can compare it. The marker returned when
// nothing is thrown matches no expected message, so a missing error fails the row; exceptions
// other than Misuse pass through to the test framework.
std::string misuseText(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Misuse& e) {
    return e.what();
  }
  return "<no error>";
}

Color red() { return Hex("#f00"); }

// A value type an option does not take must not compile, rather than fail later.
template <typename T>
concept WidthTakes = requires(T v) { Width(v); };
template <typename T>
concept BackgroundTakes = requires(T v) { Background(v); };
template <typename T>
concept FontWeightTakes = requires(T v) { FontWeight(v); };
static_assert(WidthTakes<int> && WidthTakes<double> && WidthTakes<Length> &&
              WidthTakes<reactive::Signal<Length>> && WidthTakes<std::function<Length()>>);
// A bound source must yield exactly the property's type: a function returning int is refused even
// though a plain int is accepted, and a Signal<float> is refused although a Length can be made
// from a float. bool is integral in C++, so Number has to exclude it by name.
static_assert(!WidthTakes<bool> && !WidthTakes<const char*> && !WidthTakes<Color> &&
              !WidthTakes<reactive::Signal<float>> && !WidthTakes<std::function<int()>>);
static_assert(BackgroundTakes<Color> && BackgroundTakes<reactive::Memo<Color>> &&
              !BackgroundTakes<int> && !BackgroundTakes<reactive::Signal<bool>>);
// FontWeight asks for an integral type, so a float weight is refused rather than silently
// truncated.
static_assert(FontWeightTakes<int> && FontWeightTakes<Weight> && !FontWeightTakes<float> &&
              !FontWeightTakes<bool>);

// Plain numbers and ready-made Length values take different paths: the number is encoded to fit
// the one-float length format, while a Length is stored as it stands.
TEST(Options, FloatEncodings) {
  struct Case {
    const char* name;
    Attr a;
    int unit;
    float want;
  };
  // One float holds several ranges. Zero would read as unset, so Width(0) and Width(-5) store -1.
  // A negative offset is stored as -100000 plus the value, so Top(-20) gives -100020. Percentages
  // start at -1000000, so Percent(50) gives -1000050, and Top(-2000000) stops at -999999 to stay
  // out of that range. Gap, Grow and Y are not lengths and keep 0 or negative values as given.
  const Case cases[] = {
      {"Width 200", Width(200), 2, 200},
      {"Width 0 is an explicit zero", Width(0), 2, -1},
      {"Width -5 is an explicit zero", Width(-5.0), 2, -1},
      {"Width percent passes", Width(Percent(50)), 2, -1000050},
      {"Width keyword passes", Width(Length(-4)), 2, -4},
      {"Height", Height(12.5f), 3, 12.5f},
      {"MinWidth", MinWidth(1), 4, 1},
      {"MaxHeight", MaxHeight(7), 7, 7},
      {"Basis", Basis(3), 25, 3},
      {"Top -20 is a negative length", Top(-20), 44, -100020},
      {"Top far negative is limited", Top(-2000000), 44, -999999},
      {"Top 0 is an explicit zero", Top(0), 44, -1},
      {"Left length passes", Left(Length(30)), 47, 30},
      {"Gap 0 stays 0", Gap(0), 18, 0},
      {"GapX", GapX(4), 19, 4},
      {"Grow keeps negatives", Grow(-2), 23, -2},
      {"Shrink", Shrink(0.5), 26, 0.5f},
      {"AspectRatio", AspectRatio(1.5), 30, 1.5f},
      {"FontSize keeps negatives", FontSize(-3), 96, -3},
      {"LineHeight", LineHeight(20), 101, 20},
      {"LetterSpacing", LetterSpacing(0.25), 102, 0.25f},
      {"Y", Y(-8), 75, -8},
      {"Scale 0 is never 0", Scale(0), 78, 1e-6f},
      {"Scale", Scale(2), 78, 2},
      {"Opacity clamps high", Opacity(1.5), 73, 1},
      {"Opacity clamps low", Opacity(-0.2), 73, 0},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.a.empty()) << c.name;
    const Record r = decode({c.a});
    EXPECT_TRUE(IsSet(r, c.unit)) << c.name;
    // Exact comparison is intended: the sentinel values are whole numbers that a float holds
    // exactly, and the remaining expectations are simple fractions or the same float literal.
    EXPECT_EQ(f32(r, c.unit), c.want) << c.name;
  }
  // Opacity is stored as a Fraction, whose set flag lies beside the number and is not seen by the
  // float read above.
  EXPECT_TRUE(LoadAt<Fraction>(decode({Opacity(0.3)}), UnitOff(73)).set);
}

TEST(Options, ByteAndWordEncodings) {
  // width is the size of the stored value in bytes: 1 for enums and flags, 8 for the weight and
  // the line count.
  struct Case {
    const char* name;
    Attr a;
    int unit;
    int64_t want;
    int width;
  };
  const Case cases[] = {
      {"Direction", Direction(Axis::Row), 0, 2, 1},
      {"Wrap false is given", Wrap(false), 21, 0, 1},
      {"Wrap", Wrap(true), 21, 1, 1},
      {"NoShrink", NoShrink(true), 24, 1, 1},
      {"Align", Align(Alignment::Baseline), 31, 8, 1},
      {"Justify", Justify(Alignment::Center), 32, 2, 1},
      {"AlignSelf", AlignSelf(Alignment::End), 33, 3, 1},
      {"Position", Position(PositionMode::Absolute), 43, 2, 1},
      {"Overflow", Overflow(OverflowMode::Scroll), 52, 5, 1},
      {"Invisible", Invisible(true), 56, 1, 1},
      {"Cursor", Cursor(CursorShape{3}), 93, 3, 1},
      {"TextAlign", TextAlign(Alignment::End), 99, 3, 1},
      {"NoWrap", NoWrap(true), 104, 1, 1},
      {"SingleLine", SingleLine(false), 105, 0, 1},
      {"Underline", Underline(true), 106, 1, 1},
      {"FontWeight", FontWeight(600), 97, 600, 8},
      {"FontWeight of a Weight", FontWeight(Weight{700}), 97, 700, 8},
      {"MaxLines of a 16-bit -1 fills all bits", MaxLines(int16_t{-1}), 103, -1, 8},
      {"MaxLines", MaxLines(3), 103, 3, 8},
  };
  for (const auto& c : cases) {
    const Record r = decode({c.a});
    EXPECT_TRUE(IsSet(r, c.unit)) << c.name;
    // Reading with the wrong width would mix in neighbouring units. The eight-byte read is signed,
    // so a 16-bit -1 that was sign-extended to 64 bits compares equal to -1; had it been
    // zero-extended, it would read 65535.
    const int64_t got = c.width == 1 ? LoadAt<uint8_t>(r, UnitOff(c.unit)) : LoadAt<int64_t>(r, UnitOff(c.unit));
    EXPECT_EQ(got, c.want) << c.name;
  }
  // Colours carry all twelve bytes, token and set flag included.
  Color c = RGBA(1, 2, 3, 0.5f);
  // The token is set by hand so that the comparison below also fails if only the channels survive
  // the packing into two words.
  c.token = 9;
  for (auto [a, unit] : {std::pair{Background(c), 57}, {BorderColor(c), 65}, {TextColor(c), 100}}) {
    const Record r = decode({a});
    EXPECT_EQ(LoadAt<Color>(r, UnitOff(unit)), c) << unit;
  }
  // Components outside 0 to 1 must come back unclamped, here 1.25 and -0.5.
  const Color wide = fromWide(1.25f, -0.5f, 0.75f);
  EXPECT_EQ(LoadAt<Color>(decode({Background(wide)}), UnitOff(57)), wide);
}

// Separates "nothing given" from "zero given". An unset Length, weight, enum, colour or track list
// yields an empty attribute, as does a group holding only empty ones.
TEST(Options, EmptyValues) {
  const Attr empty[] = {
      Width(Length(0)), Height(Length()), Top(Length()), FontWeight(0), FontWeight(Weight{0}),
      Align(Alignment::Unset), Direction(Axis::Unset), Position(PositionMode::Unset),
      Background(Color{}), TextColor(Color{}), Columns(TrackList()), Of(), Of(Attr{}, Attr{}),
  };
  for (size_t i = 0; i < std::size(empty); ++i) EXPECT_TRUE(empty[i].empty()) << i;
  // A number 0 is a real value: Width(0) is given, unlike Width(Length(0)). The same goes for
  // false and for zero edges, which must be able to override an earlier option.
  const Attr given[] = {Gap(0), Wrap(false), Width(0), Padding(0), Radius(0), Opacity(0)};
  for (size_t i = 0; i < std::size(given); ++i) EXPECT_FALSE(given[i].empty()) << i;
}

// An edge option fills five consecutive units from first on: top, right, bottom, left, then one
// unit of flags.
TEST(Options, Edges) {
  struct Case {
    const char* name;
    Attr a;
    int first;
    float t, r, b, l;
    bool logical;
  };
  // Missing sides follow CSS: Margin(1, 2, 3) has no fourth value, so left copies right and
  // becomes 2; Padding(4, 8) gives 4, 8, 4, 8.
  const Case cases[] = {
      {"one value", Padding(4), 8, 4, 4, 4, 4, false},
      {"two values", Padding(4, 8), 8, 4, 8, 4, 8, false},
      {"three values", Margin(1, 2, 3), 13, 1, 2, 3, 2, false},
      {"four values", Margin(1, 2, 3, 4.5), 13, 1, 2, 3, 4.5f, false},
      {"a fifth value is ignored", Padding(1, 2, 3, 4, 5), 8, 1, 2, 3, 4, false},
      {"logical edges", Padding(Edges{1, 2, 3, 4, false, true}), 8, 1, 2, 3, 4, true},
      {"per-edge border", BorderWidth(1, 2), 59, 1, 2, 1, 2, false},
  };
  for (const auto& c : cases) {
    const Record r = decode({c.a});
    EXPECT_EQ(f32(r, c.first), c.t) << c.name;
    EXPECT_EQ(f32(r, c.first + 1), c.r) << c.name;
    EXPECT_EQ(f32(r, c.first + 2), c.b) << c.name;
    EXPECT_EQ(f32(r, c.first + 3), c.l) << c.name;
    // Byte 0 says the edges are set, byte 1 that they are logical. The logical row passes false
    // just before its logical flag, and byte 0 must still read 1.
    const auto flags = LoadAt<std::array<uint8_t, 2>>(r, UnitOff(c.first + 4));
    EXPECT_EQ(flags[0], 1) << c.name << ": an Edges given is always set";
    EXPECT_EQ(flags[1], c.logical ? 1 : 0) << c.name;
    for (int u = c.first; u <= c.first + 4; ++u) EXPECT_TRUE(IsSet(r, u)) << c.name << " unit " << u;
  }
  EXPECT_FALSE(IsSet(decode({BorderWidth(1, 2)}), 58)) << "per-edge widths leave the uniform one";
}

// The uniform and the detailed form of a border width or radius live in different units, so
// whichever comes last has to wipe the other; otherwise both would be present at once.
TEST(Options, UniformAndPerEdgeFormsCancel) {
  const Record borders = decode({BorderWidth(1, 2, 3, 4), BorderWidth(5)});
  EXPECT_EQ(f32(borders, 58), 5);
  // The per-edge units are zero yet still marked set, which means the clearing is itself a written
  // value. Unit 63 is the flags unit, where just two bytes carry flags, so the mask leaves the
  // other two out of the check.
  for (int u = 59; u <= 63; ++u) {
    EXPECT_TRUE(IsSet(borders, u)) << u;
    EXPECT_EQ(LoadAt<uint32_t>(borders, UnitOff(u)) & (u == 63 ? 0xffff : ~0u), 0u) << u;
  }
  // The opposite order: the corners come last, so the uniform radius is written as 0. With three
  // values the bottom-left corner copies the top-right one, here 2.
  const Record corners = decode({Radius(8), Radius(1, 2, 3)});
  EXPECT_EQ(f32(corners, 66), 0);
  EXPECT_TRUE(IsSet(corners, 66));
  const Corners c = LoadAt<Corners>(corners, UnitOff(67));
  EXPECT_EQ(c.TopLeft, 1);
  EXPECT_EQ(c.TopRight, 2);
  EXPECT_EQ(c.BottomRight, 3);
  EXPECT_EQ(c.BottomLeft, 2);
  EXPECT_TRUE(c.set);
  EXPECT_EQ(LoadAt<Corners>(decode({Radius(1, 2, 3, 4, 5)}), UnitOff(67)).BottomLeft, 4);
  const Record uniform = decode({Radius(1, 2), Radius(6)});
  EXPECT_EQ(f32(uniform, 66), 6);
  EXPECT_FALSE(LoadAt<Corners>(uniform, UnitOff(67)).set);
}

// Checks the value types by themselves, without building an attribute.
TEST(Values, LengthsPadAndRound) {
  EXPECT_EQ(Percent(50).v, -1000050);
  // A negative percentage is held at 0 percent, which is -1000000. Stored as -999997 it would
  // leave the percentage range.
  EXPECT_EQ(Percent(-3).v, -1000000);
  struct Case {
    float stored, basis, want;
    bool ok;
  };
  // Resolve undoes the encoding: -1000050 is 50 percent, so a basis of 200 gives 100, -1 gives 0
  // and -100020 gives -20. It reports false with value 0 for an unset length, for the keyword -4
  // and for a percentage of the huge basis 1e30.
  const Case cases[] = {
      {-1000050, 200, 100, true}, {-1000050, 1e30f, 0, false}, {12, 0, 12, true},
      {-1, 50, 0, true},          {-100020, 0, -20, true},     {0, 10, 0, false},
      {-4, 10, 0, false},
  };
  for (const auto& c : cases) {
    auto [v, ok] = Length(c.stored).Resolve(c.basis);
    EXPECT_EQ(ok, c.ok) << c.stored;
    EXPECT_EQ(v, c.want) << c.stored;
  }
  EXPECT_TRUE(Length(-5).IsIntrinsic());
  EXPECT_FALSE(Length(-2).IsIntrinsic());

  // An empty list still counts as given and means zero on all four sides.
  const Edges none = Pad({});
  EXPECT_TRUE(none.set);
  EXPECT_EQ(none.Top + none.Right + none.Bottom + none.Left, 0);
  const Edges two = Pad({4, 8});
  EXPECT_EQ(two.Top, 4);
  EXPECT_EQ(two.Right, 8);
  EXPECT_EQ(two.Bottom, 4);
  EXPECT_EQ(two.Left, 8);
  EXPECT_EQ(Pad({1, 2, 3, 4, 5}).Left, 4);
  const Corners three = Round({1, 2, 3});
  EXPECT_EQ(three.TopLeft, 1);
  EXPECT_EQ(three.TopRight, 2);
  EXPECT_EQ(three.BottomRight, 3);
  EXPECT_EQ(three.BottomLeft, 2);
  EXPECT_TRUE(IsAutoMargin(kAutoMargin));
}

// Of drops empty attributes and returns a lone survivor unchanged, so a Bundle exists only when at
// least two attributes remain.
TEST(Of, Shapes) {
  const Attr w = Width(10);
  EXPECT_EQ(Of(w).op, w.op);
  EXPECT_EQ(Of(Attr{}, w, Attr{}).a, w.a);
  auto sig = reactive::NewSignal(Length(3));
  const Attr bound = Width(sig);
  EXPECT_EQ(Of(bound).p.get(), bound.p.get()) << "one bound attribute passes through";

  // Two constants remain after the empty one is dropped, and they stay in Consts in the order
  // given. Style() is checked before Resolved() is called, because the point is that nothing has
  // been compiled up to then.
  const Attr two = Of(w, Attr{}, Background(red()));
  const auto* b = static_cast<const styleattr::Bundle*>(two.p.get());
  ASSERT_EQ(b->Consts.size(), 2u);
  EXPECT_EQ(b->Consts[0].op, &kWidthOp);
  EXPECT_EQ(b->Consts[1].op, &kBackgroundOp);
  EXPECT_TRUE(b->Parts.empty());
  EXPECT_EQ(b->Style(), nullptr) << "resolved lazily";
  EXPECT_EQ(f32(*b->Resolved(), 2), 10);

  // A single bound option changes the form of the whole bundle: all three attributes go into Parts
  // in their original order, and there is no constant record to resolve, so Resolved() returns
  // null.
  const Attr parts = Of(w, bound, Gap(1));
  const auto* pb = static_cast<const styleattr::Bundle*>(parts.p.get());
  ASSERT_EQ(pb->Parts.size(), 3u);
  EXPECT_EQ(pb->Parts[1].op, &kWidthBound);
  EXPECT_EQ(pb->Resolved(), nullptr);

  // A later option of a bundle wins; nested bundles merge in order.
  const Record r = decode({Of(Of(Width(1), Gap(2)), Width(3))});
  EXPECT_EQ(f32(r, 2), 3);
  EXPECT_EQ(f32(r, 18), 2);
  // Uses the span overload with a list built at run time. Twelve widths write the same unit, and
  // the last one, 12, has to remain.
  std::vector<Attr> many;
  for (int i = 1; i <= 12; ++i) many.push_back(Width(i));
  EXPECT_EQ(f32(decode({Of(std::span<const Attr>(many))}), 2), 12);
}

TEST(States, JoinRules) {
  // hover stays in a named variable because h refers into its payload.
  const Attr hover = Hover(Background(red()), Width(5));
  const Record& h = styleOf(hover);
  EXPECT_TRUE(IsSet(h, 57) && IsSet(h, 2));

  // Two Hovers join, the later winning unit by unit.
  const Record both = decode({hover, Hover(Width(9))});
  // Unit 128 holds the hover record. The join takes width 9 from the second Hover and keeps the
  // background of the first, so it is a new record that neither attribute owns; kept() holds it
  // while it is read here.
  const Record* joined = styleattr::SubAt(both, 128);
  EXPECT_EQ(f32(*joined, 2), 9);
  EXPECT_TRUE(IsSet(*joined, 57));
  // An empty Hover after others clears them.
  const Attr empty_hover = Hover();
  // Hover() without attributes is not an empty attribute, unlike Of(). It decodes to a hover
  // record that is present but sets nothing, which replaces the earlier one instead of joining it.
  const Record cleared = decode({hover, empty_hover});
  EXPECT_TRUE(IsSet(cleared, 128));
  EXPECT_TRUE(styleattr::SetsNothing(*styleattr::SubAt(cleared, 128)));

  // Each state writes its own unit.
  const std::pair<Attr, int> units[] = {{Pressed(Gap(1)), 129}, {Focused(Gap(1)), 130},
                                        {Checked(Gap(1)), 133}, {Enter(Gap(1)), 140},
                                        {Exit(Gap(1)), 141}};
  for (const auto& [a, unit] : units) EXPECT_TRUE(IsSet(decode({a}), unit)) << unit;
  // A bundle with a state merges its state in.
  EXPECT_TRUE(IsSet(decode({Of(Gap(1), hover)}), 128));
}

// Misplaced options raise while the attribute is being built, so each case builds it inside a
// lambda that misuseText can run.
TEST(States, Misplacement) {
  auto sig = reactive::NewSignal(Length(3));
  struct Case {
    const char* name;
    std::function<void()> fn;
    const char* want;
  };
  // The text depends on how the option arrives. Exit receives a finished bundle and can only name
  // "a bundle of attributes that change", while When receives its attributes one by one and names
  // s.Width itself.
  const Case cases[] = {
      {"state in a state", [] { Hover(Pressed(Gap(1))); },
       "style: s.Pressed inside s.Hover: the attributes of a state, Enter or Exit are properties, "
       "not states"},
      {"bundle with a state in a state", [] { Hover(Of(Gap(1), Focused(Gap(2)))); },
       "style: a bundle with states, Enter or Exit given to s.Hover: the attributes of a state are "
       "properties"},
      {"bound option in a state", [sig] { Enter(Width(sig)); },
       "style: s.Width given a function, signal or memo inside s.Enter: the attributes of a state, "
       "Enter or Exit are constants"},
      {"changing bundle in a state", [sig] { Exit(Of(Gap(1), Width(sig))); },
       "style: a bundle of attributes that change inside s.Exit: the attributes of a state, Enter "
       "or Exit are constants"},
      {"When in a state", [] { Checked(When([] { return true; }, Gap(1))); },
       "style: s.When inside s.Checked: the attributes of a state, Enter or Exit are constants"},
      {"bound option in When", [sig] { When([] { return true; }, Width(sig)); },
       "style: s.Width given a function, signal or memo inside s.When: its attributes are "
       "constants"},
      {"changing bundle part in When", [sig] { When([] { return true; }, Gap(2), Width(sig)); },
       "style: s.Width given a function, signal or memo inside s.When: its attributes are "
       "constants"},
      {"Dynamic in When", [] { When([] { return false; }, Dynamic([] { return Gap(1); })); },
       "style: s.Dynamic inside s.When: its attributes are constants"},
      {"bound option decoded as a constant",
       [sig] {
         // Width(sig) is valid on its own, so here the error comes from decodeStatic, which
         // accepts constants only.
         Record r{};
         FreshJoiner j(&kept());
         decodeStatic(r, Width(sig), "", j);
       },
       "style: s.Width given a function, signal or memo is not a constant"},
      {"shadow list and more", [] { Shadow(std::vector<BoxShadow>{BoxShadow{}}, BoxShadow{}); },
       "style: s.Shadow given a list and more shadows"},
      {"shadow function and more", [] { Shadow([] { return BoxShadow{}; }, BoxShadow{}); },
       "style: s.Shadow given a function, signal or memo and more shadows"},
  };
  for (const auto& c : cases) EXPECT_EQ(misuseText(c.fn), c.want) << c.name;
}

TEST(When, Shapes) {
  auto flag = reactive::NewSignal(true);
  auto memo = reactive::NewMemo([flag] { return !flag.Get(); });
  struct Case {
    const char* name;
    Attr a;
    uint64_t form;
  };
  const Case cases[] = {
      {"function", When([] { return true; }, Gap(1)), styleattr::SrcFunc},
      {"signal", When(flag, Gap(1)), styleattr::SrcSignal},
      {"memo", When(memo, Gap(1)), styleattr::SrcMemo},
  };
  // The op is asserted first because the cast to WhenRecord is correct only for a When attribute.
  for (const auto& c : cases) {
    ASSERT_EQ(c.a.op, &kWhenOp) << c.name;
    const auto* w = static_cast<const styleattr::WhenRecord*>(c.a.p.get());
    EXPECT_EQ(w->Src, c.form) << c.name;
  }
  // The condition reads through Read; the bundle is resolved or compiled.
  const Attr wa = When(memo, Gap(1), Width(4));
  const auto* w = static_cast<const styleattr::WhenRecord*>(wa.p.get());
  // Src tells Read which kind of source Cond points to, so the two must be passed as a pair. The
  // flag is true and the memo negates it, hence false.
  EXPECT_FALSE(styleattr::Read<bool>(w->Src, w->Cond.get()));
  EXPECT_EQ(f32(*w->Then->Resolved(), 2), 4);
  const Attr ea = When(flag);
  const auto* empty = static_cast<const styleattr::WhenRecord*>(ea.p.get());
  // A When without attributes still has a Then bundle, with a compiled style that sets nothing, so
  // code that applies it needs no null case.
  ASSERT_NE(empty->Then->Style(), nullptr);
  EXPECT_TRUE(styleattr::SetsNothing(*empty->Then->Style()));
  // A state inside When is allowed.
  const Attr sa = When(flag, Hover(Gap(3)));
  const auto* st = static_cast<const styleattr::WhenRecord*>(sa.p.get());
  // Style() is used directly, without Resolved(), so a bundle holding a state must already be
  // compiled when When returns.
  EXPECT_TRUE(IsSet(*st->Then->Style(), 128));

  const Attr g = Gap(2);
  // Dynamic of a plain attribute returns it as it is; only a function produces the kDynamicOp
  // form.
  EXPECT_EQ(Dynamic(g).op, g.op);
  EXPECT_EQ(Dynamic([] { return Gap(1); }).op, &kDynamicOp);
}

TEST(Bound, Evaluators) {
  // The starting values are chosen for what Eval does with them: an unset Length or Color must
  // write nothing, while false is a real value and must be written.
  auto width = reactive::NewSignal(Length(0));
  auto hidden = reactive::NewSignal(false);
  auto bg = reactive::NewSignal(Color{});
  const Attr w = Width(width), inv = Invisible(hidden), back = Background(bg);
  const Attr text = TextColor([] { return Hex("#0f0"); });
  EXPECT_EQ(w.a, styleattr::SrcSignal);
  EXPECT_EQ(text.a, styleattr::SrcFunc);
  EXPECT_EQ(w.op->Kind, styleattr::KindBound);
  EXPECT_EQ(w.op->Bind, &styleattr::BindEval);

  // The record starts with a width of 50 and a red background, so an unset source that wrote its
  // unit would show.
  Record r = decode({Width(50), Background(red())});
  // Unset values leave their units as they were.
  w.op->Eval(r, w);
  back.op->Eval(r, back);
  EXPECT_EQ(f32(r, 2), 50);
  EXPECT_EQ(LoadAt<Color>(r, UnitOff(57)), red());
  // False is written.
  inv.op->Eval(r, inv);
  EXPECT_TRUE(IsSet(r, 56));
  // Eval reads the source at every call: the same attribute that left 50 in place writes 20 once
  // the signal has changed.
  width.Set(Length(20));
  w.op->Eval(r, w);
  EXPECT_EQ(f32(r, 2), 20);
  text.op->Eval(r, text);
  EXPECT_EQ(LoadAt<Color>(r, UnitOff(100)), Hex("#0f0"));
}

TEST(Shadow, InterningAndLists) {
  BoxShadow s{1, 2, 3, 4, red(), false, {}};
  // Both attributes stay alive during the comparison. If the first were gone, equal addresses
  // could also come from reused memory.
  const Attr a = Shadow(s), b = Shadow(s);
  EXPECT_EQ(a.p.get(), b.p.get()) << "equal single shadows share a record";
  const Record one = decode({a});
  EXPECT_EQ(LoadAt<BoxShadow>(one, UnitOff(70)).Blur, 3);
  // The first shadow sits in unit 70 and a pointer to the others in unit 71. Both are marked set
  // even when there are no others, so a single shadow also replaces the tail of an earlier list.
  EXPECT_EQ(LoadAt<const styleattr::Payload*>(one, UnitOff(71)), nullptr);
  EXPECT_TRUE(IsSet(one, 70) && IsSet(one, 71));

  BoxShadow t = s;
  t.Y = 9;
  const Attr pair = Shadow(s, t);
  const Record two = decode({pair});
  const auto* rest = static_cast<const ShadowRest*>(LoadAt<const styleattr::Payload*>(two, UnitOff(71)));
  ASSERT_NE(rest, nullptr);
  // The tail leaves out the first shadow, so two shadows give a list of one. pair is still in
  // scope, which keeps the tail alive while it is read.
  ASSERT_EQ(rest->list.size(), 1u);
  EXPECT_EQ(rest->list[0].Y, 9);

  // An empty list is a given value meaning no shadow: unit 70 is written with an unset colour.
  const Record zero = decode({Shadow(std::vector<BoxShadow>{})});
  EXPECT_FALSE(LoadAt<BoxShadow>(zero, UnitOff(70)).Color.IsSet());
  // A list of one takes the same route as a single shadow and finds the record that a still holds.
  EXPECT_EQ(Shadow(std::vector<BoxShadow>{s}).p.get(), a.p.get());

  // Writers racing on one slot never free a record a reader holds.
  std::vector<std::thread> ts;
  // Each thread cycles through the spreads 0, 1 and 2 from its own offset. At k = 0 the four
  // threads ask for 0, 1, 2 and 0, so equal and different shadows are requested at the same time.
  for (int i = 0; i < 4; ++i) {
    ts.emplace_back([i, s] {
      BoxShadow mine = s;
      for (int k = 0; k < 2000; ++k) {
        mine.Spread = static_cast<float>((k + i) % 3);
        const Attr x = Shadow(mine);
        // x holds its reference during this read, so the record must still contain the spread this
        // thread asked for. A mismatch ends the whole test run at once.
        if (static_cast<const ShadowList*>(x.p.get())->first.Spread != mine.Spread) std::abort();
      }
    });
  }
  // All threads must be joined before ts is destroyed, since destroying a joinable std::thread
  // terminates the program.
  for (auto& th : ts) th.join();
}

TEST(TrackLists, InternedWhileAlive) {
  // Clears the hook so that the check below proves makeTrackList installs it; a hook left by
  // earlier code would let that check pass by itself.
  gridlayout::SetLayoutHook(nullptr);
  const std::vector<Track> tracks = {{TrackKind::Fraction, false, 1, 0, 0},
                                     {TrackKind::Fraction, false, 2, 0, 0}};
  TrackList a = makeTrackList(TrackRepeat::None, tracks);
  EXPECT_EQ(gridlayout::LayoutHook(), &gridlayout::layout);
  TrackList b = makeTrackList(TrackRepeat::None, tracks);
  EXPECT_EQ(a.data(), b.data());
  EXPECT_EQ(a.Len(), 2u);
  // The repeat mode is part of what makes two lists equal, so the same tracks with AutoFill get
  // their own record.
  EXPECT_NE(makeTrackList(TrackRepeat::AutoFill, tracks).data(), a.data());
  EXPECT_EQ(makeTrackList(TrackRepeat::None, {}).Len(), 0u);

  const Record r = decode({Columns(a)});
  EXPECT_EQ(LoadAt<const styleattr::Payload*>(r, UnitOff(35)), a.data());

  // A late clean-up of a dead record leaves the newer entry alone.
  const std::vector<Track> other = {{TrackKind::Fixed, true, 5, 1, 2}};
  // The order matters: the first record is released, second then registers a new one under the
  // same key, and only after that does the clean-up run.
  TrackList first = makeTrackList(TrackRepeat::None, other);
  first = TrackList();
  TrackList second = makeTrackList(TrackRepeat::None, other);
  // The key spells out the repeat mode and the track's fields. The null pointer plays the dead
  // record and does not match the entry that second registered, so the entry must stay. Were it
  // removed, the next makeTrackList would build another record at a different address, because
  // second is still alive.
  internal::forgetTracks("r0:1,true,5,1,2;", nullptr);
  EXPECT_EQ(makeTrackList(TrackRepeat::None, other).data(), second.data());
}

}  // namespace
}  // namespace vesk::style
