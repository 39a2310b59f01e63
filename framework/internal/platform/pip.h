// The system's picture-in-picture window as a surface capability: a native
// player handed to it shows there, kept aligned with a frame of the window.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_PIP_H_
#define FRAMEWORK_INTERNAL_PLATFORM_PIP_H_

#include <cstdint>

#include "framework/internal/platform/types.h"

namespace vesk::platform {

class PictureInPictureHandler {
 public:
  virtual ~PictureInPictureHandler() = default;
  virtual void PictureInPictureChanged(bool active) = 0;
  virtual void PictureInPictureRestore() = 0;
};

// Found with dynamic_cast on a window surface; no surface of this system offers it.
class PictureInPictureSurface {
 public:
  virtual ~PictureInPictureSurface() = default;
  virtual void PictureInPictureRestored(uintptr_t player) = 0;
  virtual void ReleasePictureInPicture(uintptr_t player) = 0;
  virtual void SetPictureInPicture(uintptr_t player, RectF frame, bool autoEnter,
                                   PictureInPictureHandler* handler) = 0;
  virtual void TogglePictureInPicture(uintptr_t player) = 0;
};

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_PIP_H_
