// Error values: a message, an optional wrapped cause and a category.
//
// Failures travel as values in std::expected. Wrapping keeps the cause reachable,
// so "smb dial nas: dial tcp: connection refused" can still be asked whether it is
// a not-found, a permission problem or a cancellation. A category set on a cause
// survives any number of wraps; a wrap may name its own category, which then wins
// for that level and above (Category() reports the outermost set category).
#ifndef FRAMEWORK_BASE_ERROR_H_
#define FRAMEWORK_BASE_ERROR_H_

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace vesk {

enum class ErrorCode {
  kOther = 0,
  kNotFound,
  kPermissionDenied,
  kCancelled,
  kDeadlineExceeded,
  kClosed,
  kInvalidArgument,
  kExists,
  // The platform or back end does not offer the operation.
  kUnsupported,
  // The peer's host answered that nothing listens there (ECONNREFUSED).
  kConnectionRefused,
};

std::string_view ErrorCodeName(ErrorCode code);

class Error {
 public:
  // An error of category kOther with the given text.
  explicit Error(std::string message);
  Error(ErrorCode code, std::string message);

  // "message: cause". The category is the cause's unless |code| is given.
  static Error Wrap(const Error& cause, std::string_view message);
  static Error Wrap(ErrorCode code, const Error& cause, std::string_view message);
  // Keeps |cause| reachable under a text the caller composed in full, for messages
  // whose cause is not at the end ("open %s (%w)").
  static Error WithText(const Error& cause, std::string text);

  // An error from errno |err| for operation |what|: "what: strerror(err)". ENOENT,
  // EACCES/EPERM, EEXIST, ETIMEDOUT, ECANCELED, EINVAL and ECONNREFUSED map to
  // their categories.
  static Error FromErrno(int err, std::string_view what);

  // The whole chain joined with ": ".
  const std::string& Message() const { return text_; }
  const char* what() const { return text_.c_str(); }
  // The outermost category set anywhere in the chain, else kOther.
  ErrorCode Code() const { return code_; }
  // True when any level of the chain has |code|.
  bool Is(ErrorCode code) const;
  bool IsCancelled() const { return Is(ErrorCode::kCancelled); }
  bool IsDeadline() const { return Is(ErrorCode::kDeadlineExceeded); }
  bool IsNotFound() const { return Is(ErrorCode::kNotFound); }
  bool IsConnectionRefused() const { return Is(ErrorCode::kConnectionRefused); }
  // The wrapped cause, or nullptr.
  const Error* Cause() const { return cause_.get(); }
  // The innermost error of the chain (itself when nothing is wrapped).
  const Error& Root() const;

  friend bool operator==(const Error& a, const Error& b) { return a.text_ == b.text_ && a.code_ == b.code_; }
  // Declared in redact.h; it rewrites every level's text and keeps the categories.
  friend Error RedactSecrets(const Error& e);

 private:
  std::string text_;
  ErrorCode code_ = ErrorCode::kOther;
  // Own category of this level, kOther when only inherited.
  ErrorCode own_code_ = ErrorCode::kOther;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

template <typename... Args>
std::unexpected<Error> Failf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected<Error>(Error(fmt::format(f, std::forward<Args>(args)...)));
}
template <typename... Args>
std::unexpected<Error> Failf(ErrorCode code, fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected<Error>(Error(code, fmt::format(f, std::forward<Args>(args)...)));
}
// Fails with "<formatted>: <cause>".
template <typename... Args>
std::unexpected<Error> Wrapf(const Error& cause, fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected<Error>(Error::Wrap(cause, fmt::format(f, std::forward<Args>(args)...)));
}

inline Status Ok() { return {}; }

namespace internal {
inline Error TakeError(Error e) { return e; }
template <typename T>
Error TakeError(std::expected<T, Error>&& r) { return std::move(r).error(); }
}  // namespace internal

}  // namespace vesk

template <>
struct fmt::formatter<vesk::Error> : fmt::formatter<std::string_view> {
  auto format(const vesk::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.Message(), ctx);
  }
};

#define VESK_CONCAT_INNER_(a, b) a##b
#define VESK_CONCAT_(a, b) VESK_CONCAT_INNER_(a, b)

// RETURN_IF_ERROR(expr): returns the error of a std::expected<..., Error>.
#define RETURN_IF_ERROR(expr)                                         \
  do {                                                                \
    auto&& vesk_status_ = (expr);                                     \
    if (!vesk_status_) return std::unexpected(std::move(vesk_status_).error()); \
  } while (0)

// ASSIGN_OR_RETURN(decl, expr): declares |decl| from the value or returns the error.
#define ASSIGN_OR_RETURN(decl, expr) \
  ASSIGN_OR_RETURN_IMPL_(VESK_CONCAT_(vesk_result_, __LINE__), decl, expr)
#define ASSIGN_OR_RETURN_IMPL_(tmp, decl, expr)                  \
  auto tmp = (expr);                                             \
  if (!tmp) return std::unexpected(std::move(tmp).error());      \
  decl = std::move(*tmp)

#endif  // FRAMEWORK_BASE_ERROR_H_
