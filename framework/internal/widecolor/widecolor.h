// The one-shot switch that tells the UI when the first colour outside sRGB has
// been made. Register and Made may come in either order, from any thread; a hook
// registered once is enabled exactly once, always outside the lock.
#ifndef FRAMEWORK_INTERNAL_WIDECOLOR_WIDECOLOR_H_
#define FRAMEWORK_INTERNAL_WIDECOLOR_WIDECOLOR_H_

#include <mutex>

namespace vesk::widecolor {

class Hook {
 public:
  virtual void EnableWide() = 0;

 protected:
  ~Hook() = default;
};

// Registers the process's hook; enables it now when wide colours already exist.
void Register(Hook* hook);
// Records that a wide colour exists; enables the registered hook the first time.
void Made();

namespace internal {

void enableHook(Hook* hook);

// The switch behind Register and Made; separate so it can be tested in isolation.
class Switch {
 public:
  void Register(Hook* hook);
  void Made();

 private:
  std::mutex mu_;
  // Guarded by mu_.
  Hook* hook_ = nullptr;
  bool made_ = false;
};

}  // namespace internal

}  // namespace vesk::widecolor

#endif  // FRAMEWORK_INTERNAL_WIDECOLOR_WIDECOLOR_H_
