// Style options on elements: decoding option lists into compiled records, the
// ids of constant lists in a window's style table, and the UI package's own
// constant options.
//
// THREAD-SAFETY: UI thread of the table's window, except resolved, which uses no
// table and may run anywhere.
#ifndef FRAMEWORK_UI_APPLY_STYLE_H_
#define FRAMEWORK_UI_APPLY_STYLE_H_

#include <cstdint>
#include <span>
#include <string>

#include "framework/internal/styleattr/attr.h"
#include "framework/ui/cstyle.h"
#include "framework/ui/style_table.h"

namespace vesk::ui {

// The UI package's own constant options. Each sets its unit even when empty.
// Animate: p is the Transition record (null: no transition). GradientFill and
// BorderGradient: p is the gradient. natural: a != 0.
extern const styleattr::Op kAnimateOp;
extern const styleattr::Op kGradientFillOp;
extern const styleattr::Op kBorderGradientOp;
extern const styleattr::Op kNaturalOp;

class engine;

// What the Bind of a ui-level option (kind 6) is handed: the element's side,
// which knows its window engine.
class uiHost : public styleattr::Host {
 public:
  virtual engine& owner() = 0;

 protected:
  ~uiHost() = default;
};

// Whether the attribute can be decoded without reading anything that changes.
bool constant(const styleattr::Attr& a);
// How a changing attribute is named in the error that refuses it.
std::string describeAttr(const styleattr::Attr& a);

// Decodes one constant attribute into |r|.
void decode(styleTable& t, cstyle& r, const styleattr::Attr& a);
// decode, after raising "ui: ... in a style that is constant" for a changing one.
void decodeConst(styleTable& t, cstyle& r, const styleattr::Attr& a);
// Decodes any attribute, reading the current value of changing ones (tracked
// when an observer runs).
void decodeAll(styleTable& t, cstyle& r, const styleattr::Attr& a);

// The id of a constant or compiled bundle, remembered in the bundle per table.
uint32_t bundleID(styleTable& t, const styleattr::Bundle& b);
// The id of a constant list; raises for a changing option.
uint32_t styleID(styleTable& t, std::span<const styleattr::Attr> attrs);
// The id of entry |id| with the constant options applied over it.
uint32_t with(styleTable& t, uint32_t id, std::span<const styleattr::Attr> attrs);
// A constant list decoded into a record that is not interned.
cstyle resolveAttrs(styleTable& t, std::span<const styleattr::Attr> attrs);
// A constant list decoded with no table at hand (text shaping); the result keeps
// the records its joins made.
styleattr::Compiled resolved(std::span<const styleattr::Attr> attrs);

// The id for the current value |a| of a Dynamic option whose layer shows
// |prev|. Owned: the layer's owned entry is rewritten. Otherwise |slots| are the
// binding's two entries, used in turn so the entry on screen is never rewritten.
uint32_t dynamicID(styleTable& t, const styleattr::Attr& a, uint32_t prev, bool owned, uint32_t* slots);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_APPLY_STYLE_H_
