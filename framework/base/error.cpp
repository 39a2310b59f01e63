/*
 * Builds chains of errors in which each level stores its full joined text and its effective
 * category, so reading either needs no walk. Questions about the whole chain follow the cause
 * pointers instead. Wrapping copies the cause into shared immutable storage, so the caller's own
 * error may go away afterwards.
 */
#include "framework/base/error.h"

#include <cerrno>
#include <cstring>

namespace vesk {

std::string_view ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::kOther: return "other";
    case ErrorCode::kNotFound: return "not found";
    case ErrorCode::kPermissionDenied: return "permission denied";
    case ErrorCode::kCancelled: return "cancelled";
    case ErrorCode::kDeadlineExceeded: return "deadline exceeded";
    case ErrorCode::kClosed: return "closed";
    case ErrorCode::kInvalidArgument: return "invalid argument";
    case ErrorCode::kExists: return "exists";
    case ErrorCode::kUnsupported: return "unsupported";
    case ErrorCode::kConnectionRefused: return "connection refused";
  }
  // Reached only by a value outside the enumerators.
  return "other";
}

Error::Error(std::string message) : text_(std::move(message)) {}

Error::Error(ErrorCode code, std::string message)
    : text_(std::move(message)), code_(code), own_code_(code) {}

Error Error::Wrap(const Error& cause, std::string_view message) {
  return Wrap(ErrorCode::kOther, cause, message);
}

Error Error::Wrap(ErrorCode code, const Error& cause, std::string_view message) {
  std::string text;
  // The 2 is room for ": ", which an empty message leaves out.
  text.reserve(message.size() + 2 + cause.text_.size());
  text.append(message);
  if (!message.empty()) text.append(": ");
  text.append(cause.text_);
  Error e(std::move(text));
  e.cause_ = std::make_shared<const Error>(cause);
  e.own_code_ = code;
  // Wrapping a kCancelled cause with kClosed gives Code() kClosed, yet Is() still finds kCancelled
  // one level down. With kOther the cause's effective category moves up.
  e.code_ = code != ErrorCode::kOther ? code : cause.code_;
  return e;
}

Error Error::WithText(const Error& cause, std::string text) {
  Error e(std::move(text));
  e.cause_ = std::make_shared<const Error>(cause);
  // own_code_ stays kOther, marking the category as inherited.
  e.code_ = cause.code_;
  return e;
}

Error Error::FromErrno(int err, std::string_view what) {
  ErrorCode code = ErrorCode::kOther;
  switch (err) {
    case ENOENT: case ENOTDIR: code = ErrorCode::kNotFound; break;
    case EACCES: case EPERM: code = ErrorCode::kPermissionDenied; break;
    case EEXIST: code = ErrorCode::kExists; break;
    case ETIMEDOUT: code = ErrorCode::kDeadlineExceeded; break;
    case ECANCELED: code = ErrorCode::kCancelled; break;
    case EINVAL: code = ErrorCode::kInvalidArgument; break;
    case ECONNREFUSED: code = ErrorCode::kConnectionRefused; break;
    default: break;
  }
  std::string text(what);
  if (!text.empty()) text.append(": ");
  text.append(std::strerror(err));
  return Error(code, std::move(text));
}

bool Error::Is(ErrorCode code) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    // Compares what each level set itself, so a category hidden by an outer one is still found.
    if (e->own_code_ == code) return true;
  }
  return false;
}

// The reference points into this error or its chain, so it must not outlive them.
const Error& Error::Root() const {
  const Error* e = this;
  while (e->cause_) e = e->cause_.get();
  return *e;
}

}  // namespace vesk
