/*
 * Turns a shader program held as an expression and statement tree into HLSL source text, and works
 * out where its uniforms lie in the constant buffer. Fragment drives the text side: it takes the
 * entry and its functions from FragmentLibrary, writes prelude and declarations, then calls
 * function, which calls block, which recurses into nested blocks and renders expressions through
 * exprEmitter. UniformVariableOffsetsInDwords feeds both the packoffset text and the byte
 * positions of UniformLanes, so buffer data and shader agree only while both use it. Input that
 * cannot be rendered either throws std::logic_error or leaves a ?(...) marker in the text, which
 * is not valid HLSL.
 */
#include "framework/internal/shaderir/hlsl/hlsl.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace vesk::shaderir::hlsl {
namespace {

// Emitted at the top of each shader, ahead of any function that uses these helpers. For x = -7 and
// y = 2, mod gives -7 - 2 * floor(-3.5) = 1, while modInt takes 7 % 2 = 1 on the unsigned
// magnitudes and puts the sign back, giving -1. The FromScalar functions place x on the diagonal,
// since an HLSL matrix constructor wants every component.
constexpr const char* kPrelude[] = {
    "// mod is floored: its result takes the sign of y, unlike HLSL's fmod.",
    "// modInt is the truncated integer remainder, with the dividend's sign.",
    "// Both are macros so that one definition serves scalars and all vectors.",
    "",
    "#define mod(x, y) ((x) - (y) * floor((x) / (y)))",
    "",
    "#define modInt(x, y) (sign(x) * asint(asuint(abs(x)) % asuint(abs(y))))",
    "",
    "float2x2 float2x2FromScalar(float x) {",
    "\treturn float2x2(x, 0, 0, x);",
    "}",
    "",
    "float3x3 float3x3FromScalar(float x) {",
    "\treturn float3x3(x, 0, 0, 0, x, 0, 0, 0, x);",
    "}",
    "",
    "float4x4 float4x4FromScalar(float x) {",
    "\treturn float4x4(x, 0, 0, 0, 0, x, 0, 0, 0, 0, x, 0, 0, 0, 0, x);",
    "}",
};

// A type is kept in two pieces because HLSL writes an array's length after the variable name:
// float and [4] become "float l0[4]". For anything but an array the suffix is empty.
struct TypeText {
  std::string type;
  std::string suffix;
};

TypeText typeString(const Type& t) {
  if (t.Main == Array) {
    if (t.Sub.empty()) throw std::logic_error("hlsl: array without an element type");
    return {typeString(t.Sub[0]).type, fmt::format("[{}]", t.Length)};
  }
  if (t.Main == Struct) throw std::logic_error("hlsl: a struct is not implemented");
  return {basicTypeString(t.Main), ""};
}

// The none type gives a marker instead of a declaration, whereas typ below turns it into void for
// a function's return type.
std::string varDecl(const Type& t, std::string_view name) {
  if (t.Main == None) return "?(none)";
  TypeText tt = typeString(t);
  return fmt::format("{} {}{}", tt.type, name, tt.suffix);
}

std::string typ(const Type& t) {
  if (t.Main == None) return "void";
  TypeText tt = typeString(t);
  return tt.type + tt.suffix;
}

// Gives one scalar zero even for vectors and matrices, as HLSL spreads a scalar over all
// components when it is assigned. Arrays have no such form and end in the throwing default, so
// initVariable passes the element type instead.
std::string varInit(const Type& t) {
  switch (t.Main) {
    case Bool: return "false";
    case Int: case IVec2: case IVec3: case IVec4: return "0";
    case Float: case Vec2: case Vec3: case Vec4: case Mat2: case Mat3: case Mat4: return "0.0";
    case Uint: case UVec2: case UVec3: case UVec4: return "0u";
    case None: return "?(none)";
    case Struct: throw std::logic_error("not implemented");
    default: {
      TypeText tt = typeString(t);
      throw std::logic_error(fmt::format("hlsl: unexpected type: {}{}", tt.type, tt.suffix));
    }
  }
}

// Rounds up to a multiple of four dwords, the size of one constant register: 5 becomes 8 and 8
// stays 8.
int alignUp(int h) { return (h + 3) / 4 * 4; }

// Dwords a matrix or array element takes in the buffer before the next value
// may start, counting only the last column's used components.
int elementDwords(const Type& t) {
  // Each matrix column starts a new register, so a mat2 takes 4 + 2 = 6 dwords and a mat3 takes 4
  // + 4 + 3 = 11. The unused tail of the last register is left out because the next uniform may be
  // packed into it.
  switch (t.Main) {
    case Mat2: return 6;
    case Mat3: return 11;
    case Mat4: return 16;
    default: return t.DwordCount();
  }
}

// Appends the byte offset of each dword of t, in the order the values are listed in the source
// type, with o as the starting dword. The order of the pushes is the result: the n-th entry tells
// where the n-th value goes.
void appendLanes(const Type& t, int o, std::vector<int>* lanes) {
  if (t.Main == Array) {
    if (t.Sub.empty()) throw std::logic_error("hlsl: array without an element type");
    const Type& el = t.Sub[0];
    int c = el.Main == Mat2 ? 8 : el.Main == Mat3 ? 12 : el.DwordCount();
    // Array elements start on register boundaries, so the stride is rounded up to four dwords. An
    // array of two floats at dword 4 gets the byte offsets 16 and 32.
    int stride = 4 * ((c + 3) / 4);
    for (int k = 0; k < t.Length; k++) appendLanes(el, o + stride * k, lanes);
    return;
  }
  // Value j of source column i goes to register j, component i, so the matrix arrives in HLSL
  // transposed. A mat2 at dword 0 gives the offsets 0, 16, 4, 20. The swapped operands of mul in
  // exprEmitter rely on this layout; change one only together with the other.
  if (t.IsMatrix()) {
    int n = t.MatrixSize();
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) lanes->push_back(4 * (o + 4 * j + i));
    return;
  }
  if (t.Main == Struct) throw std::logic_error("hlsl: offset for a struct is not implemented yet");
  for (int w = 0; w < t.DwordCount(); w++) lanes->push_back(4 * (o + w));
}

