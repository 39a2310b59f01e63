#include "framework/ui/element.h"

#include <cmath>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

std::string raised(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Misuse& m) {
    return m.what();
  }
  return "";
}

struct Window {
  testing::TestHost host;
  std::unique_ptr<engine> e = std::make_unique<engine>(&host);
  void Mount(const std::function<void()>& view) { e->mount(view); }
};

TEST(Element, BuildingOutsideAViewFails) {
  Window w;
  const std::string tail = " made outside a view: make elements in a view, Show, For or Dynamic";
  EXPECT_EQ(raised([] { Box(); }), "ui.Box" + tail);
  EXPECT_EQ(raised([&] { w.e->handle([] { Row(); }); }), "ui.Row" + tail);
  w.Mount([&] {
    Element t(w.e.get(), [&] {
      nodeID id = w.e->alloc(kText);
      w.e->insert(w.e->root, id, 0);
      return id;
    }());
    EXPECT_EQ(raised([&] { t.Children([] { Box(); }); }),
              "ui: elements go inside a RichText, not a Text: ui.RichText(func() { ... })");
  });
  EXPECT_EQ(contextDepth(), 0u);
}

TEST(Element, ChildrenBuildInOrder) {
  Window w;
  Element a, b, c;
  w.Mount([&] {
    a = Column().Children([&] {
      b = Box();
      c = Row();
    });
  });
  const engine& e = *w.e;
  EXPECT_EQ(e.n(e.root).first, a.node());
  EXPECT_EQ(e.n(a.id).first, b.id);
  EXPECT_EQ(e.n(b.id).next, c.id);
  EXPECT_NE(e.n(c.id).base, 0u);
  EXPECT_EQ(e.n(c.id).base, e.styles.rowBase);
  // A sweep forgets the row style; the next Row interns it again.
  w.e->styles.sweep([](const styleTable::MarkFn&) {});
  EXPECT_EQ(w.e->styles.rowBase, 0u);
  Element d;
  w.e->ctx.parent = 0;
  in(w.e->ctx, w.e->root, 0, [&] { d = Row(); });
  EXPECT_NE(w.e->styles.rowBase, 0u);
  EXPECT_EQ(e.n(d.id).base, w.e->styles.rowBase);
}

TEST(Element, StaleElementsDoNothing) {
  Window w;
  Element a, b;
  w.Mount([&] { a = Box().Children([&] { b = Box(); }); });
  w.e->remove(a.id);
  EXPECT_EQ(a.node(), 0u);
  EXPECT_EQ(b.OnClick([] {}).Label("x").Hidden(true).Focus().node(), 0u);
  w.e->recycle();
  Element fresh;
  w.e->ctx.parent = 0;
  in(w.e->ctx, w.e->root, 0, [&] { fresh = Box(); });
  EXPECT_EQ(fresh.id, a.id);
  EXPECT_EQ(a.node(), 0u);
  EXPECT_EQ(fresh.node(), a.id);
  // After the engine goes, handles and posted closures find nothing.
  Context ctx = w.e->ctx;
  int ran = 0;
  Post(ctx, [&] { ran++; });
  w.e.reset();
  EXPECT_EQ(fresh.node(), 0u);
  EXPECT_EQ(fresh.Bounds().W, 0);
  std::thread([&] { w.host.post([] {}); }).join();
  w.host.drain();
  EXPECT_EQ(ran, 0);
}

TEST(Element, PostRunsAsAnEventHandler) {
  Window w;
  Context ctx = w.e->ctx;
  engine* seen = nullptr;
  std::thread([&] { Post(ctx, [&] { seen = currentContext()->e; }); }).join();
  EXPECT_EQ(w.host.drain(), 1);
  EXPECT_EQ(seen, w.e.get());
  EXPECT_EQ(currentContext()->e, nullptr);
}

// A worker may still hold the context of a window that closed: its post finds
// nothing and never reaches into the freed engine.
TEST(Element, PostAfterTheEngineWentDoesNothing) {
  Window w;
  Context ctx = w.e->ctx;
  w.e.reset();
  std::thread([&] { Post(ctx, [] { ADD_FAILURE() << "ran for a closed engine"; }); }).join();
  EXPECT_EQ(w.host.drain(), 0);
  // A new engine in the freed slot does not take the old context's closures.
  w.e = std::make_unique<engine>(&w.host);
  ASSERT_EQ(w.e->ctx.slot, ctx.slot);
  Post(ctx, [] { ADD_FAILURE() << "ran for a closed engine"; });
  EXPECT_EQ(w.host.drain(), 0);
  int ran = 0;
  Post(w.e->ctx, [&] { ran++; });
  EXPECT_EQ(w.host.drain(), 1);
  EXPECT_EQ(ran, 1);
}

TEST(Element, KeyHandlersChainLatestFirst) {
  Window w;
  std::vector<std::string> calls;
  Element a;
  w.Mount([&] {
    a = Box()
            .OnKey([&](const KeyEvent&) {
              calls.push_back("first");
              return false;
            })
            .OnKey([&](const KeyEvent& k) {
              calls.push_back("second");
              return k.Key == 13;
            });
  });
  auto& fn = w.e->x(a.id).onKey;
  KeyEvent key;
  key.Key = 50;
  EXPECT_FALSE(fn(key));
  key.Key = 13;
  EXPECT_TRUE(fn(key));
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "first", "second"}));
  std::vector<int> order;
  Element p;
  w.e->ctx.parent = 0;
  in(w.e->ctx, w.e->root, 0, [&] {
    p = Box().OnPointer([&](const PointerEvent&) { order.push_back(1); })
            .OnPointer([&](const PointerEvent&) { order.push_back(2); })
            .OnPointer(nullptr);
  });
  w.e->x(p.id).onPointer(PointerEvent{});
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_TRUE(w.e->n(p.id).flags & kPointerTarget);
}

