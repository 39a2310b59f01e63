// Materials the system draws for a window: the vibrancy flag views read while a
// backdrop material shows behind the content, and native glass views placed at
// elements. Both reach the platform through optional capabilities of the host.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_MATERIALS_H_
#define FRAMEWORK_UI_MATERIALS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/internal/platform/window.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/internal/surface/conn.h"
#include "framework/style/color.h"

namespace vesk::ui {

class engine;
struct Context;
struct Theme;

struct NativeGlassSpec {
  int64_t Style = 0;  // the platform's glass style, passed through
  style::Color Tint;  // alpha 0: no tint
};

// The host places native glass views.
class glassHost {
 public:
  virtual ~glassHost() = default;
  virtual bool nativeGlass() = 0;
  virtual void placeGlass(const std::vector<platform::GlassPlacement>& placements) = 0;
};

// The host tells whether the window shows a backdrop material.
class materialHost {
 public:
  virtual ~materialHost() = default;
  virtual bool vibrancy() = 0;
  // Whether the window's surface offers the material capability at all.
  virtual bool hasMaterial() = 0;
  // Calls |f| whenever the window's content conditions change.
  virtual void watchMaterial(std::function<void()> f) = 0;
};

// Both capabilities as a window host offers them, forwarded to the surface of a
// window connection. A surface without a capability answers false and takes
// nothing. |wake| asks the engine for a frame after each change.
class surfaceMaterials : public glassHost, public materialHost {
 public:
  surfaceMaterials(surface::Conn* conn, std::function<void()> wake) : conn_(conn), wake_(std::move(wake)) {}
  bool nativeGlass() override;
  void placeGlass(const std::vector<platform::GlassPlacement>& placements) override;
  bool vibrancy() override;
  void watchMaterial(std::function<void()> f) override;
  bool hasMaterial() override;

 private:
  surface::Conn* conn_;
  std::function<void()> wake_;
};

struct glassElem {
  uint32_t id = 0, gen = 0;
  NativeGlassSpec spec;
};

// The glass elements of one engine and the placements last handed over.
struct glasses {
  engine* e = nullptr;
  std::vector<glassElem> elems;
  uint32_t moved = 0;
  uint8_t dirty = 0;
  // The theme the tints were resolved against: a switch recolours tinted glass
  // even when nothing moved.
  std::shared_ptr<const Theme> theme;
  std::vector<platform::GlassPlacement> placed;
  // The per-frame placement step.
  void place();
};

bool NativeGlassSupported(const Context& c);
// Whether the window shows a system backdrop material; read again when the
// window reports a change.
reactive::Reader<bool> Vibrancy(const Context& c);
// Multiplies the lengths of the placements by the window zoom and hands them over.
void windowGlass(engine& e, std::vector<platform::GlassPlacement>& placements);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MATERIALS_H_
