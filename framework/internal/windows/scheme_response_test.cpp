/*
 * Drives schemeResponse through a fake page engine that records what it is told, to check when a
 * body goes out whole, when it streams and what a closed window does to it. The test thread plays
 * the UI thread: it calls Respond, Finish and abort and runs the posted steps itself, so a
 * handover happens only when a test asks for it. Writes that would wait on a full pipe come from a
 * second thread.
 */
#include "framework/internal/windows/scheme_response.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "framework/internal/platform/page_rules.h"

namespace vesk::windows {
namespace {

// What the engine was told, and the posted steps, run when the test says.
struct engineLog {
  bool closed = false;
  struct answer {
    int status;
    platform::HeaderMap header;
    std::string body;
  };
  std::vector<answer> answers;
  struct stream {
    int status;
    platform::HeaderMap header;
    int64_t size;
    std::shared_ptr<schemestream::Pipe> pipe;
  };
  std::vector<stream> streams;
  std::vector<std::string> downloads;
  int forgotten = 0;
  // Guards posted alone, the one field the handler's thread changes.
  std::mutex mu;
  std::deque<std::function<void()>> posted;

  // Runs what the handler's thread posted, as the UI loop would.
  int runPosted() {
    int n = 0;
    for (;;) {
      // The step is moved out and run after the lock is dropped, since a step that posts again
      // would lock mu twice on one thread.
      std::function<void()> fn;
      {
        std::lock_guard lock(mu);
        if (posted.empty()) return n;
        fn = std::move(posted.front());
        posted.pop_front();
      }
      fn();
      ++n;
    }
  }
};

struct fakeEngine : schemeEngine {
  explicit fakeEngine(engineLog* l) : log(l) {}
  engineLog* log;
  bool closed() override { return log->closed; }
  void respond(int status, const platform::HeaderMap& header, std::vector<uint8_t> body) override {
    log->answers.push_back({status, header, std::string(body.begin(), body.end())});
  }
  // Drops the cancel callback without calling it, so a count of 0 after a streamed body shows that
  // schemeResponse did not cancel by itself.
  void respondStream(int status, const platform::HeaderMap& header, int64_t size,
                     std::shared_ptr<schemestream::Pipe> pipe, std::function<void()>) override {
    log->streams.push_back({status, header, size, std::move(pipe)});
  }
  void post(std::function<void()> fn) override {
    std::lock_guard lock(log->mu);
    log->posted.push_back(std::move(fn));
  }
  void schemeDownload(const std::string& url) override { log->downloads.push_back(url); }
  void forget(schemeResponse*) override { ++log->forgotten; }
};

// The engine and the cancel callback keep pointers into this object, so it must stay where it was
// built. r is declared last and so destroyed first, while the log still exists.
struct request {
  engineLog log;
  int cancelled = 0;
  std::shared_ptr<schemeResponse> r;
  explicit request(bool document = false, int64_t limit = kSchemePipeLimit) {
    r = schemeResponse::make(std::make_unique<fakeEngine>(&log), "app://files/x", document, [this] { ++cancelled; },
                             limit);
  }
  Status write(const std::string& s) {
    return r->WriteBody(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  }
};

// Bytes are appended before the error is looked at, so data arriving together with the end still
// counts. An error other than the end fails the test but also stops the loop.
std::string drain(schemestream::Pipe& p) {
  std::string out;
  std::vector<uint8_t> buf(256 << 10);
  for (;;) {
    auto got = p.Read(buf, 0);
    out.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(got.n));
    if (got.err) {
      EXPECT_TRUE(schemestream::IsEndOfStream(*got.err)) << got.err->Message();
      return out;
    }
  }
}

TEST(SchemeResponses, ASmallBodyIsAnsweredInOnePieceAtFinish) {
  struct {
    int status, want;
  } const kCases[] = {{0, 200}, {201, 201}, {404, 404}};
  for (const auto& c : kCases) {
    request q;
    platform::HeaderMap h{{"Content-Type", {"text/plain"}}, {"X-One", {"a", "b"}}};
    // With 0 the handler never calls Respond, and Finish falls back to 200.
    if (c.status != 0) q.r->Respond(c.status, h);
    ASSERT_TRUE(q.write(std::string(10 << 10, 'x')));
    EXPECT_TRUE(q.log.answers.empty()) << "nothing goes out before Finish";
    q.r->Finish();
    ASSERT_EQ(q.log.answers.size(), 1u);
    EXPECT_EQ(q.log.answers[0].status, c.want);
    EXPECT_EQ(q.log.answers[0].body.size(), size_t{10} << 10);
    if (c.status != 0) {
      EXPECT_EQ(q.log.answers[0].header, h);
    }
    EXPECT_TRUE(q.log.streams.empty());
    EXPECT_EQ(q.log.forgotten, 1);
    EXPECT_EQ(q.cancelled, 1) << "an in-memory answer ends the request";
    EXPECT_FALSE(q.write("late")) << "the pipe is gone";
    q.r->Finish();
    EXPECT_EQ(q.log.answers.size(), 1u) << "a second Finish changes nothing";
  }
}

TEST(SchemeResponses, ALargeBodyStreamsFromTheFirstFullPipe) {
  struct {
    const char* length;  // null: none given
    int64_t size;
  } const kCases[] = {{"3145728", 3145728}, {nullptr, -1}, {"-1", -1}};
  for (const auto& c : kCases) {
    request q;
    platform::HeaderMap h;
    if (c.length != nullptr) h["Content-Length"] = {c.length};
    // Status 0 keeps the headers but leaves the status unset, which the handover turns into 200.
    q.r->Respond(0, h);
    const std::string body(3 << 20, 'b');
    // 48 writes of 64 KiB: 16 of them fill the pipe and the 17th finds it full.
    std::thread writer([&] {
      for (size_t off = 0; off < body.size(); off += 64 << 10) ASSERT_TRUE(q.write(body.substr(off, 64 << 10)));
    });
    // The UI loop: the handover arrives once the handler's writes fill 1 MiB.
    while (q.log.streams.empty()) {
      if (q.log.runPosted() == 0) std::this_thread::yield();
    }
    ASSERT_EQ(q.log.streams.size(), 1u);
    EXPECT_EQ(q.log.streams[0].status, 200);
    EXPECT_EQ(q.log.streams[0].size, c.size);
    EXPECT_TRUE(q.r->streaming());
    std::string got;
    // The reader has to start before the writer is joined, because the 3 MiB body gets through a 1
    // MiB pipe only while it is drained. Finish closes the pipe, so it comes after the last write
    // and before the reader's join, which waits for that end.
    std::thread reader([&] { got = drain(*q.log.streams[0].pipe); });
    writer.join();
    q.r->Finish();
    reader.join();
    EXPECT_EQ(got.size(), body.size());
    EXPECT_TRUE(q.log.answers.empty()) << "no second answer after the stream";
    EXPECT_EQ(q.log.runPosted(), 0) << "one handover only";
    EXPECT_EQ(q.cancelled, 0) << "the stream ends the request when the engine lets it go";
  }
}

TEST(SchemeResponses, DocumentAttachmentsBecomeFrameworkDownloads) {
  // Only a document request with a status below 300 can become a download: the fourth row fails
  // the first condition, the last row the second. The first row shows that case and a leading
  // space do not matter.
  struct {
    bool document;
    int status;
    const char* disposition;
    const char* type;
    bool download;
  } const kCases[] = {
      {true, 200, " Attachment; filename=a.pdf", nullptr, true},
      {true, 200, nullptr, "application/octet-stream", true},
      {true, 200, "inline", "text/html", false},
      {false, 200, "attachment", nullptr, false},  // an image with the header is served
      {true, 302, "attachment", nullptr, false},
  };
  for (const auto& c : kCases) {
    request q(c.document);
    platform::HeaderMap h;
    if (c.disposition) h["Content-Disposition"] = {c.disposition};
    if (c.type) h["Content-Type"] = {c.type};
    q.r->Respond(c.status, h);
    if (c.download) {
      ASSERT_EQ(q.log.answers.size(), 1u);
      EXPECT_EQ(q.log.answers[0].status, 204);
      EXPECT_TRUE(q.log.answers[0].header.empty());
      EXPECT_EQ(q.log.answers[0].body, "");
      EXPECT_EQ(q.log.downloads, std::vector<std::string>{"app://files/x"});
      EXPECT_FALSE(q.write("body")) << "the handler's writes fail";
    } else {
      EXPECT_TRUE(q.log.answers.empty());
      EXPECT_TRUE(q.log.downloads.empty());
      EXPECT_TRUE(q.write("body"));
    }
    q.r->Finish();
    EXPECT_EQ(q.log.answers.size(), 1u);
    EXPECT_EQ(q.log.forgotten, 1);
  }
}

TEST(SchemeResponses, AClosedWindowAbortsTheResponse) {
  const Error gone(ErrorCode::kClosed, platform::kWindowDestroyed);
  {
    request q;
    q.log.closed = true;
    q.r->Respond(200, {});
    ASSERT_EQ(q.log.answers.size(), 1u);
    EXPECT_EQ(q.log.answers[0].status, 0) << "the deferral completes without an answer";
    EXPECT_TRUE(q.r->done());
    // abort cancels once through answer and once directly, but the callback is emptied on first
    // use.
    EXPECT_EQ(q.cancelled, 1);
    q.r->Finish();
    EXPECT_EQ(q.log.answers.size(), 1u);
  }
  {
    // Closed while the body was being written, before the handover ran.
    request q;
    q.r->Respond(200, {});
    // Exactly the limit still fits, so this write returns on the test thread; the next one has to
    // wait.
    ASSERT_TRUE(q.write(std::string(kSchemePipeLimit, 'x')));
    std::thread writer([&] { EXPECT_FALSE(q.write("more")); });
    for (;;) {
      std::lock_guard lock(q.log.mu);
      if (!q.log.posted.empty()) break;
    }
    // Set between the post and its run, so that the handover is what notices the closed window.
    // Its abort releases the pipe, which lets the waiting writer return false; joining the writer
    // earlier would hang.
    q.log.closed = true;
    EXPECT_EQ(q.log.runPosted(), 1);
    EXPECT_TRUE(q.log.streams.empty()) << "no stream for a window that has gone";
    EXPECT_TRUE(q.r->done());
    writer.join();
    ASSERT_EQ(q.log.answers.size(), 1u);
    EXPECT_EQ(q.log.answers[0].status, 0);
  }
  {
    // Closed while streaming: the engine's reader sees why.
    request q(false, 16);
    q.r->Respond(200, {});
    ASSERT_TRUE(q.write(std::string(16, 'x')));
    std::thread writer([&] { (void)q.write("y"); });
    while (q.log.streams.empty()) {
      if (q.log.runPosted() == 0) std::this_thread::yield();
    }
    q.r->abort(gone);
    writer.join();
    std::vector<uint8_t> buf(64);
    // Bytes still in the pipe may come first, so reading goes on until the error shows.
    auto got = q.log.streams[0].pipe->Read(buf, 0);
    while (!got.err) got = q.log.streams[0].pipe->Read(buf, 0);
    EXPECT_EQ(got.err->Message(), platform::kWindowDestroyed);
    EXPECT_FALSE(q.write("z")) << "the handler's next write fails";
    EXPECT_EQ(q.cancelled, 1);
    EXPECT_TRUE(q.log.answers.empty());
  }
}

}  // namespace
}  // namespace vesk::windows
