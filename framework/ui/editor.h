// The model behind every text input: the document (a rope), caret and anchor,
// the input method's composition, the paragraph list, the bound value and the
// undo history. Every change of the document passes one edit primitive, which
// keeps the history, the caret and the bound value in step.
//
// All offsets the editor keeps are character offsets into the document; byte
// offsets exist only inside rope calls and UTF-16 units only where the limit
// or the input method count them. Characters are counted with the base's
// UTF-8 decoder, so an invalid byte is one character everywhere.
//
// THREAD-SAFETY: UI thread only. A bound TextBuffer is the one structure
// shared with other threads; its snapshots are safe against their commits.
#ifndef FRAMEWORK_UI_EDITOR_H_
#define FRAMEWORK_UI_EDITOR_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/internal/platform/access.h"
#include "framework/internal/platform/window.h"
#include "framework/internal/reactive/effect.h"
#include "framework/internal/reactive/signal.h"
#include "framework/internal/rope/rope.h"
#include "framework/internal/text/edit.h"
#include "framework/internal/text/layout.h"
#include "framework/ui/editor_ranges.h"
#include "framework/ui/layout.h"
#include "framework/ui/node.h"
#include "framework/ui/row_heights.h"
#include "framework/ui/text_buffer.h"

namespace vesk::text {
class System;
}

namespace vesk::ui {

class engine;
class Painter;
struct scrollGeometry;

// How an edit merges with the one before it in the undo history.
enum class editKind : uint8_t {
  plain = 0,    // always its own step
  typed = 1,    // one typed character into an empty selection
  deleted = 2,  // Backspace or Delete
  ime = 3,      // made while an input-method composition is open
};

// The selection in visual order: the affinities of both ends and the logical
// ranges the selection covers, for the document root, caret and anchor it was
// made for. It stops counting once any of those changes. The root is held, not
// just remembered, so a freed root's address can never pass for it.
struct visualSel {
  uint8_t caretAff = 0, anchorAff = 0;
  std::vector<text::Range> ranges;
  rope::Text root;
  int64_t caret = 0, anchor = 0;
  bool set = false;
  void clear() {
    set = false;
    root = rope::Text();
    ranges.clear();
  }
};

// A state to return to: an old root, shared, never copied.
struct textSnapshot {
  rope::Text doc;
  int64_t caret = 0;
  int64_t anchor = 0;
  std::shared_ptr<visualSel> vis;  // a private copy, only for a visual selection
};

struct textHistory {
  std::vector<textSnapshot> undo;  // oldest first
  std::vector<textSnapshot> redo;  // newest last
  editKind last = editKind::plain;
  int64_t at = 0;
  int64_t when = 0;  // host clock, nanoseconds
};

// A paragraph's characters and their grapheme and word boundaries; the
// boundaries read the characters in place, so both live together.
struct paraBounds {
  std::vector<int32_t> runes;
  text::Boundaries b;
};

struct editPara {
  // The layout, made on first need; kept over width changes for re-wrapping.
  std::shared_ptr<const text::Layout> l;
  std::string comp;  // the composition |l| was made with
  // Where |comp| stands in the paragraph, in characters: the caret may move
  // while the same text is still being composed.
  int64_t compAt = 0;
  // Laid-out height; 0 while unknown. Kept across edits inside the paragraph
  // as an estimate so the content does not jump.
  float h = 0;
  float x0 = 0, x1 = 0;  // smallest line x and largest line end
  bool laid = false;
  bool ok = false;
  // Made on first need from the paragraph's own text (no composition, no
  // masking); dropped with the paragraph.
  std::shared_ptr<paraBounds> b;
};

// What the editor needs from its surroundings; every member may be empty.
struct editHost {
  // The host clock in nanoseconds; undo merging reads it.
  std::function<int64_t()> now;
  // The window's clipboard; without |readClipboard| there is none.
  std::function<std::string()> readClipboard;
  std::function<void(const std::string&)> writeClipboard;
  // The node's change notification: a user edit changed the bound value.
  std::function<void()> userChanged;
  // Every value the bound signal takes, the editor's own commits included.
  std::function<void(const std::string&)> valueSeen;
};

// Where the editor sits: the engine and node it draws into, or, without an
// engine, the style and box a test gives it.
struct editPlace {
  engine* e = nullptr;
  nodeID id = 0;
  uint32_t gen = 0;
  textStyle look;     // without an engine
  bool rtl = false;   // without an engine: the window's direction
  edges4 inset;       // without an engine: border plus padding
  float border = 0;   // without an engine
  float nodeW = 0, nodeH = 0;  // without an engine
  bool focused = false;        // without an engine
  text::System* sys = nullptr;  // without an engine; null: the shared one
};

class textEdit {
 public:
  static constexpr size_t kMaxUndo = 200;
  static constexpr int64_t kMergeWindow = 1'000'000'000;

