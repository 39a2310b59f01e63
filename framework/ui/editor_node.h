// A text editor bound to an element node: the widget kept in the node's
// widget slot, which the input code finds by its capabilities, and the call
// that makes one.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_EDITOR_NODE_H_
#define FRAMEWORK_UI_EDITOR_NODE_H_

#include <memory>
#include <string>

#include "framework/ui/editor.h"
#include "framework/ui/engine.h"
#include "framework/ui/input.h"
#include "framework/ui/layout.h"
#include "framework/ui/scrolling.h"

namespace vesk::ui {

class editorWidget : public Widget,
                     public textEditor,
                     public commander,
                     public ownBars,
                     public textKeys,
                     public contentMeasurer,
                     public baseliner {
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
  // commander
  bool Command(const std::string& name, bool run) override;
  // ownBars
  scrollGeometry ownBarGeometry(float x, float y, float w, float h) override;
  void ownBarScroll(float dx, float dy) override;
  // textKeys
  bool ownsKeys() override;
  bool takesText() override;
  // layout
  std::pair<float, float> measureContent(float w, float h) override;
  std::pair<float, bool> firstBaseline() override;

 private:
  std::unique_ptr<textEdit> ed_;
};

// Makes the editor of node |id|, bound to |value| or, when that is null, to
// |buf|; the node keeps it in its widget slot and takes its key, pointer,
// wheel, paint and tab-in handlers. The caret starts at the end of the text.
textEdit* newTextEdit(engine& e, nodeID id, const reactive::Signal<std::string>* value, TextBuffer* buf, bool multi);
// The editor on node |id|, or null.
textEdit* editorOf(engine& e, nodeID id);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_EDITOR_NODE_H_
