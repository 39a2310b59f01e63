// Source positions and the error list shared by the shader parser and
// compiler.
//
// A position is 1 + a byte offset into the source, so 0 stays free for "no
// position"; it is resolved to a line and a column (both from 1, columns in
// bytes) only when an error is reported.
#ifndef FRAMEWORK_INTERNAL_SHADER_SOURCE_H_
#define FRAMEWORK_INTERNAL_SHADER_SOURCE_H_

#include <string>
#include <string_view>
#include <vector>

namespace vesk::shader {

using Pos = int;

struct Position {
  std::string filename;  // always empty: a shader is one nameless file
  int offset = 0;
  int line = 0;
  int column = 0;
  std::string String() const;  // "line:col"
};

// The start of every line of one source.
class LineTable {
 public:
  explicit LineTable(std::string_view src);
  Position Resolve(Pos p) const;
  // The position of byte offset `offset`.
  static Pos PosOf(int offset) { return offset + 1; }

 private:
  std::vector<int> starts_;
};

struct compileError {
  Position position;
  std::string message;
};

// All problems of one failed parse or compile.
class ParseError {
 public:
  std::vector<compileError> errs;
  // One "line:col: message" line per error, joined by "\n".
  std::string Error() const;
};

}  // namespace vesk::shader

#endif  // FRAMEWORK_INTERNAL_SHADER_SOURCE_H_