  // Binds to |value| or, when |value| is null, to |buf|. The caret starts at
  // the end of the text.
  textEdit(editHost host, const reactive::Signal<std::string>* value, TextBuffer* buf, bool multi);
  ~textEdit();
  textEdit(const textEdit&) = delete;
  textEdit& operator=(const textEdit&) = delete;

  // Starts following the bound value or buffer; changes made elsewhere are
  // then taken over as the bodies below describe.
  void watch();

  // Document and paragraphs.
  int64_t n() const { return rope::Sum(doc.n).Runes; }
  int64_t count() const;
  const rope::Text& document() const { return doc; }
  std::string string() const { return doc.String(); }
  void load(rope::Text root);
  void setText(const std::string& s);
  int64_t start(int64_t p) const;
  std::pair<int64_t, int64_t> edges(int64_t p) const;
  int64_t paraOf(int64_t r) const;
  std::string paraText(int64_t p) const;
  int64_t byteOf(int64_t r) const;
  int64_t runeOfByte(int64_t b) const;
  std::string slice(int64_t a, int64_t b) const;
  void replace(int64_t a, int64_t b, std::string_view s);
  void replaceBytes(int64_t from, int64_t to, std::string_view s);
  std::string clean(std::string s) const;
  std::string fit(int64_t a, int64_t b, const std::string& s) const;
  const std::vector<editPara>& paragraphs() const { return paras; }
  // Records a paragraph's laid-out height, as a layout pass would.
  void markLaid(int64_t p, float h);
  int64_t laidCount() const { return laid; }
  uint64_t geometry() const { return geo; }

  // Motion helpers; all answer character offsets.
  const paraBounds& bounds(int64_t p);
  int64_t prevGrapheme(int64_t r);
  int64_t nextGrapheme(int64_t r);
  int64_t prevWord(int64_t r);
  int64_t nextWord(int64_t r);
  bool wordIn(int64_t a, int64_t b) const;
  // Start and end of r's line. Without a layout a line is its paragraph.
  std::pair<int64_t, int64_t> lineEdges(int64_t r);
  // The last caret stop of paragraph p: its end, or before the CR that ends
  // it, since that CR and the LF after it are one line break.
  int64_t lastStop(int64_t p) const;
  // 1 character, 2 word, 3 paragraph (with its line feed).
  std::pair<int64_t, int64_t> unitAt(int64_t r, int unit);

  std::pair<int64_t, int64_t> sel() const;
  std::string selected() const;
  void select(int64_t anchor, int64_t caret);
  int64_t caretAt() const { return caret; }
  int64_t anchorAt() const { return anchor; }

  // The edit primitive and what builds on it.
  void edit(int64_t from, int64_t to, std::string text, editKind kind);
  void insert(const std::string& text, bool replace, int64_t from, int64_t to);
  // Undo (false) or redo (true).
  void takeBack(bool redo);
  // Runs (|run|) or only asks about an edit command by name.
  bool Command(std::string_view name, bool run);

  // Composition bookkeeping the input-method client drives.
  void setComposing(const std::string& s);
  const std::string& composition() const { return composing; }
  int64_t compositionCaret() const { return composeAt; }
  void beginTransaction() { tx = true; txStep = false; }
  bool inTransaction() const { return tx; }

