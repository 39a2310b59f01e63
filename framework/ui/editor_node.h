// A text editor bound to an element node: the widget kept in the node's
// widget slot, which the input code finds by its capabilities, and the call
// that makes one.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_EDITOR_NODE_H_
#define FRAMEWORK_UI_EDITOR_NODE_H_

#include <memory>
#include <string>

#include "framework/ui/access.h"
#include "framework/ui/editor.h"
#include "framework/ui/engine.h"
#include "framework/ui/input.h"
#include "framework/ui/layout.h"
#include "framework/ui/regions.h"
#include "framework/ui/scrolling.h"
#include "framework/ui/text_client.h"

namespace vesk::ui {

class editorWidget : public Widget,
                     public textEditor,
                     public commander,
                     public ownBars,
                     public textKeys,
                     public contentMeasurer,
                     public baseliner,
                     public TextInputClient,
                     public TextInputSelectionSetter,
                     public editCarrier,
                     public inputFocusIn,
                     public primaryTextSource,
                     public primaryPasteTarget,
                     public accessDescriber,
                     public accessEditor {
 public:
  explicit editorWidget(std::unique_ptr<textEdit> ed);
  ~editorWidget() override;

  textEdit& editor() { return *ed_; }

  // textEditor
  bool readOnly() override;
  bool inputActive() override;
  scene::Rect caret() override;
  bool takesUnclaimed() override;
  bool unclaimedKey(const KeyEvent& ev) override;
  platform::TextInputState inputState() override;
  std::shared_ptr<platform::TextInputClient> inputClientRef() override;
  void insert(const std::string& text, bool replace, int64_t from, int64_t to) override;
  void compose(const std::string& text, int64_t caret, bool replace, int64_t from, int64_t to) override;
  void blur() override;
  // inputFocusIn: the caret blinks afresh.
  void focusIn() override;
  // primaryTextSource, primaryPasteTarget
  std::string primarySelectionText(const platform::TextInputState& state) override;
  bool canPastePrimary(float x, float y) override;
  void pastePrimary(const std::string& text, float x, float y) override;
  // accessDescriber, accessEditor
  void describe(platform::AccessNode& n) override;
  void accessEdit(const platform::SurfaceEvent& req) override;
  // commander
  bool Command(const std::string& name, bool run) override;
  // ownBars
  scrollGeometry ownBarGeometry(float x, float y, float w, float h) override;
  void ownBarScroll(float dx, float dy) override;
  // textKeys
  bool ownsKeys() override;
  bool takesText() override;
  // TextInputClient
  std::tuple<scene::Rect, platform::TextRange, bool> BoundsForRange(platform::TextRange r) override;
  std::pair<int64_t, bool> IndexForPoint(scene::PointF p) override;
  std::pair<platform::TextRange, bool> MarkedRange() override;
  void ReplaceText(std::optional<platform::TextRange> r, const std::string& text) override;
  platform::TextSelection Selection() override;
  void SetMarkedText(std::optional<platform::TextRange> r, const std::string& text,
                     platform::TextRange selected) override;
  std::pair<std::string, platform::TextRange> TextForRange(platform::TextRange r) override;
  void UnmarkText() override;
  void SetTextSelection(platform::TextRange r) override;
  // The platform-facing adapter, made on first use and kept for the editor's life.
  std::shared_ptr<ui::clientEditor> client();
  // editCarrier: a rebuilt input takes over the one it replaces.
  void carry(const std::shared_ptr<Widget>& previous) override;
  // layout
  std::pair<float, float> measureContent(float w, float h) override;
  std::pair<float, bool> firstBaseline() override;

  // Keeps the value the editor is bound to for as long as the editor.
  void hold(std::unique_ptr<reactive::Signal<std::string>> v) { held_ = std::move(v); }

 private:
  // Destroyed after the editor that points into it.
  std::unique_ptr<reactive::Signal<std::string>> held_;
  std::unique_ptr<textEdit> ed_;
  std::shared_ptr<ui::clientEditor> cl_;
};

// Makes the editor of node |id|, bound to |value| or, when that is null, to
// |buf|; the node keeps it in its widget slot and takes its key, pointer,
// wheel, paint and tab-in handlers. The caret starts at the end of the text.
textEdit* newTextEdit(engine& e, nodeID id, const reactive::Signal<std::string>* value, TextBuffer* buf, bool multi);
// The same on a value the editor keeps for itself.
textEdit* newTextEdit(engine& e, nodeID id, reactive::Signal<std::string> value, bool multi);
// The editor on node |id|, or null.
textEdit* editorOf(engine& e, nodeID id);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_EDITOR_NODE_H_
