#include "framework/base/json_strict.h"

#include <set>
#include <string>

#include "framework/base/quote.h"

namespace vesk::json {
namespace {

// Walks the events of the parser and remembers the names of each open object.
// Arrays push an empty marker so that levels stay paired with their containers.
class DuplicateCheck : public nlohmann::json_sax<Json> {
 public:
  explicit DuplicateCheck(const std::vector<std::string_view>& lenient) : lenient_(lenient) {}

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_array() override { return Close(); }

  bool key(string_t& k) override {
    Level& level = levels_.back();
    if (levels_.size() == 1) {
      in_lenient_ = false;
      for (std::string_view m : lenient_) {
        if (k == m) in_lenient_ = true;
      }
    }
    if (lenient_depth()) return true;
    if (!level.names.insert(k).second) {
      error_ = fmt::format("json: repeated member name {}", Quote(k));
      return false;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    parse_failed_ = true;
    return false;
  }

  const std::string& error() const { return error_; }
  bool parse_failed() const { return parse_failed_; }

 private:
  struct Level {
    bool object;
    std::set<std::string> names;
  };

  // Inside a lenient member's value (below the top level), names go unchecked.
  bool lenient_depth() const { return in_lenient_ && levels_.size() > 1; }

  bool Value() { return true; }
  bool Open(bool object) {
    levels_.push_back(Level{object, {}});
    return true;
  }
  bool Close() {
    levels_.pop_back();
    if (levels_.size() == 1) in_lenient_ = false;
    return true;
  }

  const std::vector<std::string_view>& lenient_;
  std::vector<Level> levels_;
  bool in_lenient_ = false;
  bool parse_failed_ = false;
  std::string error_;
};

}  // namespace

Result<Json> ParseStrictText(std::string_view text, const std::vector<std::string_view>& lenient_members) {
  DuplicateCheck check(lenient_members);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &check, nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception& e) {
    return Fail(internal::ExceptionError(e));
  }
  if (!ok) {
    if (check.parse_failed()) {
      // The parser's message carries nlohmann's tag; strip it as ParseText does.
      std::string_view msg = check.error();
      if (msg.starts_with("[json.exception.")) {
        if (size_t p = msg.find("] "); p != std::string_view::npos) msg.remove_prefix(p + 2);
      }
      return Fail(Error(ErrorCode::kInvalidArgument, fmt::format("json: {}", msg)));
    }
    return Fail(Error(ErrorCode::kInvalidArgument, check.error()));
  }
  // The reader takes a zero byte for the end of the text, so a value followed
  // by one and anything at all parsed. A zero byte before the value's end fails
  // above (it is no JSON character, and raw in a string it is refused), so one
  // found now trails the value.
  if (text.find('\0') != std::string_view::npos)
    return Fail(Error(ErrorCode::kInvalidArgument, "json: syntax error: a zero byte after the value"));
  // The callers walk the tree by hand, level by level.
  return internal::ParseTextAtAnyDepth(text);
}

}  // namespace vesk::json