// Writes a dword offset as packoffset expects it, register first and then component: 5 becomes
// c1.y and 4 becomes plain c1.
std::string offsetText(int o) {
  static constexpr const char* kComp[] = {"", ".y", ".z", ".w"};
  return fmt::format("c{}{}", o / 4, kComp[o % 4]);
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// A negative depth counts as zero, so the cast to size_t cannot wrap to a huge length.
std::string tabs(int n) { return std::string(static_cast<size_t>(std::max(n, 0)), '\t'); }

// Renders an expression tree to text by plain recursion and keeps nothing between calls. It holds
// the context by reference, so the context must outlive the emitter.
class exprEmitter {
 public:
  explicit exprEmitter(const compileContext& ctx) : ctx_(ctx) {}

  std::string operator()(const Expr& e) const { return emit(e); }

 private:
  // Operands of prefix and infix operators are put in parentheses, so the tree's shape survives
  // without any table of precedences: a + b * c comes out as (a) + ((b) * (c)).
  std::string emit(const Expr& e) const {
    switch (e.Type) {
      case ExprConst:
        // A constant expression without a value becomes an unknown constant, which numberLiteral
        // turns into a marker.
        return e.Const ? numberLiteral(*e.Const, e.Unsigned) : numberLiteral(Const(), false);
      case ExprUniform:
        // The instance uniform is declared by Fragment under this name, outside the buffer, so a
        // reference to it as U with its index would find no declaration.
        if (e.Index == ctx_.instance_uniform) return "shaderInstance";
        return fmt::format("U{}", e.Index);
      case ExprTexture: return fmt::format("T{}", e.Index);
      case ExprLocal: return localVariableName(e.Index);
      case ExprBuiltin: return builtinFuncString(e.BuiltinFunc);
      case ExprSwizzle:
        if (IsValidSwizzling(e.Swizzling)) return e.Swizzling;
        return fmt::format("?(unexpected swizzling: {})", e.Swizzling);
      case ExprFunc: return fmt::format("F{}", e.Index);
      case ExprUnary: {
        std::string x = emit(at(e, 0));
        switch (e.Op) {
          case OpAdd: case OpSub: case OpNot: case OpComplement:
            return fmt::format("{}({})", opString(e.Op), x);
          default: return fmt::format("?(unexpected op: {})({})", static_cast<int>(e.Op), x);
        }
      }
      case ExprBinary: {
        std::string l = emit(at(e, 0));
        std::string r = emit(at(e, 1));
        switch (e.Op) {
          // The operands are swapped because matrices are held transposed in HLSL: the product l *
          // r in the source equals mul(r, l) on the transposed forms.
          case OpMatrixMul: return fmt::format("mul({}, {})", r, l);
          // Signed remainders go through the prelude macro to get the dividend's sign; unsigned
          // ones have no sign to restore and use the operator directly.
          case OpRem:
            if (e.Unsigned) return fmt::format("({}) % ({})", l, r);
            return fmt::format("modInt(({}), ({}))", l, r);
          // HLSL compares vectors per component and yields a vector of booleans, so all() reduces
          // it to the single truth value the source operator has. Inequality is the negation of
          // that, true as soon as one component differs.
          case OpVectorEqual: return fmt::format("all(({}) == ({}))", l, r);
          case OpVectorNotEqual: return fmt::format("!all(({}) == ({}))", l, r);
          case OpAndNot: return fmt::format("({}) & ~({})", l, r);
          default: return fmt::format("({}) {} ({})", l, opString(e.Op), r);
        }
      }
      case ExprSelect:
        return fmt::format("({}) ? ({}) : ({})", emit(at(e, 0)), emit(at(e, 1)), emit(at(e, 2)));
      case ExprCall: return call(e);
      case ExprField: return fmt::format("({}).{}", emit(at(e, 0)), emit(at(e, 1)));
      case ExprIndex: return fmt::format("({})[{}]", emit(at(e, 0)), emit(at(e, 1)));
      default: return fmt::format("?(unexpected expr: {})", static_cast<int>(e.Type));
    }
  }

  // The compiler always gives these operands; a missing one is a fault in
  // the IR, reported rather than read past the end.
  static const Expr& at(const Expr& e, size_t i) {
    if (i >= e.Exprs.size()) throw std::logic_error("hlsl: expression lacks an operand");
    return e.Exprs[i];
  }

  // Operand 0 is the callee and the rest are arguments. Built-ins whose HLSL form is not simply a
  // renamed call are handled first; what remains falls through to name(args).
  std::string call(const Expr& e) const {
    const Expr& callee = at(e, 0);
    std::vector<std::string> args;
    for (size_t i = 1; i < e.Exprs.size(); i++) args.push_back(emit(e.Exprs[i]));
    if (callee.Type == ExprBuiltin) {
      const std::string& name = callee.BuiltinFunc;
      std::string hname = builtinFuncString(name);
      if (args.size() == 1 && (name == "mat2" || name == "mat3" || name == "mat4"))
        return fmt::format("{}FromScalar({})", hname, args[0]);
      // An HLSL vector constructor needs as many components as the type has, so a one-argument
      // vec3(x) is written as the cast (float3)(x), which spreads a scalar.
      if (args.size() == 1 &&
          (name == "vec2" || name == "vec3" || name == "vec4" || name == "ivec2" || name == "ivec3" ||
           name == "ivec4" || name == "uvec2" || name == "uvec3" || name == "uvec4"))
        return fmt::format("({})({})", hname, args[0]);
      // The position is floored before the conversion to int2, which would otherwise truncate
      // toward zero and move -0.5 to texel 0 instead of -1. The final 0 selects the mip level.
      if (name == "__texelAt") {
        if (args.empty()) throw std::logic_error("hlsl: __texelAt without a texture");
        std::vector<std::string> pos(args.begin() + 1, args.end());
        return fmt::format("{}.Load(int3(int2(floor({})), 0))", args[0], join(pos, ", "));
      }
      // HLSL's min and max take two arguments, so longer lists are folded from the left: min(a, b,
      // c) becomes min(min(a, b), c). A single argument is returned as it is.
      if (name == "min" || name == "max") {
        if (args.empty()) throw std::logic_error("hlsl: " + name + " without arguments");
        std::string s = args[0];
        for (size_t i = 1; i < args.size(); i++) s = fmt::format("{}({}, {})", name, s, args[i]);
        return s;
      }
      if (name == "frontfacing") return "(true)";
      return fmt::format("{}({})", hname, join(args, ", "));
    }
    return fmt::format("{}({})", emit(callee), join(args, ", "));
  }

  const compileContext& ctx_;
};

// Builds the whole opening line of a for loop, brace included; block adds the body and the closing
// brace. With exactly two expressions the bounds are computed at run time, otherwise they come
// from the constants ForInit and ForEnd.
std::string loopHeader(const compileContext& ctx, const Stmt& s, const std::string& indent) {
  exprEmitter expr(ctx);
  std::string counter = localVariableName(s.ForVarIndex);
  TypeText tt = typeString(s.ForVarType);
  std::string start, end;
  if (s.Exprs.size() == 2) {
    start = expr(s.Exprs[0]);
    end = expr(s.Exprs[1]);
  } else {
    start = numberLiteral(s.ForInit.value_or(Const()), false);
    end = numberLiteral(s.ForEnd.value_or(Const()), false);
  }
  std::string cmp;
  switch (s.ForOp) {
    case OpLess: case OpLessEqual: case OpGreater: case OpGreaterEqual: case OpEqual: case OpNotEqual:
      cmp = opString(s.ForOp);
      break;
    default: cmp = fmt::format("?(unexpected op: {})", static_cast<int>(s.ForOp));
  }
  Const delta = s.ForDelta.value_or(Const());
  double d = delta.Float64Val().first;
  bool uns = s.ForVarType.Scalar() == Uint;
  std::string step;
  // The step's sign picks the operator so that the printed amount is positive: a delta of -2 gives
  // l0 -= 2, or l0 -= 2u for an unsigned counter. A zero delta would never advance the counter and
  // becomes a marker.
  if (d == -1) step = counter + "--";
  else if (d == 0) step = fmt::format("?(unexpected delta: {})", delta.String());
  else if (d == 1) step = counter + "++";
  else if (d > 0) step = fmt::format("{} += {}", counter, numberLiteral(delta, uns));
  else step = fmt::format("{} -= {}", counter, numberLiteral(Const::UnaryOp("-", delta, 0), uns));
  return fmt::format("{}for ({} {}{} = {}; {} {} {}; {}) {{", indent, tt.type, counter, tt.suffix, start,
                     counter, cmp, end, step);
}

void append(std::vector<std::string>* out, std::vector<std::string> more) {
  for (auto& l : more) out->push_back(std::move(l));
}

}  // namespace

