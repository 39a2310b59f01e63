#include <gtest/gtest.h>

#include <bit>

#include "framework/base/misuse.h"
#include "framework/style/options.h"
#include "framework/ui/apply_style.h"
#include "framework/ui/cstyle.h"
#include "framework/ui/element.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

struct Window {
  testing::TestHost host;
  engine e{&host};
  const cstyle& Of(const Element& el) { return e.styles.get(e.n(el.id).style); }
};

TEST(ApplyStyle, ConstantAndBoundLayers) {
  Window w;
  auto width = reactive::NewSignal(style::Length(20));
  Element a, b, none;
  w.e.mount([&] {
    a = Box().Style({style::Width(10), style::Height(5)}).Style({style::Width(12)});
    b = Box().Style({style::Width(1), style::Width(width), style::Height(7)});
    none = Box().Style({});
  });
  EXPECT_EQ(w.e.n(a.id).styled, 1);  // later constants merge into the one layer
  EXPECT_EQ(w.Of(a).Width.v, 12);
  EXPECT_EQ(w.Of(a).Height.v, 5);
  EXPECT_EQ(w.e.n(b.id).styled, 3);
  ASSERT_EQ(w.e.x(b.id).layers.size(), 3u);  // constant, bound, constant
  EXPECT_EQ(w.Of(b).Width.v, 20);
  EXPECT_EQ(w.Of(b).Height.v, 7);
  width.Set(style::Length(30));
  EXPECT_EQ(w.Of(b).Width.v, 30);
  EXPECT_EQ(w.e.n(none.id).styled, 0);
  // A stale element is left alone.
  w.e.remove(a.id);
  EXPECT_EQ(a.Style({style::Width(99)}).node(), 0u);
}

TEST(ApplyStyle, ShortConstantListsComeFromTheCache) {
  Window w;
  Element a, b, c;
  w.e.mount([&] {
    a = Box().Style({style::Width(10), style::Height(5)});
    b = Box().Style({style::Width(10), style::Height(5)});
    c = Box().Style({style::Width(10), style::Height(6)});
  });
  EXPECT_EQ(w.e.n(a.id).app, w.e.n(b.id).app);
  EXPECT_NE(w.e.n(a.id).app, w.e.n(c.id).app);
  EXPECT_EQ(w.Of(c).Height.v, 6);
  // Seven constants skip the cache and still make one constant layer.
  Element many;
  in(w.e.ctx, w.e.root, 0, [&] {
    many = Box().Style({style::Width(1), style::Width(2), style::Width(3), style::Width(4), style::Width(5),
                        style::Width(6), style::Height(7)});
  });
  EXPECT_EQ(w.e.n(many.id).styled, 1);
  EXPECT_EQ(w.Of(many).Width.v, 6);
}

TEST(ApplyStyle, WhenFollowsItsCondition) {
  Window w;
  auto on = reactive::NewSignal(false);
  Element a;
  w.e.mount([&] { a = Box().Style({style::When(on, style::Width(40))}); });
  EXPECT_EQ(w.e.n(a.id).app, 0u);
  on.Set(true);
  EXPECT_EQ(w.Of(a).Width.v, 40);
  on.Set(false);
  EXPECT_EQ(w.e.n(a.id).style, 0u);
}

