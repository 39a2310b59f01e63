// The engine's side of the accessibility tree: what widgets implement to take
// part in it, and the per-element accessibility properties.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_ACCESS_H_
#define FRAMEWORK_UI_ACCESS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/internal/platform/access.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/ui/node.h"

namespace vesk::ui {

class engine;

// A widget's own contribution to its access node.
class accessDescriber {
 public:
  virtual ~accessDescriber() = default;
  virtual void describe(platform::AccessNode& n) = 0;
};

// The relations of an element to others: its own contribution to its node
// (after the widget's), and the element that names it.
class accessRelation {
 public:
  virtual ~accessRelation() = default;
  virtual void describe(platform::AccessNode& n) = 0;
  // The labelling element and its generation, 0 for none; with own set, it
  // names the element only when it has a label of its own.
  virtual nodeID labelledBy(uint32_t& gen, bool& own) {
    (void)gen;
    (void)own;
    return 0;
  }
};

// Editable text: takes set-value, select-text and insert-text requests.
class accessEditor {
 public:
  virtual ~accessEditor() = default;
  virtual void accessEdit(const platform::SurfaceEvent& req) = 0;
  // The editor served by the application's own text-input client.
  virtual bool clientEditor() { return false; }
};

// A widget that moves the focus to the right inner element itself.
class accessFocuser {
 public:
  virtual ~accessFocuser() = default;
  virtual bool accessFocus(engine& e, nodeID id) = 0;
};

// A widget that opens and closes itself.
class accessExpander {
 public:
  virtual ~accessExpander() = default;
  virtual void accessExpand(bool expand) = 0;
};

// A focused list or grid whose active item stands for the focus; 0 for none.
class activeHolder {
 public:
  virtual ~activeHolder() = default;
  virtual nodeID activeNode() = 0;
};

// What the engine asks of an element's properties record.
class propsTeller {
 public:
  virtual ~propsTeller() = default;
  // A cursor shape, or 0 for no opinion.
  virtual int cursor() = 0;
  virtual void describe(platform::AccessNode& n) = 0;
};

// Bits of accessProps::has.
inline constexpr uint16_t kPropValue = 0x1, kPropRange = 0x2, kPropStep = 0x4, kPropLevel = 0x8,
                          kPropCurrent = 0x10, kPropRoleDescription = 0x20, kPropPopup = 0x40,
                          kPropKeys = 0x80, kPropRowCount = 0x100, kPropColCount = 0x200,
                          kPropRowIndex = 0x400, kPropColIndex = 0x800, kPropPlace = 0x1000;

// Facts about an element that only assistive technology sees. Made on the
// first edit, never removed; an edit replaces fields and leaves the others.
class accessProps : public propsTeller {
 public:
  int cursor() override;
  void describe(platform::AccessNode& n) override;
  // Whether the record forces some state on or gives some property.
  bool says() const { return on != 0 || has != 0; }
  // Adds a shortcut text unless it already stands in keys as a word.
  void addKeys(std::string_view text);

  uint32_t set = 0;  // states this record decides
  uint32_t on = 0;   // of those, the ones forced on
  uint16_t has = 0;
  std::string value;
  double min = 0, max = 0, now = 0;
  double step = 0;
  int64_t level = 0;
  platform::AccessCurrent current = platform::CurrentNone;
  std::string roleDescription;
  platform::AccessPopup popup = platform::PopupNone;
  std::string keys;
  int64_t grid[4] = {0, 0, 0, 0};  // row count, column count, row index, column index
  int64_t place[2] = {0, 0};       // position in set, set size
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_ACCESS_H_
