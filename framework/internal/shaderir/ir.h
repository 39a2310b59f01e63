// The shader IR: the plain-data form in which a compiled shader passes from
// the compiler to its back ends. A Program is built by one compile and is
// read-only afterwards; copies share their blocks, so any number of threads may
// read one at once.
#ifndef FRAMEWORK_INTERNAL_SHADERIR_IR_H_
#define FRAMEWORK_INTERNAL_SHADERIR_IR_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "framework/internal/shaderir/constant.h"

namespace vesk::shaderir {

enum BasicType : int {
  None = 0,
  Bool = 1,
  Int = 2,
  Float = 3,
  Vec2 = 4,
  Vec3 = 5,
  Vec4 = 6,
  IVec2 = 7,
  IVec3 = 8,
  IVec4 = 9,
  Mat2 = 10,
  Mat3 = 11,
  Mat4 = 12,
  Texture = 13,
  Array = 14,
  Struct = 15,
  Uint = 16,
  UVec2 = 17,
  UVec3 = 18,
  UVec4 = 19,
};

struct Type {
  BasicType Main = None;
  std::vector<Type> Sub;
  int Length = 0;

  bool Equal(const Type& other) const;
  std::string String() const;
  int DwordCount() const;
  bool IsInteger() const;
  bool IsIntegerVector() const;
  bool IsFloatVector() const;
  bool IsIntVector() const;
  bool IsUintVector() const;
  bool IsMatrix() const;
  int MatrixSize() const;
  BasicType Scalar() const;
  int VectorElementCount() const;
};

// Prints a basic type alone (arrays and structs without their parts).
std::string BasicTypeString(BasicType t);
BasicType VectorOf(BasicType scalar, int n);

enum ExprType : int {
  ExprBlank = 0,
  ExprConst = 1,
  ExprUniform = 2,
  ExprTexture = 3,
  ExprLocal = 4,
  ExprMember = 5,
  ExprBuiltin = 6,
  ExprSwizzle = 7,
  ExprFunc = 8,
  ExprUnary = 9,
  ExprBinary = 10,
  ExprSelect = 11,
  ExprCall = 12,
  ExprField = 13,
  ExprIndex = 14,
};

enum StmtType : int {
  StmtExpr = 0,
  StmtBlock = 1,
  StmtAssign = 2,
  StmtInit = 3,
  StmtIf = 4,
  StmtFor = 5,
  StmtContinue = 6,
  StmtBreak = 7,
  StmtReturn = 8,
  StmtDiscard = 9,
};

enum Op : int {
  OpAdd = 0,
  OpSub = 1,
  OpNot = 2,
  OpComplement = 3,
  OpMul = 4,
  OpMatrixMul = 5,
  OpDiv = 6,
  OpRem = 7,
  OpShl = 8,
  OpShr = 9,
  OpLess = 10,
  OpLessEqual = 11,
  OpGreater = 12,
  OpGreaterEqual = 13,
  OpEqual = 14,
  OpNotEqual = 15,
  OpVectorEqual = 16,
  OpVectorNotEqual = 17,
  OpAnd = 18,
  OpAndNot = 19,
  OpXor = 20,
  OpOr = 21,
  OpLogicalAnd = 22,
  OpLogicalOr = 23,
};

// A built-in function is its name.
using BuiltinFunc = std::string;

enum SwizzlingSet : int { SwizzlingXYZW = 0, SwizzlingRGBA = 1, SwizzlingSTPQ = 2 };

struct Expr {
  ExprType Type = ExprBlank;
  std::vector<Expr> Exprs;
  std::optional<shaderir::Const> Const;
  shaderir::BuiltinFunc BuiltinFunc;
  std::string Swizzling;
  shaderir::SwizzlingSet SwizzlingSet = SwizzlingXYZW;
  int Index = 0;
  shaderir::Op Op = OpAdd;
  bool Unsigned = false;
  bool Untyped = false;

  std::string SourceSwizzling() const;
};

struct Block;

struct Stmt {
  StmtType Type = StmtExpr;
  std::vector<Expr> Exprs;
  std::vector<std::shared_ptr<Block>> Blocks;
  shaderir::Type ForVarType;
  int ForVarIndex = 0;
  std::optional<shaderir::Const> ForInit;
  std::optional<shaderir::Const> ForEnd;
  shaderir::Op ForOp = OpAdd;
  std::optional<shaderir::Const> ForDelta;
  int InitIndex = 0;
};

struct Block {
  std::vector<Type> LocalVars;
  int LocalVarIndexOffset = 0;
  std::vector<Stmt> Stmts;
};

struct Func {
  int Index = 0;
  std::vector<Type> InParams;
  std::vector<Type> OutParams;
  Type Return;
  std::shared_ptr<shaderir::Block> Block;
};

struct VertexFunc {
  std::shared_ptr<shaderir::Block> Block;
};
struct FragmentFunc {
  std::shared_ptr<shaderir::Block> Block;
};

struct SourceID {
  std::array<uint8_t, 16> bytes{};
  std::string String() const;
  bool operator==(const SourceID&) const = default;
};

SourceID CalcSourceID(std::string_view source);

struct Program {
  std::vector<std::string> UniformNames;
  std::vector<Type> Uniforms;
  int TextureCount = 0;
  std::vector<Type> Attributes;
  std::vector<Type> Varyings;
  std::vector<Func> Funcs;
  shaderir::VertexFunc VertexFunc;
  shaderir::FragmentFunc FragmentFunc;
  shaderir::SourceID SourceID;
  std::vector<uint8_t> FragmentSource;
  std::vector<uint32_t> uniformFactors;

  // Copies of the functions reached from `block`, each once, by ascending Index.
  std::vector<std::shared_ptr<Func>> ReachableFuncsFromBlock(const Block* block) const;
  // The type of local variable `number` as seen in `block` inside `top`.
  // Throws std::logic_error for a number beyond the list.
  Type LocalVariableType(const Block* top, const Block* block, int number) const;
};

// A program whose fragment entry became an ordinary function, for back ends
// that emit or run only the fragment stage. It shares blocks with its source.
struct FragmentLib {
  std::shared_ptr<const Program> program;
  const Func* entry = nullptr;      // inside program->Funcs; null without an entry
  std::vector<const Func*> funcs;   // the callees by ascending Index, then the entry
};
FragmentLib FragmentLibrary(const std::shared_ptr<const Program>& program);

std::optional<Op> OpFromToken(std::string_view token, const Type& left, const Type& right);
std::optional<BuiltinFunc> ParseBuiltinFunc(std::string_view name);
bool IsValidSwizzling(std::string_view s);

// Visits every expression of `block` and its nested blocks, an expression
// before its operands, depth first.
void WalkExprs(const Block* block, const std::function<void(const Expr&)>& visit);

}  // namespace vesk::shaderir

#endif  // FRAMEWORK_INTERNAL_SHADERIR_IR_H_
