// Text inputs on a real engine (headless host, virtual clock, the hermetic
// fonts): what the platform's input method is told as focus, window focus,
// typing and zoom change, text and composition events, password mode and the
// accessible description.
#include "framework/ui/text_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/style/options.h"
#include "framework/ui/editor_node.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/regions.h"
#include "framework/ui/widget.h"

namespace vesk::ui {
namespace {

namespace ek = platform::event_kind;
namespace key = platform::key;
using testing::Ev;
using testing::KeyDown;

// By default the text goes in at the selection. With |replace| set, |from| and |to| give the
// positions to overwrite, and the tests pass them reversed or out of range on purpose.
platform::SurfaceEvent TextEv(const std::string& t, bool replace = false, int64_t from = 0, int64_t to = 0) {
  platform::SurfaceEvent ev = Ev(ek::kTextInput);
  ev.Text = t;
  ev.Replace = replace;
  ev.From = from;
  ev.To = to;
  return ev;
}

// An empty |t| is how the tests end a composition; |caret| is a position inside the marked text.
platform::SurfaceEvent CompEv(const std::string& t, int64_t caret = 0) {
  platform::SurfaceEvent ev = Ev(ek::kComposition);
  ev.Text = t;
  ev.Caret = caret;
  return ev;
}

// Two inputs and a button in a column.
struct InputsWin : testing::Win {
  reactive::Signal<std::string> a = reactive::NewSignal<std::string>("hello");
  reactive::Signal<std::string> b = reactive::NewSignal<std::string>("ab");
  // Starts false, so the second input begins as a plain one and a test picks the moment it turns
  // secret.
  reactive::Signal<bool> secret = reactive::NewSignal(false);
  TextInputElement ia, ib;
  Element btn;
  // Taken once after the first frame. Brief compares them by address and does not dereference
  // them, so they may outlast their inputs.
  platform::TextInputClient *ca = nullptr, *cb = nullptr;

