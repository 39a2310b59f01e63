// Content transitions: when a text element is given a new text, the old text
// fades out while the new one fades in, or its changed characters roll like a
// counter. The progress is one track from 0 to 1 in the fade slot of the
// element's motion record, advanced by the tick.
//
// THREAD-SAFETY: UI thread of the element's window.
#ifndef FRAMEWORK_UI_MOTION_CONTENT_H_
#define FRAMEWORK_UI_MOTION_CONTENT_H_

#include <any>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/internal/text/layout.h"
#include "framework/style/color.h"
#include "framework/ui/image_source.h"
#include "framework/ui/layout.h"
#include "framework/ui/motion_morph.h"
#include "framework/ui/spring.h"

namespace vesk::ui {

class engine;
class Painter;
struct SVG;

// The public settings; the zero value cross-fades with the default spring.
struct ContentTransition {
  bool Numeric = false;  // roll the changed characters of a text
  bool Morph = false;    // morph a text glyph by glyph
  ui::Animation Animation{};
};

// The glyphs a text node shows, kept by a matched-geometry record between
// frames so a destination can morph from them.
struct morphShot {
  morphGlyphs gs;  // in the node's box
  std::shared_ptr<const text::Layout> l;  // none: taken from a morph in flight
  style::Color color;
  bool rich = false;
};

// What a node with a content transition answers to. The text code calls
// changeText before it stores a differing text; painting calls paintText while
// the node's fade track runs; the tick calls rest once the track ended.
class contentNode {
 public:
  virtual ~contentNode() = default;
  virtual void changeText(engine& e, nodeID id, const std::string& text) = 0;
  virtual bool morphs() const = 0;
  // True when the text has been painted; t is the progress from 0 to 1.
  virtual bool paintText(Painter& p, nodeID id, float t, const text::Layout& l, float x, float y,
                         const textStyle& ts) = 0;
  virtual void rest() = 0;
  // The node's glyph snapshot, reusing |prev|; none without a layout.
  virtual std::shared_ptr<morphShot> shot(engine& e, nodeID id, std::shared_ptr<morphShot> prev) = 0;
  // Starts a morph from |from|; false when it does not.
  virtual bool matchFrom(engine& e, nodeID id, const std::shared_ptr<morphShot>& from) = 0;
};

class contentMotion final : public contentNode {
 public:
  explicit contentMotion(const ContentTransition& settings) : t(settings) {}

  ContentTransition t;
  std::shared_ptr<const text::Layout> old;
  std::string oldText, newText;
  // One entry per code point of each text: which characters roll.
  std::vector<bool> changedOld, changedNew;
  bool down = false;
  bool numeric = false;
  bool morphing = false;
  std::any morph;
  // The replaced picture or icon, the colour that icon was drawn in, and
  // whether icons keep their size (reduced motion).
  ImageSource oldSrc;
  style::Color oldColor;
  bool still = false;
  // The engine's frame count when the running picture change began.
  int64_t changedIn = -1;

  void changeText(engine& e, nodeID id, const std::string& text) override;
  bool morphs() const override { return t.Morph; }
  bool paintText(Painter& p, nodeID id, float t, const text::Layout& l, float x, float y,
                 const textStyle& ts) override;
  void rest() override;
  std::shared_ptr<morphShot> shot(engine& e, nodeID id, std::shared_ptr<morphShot> prev) override;
  bool matchFrom(engine& e, nodeID id, const std::shared_ptr<morphShot>& from) override;
  // A picture or icon element's source changes from |old|.
  void changePicture(engine& e, nodeID id, const ImageSource& old);
  // Painting during a picture or icon change at progress t.
  void paintImage(Painter& p, const ImageSource& src, Fit fit, float t, const scene::Rect& box);
  void paintIcon(Painter& p, const std::shared_ptr<const SVG>& icon, float t, const scene::Rect& box,
                 style::Color color);

 private:
  void paintContent(Painter& p, float t, const text::Layout& l, float x, float y, float w, float h,
                    style::Color c);
};

// A widget whose content can change with a transition (pictures, icons).
class contentSource {
 public:
  virtual ~contentSource() = default;
  virtual void contentTransition(const std::shared_ptr<contentMotion>& m) = 0;
};

// The progress of a node's running content change, or none.
std::optional<float> contentProgress(engine& e, nodeID id);

// Starts the fade track of a node (0 to 1 with |a|), replacing a running one.
void startContent(engine& e, nodeID id, const Animation& a);
// Ends a content change at once.
void stopContent(engine& e, nodeID id);
// Installs a content transition on a text element (and the window's
// transition engine when it has none); other elements are left alone.
void setContentTransition(engine& e, nodeID id, const ContentTransition& settings);

// Which characters of two texts roll: aligned from their right ends, a pair is
// kept only when both exist and are equal.
void rollingDiff(std::string_view from, std::string_view to, std::vector<bool>& changedFrom,
                 std::vector<bool>& changedTo);
// A text read as a number from its digits, minus signs and full stops only.
std::pair<bool, double> readNumber(std::string_view s);
// A glyph's alpha byte for a colour alpha scaled by |factor|.
uint8_t fadedAlpha(uint8_t a, float factor);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MOTION_CONTENT_H_