  // The input method's view: the document with the marked text at the caret,
  // every offset in UTF-16 units of that virtual text.
  int64_t unitsOf(int64_t r) const;
  int64_t virtualRune(int64_t u) const;
  int64_t virtualUnits(int64_t r) const;
  std::pair<std::string, platform::TextRange> TextForRange(platform::TextRange range) const;
  platform::TextSelection Selection() const;
  std::pair<platform::TextRange, bool> MarkedRange() const;
  void ReplaceText(std::optional<platform::TextRange> range, const std::string& text);
  void SetMarkedText(std::optional<platform::TextRange> range, const std::string& text,
                     platform::TextRange selected);
  void UnmarkText();
  void SetTextSelection(platform::TextRange range);
  // The caret rectangle at the range start, or the box of its first character,
  // in the node's own coordinates; the range it covers and whether it shows.
  std::tuple<scene::Rect, platform::TextRange, bool> BoundsForRange(platform::TextRange range);
  // The virtual offset nearest to a point in the node's own coordinates.
  std::pair<int64_t, bool> IndexForPoint(scene::PointF pt);
  // Compositions that arrive as surface events instead of client calls.
  void compose(const std::string& text, int64_t at, bool replaceRange, int64_t from, int64_t to);
  // Focus left: the transaction closes and marked text is dropped, not kept.
  void blur();
  // Marked text dropped and its transaction closed, so later edits start a
  // step of their own.
  void cancelComposition() {
    setComposing("");
    tx = txStep = false;
  }

  // The reactive effect's bodies: the bound value or buffer changed.
  void valueChanged(const std::string& v);
  void bufferChanged();

  // The editing keys; true when the key was consumed. |unclaimedKey| is the
  // second chance for keys nobody else took (page keys with modifiers).
  bool editKey(const KeyEvent& k);
  bool unclaimedKey(const KeyEvent& k);
  std::function<void()> submit;

  // Pointer selection at a character offset (the point already resolved):
  // a press with its click count, and the moves while it is held.
  void pressAt(int64_t i, int clicks, bool shift);
  void dragTo(int64_t i);
  // The caret for a context menu opened at offset i (by pointer) or by key.
  void menuAt(bool byKeyboard, int64_t i);
  // Takes over a replaced editor's caret, selection and history when both
  // edit the same thing in the same state; answers whether it did.
  bool carry(textEdit* prev);

  const textHistory& history() const { return hist; }

  // Layout and geometry, in content coordinates (the origin at the top left
  // of the content box, before scrolling).
  editPlace place;
  void setWidth(float w);
  const text::Layout& layoutOf(int64_t p);
  text::Params params(const std::string& t) const;
  void forget(int64_t first, int64_t last);
  std::pair<float, float> measureContent(float aw, float ah);
  float lineHeight(float natural);
  std::pair<bool, float> firstBaseline();
  int64_t display(int64_t p, int64_t r) const;
  std::tuple<float, float, float> caretXY(int64_t r);
  bool caretParagraphRTL();
  int64_t indexAt(float x, float y);
  float paraTop(int64_t p);
  int64_t paraAt(float y);
  float lineHeightNow() const { return lineH; }
  float wrapWidth() const { return width; }
  // Minimum and maximum rows for a multi-line editor's height; max <= 0: unset.
  int64_t minLines = 0, maxLines = 0;
  std::string placeholder;

  // Visual motion and selection.
  const visualSel* visual() const;
  std::vector<text::Range> ranges() const;
  std::tuple<const text::Layout*, int64_t, uint8_t, int64_t> position(int64_t r, uint8_t aff);
  std::pair<int64_t, uint8_t> visualNext(int dir);
  std::pair<int64_t, uint8_t> collapseVisual(int dir);
  void movePosition(int64_t r, uint8_t aff, bool extend);
  std::vector<text::Range> visualRanges();
  void editSelection(std::string t, editKind kind);
  int64_t vertical(int key);

  // Scrolling and painting.
  void setScroll(float y);
  void layVisible(float vh);
  bool scrollBy(float dx, float dy, bool shift);
  bool scrollXY(float dx, float dy);
  void ownBarScroll(float dx, float dy) { scrollXY(dx, dy); }
  std::pair<float, float> extentX(float w);
  void dragStep();
  void placeView(float vw, float vh, float cw);
  // Scrolls the last drawn view to the current text and caret, as the next
  // paint will; the pending reveal is left for that paint.
  void settleView();
  void draw(Painter& p, float x, float y, float w, float h);
  // The own scroll bars of a multi-line editor; none for a single-line one.
  scrollGeometry ownBarGeometry(float x, float y, float w, float h);
  float caretWidth() const;
  float scrollXAt() const { return scrollX; }
  float scrollYAt() const { return scrollY; }
  float viewHeight() const { return viewH; }
  int64_t topPara() const { return top; }
  bool revealing() const { return reveal; }
  bool multiLine() const { return multi; }
  bool onBuffer() const { return buf != nullptr; }