// A function-valued option whose function throws leaves the table's scratch
// records as they were: each throw would otherwise keep one taken for good.
TEST(ApplyStyle, ThrowingSourceGivesItsScratchRecordBack) {
  struct Case {
    const char* name;
    bool more_layers;  // the node has several layers, so the binding owns its entry
  };
  const Case kCases[] = {{"one bound layer", false}, {"several layers", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Window w;
    auto fail = reactive::NewSignal(false);
    w.e.mount([&] {
      Element el = Box();
      if (c.more_layers) el.Style({style::Height(5)});
      el.Style({style::Width([&] {
        if (fail.Get()) throw std::runtime_error("no width yet");
        return style::Length(10);
      })});
    });
    const cstyle* first = &w.e.styles.take();
    w.e.styles.give();
    try {
      fail.Set(true);
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(&w.e.styles.take(), first);
    w.e.styles.give();
  }
}

// A payload standing in for a transition record or a gradient.
struct token final : styleattr::Payload {};

TEST(UIOptions, DecodeIntoTheirUnits) {
  auto p = styleattr::AdoptRef<const styleattr::Payload>(new token);
  struct Case {
    const styleattr::Op* op;
    uint64_t a;
    bool with_payload;
    int unit;
  };
  const Case kCases[] = {
      {&kAnimateOp, 0, true, 139},       {&kAnimateOp, 0, false, 139},  // a null record still sets the unit
      {&kGradientFillOp, 0, true, 68},   {&kBorderGradientOp, 0, true, 69},
      {&kNaturalOp, 1, false, 28},       {&kNaturalOp, 0, false, 28},
  };
  for (const Case& c : kCases) {
    styleTable t;
    cstyle r{};
    decode(t, r, styleattr::Attr{c.op, c.a, 0, c.with_payload ? p : nullptr});
    SCOPED_TRACE(c.op->Name);
    EXPECT_TRUE(r.IsSet(c.unit));
    EXPECT_EQ(std::popcount(r.set[0]) + std::popcount(r.set[1]) + std::popcount(r.set[2]), 1);
    switch (c.unit) {
      case 139: EXPECT_EQ(r.Transition, c.with_payload ? p.get() : nullptr); break;
      case 68: EXPECT_EQ(r.Gradient, p.get()); break;
      case 69: EXPECT_EQ(r.BorderGradient, p.get()); break;
      case 28: EXPECT_EQ(r.natural, c.a != 0); break;
    }
    // An interned record keeps its payload alive.
    if (c.with_payload) {
      const uint32_t before = p->RefCountForTest();
      t.internp(r);
      EXPECT_GT(p->RefCountForTest(), before);
    }
  }
}

TEST(ConstantStyles, RefuseChangingOptions) {
  auto sig = reactive::NewSignal(style::Length(3));
  auto cond = reactive::NewSignal(true);
  const styleattr::Op live{"LiveOpacity", styleattr::KindUI, 0, 0, 0, nullptr, nullptr, nullptr};
  struct Case {
    styleattr::Attr a;
    const char* want;
  };
  const Case kCases[] = {
      {style::Width(sig), "ui: s.Width given a function, signal or memo in a style that is constant"},
      {style::Of(style::Height(4), style::Width(sig)), "ui: a bundle of attributes that change in a style that is constant"},
      {style::When(cond, style::Width(1)), "ui: s.When in a style that is constant"},
      {style::Dynamic([] { return style::Width(1); }), "ui: s.Dynamic in a style that is constant"},
      {styleattr::Attr{&live, 0, 0, nullptr}, "ui: ui.LiveOpacity in a style that is constant"},
  };
  for (const Case& c : kCases) {
    styleTable t;
    const std::initializer_list<styleattr::Attr> list = {style::Width(1), c.a};
    const std::span<const styleattr::Attr> span(list.begin(), list.size());
    auto message = [](auto fn) {
      try {
        fn();
      } catch (const Misuse& m) {
        return std::string(m.what());
      }
      return std::string("no error");
    };
    EXPECT_EQ(message([&] { styleID(t, span); }), c.want);
    EXPECT_EQ(message([&] { with(t, 0, span); }), c.want);
    EXPECT_EQ(message([&] { resolveAttrs(t, span); }), c.want);
    EXPECT_EQ(message([&] { resolved(span); }), c.want);
    // The scratch record was given back: the table still works.
    EXPECT_NE(styleID(t, std::span<const styleattr::Attr>(list.begin(), 1)), 0u);
  }
  // Dynamic refuses the live options even where changing ones are allowed.
  styleTable t;
  cstyle r{};
  const styleattr::Attr dyn = style::Dynamic([&] { return styleattr::Attr{&live, 0, 0, nullptr}; });
  try {
    decodeAll(t, r, dyn);
    ADD_FAILURE() << "no error";
  } catch (const Misuse& m) {
    EXPECT_STREQ(m.what(), "ui: ui.LiveOpacity given by s.Dynamic: give it to Style");
  }
}

TEST(ConstantStyles, IdsOfLists) {
  styleTable t;
  const styleattr::Attr list[] = {style::Width(10), style::Hover(style::Width(20)), style::Height(5)};
  const uint32_t id = styleID(t, list);
  EXPECT_EQ(t.get(id).Width.v, 10);
  EXPECT_EQ(t.get(id).Height.v, 5);
  ASSERT_NE(subAt(t.get(id), 128), nullptr);
  EXPECT_EQ(styleID(t, list), id);
  // with: later options win over the entry's own units, the rest stay.
  const styleattr::Attr over[] = {style::Width(30)};
  const uint32_t w = with(t, id, over);
  EXPECT_EQ(t.get(w).Width.v, 30);
  EXPECT_EQ(t.get(w).Height.v, 5);
  EXPECT_EQ(t.get(id).Width.v, 10);
  // resolveAttrs interns nothing; resolved needs no table and decodes the same.
  const size_t entries = t.entries();
  const styleattr::Attr fresh[] = {style::Width(77), style::Hover(style::Height(2))};
  const cstyle r = resolveAttrs(t, fresh);
  EXPECT_EQ(t.entries(), entries);
  EXPECT_EQ(r.Width.v, 77);
  const styleattr::Compiled c = resolved(fresh);
  EXPECT_EQ(typed(c.r).Width.v, 77);
  ASSERT_NE(subAt(typed(c.r), 128), nullptr);
  EXPECT_EQ(subAt(typed(c.r), 128)->Height.v, 2);
}

TEST(BundleIDs, AreRememberedPerTable) {
  const styleattr::Attr of = style::Of(style::Width(8), style::Height(9));
  const auto* b = static_cast<const styleattr::Bundle*>(of.p.get());
  styleTable one, two;
  const uint32_t a = bundleID(one, *b);
  EXPECT_EQ(b->Cache.load() >> 32, static_cast<uint32_t>(one.serial()));
  EXPECT_EQ(bundleID(one, *b), a);
  // Another window gets an id of its own table, never the first one's.
  const uint32_t c = bundleID(two, *b);
  EXPECT_EQ(two.get(c).Width.v, 8);
  EXPECT_EQ(b->Cache.load() >> 32, static_cast<uint32_t>(two.serial()));
  EXPECT_EQ(bundleID(one, *b), a);
  const styleattr::Attr single[] = {of};
  EXPECT_EQ(styleID(one, single), a);
}

TEST(ApplyStyle, BaseStyleFromConstants) {
  Window w;
  auto sig = reactive::NewSignal(style::Length(3));
  Element a;
  std::string error;
  w.e.mount([&] {
    a = Box().baseStyle({style::Width(50)}).Style({style::Height(4)});
    try {
      Box().baseStyle({style::Width(sig)});
    } catch (const Misuse& m) {
      error = m.what();
    }
  });
  EXPECT_EQ(w.Of(a).Width.v, 50);
  EXPECT_EQ(w.Of(a).Height.v, 4);
  EXPECT_EQ(error, "ui: s.Width given a function, signal or memo in a style that is constant");
}

TEST(ApplyStyle, DynamicAlternatesTwoEntries) {
  Window w;
  auto n = reactive::NewSignal(1);
  // A new bundle per value, as a Dynamic that builds its options does.
  Element a;
  w.e.mount([&] {
    a = Box().Style({style::Dynamic([&] { return style::Of(style::Width(static_cast<float>(n.Get())), style::Height(1)); })});
  });
  std::vector<uint32_t> shown;
  for (int v = 1; v <= 4; v++) {
    if (v > 1) n.Set(v);
    EXPECT_EQ(w.Of(a).Width.v, v);
    EXPECT_EQ(w.e.styles.stateOf(w.e.n(a.id).app), kOwned) << v;
    shown.push_back(w.e.n(a.id).app);
  }
  // Two entries in turn; the one shown is never the one rewritten next.
  for (size_t i = 1; i < shown.size(); i++) EXPECT_NE(shown[i], shown[i - 1]);
  EXPECT_EQ(shown[2] & kStyleIndexMask, shown[0] & kStyleIndexMask);
  EXPECT_NE(shown[2], shown[0]);  // a new generation
  EXPECT_FALSE(w.e.styles.valid(shown[0]));
  EXPECT_TRUE(w.e.styles.valid(shown[3]));
}

TEST(ApplyStyle, DynamicInternsABundleSeenTwice) {
  Window w;
  const styleattr::Attr wide = style::Of(style::Width(90), style::Height(1));
  const styleattr::Attr narrow = style::Of(style::Width(10), style::Height(1));
  auto pick = reactive::NewSignal(true);
  Element a;
  w.e.mount([&] { a = Box().Style({style::Dynamic([&] { return pick.Get() ? wide : narrow; })}); });
  EXPECT_EQ(w.e.styles.stateOf(w.e.n(a.id).app), kOwned);  // first sight: a slot entry
  pick.Set(false);
  pick.Set(true);
  EXPECT_EQ(w.Of(a).Width.v, 90);
  EXPECT_NE(w.e.styles.stateOf(w.e.n(a.id).app), kOwned);  // second sight: interned
  const auto* b = static_cast<const styleattr::Bundle*>(wide.p.get());
  EXPECT_EQ(b->Cache.load() >> 32, static_cast<uint32_t>(w.e.styles.serial()));
  // A Dynamic of a plain option follows it too.
  auto width = reactive::NewSignal(5);
  Element c;
  in(w.e.ctx, w.e.root, 0, [&] {
    c = Box().Style({style::Dynamic([&] { return style::Width(static_cast<float>(width.Get())); })});
  });
  EXPECT_EQ(w.Of(c).Width.v, 5);
  width.Set(6);
  EXPECT_EQ(w.Of(c).Width.v, 6);
}

// A Dynamic given while it was the node's only layer, then more layers: the
// entry it showed stays the node's merged style for a while, and a later value
// must still reach layout.
TEST(ApplyStyle, DynamicFollowsItsValueAfterMoreLayers) {
  Window w;
  auto width = reactive::NewSignal(10);
  auto off = reactive::NewSignal(false);
  Element a;
  w.e.mount([&] {
    a = Box().Style(
        {style::Dynamic([&] { return style::Of(style::Width(static_cast<float>(width.Get())), style::Height(5)); })});
    a.Style({style::When(off, style::Height(3))});
  });
  ASSERT_EQ(w.e.n(a.id).styled, 3);
  w.e.frame(w.host.now());
  EXPECT_EQ(w.e.absRect(a.id).W, 10);
  for (int v : {40, 50, 40}) {
    width.Set(v);
    w.e.frame(w.host.now());
    EXPECT_EQ(w.e.absRect(a.id).W, v);
  }
}

}  // namespace
}  // namespace vesk::ui
