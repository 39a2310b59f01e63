// The record one compilation shares between its passes, the scope records
// and the lowering helpers. Internal to the compiler: only the compiler's own
// files and its tests include it.
//
// Every check appends to `errs` and makes its declaration, statement or
// expression fail; a broken invariant is a std::logic_error beginning
// "shader: ".
#ifndef FRAMEWORK_INTERNAL_SHADER_COMPILE_STATE_H_
#define FRAMEWORK_INTERNAL_SHADER_COMPILE_STATE_H_

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/shader/ast.h"
#include "framework/internal/shader/compiler.h"
#include "framework/internal/shader/source.h"
#include "framework/internal/shaderir/constant.h"
#include "framework/internal/shaderir/ir.h"

namespace vesk::shader {

using shaderir::Type;

inline constexpr std::string_view kDirective = "//zizu:internalregion";
inline constexpr int kMaxArrayLength = 4096;

struct function {
  std::string name;
  Pos pos = 0;
  shaderir::Func ir;
};

struct variable {
  std::string name;
  Type typ;
  bool forLoopCounter = false;
};

struct constant {
  std::string name;
  Type typ;
  shaderir::Const value;
};

struct localVar {
  int index = 0;
  Type typ;
};

// One scope: a function body, a nested block, a branch, a loop, or the
// package level (which holds constants only).
struct block {
  std::vector<variable> vars;
  std::map<int, Pos> unusedVars;  // place in vars -> where it was declared
  std::vector<constant> consts;
  block* outer = nullptr;
  bool loop = false;
  std::shared_ptr<shaderir::Block> ir = std::make_shared<shaderir::Block>();

  std::optional<localVar> findLocalVariable(std::string_view name, bool markLocalVariableUsed);
  const constant* findConstant(std::string_view name) const;
  int totalLocalVariableCount() const;
  // Appends a nameless temporary and returns its number.
  int addTemporary(const Type& t);
};

// The result of lowering one expression.
struct exprResult {
  std::vector<shaderir::Expr> exprs;
  std::vector<Type> types;
  std::vector<shaderir::Stmt> stmts;
  bool ok = false;
};

struct stmtResult {
  std::vector<shaderir::Stmt> stmts;
  bool ok = false;
};

bool canTruncateToInteger(const shaderir::Const& c);
bool canTruncateToFloat(const shaderir::Const& c);
bool isConstZero(const std::optional<shaderir::Const>& c);
Type toDefaultType(const shaderir::Const& c);
std::string typeString(const Type& t, const std::optional<shaderir::Const>& c);
bool canAssign(const Type& target, const Type& value_type, const shaderir::Expr& value);
bool isTerminating(const std::vector<shaderir::Stmt>& stmts);
std::string argumentName(std::string_view fname, int i, int n);

// Whether one constructor argument may stand where a scalar is expected.
bool isFloat(const shaderir::Expr& e, const Type& t);
bool isInt(const shaderir::Expr& e, const Type& t);
bool isUint(const shaderir::Expr& e, const Type& t);

// Constructor argument checks: the refusal's message, or nothing.
using ctorCheck = std::optional<std::string> (*)(const std::vector<shaderir::Expr>&, const std::vector<Type>&);
std::optional<std::string> checkArgsForBoolBuiltinFunc(const std::vector<shaderir::Expr>&, const std::vector<Type>&);
std::optional<std::string> checkArgsForIntBuiltinFunc(const std::vector<shaderir::Expr>&, const std::vector<Type>&);
std::optional<std::string> checkArgsForUintBuiltinFunc(const std::vector<shaderir::Expr>&, const std::vector<Type>&);
std::optional<std::string> checkArgsForFloatBuiltinFunc(const std::vector<shaderir::Expr>&, const std::vector<Type>&);
std::optional<std::string> checkArgsForVec2BuiltinFunc(const std::vector<shaderir::Expr>&, const std::vector<Type>&);
std::optional<std::string> checkArgsForVec3BuiltinFunc(const std::vector<shaderir::Expr>&, const std::vector<Type>&);
std::optional<std::string> checkArgsForVec4BuiltinFunc(const std::vector<shaderir::Expr>&, const std::vector<Type>&);
std::optional<std::string> checkArgsForIVec2BuiltinFunc(const std::vector<shaderir::Expr>&, const std::vector<Type>&);
std::optional<std::string> checkArgsForIVec3BuiltinFunc(const std::vector<shaderir::Expr>&, const std::vector<Type>&);
std::optional<std::string> checkArgsForIVec4BuiltinFunc(const std::vector<shaderir::Expr>&, const std::vector<Type>&);
std::optional<std::string> checkArgsForMat2BuiltinFunc(const std::vector<shaderir::Expr>&, const std::vector<Type>&);
std::optional<std::string> checkArgsForMat3BuiltinFunc(const std::vector<shaderir::Expr>&, const std::vector<Type>&);
std::optional<std::string> checkArgsForMat4BuiltinFunc(const std::vector<shaderir::Expr>&, const std::vector<Type>&);
std::optional<std::string> checkArgsForUVecBuiltinFunc(int n, const std::vector<shaderir::Expr>&,
                                                       const std::vector<Type>&);

// The compiled bodies of a generated internal region that many sources share
// (the UI prelude), reused while the source around it declares none of the
// names the region's code mentions.
struct compiledRegion {
  std::map<std::string, shaderir::Func> funcs;  // by name, as compiled alone
  std::shared_ptr<shaderir::Block> vertex;      // the region's vertex entry, if any
  std::set<std::string> names;                  // every identifier the region mentions
};

Result<std::shared_ptr<shaderir::Program>> compileWith(std::string_view src, std::string_view vertex_entry,
                                                       std::string_view fragment_entry, int texture_count,
                                                       std::vector<compileError>* errors,
                                                       const compiledRegion* region);

struct compileState {
  const File* fs = nullptr;
  int internalRegionStart = 0;
  int internalRegionEnd = 0;
  std::string vertexEntry;
  std::string fragmentEntry;
  Pos vertexEntryPos = 0;
  Pos fragmentEntryPos = 0;
  std::shared_ptr<shaderir::Program> ir = std::make_shared<shaderir::Program>();
  std::vector<function> funcs;
  block global;
  std::vector<compileError> errs;
  // An if statement whose init its enclosing block already holds: compiled
  // as if it had none, so the syntax tree itself stays unchanged.
  const Node* ifWithoutInit = nullptr;
  const compiledRegion* region = nullptr;
  bool regionUsable() const;

