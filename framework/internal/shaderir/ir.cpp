/*
 * Answers questions about shader IR: the shape and size of types, the meaning of operator tokens
 * and names, an ID for source text, and which functions and locals a block can see. Nothing here
 * changes its input. FragmentLibrary builds on ReachableFuncsFromBlock, which finds calls through
 * WalkExprs. Functions are looked up by their Index field and not by their position in Funcs.
 * Array types without exactly one element type, unknown function indexes and bad local numbers
 * raise std::logic_error.
 */
#include "framework/internal/shaderir/ir.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "framework/base/str_util.h"

namespace vesk::shaderir {

// Compares structure through all nested parts. Length counts for every kind of type, so it should
// stay 0 where it has no meaning, or equal types will compare as different.
bool Type::Equal(const Type& o) const {
  // The part counts must match before the loop, which indexes both lists with the same i.
  if (Main != o.Main || Length != o.Length || Sub.size() != o.Sub.size()) return false;
  for (size_t i = 0; i < Sub.size(); ++i)
    if (!Sub[i].Equal(o.Sub[i])) return false;
  return true;
}

std::string BasicTypeString(BasicType t) {
  switch (t) {
    case None: return "none";
    case Bool: return "bool";
    case Int: return "int";
    case Float: return "float";
    case Vec2: return "vec2";
    case Vec3: return "vec3";
    case Vec4: return "vec4";
    case IVec2: return "ivec2";
    case IVec3: return "ivec3";
    case IVec4: return "ivec4";
    case Mat2: return "mat2";
    case Mat3: return "mat3";
    case Mat4: return "mat4";
    case Texture: return "texture";
    case Array: return "array";
    case Struct: return "struct";
    case Uint: return "uint";
    case UVec2: return "uvec2";
    case UVec3: return "uvec3";
    case UVec4: return "uvec4";
  }
  // Reached only for a value outside the enum, for example 42, which prints as "?(unknown type:
  // 42)".
  return fmt::format("?(unknown type: {})", int(t));
}

// Nested types print from the outside in: three vec2 give "[3]vec2", and a struct of float and
// vec3 gives "struct{float,vec3}".
std::string Type::String() const {
  if (Main == Array) {
    if (Sub.size() != 1) throw std::logic_error("shaderir: array type without one element type");
    return fmt::format("[{}]{}", Length, Sub[0].String());
  }
  if (Main == Struct) {
    std::string s = "struct{";
    for (size_t i = 0; i < Sub.size(); ++i) {
      if (i) s += ",";
      s += Sub[i].String();
    }
    return s + "}";
  }
  return BasicTypeString(Main);
}

// Counts 32-bit words with no padding, so a mat3 is 9 and [3]vec2 is 3 * 2 = 6. None, textures and
// structs have no count here and give -1; a caller that accepts structs has to add up the parts
// itself.
int Type::DwordCount() const {
  switch (Main) {
    case Bool: case Int: case Float: case Uint: return 1;
    case Vec2: case IVec2: case UVec2: return 2;
    case Vec3: case IVec3: case UVec3: return 3;
    case Vec4: case IVec4: case UVec4: case Mat2: return 4;
    case Mat3: return 9;
    case Mat4: return 16;
    case Array:
      if (Sub.size() != 1) throw std::logic_error("shaderir: array type without one element type");
      return Length * Sub[0].DwordCount();
    default: return -1;
  }
}

bool Type::IsIntVector() const { return Main == IVec2 || Main == IVec3 || Main == IVec4; }
bool Type::IsUintVector() const { return Main == UVec2 || Main == UVec3 || Main == UVec4; }
bool Type::IsFloatVector() const { return Main == Vec2 || Main == Vec3 || Main == Vec4; }
bool Type::IsIntegerVector() const { return IsIntVector() || IsUintVector(); }
bool Type::IsInteger() const { return Main == Int || Main == Uint || IsIntegerVector(); }
bool Type::IsMatrix() const { return Main == Mat2 || Main == Mat3 || Main == Mat4; }
int Type::MatrixSize() const {
  switch (Main) {
    case Mat2: return 2;
    case Mat3: return 3;
    case Mat4: return 4;
    default: return -1;
  }
}

// Matrices count as Float. Types that are neither vectors nor matrices come back unchanged, arrays
// and structs included.
BasicType Type::Scalar() const {
  if (IsFloatVector() || IsMatrix()) return Float;
  if (IsIntVector()) return Int;
  if (IsUintVector()) return Uint;
  return Main;
}

int Type::VectorElementCount() const {
  switch (Main) {
    case Vec2: case IVec2: case UVec2: return 2;
    case Vec3: case IVec3: case UVec3: return 3;
    case Vec4: case IVec4: case UVec4: return 4;
    default: return -1;
  }
}

// Relies on the two, three and four lane types having consecutive enum values: for Int and n = 3
// it computes IVec2 + 1, which is IVec3. One lane returns the scalar itself, even Bool, but there
// are no longer Bool vectors, so those give None.
BasicType VectorOf(BasicType scalar, int n) {
  if (n == 1) return scalar;
  if (n < 2 || n > 4) return None;
  switch (scalar) {
    case Int: return BasicType(IVec2 + n - 2);
    case Float: return BasicType(Vec2 + n - 2);
    case Uint: return BasicType(UVec2 + n - 2);
    default: return None;
  }
}

namespace {
bool IsVectorType(const Type& t) { return t.VectorElementCount() > 0; }
}  // namespace

// Operand types matter only for *, == and !=. One matrix operand is enough for OpMatrixMul, so
// matrix times scalar takes that path too, and one vector operand selects the vector comparison.
// "^" maps to OpXor; no token here yields OpComplement.
std::optional<Op> OpFromToken(std::string_view t, const Type& l, const Type& r) {
  if (t == "+") return OpAdd;
  if (t == "-") return OpSub;
  if (t == "!") return OpNot;
  if (t == "*") return (l.IsMatrix() || r.IsMatrix()) ? OpMatrixMul : OpMul;
  if (t == "/" || t == "/=") return OpDiv;
  if (t == "%") return OpRem;
  if (t == "<<") return OpShl;
  if (t == ">>") return OpShr;
  if (t == "&") return OpAnd;
  if (t == "|") return OpOr;
  if (t == "^") return OpXor;
  if (t == "&^") return OpAndNot;
  if (t == "&&") return OpLogicalAnd;
  if (t == "||") return OpLogicalOr;
  if (t == "<") return OpLess;
  if (t == "<=") return OpLessEqual;
  if (t == ">") return OpGreater;
  if (t == ">=") return OpGreaterEqual;
  if (t == "==") return (IsVectorType(l) || IsVectorType(r)) ? OpVectorEqual : OpEqual;
  if (t == "!=") return (IsVectorType(l) || IsVectorType(r)) ? OpVectorNotEqual : OpNotEqual;
  return std::nullopt;
}

std::optional<BuiltinFunc> ParseBuiltinFunc(std::string_view name) {
  // Built once, on first use. std::less<> lets find take the string_view directly, without making
  // a string for each lookup.
  static const std::set<std::string, std::less<>> kNames = {
      "abs", "cap", "cos", "dot", "exp", "int", "len", "log", "max", "min", "mix", "mod", "pow",
      "sin", "tan", "acos", "asin", "atan", "bool", "ceil", "dfdx", "dfdy", "exp2", "log2",
      "mat2", "mat3", "mat4", "sign", "sqrt", "step", "uint", "vec2", "vec3", "vec4", "atan2",
      "clamp", "cross", "float", "floor", "fract", "ivec2", "ivec3", "ivec4", "uvec2", "uvec3",
      "uvec4", "length", "fwidth", "discard", "reflect", "refract", "distance", "__texelAt",
      "normalize", "transpose", "smoothstep", "faceforward", "frontfacing", "inversesqrt"};
  auto it = kNames.find(name);
  if (it == kNames.end()) return std::nullopt;
  return *it;
}

// The first letter picks the set and the rest must come from the same one, so "xg" is refused.
// Repeated letters such as "xxy" are allowed.
bool IsValidSwizzling(std::string_view s) {
  if (s.empty() || s.size() > 4) return false;
  std::string_view set;
  for (std::string_view cand : {"xyzw", "rgba", "stpq"}) {
    if (cand.find(s[0]) != std::string_view::npos) {
      set = cand;
      break;
    }
  }
  if (set.empty()) return false;
  for (char c : s)
    if (set.find(c) == std::string_view::npos) return false;
  return true;
}

// Swizzling is kept in xyzw letters, and SwizzlingSet remembers which letters to show. Each letter
// is replaced by the one at the same position in the other set, so "zx" becomes "br" for rgba.
std::string Expr::SourceSwizzling() const {
  std::string_view to;
  if (SwizzlingSet == SwizzlingRGBA) to = "rgba";
  else if (SwizzlingSet == SwizzlingSTPQ) to = "stpq";
  else return Swizzling;
  std::string out = Swizzling;
  for (char& c : out) {
    size_t k = std::string_view("xyzw").find(c);
    if (k != std::string_view::npos) c = to[k];
  }
  return out;
}

// This is 128-bit FNV-1a over the trimmed text, with the XOR before the multiplication. Any change
// to the constants, the order or the trimming gives every source a different ID.
SourceID CalcSourceID(std::string_view source) {
  std::string_view s = TrimSpace(source);
  using U = unsigned __int128;
  const U basis = (U(0x6c62272e07bb0142ull) << 64) | U(0x62b821756295c58dull);
  const U prime = (U(1) << 88) + 315;
  U h = basis;
  // The bytes are read as unsigned, since a negative char would be sign-extended and flip the
  // upper bits of h. The product wraps modulo 2^128, as the hash requires.
  for (unsigned char c : s) {
    h ^= c;
    h *= prime;
  }
  SourceID id;
  // The lowest byte goes to the end, so the ID is stored most significant byte first on every
  // platform.
  for (int i = 15; i >= 0; --i) {
    id.bytes[i] = static_cast<uint8_t>(h & 0xFF);
    h >>= 8;
  }
  return id;
}

// Lowercase base32 without padding. The 128 bits give 25 full characters, and the 3 bits left over
// give one more, 26 in all.
std::string SourceID::String() const {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t b : bytes) {
    // Old bits may be shifted out at the top, which does no harm: at most 4 are pending before a
    // byte is added, so only the low 12 ever matter.
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out.push_back(kAlphabet[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  // The leftover bits are moved to the top of a five-bit group and filled with zeros below.
  if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

namespace {
void WalkExpr(const Expr& e, const std::function<void(const Expr&)>& visit) {
  visit(e);
  for (const Expr& sub : e.Exprs) WalkExpr(sub, visit);
}
}  // namespace

// A null block is accepted, so functions without a body and empty entries in Blocks are skipped.
// The loop constants of a for statement are not expressions and are not visited.
void WalkExprs(const Block* block, const std::function<void(const Expr&)>& visit) {
  if (!block) return;
  for (const Stmt& st : block->Stmts) {
    for (const Expr& e : st.Exprs) WalkExpr(e, visit);
    for (const auto& b : st.Blocks) WalkExprs(b.get(), visit);
  }
}

std::vector<std::shared_ptr<Func>> Program::ReachableFuncsFromBlock(const Block* block) const {
  std::map<int, const Func*> by_index;
  // These pointers refer to Funcs itself, which stays unchanged during the call.
  for (const Func& f : Funcs) by_index[f.Index] = &f;
  std::set<int> seen;
  std::vector<int> order;
  // An explicit work list: deep call chains must not deepen the native stack.
  std::vector<const Block*> pending = {block};
  while (!pending.empty()) {
    const Block* b = pending.back();
    pending.pop_back();
    WalkExprs(b, [&](const Expr& e) {
      // An index is marked when first met, before its body is walked, so recursion ends and a
      // function called from two places is listed once.
      if (e.Type != ExprFunc || seen.count(e.Index)) return;
      seen.insert(e.Index);
      order.push_back(e.Index);
      auto it = by_index.find(e.Index);
      if (it != by_index.end()) pending.push_back(it->second->Block.get());
    });
  }
  std::sort(order.begin(), order.end());
  std::vector<std::shared_ptr<Func>> out;
  for (int i : order) {
    auto it = by_index.find(i);
    // The walk records an index even when no function has it, and the error is raised here.
    if (it == by_index.end()) throw std::logic_error(fmt::format("shaderir: no function with index {}", i));
    out.push_back(std::make_shared<Func>(*it->second));
  }
  return out;
}

namespace {
// The blocks from `top` down to `target`, both included; empty when `target`
// is not inside `top`.
bool PathTo(const Block* top, const Block* target, std::vector<const Block*>* path) {
  // Added before the search and removed again when the target is not below, so on success the list
  // holds exactly the chain from top to target.
  path->push_back(top);
  if (top == target) return true;
  for (const Stmt& st : top->Stmts)
    for (const auto& b : st.Blocks)
      if (b && PathTo(b.get(), target, path)) return true;
  path->pop_back();
  return false;
}
}  // namespace

// Numbers run through the parameters first and then the locals of each block on the way down. The
// vertex entry starts with attributes, a vec4 and the varyings, the fragment entry with a vec4 and
// the varyings, and other functions with their in and out parameters.
Type Program::LocalVariableType(const Block* top, const Block* block, int number) const {
  std::vector<Type> list;
  if (top && top == VertexFunc.Block.get()) {
    list = Attributes;
    list.push_back(Type{Vec4, {}, 0});
    list.insert(list.end(), Varyings.begin(), Varyings.end());
  } else if (top && top == FragmentFunc.Block.get()) {
    list.push_back(Type{Vec4, {}, 0});
    list.insert(list.end(), Varyings.begin(), Varyings.end());
  } else {
    for (const Func& f : Funcs) {
      if (f.Block.get() == top) {
        list.insert(list.end(), f.InParams.begin(), f.InParams.end());
        list.insert(list.end(), f.OutParams.begin(), f.OutParams.end());
        break;
      }
    }
  }
  std::vector<const Block*> path;
  if (top && block && PathTo(top, block, &path)) {
    for (size_t i = 0; i < path.size(); ++i) {
      const Block* b = path[i];
      size_t n = b->LocalVars.size();
      // An enclosing block adds only the locals declared before the nested block begins, which the
      // offsets tell. With outer offset 1, three outer locals and inner offset 3, two are taken,
      // and number 3 is the first local of the inner block.
      if (i + 1 < path.size()) {
        int before = path[i + 1]->LocalVarIndexOffset - b->LocalVarIndexOffset;
        if (before < 0 || size_t(before) > n) throw std::logic_error("shaderir: inconsistent local variable offsets");
        n = size_t(before);
      }
      list.insert(list.end(), b->LocalVars.begin(), b->LocalVars.begin() + n);
    }
  }
  if (number < 0 || size_t(number) >= list.size())
    throw std::logic_error(fmt::format("shaderir: local variable {} out of range", number));
  return list[number];
}

FragmentLib FragmentLibrary(const std::shared_ptr<const Program>& program) {
  FragmentLib lib;
  // Without a fragment entry the source program is returned as it is, with entry null and funcs
  // empty.
  if (!program->FragmentFunc.Block) {
    lib.program = program;
    return lib;
  }
  auto reached = program->ReachableFuncsFromBlock(program->FragmentFunc.Block.get());
  auto copy = std::make_shared<Program>(*program);
  copy->VertexFunc.Block.reset();
  // Once the entry is cleared, LocalVariableType finds this block through Funcs. The parameters
  // added below are again a vec4 and the varyings, so the local numbers in the shared block keep
  // their meaning.
  copy->FragmentFunc.Block.reset();
  Func entry;
  // One above the highest index in use, so 0 and 2 give 3; with no functions it stays 0.
  for (const Func& f : program->Funcs) entry.Index = std::max(entry.Index, f.Index + 1);
  entry.InParams.push_back(Type{Vec4, {}, 0});
  entry.InParams.insert(entry.InParams.end(), program->Varyings.begin(), program->Varyings.end());
  entry.Return = Type{Vec4, {}, 0};
  entry.Block = program->FragmentFunc.Block;
  copy->Funcs.push_back(std::move(entry));
  // Taken only after the last push_back, because growing the vector would move its elements.
  const Func* entry_ptr = &copy->Funcs.back();
  // The reached functions are separate copies, so each is matched by index to the one inside copy,
  // whose lifetime lib.program guards.
  for (const auto& r : reached)
    for (const Func& f : copy->Funcs)
      if (f.Index == r->Index) {
        lib.funcs.push_back(&f);
        break;
      }
  lib.funcs.push_back(entry_ptr);
  lib.entry = entry_ptr;
  // Moving the shared_ptr does not move the Program, so the pointers collected above stay valid.
  lib.program = std::move(copy);
  return lib;
}

}  // namespace vesk::shaderir