// Covers only types with a single-word HLSL name. Arrays must be taken apart by typeString first;
// here they would end as an unknown type.
std::string basicTypeString(BasicType t) {
  switch (t) {
    case None: return "?(none)";
    case Bool: return "bool";
    case Int: return "int";
    case Float: return "float";
    case Vec2: return "float2";
    case Vec3: return "float3";
    case Vec4: return "float4";
    case IVec2: return "int2";
    case IVec3: return "int3";
    case IVec4: return "int4";
    case Mat2: return "float2x2";
    case Mat3: return "float3x3";
    case Mat4: return "float4x4";
    case Uint: return "uint";
    case UVec2: return "uint2";
    case UVec3: return "uint3";
    case UVec4: return "uint4";
    case Struct: throw std::logic_error("hlsl: a struct is not implemented");
    default: return fmt::format("?(unknown type: {})", static_cast<int>(t));
  }
}

// Names outside the table are returned unchanged, as functions such as sin are spelled alike in
// both languages. The entry for __texelAt is a marker because that built-in only makes sense as a
// call, which exprEmitter rewrites without using this name.
std::string builtinFuncString(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kRenames[] = {
      {"mix", "lerp"},       {"fract", "frac"},   {"inversesqrt", "rsqrt"}, {"dfdx", "ddx"},
      {"dfdy", "ddy"},       {"vec2", "float2"},  {"vec3", "float3"},       {"vec4", "float4"},
      {"ivec2", "int2"},     {"ivec3", "int3"},   {"ivec4", "int4"},        {"uvec2", "uint2"},
      {"uvec3", "uint3"},    {"uvec4", "uint4"},  {"mat2", "float2x2"},     {"mat3", "float3x3"},
      {"mat4", "float4x4"},  {"__texelAt", "?(__texelAt)"},
  };
  for (const auto& [from, to] : kRenames)
    if (from == name) return std::string(to);
  return std::string(name);
}