  void addError(Pos p, std::string msg) { errs.push_back({fs->lines().Resolve(p), std::move(msg)}); }
  bool inInternalRegion(Pos p) const {
    int off = p - 1;
    return off >= internalRegionStart && off < internalRegionEnd;
  }

  // Program checks.
  void scanDirectives(std::string_view src);
  bool parse();
  // Steps up to the vertex interface: declarations, uniform order,
  // signatures and entry checks.
  bool parseHeader(std::vector<const Node*>* func_decls);
  bool parseBodies(const std::vector<const Node*>& func_decls);
  bool checkPackageLevelNames();
  void checkRecursiveCalls();

  // Declarations, functions and blocks.
  stmtResult parseDecl(block* b, const std::string& fname, const Node* d);
  bool parseVariable(block* b, const std::string& fname, const Node* vs, std::vector<variable>* vars,
                     std::vector<shaderir::Expr>* inits, std::vector<shaderir::Stmt>* stmts);
  bool parseConstant(block* b, const std::string& fname, const Node* value_spec, std::vector<constant>* out);
  bool parseUniforms(const Node* value_spec);
  bool checkIntConstRange(Pos p, const shaderir::Const& c);
  bool checkUintConstRange(Pos p, const shaderir::Const& c);
  void parseFuncParams(block* b, const Node* decl, const std::string& fname, std::vector<variable>* in,
                       std::vector<variable>* out, Type* ret);
  bool parseFunc(block* b, const Node* decl, function* out);
  std::unique_ptr<block> parseBlock(block* outer, const std::string& fname, const std::vector<const Node*>& stmts,
                                    bool checkUnused, const std::vector<variable>& in,
                                    const std::vector<variable>& out, const Type& ret, bool* ok);
  stmtResult parseStmt(block* b, const std::string& fname, const Node* s, const std::vector<variable>& in,
                       const std::vector<variable>& out, const Type& ret);
  bool typeConsts(Pos p, block* b, const Type& ret, std::vector<shaderir::Stmt>* stmts);

  // Statements, assignments and loops.
  stmtResult parseIf(block* b, const std::string& fname, const Node* s, const std::vector<variable>& in,
                     const std::vector<variable>& out, const Type& ret);
  stmtResult parseOpAssign(block* b, const std::string& fname, const Node* s);
  stmtResult parseIncDec(block* b, const std::string& fname, const Node* s);
  stmtResult parseReturn(block* b, const std::string& fname, const Node* s, const std::vector<variable>& in,
                         const std::vector<variable>& out, const Type& ret);
  stmtResult parseExprStmt(block* b, const std::string& fname, const Node* s);
  stmtResult assign(block* b, const std::string& fname, Pos p, const std::vector<const Node*>& lhs, bool define,
                    const std::vector<const Node*>& rhs);
  bool checkAssignmentTarget(Pos p, const shaderir::Expr& e);
  stmtResult parseFor(block* b, const std::string& fname, const Node* s, const std::vector<variable>& in,
                      const std::vector<variable>& out, const Type& ret);
  stmtResult parseForRange(block* b, const std::string& fname, const Node* s, const std::vector<variable>& in,
                           const std::vector<variable>& out, const Type& ret);
  bool checkLocalVariableType(Pos p, const Type& t);

  // Types.
  bool parseType(block* b, const std::string& fname, const Node* t, Type* out);
  bool parseArrayType(block* b, const std::string& fname, const Node* t, int64_t length, Type* out);

  // Expressions.
  exprResult parseExpr(block* b, const std::string& fname, const Node* e, bool markLocalVariableUsed);
  exprResult parseUnary(block* b, const std::string& fname, const Node* e, bool mark);
  exprResult parseBinary(block* b, const std::string& fname, const Node* e, bool mark);
  bool parseIdent(block* b, const Node* e, bool mark, shaderir::Expr* out, Type* typ);
  exprResult parseSelector(block* b, const std::string& fname, const Node* e, bool mark);
  exprResult parseIndex(block* b, const std::string& fname, const Node* e, bool mark);
  exprResult parseCompositeLit(block* b, const std::string& fname, const Node* e, bool mark);
  exprResult parseCall(block* b, const std::string& fname, const Node* e, bool mark);
  bool parseCallee(block* b, const Node* callee, shaderir::Expr* out);
  exprResult parseBuiltinCall(block* b, const std::string& fname, const Node* call, shaderir::Expr callee,
                              std::vector<shaderir::Expr> args, std::vector<Type> types, std::vector<Pos> poss,
                              std::vector<shaderir::Stmt> stmts);
  std::optional<uint64_t> shiftCount(Pos p, std::string_view op, const shaderir::Const& c);
  bool forceToInt(const Node* n, shaderir::Expr* e);
};

}  // namespace vesk::shader

#endif  // FRAMEWORK_INTERNAL_SHADER_COMPILE_STATE_H_
