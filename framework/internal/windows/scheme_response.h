// The answer to one application-scheme request of a page: what the handler
// gives through the responder becomes either one in-memory response at Finish
// or, once its body first fills the pipe, a streamed one. The page engine's
// side (the event, its deferral, the response object) sits behind
// schemeEngine, so the states are the same on every engine that defers.
//
// THREAD-SAFETY: Respond, Finish, Fail, handover and abort on the UI thread
// only; WriteBody on the handler's task, touching only the pipe, which has its
// own lock. The pipe's full callback posts handover to the UI thread.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_SCHEME_RESPONSE_H_
#define FRAMEWORK_INTERNAL_WINDOWS_SCHEME_RESPONSE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/platform/scheme_request.h"
#include "framework/internal/schemestream/pipe.h"

namespace vesk::windows {

class schemeResponse;

// The engine's half of one deferred request. Called on the UI thread, and
// only while the response is open.
class schemeEngine {
 public:
  virtual ~schemeEngine() = default;
  // The page window has gone.
  virtual bool closed() = 0;
  // Answers in one piece and completes the deferral; status 0 completes it
  // without an answer, leaving the request to the engine. Releases the event.
  virtual void respond(int status, const platform::HeaderMap& header, std::vector<uint8_t> body) = 0;
  // Answers with a body read from |pipe|; |size| is -1 when unknown. The
  // stream calls |cancel| once the engine lets go of it. Releases the event.
  virtual void respondStream(int status, const platform::HeaderMap& header, int64_t size,
                             std::shared_ptr<schemestream::Pipe> pipe, std::function<void()> cancel) = 0;
  // Runs |fn| on the UI thread later; callable from any thread.
  virtual void post(std::function<void()> fn) = 0;
  // A page's document turned out to be a download of |url|.
  virtual void schemeDownload(const std::string& url) = 0;
  // The response is over: the window stops tracking it.
  virtual void forget(schemeResponse* r) = 0;
};

inline constexpr int64_t kSchemePipeLimit = int64_t{1} << 20;

class schemeResponse final : public platform::SchemeResponder,
                             public platform::SchemeBodyWriter,
                             public std::enable_shared_from_this<schemeResponse> {
 public:
  // |document|: the request loads the page's document. |cancel| ends the
  // request's context.
  static std::shared_ptr<schemeResponse> make(std::unique_ptr<schemeEngine> engine, std::string url, bool document,
                                              std::function<void()> cancel, int64_t pipe_limit = kSchemePipeLimit);

  void Respond(int status, const platform::HeaderMap& header) override;
  // The body always comes through WriteBody here.
  void Write(std::string_view) override {}
  void Finish() override;
  void Fail(const Error& e) override { abort(e); }
  Status WriteBody(std::span<const uint8_t> bytes) override;

  // The first write that found the pipe full: stream from now on.
  void handover();
  // The page went away or failed: a streamed body fails with |e|, an
  // unanswered request goes back to the engine.
  void abort(const Error& e);

  bool done() const { return done_; }
  bool answered() const { return answered_; }
  bool streaming() const { return streaming_; }

 private:
  schemeResponse(std::unique_ptr<schemeEngine> engine, std::string url, bool document, std::function<void()> cancel)
      : engine_(std::move(engine)), url_(std::move(url)), document_(document), cancel_(std::move(cancel)) {}
  void answer(int status, const platform::HeaderMap& header, std::vector<uint8_t> body);
  void cancelRequest();

  std::unique_ptr<schemeEngine> engine_;
  const std::string url_;
  const bool document_;
  std::function<void()> cancel_;
  int status_ = 0;
  platform::HeaderMap header_;
  // Set once in make, before any other thread sees the response.
  std::shared_ptr<schemestream::Pipe> pipe_;
  bool answered_ = false, streaming_ = false, done_ = false;
};

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_SCHEME_RESPONSE_H_