// Holds only operators that map to one HLSL token. Matrix multiplication, vector comparison and
// and-not need a different shape and are written by exprEmitter before it gets here.
std::string opString(Op op) {
  switch (op) {
    case OpAdd: return "+";
    case OpSub: return "-";
    case OpNot: return "!";
    case OpComplement: return "~";
    case OpMul: return "*";
    case OpDiv: return "/";
    case OpRem: return "%";
    case OpShl: return "<<";
    case OpShr: return ">>";
    case OpLess: return "<";
    case OpLessEqual: return "<=";
    case OpGreater: return ">";
    case OpGreaterEqual: return ">=";
    case OpEqual: return "==";
    case OpNotEqual: return "!=";
    case OpAnd: return "&";
    case OpXor: return "^";
    case OpOr: return "|";
    case OpLogicalAnd: return "&&";
    case OpLogicalOr: return "||";
    default: return fmt::format("?(unexpected operator: {})", static_cast<int>(op));
  }
}

// Parameters and block variables draw their numbers from one sequence within a function, so the
// index alone makes the name unique.
std::string localVariableName(int k) { return fmt::format("l{}", k); }

std::string numberLiteral(const Const& c, bool is_unsigned) {
  switch (c.Kind()) {
    case ConstKind::kBool: return c.BoolVal() ? "true" : "false";
    case ConstKind::kInt: {
      int64_t v = c.Int64Val().first;
      // The value wraps to 32 bits, so both -1 and 4294967295 print as 4294967295u.
      if (is_unsigned) return fmt::format("{}u", static_cast<uint32_t>(static_cast<uint64_t>(v)));
      return fmt::format("{}", v);
    }
    case ConstKind::kFloat: {
      double f = c.Float64Val().first;
      // A constant past the double range still needs a literal: the largest
      // finite one, which the HLSL compiler itself rounds to infinity.
      if (std::isinf(f)) f = std::copysign(std::numeric_limits<double>::max(), f);
      // Whole numbers get a trailing .0 so that HLSL reads them as floats: 3 prints as 3.0, while
      // 0.5 prints as 5.0000000000e-01. The bound is 2^63, above which the cast to int64_t would
      // be undefined.
      if (f == std::floor(f) && std::fabs(f) < 9.223372036854776e18)
        return fmt::format("{}.0", static_cast<int64_t>(f));
      return fmt::format("{:.10e}", f);
    }
    default: return fmt::format("?(unexpected literal: {})", c.String());
  }
}

