// Plain HTTP records shared by the client and the test server: header lists,
// requests, responses and the standard reason phrases.
#ifndef FRAMEWORK_BASE_HTTP_H_
#define FRAMEWORK_BASE_HTTP_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk {

// An ordered list of header fields. Names compare without regard to case; one
// name may appear more than once and keeps the order it was added in.
class Headers {
 public:
  struct Field {
    std::string name;
    std::string value;
    friend bool operator==(const Field&, const Field&) = default;
  };

  Headers() = default;
  Headers(std::initializer_list<Field> fields) : fields_(fields) {}

  // The first value of |name|, or "".
  std::string Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Appends a field.
  void Add(std::string name, std::string value);
  // Replaces every field of |name| by one.
  void Set(std::string name, std::string value);
  // Removes every field of |name|; returns how many there were.
  size_t Del(std::string_view name);
  // Appends |more| to the value of the last field, if there is one (a folded
  // line continues it).
  void AppendToLast(std::string_view more);

  bool empty() const { return fields_.empty(); }
  size_t size() const { return fields_.size(); }
  const std::vector<Field>& Fields() const { return fields_; }
  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }

  friend bool operator==(const Headers&, const Headers&) = default;

 private:
  std::vector<Field> fields_;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // Overrides the client's cap on the response body for this request.
  std::optional<int64_t> max_body_bytes;
};

struct HttpResponse {
  int status = 0;
  // The reason phrase of the status line ("Not Found"); the standard phrase
  // when the server sent none (HTTP/2 has none).
  std::string reason;
  Headers headers;
  // The URL that answered, after redirects.
  std::string final_url;
  std::string body;

  // "404 Not Found".
  std::string StatusLine() const;
};

// The standard reason phrase of |code| ("Not Found"), or "" for a code that has
// none.
std::string_view HttpStatusText(int code);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_HTTP_H_
