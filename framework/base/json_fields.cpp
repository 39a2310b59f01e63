/*
 * The untemplated half of the JSON field code: parsing, printing, error texts and scans over raw
 * JSON text. Parser exceptions are turned into Error values here, except in ParseOwnJSON, which
 * throws EncodeError because encoding has no result to fail through. The scans work on the text
 * before any tree exists and follow quotes and backslashes themselves where string boundaries
 * matter.
 */
#include "framework/base/json_fields.h"

namespace vesk::json::internal {

namespace {
template <class J>
std::string_view TypeNameOf(const J& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean";
    case nlohmann::json::value_t::string: return "text";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "number";
    default: return "binary";
  }
}

}  // namespace

std::string_view TypeName(const Json& j) { return TypeNameOf(j); }
std::string_view TypeName(const OrderedJson& j) { return TypeNameOf(j); }

Error DecodeError(const DecodeState& st) {
  std::string_view path = st.path;
  // Each record level puts "." and its key in front as a failure unwinds, so ".Items[3].Name"
  // arrives here and loses its first dot.
  if (!path.empty() && path.front() == '.') path.remove_prefix(1);
  if (path.empty()) return Error(ErrorCode::kInvalidArgument, "json: " + st.message);
  return Error(ErrorCode::kInvalidArgument, fmt::format("json: {}: {}", path, st.message));
}

Result<Json> ParseText(std::string_view text) {
  // The parser itself needs no stack for depth, but what is done with its tree does.
  if (NestsDeeperThan(text, kMaxNesting)) return Fail(Error(ErrorCode::kInvalidArgument, "json: nested too deeply"));
  return ParseTextAtAnyDepth(text);
}

Result<Json> ParseTextAtAnyDepth(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // Not only syntax errors: a number beyond a double ("8E777") is out_of_range.
    return Fail(ExceptionError(e));
  }
}

Error ExceptionError(const std::exception& e) {
  // what() starts with nlohmann's tag, "[json.exception.parse_error.101] ".
  std::string_view msg = e.what();
  if (msg.starts_with("[json.exception.")) {
    // Only the bracketed tag goes; the parser's own description after "] " is kept.
    if (size_t p = msg.find("] "); p != std::string_view::npos) msg.remove_prefix(p + 2);
  }
  return Error(ErrorCode::kInvalidArgument, fmt::format("json: {}", msg));
}

OrderedJson ParseOwnJSON(std::string_view text) {
  try {
    return OrderedJson::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    throw EncodeError(ExceptionError(e).Message() + " (in a value's own JSON)");
  }
}

std::string DumpText(const OrderedJson& j, int indent) {
  return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vesk::json::internal

namespace vesk::json {

Error WithoutQuotedInput(const Error& e) {
  std::string text = e.Message();
  // Everything from the marker on is cut, since the quoted input runs to the end of the message;
  // an error without the marker is returned unchanged.
  const size_t quote = text.find("; last read:");
  if (quote == std::string::npos) return e;
  text.resize(quote);
  return Error(e.Code(), std::move(text));
}

std::string CompactText(const Json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }
std::string CompactText(const OrderedJson& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// The value of the four hex digits at |at|, or -1.
int Hex4(std::string_view text, size_t at) {
  // Text that ends inside the four digits gives -1, which callers treat as not a surrogate.
  if (at + 4 > text.size()) return -1;
  int v = 0;
  for (size_t k = at; k < at + 4; ++k) {
    char c = text[k];
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v |= c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v |= c - 'A' + 10;
    } else {
      return -1;
    }
  }
  return v;
}

}  // namespace

void RepairLoneSurrogates(std::string& text) {
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    if (i + 1 >= text.size() || text[i + 1] != 'u') {
      ++i;
      continue;
    }
    const int unit = Hex4(text, i + 2);
    // Also taken for malformed digits (-1), which are left for the parser to refuse.
    if (unit < 0xD800 || unit > 0xDFFF) {
      i += 1;
      continue;
    }
    if (unit < 0xDC00 && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      const int low = Hex4(text, i + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 11;
        continue;
      }
    }
    // Four digits replace four digits, and the jump of 5 plus the loop's step passes the whole
    // escape.
    text.replace(i + 2, 4, "fffd");
    i += 5;
  }
}

bool HasSurrogateEscape(std::string_view text) {
  for (size_t i = text.find("\\u"); i != std::string_view::npos; i = text.find("\\u", i + 2)) {
    const int unit = Hex4(text, i + 2);
    if (unit >= 0xD800 && unit <= 0xDFFF) return true;
  }
  return false;
}

bool NestsDeeperThan(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_text = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_text) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_text = false;
      }
    } else if (c == '"') {
      in_text = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 2, "[[" passes and the third "[" in "[[[" returns at once, without
      // scanning the rest.
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      // Stray closing brackets must not wrap the unsigned depth below zero; the parser reports
      // them later.
      if (depth > 0) --depth;
    }
  }
  return false;
}

}  // namespace vesk::json

namespace vesk::json::internal {

}  // namespace vesk::json::internal