// Walks the uniforms in declaration order, with h as the first free dword, and returns one offset
// per uniform. HLSL does not let a vector cross a register of four dwords, hence the alignment
// tests. A float followed by two vec2 gives 0, 1 and 4: after the first vec2 h is 3, so the second
// would straddle and moves on.
std::vector<int> UniformVariableOffsetsInDwords(const Program& program) {
  std::vector<int> out;
  int h = 0;
  for (const Type& t : program.Uniforms) {
    int o = 0;
    switch (t.Main) {
      case Bool: case Int: case Uint: case Float: o = h; h = o + 1; break;
      case Vec2: case IVec2: case UVec2:
        if (h % 4 == 3) h = alignUp(h);
        o = h; h = o + 2;
        break;
      case Vec3: case IVec3: case UVec3:
        // Three dwords fit only from component 0 or 1, so a float followed by a vec3 still shares
        // one register.
        if (h % 4 >= 2) h = alignUp(h);
        o = h; h = o + 3;
        break;
      case Vec4: case IVec4: case UVec4: o = alignUp(h); h = o + 4; break;
      // A mat3 after a single float starts at 4 and leaves h at 15, so a following float lands in
      // the last component of the matrix's third register.
      case Mat2: case Mat3: case Mat4: o = alignUp(h); h = o + elementDwords(t); break;
      case Array: {
        if (t.Sub.empty()) throw std::logic_error("hlsl: array without an element type");
        o = alignUp(h);
        int e = elementDwords(t.Sub[0]);
        // All elements but the last take full registers, and the last only what it uses. Three
        // floats from dword 0 end at 0 + 1 + 2 * 4 = 9, where the next scalar may start.
        h = t.Length < 2 ? o + e : o + e + (t.Length - 1) * alignUp(e);
        break;
      }
      case Struct: throw std::logic_error("hlsl: offset for a struct is not implemented yet");
      default: throw std::logic_error("hlsl: unexpected type: " + t.String());
    }
    out.push_back(o);
  }
  return out;
}