  // Pointer events on the node: resolves the point, then selects.
  void pointer(const PointerEvent& ev);
  // The context menu at a window point, or by keyboard.
  void menuAtPoint(bool byKeyboard, float x, float y);
  // The primary selection pasted at a point in node coordinates.
  bool canPastePrimary() const { return alive() && !readOnly; }
  void pastePrimary(const std::string& text, float x, float y);
  // The offset at a point in node coordinates, scrolled.
  int64_t offsetAtPoint(float x, float y);
  scene::PointF dragAt;
  bool dragPending() const { return static_cast<bool>(drag); }
  // Whether the node is still the one the editor was made for.
  bool alive() const;
  // After a change of content: reveal, repaint, and relayout when needed.
  void change();
  // The node gained the focus: the caret shows and blinks afresh.
  void markNode(uint32_t bits);
  void restartBlink();
  void focusIn() {
    markNode(4);
    restartBlink();
  }
  // The engine's timer for the next drag step; cancelled with the editor.
  std::function<void()> drag;
  // A caret move ends any merging run.
  void moved();

  // The text of a password field stays inside the editor: it is never
  // reported, copied or published.
  std::string primarySelectionText() const;
  // Password mode on or off: marked text is dropped and every paragraph is
  // laid out again, masked or plain.
  void setPassword(bool on);
  bool readOnly = false;
  bool password = false;
  // Styled ranges: per paragraph, spans for the text engine and their painter.
  // A password field never shows them.
  rangeStyleFn rangeStyle;
  rangeSpansOf rangeSpans(int64_t from, int64_t to, bool forPaint) const {
    if (!rangeStyle || password) return {};
    return rangeStyle(from, to, forPaint);
  }
  bool search = false;
  platform::TextTraits traits;
  platform::AccessAutoComplete complete = platform::AutoCompleteNone;
  int64_t maxLen = 0;
  std::function<bool(const std::string&)> onPaste;
  int64_t imeBase = 0;

 private:
  void splice(int64_t a, int64_t b, int64_t k);
  void commitComposition();
  void commitAsTyped();
  void moveTo(int64_t c, bool extend);
  void deleteKey(int64_t a, int64_t b);
  void historyStep(editKind kind);
  void pushHistory();
  void edited(int64_t offset, editKind kind);
  // False when another writer committed to the buffer first; the editor has
  // then reloaded the buffer and dropped its history.
  bool commit();
  void restore(const textSnapshot& s);
  void changed();
  void revealInWindow();
  void reindex();
  textStyle styleNow() const;
  bool dirNow() const;
  edges4 insetNow() const;
  text::System& sys() const;
  bool focusedNow() const;
  uint8_t caretAff() const;
  void clampOffsets();
  textSnapshot snapshot() const;
  int64_t clock() const { return host.now ? host.now() : 0; }

  editHost host;
  const reactive::Signal<std::string>* value = nullptr;
  TextBuffer* buf = nullptr;
  bool multi = false;
  rope::Text doc;
  std::string text;
  uint64_t bver = 0;
  std::vector<editPara> paras;
  int64_t laid = 0;
  int64_t top = 0;
  float topOff = 0;
  uint64_t geo = 0;
  int64_t caret = 0;
  int64_t anchor = 0;
  bool goal = false;
  float goalX = 0;
  visualSel vis;
  rowHeights hs;
  text::Style ts;
  float width = -1;
  float lineH = 0;
  uint8_t align = 0;
  bool rtl = false;
  bool noWrap = false, breakAll = false;
  bool styled = false;
  float scrollX = 0, scrollY = 0;
  float padT = 0, padB = 0;
  float viewW = 0, viewH = 0;
  float baseline = 0;
  bool baselineRead = false;
  float lineMeasured = 0;
  std::string composing;
  int64_t composeAt = 0;
  platform::TextRange composeSel;
  bool tx = false, txStep = false;
  bool reveal = false;
  bool committing = false;
  int64_t from = 0, to = 0;
  int unit = 1;
  bool unclaimed = false;
  textHistory hist;
  reactive::Effect watcher;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_EDITOR_H_
