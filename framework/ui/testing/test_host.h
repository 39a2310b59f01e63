// A window host for tests: a virtual clock, a post queue the test drains, an
// in-memory clipboard and records of everything the engine asks of its window.
// Optional capabilities answer as their switches say, so a test turns one on by
// setting its field.
//
// THREAD-SAFETY: post may be called from any thread; everything else from the
// test's (UI) thread.
#ifndef FRAMEWORK_UI_TESTING_TEST_HOST_H_
#define FRAMEWORK_UI_TESTING_TEST_HOST_H_

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/ui/host.h"

namespace vesk::ui::testing {

class TestHost : public host,
                 public clipboardAccess,
                 public frameAheadHost,
                 public windowStateHost,
                 public prepareAccessHost,
                 public heardHost,
                 public localeHost,
                 public framePathHost,
                 public refreshHost,
                 public primarySelectionHost,
                 public platform::PrimarySelectionSurface,
                 public platform::TitleScrollSurface {
 public:
  TestHost();

  // A title bar that follows content scrolling while titleScrolls is set.
  bool TitleScrolls() override { return titleScrolls; }
  void SetTitleScroll(float offset) override { titleScroll = offset; }
  bool titleScrolls = false;
  float titleScroll = 0;

  // host
  clipboardAccess& clipboard() override { return *this; }
  Time now() override { return clock; }
  // Records the menu and its choice callback while popupsOn; a test then plays
  // the native popup with choose or dismiss.
  bool popupMenu(float x, float y, const platform::Menu& menu,
                 std::function<void(int64_t)> chosen) override;
  void post(std::function<void()> fn) override;
  void present(const scene::Scene& s) override;
  void requestFrame() override { frameRequests++; }
  void setCursor(int cursor) override { cursors.push_back(cursor); }
  void setTextInput(const textInputState& state) override { textInputs.push_back(state); }
  void updateAccessibility(const AccessTree& tree) override { accessTrees.push_back(tree); }
  std::function<void()> wakeAt(Time at, std::function<void()> fired) override;

  // clipboardAccess
  std::string read() override {
    if (whileReading) {
      auto fn = whileReading;
      fn();
    }
    return clipText;
  }
  void write(const std::string& text) override { clipText = text; }

  // Capabilities, answering through their switches.
  bool frameAhead() override { return frameAheadOn; }
  bool occluded() override { return occludedOn; }
  void prepareAccess(AccessTree& tree) override {
    prepared++;
    if (adjustAccess) adjustAccess(tree);
  }
  void heard(const std::string& text) override { heardTexts.push_back(text); }
  std::string locale() override { return localeText; }
  std::string framePath() override { return framePathText; }
  float refreshRate() override {
    refreshRateReads++;
    return refreshRateValue;
  }
  void setFrameRate(float fps) override { frameRates.push_back(fps); }
  // The primary selection in memory; with primaryOn false the window offers
  // none, as the Windows surface does.
  platform::PrimarySelectionSurface* primarySelection() override { return primaryOn ? this : nullptr; }
  std::string ReadPrimarySelection() override {
    primaryReads++;
    return primaryText;
  }
  void SetPrimarySelection(const std::string& text) override {
    primaryText = text;
    primaryPublished.push_back(text);
  }

  // Runs the queued posts in order, including ones queued meanwhile; returns how
  // many ran.
  int drain();
  size_t pending();
  // Fires every live wake-up due by the virtual clock, in the order asked, and
  // answers how many fired. fire runs one now, due or not (an early system timer).
  int fireDue();
  void fire(size_t index);
  size_t liveWakeUps() const;
  // Moves the virtual clock.
  void advance(std::chrono::nanoseconds d) { clock += d; }

  Time clock;
  int frameRequests = 0;
  int presents = 0;
  int64_t presentedWidth = 0, presentedHeight = 0;
  scene::Color presentedBackground;
  std::vector<int> cursors;
  // Every text-input state handed over, in order.
  std::vector<textInputState> textInputs;
  std::vector<AccessTree> accessTrees;
  struct wakeUp {
    Time at;
    std::function<void()> fired;
    bool cancelled = false;
    bool done = false;
  };
  std::vector<wakeUp> wakeUps;
  struct menuRecord {
    float x, y;
    platform::Menu menu;
    std::function<void(int64_t)> chosen;
  };
  std::vector<menuRecord> menus;
  // Off: the window offers no native popups (a host without them).
  bool popupsOn = true;
  // Plays the last popup: picks |id|, or closes it with no choice. Each popup
  // answers once.
  void choose(int64_t id);
  void dismiss();
  std::string clipText;
  // Runs inside each clipboard read before it answers: a read that waits for
  // another program runs the window's loop meanwhile, so events, timers and
  // frames can come in between.
  std::function<void()> whileReading;
  bool frameAheadOn = false;
  bool occludedOn = false;
  int prepared = 0;
  // The host's last edit of a tree before it is sent (none: left as built).
  std::function<void(AccessTree&)> adjustAccess;
  std::vector<std::string> heardTexts;
  std::string localeText = "en";
  std::string framePathText = "drawn on the CPU";
  bool darkOn = false;
  bool primaryOn = true;
  std::string primaryText;                    // what a middle click pastes
  std::vector<std::string> primaryPublished;  // every text the engine published
  int primaryReads = 0;
  float refreshRateValue = 0;      // 0: the display's rate is unknown
  int refreshRateReads = 0;
  std::vector<float> frameRates;   // every rate the engine told

 private:
  std::mutex mu_;
  // Guarded by mu_.
  std::deque<std::function<void()>> posts_;
};

// A test host whose window keeps a title-bar area and can be moved: it reports
// the geometry it holds and records every move and title-bar double click.
// Plain TestHost offers neither capability.
class TitleBarTestHost : public TestHost, public titleBarHost, public windowControlHost {
 public:
  TitleBar titleBar() override { return bar; }
  void watchTitleBar(std::function<void()> changed) override { watcher = std::move(changed); }
  void startDrag() override { drags++; }
  void titleBarDoubleClicked() override { doubleClicks++; }

  // Changes the geometry and tells the watcher, as the window does.
  void SetTitleBar(const TitleBar& b) {
    bar = b;
    if (watcher) watcher();
  }

  TitleBar bar;
  std::function<void()> watcher;
  int drags = 0, doubleClicks = 0;
};

}  // namespace vesk::ui::testing

#endif  // FRAMEWORK_UI_TESTING_TEST_HOST_H_