// Lists the byte offset of each uniform dword in program order, so that flat values can be
// scattered into the buffer without knowing the types.
Lanes UniformLanes(const Program& program) {
  std::vector<int> offsets = UniformVariableOffsetsInDwords(program);
  Lanes r;
  for (size_t i = 0; i < program.Uniforms.size(); i++) appendLanes(program.Uniforms[i], offsets[i], &r.lanes);
  if (!r.lanes.empty()) {
    int top = 0;
    for (int l : r.lanes) top = std::max(top, l);
    // top is where the last dword starts; adding 4 gives its end, and the sum is rounded up to
    // whole 16-byte registers. A last dword at byte 32 ends at 36 and gives a size of 48.
    r.size = (top + 4 + 15) / 16 * 16;
  }
  return r;
}

// Sets local k to zero, either with its declaration or as a plain assignment when the variable
// already exists. A variable of type none yields no lines.
std::vector<std::string> initVariable(const compileContext&, const Program& program, const Block* top,
                                      const Block* b, int k, bool declare, int depth) {
  std::string indent = tabs(depth + 1);
  std::string name = localVariableName(k);
  Type t = program.LocalVariableType(top, b, k);
  std::vector<std::string> out;
  if (t.Main == None) return out;
  if (t.Main == Array) {
    if (t.Sub.empty()) throw std::logic_error("hlsl: array without an element type");
    if (declare) out.push_back(fmt::format("{}{};", indent, varDecl(t, name)));
    std::string zero = varInit(t.Sub[0]);
    // Arrays are cleared by one assignment per element, so the text grows with the length. The
    // zero is that of the element type; an element that is itself an array makes varInit throw.
    for (int e = 0; e < t.Length; e++) out.push_back(fmt::format("{}{}[{}] = {};", indent, name, e, zero));
    return out;
  }
  std::string zero = varInit(t);
  if (declare) out.push_back(fmt::format("{}{} = {};", indent, varDecl(t, name), zero));
  else out.push_back(fmt::format("{}{} = {};", indent, name, zero));
  return out;
}

