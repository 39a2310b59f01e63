/*
 * Routes a drag to the embedded page under the pointer or, where there is none, to the native
 * content as surface events. Entering holds the data object and builds its offer, moves update the
 * answer, and a leave or drop releases it all. The effect parameter carries the source's offer in
 * and the answer out, so the order of reads and writes on it matters.
 */
#include "framework/internal/windows/drop_logic.h"

namespace vesk::windows {

void dropLogic::Leave() {
  if (held_ != nullptr) host_.Unhold();
  held_ = nullptr;
  drag_.reset();
  formats_.clear();
}

void dropLogic::enter(const void* data, uint32_t keys, uint32_t effect) {
  // A drag still held is given up first.
  Leave();
  // Hold comes before Offer, which describes the held object.
  host_.Hold(data);
  held_ = data;
  auto offer = host_.Offer(effect, keys);
  drag_ = std::make_unique<platform::DataDragEvent>(std::move(offer.drag));
  formats_ = std::move(offer.formats);
}

void dropLogic::sendLeft() {
  platform::DataDragEvent empty;
  platform::SurfaceEvent ev;
  ev.Kind = platform::event_kind::kDataDragLeft;
  // The event points at a local, valid only while Send runs.
  ev.Drag = &empty;
  host_.Send(ev);
}

void dropLogic::over(uint32_t keys, const dropPoint& at, uint32_t& effect) {
  legacyLink_ = false;
  const uint32_t offered = effect;
  effect = kEffectNone;
  if (!drag_) return;
  drag_->Offer.Operations = static_cast<transfer::Operation>(offered & 3);
  // Control wins when Shift is down too.
  drag_->Offer.Suggested = (keys & kMKControl) ? transfer::kCopy : (keys & kMKShift) ? transfer::kMove : transfer::kNone;
  platform::SurfaceEvent ev;
  ev.Kind = platform::event_kind::kDataDragOver;
  ev.X = at.x;
  ev.Y = at.y;
  ev.Drag = drag_.get();
  if (host_.Send(ev)) {
    // Tested again because a Leave during Send resets the drag.
    if (drag_) effect = drag_->Operation;
    return;
  }
  // The shell offers some file drags as links only: they are accepted as
  // plain file drags when the content takes them.
  if (drag_ && drag_->HasFiles && (offered & kEffectLink) != 0 && (offered & 3) == 0) {
    platform::SurfaceEvent files;
    files.Kind = platform::event_kind::kFileDragOver;
    files.X = at.x;
    files.Y = at.y;
    if (host_.Send(files)) {
      legacyLink_ = true;
      effect = kEffectLink;
    }
  }
}

bool dropLogic::leavePage() {
  const uint64_t p = page_;
  // Cleared before the host is called, so the page is already forgotten if a call comes back in.
  page_ = 0;
  if (p == 0) return false;
  if (!host_.PageClosed(p)) host_.PageLeave(p);
  return true;
}

bool dropLogic::overPage(uint32_t keys, const dropPoint& at, uint32_t& effect) {
  const uint64_t p = held_ != nullptr ? host_.PageAt(at) : 0;
  if (p != page_) {
    // Whoever had the drag is told first: the old page, else the native content. Only then does
    // the new page get its enter.
    if (!leavePage()) sendLeft();
    if (p == 0) return false;
    page_ = p;
    host_.PageEnter(p, keys, at, effect);
    return true;
  }
  if (p == 0) return false;
  host_.PageOver(p, keys, at, effect);
  return true;
}

void dropLogic::drop(const dropPoint& at, uint32_t& effect) {
  if (legacyLink_) {
    effect = kEffectNone;
    auto paths = host_.Paths();
    if (!paths || paths->empty()) return;
    platform::SurfaceEvent ev;
    ev.Kind = platform::event_kind::kFileDrop;
    ev.X = at.x;
    ev.Y = at.y;
    ev.Files = std::move(*paths);
    if (host_.Send(ev)) effect = kEffectLink;
    return;
  }
  // Relies on over() having just run: an effect of none means the content refused, so the data is
  // not read.
  if (!drag_ || effect == kEffectNone) return;
  // A failed read or an unhandled drop then answers none.
  effect = kEffectNone;
  auto paths = host_.Read(*drag_, formats_);
  if (!paths) return;
  platform::SurfaceEvent ev;
  ev.Kind = platform::event_kind::kDataDrop;
  ev.X = at.x;
  ev.Y = at.y;
  ev.Drag = drag_.get();
  ev.Files = std::move(*paths);
  if (host_.Send(ev) && drag_) effect = drag_->Operation;
}

void dropLogic::DragEnter(const void* data, uint32_t keys, const dropPoint& at, uint32_t& effect) {
  enter(data, keys, effect);
  if (!overPage(keys, at, effect)) over(keys, at, effect);
}

void dropLogic::DragOver(uint32_t keys, const dropPoint& at, uint32_t& effect) {
  if (!overPage(keys, at, effect)) over(keys, at, effect);
}

void dropLogic::DragLeave() {
  if (!leavePage()) sendLeft();
  Leave();
}

void dropLogic::Drop(const void* data, uint32_t keys, const dropPoint& at, uint32_t& effect) {
  // A drop without an enter still gets an offer.
  if (data != held_) enter(data, keys, effect);
  if (const uint64_t p = host_.PageAt(at); p != 0) {
    if (p != page_) {
      // A copy takes the page's answer to the enter, so PageDrop still sees the source's offer.
      uint32_t entered = effect;
      overPage(keys, at, entered);
    }
    host_.PageDrop(p, keys, at, effect);
    page_ = 0;
  } else {
    // The result is ignored: the content gets an over next, not a left.
    leavePage();
    // Asked again at the drop point, as keys or position may have changed since the last move.
    over(keys, at, effect);
    drop(at, effect);
  }
  Leave();
}

}  // namespace vesk::windows
