// The provider over a real UI engine: a headless window's surface hands the
// engine's accessibility trees to the provider, and the provider's actions go
// back to the engine through the window's content connection.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "framework/internal/platform/headless/headless.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/internal/windows/uia_testing.h"
#include "framework/ui/button.h"
#include "framework/ui/window_host.h"

namespace {
// Counts allocations of the whole test binary while counting is on.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocs{0};
}  // namespace

// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace vesk::windows {
namespace {

namespace p = platform;
namespace k = platform::event_kind;
using testing::Client;
using testing::Name;
using testing::Show;

// A headless window whose content is a real engine with |view|.
struct Hosted {
  explicit Hosted(std::function<void()> view) {
    backend = p::headless::Backend::New();
    p::WindowOptions o;
    o.Width = 300;
    o.Height = 200;
    o.Surface = true;
    window = std::move(*backend->NewWindow(o, nullptr));
    surf = dynamic_cast<p::headless::HeadlessSurface*>(window->Surface());
    conn = std::make_shared<surface::Conn>();
    conn->Surface = surf;
    conn->Post = [this](std::function<void()> fn) { posts.push_back(std::move(fn)); };
    surf->on_access = [this](const p::AccessTree* t) { client.provider->updateAccessibility(t); };
    client.deliver = [this](const p::SurfaceEvent& e) { return conn->Event ? conn->Event(e) : false; };
    wh = ui::attachContent(conn, std::move(view));
    Frame();
  }
  ~Hosted() {
    client.Destroy();
    surf->on_access = nullptr;
    if (conn->Detach) conn->Detach();
  }
  void Drain() {
    for (int i = 0; i < 1000 && !posts.empty(); i++) {
      auto fn = std::move(posts.front());
      posts.pop_front();
      fn();
    }
  }
  void Frame() {
    Drain();
    p::SurfaceEvent ev;
    ev.Kind = k::kFrame;
    conn->Event(ev);
    Drain();
  }
  // The first element whose Name is |label|.
  uiaRef<uiaElement> Named(const std::string& label) {
    for (uiaElement* e : client.Tree()->order) {
      if (e->n.Label == label) return uiaRef<uiaElement>(e);
    }
    return {};
  }

  std::unique_ptr<p::headless::Backend> backend;
  std::unique_ptr<p::Window> window;
  p::headless::HeadlessSurface* surf = nullptr;
  std::shared_ptr<surface::Conn> conn;
  std::shared_ptr<ui::windowHost> wh;
  std::deque<std::function<void()>> posts;
  Client client;
};

TEST(UiaEngine, FirstRequestAnswersWithTheEngineTree) {
  int clicks = 0;
  Hosted h([&clicks] {
    ui::Button("Play").OnClick([&clicks] { clicks++; });
    ui::Button("Stop");
  });
  EXPECT_EQ(h.surf->access_updates, 0);  // nothing until a client asks
  uiaRef<uiaElement> root = h.client.Root();
  ASSERT_GE(h.surf->access_updates, 1);
  EXPECT_TRUE(h.client.log.empty());
  uiaRef<uiaElement> play = h.Named("Play");
  ASSERT_TRUE(play);
  EXPECT_EQ(Show(h.client.Prop(play, 30003)), "50000");
  EXPECT_EQ(Show(h.client.Prop(play, 30024)), "\"Vesk\"");
  int slot = -1;
  play->patternSlot(10000, &slot);
  EXPECT_EQ(slot, uia_slot::kInvoke);
  // Invoke travels to the engine as an action and runs the click handler.
  EXPECT_EQ(play->invoke(), kS_OK);
  EXPECT_EQ(clicks, 1);
}

TEST(UiaEngine, ActionsComeBackAsTheNextTree) {
  reactive::Signal<std::string> label = reactive::NewSignal(std::string("Off"));
  Hosted h([&label] {
    ui::Button("").Label(label).OnClick([&label] { label.Set(label.Get() == "Off" ? "On" : "Off"); });
  });
  h.client.Root();
  uiaRef<uiaElement> b = h.Named("Off");
  ASSERT_TRUE(b);
  h.client.TakeLog();
  ASSERT_EQ(b->invoke(), kS_OK);
  for (int i = 0; i < 5 && b->n.Label != "On"; i++) h.Frame();
  EXPECT_EQ(b->n.Label, "On");
  EXPECT_FALSE(b->dead);
  bool named = false;
  for (const auto& line : h.client.TakeLog()) named |= line.find("30005 \"Off\" \"On\"") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST(UiaEngine, ClosingTheWindowInsideAnAction) {
  Hosted* self = nullptr;
  Hosted h([&self] { ui::Button("Close").OnClick([&self] { self->client.Destroy(); }); });
  self = &h;
  h.client.Root();
  uiaRef<uiaElement> b = h.Named("Close");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->invoke(), kS_OK);
  EXPECT_TRUE(b->dead);
  EXPECT_EQ(b->invoke(), kUIA_E_ELEMENTNOTAVAILABLE);
}

p::AccessTree Big(size_t count, int version) {
  p::AccessTree t;
  t.Nodes.resize(count);
  for (size_t i = 0; i < count; i++) {
    auto& n = t.Nodes[i];
    n.ID = i + 1;
    n.Parent = i == 0 ? -1 : static_cast<int64_t>((i - 1) / 8);
    n.Role = p::RoleButton;
    n.Label.assign(1, version ? 'b' : 'a');
    n.Bounds = {static_cast<float>(i), 0, 1, 1};
  }
  return t;
}

// The same-shape update of a large tree allocates nothing beyond the node
// copies (short labels, no lists: none); with no client listening the sink is
// never called.
TEST(UiaEngine, SameShapeUpdatesCostNoAllocations) {
  for (bool listening : {false, true}) {
    SCOPED_TRACE(listening);
    Client c;
    p::AccessTree first = Big(10000, 0), second = Big(10000, 0), third = Big(10000, 1);
    c.deliver = [&](const p::SurfaceEvent&) {
      c.Update(first);
      return true;
    };
    c.Root();
    c.listeningOn = listening;
    // One update to warm the reusable buffers.
    c.Update(second);
    g_allocs = 0;
    g_counting = true;
    c.Update(second);
    g_counting = false;
    EXPECT_EQ(g_allocs.load(), 0);
    if (!listening) {
      c.Update(third);
      EXPECT_EQ(c.sinkCalls, 0);
    } else {
      c.Update(third);
      EXPECT_EQ(c.sinkCalls, 10000);
    }
  }
}

}  // namespace
}  // namespace vesk::windows