  InputsWin() : Win(400, 300) {
    e.mount([&] {
      Column().Children([&] {
        ia = TextInputBase(a);
        ia.Style({style::Width(200), style::Height(20)});
        ib = TextInputBase(b).Password(secret);
        ib.Style({style::Width(200), style::Height(20)});
        btn = ButtonBase();
        btn.Style({style::Width(50), style::Height(20)});
      });
    });
    // The inputs are laid out once before a test acts, so a caret told on focus already has a
    // place.
    Frame();
    ca = clientOf(ia);
    cb = clientOf(ib);
  }
  // Moves the virtual clock by 16 ms before the frame, so no test depends on real time.
  void Frame() {
    host.advance(std::chrono::milliseconds(16));
    e.frame(host.now());
  }
  // Returns what the engine reports as handled, which is not the same as whether the text changed.
  bool Send(const platform::SurfaceEvent& ev) { return e.event(ev); }
  platform::TextInputClient* clientOf(const TextInputElement& el) {
    // A node without an editor widget makes the cast null, and the answer is then a null client.
    auto* w = dynamic_cast<editorWidget*>(e.x(el.id).widget.get());
    return w ? w->client().get() : nullptr;
  }
  // A state in one line: which input's client, the text and selection, and
  // the traits that matter here.
  std::string Brief(const platform::TextInputState& s) {
    // An inactive state must carry neither text nor client. If it does, the string becomes "off
    // with content", which no case expects.
    if (!s.Active) return s.Text.empty() && !s.Client ? "off" : "off with content";
    // A null client prints "-", as in password mode; "?" stands for a client belonging to neither
    // input.
    std::string who = s.Client == nullptr ? "-" : s.Client == ca ? "A" : s.Client == cb ? "B" : "?";
    // "hello" with the caret at its end gives "A 'hello' 5-5". A caret rectangle without height
    // adds " no caret", so the expected strings also check that one was sent, in password mode
    // too.
    return who + " '" + s.Text + "' " + std::to_string(s.Start) + "-" + std::to_string(s.End) +
           (s.Traits.Secure ? " secure" : "") + (s.Caret.H > 0 ? "" : " no caret");
  }
  // The full history in order, so comparing it checks how many states were sent as well as what
  // they held.
  std::vector<std::string> Told() {
    std::vector<std::string> out;
    for (const auto& s : host.textInputs) out.push_back(Brief(s));
    return out;
  }
};

using Strings = std::vector<std::string>;

TEST(TextInputState, SequencesOfFocusAndTyping) {
  struct Case {
    const char* name;
    std::function<void(InputsWin&)> play;
    Strings want;
  };
  const Case kCases[] = {
      {"focus an input, then frames send nothing more",
       [](InputsWin& w) {
         // Focus tells the platform at once. The two frames after it find the same state and must
         // not repeat it.
         w.e.setFocus(w.ia.id);
         w.Frame();
         w.Frame();
       },
       {"A 'hello' 5-5"}},
      {"to a button: one empty state, then nothing",
       [](InputsWin& w) {
         w.e.setFocus(w.ia.id);
         w.e.setFocus(w.btn.id);
         w.Frame();
         w.Frame();
       },
       {"A 'hello' 5-5", "off"}},
      {"between inputs: the second is told without an empty state between",
       [](InputsWin& w) {
         w.e.setFocus(w.ia.id);
         // The list has two entries; an inactive state between the inputs would show up as a
         // third.
         w.e.setFocus(w.ib.id);
         w.Frame();
       },
       {"A 'hello' 5-5", "B 'ab' 2-2"}},
      {"window focus lost and regained: the whole state again",
       [](InputsWin& w) {
         w.e.setFocus(w.ia.id);
         w.Send(Ev(ek::kFocusLost));
         w.Frame();
         // The state now equals the first one told, yet it must be sent again because the platform
         // was told "off" since.
         w.Send(Ev(ek::kFocusGained));
         w.Frame();
       },
       {"A 'hello' 5-5", "off", "A 'hello' 5-5"}},
      {"typing: one new state per change",
       [](InputsWin& w) {
         w.e.setFocus(w.ia.id);
         // The key press adds no text of its own: together with the text event after it, "hello"
         // gains one x, not two.
         w.Send(KeyDown(key::Letter('x')));
         w.Send(TextEv("x"));
         w.Frame();
         w.Frame();
         w.Send(TextEv("y"));
         w.Frame();
       },
       {"A 'hello' 5-5", "A 'hellox' 6-6", "A 'helloxy' 7-7"}},
      {"a selection is sent relative to the text",
       [](InputsWin& w) {
         w.e.setFocus(w.ia.id);
         // The text stays the same and just the offsets differ, which is enough for a new state.
         w.ia.ed->select(1, 3);
         w.Frame();
       },
       {"A 'hello' 5-5", "A 'hello' 1-3"}},
      {"the focused input removed: the empty state",
       [](InputsWin& w) {
         w.e.setFocus(w.ia.id);
         // The removed input's client must go with it: a state still naming it would print as "off
         // with content".
         w.e.remove(w.ia.id);
         w.Frame();
         w.Frame();
       },
       {"A 'hello' 5-5", "off"}},
      {"nothing focused ever: nothing told",
       [](InputsWin& w) {
         w.e.setFocus(w.btn.id);
         // No input was active before, so losing and regaining window focus has nothing to
         // withdraw or restore.
         w.Send(Ev(ek::kFocusLost));
         w.Send(Ev(ek::kFocusGained));
         w.Frame();
       },
       {}},
      {"a read-only input is told as inactive, once",
       [](InputsWin& w) {
         // Set before focus, so no active state comes first. Unlike the focused button, a
         // read-only input does send one inactive state.
         w.ia.ed->readOnly = true;
         w.e.setFocus(w.ia.id);
         w.Frame();
         w.Frame();
       },
       {"off"}},
      {"password mode: secure, no text, no selection, no client",
       [](InputsWin& w) {
         w.secret.Set(true);
         w.e.setFocus(w.ib.id);
         // Both letters are selected, but the platform is told 0-0. Even the length of the text
         // stays hidden.
         w.ib.ed->select(0, 2);
         w.Frame();
       },
       {"- '' 0-0 secure"}},
      {"password mode turned on while focused",
       [](InputsWin& w) {
         w.e.setFocus(w.ib.id);
         // The input keeps focus, so the switch itself has to cause a new state, one that
         // withdraws the client and the text sent before.
         w.secret.Set(true);
         w.Frame();
       },
       {"B 'ab' 2-2", "- '' 0-0 secure"}},
  };
  for (const Case& c : kCases) {
    // A new window for each case, so its history starts empty.
    InputsWin w;
    c.play(w);
    EXPECT_EQ(w.Told(), c.want) << c.name;
  }
}

TEST(TextInputState, CaretFollowsTheZoomAndTheTypedText) {
  InputsWin w;
  w.e.setFocus(w.ia.id);
  // Exactly one state before any frame: the caret is worked out on focus, not at the next paint.
  ASSERT_EQ(w.host.textInputs.size(), 1u);
  const platform::RectF plain = w.host.textInputs[0].Caret;
  EXPECT_GT(plain.H, 0);
  w.Send(TextEv("x"));
  w.Frame();
  ASSERT_EQ(w.host.textInputs.size(), 2u);
  EXPECT_GT(w.host.textInputs[1].Caret.X, plain.X) << "the caret moved right with the typed letter";

  InputsWin z;
  // The zoom is set after the first frame and before focus, so the first state told must already
  // apply it. A caret 20 high at zoom 1 is told as 30 here.
  z.e.zoom = std::make_unique<zoomState>();
  z.e.zoom->z = 1.5f;
  z.e.setFocus(z.ia.id);
  ASSERT_EQ(z.host.textInputs.size(), 1u);
  const platform::RectF big = z.host.textInputs[0].Caret;
  EXPECT_DOUBLE_EQ(big.X, plain.X * 1.5);
  EXPECT_DOUBLE_EQ(big.Y, plain.Y * 1.5);
  EXPECT_DOUBLE_EQ(big.W, plain.W * 1.5);
  EXPECT_DOUBLE_EQ(big.H, plain.H * 1.5);
}

TEST(TextInputState, TheAdapterChangeStepTellsAtOnce) {
  InputsWin w;
  w.e.setFocus(w.ia.id);
  // The test edits through the client it was told about, the way an input method would.
  platform::TextInputClient* c = w.host.textInputs.back().Client;
  ASSERT_NE(c, nullptr);
  // Replaces all of "hello", positions 0 to 5; the caret lands after the new text, at 3.
  c->ReplaceText(platform::TextRange{0, 5}, "bye");
  ASSERT_EQ(w.host.textInputs.size(), 2u) << "told before any frame";
  EXPECT_EQ(w.Brief(w.host.textInputs[1]), "A 'bye' 3-3");
  // The edit has to reach the bound signal too, not just the editor's own state.
  EXPECT_EQ(w.a.Peek(), "bye");
}

// An edit through the adapter is told at once, with the caret where the next
// frame draws it: an input scrolled to its end scrolls further as text is
// added there, and the input method places its window by that caret.
TEST(TextInputState, TheAdapterChangeStepTellsTheScrolledCaret) {
  struct Case {
    const char* name;
    bool multi;
    std::string text, added;
  };
  const Case kCases[] = {
      {"a single line grows past its right edge", false, std::string(60, 'm'), "mmmmm"},
      {"a multi-line editor grows past its bottom", true, "one\ntwo\nthree\nfour\nfive", "\nsix\nseven"},
  };
  for (const Case& c : kCases) {
    testing::Win w;
    reactive::Signal<std::string> v = reactive::NewSignal<std::string>(std::string(c.text));
    Element box;
    textEdit* t = nullptr;
    w.e.mount([&] {
      box = Box();
      box.Style({style::Width(200), style::Height(40)});
      t = newTextEdit(*box.eng(), box.id, v, c.multi);
    });
    w.e.frame(w.host.now());
    const int64_t end = static_cast<int64_t>(c.text.size());
    // The caret goes to the end before focus and the next frame, so the editor is already scrolled
    // when the edit arrives.
    t->select(end, end);
    w.e.setFocus(box.id);
    w.host.advance(std::chrono::milliseconds(16));
    w.e.frame(w.host.now());
    ASSERT_FALSE(w.host.textInputs.empty()) << c.name;
    platform::TextInputClient* cl = w.host.textInputs.back().Client;
    ASSERT_NE(cl, nullptr) << c.name;
    cl->ReplaceText(platform::TextRange{end, end}, c.added);
    // If the count holds after the frame, |drawn| is the same entry as |atOnce|. The comparisons
    // of X and Y matter when the frame did send another state, and show how far off the first was.
    const size_t told = w.host.textInputs.size();
    const platform::RectF atOnce = w.host.textInputs.back().Caret;
    w.host.advance(std::chrono::milliseconds(16));
    w.e.frame(w.host.now());
    EXPECT_EQ(w.host.textInputs.size(), told) << c.name << ": the frame after the edit has nothing new to tell";
    const platform::RectF drawn = w.host.textInputs.back().Caret;
    EXPECT_DOUBLE_EQ(atOnce.X, drawn.X) << c.name;
    EXPECT_DOUBLE_EQ(atOnce.Y, drawn.Y) << c.name;
  }
}

// The input method may ask where text lies between a typed event and the
// frame that paints it, to place its candidate window by the new caret.
TEST(TextInputState, BoundsAskedRightAfterTypingFollowTheScroll) {
  InputsWin w;
  w.a.Set(std::string(60, 'm'));
  w.e.setFocus(w.ia.id);
  w.ia.ed->select(60, 60);
  w.Frame();
  platform::TextInputClient* c = w.host.textInputs.back().Client;
  ASSERT_NE(c, nullptr);
  w.Send(TextEv("mmmmm"));
  // An empty range at 65, which is 60 letters plus the five typed, asks for the place of the
  // caret. The frame has not run yet, so the answer must already include the new scroll.
  const platform::RectF atOnce = std::get<0>(c->BoundsForRange({65, 65}));
  w.Frame();
  const platform::RectF drawn = std::get<0>(c->BoundsForRange({65, 65}));
  EXPECT_DOUBLE_EQ(atOnce.X, drawn.X);
  EXPECT_DOUBLE_EQ(atOnce.X, w.host.textInputs.back().Caret.X) << "where the state puts the caret";
}

TEST(TextInputState, ARebuiltInputIsToldWithItsNewClient) {
  testing::Win w;
  reactive::Signal<std::string> v = reactive::NewSignal<std::string>("hello");
  auto gen = reactive::NewSignal(0);
  TextInputElement in;
  w.e.mount([&] {
    Dynamic([&] {
      // Reading |gen| here makes the block depend on it, so gen.Set(1) builds the input anew and
      // |in| then names the new element.
      gen.Get();
      in = TextInputBase(v);
      in.Style({style::Width(200), style::Height(20)});
    });
  });
  w.e.frame(w.host.now());
  w.e.setFocus(in.id, true);
  in.ed->select(1, 3);
  w.host.advance(std::chrono::milliseconds(16));
  w.e.frame(w.host.now());
  gen.Set(1);
  w.host.advance(std::chrono::milliseconds(16));
  w.e.frame(w.host.now());
  w.host.advance(std::chrono::milliseconds(16));
  w.e.frame(w.host.now());
  ASSERT_NE(in.id, 0u);
  EXPECT_EQ(w.e.focused, in.id) << "focus came back to the rebuilt input";
  // One state from focus, one from the selection and one from the rebuild. The last frame adds
  // none, and a drop to inactive would have made a fourth.
  ASSERT_EQ(w.host.textInputs.size(), 3u);
  const auto& told = w.host.textInputs;
  EXPECT_EQ(told[1].Start, 1);
  EXPECT_EQ(told[1].End, 3);
  EXPECT_TRUE(told[2].Active) << "never told inactive in between";
  EXPECT_NE(told[2].Client, told[1].Client) << "the new input's own client";
  EXPECT_EQ(told[2].Start, 1) << "the selection was carried over";
  EXPECT_EQ(told[2].End, 3);
}

TEST(TextInputState, AMultiLineEditorSendsOnlyTheCaretsParagraph) {
  testing::Win w;
  reactive::Signal<std::string> v = reactive::NewSignal<std::string>("one\ntwo\nthree four\nfive");
  Element box;
  textEdit* t = nullptr;
  w.e.mount([&] {
    box = Box();
    box.Style({style::Width(200), style::Height(200)});
    t = newTextEdit(*box.eng(), box.id, v, true);
  });
  w.e.frame(w.host.now());
  t->select(10, 14);  // "ree " in the third paragraph
  w.e.setFocus(box.id);
  ASSERT_EQ(w.host.textInputs.size(), 1u);
  // A reference into the host's list, read before the next frame adds a state to it.
  const platform::TextInputState& s = w.host.textInputs[0];
  EXPECT_EQ(s.Text, "three four");
  // The third paragraph starts at 8, after "one\n" and "two\n", so the document's 10 and 14 become
  // 2 and 6.
  EXPECT_EQ(s.Start, 2);
  EXPECT_EQ(s.End, 6);
  EXPECT_TRUE(s.Traits.Multiline);
  // The offset that turns positions in the sent paragraph back into positions in the document.
  EXPECT_EQ(t->imeBase, 8);
  // A selection reaching into the next paragraph is clamped to this one.
  t->select(10, 22);
  w.host.advance(std::chrono::milliseconds(16));
  w.e.frame(w.host.now());
  ASSERT_EQ(w.host.textInputs.size(), 2u);
  // The caret is now at 22, in the last paragraph, which starts at 19. It becomes 22 - 19 = 3,
  // while the anchor at 10 lies before the paragraph and is clamped to 0.
  EXPECT_EQ(w.host.textInputs[1].Text, "five");
  EXPECT_EQ(w.host.textInputs[1].Start, 0);
  EXPECT_EQ(w.host.textInputs[1].End, 3);

  platform::AccessNode n;
  auto* ed = dynamic_cast<editorWidget*>(w.e.x(box.id).widget.get());
  ASSERT_NE(ed, nullptr);
  // Called straight on the widget, so this part needs no accessibility request.
  ed->describe(n);
  EXPECT_TRUE(n.States & platform::StateMultiLine);
  ASSERT_EQ(n.LineBoxes.size(), 4u) << "every paragraph shows in 200 px";
  EXPECT_EQ(n.LineBoxes[2].Line, 2);
  EXPECT_GT(n.LineBoxes[2].Bounds.Y, n.LineBoxes[1].Bounds.Y);
}

TEST(TextInputEvents, TextAndCompositionReachOnlyTheFocusedEditor) {
  struct Case {
    const char* name;
    std::function<void(InputsWin&)> setup;
    platform::SurfaceEvent ev;
    // Text events report false even when they change the input, so |wantA| tells whether one
    // landed. For a composition, the result does tell whether an editor took it.
    bool handled;
    std::string wantA;
    std::string wantComposing;
  };
  // The ranges worked out on "hello": -7 to 1000 becomes 0 to 5 and leaves "J"; 4 to 1 is read as
  // 1 to 4, so "y" lands between "h" and "o".
  const Case kCases[] = {
      {"text goes to the focused input", [](InputsWin& w) { w.e.setFocus(w.ia.id); }, TextEv("!"), false,
       "hello!", ""},
      {"text with nothing focused does nothing", [](InputsWin&) {}, TextEv("!"), false, "hello", ""},
      {"text for a focused button does nothing", [](InputsWin& w) { w.e.setFocus(w.btn.id); }, TextEv("!"),
       false, "hello", ""},
      {"a replacement range past the end is clamped to the document",
       [](InputsWin& w) { w.e.setFocus(w.ia.id); }, TextEv("J", true, -7, 1000), false, "J", ""},
      {"a reversed replacement range", [](InputsWin& w) { w.e.setFocus(w.ia.id); }, TextEv("y", true, 4, 1),
       false, "hyo", ""},
      {"a composition is marked, not typed", [](InputsWin& w) { w.e.setFocus(w.ia.id); }, CompEv("ka", 2),
       true, "hello", "ka"},
      {"a composition for a button is not handled", [](InputsWin& w) { w.e.setFocus(w.btn.id); },
       CompEv("ka"), false, "hello", ""},
      {"a composition with text while the window is unfocused is not handled",
       [](InputsWin& w) {
         w.e.setFocus(w.ia.id);
         // The input had focus before the window lost it, so it is the window's state that turns
         // the composition away.
         w.Send(Ev(ek::kFocusLost));
       },
       CompEv("ka"), false, "hello", ""},
      {"an empty composition while unfocused still ends one",
       [](InputsWin& w) {
         w.e.setFocus(w.ia.id);
         // A composition is started first, so the empty event sent after the window loses focus
         // has marked text to clear.
         w.Send(CompEv("ka"));
         w.Send(Ev(ek::kFocusLost));
       },
       CompEv(""), true, "hello", ""},
  };
  for (const Case& c : kCases) {
    InputsWin w;
    c.setup(w);
    EXPECT_EQ(w.Send(c.ev), c.handled) << c.name;
    EXPECT_EQ(w.a.Peek(), c.wantA) << c.name;
    EXPECT_EQ(w.ia.ed->composition(), c.wantComposing) << c.name;
  }
}

TEST(TextInputEvents, FocusLeavingDropsTheComposition) {
  InputsWin w;
  w.e.setFocus(w.ia.id);
  w.Send(CompEv("ka"));
  // Focus moves inside the window here, without a window focus event and without an empty
  // composition event.
  w.e.setFocus(w.btn.id);
  EXPECT_EQ(w.ia.ed->composition(), "");
  EXPECT_EQ(w.a.Peek(), "hello") << "marked text is dropped, not committed";
}

// Every text an access node carries.
bool treeHolds(const AccessTree& t, const std::string& needle) {
  for (const auto& n : t.Nodes) {
    // A new text field on the access node has to be added to this list, or a password showing up
    // there would go unnoticed.
    for (const std::string* f : {&n.Label, &n.Value, &n.Placeholder, &n.Description, &n.KeyShortcuts, &n.RoleDescription}) {
      if (f->find(needle) != std::string::npos) return true;
    }
  }
  return false;
}

// Null when the tree has no such node, so callers assert on the result before using it.
const AccessNode* nodeOf(const AccessTree& t, nodeID id) {
  for (const auto& n : t.Nodes) {
    if (n.ID == id) return &n;
  }
  return nullptr;
}

TEST(TextInputPassword, TheTextLeaksNowhere) {
  // Made in password mode and switched into it later: both must hide it.
  for (bool from_start : {true, false}) {
    SCOPED_TRACE(from_start ? "password from the start" : "password turned on later");
    testing::Win w;
    reactive::Signal<std::string> v = reactive::NewSignal<std::string>("hunter2");
    reactive::Signal<bool> on = reactive::NewSignal(from_start);
    TextInputElement in;
    w.e.mount([&] {
      in = TextInputBase(v).Password(on);
      in.Style({style::Width(200), style::Height(20)});
    });
    w.e.frame(w.host.now());
    // The plain input does hold its text here. That shows the empty value checked after the switch
    // comes from password mode.
    EXPECT_EQ(w.e.x(in.id).value.empty(), from_start);
    on.Set(true);
    // Checked before any frame: the switch itself must clear the value, not the next paint.
    EXPECT_EQ(w.e.x(in.id).value, "") << "no accessible field holds the text";
    w.e.setFocus(in.id);
    // Selects everything, so that copy, cut and the primary selection would have something to
    // take.
    in.ed->select(0, in.ed->n());
    w.e.event(Ev(ek::kAccessibilityRequested));
    w.host.advance(std::chrono::milliseconds(16));
    w.e.frame(w.host.now());
    ASSERT_FALSE(w.host.accessTrees.empty());
    const AccessTree& t = w.host.accessTrees.back();
    EXPECT_FALSE(treeHolds(t, "hunter2"));
    const AccessNode* n = nodeOf(t, in.id);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->States & platform::StateProtected);
    // Positions 0 to 7 are selected in the editor, but the description gives 0 and 0.
    EXPECT_EQ(n->SelStart, 0);
    EXPECT_EQ(n->SelEnd, 0);
    // Neither copy nor cut apply, and nothing reaches the clipboard.
    w.host.clipText = "before";
    EXPECT_FALSE(w.e.command("copy", false));
    EXPECT_FALSE(w.e.command("cut", true));
    EXPECT_FALSE(w.e.command("copy", true));
    // The clipboard was preset, so overwriting it even with an empty string would be noticed.
    EXPECT_EQ(w.host.clipText, "before");
    // A refused cut must not delete the text either.
    EXPECT_EQ(v.Peek(), "hunter2");
    // Nor the platform nor the primary selection.
    for (const auto& s : w.host.textInputs) EXPECT_EQ(s.Text.find("hunter2"), std::string::npos);
    for (const auto& s : w.host.primaryPublished) EXPECT_EQ(s.find("hunter2"), std::string::npos);
    // Typing still edits the hidden text.
    w.e.event(TextEv("x"));
    // The whole text is still selected, so the typed letter replaces "hunter2" instead of
    // following it.
    EXPECT_EQ(v.Peek(), "x");
    EXPECT_EQ(w.e.x(in.id).value, "");
  }
}

TEST(TextInputPassword, OffAgainShowsTheValueAndMultiLineIgnoresIt) {
  InputsWin w;
  EXPECT_EQ(w.e.x(w.ib.id).value, "ab");
  w.secret.Set(true);
  // No frame runs between the switch and the check, in either direction.
  EXPECT_EQ(w.e.x(w.ib.id).value, "");
  w.secret.Set(false);
  EXPECT_EQ(w.e.x(w.ib.id).value, "ab");
  EXPECT_FALSE(w.ib.ed->password);

  testing::Win m;
  reactive::Signal<std::string> v = reactive::NewSignal<std::string>("x");
  TextInputElement in;
  m.e.mount([&] {
    // Built by hand from a box and a multi-line editor, since TextInputBase makes a single-line
    // one.
    Element el = Box();
    textEdit* t = newTextEdit(*el.eng(), el.id, v, true);
    in = TextInputElement(el, t).Password(true);
  });
  EXPECT_FALSE(in.ed->password) << "a multi-line editor has no password mode";
}

TEST(TextInputOptions, PlaceholderSearchSubmitAndTheDescription) {
  testing::Win w;
  reactive::Signal<std::string> v = reactive::NewSignal<std::string>("q");
  reactive::Signal<std::string> hint = reactive::NewSignal<std::string>("Search");
  TextInputElement plain, named;
  int submits = 0;
  w.e.mount([&] {
    Column().Children([&] {
      plain = TextInputBase(v).Placeholder(hint).Search().OnSubmit([&] { submits++; });
      plain.Style({style::Width(200), style::Height(20)});
      named = TextInputBase(v);
      // The label is given before the placeholder, so the placeholder has a name it could wrongly
      // overwrite.
      named.Label("Find");
      named = named.Placeholder("Type here");
      named.Style({style::Width(200), style::Height(20)});
    });
  });
  w.e.frame(w.host.now());
  EXPECT_EQ(w.e.x(plain.id).label, "Search") << "the placeholder names an input without a label";
  EXPECT_EQ(w.e.x(named.id).label, "Find") << "a given label stays";
  // The label came from the placeholder, so it must follow the signal without a frame.
  hint.Set("Look up");
  EXPECT_EQ(w.e.x(plain.id).label, "Look up");
  EXPECT_EQ(plain.ed->placeholder, "Look up");

  w.e.setFocus(plain.id);
  w.e.event(KeyDown(key::kEnter));
  EXPECT_EQ(submits, 1);

  // Selects "q". Without password mode the description gives the true offsets 0 and 1, along with
  // the value.
  plain.ed->select(0, 1);
  w.e.event(Ev(ek::kAccessibilityRequested));
  w.host.advance(std::chrono::milliseconds(16));
  w.e.frame(w.host.now());
  ASSERT_FALSE(w.host.accessTrees.empty());
  const AccessNode* n = nodeOf(w.host.accessTrees.back(), plain.id);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Role, platform::RoleTextBox);
  EXPECT_EQ(n->Value, "q");
  EXPECT_EQ(n->Placeholder, "Look up");
  EXPECT_EQ(n->SelStart, 0);
  EXPECT_EQ(n->SelEnd, 1);
  EXPECT_TRUE(n->States & platform::StateSearch);
  EXPECT_FALSE(n->States & platform::StateMultiLine);
}

