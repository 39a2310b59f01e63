// Tokens of shader source text. Internal to the parser.
#ifndef FRAMEWORK_INTERNAL_SHADER_SCANNER_H_
#define FRAMEWORK_INTERNAL_SHADER_SCANNER_H_

#include <functional>
#include <string>
#include <string_view>

#include "framework/internal/shader/source.h"

namespace vesk::shader {

enum class Tok { kEOF, kIdent, kKeyword, kInt, kFloat, kImag, kChar, kString, kOp, kSemi };

struct Token {
  Tok tok = Tok::kEOF;
  Pos pos = 0;
  std::string_view text;  // the spelling; "\n" for a semicolon the line end put in
};

class Scanner {
 public:
  using ErrorFn = std::function<void(Pos, std::string)>;
  Scanner(std::string_view src, ErrorFn on_error);
  Token Next();

 private:
  bool NextOne(Token* out);
  void SkipSpace();
  Token Make(Tok t, size_t start);
  void ScanNumber();
  void ScanQuoted(char quote, const char* what);

  std::string_view src_;
  ErrorFn error_;
  size_t i_ = 0;
  bool insert_semi_ = false;
};

}  // namespace vesk::shader

#endif  // FRAMEWORK_INTERNAL_SHADER_SCANNER_H_
