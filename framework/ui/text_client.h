// How the input method reads and changes the focused text: the ui package's
// client interface (float rectangles in the node's own space) and the adapter
// the platform keeps, which checks on every call that its node is still the
// live, focused, enabled one and answers in window coordinates.
//
// THREAD-SAFETY: UI thread only; the platform calls the adapter from the
// window's message loop.
#ifndef FRAMEWORK_UI_TEXT_CLIENT_H_
#define FRAMEWORK_UI_TEXT_CLIENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "framework/internal/platform/window.h"
#include "framework/internal/scene/types.h"

namespace vesk::ui {

class engine;
using nodeID = uint32_t;

// Every offset counts UTF-16 units of the text with the marked text inserted.
class TextInputClient {
 public:
  virtual ~TextInputClient() = default;
  virtual std::tuple<scene::Rect, platform::TextRange, bool> BoundsForRange(platform::TextRange r) = 0;
  virtual std::pair<int64_t, bool> IndexForPoint(scene::PointF p) = 0;
  virtual std::pair<platform::TextRange, bool> MarkedRange() = 0;
  virtual void ReplaceText(std::optional<platform::TextRange> r, const std::string& text) = 0;
  virtual platform::TextSelection Selection() = 0;
  virtual void SetMarkedText(std::optional<platform::TextRange> r, const std::string& text,
                             platform::TextRange selected) = 0;
  virtual std::pair<std::string, platform::TextRange> TextForRange(platform::TextRange r) = 0;
  virtual void UnmarkText() = 0;
};

class TextInputSelectionSetter {
 public:
  virtual ~TextInputSelectionSetter() = default;
  virtual void SetTextSelection(platform::TextRange r) = 0;
};

class TextInputOptions {
 public:
  virtual ~TextInputOptions() = default;
  virtual bool ReadOnly() = 0;
  virtual bool NoInputMethod() = 0;
};

// The platform's view of one node's client, made once and kept by its
// editor. A stale adapter (engine closed, node rebuilt, retired, disabled or
// no longer focused) answers nothing and changes nothing.
class clientEditor : public platform::TextInputClient {
 public:
  clientEditor(engine* e, nodeID id, uint32_t gen, ui::TextInputClient* c) : e_(e), id_(id), gen_(gen), c_(c) {}

  std::tuple<platform::RectF, platform::TextRange, bool> BoundsForRange(platform::TextRange r) override;
  std::pair<int64_t, bool> IndexForPoint(double x, double y) override;
  std::pair<platform::TextRange, bool> MarkedRange() override;
  void ReplaceText(std::optional<platform::TextRange> r, const std::string& text) override;
  platform::TextSelection Selection() override;
  void SetMarkedText(std::optional<platform::TextRange> r, const std::string& text,
                     platform::TextRange selected) override;
  std::pair<std::string, platform::TextRange> TextForRange(platform::TextRange r) override;
  void UnmarkText() override;
  void SetTextSelection(platform::TextRange r);

  // The served client, or null when the adapter is stale.
  ui::TextInputClient* client();

 private:
  void changedStep();

  engine* e_;
  nodeID id_;
  uint32_t gen_;
  ui::TextInputClient* c_;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_TEXT_CLIENT_H_
