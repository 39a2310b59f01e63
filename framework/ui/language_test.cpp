/*
 * Checks two engine-wide settings on a test host. With language following off, mounting lists no
 * engine and leaves the translation hook empty. A direction change must dirty both the mounted
 * tree and a separate layer root and drop cached text, while setting the same direction again
 * changes nothing.
 */
#include "framework/ui/language.h"

#include <gtest/gtest.h>

#include "framework/ui/element.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

TEST(Language, SwitchOffListsNothing) {
  testing::TestHost host;
  engine e{&host};
  e.mount([] {});
  EXPECT_EQ(followedEngines(), 0u);
  EXPECT_FALSE(translationHook());
  e.stopLanguage();
}

TEST(Direction, FlipsMarkEveryTree) {
  testing::TestHost host;
  engine e{&host};
  Element a;
  nodeID text = 0;
  e.mount([&] {
    a = Box().Children([&] {
      text = e.alloc(kText);
      e.insert(currentContext()->parent, text, 0);
    });
  });
  // This root has no parent in the mounted tree, so a flip reaches it only through the layers
  // list.
  nodeID layerRoot = e.alloc(kBox);
  e.layers.push_back(layer{layerRoot});
  auto clean = [&] {
    for (node& n : e.nodes) n.dirty = 0;
    e.tcache[text].ok = true;
  };
  clean();
  uint32_t moved = e.moved;
  e.setDirection(false);  // unchanged: nothing
  EXPECT_EQ(e.n(a.id).dirty, 0u);
  e.setDirection(true);
  EXPECT_EQ(e.n(a.id).dirty & 0xF, 0x7u);  // access goes to accessDirty without a client
  EXPECT_EQ(e.n(layerRoot).dirty & 0x7, 0x7u);
  EXPECT_FALSE(e.tcache[text].ok);
  EXPECT_EQ(e.moved, moved + 2);
  // The text-style generation skips 0 on wrap-around.
  e.textStyleGen = 0xFFFFFFFF;
  e.setDirection(false);
  EXPECT_NE(e.textStyleGen, 0u);
}

}  // namespace
}  // namespace vesk::ui
