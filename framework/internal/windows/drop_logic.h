// The decisions of a surface's drop target, apart from OLE: which surface
// events a drag sends and in what order, the effect answered to the source,
// the crossing between native content and embedded pages, and the legacy
// link-only file drag. The data object, the pages and the content sit behind
// |dropHost|.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_DROP_LOGIC_H_
#define FRAMEWORK_INTERNAL_WINDOWS_DROP_LOGIC_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/internal/platform/window.h"
#include "framework/internal/windows/offered_data.h"

namespace vesk::windows {

inline constexpr uint32_t kEffectNone = 0, kEffectCopy = 1, kEffectMove = 2, kEffectLink = 4;

// A point of the drag: in DIPs of the surface, and as the screen point it came as.
struct dropPoint {
  double x = 0, y = 0;
  int32_t screen_x = 0, screen_y = 0;
};

class dropHost {
 public:
  virtual ~dropHost() = default;
  // Sends |ev| to the content; whether it was handled.
  virtual bool Send(platform::SurfaceEvent& ev) = 0;
  // Counts and holds |data| for the drag; Unhold gives it back.
  virtual void Hold(const void* data) = 0;
  virtual void Unhold() = 0;
  // The offer of the held data object, and its reading at the drop.
  virtual oleOfferResult Offer(uint32_t effects, uint32_t keys) = 0;
  virtual Result<std::vector<std::string>> Read(platform::DataDragEvent& drag, const sourceTable& formats) = 0;
  virtual std::optional<std::vector<std::string>> Paths() = 0;
  // Embedded pages that take drags: 0 is none.
  virtual uint64_t PageAt(const dropPoint& at) = 0;
  virtual bool PageClosed(uint64_t page) = 0;
  virtual void PageEnter(uint64_t page, uint32_t keys, const dropPoint& at, uint32_t& effect) = 0;
  virtual void PageOver(uint64_t page, uint32_t keys, const dropPoint& at, uint32_t& effect) = 0;
  virtual void PageLeave(uint64_t page) = 0;
  virtual void PageDrop(uint64_t page, uint32_t keys, const dropPoint& at, uint32_t& effect) = 0;
};

class dropLogic {
 public:
  explicit dropLogic(dropHost& host) : host_(host) {}

  void DragEnter(const void* data, uint32_t keys, const dropPoint& at, uint32_t& effect);
  void DragOver(uint32_t keys, const dropPoint& at, uint32_t& effect);
  void DragLeave();
  void Drop(const void* data, uint32_t keys, const dropPoint& at, uint32_t& effect);
  // Drops the held drag without telling anyone (the target's last release).
  void Leave();

  const void* held() const { return held_; }
  uint64_t page() const { return page_; }

 private:
  void enter(const void* data, uint32_t keys, uint32_t effect);
  void over(uint32_t keys, const dropPoint& at, uint32_t& effect);
  bool overPage(uint32_t keys, const dropPoint& at, uint32_t& effect);
  bool leavePage();
  void drop(const dropPoint& at, uint32_t& effect);
  void sendLeft();

  dropHost& host_;
  const void* held_ = nullptr;
  std::unique_ptr<platform::DataDragEvent> drag_;
  sourceTable formats_;
  bool legacyLink_ = false;
  uint64_t page_ = 0;
};

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_DROP_LOGIC_H_
