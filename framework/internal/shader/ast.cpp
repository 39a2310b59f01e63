/*
 * Turns syntax tree nodes into text for messages. Text cuts a node's own spelling out of the
 * source the File holds, while Describe builds a summary from the node's kind, text and direct
 * children, taking names from NodeKindName and escaping spellings and operators through Quoted.
 * Both only read the tree, and a null node is accepted by both.
 */
#include "framework/internal/shader/ast.h"

#include <fmt/format.h>

namespace vesk::shader {

const char* NodeKindName(NodeKind k) {
  switch (k) {
    case NodeKind::kIdent: return "Ident";
    case NodeKind::kIntLit: return "IntLit";
    case NodeKind::kFloatLit: return "FloatLit";
    case NodeKind::kImagLit: return "ImagLit";
    case NodeKind::kCharLit: return "CharLit";
    case NodeKind::kStringLit: return "StringLit";
    case NodeKind::kCompositeLit: return "CompositeLit";
    case NodeKind::kFuncLit: return "FuncLit";
    case NodeKind::kParen: return "ParenExpr";
    case NodeKind::kSelector: return "SelectorExpr";
    case NodeKind::kIndex: return "IndexExpr";
    case NodeKind::kSlice: return "SliceExpr";
    case NodeKind::kTypeAssert: return "TypeAssertExpr";
    case NodeKind::kCall: return "CallExpr";
    case NodeKind::kStar: return "StarExpr";
    case NodeKind::kUnary: return "UnaryExpr";
    case NodeKind::kBinary: return "BinaryExpr";
    case NodeKind::kKeyValue: return "KeyValueExpr";
    case NodeKind::kEllipsis: return "Ellipsis";
    case NodeKind::kArrayType: return "ArrayType";
    case NodeKind::kStructType: return "StructType";
    case NodeKind::kFuncType: return "FuncType";
    case NodeKind::kInterfaceType: return "InterfaceType";
    case NodeKind::kMapType: return "MapType";
    case NodeKind::kChanType: return "ChanType";
    case NodeKind::kFieldList: return "FieldList";
    case NodeKind::kField: return "Field";
    case NodeKind::kBadStmt: return "BadStmt";
    case NodeKind::kDeclStmt: return "DeclStmt";
    case NodeKind::kEmptyStmt: return "EmptyStmt";
    case NodeKind::kLabeledStmt: return "LabeledStmt";
    case NodeKind::kExprStmt: return "ExprStmt";
    case NodeKind::kSendStmt: return "SendStmt";
    case NodeKind::kIncDecStmt: return "IncDecStmt";
    case NodeKind::kAssignStmt: return "AssignStmt";
    case NodeKind::kGoStmt: return "GoStmt";
    case NodeKind::kDeferStmt: return "DeferStmt";
    case NodeKind::kReturnStmt: return "ReturnStmt";
    case NodeKind::kBranchStmt: return "BranchStmt";
    case NodeKind::kBlock: return "BlockStmt";
    case NodeKind::kIfStmt: return "IfStmt";
    case NodeKind::kCaseClause: return "CaseClause";
    case NodeKind::kSwitchStmt: return "SwitchStmt";
    case NodeKind::kTypeSwitchStmt: return "TypeSwitchStmt";
    case NodeKind::kCommClause: return "CommClause";
    case NodeKind::kSelectStmt: return "SelectStmt";
    case NodeKind::kForStmt: return "ForStmt";
    case NodeKind::kRangeStmt: return "RangeStmt";
    case NodeKind::kGenDecl: return "GenDecl";
    case NodeKind::kImportSpec: return "ImportSpec";
    case NodeKind::kValueSpec: return "ValueSpec";
    case NodeKind::kTypeSpec: return "TypeSpec";
    case NodeKind::kFuncDecl: return "FuncDecl";
    case NodeKind::kFile: return "File";
  }
  // Reached by a value that no case covers. Leaving out a default label lets the compiler warn
  // when a new enumerator has no name here.
  return "?";
}

// lines_ must be built from src_, since the parameter has been moved from by then. This relies on
// src_ being declared before lines_, as members are initialised in declaration order.
File::File(std::string src) : src_(std::move(src)), lines_(src_) {}

std::string File::Text(const Node* n) const {
  if (!n) return "";
  if (n->kind == NodeKind::kIdent) return std::string(n->text);
  // Positions count from 1, so both ends drop by one: pos 3 and end 7 give offset 2 and four
  // bytes.
  int a = n->pos - 1, b = n->end - 1;
  // A node without a position has pos 0, which makes a -1. That, a backwards span and a span past
  // the source all give an empty string before substr is reached.
  if (a < 0 || b < a || size_t(b) > src_.size()) return "";
  return src_.substr(a, b - a);
}

namespace {
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  // The unsigned type keeps bytes from 0x80 up out of the control range below, so UTF-8 text
  // passes through unchanged. A tab becomes \x09.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out.push_back(char(c));
    }
  }
  return out + "\"";
}
}  // namespace

std::string File::Describe(const Node* n) const {
  if (!n) return "nil";
  std::string name = NodeKindName(n->kind);
  switch (n->kind) {
    case NodeKind::kIdent: return name + "{Name: " + std::string(n->text) + "}";
    case NodeKind::kIntLit: case NodeKind::kFloatLit: case NodeKind::kImagLit:
    case NodeKind::kCharLit: case NodeKind::kStringLit:
      return name + "{Value: " + Quoted(n->text) + "}";
    default: break;
  }
  // Children in order; nested nodes are named by kind only, which keeps the
  // text short for messages.
  std::string s = name + "{";
  bool first = true;
  // The label is "Op" for whatever text the kind carries. The expression a + 1 gives
  // BinaryExpr{Op: "+", a, IntLit}.
  if (!n->text.empty()) {
    s += "Op: " + Quoted(n->text);
    first = false;
  }
  for (const Node* k : n->kids) {
    if (!first) s += ", ";
    first = false;
    // An absent optional child still prints as nil, so the children keep their places in the list.
    s += k ? (k->kind == NodeKind::kIdent ? std::string(k->text) : std::string(NodeKindName(k->kind))) : "nil";
  }
  return s + "}";
}

}  // namespace vesk::shader
