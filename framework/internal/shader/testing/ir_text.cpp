/*
 * Renders shader IR as one-line text by mutual recursion: BlockText prints a header and hands its
 * statements to StmtsText, which goes through StmtText to ExprText and, for nested blocks, back to
 * BlockText. The functions only read the IR and share no state, so equal trees give equal text.
 * Operators and swizzle sets print as enum numbers, so renumbering those enums changes the text.
 * Required children are read with at(), which throws std::out_of_range on a node with too few of
 * them, while an unknown node type prints "?".
 */
#include "framework/internal/shader/testing/ir_text.h"

#include <fmt/format.h>

namespace vesk::shader::testing {

namespace {

// A call keeps its callee in Exprs[0], so from = 1 lists the arguments alone: {F2, L0, L1} gives
// "L0, L1". The comma test compares with from, not 0, or the list would begin with a comma.
std::string List(const std::vector<shaderir::Expr>& es, size_t from) {
  std::string out;
  for (size_t i = from; i < es.size(); ++i) {
    if (i > from) out += ", ";
    out += ExprText(es[i]);
  }
  return out;
}

// "-" holds the place of an absent constant, so the text of a for loop keeps the same slots
// whether or not its bounds are set.
std::string ConstText(const std::optional<shaderir::Const>& c) { return c ? c->String() : "-"; }

std::string StmtText(const shaderir::Stmt& s) {
  switch (s.Type) {
    case shaderir::StmtExpr: return ExprText(s.Exprs.at(0));
    case shaderir::StmtBlock: return BlockText(*s.Blocks.at(0));
    case shaderir::StmtAssign: return ExprText(s.Exprs.at(0)) + " = " + ExprText(s.Exprs.at(1));
    case shaderir::StmtInit: return fmt::format("init L{}", s.InitIndex);
    case shaderir::StmtIf: {
      std::string out = "if " + ExprText(s.Exprs.at(0)) + " " + BlockText(*s.Blocks.at(0));
      // An else exists only as a second entry in Blocks, so the size is tested before [1] is read.
      if (s.Blocks.size() > 1) out += " else " + BlockText(*s.Blocks[1]);
      return out;
    }
    case shaderir::StmtFor:
      return fmt::format("for L{}:{} {} op{} {} step {} [{}..{}] {}", s.ForVarIndex, s.ForVarType.String(),
                         ExprText(s.Exprs.at(0)), int(s.ForOp), ExprText(s.Exprs.at(1)), ConstText(s.ForDelta),
                         ConstText(s.ForInit), ConstText(s.ForEnd), BlockText(*s.Blocks.at(0)));
    case shaderir::StmtContinue: return "continue";
    case shaderir::StmtBreak: return "break";
    case shaderir::StmtReturn: return s.Exprs.empty() ? "return" : "return " + ExprText(s.Exprs[0]);
    case shaderir::StmtDiscard: return "discard";
  }
  return "?";
}

}  // namespace

std::string ExprText(const shaderir::Expr& e) {
  switch (e.Type) {
    case shaderir::ExprBlank: return "_";
    case shaderir::ExprConst: return ConstText(e.Const) + (e.Unsigned ? "u" : "");
    case shaderir::ExprUniform: return fmt::format("U{}", e.Index);
    case shaderir::ExprTexture: return fmt::format("T{}", e.Index);
    case shaderir::ExprLocal: return fmt::format("L{}", e.Index);
    case shaderir::ExprMember: return fmt::format("m{}", e.Index);
    case shaderir::ExprBuiltin: return e.BuiltinFunc;
    case shaderir::ExprFunc: return fmt::format("F{}", e.Index);
    case shaderir::ExprSwizzle: return fmt::format("{}/{}", e.Swizzling, int(e.SwizzlingSet));
    case shaderir::ExprUnary: return fmt::format("(op{} {})", int(e.Op), ExprText(e.Exprs.at(0)));
    case shaderir::ExprBinary:
      return fmt::format("({} op{}{} {})", ExprText(e.Exprs.at(0)), int(e.Op), e.Untyped ? "?" : "",
                         ExprText(e.Exprs.at(1)));
    case shaderir::ExprSelect:
      return fmt::format("({} ? {} : {})", ExprText(e.Exprs.at(0)), ExprText(e.Exprs.at(1)), ExprText(e.Exprs.at(2)));
    case shaderir::ExprCall: return fmt::format("{}({})", ExprText(e.Exprs.at(0)), List(e.Exprs, 1));
    case shaderir::ExprField: return fmt::format("{}.{}", ExprText(e.Exprs.at(0)), ExprText(e.Exprs.at(1)));
    case shaderir::ExprIndex: return fmt::format("{}[{}]", ExprText(e.Exprs.at(0)), ExprText(e.Exprs.at(1)));
  }
  return "?";
}

std::string StmtsText(const std::vector<shaderir::Stmt>& stmts) {
  std::string out;
  for (size_t i = 0; i < stmts.size(); ++i) {
    if (i) out += "; ";
    out += StmtText(stmts[i]);
  }
  return out;
}

std::string BlockText(const shaderir::Block& b) {
  // "{{" is fmt's escape for one brace. A block at offset 2 without locals or statements prints as
  // "{@2 []}".
  std::string out = fmt::format("{{@{} [", b.LocalVarIndexOffset);
  for (size_t i = 0; i < b.LocalVars.size(); ++i) {
    if (i) out += " ";
    out += b.LocalVars[i].String();
  }
  out += "]";
  if (!b.Stmts.empty()) {
    out += " ";
    out += StmtsText(b.Stmts);
  }
  out += "}";
  return out;
}

}  // namespace vesk::shader::testing
