#include "framework/ui/video/decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/ui/testing/test_host.h"
#include "framework/ui/video/video_player.h"

namespace vesk::ui::video {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

std::shared_ptr<const scene::Picture> solid(uint8_t v) {
  auto p = std::make_shared<scene::Picture>();
  p->max_x = 2;
  p->max_y = 2;
  p->stride = 8;
  p->pix.assign(16, v);
  return p;
}

// Frames 0 .. n-1 whose first byte tells them apart.
class synthDecoder : public VideoDecoder {
 public:
  synthDecoder(int n, milliseconds dur) : n_(n), dur_(dur) {}
  Result<VideoFrame> Next() override {
    nexts++;
    // Work for the main thread, as a graph decoder's task hands it over.
    if (graphWork && std::this_thread::get_id() != ui) runGraphJob([this] { graphRan++; });
    if (failAt >= 0 && i_ == failAt) return Fail(Error("decoder broke"));
    if (i_ >= n_) return Fail(endOfStream());
    return VideoFrame{solid(static_cast<uint8_t>(i_++)), dur_};
  }
  Status Rewind() override {
    i_ = 0;
    if (emptyAfterRewind) n_ = 0;
    return {};
  }
  int n_;
  milliseconds dur_;
  int i_ = 0;
  int failAt = -1;
  bool graphWork = false;
  bool emptyAfterRewind = false;
  std::thread::id ui = std::this_thread::get_id();
  std::atomic<int> nexts{0}, graphRan{0};
};

class seekingDecoder : public synthDecoder, public VideoSeeker {
 public:
  using synthDecoder::synthDecoder;
  Result<nanoseconds> Seek(nanoseconds p) override {
    i_ = static_cast<int>(p / dur_);
    return nanoseconds(dur_ * i_);
  }
};

struct Win {
  testing::TestHost host;
  engine e{&host};
  Win() {
    e.width = e.height = 50;
    e.mount([] {});
  }
};

// A decoder-mode player whose first frame was taken from the decoder.
struct DecPlayer {
  synthDecoder* dec = nullptr;
  std::shared_ptr<VideoPlayer> p;
  explicit DecPlayer(std::unique_ptr<synthDecoder> d, bool graph = false) {
    dec = d.get();
    auto first = d->Next();
    p = newDecoderVideoPlayer(std::move(d), first ? *first : VideoFrame{}, graph);
  }
  ~DecPlayer() { p->Close(); joinVideoCloses(); }
  int shown() const { return p->bmp->img && !p->bmp->img->Pix.empty() ? p->bmp->img->Pix[0] : -1; }
};

// Advances the window's clock in steps, running posts and due timers; the
// task's frames arrive between steps.
void play(Win& w, milliseconds total, milliseconds step = milliseconds(10)) {
  for (auto t = milliseconds(0); t < total; t += step) {
    w.host.advance(step);
    for (int i = 0; i < 200; i++) {
      w.host.drain();
      w.host.fireDue();
      if (w.host.pending() == 0) break;
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
}

TEST(VideoDuration, ZeroOrLessIsATenthOfASecond) {
  EXPECT_EQ(videoDuration(nanoseconds(0)), milliseconds(100));
  EXPECT_EQ(videoDuration(nanoseconds(-5)), milliseconds(100));
  EXPECT_EQ(videoDuration(milliseconds(40)), milliseconds(40));
}

// Each picture layout a decoder may hand over shows as the image of that
// picture, with its own bytes per pixel and colour model.
TEST(DecoderPlayback, PicturesOfEachLayout) {
  using F = scene::Picture::Format;
  struct Case {
    const char* name;
    F format;
    int64_t stride;
    std::vector<uint8_t> pix;  // two pixels in a row, two rows
  };
  const Case kCases[] = {
      {"premultiplied", F::kRGBAPremul, 8, {10, 20, 30, 40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9}},
      {"gray", F::kGray, 2, {10, 200, 30, 40}},
      {"gray, padded rows", F::kGray, 3, {10, 200, 0, 30, 40, 0}},
      {"16-bit gray", F::kGray16, 4, {0x80, 0x01, 0x40, 0x02, 0x20, 0x03, 0x10, 0x04}},
      {"16-bit straight", F::kRGBA16Straight, 16,
       {0xff, 0, 0x80, 0, 0x40, 0, 0xff, 0xff, 0x10, 0, 0x20, 0, 0x30, 0, 0x80, 0,
        0, 0, 0xff, 0, 0, 0, 0xff, 0xff, 0x80, 0, 0x80, 0, 0x80, 0, 0x40, 0}},
      {"coverage", F::kAlpha, 2, {0, 128, 255, 64}},
      {"ink", F::kCMYK, 8, {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 128, 10, 20, 30, 40}},
  };
  for (const auto& c : kCases) {
    auto pic = std::make_shared<scene::Picture>();
    pic->format = c.format;
    pic->max_x = 2;
    pic->max_y = 2;
    pic->stride = c.stride;
    pic->pix = c.pix;
    const std::vector<uint8_t> want = scene::NewImage(*pic)->Pix;
    auto p = newDecoderVideoPlayer(std::make_unique<synthDecoder>(0, milliseconds(40)),
                                   VideoFrame{pic, milliseconds(40)}, false);
    ASSERT_TRUE(p->bmp->img) << c.name;
    EXPECT_EQ(p->bmp->img->Pix, want) << c.name;
    p->Close();
  }
}

// Hands out the pictures it was given, 40 ms each.
class listDecoder : public VideoDecoder {
 public:
  explicit listDecoder(std::vector<std::shared_ptr<const scene::Picture>> pics) : pics_(std::move(pics)) {}
  Result<VideoFrame> Next() override {
    if (i_ >= pics_.size()) return Fail(endOfStream());
    return VideoFrame{pics_[i_++], milliseconds(40)};
  }
  Status Rewind() override {
    i_ = 0;
    return {};
  }
  std::vector<std::shared_ptr<const scene::Picture>> pics_;
  size_t i_ = 0;
};

// A picture whose buffer lacks its last rows shows them transparent, also
// when it is copied into the buffer of an earlier frame.
TEST(DecoderPlayback, ShortPictureLeavesNoEarlierRows) {
  auto full = std::make_shared<scene::Picture>(*solid(7));
  auto short_ = std::make_shared<scene::Picture>(*solid(9));
  short_->pix.resize(8);  // the first of two rows
  auto d = std::make_unique<listDecoder>(std::vector<std::shared_ptr<const scene::Picture>>{full, short_});
  auto first = d->Next();
  ASSERT_TRUE(first);
  auto p = newDecoderVideoPlayer(std::move(d), *first, false);
  p->Pause();
  p->Seek(milliseconds(50));  // the walk decodes both frames into one buffer
  ASSERT_TRUE(p->bmp->img);
  std::vector<uint8_t> want(8, 9);
  want.resize(16, 0);
  EXPECT_EQ(p->bmp->img->Pix, want);
  EXPECT_EQ(scene::NewImage(*short_)->Pix, want) << "as the general conversion";
  p->Close();
  joinVideoCloses();
}

TEST(DecoderPlayback, PlaysToTheEnd) {
  Win w;
  DecPlayer v(std::make_unique<synthDecoder>(3, milliseconds(40)));
  EXPECT_EQ(v.shown(), 0);
  v.p->attach(&w.e);
  std::vector<int> seen;
  for (int i = 0; i < 100 && !v.p->Ended(); i++) {
    play(w, milliseconds(10));
    if (seen.empty() || seen.back() != v.shown()) seen.push_back(v.shown());
    // A task that ran ahead wakes the player; give it a moment.
    std::this_thread::sleep_for(milliseconds(2));
  }
  EXPECT_TRUE(v.p->Ended());
  EXPECT_FALSE(v.p->Err());
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST(DecoderPlayback, ReducedMotionShowsTheFirstFrameAndStartsNoTask) {
  Win w;
  w.e.reduceMotion = true;
  DecPlayer v(std::make_unique<synthDecoder>(3, milliseconds(40)));
  v.p->attach(&w.e);
  play(w, milliseconds(200));
  EXPECT_EQ(v.shown(), 0);
  EXPECT_EQ(v.p->run, nullptr);
  EXPECT_EQ(v.dec->nexts.load(), 1);
}

TEST(DecoderPlayback, LateTickDoesNotSkip) {
  Win w;
  DecPlayer v(std::make_unique<synthDecoder>(5, milliseconds(40)));
  v.p->attach(&w.e);
  play(w, milliseconds(10));
  ASSERT_TRUE(v.p->moving);
  // Let the task fill its queue, then tick 500 ms late.
  std::this_thread::sleep_for(milliseconds(50));
  w.host.advance(milliseconds(530));
  v.p->tick();
  EXPECT_EQ(v.shown(), 1) << "the clock stopped at the due time";
}

// The time played before a rate change counts at the rate it played at.
TEST(DecoderPlayback, RateChangeKeepsThePosition) {
  struct Case {
    double from, to;
  };
  const Case kCases[] = {{1, 2}, {1, 0.5}, {2, 1}};
  for (const auto& c : kCases) {
    Win w;
    DecPlayer v(std::make_unique<synthDecoder>(3, milliseconds(1000)));
    v.p->SetRate(c.from);
    v.p->attach(&w.e);
    play(w, milliseconds(10));
    ASSERT_TRUE(v.p->moving);
    const nanoseconds p0 = v.p->Position();
    w.host.advance(milliseconds(100));
    v.p->SetRate(c.to);
    const auto played = nanoseconds(static_cast<int64_t>(100'000'000 * c.from));
    EXPECT_EQ(v.p->Position(), p0 + played) << c.from << " to " << c.to;
    w.host.advance(milliseconds(100));
    EXPECT_EQ(v.p->Position(), p0 + played + nanoseconds(static_cast<int64_t>(100'000'000 * c.to)))
        << c.from << " to " << c.to;
  }
}

// Gives |allowed| frames at once, then waits for more to be allowed.
class gatedDecoder : public synthDecoder {
 public:
  using synthDecoder::synthDecoder;
  Result<VideoFrame> Next() override {
    for (int i = 0; i < 5000 && allowed.load() <= 0; i++) std::this_thread::sleep_for(milliseconds(1));
    allowed--;
    return synthDecoder::Next();
  }
  std::atomic<int> allowed{1};
};

// The task's wake that has begun when Close is called has ended when Close
// returns: what it reaches may go right after.
TEST(DecoderPlayback, NoWakeRunsAfterClose) {
  Win w;
  auto d = std::make_unique<gatedDecoder>(10, milliseconds(40));
  gatedDecoder* gate = d.get();
  DecPlayer v(std::move(d));
  v.p->attach(&w.e);
  play(w, milliseconds(10));
  ASSERT_NE(v.p->run, nullptr);
  std::atomic<bool> entered{false}, finished{false};
  v.p->setWake([&] {
    entered.store(true);
    std::this_thread::sleep_for(milliseconds(100));
    finished.store(true);
  });
  // The player runs out of frames and waits for the task to wake it.
  w.host.advance(milliseconds(60));
  v.p->tick();
  gate->allowed.store(1);
  for (int i = 0; i < 5000 && !entered.load(); i++) std::this_thread::sleep_for(milliseconds(1));
  ASSERT_TRUE(entered.load());
  v.p->Close();
  EXPECT_TRUE(finished.load());
}

TEST(DecoderPlayback, Seeking) {
  struct Case {
    const char* name;
    bool seeker;
    bool loop;
    milliseconds target;
    int want_frame;
    bool want_ended;
  };
  const Case kCases[] = {
      {"middle of a frame", false, false, milliseconds(50), 1, false},
      {"middle, seeking decoder", true, false, milliseconds(50), 1, false},
      {"past the end", false, false, milliseconds(500), 2, true},
      {"past the end, looping", false, true, milliseconds(500), 2, false},
  };
  for (const auto& c : kCases) {
    Win w;
    std::unique_ptr<synthDecoder> d = c.seeker ? std::make_unique<seekingDecoder>(3, milliseconds(40))
                                               : std::make_unique<synthDecoder>(3, milliseconds(40));
    DecPlayer v(std::move(d));
    setDecoderLoop(*v.p, c.loop);
    v.p->attach(&w.e);
    v.p->Pause();
    v.p->Seek(c.target);
    EXPECT_EQ(v.shown(), c.want_frame) << c.name;
    EXPECT_EQ(v.p->Ended(), c.want_ended) << c.name;
    if (!c.want_ended && !c.loop) {
      EXPECT_EQ(v.p->Position(), c.target) << c.name;
    }
  }
}

TEST(DecoderPlayback, PlayAfterTheEndStartsOverWithoutDecodingTheFirstFrameAgain) {
  Win w;
  DecPlayer v(std::make_unique<synthDecoder>(2, milliseconds(40)));
  v.p->attach(&w.e);
  v.p->Pause();
  v.p->Seek(milliseconds(500));
  ASSERT_TRUE(v.p->Ended());
  const int decoded = v.dec->nexts.load();
  v.p->Play();
  EXPECT_FALSE(v.p->Ended());
  v.p->tick();
  EXPECT_EQ(v.shown(), 0);
  std::vector<int> seen;
  for (int i = 0; i < 100 && !v.p->Ended(); i++) {
    play(w, milliseconds(10));
    if (seen.empty() || seen.back() != v.shown()) seen.push_back(v.shown());
    std::this_thread::sleep_for(milliseconds(2));
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
  // The new task skipped the first frame: one Next to skip it, one for frame 1,
  // one for the end.
  EXPECT_LE(v.dec->nexts.load() - decoded, 3);
}

TEST(DecoderPlayback, Failures) {
  {
    Win w;
    auto d = std::make_unique<synthDecoder>(1, milliseconds(40));
    d->emptyAfterRewind = true;
    DecPlayer v(std::move(d));
    v.p->Seek(milliseconds(10));
    ASSERT_TRUE(v.p->Err());
    EXPECT_EQ(v.p->Err()->Message(), "ui: a video of no frames");
  }
  {
    Win w;
    auto d = std::make_unique<synthDecoder>(5, milliseconds(40));
    d->failAt = 2;
    DecPlayer v(std::move(d));
    v.p->attach(&w.e);
    for (int i = 0; i < 100 && !v.p->Ended(); i++) {
      play(w, milliseconds(10));
      std::this_thread::sleep_for(milliseconds(2));
    }
    ASSERT_TRUE(v.p->Ended());
    ASSERT_TRUE(v.p->Err());
    EXPECT_EQ(v.p->Err()->Message(), "decoder broke");
  }
}

// A graph decoder with no main host decodes only when asked, and a task that
// hands work to the main thread is served while the player waits for it.
TEST(DecoderPlayback, GraphDecoderAsksAndServesJobs) {
  ASSERT_TRUE(graphAlone());
  Win w;
  auto d = std::make_unique<synthDecoder>(4, milliseconds(40));
  DecPlayer v(std::move(d), true);
  v.dec->graphWork = true;
  v.p->attach(&w.e);
  play(w, milliseconds(10));
  ASSERT_NE(v.p->run, nullptr);
  EXPECT_TRUE(asksForFrames(*v.p));
  play(w, milliseconds(60));
  EXPECT_GE(v.shown(), 1);
  // Seeking stops the task; its pending graph job runs meanwhile.
  v.p->Seek(milliseconds(0));
  EXPECT_GE(v.dec->graphRan.load(), 1);
}

}  // namespace
}  // namespace vesk::ui::video
