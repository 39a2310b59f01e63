/*
 * Turns byte positions into lines and columns, and formats error lists as text.
 */
#include "framework/internal/shader/source.h"

#include <fmt/format.h>

#include <algorithm>

namespace vesk::shader {

std::string Position::String() const { return fmt::format("{}:{}", line, column); }

LineTable::LineTable(std::string_view src) {
  starts_.push_back(0);
  for (size_t i = 0; i < src.size(); ++i)
    if (src[i] == '\n') starts_.push_back(int(i + 1));
}

Position LineTable::Resolve(Pos p) const {
  Position out;
  if (p <= 0) return out;
  out.offset = p - 1;
  auto it = std::upper_bound(starts_.begin(), starts_.end(), out.offset);
  out.line = int(it - starts_.begin());
  out.column = out.offset - *(it - 1) + 1;
  return out;
}

std::string ParseError::Error() const {
  std::string s;
  for (size_t i = 0; i < errs.size(); ++i) {
    if (i) s += "\n";
    s += errs[i].position.String() + ": " + errs[i].message;
  }
  return s;
}

}  // namespace vesk::shader