TEST(TextInputOptions, OptionsOnARemovedInputDoNothing) {
  InputsWin w;
  // A copy of the handle, which keeps the old id after the node is gone.
  TextInputElement gone = w.ia;
  w.e.remove(gone.id);
  w.e.recycle();
  // A node made now may take the freed slot; the stale handle must not reach it.
  const nodeID taker = w.e.alloc(kBox);
  gone.Search().Placeholder("x").Password(true).OnSubmit([] {});
  // The handle still stores an id, but node() answers 0 for it, and that is the check the options
  // rely on.
  EXPECT_EQ(gone.node(), 0u);
  EXPECT_EQ(w.e.x(taker).widget, nullptr);
  EXPECT_TRUE(w.e.x(taker).value.empty());
}

// The edit menu of an input asks whether paste applies, which reads the
// clipboard; the read may run the window's loop, and the input may be removed
// and its node recycled before the rest of the menu is built.
TEST(TextInputOptions, EditMenuOfAnInputRemovedWhilePasteIsAsked) {
  struct Case {
    const char* name;
    platform::SurfaceEvent open;
  };
  const Case kCases[] = {
      {"right click", testing::Down(30, 10, 1)},
      {"the menu key", KeyDown(key::kContextMenu)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    InputsWin w;
    w.e.setFocus(w.ia.id);
    w.host.clipText = "pasted";
    const nodeID id = w.ia.id;
    bool read = false;
    // Runs in the middle of the clipboard read. The removal and the frame stand for what the
    // window's loop may do while the menu is half built.
    w.host.whileReading = [&w, &read, id] {
      read = true;
      w.e.remove(id);
      w.Frame();
    };
    w.Send(c.open);
    // The hook refers to |read|, which is declared after |w| and destroyed before it, so it is
    // cleared here.
    w.host.whileReading = nullptr;
    w.Frame();
    // Without this check the case would pass even if the clipboard was not read and the input not
    // removed.
    EXPECT_TRUE(read);
    EXPECT_EQ(w.a.Peek(), "hello");
  }
}

TEST(TextInputAccess, EditsFromAssistiveTechnology) {
  struct Case {
    const char* name;
    platform::AccessActionKind action;
    std::string text;
    int64_t from, to;
    std::string want;
    int64_t anchor, caret;
  };
  const Case kCases[] = {
      {"set value replaces everything", platform::ActSetValue, "new", 0, 0, "new", 3, 3},
      {"select text, clamped", platform::ActSelectText, "", 1, 99, "hello", 1, 5},
      {"select text backwards", platform::ActSelectText, "", 4, -3, "hello", 4, 0},
      {"insert over the selection", platform::ActInsertText, "J", 0, 0, "helJo", 4, 4},
  };
  for (const Case& c : kCases) {
    InputsWin w;
    // Selects the second "l" of "hello". Inserting "J" over it gives "helJo" with the caret at 4,
    // while setting the value ignores the selection.
    w.ia.ed->select(3, 4);
    platform::SurfaceEvent ev = Ev(ek::kAccessibilityAction);
    // No input has focus in this test; the action finds its target by node id.
    ev.ID = w.ia.id;
    ev.Action = c.action;
    ev.Text = c.text;
    ev.From = c.from;
    ev.To = c.to;
    w.Send(ev);
    EXPECT_EQ(w.a.Peek(), c.want) << c.name;
    // Anchor and caret are checked apart, because a backwards selection from 4 to -3 must keep its
    // anchor at 4 and put the caret at 0.
    EXPECT_EQ(w.ia.ed->anchorAt(), c.anchor) << c.name;
    EXPECT_EQ(w.ia.ed->caretAt(), c.caret) << c.name;
  }
}

TEST(TextInputBase, ElementShape) {
  InputsWin w;
  const nodeExt& X = w.e.x(w.ia.id);
  EXPECT_EQ(X.role, 9);
  EXPECT_EQ(editorOf(w.e, w.ia.id), w.ia.ed);
  EXPECT_EQ(w.e.style(w.ia.id).Cursor, style::CursorShape(3));
  EXPECT_TRUE(w.e.n(w.ia.id).flags & kFocusable);
  EXPECT_FALSE(w.ia.ed->multiLine());
  // The edit context menu, with the caret placed first.
  w.host.popupsOn = true;
  // Moves the caret away from the end, so the menu press has to bring it to 5.
  w.ia.ed->select(0, 0);
  const scene::Rect box = w.e.absRect(w.ia.id);
  // Presses 2 px inside the right edge, beyond the last letter, where the nearest caret position
  // is the end of "hello".
  w.Send(testing::Down(box.X + box.W - 2, box.Y + 5, 1));
  ASSERT_EQ(w.host.menus.size(), 1u);
  EXPECT_EQ(w.e.focused, w.ia.id);
  EXPECT_EQ(w.ia.ed->caretAt(), 5) << "the pointer-opened menu moved the caret";
  EXPECT_FALSE(w.host.menus[0].menu.Items.empty());
}

}  // namespace
}  // namespace vesk::ui
