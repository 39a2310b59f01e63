/*
 * Checks the shader IR's type descriptions, operator and builtin lookup, swizzles, source hashing
 * and program queries with small hand-built values. The type helpers build Type values directly,
 * and the block and program helpers build functions whose bodies hold only calls, so the program
 * tests can wire a call graph by index. Most tests walk a table of cases and print the failing
 * input. The program tests rely on blocks being identified by pointer, so each block under test
 * stays alive in a shared_ptr while raw pointers to it are passed in.
 */
#include "framework/internal/shaderir/ir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk::shaderir {
namespace {

Type T(BasicType b) { return Type{b, {}, 0}; }
// The element type goes in Sub and the length beside it, so the outermost call is the outermost
// dimension: ArrayOf(ArrayOf(T(Float), 3), 2) prints as "[2][3]float".
Type ArrayOf(Type elem, int n) { return Type{Array, {std::move(elem)}, n}; }
Type StructOf(std::vector<Type> members) { return Type{Struct, std::move(members), 0}; }

TEST(IRType, VectorOf) {
  struct Case { BasicType s; int n; BasicType want; };
  // A count of 1 gives the scalar itself. Counts of 0 or 5, a Bool vector and a matrix as the
  // element all give None instead of failing.
  const Case kCases[] = {{Bool, 1, Bool},  {Bool, 2, None},  {Float, 5, None}, {Uint, 3, UVec3},
                         {Int, 4, IVec4},  {Float, 2, Vec2}, {Int, 0, None},   {Mat2, 2, None}};
  for (const auto& c : kCases) EXPECT_EQ(VectorOf(c.s, c.n), c.want) << c.s << " " << c.n;
}

TEST(IRType, StringsAndSizes) {
  struct Case { Type t; const char* name; int dwords; };
  // Array sizes multiply with no padding: [2][3]float is 2 * 3 * 1 = 6 and [4]vec3 is 4 * 3 = 12.
  // Structs, textures, None and unknown values report -1.
  const Case kCases[] = {
      {ArrayOf(ArrayOf(T(Float), 3), 2), "[2][3]float", 6},
      {StructOf({T(Float), T(Vec2)}), "struct{float,vec2}", -1},
      {T(Mat3), "mat3", 9},
      {ArrayOf(T(Vec3), 4), "[4]vec3", 12},
      {T(Texture), "texture", -1},
      {T(None), "none", -1},
      {T(UVec4), "uvec4", 4},
      {T(BasicType(42)), "?(unknown type: 42)", -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.t.String(), c.name);
    EXPECT_EQ(c.t.DwordCount(), c.dwords) << c.name;
  }
  // An unknown enum value passes through Scalar unchanged rather than becoming None.
  EXPECT_EQ(T(BasicType(42)).Scalar(), BasicType(42));
  EXPECT_EQ(T(Mat2).Scalar(), Float);
  EXPECT_EQ(T(UVec2).Scalar(), Uint);
  EXPECT_EQ(T(Mat2).VectorElementCount(), -1);
  EXPECT_EQ(T(IVec3).VectorElementCount(), 3);
  EXPECT_EQ(T(Mat4).MatrixSize(), 4);
  EXPECT_TRUE(T(UVec2).IsInteger());
  EXPECT_FALSE(T(Vec2).IsInteger());
}

TEST(IRType, Equal) {
  EXPECT_FALSE(ArrayOf(T(Float), 3).Equal(ArrayOf(T(Float), 4)));
  // Members are compared in order, so the same two types swapped make a different struct.
  EXPECT_FALSE(StructOf({T(Float), T(Vec2)}).Equal(StructOf({T(Vec2), T(Float)})));
  EXPECT_TRUE(StructOf({T(Float), ArrayOf(T(Int), 2)}).Equal(StructOf({T(Float), ArrayOf(T(Int), 2)})));
}

TEST(IROp, FromToken) {
  struct Case { const char* tok; Type l, r; std::optional<Op> want; };
  // The operand types pick the op: "*" with a matrix on one side becomes OpMatrixMul, and "=="
  // with a vector on either side becomes OpVectorEqual, while two matrices keep OpEqual. A token
  // with no op gives nullopt.
  const Case kCases[] = {
      {"*", T(Vec2), T(Mat2), OpMatrixMul}, {"*", T(Vec2), T(Float), OpMul},
      {"==", T(IVec3), T(Int), OpVectorEqual}, {"==", T(Int), T(IVec3), OpVectorEqual},
      {"==", T(Float), T(Float), OpEqual}, {"==", T(Mat2), T(Mat2), OpEqual},
      {"!=", T(UVec2), T(UVec2), OpVectorNotEqual}, {"/=", T(Int), T(Int), OpDiv},
      {"&^", T(Int), T(Int), OpAndNot}, {"+=", T(Int), T(Int), std::nullopt},
      {"<-", T(Int), T(Int), std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(OpFromToken(c.tok, c.l, c.r), c.want) << c.tok;
}

TEST(IRBuiltin, Names) {
  for (const char* n : {"abs", "__texelAt", "inversesqrt", "uvec4", "discard", "atan2"})
    EXPECT_TRUE(ParseBuiltinFunc(n).has_value()) << n;
  // The match is exact, so a capital letter or a trailing space is enough to miss.
  for (const char* n : {"", "texture", "Abs", "vec5", "atan2 "})
    EXPECT_FALSE(ParseBuiltinFunc(n).has_value()) << n;
}

TEST(IRSwizzle, ValidityAndSourceLetters) {
  struct Case { const char* s; bool want; };
  // The letters must come from one set and number at most four, in any order and with repeats:
  // "qqq" passes, "xg" mixes two sets, and "xyzwx" is one letter too long.
  const Case kCases[] = {{"xy", true},    {"rgba", true}, {"qqq", true},  {"wzyx", true},
                         {"", false},     {"xyzwx", false}, {"xg", false}, {"ab1", false},
                         {"\xc3\xa9", false}, {"h", false}};
  for (const auto& c : kCases) EXPECT_EQ(IsValidSwizzling(c.s), c.want) << c.s;
  Expr e;
  e.Type = ExprSwizzle;
  // Swizzling holds xyzw letters whatever the source used; SwizzlingSet alone decides which
  // letters SourceSwizzling writes back.
  e.Swizzling = "xyz";
  e.SwizzlingSet = SwizzlingRGBA;
  EXPECT_EQ(e.SourceSwizzling(), "rgb");
  e.SwizzlingSet = SwizzlingSTPQ;
  EXPECT_EQ(e.SourceSwizzling(), "stp");
  e.SwizzlingSet = SwizzlingXYZW;
  EXPECT_EQ(e.SourceSwizzling(), "xyz");
}

TEST(IRSourceID, TrimmedHashAndText) {
  // Whitespace at both ends is trimmed before hashing, so these two texts share an ID.
  EXPECT_EQ(CalcSourceID("package main\n"), CalcSourceID("  \tpackage main"));
  EXPECT_NE(CalcSourceID("package main"), CalcSourceID("package mains"));
  for (const char* s : {"", "a", "package main"}) {
    std::string text = CalcSourceID(s).String();
    // Base32 carries 5 bits a letter: 25 letters hold only 125 of the 128 bits, so 26 are needed.
    EXPECT_EQ(text.size(), 26u);
    EXPECT_EQ(text.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567"), std::string::npos);
  }
  // The empty source hashes to the FNV-1a 128-bit offset basis.
  SourceID empty = CalcSourceID(" \n");
  // The bytes are stored most significant first, so index 0 is the top byte of the basis and index
  // 15 the lowest.
  EXPECT_EQ(empty.bytes[0], 0x6c);
  EXPECT_EQ(empty.bytes[15], 0x8d);
  // One byte "a": (basis ^ 0x61) * prime mod 2^128.
  SourceID a = CalcSourceID("a");
  EXPECT_EQ(a.bytes[0], 0xd2);
  // The low byte can be checked by hand: 0x8d ^ 0x61 = 0xec, and 0xec times the prime's low byte
  // 0x3b is 0x3664, which leaves 0x64.
  EXPECT_EQ(a.bytes[15], 0x64);
}

// The callee is the first entry of Exprs; arguments would follow it, and here there are none.
Expr CallFunc(int index) {
  Expr callee;
  callee.Type = ExprFunc;
  callee.Index = index;
  Expr call;
  call.Type = ExprCall;
  call.Exprs.push_back(callee);
  return call;
}

std::shared_ptr<Block> BlockCalling(std::vector<int> callees) {
  auto b = std::make_shared<Block>();
  for (int c : callees) {
    Stmt st;
    st.Type = StmtExpr;
    st.Exprs.push_back(CallFunc(c));
    b->Stmts.push_back(st);
  }
  return b;
}

// Each function's Index equals its position in Funcs, and each body is an empty block rather than
// null.
Program ProgramWithFuncs(int n) {
  Program p;
  for (int i = 0; i < n; ++i) {
    Func f;
    f.Index = i;
    f.Block = BlockCalling({});
    p.Funcs.push_back(f);
  }
  return p;
}

TEST(IRProgram, ReachableFuncs) {
  Program p = ProgramWithFuncs(5);
  p.Funcs[3].Block = BlockCalling({1});
  p.Funcs[1].Block = BlockCalling({3});  // a cycle is still listed once each
  // The start block calls 3 twice and never 1 directly; 1 is found through 3. The result comes
  // back in index order, not in call order.
  auto from = BlockCalling({3, 3});
  auto got = p.ReachableFuncsFromBlock(from.get());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->Index, 1);
  EXPECT_EQ(got[1]->Index, 3);
  EXPECT_NE(got[0].get(), &p.Funcs[1]);  // copies, not the program's own
  EXPECT_TRUE(p.ReachableFuncsFromBlock(nullptr).empty());
}

TEST(IRProgram, LocalVariableNumbering) {
  Program p;
  p.Attributes = {T(Vec2), T(Float)};
  p.Varyings = {T(Vec2), T(Vec3)};
  auto inner = std::make_shared<Block>();
  inner->LocalVars = {T(IVec2)};
  // The offset counts the enclosing locals declared before this block: one here, the Int, so the
  // Uint that follows it is not visible inside.
  inner->LocalVarIndexOffset = 1;
  auto frag = std::make_shared<Block>();
  frag->LocalVars = {T(Int), T(Uint)};
  Stmt st;
  st.Type = StmtBlock;
  st.Blocks.push_back(inner);
  frag->Stmts.push_back(st);
  p.FragmentFunc.Block = frag;
  p.VertexFunc.Block = std::make_shared<Block>();
  p.VertexFunc.Block->LocalVars = {T(Mat2)};

  struct Case { const Block* top; const Block* block; int n; BasicType want; };
  // Fragment numbers run position 0, varyings 1 and 2, locals from 3, so the inner variable is 3 +
  // 1 = 4, the same number Uint has outside. Vertex numbers run attributes 0 and 1, position 2,
  // varyings 3 and 4, locals from 5.
  const Case kCases[] = {
      {frag.get(), frag.get(), 0, Vec4}, {frag.get(), frag.get(), 1, Vec2},
      {frag.get(), frag.get(), 3, Int},  {frag.get(), frag.get(), 4, Uint},
      // Inside the nested block only the variables declared before it count.
      {frag.get(), inner.get(), 4, IVec2},
      {p.VertexFunc.Block.get(), p.VertexFunc.Block.get(), 1, Float},
      {p.VertexFunc.Block.get(), p.VertexFunc.Block.get(), 2, Vec4},
      {p.VertexFunc.Block.get(), p.VertexFunc.Block.get(), 4, Vec3},
      {p.VertexFunc.Block.get(), p.VertexFunc.Block.get(), 5, Mat2},
  };
  for (const auto& c : kCases) EXPECT_EQ(p.LocalVariableType(c.top, c.block, c.n).Main, c.want) << c.n;
  // The inner block ends at number 4, and a number past the end throws.
  EXPECT_THROW(p.LocalVariableType(frag.get(), inner.get(), 5), std::logic_error);

  Func f;
  f.Index = 0;
  f.InParams = {T(Float)};
  f.OutParams = {T(Bool)};
  f.Block = std::make_shared<Block>();
  f.Block->LocalVars = {T(Mat3)};
  p.Funcs.push_back(f);
  // For a plain function the in parameters come first, then the out parameters, then the locals: 0
  // is Float, 1 is Bool, 2 is Mat3.
  EXPECT_EQ(p.LocalVariableType(f.Block.get(), f.Block.get(), 1).Main, Bool);
  EXPECT_EQ(p.LocalVariableType(f.Block.get(), f.Block.get(), 2).Main, Mat3);
  // A block outside the top block sees only the parameters.
  EXPECT_THROW(p.LocalVariableType(f.Block.get(), inner.get(), 2), std::logic_error);
}

TEST(IRProgram, FragmentLibrary) {
  auto p = std::make_shared<Program>(ProgramWithFuncs(5));
  p->Varyings = {T(Vec2)};
  p->FragmentFunc.Block = BlockCalling({2});
  p->VertexFunc.Block = BlockCalling({});
  FragmentLib lib = FragmentLibrary(p);
  ASSERT_NE(lib.entry, nullptr);
  // The functions already present take 0 to 4, so the entry gets the next free index.
  EXPECT_EQ(lib.entry->Index, 5);
  EXPECT_EQ(lib.entry->Return.Main, Vec4);
  ASSERT_EQ(lib.entry->InParams.size(), 2u);
  EXPECT_EQ(lib.entry->InParams[1].Main, Vec2);
  EXPECT_EQ(lib.entry->Block, p->FragmentFunc.Block);  // shared, not copied
  // Only function 2 is reachable from the fragment body; the entry comes last, after what it
  // calls.
  ASSERT_EQ(lib.funcs.size(), 2u);
  EXPECT_EQ(lib.funcs[0]->Index, 2);
  EXPECT_EQ(lib.funcs[1], lib.entry);
  EXPECT_EQ(lib.program->Funcs.size(), 6u);
  EXPECT_EQ(lib.program->FragmentFunc.Block, nullptr);
  EXPECT_EQ(lib.program->VertexFunc.Block, nullptr);
  EXPECT_EQ(p->Funcs.size(), 5u);  // the given program is left alone
  // With the position and varyings as its parameters, the entry keeps the fragment numbering, so
  // the shared body still resolves without being renumbered: 0 is the position and 1 the first
  // varying.
  EXPECT_EQ(lib.program->LocalVariableType(lib.entry->Block.get(), lib.entry->Block.get(), 1).Main, Vec2);

  auto bare = std::make_shared<Program>(ProgramWithFuncs(2));
  FragmentLib none = FragmentLibrary(bare);
  // Without a fragment body there is nothing to convert, and the same program pointer comes back.
  EXPECT_EQ(none.program, bare);
  EXPECT_EQ(none.entry, nullptr);
  EXPECT_TRUE(none.funcs.empty());
}

}  // namespace
}  // namespace vesk::shaderir