// Emits the statements between the braces, one level deeper than depth; the caller writes the
// braces themselves. A null block gives no lines. top is the function's outermost block and is
// passed down unchanged, because LocalVariableType needs it together with the current block to
// find a variable's type.
std::vector<std::string> block(const compileContext& ctx, const Program& program, const Block* top,
                               const Block* b, int depth) {
  std::vector<std::string> out;
  if (!b) return out;
  // All variables of the block are declared and zeroed before its first statement, so each later
  // use finds them in scope.
  for (size_t i = 0; i < b->LocalVars.size(); i++)
    append(&out, initVariable(ctx, program, top, b, b->LocalVarIndexOffset + static_cast<int>(i), true, depth));
  exprEmitter expr(ctx);
  std::string I = tabs(depth + 1);
  auto sub = [&](const Stmt& s, size_t i) -> const Block* {
    if (i >= s.Blocks.size()) throw std::logic_error("hlsl: statement lacks a block");
    return s.Blocks[i].get();
  };
  auto ex = [&](const Stmt& s, size_t i) -> const Expr& {
    if (i >= s.Exprs.size()) throw std::logic_error("hlsl: statement lacks an expression");
    return s.Exprs[i];
  };
  for (const Stmt& s : b->Stmts) {
    switch (s.Type) {
      case StmtExpr: out.push_back(fmt::format("{}{};", I, expr(ex(s, 0)))); break;
      case StmtBlock:
        out.push_back(I + "{");
        append(&out, block(ctx, program, top, sub(s, 0), depth + 1));
        out.push_back(I + "}");
        break;
      case StmtAssign: {
        const Expr& target = ex(s, 0);
        std::string l = expr(target);
        std::string r = expr(ex(s, 1));
        if (target.Type == ExprLocal) {
          Type t = program.LocalVariableType(top, b, target.Index);
          // An array local is copied element by element: for length 2, l1[0] = l0[0] and then
          // l1[1] = l0[1]. The break leaves the switch case, so the whole-value assignment below
          // is not emitted as well.
          if (t.Main == Array) {
            for (int k = 0; k < t.Length; k++) out.push_back(fmt::format("{}{}[{}] = {}[{}];", I, l, k, r, k));
            break;
          }
        }
        out.push_back(fmt::format("{}{} = {};", I, l, r));
        break;
      }
      // The variable was declared at the head of its block, so only the zero assignment is written
      // here. Inside a loop it resets the variable each time it is reached.
      case StmtInit: append(&out, initVariable(ctx, program, top, b, s.InitIndex, false, depth)); break;
      case StmtIf:
        out.push_back(fmt::format("{}if ({}) {{", I, expr(ex(s, 0))));
        append(&out, block(ctx, program, top, sub(s, 0), depth + 1));
        // The second block is optional and stands for the else branch; without it the if is closed
        // directly.
        if (s.Blocks.size() > 1) {
          out.push_back(I + "} else {");
          append(&out, block(ctx, program, top, s.Blocks[1].get(), depth + 1));
        }
        out.push_back(I + "}");
        break;
      case StmtFor:
        out.push_back(loopHeader(ctx, s, I));
        append(&out, block(ctx, program, top, sub(s, 0), depth + 1));
        out.push_back(I + "}");
        break;
      case StmtContinue: out.push_back(I + "continue;"); break;
      case StmtBreak: out.push_back(I + "break;"); break;
      case StmtReturn:
        if (!s.Exprs.empty()) out.push_back(fmt::format("{}return {};", I, expr(s.Exprs[0])));
        else out.push_back(I + "return;");
        break;
      case StmtDiscard:
        out.push_back(I + "discard;");
        // In HLSL, discard does not count as leaving the function, so a return follows to end the
        // path. Its value fits functions that return a float4.
        out.push_back(I + "return float4(0.0, 0.0, 0.0, 0.0);");
        break;
      default: out.push_back(fmt::format("{}?(unexpected stmt: {})", I, static_cast<int>(s.Type)));
    }
  }
  return out;
}

// Prototype and definition are built from the same header string, so their signatures cannot drift
// apart.
std::vector<std::string> function(const compileContext& ctx, const Program& program, const Func& f,
                                  bool prototype) {
  std::vector<std::string> params;
  // Numbering runs through the in parameters and on into the out parameters: two in and one out
  // become l0, l1 and l2. The body refers to them by these same numbers.
  int k = 0;
  for (const Type& t : f.InParams) params.push_back("in " + varDecl(t, localVariableName(k++)));
  for (const Type& t : f.OutParams) params.push_back("out " + varDecl(t, localVariableName(k++)));
  std::string list = params.empty() ? "void" : join(params, ", ");
  std::string header = fmt::format("{} F{}({})", typ(f.Return), f.Index, list);
  if (prototype) return {header + ";"};
  std::vector<std::string> out{header + " {"};
  append(&out, block(ctx, program, f.Block.get(), f.Block.get(), 0));
  out.push_back("}");
  return out;
}

