// Frame loops: callbacks a window's engine calls once in every frame while they
// run, with the frame's time and the time since their previous call. While any
// loop runs the engine keeps asking for frames.
//
// THREAD-SAFETY: UI thread of the loop's engine only.
#ifndef FRAMEWORK_UI_FRAME_LOOP_H_
#define FRAMEWORK_UI_FRAME_LOOP_H_

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "framework/ui/engine.h"

namespace vesk::ui {

// What a loop's callback is handed.
struct Frame {
  Time Now;                      // the time of the frame being produced
  std::chrono::nanoseconds Delta;  // since the loop's last call or its start; never negative
};

// A loop is made stopped. The engine's list holds it by address while it runs,
// so it is neither copied nor moved; destroying a running loop stops it.
class FrameLoop {
 public:
  FrameLoop(engine* e, std::function<bool(const Frame&)> fn);
  ~FrameLoop();
  FrameLoop(const FrameLoop&) = delete;
  FrameLoop& operator=(const FrameLoop&) = delete;

  // Joins the engine's list and wakes the engine; nothing when running or gone.
  void Start();
  // Leaves the list; allowed from inside any loop's callback.
  void Stop();
  // Stops the loop for good and forgets the engine.
  void dispose();
  // Registers dispose as a clean-up of the current reactive owner.
  void disposeWithOwner();

  bool Running() const { return running; }
  bool Gone() const { return gone; }

  engine* e = nullptr;
  std::function<bool(const Frame&)> fn;
  bool running = false;
  bool gone = false;
  Time last{};

 private:
  // Leaves the engine's list of loops and forgets the engine.
  void forget();
  // Cleared by the destructor, so an owner's clean-up never reaches a freed loop.
  std::shared_ptr<FrameLoop*> self_;
};

// The engine's running loops, in start order, and every loop made for the
// engine. The engine makes it with its first loop and disposes of it when it
// closes; every loop then forgets the engine, running or not.
class frameLoops : public frameRunner {
 public:
  explicit frameLoops(engine* en) : e(en) {}
  void run(Time now) override;
  bool running() override { return !list.empty(); }
  void dispose() override;

  engine* e;
  std::vector<FrameLoop*> list;
  // Every live loop of the engine, started or not.
  std::vector<FrameLoop*> all;
  // A copy of list for the run in progress, its storage kept between frames.
  // A loop that stops meanwhile is blanked here so the run skips it.
  std::vector<FrameLoop*> scratch;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_FRAME_LOOP_H_
