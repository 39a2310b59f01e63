// The syntax tree of a shader source. Nodes live in the File's arena and
// point at each other; a node's text is a view into the source the File keeps.
//
// Every node has one shape: a kind, its source span, an optional text (a name,
// a literal's spelling or an operator), a count and its children. The layout
// of the children per kind is listed beside NodeKind; an optional child that
// is absent is a null pointer.
#ifndef FRAMEWORK_INTERNAL_SHADER_AST_H_
#define FRAMEWORK_INTERNAL_SHADER_AST_H_

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/shader/source.h"

namespace vesk::shader {

enum class NodeKind {
  // Expressions.
  kIdent,         // text: the name
  kIntLit,        // text: the spelling, likewise for the other literals
  kFloatLit,
  kImagLit,
  kCharLit,
  kStringLit,
  kCompositeLit,  // [type|null, elements...]
  kFuncLit,       // [FuncType, Block]
  kParen,         // [x]
  kSelector,      // [x, Ident]
  kIndex,         // [x, index]
  kSlice,         // [x, low|null, high|null, max|null]; count 3 for a[i:j:k]
  kTypeAssert,    // [x, type|null]; null for x.(type)
  kCall,          // [fun, args...]; count 1 when the last argument has "..."
  kStar,          // [x]: *x, a dereference or a pointer type
  kUnary,         // text: the operator; [x]
  kBinary,        // text: the operator; [x, y]
  kKeyValue,      // [key, value]
  kEllipsis,      // [elem|null]: "..." in [...]T or a variadic parameter
  // Types.
  kArrayType,     // [length|null, elem]: null length for []T, an Ellipsis for [...]T
  kStructType,    // [FieldList]
  kFuncType,      // [params FieldList, results FieldList|null]
  kInterfaceType, // [FieldList]
  kMapType,       // [key, value]
  kChanType,      // text: "chan", "chan<-" or "<-chan"; [value]
  kFieldList,     // [Field...]
  kField,         // count: number of names; [names..., type|null]
  // Statements.
  kBadStmt,
  kDeclStmt,      // [GenDecl]
  kEmptyStmt,
  kLabeledStmt,   // [Ident, stmt]
  kExprStmt,      // [x]
  kSendStmt,      // [channel, value]
  kIncDecStmt,    // text: "++" or "--"; [x]
  kAssignStmt,    // text: the operator; count: left-hand side size; [lhs..., rhs...]
  kGoStmt,        // [call]
  kDeferStmt,     // [call]
  kReturnStmt,    // [results...]
  kBranchStmt,    // text: the keyword; [label|null]
  kBlock,         // [stmts...]
  kIfStmt,        // [init|null, cond, Block, else|null]
  kCaseClause,    // count: list size, -1 for default; [list..., stmts...]
  kSwitchStmt,    // [init|null, tag|null, Block]
  kTypeSwitchStmt,// [init|null, assign, Block]
  kCommClause,    // [comm|null, stmts...]; null for default
  kSelectStmt,    // [Block]
  kForStmt,       // [init|null, cond|null, post|null, Block]
  kRangeStmt,     // text: "", "=" or ":="; [key|null, value|null, x, Block]
  // Declarations.
  kGenDecl,       // text: "import", "const", "var" or "type"; count 1 when grouped; [specs...]
  kImportSpec,    // [name|null, path]
  kValueSpec,     // count: number of names; [names..., type|null, values...]
  kTypeSpec,      // count 1 for an alias (=); [Ident, type]
  kFuncDecl,      // [recv FieldList|null, Ident, FuncType, Block|null]
  kFile,          // [package Ident, decls...]
};

const char* NodeKindName(NodeKind k);

struct Node {
  NodeKind kind;
  Pos pos = 0;  // first byte
  Pos end = 0;  // one past the last byte
  std::string_view text;
  int count = 0;
  int depth = 1;  // nesting of this subtree, for the parser's limit
  std::vector<Node*> kids;

  Node* kid(size_t i) const { return i < kids.size() ? kids[i] : nullptr; }
};

// A parsed source: its text, its lines and its nodes.
class File {
 public:
  explicit File(std::string src);
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::string& src() const { return src_; }
  const LineTable& lines() const { return lines_; }
  Node* root() const { return root_; }
  void set_root(Node* n) { root_ = n; }
  Node* New(NodeKind kind, Pos pos) {
    nodes_.emplace_back();
    Node* n = &nodes_.back();
    n->kind = kind;
    n->pos = pos;
    n->end = pos;
    return n;
  }

  // "%s": the node's source text (an identifier its name).
  std::string Text(const Node* n) const;
  // "%#v": its kind and fields in a source-like form, e.g. StringLit{Value: "\"a\""}.
  std::string Describe(const Node* n) const;

 private:
  std::string src_;
  LineTable lines_;
  std::deque<Node> nodes_;  // stable addresses
  Node* root_ = nullptr;
};

}  // namespace vesk::shader

#endif  // FRAMEWORK_INTERNAL_SHADER_AST_H_