// Assembles the full shader text, or returns an empty string when the program has no fragment
// entry. The context must be complete before any function is rendered, because exprEmitter looks
// up the instance uniform in it.
std::string Fragment(const std::shared_ptr<const Program>& program, std::string_view entry_name,
                     int buffer_register, int first_texture_register, std::string_view instance_name) {
  FragmentLib lib = FragmentLibrary(program);
  if (!lib.entry) return "";
  const Program& p = *lib.program;
  compileContext ctx;
  if (!instance_name.empty())
    for (size_t i = 0; i < p.UniformNames.size() && i < p.Uniforms.size(); i++)
      if (p.UniformNames[i] == instance_name) {
        ctx.instance_uniform = static_cast<int>(i);
        break;
      }
  // Offsets are computed over all uniforms, the instance uniform included. Its place in the buffer
  // is left as a gap, so the uniforms after it keep the positions that UniformLanes reports.
  std::vector<int> offsets = UniformVariableOffsetsInDwords(p);

  std::vector<std::string> lines(std::begin(kPrelude), std::end(kPrelude));
  lines.push_back("");
  if (!p.Uniforms.empty()) {
    lines.push_back(fmt::format("cbuffer Uniforms : register(b{}) {{", buffer_register));
    for (size_t i = 0; i < p.Uniforms.size(); i++) {
      if (static_cast<int>(i) == ctx.instance_uniform) continue;
      lines.push_back(fmt::format("\t{} : packoffset({});", varDecl(p.Uniforms[i], fmt::format("U{}", i)),
                                  offsetText(offsets[i])));
    }
    lines.push_back("}");
    lines.push_back("");
  }
  if (ctx.instance_uniform >= 0) {
    lines.push_back(fmt::format("static {};", varDecl(p.Uniforms[ctx.instance_uniform], "shaderInstance")));
    lines.push_back("");
  }
  for (int i = 0; i < p.TextureCount; i++)
    lines.push_back(fmt::format("Texture2D T{} : register(t{});", i, first_texture_register + i));
  lines.push_back("");
  // All prototypes come before the first body, so functions may call one another whatever their
  // order in the library.
  for (const Func* f : lib.funcs) append(&lines, function(ctx, p, *f, true));
  lines.push_back("");
  for (const Func* f : lib.funcs) {
    append(&lines, function(ctx, p, *f, false));
    lines.push_back("");
  }
  // The wrapper gives the entry function a caller-chosen name. Its first parameter is called
  // position and the others v0, v1 and so on; they are handed to the numbered function in the same
  // order.
  std::vector<std::string> params, names;
  for (size_t k = 0; k < lib.entry->InParams.size(); k++) {
    std::string name = k == 0 ? "position" : fmt::format("v{}", k - 1);
    params.push_back(varDecl(lib.entry->InParams[k], name));
    names.push_back(name);
  }
  lines.push_back(fmt::format("float4 {}({}) {{", entry_name, join(params, ", ")));
  lines.push_back(fmt::format("\treturn F{}({});", lib.entry->Index, join(names, ", ")));
  lines.push_back("}");

  std::string text = join(lines, "\n");
  std::string squeezed;
  squeezed.reserve(text.size());
  // Counts consecutive line breaks and drops those after the second, which leaves at most one
  // blank line where sections are empty.
  size_t run = 0;
  for (char ch : text) {
    if (ch == '\n') {
      if (++run > 2) continue;
    } else {
      run = 0;
    }
    squeezed.push_back(ch);
  }
  // Outer white space is trimmed and exactly one line break is put back at the end.
  size_t a = squeezed.find_first_not_of(" \t\r\n");
  size_t z = squeezed.find_last_not_of(" \t\r\n");
  if (a == std::string::npos) return "\n";
  return squeezed.substr(a, z - a + 1) + "\n";
}

}  // namespace vesk::shaderir::hlsl