TEST(Element, LaterLabelSupersedesABinding) {
  Window w;
  auto name = reactive::NewSignal(std::string("one"));
  Element a;
  w.Mount([&] { a = Box().Label([name] { return name.Get(); }); });
  EXPECT_EQ(w.e->x(a.id).label, "one");
  name.Set("two");
  EXPECT_EQ(w.e->x(a.id).label, "two");
  a.Label("fixed");
  name.Set("three");
  EXPECT_EQ(w.e->x(a.id).label, "fixed");
  EXPECT_TRUE(w.e->x(a.id).named);
  // Labels are stored as given, whatever bytes a server sent.
  a.Label(std::string("\xff\0x", 3));
  EXPECT_EQ(w.e->x(a.id).label.size(), 3u);
}

TEST(Element, HiddenAndDisabledMoveFocusAndPress) {
  struct Case {
    const char* name;
    bool scope_inside;  // the remembered scope node lies inside the hidden element
    bool disable;
    nodeID want;        // 0: cleared, 1: the scope node
  };
  const Case kCases[] = {
      {"hide, scope outside", false, false, 1},
      {"hide, scope inside", true, false, 0},
      {"disable, scope outside", false, true, 1},
  };
  for (const auto& c : kCases) {
    Window w;
    Element outer, inner, other;
    auto flag = reactive::NewSignal(false);
    w.Mount([&] {
      outer = Box().Children([&] { inner = Box(); });
      other = Box();
      if (c.disable) {
        outer.Disabled(flag);
      } else {
        outer.Hidden([flag] { return flag.Get(); });
      }
    });
    engine& e = *w.e;
    nodeID scope = c.scope_inside ? inner.id : other.id;
    e.scopeFocus = scope;
    e.scopeFocusGen = e.n(scope).gen;
    inner.Focus();
    e.pressed = inner.id;
    flag.Set(true);
    EXPECT_EQ(e.focused, c.want ? scope : 0u) << c.name;
    if (c.disable) {
      EXPECT_EQ(e.pressed, 0u) << c.name;
      EXPECT_TRUE(e.n(inner.id).state & kDisabled) << c.name;
    } else {
      EXPECT_TRUE(e.n(outer.id).flags & kHidden) << c.name;
    }
  }
}

TEST(Element, FocusOptions) {
  Window w;
  Element a, b;
  w.Mount([&] {
    a = Box();
    b = Box();
  });
  EXPECT_EQ(raised([&] { a.Focus(FocusOptions{}, FocusOptions{}); }),
            "ui: Focus takes at most one FocusOptions");
  FocusOptions quiet;
  quiet.PreventScroll = true;
  a.Focus(quiet);
  EXPECT_EQ(w.e->focused, a.id);
  EXPECT_FALSE(w.e->revealFocus);
  FocusOptions ring;
  ring.FocusVisible = true;
  b.Focus(ring);
  EXPECT_TRUE(w.e->revealFocus);
  EXPECT_TRUE(w.e->focusVisible);
  EXPECT_TRUE(w.e->n(b.id).state & kFocused);
  EXPECT_FALSE(w.e->n(a.id).state & kFocused);
}

TEST(Element, CheckedFollowsItsSource) {
  Window w;
  auto on = reactive::NewSignal(false);
  Element a;
  w.Mount([&] { a = Box().Checked(on); });
  EXPECT_FALSE(w.e->n(a.id).state & kChecked);
  on.Set(true);
  EXPECT_TRUE(w.e->n(a.id).state & kChecked);
}

TEST(Element, SetByUser) {
  Window w;
  int changes = 0;
  nodeID id = w.e->alloc(kBox);
  w.e->onChange[id] = [&] { changes++; };
  auto f = reactive::NewSignal(1.5);
  setByUser(f, *w.e, id, 1.5);
  EXPECT_EQ(changes, 0);
  setByUser(f, *w.e, id, std::nan(""));
  setByUser(f, *w.e, id, std::nan(""));
  EXPECT_EQ(changes, 2);
  auto s = reactive::NewSignal(std::string("a"));
  setByUser(s, *w.e, id, "a");
  setByUser(s, *w.e, id, "b");
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(s.Peek(), "b");
}

TEST(Element, Conversions) {
  struct Case {
    std::any v;
    double want;
  };
  const Case kCases[] = {
      {int16_t(-3), -3}, {int64_t(7), 7}, {2.5f, 2.5}, {1.25, 1.25}, {3u, 0}, {uint8_t(4), 0},
      {std::string("9"), 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(anyFloat(c.v), c.want) << c.v.type().name();
  EXPECT_EQ(anyString(std::string("x")), "x");
  EXPECT_EQ(anyString(std::any{}), "<invalid Value>");
  EXPECT_TRUE(anyString(3).starts_with("<"));
  EXPECT_TRUE(anyBool(true));
  EXPECT_THROW(anyBool(1), Misuse);
}

}  // namespace
}  // namespace vesk::ui
