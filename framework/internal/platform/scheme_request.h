// One request of a page under an application scheme, as a page engine hands
// it to the framework, and the channel its answer goes back through.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_SCHEME_REQUEST_H_
#define FRAMEWORK_INTERNAL_PLATFORM_SCHEME_REQUEST_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/internal/platform/page_requests.h"

namespace vesk::platform {

// The answer of one request. Respond, Write, Finish and Fail run on the UI
// thread; Respond comes first, Finish or Fail last.
class SchemeResponder {
 public:
  virtual ~SchemeResponder() = default;
  virtual void Respond(int status, const HeaderMap& header) = 0;
  virtual void Write(std::string_view bytes) = 0;
  virtual void Finish() = 0;
  virtual void Fail(const Error& e) = 0;
};

// A responder that also takes body bytes from the handler's own thread; a
// write may block while the engine has not read what came before.
class SchemeBodyWriter {
 public:
  virtual ~SchemeBodyWriter() = default;
  virtual Status WriteBody(std::span<const uint8_t> bytes) = 0;
};

// A body larger than this is answered 413 by the engine and never reaches a
// handler: page requests are read into memory whole.
inline constexpr size_t kMaxSchemeRequestBody = size_t{64} << 20;

struct SchemeRequest {
  // Cancelled when the engine gives up on the request.
  vesk::Context Context = vesk::Context::Background();
  std::string Method;
  // Application form: scheme://host/path.
  std::string URL;
  HeaderMap Header;
  // The whole body, when the request has one.
  std::optional<std::string> Body;
  std::shared_ptr<SchemeResponder> Responder;
};

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_SCHEME_REQUEST_H_
