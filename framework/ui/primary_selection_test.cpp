// The primary selection on a real engine with the headless host's in-memory
// surface: who owns the published text, middle-click paste with its focus
// rules, and the window that has no primary selection at all.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "framework/style/options.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/text_input.h"
#include "framework/ui/widget.h"

namespace vesk::ui {
namespace {

namespace ek = platform::event_kind;
using Strings = std::vector<std::string>;

// The text is the marked text of a composition still in progress.
platform::SurfaceEvent CompEv(const std::string& t) {
  platform::SurfaceEvent ev = testing::Ev(ek::kComposition);
  ev.Text = t;
  return ev;
}

// A window with two plain inputs, a password input and a button in one column, so a test can move
// focus between editors and to something that is not an editor. The signals hold the values the
// inputs edit, which lets a test read the result of a paste without asking the editor.
struct PrimaryWin : testing::Win {
  reactive::Signal<std::string> a = reactive::NewSignal<std::string>("one two");
  reactive::Signal<std::string> b = reactive::NewSignal<std::string>("three");
  reactive::Signal<std::string> c = reactive::NewSignal<std::string>("hidden");
  TextInputElement ia, ib, pw;
  Element btn;

  // With primary false the host offers no primary selection surface, which is the case the engine
  // must treat as a no-op.
  explicit PrimaryWin(bool primary = true) : Win(400, 300) {
    host.primaryOn = primary;
    e.mount([&] {
      Column().Children([&] {
        ia = TextInputBase(a);
        ia.Style({style::Width(200), style::Height(20)});
        ib = TextInputBase(b);
        ib.Style({style::Width(200), style::Height(20)});
        pw = TextInputBase(c).Password(true);
        pw.Style({style::Width(200), style::Height(20)});
        btn = ButtonBase();
        btn.Style({style::Width(50), style::Height(20)});
      });
    });
    // The first frame comes before any press, since Press takes its point from the elements'
    // boxes.
    Frame();
  }
  void Frame() {
    host.advance(std::chrono::milliseconds(16));
    e.frame(host.now());
  }
  // A press at the middle of |el|'s left part.
  bool Press(Element el, int64_t button, float dx = 2) {
    const scene::Rect r = e.absRect(el.id);
    const bool used = e.event(testing::Down(r.X + dx, r.Y + r.H / 2, button));
    e.event(testing::Up(r.X + dx, r.Y + r.H / 2, button));
    // Reports whether the press was used; the release is sent in either case so that no button
    // stays down.
    return used;
  }
};

TEST(PrimarySelection, WhoOwnsThePublishedText) {
  struct Case {
    const char* name;
    std::function<void(PrimaryWin&)> play;
    Strings want;
  };
  const Case kCases[] = {
      {"a selected word is published",
       [](PrimaryWin& w) {
         w.e.setFocus(w.ia.id);
         w.ia.ed->select(0, 3);
         w.Frame();
       },
       {"one"}},
      {"no selection afterwards in the same input clears it",
       [](PrimaryWin& w) {
         w.e.setFocus(w.ia.id);
         w.ia.ed->select(0, 3);
         w.Frame();
         // An empty selection from the input that owns the published text is published as an empty
         // string, so the owner clears its own word.
         w.ia.ed->select(3, 3);
         w.Frame();
       },
       {"one", ""}},
      {"another input with no selection leaves the word",
       [](PrimaryWin& w) {
         w.e.setFocus(w.ia.id);
         w.ia.ed->select(0, 3);
         w.Frame();
         // The second input has nothing selected. Its empty text comes from a different source
         // than the published one, so publishPrimary drops it and "one" stays.
         w.e.setFocus(w.ib.id);
         w.Frame();
         w.Frame();
       },
       {"one"}},
      {"a selection in another input replaces it",
       [](PrimaryWin& w) {
         w.e.setFocus(w.ia.id);
         w.ia.ed->select(0, 3);
         w.Frame();
         w.e.setFocus(w.ib.id);
         w.ib.ed->select(0, 5);
         w.Frame();
       },
       {"one", "three"}},
      {"the same selection is not published twice",
       [](PrimaryWin& w) {
         w.e.setFocus(w.ia.id);
         w.ia.ed->select(4, 7);
         w.Frame();
         // With the state stale the key comparison no longer stops the update, so it is the
         // comparison of source and text in publishPrimary that prevents a second "two".
         w.e.event(testing::KeyUp(platform::key::kA));  // marks the state stale
         w.Frame();
       },
       {"two"}},
      {"a password input never publishes",
       [](PrimaryWin& w) {
         w.e.setFocus(w.pw.id);
         w.pw.ed->select(0, 6);
         w.Frame();
       },
       {}},
      {"a composition publishes nothing until it ends",
       [](PrimaryWin& w) {
         w.e.setFocus(w.ia.id);
         w.ia.ed->select(0, 3);
         w.Frame();
         // The marking replaces "one"; the word selected meanwhile is not
         // published while the composition lasts.
         w.e.event(CompEv("ka"));
         w.ia.ed->select(1, 4);
         w.Frame();
         w.e.setFocus(w.btn.id);  // drops the marked text
         w.e.setFocus(w.ia.id);
         w.ia.ed->select(2, 4);
         w.Frame();
       },
       {"one", "", "wo"}},
  };
  for (const Case& c : kCases) {
    // A new window for each case, because primaryPublished collects everything published since the
    // window was made.
    PrimaryWin w;
    c.play(w);
    EXPECT_EQ(w.host.primaryPublished, c.want) << c.name;
  }
}

TEST(PrimarySelection, MiddleClickPaste) {
  struct Case {
    const char* name;
    std::string primary;
    std::function<void(PrimaryWin&)> setup;
    std::function<Element(PrimaryWin&)> target;
    std::string wantA;
    bool wantFocusA;
  };
  auto onA = [](PrimaryWin& w) { return Element(w.ia); };
  // Press lands 2 units from the left edge, ahead of the first letter, so pasted text comes before
  // "one two". The cases that refuse the paste also expect the input not to be focused. In the
  // line break case "\r\n" counts as one break and gives a single space.
  const Case kCases[] = {
      {"pastes at the pressed point and takes the focus", "XY", [](PrimaryWin& w) { w.e.setFocus(w.btn.id); },
       onA, "XYone two", true},
      {"an empty primary selection is not consumed and moves no focus", "",
       [](PrimaryWin& w) { w.e.setFocus(w.btn.id); }, onA, "one two", false},
      {"a read-only input takes nothing", "XY",
       [](PrimaryWin& w) {
         w.ia.ed->readOnly = true;
         w.e.setFocus(w.btn.id);
       },
       onA, "one two", false},
      {"line breaks become spaces in a single-line input", "a\r\nb", [](PrimaryWin&) {}, onA, "a bone two", true},
      {"invalid bytes are pasted as the editor takes them", "\xFF" "b", [](PrimaryWin&) {}, onA,
       "\xFF" "bone two", true},
      {"a press on a button is left alone", "XY", [](PrimaryWin&) {},
       [](PrimaryWin& w) { return w.btn; }, "one two", false},
  };
  for (const Case& c : kCases) {
    PrimaryWin w;
    c.setup(w);
    w.host.primaryText = c.primary;
    // Button 2 is the middle button.
    w.Press(c.target(w), 2);
    EXPECT_EQ(w.a.Peek(), c.wantA) << c.name;
    EXPECT_EQ(w.e.focused == w.ia.id, c.wantFocusA) << c.name;
  }
}

TEST(PrimarySelection, APasteInsideANoFocusLayerKeepsTheFocus) {
  testing::Win w;
  reactive::Signal<std::string> v = reactive::NewSignal<std::string>("");
  Element btn;
  w.e.mount([&] {
    btn = ButtonBase();
    btn.Style({style::Width(50), style::Height(20)});
  });
  w.e.frame(w.host.now());
  // The button holds the focus beforehand, so a paste that moved it into the layer's input would
  // show at the end.
  w.e.setFocus(btn.id);
  layer l;
  // pastePrimary climbs from the input to its root and looks for an open layer with that root.
  // This flag on the layer makes it skip setFocus, though the text is still inserted.
  l.flags = kLayerNoFocusOnPress;
  TextInputElement in;
  w.e.pushLayer(l, [&](Element root) {
    root.Children([&] {
      in = TextInputBase(v);
      in.Style({style::Width(200), style::Height(20)});
    });
  });
  // The layer was pushed after the first frame, so another one runs before the input's box is
  // read.
  w.host.advance(std::chrono::milliseconds(16));
  w.e.frame(w.host.now());
  w.host.primaryText = "pasted";
  const scene::Rect r = w.e.absRect(in.id);
  w.e.event(testing::Down(r.X + 2, r.Y + 5, 2));
  EXPECT_EQ(v.Peek(), "pasted");
  EXPECT_EQ(w.e.focused, btn.id);
}

TEST(PrimarySelection, WithoutTheCapabilityNothingHappens) {
  // Selecting, publishing and pasting are all tried here; primarySelection() returns null, so each
  // stops before it reaches the host.
  PrimaryWin w(false);
  w.e.setFocus(w.ia.id);
  w.ia.ed->select(0, 3);
  w.Frame();
  w.host.primaryText = "XY";
  w.e.setFocus(w.btn.id);
  w.Press(w.ia, 2);
  EXPECT_TRUE(w.host.primaryPublished.empty());
  // Zero reads shows that the paste gave up before asking for the text, not that it found the text
  // empty.
  EXPECT_EQ(w.host.primaryReads, 0);
  EXPECT_EQ(w.a.Peek(), "one two");
}

TEST(PrimarySelection, AHugeTextIsPastedInOnePass) {
  PrimaryWin w;
  // 8 << 20 is 8388608 bytes, and the 5 added below are those of "three", which must survive the
  // paste.
  w.host.primaryText = std::string(8 << 20, 'z');
  w.Press(w.ib, 2, 0);
  EXPECT_EQ(w.b.Peek().size(), (8u << 20) + 5);
  EXPECT_EQ(w.host.primaryReads, 1);
}

}  // namespace
}  // namespace vesk::ui
