// Messages in the framework's argument syntax (literal text, {name}, typed number,
// date and time arguments, plural, selectordinal and select with nested cases),
// parsed once into a tree and formatted for a locale.
//
// THREAD-SAFETY: a Message is immutable after parsing and may be formatted from
// several threads at once.
#ifndef FRAMEWORK_I18N_MESSAGE_H_
#define FRAMEWORK_I18N_MESSAGE_H_

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "framework/i18n/plural.h"
#include "framework/i18n/value.h"

namespace vesk::i18n {

enum class nodeKind : uint8_t {
  kLiteral = 0, kSimple = 1, kHash = 2, kNumber = 3, kDate = 4, kTime = 5,
  kPlural = 6, kOrdinal = 7, kSelect = 8,
};

struct msgCase;

struct node {
  nodeKind kind = nodeKind::kLiteral;
  std::string text;   // Literal text, else the argument name.
  std::string style;  // Kinds 3 to 5.
  int64_t offset = 0; // Kinds 6 and 7.
  std::vector<msgCase> cases;
};

struct msgCase {
  std::string key;  // A category, a select key, or "=" and a number.
  Operands exact;   // Exact cases only.
  std::vector<node> nodes;
};

class Message {
 public:
  const std::string& String() const { return source_; }
  const std::vector<node>& nodes() const { return nodes_; }

  // Renders the message. |locale| formats numbers and values; |language| (the catalog
  // language the message came from) chooses plural categories.
  std::string format(std::string_view locale, std::string_view language, const Args& args) const;

 private:
  friend struct msgParser;
  friend std::expected<Message, struct SyntaxError> parseMessage(std::string_view text);
  std::string source_;
  std::vector<node> nodes_;
};

struct SyntaxError {
  std::string Message;  // The whole message text.
  int64_t Offset = 0;   // Byte offset where parsing stopped.
  std::string Err;      // The reason.
  // "i18n: <Err> at offset <Offset> of <quoted Message>".
  std::string Error() const;
};

std::expected<Message, SyntaxError> parseMessage(std::string_view text);

// Argument conversions (exposed for tests).
struct DecimalText {
  std::string text;
  bool exact = false;
};
Result<DecimalText> toNumber(const Value& v);
std::string valueString(std::string_view locale, const Value& v);
std::string selectKey(const Value& v);
std::string formatNumber(std::string_view locale, std::string_view text, bool exact, std::string_view style);
void appendNumber(std::string& out, std::string_view locale, std::string_view text, bool exact, std::string_view style);
std::string formatTime(std::string_view locale, TimePoint t, std::string_view kind, std::string_view style);

}  // namespace vesk::i18n

#endif  // FRAMEWORK_I18N_MESSAGE_H_
