#include "framework/internal/windows/scheme_response.h"

#include <utility>

#include "framework/internal/platform/page_rules.h"
#include "framework/internal/windows/page_logic.h"

namespace vesk::windows {

std::shared_ptr<schemeResponse> schemeResponse::make(std::unique_ptr<schemeEngine> engine, std::string url,
                                                     bool document, std::function<void()> cancel,
                                                     int64_t pipe_limit) {
  std::shared_ptr<schemeResponse> r(new schemeResponse(std::move(engine), std::move(url), document, std::move(cancel)));
  schemeEngine* poster = r->engine_.get();
  std::weak_ptr<schemeResponse> weak = r;
  // The callback runs on the handler's task; the engine's post is the one
  // call that may come from there. The response outlives every post: the
  // window holds it until it is done, and done responses ignore handover.
  r->pipe_ = schemestream::Pipe::NewPipe(pipe_limit, [poster, weak] {
    poster->post([weak] {
      if (auto self = weak.lock()) self->handover();
    });
  });
  return r;
}

void schemeResponse::Respond(int status, const platform::HeaderMap& header) {
  if (done_ || answered_) return;
  status_ = status;
  header_ = header;
  if (engine_->closed()) return abort(Error(ErrorCode::kClosed, platform::kWindowDestroyed));
  if (document_ && status < 300 && platform::isDownload(header)) {
    // The page stays where it is; the framework fetches the file itself.
    answer(204, {}, {});
    pipe_->Release();
    engine_->schemeDownload(url_);
  }
}

Status schemeResponse::WriteBody(std::span<const uint8_t> bytes) { return pipe_->Write(bytes); }

void schemeResponse::handover() {
  if (answered_ || done_) return;
  if (engine_->closed()) return abort(Error(ErrorCode::kClosed, platform::kWindowDestroyed));
  if (status_ == 0) status_ = 200;
  answered_ = streaming_ = true;
  engine_->respondStream(status_, header_, contentLength(header_), pipe_, cancel_);
}

void schemeResponse::Finish() {
  if (done_) return;
  auto keep = shared_from_this();
  done_ = true;
  engine_->forget(this);
  pipe_->Close();
  // A stream delivers the rest and then reports the end.
  if (answered_) return;
  if (status_ == 0) status_ = 200;
  answer(status_, header_, pipe_->Take());
  pipe_->Release();
}

void schemeResponse::abort(const Error& e) {
  if (done_) return;
  auto keep = shared_from_this();
  done_ = true;
  engine_->forget(this);
  if (streaming_) {
    // The stream's reader sees the error and lets go of the pipe itself.
    pipe_->Fail(e);
  } else {
    if (!answered_) answer(0, {}, {});
    pipe_->Release();
  }
  cancelRequest();
}

void schemeResponse::answer(int status, const platform::HeaderMap& header, std::vector<uint8_t> body) {
  answered_ = true;
  engine_->respond(engine_->closed() ? 0 : status, header, std::move(body));
  cancelRequest();
}

void schemeResponse::cancelRequest() {
  if (auto c = std::exchange(cancel_, {})) c();
}

}  // namespace vesk::windows
