/*
 * Turns a fragment shader's IR into a tree of closures and runs that tree once per pixel. New lays
 * out parameters, locals, constants and intermediate values in one flat array of 32-bit words,
 * then compiles statements and expressions into closures that read and write those registers.
 * Color borrows a state holding such an array, puts in the uniforms, position and varyings, runs
 * the entry function and reads the colour from its return slot. What changes per pixel lives in
 * the state, and the compiled tree is only read, so threads can share a Program.
 */
#include "framework/internal/shaderir/interp/interp.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "framework/internal/shaderir/typing.h"

namespace vesk::shaderir::interp {

// What a statement tells the list that runs it: go on, or leave the list. Lists pass a signal
// other than controlNext outwards until a loop or a function takes it.
enum control : uint8_t { controlNext = 0, controlBreak = 1, controlContinue = 2, controlReturn = 3 };

// One pixel's run in progress. A state serves one call of Color at a time and is then kept for
// another pixel, so r still holds old words when it comes back.
struct state {
  // Register file: each word holds the raw bits of a bool, int, uint, float or texture number, and
  // the closures know which. Its length is settled at compile time, so running code never resizes
  // it.
  std::vector<uint32_t> r;
  // Null between pixels and in the compiler's scratch state, which is why code run while compiling
  // must not touch uniforms or images.
  const Inputs* in = nullptr;
  // Set by a discard at whatever call depth. It stays set so that callers notice it after the
  // callee's own return signal is gone.
  bool discard = false;
};

using runFn = std::function<void(state&)>;
using stmt = std::function<control(state&)>;

// A value of type t in n registers starting at off. A default slot has n == 0 and stands for no
// value, like the ret of a function that returns nothing.
struct slot {
  int off = 0;
  int n = 0;
  Type t;
};

int lanesOf(const Type& t);

// n caches lanes(t): closures read it on every pixel.
struct operand {
  operand() = default;
  // Members are initialised in declaration order, so t has to stay declared before n: n is
  // computed from the member t, not from the moved-from parameter ty.
  operand(runFn r, int o, Type ty) : run(std::move(r)), off(o), t(std::move(ty)), n(lanesOf(t)) {}
  // Code that produces the value, or null when the words at off are already there, as for
  // constants, locals and uniforms kept in registers. off may also point inside another value's
  // registers.
  runFn run;
  int off = 0;
  Type t;
  int n = 0;
};

// A compiled function. Its parameters and result sit in registers chosen once, so a call copies
// words in and out instead of making a frame.
struct function {
  const Func* f = nullptr;
  // In parameters first, then out parameters; call finds out parameter j at index k + j, with k
  // the number of in parameters.
  std::vector<slot> params;
  slot ret;
  std::vector<stmt> body;

  // Ends at the first statement that does not answer controlNext. The return value is in ret by
  // then, and the signal itself goes no further than this function.
  void run(state& s) const {
    for (const stmt& st : body) {
      if (st(s) != controlNext || s.discard) return;
    }
  }
};

namespace {

// Raised while compiling, the exception is caught in New and becomes an error result.
[[noreturn]] void fail(std::string msg) { throw std::runtime_error(std::move(msg)); }

// Checked read for indices that come from the IR. A negative index becomes a huge size_t and fails
// the same test.
template <typename V>
const auto& at(const V& v, size_t i) {
  if (i >= v.size()) fail("index out of range");
  return v[i];
}

float f32(uint32_t w) { return std::bit_cast<float>(w); }
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
uint32_t boolBits(bool b) { return b ? 1u : 0u; }

// Values are a few words long: a plain loop beats a call to memmove. An
// alias of part of a value may overlap its target, hence both directions.
inline void copyWords(state& s, int dst, int src, int n) {
  uint32_t* r = s.r.data();
  if (dst <= src) {
    for (int i = 0; i < n; i++) r[dst + i] = r[src + i];
  } else {
    // Moving 3 words from 4 to 5 has to start at the end: 7 from 6, 6 from 5, 5 from 4. Going
    // forwards would spread word 4 over all three.
    for (int i = n - 1; i >= 0; i--) r[dst + i] = r[src + i];
  }
}
inline void fillWords(state& s, int dst, int n, uint32_t w) {
  uint32_t* r = s.r.data();
  for (int i = 0; i < n; i++) r[dst + i] = w;
}

// Has to come before a read at o.off: for an operand with code, the registers hold old words until
// it has run.
inline void eval(state& s, const operand& o) {
  if (o.run) o.run(s);
}

// What a closure reads of an operand or a slot on every pixel. Closures keep
// these rather than the compiler's records, whose types would make each
// closure several cache lines long.
struct lean {
  runFn run;
  int off = 0;
  int n = 0;
};
struct spot {
  int off = 0;
  int n = 0;
};
lean thin(const operand& o) { return lean{o.run, o.off, o.n}; }
spot thin(const slot& s) { return spot{s.off, s.n}; }
std::vector<lean> thin(const std::vector<operand>& v) {
  std::vector<lean> out;
  out.reserve(v.size());
  for (const operand& o : v) out.push_back(thin(o));
  return out;
}
std::vector<spot> thin(const std::vector<slot>& v) {
  std::vector<spot> out;
  out.reserve(v.size());
  for (const slot& o : v) out.push_back(thin(o));
  return out;
}
inline void eval(state& s, const lean& o) {
  if (o.run) o.run(s);
}

BasicType scalarOf(BasicType b) { return Type{b, {}, 0}.Scalar(); }

template <typename O>
int stride(const O& o) {
  // A one-word operand is read again for each lane. For vec3 * float the strides are 1 and 0, so
  // lanes 0, 1 and 2 all take the float's single word.
  return o.n == 1 ? 0 : 1;
}

using lane2 = uint32_t (*)(uint32_t, uint32_t);
using pred = bool (*)(uint32_t, uint32_t);
using lane1 = uint32_t (*)(uint32_t);

int32_t sgn(uint32_t w) { return static_cast<int32_t>(w); }

// Signed division without the two cases that C++ leaves undefined: a zero divisor, and -2147483648
// / -1, whose quotient does not fit. Both give 0.
uint32_t intDiv(uint32_t a, uint32_t b) {
  if (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu)) return 0;
  return static_cast<uint32_t>(sgn(a) / sgn(b));
}
uint32_t intRem(uint32_t a, uint32_t b) {
  // x % -1 is 0 for each x, so answering early changes no result and avoids -2147483648 % -1,
  // which is undefined in C++.
  if (b == 0 || b == 0xFFFFFFFFu) return 0;
  return static_cast<uint32_t>(sgn(a) % sgn(b));
}

// Picks the lane function at compile time, so a pixel pays only for an indirect call. An operator
// the kind lacks, such as OpRem on Float, ends in fail.
lane2 arith(Op op, BasicType kind) {
  switch (op) {
    // The count is taken modulo 32, because a C++ shift by 32 or more is undefined: a shift by 33
    // moves one bit.
    case OpShl: return [](uint32_t a, uint32_t b) { return a << (b & 31); };
    case OpShr:
      // Int keeps its sign: -8 >> 1 is -4, where the unsigned form would give a large positive
      // number.
      if (kind == Int) return [](uint32_t a, uint32_t b) { return static_cast<uint32_t>(sgn(a) >> (b & 31)); };
      return [](uint32_t a, uint32_t b) { return a >> (b & 31); };
    // The logical operators share the bitwise ones because bools are stored as exactly 0 or 1.
    // Both sides have been evaluated by then, so there is no short circuit.
    case OpAnd: case OpLogicalAnd: return [](uint32_t a, uint32_t b) { return a & b; };
    case OpAndNot: return [](uint32_t a, uint32_t b) { return a & ~b; };
    case OpXor: return [](uint32_t a, uint32_t b) { return a ^ b; };
    case OpOr: case OpLogicalOr: return [](uint32_t a, uint32_t b) { return a | b; };
    default: break;
  }
  // Int and Uint share add, subtract and multiply: the low 32 bits are the same, and unsigned
  // arithmetic wraps where signed overflow would be undefined.
  if (kind == Int || kind == Uint) {
    switch (op) {
      case OpAdd: return [](uint32_t a, uint32_t b) { return a + b; };
      case OpSub: return [](uint32_t a, uint32_t b) { return a - b; };
      // OpMatrixMul gets here when one side is a single word or neither is a matrix; it is then a
      // plain product per lane.
      case OpMul: case OpMatrixMul: return [](uint32_t a, uint32_t b) { return a * b; };
      case OpDiv:
        if (kind == Int) return intDiv;
        return [](uint32_t a, uint32_t b) { return b == 0 ? 0u : a / b; };
      case OpRem:
        if (kind == Int) return intRem;
        return [](uint32_t a, uint32_t b) { return b == 0 ? 0u : a % b; };
      default: break;
    }
  } else if (kind == Float) {
    switch (op) {
      case OpAdd: return [](uint32_t a, uint32_t b) { return bits(f32(a) + f32(b)); };
      case OpSub: return [](uint32_t a, uint32_t b) { return bits(f32(a) - f32(b)); };
      case OpMul: case OpMatrixMul: return [](uint32_t a, uint32_t b) { return bits(f32(a) * f32(b)); };
      case OpDiv: return [](uint32_t a, uint32_t b) { return bits(f32(a) / f32(b)); };
      default: break;
    }
  }
  fail(fmt::format("unexpected operator {} on {}", static_cast<int>(op), static_cast<int>(kind)));
}

// Returns a test over two words of the given kind. binary applies it to the first word for ordered
// comparisons and to each lane for equality; loop uses it for its end test.
pred compare(Op op, BasicType kind) {
  pred eq, less;
  if (kind == Int) {
    eq = [](uint32_t a, uint32_t b) { return a == b; };
    less = [](uint32_t a, uint32_t b) { return sgn(a) < sgn(b); };
  } else if (kind == Float) {
    // Floats are compared as numbers, not as words: 0.0 equals -0.0 although their bits differ,
    // and NaN equals nothing, itself included.
    eq = [](uint32_t a, uint32_t b) { return f32(a) == f32(b); };
    less = [](uint32_t a, uint32_t b) { return f32(a) < f32(b); };
  } else {
    eq = [](uint32_t a, uint32_t b) { return a == b; };
    less = [](uint32_t a, uint32_t b) { return a < b; };
  }
  // Captureless lambdas cannot close over eq and less, so each kind's
  // predicates are spelled out per operator.
  switch (op) {
    case OpLess: return less;
    case OpEqual: case OpVectorEqual: return eq;
    default: break;
  }
// Builds the other operators from less and equal. Greater-or-equal is less(b, a) || eq(a, b) and
// not !less(a, b), which would hold for NaN; not-equal is a plain negation, so it does hold for
// NaN.
#define VESK_PRED(KIND_EQ, KIND_LESS)                                                         \
  switch (op) {                                                                                \
    case OpLessEqual: return [](uint32_t a, uint32_t b) { return KIND_LESS(a, b) || KIND_EQ(a, b); }; \
    case OpGreater: return [](uint32_t a, uint32_t b) { return KIND_LESS(b, a); };             \
    case OpGreaterEqual: return [](uint32_t a, uint32_t b) { return KIND_LESS(b, a) || KIND_EQ(a, b); }; \
    case OpNotEqual: case OpVectorNotEqual: return [](uint32_t a, uint32_t b) { return !KIND_EQ(a, b); }; \
    default: break;                                                                            \
  }
#define INT_EQ(a, b) ((a) == (b))
#define INT_LESS(a, b) (sgn(a) < sgn(b))
#define FLT_EQ(a, b) (f32(a) == f32(b))
#define FLT_LESS(a, b) (f32(a) < f32(b))
#define U_LESS(a, b) ((a) < (b))
  if (kind == Int) {
    VESK_PRED(INT_EQ, INT_LESS)
  } else if (kind == Float) {
    VESK_PRED(FLT_EQ, FLT_LESS)
  } else {
    VESK_PRED(INT_EQ, U_LESS)
  }
#undef VESK_PRED
#undef INT_EQ
#undef INT_LESS
#undef FLT_EQ
#undef FLT_LESS
#undef U_LESS
  fail(fmt::format("unexpected comparison {}", static_cast<int>(op)));
}

// A NaN operand loses to the other one, so min(NaN, 3) and min(3, NaN) are both 3. On a tie the
// first operand is kept.
inline uint32_t floatMin(uint32_t a, uint32_t b) {
  float x = f32(a), y = f32(b);
  if (std::isnan(x)) return b;
  if (std::isnan(y)) return a;
  return x > y ? b : a;
}
inline uint32_t floatMax(uint32_t a, uint32_t b) {
  float x = f32(a), y = f32(b);
  if (std::isnan(x)) return b;
  if (std::isnan(y)) return a;
  return y > x ? b : a;
}

// The same words order differently by kind: 0xFFFFFFFF is less than 1 as Int and greater as Uint,
// hence a function per kind.
lane2 minMax(bool is_min, BasicType kind) {
  if (kind == Float) return is_min ? floatMin : floatMax;
  if (kind == Int) {
    if (is_min) return [](uint32_t a, uint32_t b) { return sgn(b) < sgn(a) ? b : a; };
    return [](uint32_t a, uint32_t b) { return sgn(a) < sgn(b) ? b : a; };
  }
  if (is_min) return [](uint32_t a, uint32_t b) { return b < a ? b : a; };
  return [](uint32_t a, uint32_t b) { return a < b ? b : a; };
}

// Gives results where a plain cast would be undefined: NaN becomes 0, and values out of range
// stick to the nearest limit. 5e9 becomes 2147483647 as Int and 4294967295 as Uint. The work is
// done in double because float cannot hold either limit exactly.
uint32_t floatToInt(float f, bool to_uint) {
  double d = f;
  if (std::isnan(d)) return 0;
  // A negative value asked for as Uint skips this line and goes through the signed range, so -1.5
  // becomes -1 and then 0xFFFFFFFF.
  if (to_uint && !std::signbit(d)) return static_cast<uint32_t>(std::trunc(std::min(d, 4294967295.0)));
  d = std::clamp(d, -2147483648.0, 2147483647.0);
  return static_cast<uint32_t>(static_cast<int32_t>(std::trunc(d)));
}

lane1 convert(BasicType from, BasicType to) {
  if (from == to) return [](uint32_t w) { return w; };
  if (to == Bool) {
    // Anything but zero is true, NaN included, because NaN != 0 holds; -0.0 is false.
    if (from == Float) return [](uint32_t w) { return boolBits(f32(w) != 0); };
    return [](uint32_t w) { return boolBits(w != 0); };
  }
  if (to == Int || to == Uint) {
    if (from == Float) {
      if (to == Uint) return [](uint32_t w) { return floatToInt(f32(w), true); };
      return [](uint32_t w) { return floatToInt(f32(w), false); };
    }
    // The words can be shared as they are: true is already 1, and Int to Uint reinterprets the
    // bits, so -1 becomes 0xFFFFFFFF.
    return [](uint32_t w) { return w; };
  }
  if (to == Float) {
    if (from == Bool || from == Uint) return [](uint32_t w) { return bits(static_cast<float>(w)); };
    if (from == Int) return [](uint32_t w) { return bits(static_cast<float>(sgn(w))); };
  }
  fail(fmt::format("cannot convert {} to {}", static_cast<int>(from), static_cast<int>(to)));
}

// How many parts an index can select: components, matrix columns or array elements. -1 marks a
// value that cannot be indexed; the callers test n < 1, which also turns away an empty array.
int elements(const Type& t) {
  switch (t.Main) {
    case Vec2: case IVec2: case UVec2: case Mat2: return 2;
    case Vec3: case IVec3: case UVec3: case Mat3: return 3;
    case Vec4: case IVec4: case UVec4: case Mat4: return 4;
    case Array: return t.Length;
    default: return -1;
  }
}

// An index out of range lands on the nearest element: with n = 4, -2 gives 0 and 9 gives 3. n has
// to be at least 1, or the upper limit n - 1 would itself be negative.
int64_t clampIndex(int64_t i, int64_t n) { return i < 0 ? 0 : i > n - 1 ? n - 1 : i; }

uint32_t constBits(const Const& c, BasicType s) {
  if (s == Bool) {
    if (c.Kind() == ConstKind::kUnknown) return 0;
    return boolBits(c.BoolVal());
  }
  if (s == Float) return bits(static_cast<float>(c.ToFloat().Float64Val().first));
  Const i = c.ToInt();
  if (i.Kind() == ConstKind::kUnknown) return 0;
  // Signed 64-bit values come first; a constant too large for them is read as unsigned. Either way
  // the low 32 bits are kept, so -1 becomes 0xFFFFFFFF.
  auto [v, exact] = i.Int64Val();
  if (exact) return static_cast<uint32_t>(static_cast<uint64_t>(v));
  return static_cast<uint32_t>(i.Uint64Val().first);
}

using float1 = double (*)(double);
using float2 = double (*)(double, double);

// One-argument built-ins, worked in double and rounded to float once at the end by narrow. The
// derivative functions give 0, as a pixel runs without knowing its neighbours.
const std::map<std::string, float1>& float1Funcs() {
  static const std::map<std::string, float1> kFuncs = {
      {"sin", [](double x) { return std::sin(x); }},
      {"cos", [](double x) { return std::cos(x); }},
      {"tan", [](double x) { return std::tan(x); }},
      {"asin", [](double x) { return std::asin(x); }},
      {"acos", [](double x) { return std::acos(x); }},
      {"atan", [](double x) { return std::atan(x); }},
      {"exp", [](double x) { return std::exp(x); }},
      {"log", [](double x) { return std::log(x); }},
      {"exp2", [](double x) { return std::exp2(x); }},
      {"log2", [](double x) { return std::log2(x); }},
      {"sqrt", [](double x) { return std::sqrt(x); }},
      {"inversesqrt", [](double x) { return 1 / std::sqrt(x); }},
      {"floor", [](double x) { return std::floor(x); }},
      {"ceil", [](double x) { return std::ceil(x); }},
      {"fract", [](double x) { return x - std::floor(x); }},
      {"radians", [](double x) { return x * 3.141592653589793 / 180; }},
      {"degrees", [](double x) { return x * 180 / 3.141592653589793; }},
      {"dfdx", [](double) { return 0.0; }},
      {"dfdy", [](double) { return 0.0; }},
      {"fwidth", [](double) { return 0.0; }},
  };
  return kFuncs;
}

// mod takes the sign of the divisor: mod(-1, 3) is -1 - 3 * floor(-1 / 3) = 2. step gives 1 when
// the value equals the edge.
const std::map<std::string, float2>& float2Funcs() {
  static const std::map<std::string, float2> kFuncs = {
      {"atan2", [](double a, double b) { return std::atan2(a, b); }},
      {"pow", [](double a, double b) { return std::pow(a, b); }},
      {"mod", [](double a, double b) { return a - b * std::floor(a / b); }},
      {"step", [](double a, double b) { return a > b ? 0.0 : 1.0; }},
  };
  return kFuncs;
}

// Built before any compilation so that concurrent New calls only read them.
[[maybe_unused]] const bool kTablesReady = (float1Funcs(), float2Funcs(), true);

double widen(uint32_t w) { return static_cast<double>(f32(w)); }
uint32_t narrow(double d) { return bits(static_cast<float>(d)); }

class compiler;

// Answers TypeOf's questions about functions, locals and uniforms from the compiler's tables. It
// holds references, so it lives just for one typeOf call.
class env : public TypeEnv {
 public:
  env(compiler& c, function& fn) : c_(c), fn_(fn) {}
  Type FuncReturn(int index) const override;
  Type LocalType(int index) const override;
  Type UniformType(int index) const override;

 private:
  compiler& c_;
  function& fn_;
};

// State of one compilation. Registers are handed out by raising size, and the methods for
// expressions either emit a closure that fills new registers or return an alias of existing ones.
// Closures copy what they need and refer to nothing in the compiler, which is gone by the time a
// pixel runs.
class compiler {
 public:
  explicit compiler(const shaderir::Program& p) : p_(p) {}

  const shaderir::Program& p_;
  std::map<int, std::shared_ptr<function>> funcs;
  // First word of each uniform within the packed uniforms; words is their total.
  std::vector<int> uniforms;
  int words = 0;
  // Next free register. Its final value is the length of a state's register file.
  int size = 0;
  // Maps local variable numbers to slots, innermost block last. It is used while compiling and
  // plays no part at run time.
  std::vector<std::map<int, slot>> scopes;
  // Words every state starts with: constants and texture numbers.
  std::vector<std::pair<int, uint32_t>> fixed;
  // The fixed words at their registers, for running constant expressions
  // once while compiling.
  state scratch;

  // Records a word that a state starts with. The register must have been allocated already,
  // because scratch grows to size and not to off.
  void fix(int off, uint32_t w) {
    // The register lent by into was made a constant; into reacts by compiling the value again
    // without lending it.
    if (taken && off >= taken->off && off < taken->off + taken->n) takenFixed = true;
    fixed.emplace_back(off, w);
    if (scratch.r.size() <= static_cast<size_t>(off)) scratch.r.resize(static_cast<size_t>(size), 0u);
    scratch.r[static_cast<size_t>(off)] = w;
  }
  // An assignment to a local lets the value's own result register be that
  // local, which saves a copy per pixel; only the value's outermost node may
  // take it (depth 1), and a register that became a constant gives it back.
  int depth = 0;
  // hint is the destination on offer, taken is the slot that alloc handed out from it, and
  // takenFixed tells whether a constant was put there.
  std::optional<slot> hint;
  std::optional<slot> taken;
  bool takenFixed = false;
  operand into(function& fn, const Expr& value, int local_index, const slot& dst);
  bool constantExpr(const Expr& e);
  std::map<const Expr*, bool> constants;  // constantExpr's answers: each tree is walked once
  operand fold(operand o);
  // First register of the uniforms' copy, or -1 when they are read in place.
  int uniformBase = -1;

  slot alloc(const Type& t) {
    // The destination is lent once and only if the widths match. Resetting hint keeps a second
    // allocation of the same node from landing in the same registers.
    if (hint && depth == 1 && lanes(t) == hint->n) {
      taken = slot{hint->off, hint->n, t};
      hint.reset();
      return *taken;
    }
    slot s{size, lanes(t), t};
    // The sum is formed in 64 bits, so a large type cannot overflow int before the limit is
    // tested.
    if (static_cast<int64_t>(size) + s.n > kMaxRegisters)
      fail(fmt::format("the register file would pass {} words", kMaxRegisters));
    size += s.n;
    return s;
  }

  // Gives a function its registers without compiling its body. The order of params matters,
  // because local uses a variable number as an index into it.
  std::shared_ptr<function> declare(const Func& f) {
    auto fn = std::make_shared<function>();
    fn->f = &f;
    for (const Type& t : f.InParams) fn->params.push_back(alloc(t));
    for (const Type& t : f.OutParams) fn->params.push_back(alloc(t));
    if (f.Return.Main != None) fn->ret = alloc(f.Return);
    return fn;
  }

  void define(function& fn) { fn.body = block(fn, fn.f->Block.get()); }

  // The innermost declaration wins; a number found in no open block is taken as a parameter.
  slot local(const function& fn, int i) const {
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
      auto hit = it->find(i);
      if (hit != it->end()) return hit->second;
    }
    if (i >= 0 && static_cast<size_t>(i) < fn.params.size()) return fn.params[i];
    fail(fmt::format("no local {}", i));
  }

  Type typeOf(function& fn, const Expr& e) {
    env en(*this, fn);
    return TypeOf(e, en);
  }

  std::vector<stmt> block(function& fn, const Block* b);
  std::optional<stmt> statement(function& fn, const Stmt& s);
  stmt loop(function& fn, const Stmt& s);
  stmt assign(function& fn, const Expr& target, const Expr& value);
  std::function<void(state&, int)> lvalue(function& fn, const Expr& target, int src_lanes);
  operand expr(function& fn, const Expr& e);
  operand expr1(function& fn, const Expr& e);
  operand constant(const Const& c, const Type& t);
  operand index(function& fn, const Expr& e);
  operand field(function& fn, const Expr& e);
  operand call(function& fn, const Expr& e);
  operand unary(function& fn, const Expr& e);
  operand binary(function& fn, const Expr& e);
  operand matrixMul(const operand& l, const operand& r, const slot& dst);
  operand builtin(function& fn, const Expr& e);
  operand construct(const Type& t, const std::vector<operand>& args);

  std::vector<int> fieldLanes(const Type& base, const Expr& sel, int result_lanes) const;
};

Type env::FuncReturn(int index) const {
  auto it = c_.funcs.find(index);
  if (it == c_.funcs.end()) fail("call of a function not compiled");
  return it->second->f->Return;
}
Type env::LocalType(int index) const { return c_.local(fn_, index).t; }
Type env::UniformType(int index) const { return at(c_.p_.Uniforms, static_cast<size_t>(index)); }

control runBlock(state& s, const std::vector<stmt>& list) {
  for (const stmt& st : list) {
    control c = st(s);
    if (c != controlNext) return c;
    // A discard inside a called function comes back as part of an ordinary expression:
    // function::run drops the callee's signal, so the flag alone shows it. Answering controlReturn
    // then unwinds the blocks and loops around.
    if (s.discard) return controlReturn;
  }
  return controlNext;
}

// Compiles a block's locals and statements. The list begins with code that zeroes the locals, so a
// loop body starts each pass with cleared variables. A null block gives an empty list.
std::vector<stmt> compiler::block(function& fn, const Block* b) {
  std::vector<stmt> out;
  if (!b) return out;
  std::map<int, slot> scope;
  std::vector<slot> clear;
  for (size_t i = 0; i < b->LocalVars.size(); i++) {
    int num = b->LocalVarIndexOffset + static_cast<int>(i);
    const Type& t = b->LocalVars[i];
    if (t.Main != None) {
      slot s = alloc(t);
      scope[num] = s;
      clear.push_back(s);
      continue;
    }
    // A local of type None is a loop variable, whose type is found on the for statement that uses
    // its number. It gets a slot but no clearing, as the loop sets it on entry.
    const Stmt* loop_stmt = nullptr;
    for (const Stmt& st : b->Stmts)
      if (st.Type == StmtFor && st.ForVarIndex == num) loop_stmt = &st;
    if (loop_stmt) scope[num] = alloc(loop_stmt->ForVarType);
  }
  scopes.push_back(std::move(scope));
  // Closes the scope on the way out even when a statement throws, so that the block's locals are
  // not found by code after it.
  struct pop {
    std::vector<std::map<int, slot>>& s;
    ~pop() { s.pop_back(); }
  } popper{scopes};
  // Locals of a block sit side by side: one run of words to clear per block
  // entry instead of a call per local.
  std::vector<spot> runs;
  for (const slot& c : clear) {
    // A float at 10 and a vec3 at 11 join into one run of 4 words from 10. A loop variable's
    // register between two locals splits the run.
    if (!runs.empty() && runs.back().off + runs.back().n == c.off) runs.back().n += c.n;
    else runs.push_back(thin(c));
  }
  if (runs.size() == 1) {
    out.push_back([run = runs[0]](state& s) {
      fillWords(s, run.off, run.n, 0u);
      return controlNext;
    });
  } else if (!runs.empty()) {
    out.push_back([runs](state& s) {
      for (const spot& c : runs) fillWords(s, c.off, c.n, 0u);
      return controlNext;
    });
  }
  for (const Stmt& st : b->Stmts)
    if (auto c = statement(fn, st)) out.push_back(std::move(*c));
  return out;
}

std::optional<stmt> compiler::statement(function& fn, const Stmt& s) {
  switch (s.Type) {
    case StmtExpr: {
      operand o = expr(fn, at(s.Exprs, 0));
      // An expression without code has no effect once its value is unused. One with code may call
      // a function that writes through out parameters, so it has to run.
      if (!o.run) return std::nullopt;
      return [run = o.run](state& st) {
        run(st);
        return controlNext;
      };
    }
    case StmtBlock: {
      auto body = block(fn, at(s.Blocks, 0).get());
      // The inner list's signal is passed on, so a break inside a nested block still reaches its
      // loop.
      return [body = std::move(body)](state& st) { return runBlock(st, body); };
    }
    case StmtAssign: return assign(fn, at(s.Exprs, 0), at(s.Exprs, 1));
    case StmtInit: {
      // Zeroes the variable where the statement stands, in addition to the clearing on block
      // entry.
      slot v = local(fn, s.InitIndex);
      return [v = thin(v)](state& st) {
        fillWords(st, v.off, v.n, 0u);
        return controlNext;
      };
    }
    case StmtIf: {
      operand c = expr(fn, at(s.Exprs, 0));
      if (lanes(c.t) < 1) fail("condition without a word");
      auto yes = block(fn, at(s.Blocks, 0).get());
      std::vector<stmt> no;
      // Without an else branch no stays empty, and runBlock answers controlNext for it.
      if (s.Blocks.size() > 1) no = block(fn, s.Blocks[1].get());
      return [c = thin(c), yes = std::move(yes), no = std::move(no)](state& st) {
        eval(st, c);
        return runBlock(st, st.r[c.off] != 0 ? yes : no);
      };
    }
    case StmtFor: return loop(fn, s);
    case StmtContinue: return [](state&) { return controlContinue; };
    case StmtBreak: return [](state&) { return controlBreak; };
    case StmtReturn: {
      if (s.Exprs.empty()) return [](state&) { return controlReturn; };
      slot ret = fn.ret;
      // The value is built straight into ret where possible; -1 stands for no local, as ret is not
      // a variable that the value could read.
      operand v = into(fn, s.Exprs[0], -1, ret);
      if (lanes(v.t) < ret.n) fail("return value narrower than the result");
      // Equal offsets mean that the value's code writes ret itself, so no copy is needed.
      if (v.run && v.off == ret.off) {
        return [run = v.run](state& st) {
          run(st);
          return controlReturn;
        };
      }
      return [v = thin(v), ret = thin(ret)](state& st) {
        eval(st, v);
        copyWords(st, ret.off, v.off, ret.n);
        return controlReturn;
      };
    }
    case StmtDiscard:
      return [](state& st) {
        // The flag carries the discard past function calls; the signal ends just the current
        // function.
        st.discard = true;
        return controlReturn;
      };
    default: fail(fmt::format("unexpected statement {}", static_cast<int>(s.Type)));
  }
}

// A loop that reaches this count ends as if its test had failed, and the statement after it runs.
// This bounds a loop whose test never turns false.
constexpr int kMaxLoopPasses = 0x100000;
// Up to this many words, uniforms are copied into registers for each pixel; 1024 words hold 256
// vec4 values.
constexpr int kUniformCopyWords = 1024;

// The bounds are either two expressions or constants on the statement; the step is constant in
// both cases. With start 0, end 3, step 1 and OpLess the body sees 0, 1 and 2, and the test fails
// at 3.
stmt compiler::loop(function& fn, const Stmt& s) {
  BasicType k = scalarOf(s.ForVarType.Main);
  slot counter = local(fn, s.ForVarIndex);
  if (counter.n < 1) fail("loop counter without a word");
  operand start, end;
  if (s.Exprs.size() == 2) {
    start = expr(fn, s.Exprs[0]);
    end = expr(fn, s.Exprs[1]);
  } else {
    start = constant(s.ForInit.value_or(Const()), s.ForVarType);
    end = constant(s.ForEnd.value_or(Const()), s.ForVarType);
  }
  if (lanes(start.t) < 1 || lanes(end.t) < 1) fail("loop bound without a word");
  operand step = constant(s.ForDelta.value_or(Const()), s.ForVarType);
  pred test = compare(s.ForOp, k);
  lane2 add = arith(OpAdd, k);
  auto body = block(fn, at(s.Blocks, 0).get());
  int c = counter.off;
  return [=, start = thin(start), end = thin(end), step = thin(step), body = std::move(body)](state& st) {
    eval(st, start);
    eval(st, step);
    st.r[c] = st.r[start.off];
    for (int pass = 0; pass < kMaxLoopPasses; pass++) {
      // The end bound is evaluated before each test, since the body may change what it reads;
      // start is evaluated once.
      eval(st, end);
      if (!test(st.r[c], st.r[end.off])) break;
      control r = runBlock(st, body);
      // controlContinue needs no case: it has already ended the body's list, and going on to the
      // step is what it asks for.
      if (r == controlBreak) break;
      if (r == controlReturn) return controlReturn;
      st.r[c] = add(st.r[c], st.r[step.off]);
    }
    return controlNext;
  };
}

stmt compiler::assign(function& fn, const Expr& target, const Expr& value) {
  if (target.Type == ExprLocal) {
    slot dst = local(fn, target.Index);
    operand v = into(fn, value, target.Index, dst);
    int c = lanes(v.t);
    if (c > dst.n) fail("value wider than its target");
    // The value was computed in the local's own registers. A value without code, as in x = x,
    // takes the copy below, which then moves the words onto themselves.
    if (v.run && v.off == dst.off) {
      return [run = v.run](state& st) {
        run(st);
        return controlNext;
      };
    }
    return [v = thin(v), c, dst = thin(dst)](state& st) {
      eval(st, v);
      copyWords(st, dst.off, v.off, c);
      return controlNext;
    };
  }
  operand v = expr(fn, value);
  int c = lanes(v.t);
  // The value is parked in tmp before store runs, because an index expression in the target may
  // contain a call that changes the variable the value is an alias of.
  slot tmp = alloc(v.t);
  auto store = lvalue(fn, target, c);
  return [v = thin(v), c, tmp = thin(tmp), store](state& st) {
    eval(st, v);
    copyWords(st, tmp.off, v.off, c);
    store(st, tmp.off);
    return controlNext;
  };
}

// Returns a closure that stores words from a given source register into the target. For an element
// or field it copies the whole enclosing value, patches the copy and stores that through the
// enclosing target's own lvalue, so a nested target such as a[i].xy ends at a plain local.
std::function<void(state&, int)> compiler::lvalue(function& fn, const Expr& target, int src_lanes) {
  switch (target.Type) {
    case ExprLocal: {
      slot dst = local(fn, target.Index);
      if (src_lanes < dst.n) fail("value narrower than its target");
      return [dst = thin(dst)](state& st, int src) { copyWords(st, dst.off, src, dst.n); };
    }
    case ExprIndex: {
      Type bt = typeOf(fn, at(target.Exprs, 0));
      int a = lanes(typeOf(fn, target));
      int n = elements(bt);
      // The elements must fit into the value as laid out, so that a clamped index cannot address
      // words past it.
      if (n < 1 || a * n > lanes(bt)) fail(fmt::format("cannot index a value of type {}", bt.String()));
      if (src_lanes < a) fail("value narrower than its target");
      bool uns = typeOf(fn, at(target.Exprs, 1)).Scalar() == Uint;
      operand idx = expr(fn, target.Exprs[1]);
      if (lanes(idx.t) < 1) fail("index without a word");
      slot tmp = alloc(bt);
      operand base = expr(fn, target.Exprs[0]);
      if (lanes(base.t) < tmp.n) fail("indexed value narrower than its type");
      auto store = lvalue(fn, target.Exprs[0], tmp.n);
      return [=, base = thin(base), idx = thin(idx), tmp = thin(tmp)](state& st, int src) {
        eval(st, base);
        eval(st, idx);
        copyWords(st, tmp.off, base.off, tmp.n);
        uint32_t w = st.r[idx.off];
        // A Uint index of 0x80000000 or more must clamp to the last element; read as signed it
        // would be negative and pick the first.
        int64_t i = uns ? static_cast<int64_t>(w) : static_cast<int64_t>(sgn(w));
        int64_t k = clampIndex(i, n);
        // For a mat3 column a and n are 3: column 1 replaces words 3 to 5 of the copy, and store
        // then writes back all 9.
        copyWords(st, tmp.off + a * k, src, a);
        store(st, tmp.off);
      };
    }
    case ExprField: {
      Type bt = typeOf(fn, at(target.Exprs, 0));
      int rn = lanes(typeOf(fn, target));
      slot tmp = alloc(bt);
      operand base = expr(fn, target.Exprs[0]);
      if (lanes(base.t) < tmp.n) fail("selected value narrower than its type");
      auto store = lvalue(fn, target.Exprs[0], tmp.n);
      std::vector<int> list = fieldLanes(bt, at(target.Exprs, 1), rn);
      if (src_lanes < static_cast<int>(list.size())) fail("value narrower than its target");
      return [=, base = thin(base), tmp = thin(tmp)](state& st, int src) {
        eval(st, base);
        copyWords(st, tmp.off, base.off, tmp.n);
        // With .xz the list is 0, 2: source word 0 goes to lane 0 and source word 1 to lane 2,
        // while lane 1 keeps its old value from the copy.
        for (size_t i = 0; i < list.size(); i++) st.r[tmp.off + list[i]] = st.r[src + i];
        store(st, tmp.off);
      };
    }
    default: fail(fmt::format("cannot assign to expression {}", static_cast<int>(target.Type)));
  }
}

// Word offsets within base that a swizzle or a struct member selects. For member 2 of a struct of
// float, vec3 and vec2, first is 1 + 3 = 4 and the list is 4, 5.
std::vector<int> compiler::fieldLanes(const Type& base, const Expr& sel, int result_lanes) const {
  std::vector<int> list;
  if (sel.Type == ExprSwizzle) {
    for (char ch : sel.Swizzling) list.push_back(ch == 'y' ? 1 : ch == 'z' ? 2 : ch == 'w' ? 3 : 0);
  } else {
    if (base.Main != Struct) fail("member of a value that is not a struct");
    int first = 0;
    for (int k = 0; k < sel.Index; k++) first += lanes(at(base.Sub, static_cast<size_t>(k)));
    for (int i = 0; i < result_lanes; i++) list.push_back(first + i);
  }
  if (list.empty()) fail("empty field selection");
  int bn = lanes(base);
  // The offsets are checked here, once, because the closures built from the list index without a
  // test.
  for (int l : list)
    if (l >= bn) fail(fmt::format("field lane {} outside a value of {} words", l, bn));
  return list;
}

operand compiler::field(function& fn, const Expr& e) {
  operand base = expr(fn, at(e.Exprs, 0));
  Type rt = typeOf(fn, e);
  std::vector<int> list = fieldLanes(base.t, at(e.Exprs, 1), lanes(rt));
  if (static_cast<int>(list.size()) < lanes(rt)) fail("field selection narrower than its type");
  bool run = true;
  for (size_t i = 0; i < list.size(); i++) run = run && list[i] == list[0] + static_cast<int>(i);
  // Neighbouring lanes in rising order need no copy: .yz of a value at 10 is an alias at 11 that
  // shares the base's code. .xz or .zy has to be gathered into registers of its own.
  if (run) return operand{base.run, base.off + list[0], rt};
  slot dst = alloc(rt);
  return operand{[base = thin(base), list, dst = thin(dst)](state& st) {
                   eval(st, base);
                   for (int i = 0; i < dst.n; i++) st.r[dst.off + i] = st.r[base.off + list[i]];
                 },
                 dst.off, rt};
}

operand compiler::index(function& fn, const Expr& e) {
  Type et = typeOf(fn, e);
  int a = lanes(et);
  const Expr& b = at(e.Exprs, 0);
  const Expr& ie = at(e.Exprs, 1);
  Type bt = typeOf(fn, b);
  int n = elements(bt);
  if (n < 1 || a * n > lanes(bt)) fail(fmt::format("cannot index a value of type {}", bt.String()));
  bool uns = typeOf(fn, ie).Scalar() == Uint;
  // When uniforms stay outside the registers, just the chosen element is copied. This has to be
  // settled before expr sees b, as that would copy the whole uniform for each pixel.
  if (b.Type == ExprUniform && uniformBase < 0) {
    int w = at(uniforms, static_cast<size_t>(b.Index));
    if (lanes(at(p_.Uniforms, static_cast<size_t>(b.Index))) < a * n) fail("indexed uniform narrower than its type");
    operand idx = expr(fn, ie);
    if (lanes(idx.t) < 1) fail("index without a word");
    slot dst = alloc(et);
    return operand{[=, idx = thin(idx), dst = thin(dst)](state& st) {
                     eval(st, idx);
                     uint32_t iw = st.r[idx.off];
                     int64_t k = clampIndex(uns ? static_cast<int64_t>(iw) : sgn(iw), n);
                     // Color turns away inputs shorter than all uniforms together, and k is
                     // clamped, so the range lies inside Uniforms.
                     std::copy_n(st.in->Uniforms.begin() + w + a * k, a, st.r.begin() + dst.off);
                   },
                   dst.off, et};
  }
  operand base = expr(fn, b);
  if (lanes(base.t) < a * n) fail("indexed value narrower than its type");
  if (ie.Type == ExprConst) {
    Const ci = ie.Const.value_or(Const()).ToInt();
    int64_t k = clampIndex(ci.Int64Val().first, n);
    // A constant index is clamped at compile time and becomes an alias into the base, with no code
    // added.
    return operand{base.run, base.off + a * static_cast<int>(k), et};
  }
  operand idx = expr(fn, ie);
  if (lanes(idx.t) < 1) fail("index without a word");
  slot dst = alloc(et);
  return operand{[=, base = thin(base), idx = thin(idx), dst = thin(dst)](state& st) {
                   eval(st, base);
                   eval(st, idx);
                   uint32_t iw = st.r[idx.off];
                   int64_t k = clampIndex(uns ? static_cast<int64_t>(iw) : sgn(iw), n);
                   copyWords(st, dst.off, base.off + a * k, a);
                 },
                 dst.off, et};
}

// Registers are never reused, so a constant's word is written once into each
// new state and its operand has nothing to run.
operand compiler::constant(const Const& c, const Type& t) {
  BasicType s = scalarOf(t.Main);
  // One word is enough even if t is a vector type: readers that use a stride of 0 spread it over
  // the lanes.
  slot dst = alloc(Type{s, {}, 0});
  fix(dst.off, constBits(c, s));
  return operand{nullptr, dst.off, Type{s, {}, 0}};
}

operand compiler::call(function& fn, const Expr& e) {
  auto it = funcs.find(at(e.Exprs, 0).Index);
  if (it == funcs.end()) fail("call of a function not compiled");
  // The closure shares ownership of the callee. Its body may still be empty at this point, which
  // does no harm because it is read when the call runs.
  std::shared_ptr<function> callee = it->second;
  size_t k = callee->f->InParams.size();
  std::vector<operand> args;
  for (size_t i = 1; i <= k; i++) args.push_back(expr(fn, at(e.Exprs, i)));
  // An argument computed into a register of its own keeps its value while
  // the later ones run, as do constants and uniforms; only a local read
  // before an argument that runs code (whose calls may write that local
  // through an out parameter) is copied into a temporary first.
  std::vector<slot> tmps;
  for (size_t i = 0; i < args.size(); i++) {
    bool later = false;
    for (size_t j = i + 1; j < args.size(); j++) later = later || static_cast<bool>(args[j].run);
    const Expr& ae = e.Exprs[i + 1];
    // In f(x, g(x)), with g writing x through an out parameter, the first argument must be the x
    // from before g ran.
    bool stable = args[i].run || !later || ae.Type == ExprConst || ae.Type == ExprUniform;
    // A stable argument's entry is the argument's own slot; the closure sees the equal offsets and
    // skips the copy.
    if (stable) tmps.push_back(slot{args[i].off, lanes(args[i].t), args[i].t});
    else tmps.push_back(alloc(args[i].t));
  }
  std::vector<slot> outs;
  for (size_t i = k + 1; i < e.Exprs.size(); i++) {
    const Expr& o = e.Exprs[i];
    if (o.Type != ExprLocal) fail("out argument that is not a local variable");
    if (outs.size() >= callee->f->OutParams.size()) fail("more out arguments than out parameters");
    outs.push_back(local(fn, o.Index));
  }
  slot res;
  if (callee->f->Return.Main != None) res = alloc(callee->f->Return);
  return operand{[callee, args = thin(args), tmps = thin(tmps), outs = thin(outs), res = thin(res), k](state& st) {
                   for (size_t i = 0; i < args.size(); i++) {
                     eval(st, args[i]);
                     if (tmps[i].off != args[i].off) copyWords(st, tmps[i].off, args[i].off, tmps[i].n);
                   }
                   // Parameters are filled after all arguments have run. In f(a, f(b, c)) the
                   // inner call writes the same parameter registers, and an a copied early would
                   // be lost.
                   for (size_t i = 0; i < tmps.size(); i++) {
                     const slot& p = callee->params[i];
                     copyWords(st, p.off, tmps[i].off, std::min(tmps[i].n, p.n));
                   }
                   callee->run(st);
                   // Out parameters reach the caller's variables after the callee has ended, in
                   // argument order, so a variable passed twice keeps the later value.
                   for (size_t j = 0; j < outs.size(); j++) {
                     const slot& p = callee->params[k + j];
                     copyWords(st, outs[j].off, p.off, std::min(p.n, outs[j].n));
                   }
                   // The result moves to registers of this call site, because the next call of the
                   // same function overwrites ret: f(1) + f(2) needs both.
                   if (res.n) copyWords(st, res.off, callee->ret.off, res.n);
                 },
                 res.off, callee->f->Return};
}

operand compiler::unary(function& fn, const Expr& e) {
  operand x = expr(fn, at(e.Exprs, 0));
  if (e.Op == OpAdd) return x;
  lane1 f;
  switch (e.Op) {
    case OpSub:
      // Flipping the sign bit turns 0.0 into -0.0, which 0 - x would not.
      if (x.t.Scalar() == Float) f = [](uint32_t w) { return w ^ 0x80000000u; };
      else f = [](uint32_t w) { return 0u - w; };
      break;
    // Relies on bools being exactly 0 or 1; flipping the low bit swaps the two.
    case OpNot: f = [](uint32_t w) { return w ^ 1u; }; break;
    case OpComplement: f = [](uint32_t w) { return ~w; }; break;
    default: fail(fmt::format("unexpected unary operator {}", static_cast<int>(e.Op)));
  }
  slot dst = alloc(x.t);
  return operand{[x = thin(x), f, dst = thin(dst)](state& st) {
                   eval(st, x);
                   for (int i = 0; i < dst.n; i++) st.r[dst.off + i] = f(st.r[x.off + i]);
                 },
                 dst.off, x.t};
}

// f's type is a template parameter, so each operator gets a loop into which f can be inlined
// instead of being called through a pointer.
template <typename F>
operand lanewise(const operand& l, const operand& r, const slot& dst, const Type& rt, F f) {
  int ls = stride(l), rs = stride(r);
  return operand{[l = thin(l), r = thin(r), f, dst = thin(dst), ls, rs](state& st) {
                   eval(st, l);
                   eval(st, r);
                   uint32_t* w = st.r.data();
                   for (int i = 0; i < dst.n; i++) w[dst.off + i] = f(w[l.off + i * ls], w[r.off + i * rs]);
                 },
                 dst.off, rt};
}

operand compiler::binary(function& fn, const Expr& e) {
  operand l = expr(fn, at(e.Exprs, 0));
  operand r = expr(fn, at(e.Exprs, 1));
  Type rt = typeOf(fn, e);
  slot dst = alloc(rt);
  int ln = lanes(l.t), rn = lanes(r.t);
  // The left operand's kind decides how the words of both sides are read.
  BasicType k = l.t.Scalar();
  // A matrix times a one-word value is no matrix product; it goes on to the lane loop, where the
  // scalar is repeated.
  if (e.Op == OpMatrixMul && (l.t.IsMatrix() || r.t.IsMatrix()) && ln > 1 && rn > 1) return matrixMul(l, r, dst);
  switch (e.Op) {
    case OpLess: case OpLessEqual: case OpGreater: case OpGreaterEqual: {
      pred p = compare(e.Op, k);
      if (ln < 1 || rn < 1 || dst.n < 1) fail("comparison of empty values");
      return operand{[l = thin(l), r = thin(r), p, dst = thin(dst)](state& st) {
                       eval(st, l);
                       eval(st, r);
                       // An ordered comparison looks at the first word of each side only.
                       st.r[dst.off] = boolBits(p(st.r[l.off], st.r[r.off]));
                     },
                     dst.off, rt};
    }
    case OpEqual: case OpNotEqual: case OpVectorEqual: case OpVectorNotEqual: {
      // Both equality forms test with OpEqual, fold the lanes into one bool and negate at the end.
      // For vec2(1, 2) != vec2(1, 3), all is false and negate is true, so the result is 1.
      pred p = compare(OpEqual, k);
      bool negate = e.Op == OpNotEqual || e.Op == OpVectorNotEqual;
      if (rn < ln || dst.n < 1) fail("equality of values of different widths");
      return operand{[l = thin(l), r = thin(r), p, dst = thin(dst), ln, negate](state& st) {
                       eval(st, l);
                       eval(st, r);
                       bool all = true;
                       for (int i = 0; i < ln; i++) all = p(st.r[l.off + i], st.r[r.off + i]) && all;
                       st.r[dst.off] = boolBits(all != negate);
                     },
                     dst.off, rt};
    }
    default: break;
  }
  lane2 f = arith(e.Op, k);
  // Each side is either one repeated word or at least as wide as the result, so the lane loops
  // never read past it.
  if ((ln != 1 && ln < dst.n) || (rn != 1 && rn < dst.n)) fail("operands narrower than their result");
  // The common operators get a loop of their own, free of a call per lane.
  if (k == Float) {
    switch (e.Op) {
      case OpAdd: return lanewise(l, r, dst, rt, [](uint32_t a, uint32_t b) { return bits(f32(a) + f32(b)); });
      case OpSub: return lanewise(l, r, dst, rt, [](uint32_t a, uint32_t b) { return bits(f32(a) - f32(b)); });
      case OpMul: case OpMatrixMul:
        return lanewise(l, r, dst, rt, [](uint32_t a, uint32_t b) { return bits(f32(a) * f32(b)); });
      case OpDiv: return lanewise(l, r, dst, rt, [](uint32_t a, uint32_t b) { return bits(f32(a) / f32(b)); });
      default: break;
    }
  } else if (k == Int || k == Uint) {
    switch (e.Op) {
      case OpAdd: return lanewise(l, r, dst, rt, [](uint32_t a, uint32_t b) { return a + b; });
      case OpSub: return lanewise(l, r, dst, rt, [](uint32_t a, uint32_t b) { return a - b; });
      case OpMul: case OpMatrixMul: return lanewise(l, r, dst, rt, [](uint32_t a, uint32_t b) { return a * b; });
      default: break;
    }
  }
  // Takes what has no loop above, such as shifts, bitwise and logical operators and integer
  // division, through the function pointer f.
  int ls = stride(l), rs = stride(r);
  return operand{[l = thin(l), r = thin(r), f, dst = thin(dst), ls, rs](state& st) {
                   eval(st, l);
                   eval(st, r);
                   for (int i = 0; i < dst.n; i++) st.r[dst.off + i] = f(st.r[l.off + i * ls], st.r[r.off + i * rs]);
                 },
                 dst.off, rt};
}

// Matrices are stored column by column: row j of column i is word i * n + j. The sums are kept in
// float, unlike those of dot, which uses double.
operand compiler::matrixMul(const operand& l, const operand& r, const slot& dst) {
  int n = l.t.IsMatrix() ? l.t.MatrixSize() : r.t.MatrixSize();
  int ln = lanes(l.t), rn = lanes(r.t);
  auto fm = [](uint32_t a, uint32_t b) { return f32(a) * f32(b); };
  if (l.t.IsMatrix() && r.t.IsMatrix()) {
    if (ln != n * n || rn != n * n || dst.n < n * n) fail("matrix product of mismatched sizes");
    return operand{[=, l = thin(l), r = thin(r), dst = thin(dst)](state& st) {
                     eval(st, l);
                     eval(st, r);
                     for (int i = 0; i < n; i++)
                       for (int j = 0; j < n; j++) {
                         float s = 0;
                         // Row j of l times column i of r. With stored words 1 2 3 4 for l and 5 6
                         // 7 8 for r, word 0 is 1 * 5 + 3 * 6 = 23 and word 1 is 2 * 5 + 4 * 6 =
                         // 34.
                         for (int k = 0; k < n; k++) s = s + fm(st.r[l.off + k * n + j], st.r[r.off + i * n + k]);
                         st.r[dst.off + i * n + j] = bits(s);
                       }
                   },
                   dst.off, dst.t};
  }
  if (l.t.IsMatrix()) {
    if (ln != n * n || rn < n || dst.n < n) fail("matrix product of mismatched sizes");
    return operand{[=, l = thin(l), r = thin(r), dst = thin(dst)](state& st) {
                     eval(st, l);
                     eval(st, r);
                     for (int i = 0; i < n; i++) {
                       float s = 0;
                       // Matrix times column vector: word i takes row i of l, whose entries lie n
                       // words apart.
                       for (int j = 0; j < n; j++) s = s + fm(st.r[l.off + j * n + i], st.r[r.off + j]);
                       st.r[dst.off + i] = bits(s);
                     }
                   },
                   dst.off, dst.t};
  }
  if (rn != n * n || ln < n || dst.n < n) fail("matrix product of mismatched sizes");
  return operand{[=, l = thin(l), r = thin(r), dst = thin(dst)](state& st) {
                   eval(st, l);
                   eval(st, r);
                   for (int i = 0; i < n; i++) {
                     float s = 0;
                     // Row vector times matrix: word i is the product of l with column i of r,
                     // whose entries are adjacent.
                     for (int j = 0; j < n; j++) s = s + fm(st.r[l.off + j], st.r[r.off + i * n + j]);
                     st.r[dst.off + i] = bits(s);
                   }
                 },
                 dst.off, dst.t};
}

// Whether e reads nothing but constants: operators, selections and built-ins
// other than texel reads over constant operands.
bool compiler::constantExpr(const Expr& e) {
  if (auto hit = constants.find(&e); hit != constants.end()) return hit->second;
  // The reference stays valid while the recursion adds entries, since std::map does not move its
  // nodes on insertion.
  bool& known = constants[&e];
  auto all = [&](size_t from, size_t to) {
    for (size_t i = from; i < std::min(to, e.Exprs.size()); i++)
      if (!constantExpr(e.Exprs[i])) return false;
    return true;
  };
  bool yes = false;
  switch (e.Type) {
    case ExprConst: yes = true; break;
    case ExprUnary: case ExprBinary: case ExprSelect: yes = !e.Exprs.empty() && all(0, e.Exprs.size()); break;
    // The second child is the selector, a swizzle or a member number, and not a value to evaluate.
    case ExprField: yes = !e.Exprs.empty() && all(0, 1); break;
    case ExprCall:
      // User functions are left out, and texel reads need Inputs, which the scratch state does not
      // have.
      yes = !e.Exprs.empty() && e.Exprs[0].Type != ExprFunc && e.Exprs[0].BuiltinFunc != "__texelAt" &&
            all(1, e.Exprs.size());
      break;
    // Locals, uniforms, textures and index expressions end here and count as not constant.
    default: break;
  }
  known = yes;
  return yes;
}

// Runs a constant expression's code once, here, and makes its words part of
// every state's start: per pixel it then costs nothing.
operand compiler::fold(operand o) {
  // Without code the words are there already, for instance as an alias into a constant; without
  // words there is nothing to store.
  if (!o.run || o.n < 1) return o;
  if (scratch.r.size() < static_cast<size_t>(size)) scratch.r.resize(static_cast<size_t>(size), 0u);
  // The operands' words are already in scratch, because fix writes them there as soon as they are
  // known.
  o.run(scratch);
  for (int i = 0; i < o.n; i++) fix(o.off + i, scratch.r[static_cast<size_t>(o.off + i)]);
  return operand{nullptr, o.off, o.t};
}

// Also true when the local is just an out argument of a call inside e, since such arguments are
// ExprLocal children too.
bool readsLocal(const Expr& e, int index) {
  if (e.Type == ExprLocal && e.Index == index) return true;
  for (const Expr& x : e.Exprs)
    if (readsLocal(x, index)) return true;
  return false;
}

// Compiles value so that its result lands in dst if it can. The caller compares offsets to learn
// whether it did, and copies otherwise.
operand compiler::into(function& fn, const Expr& value, int local_index, const slot& dst) {
  // A value that reads its own target must not be built in place: in v = vec2(v.y, v.x) the first
  // word written would replace the v.x that the second still needs.
  if (constantExpr(value) || readsLocal(value, local_index)) return expr(fn, value);
  hint = dst;
  taken.reset();
  takenFixed = false;
  operand v = expr(fn, value);
  // A constant is written once per state, while a local's register is overwritten as pixels run,
  // so a constant must not live there. A bare texture number as the value is such a case.
  bool fixedInto = takenFixed;
  hint.reset();
  taken.reset();
  takenFixed = false;
  // Compiled again without the hint; the first attempt's registers stay unused.
  if (fixedInto) v = expr(fn, value);
  return v;
}

operand compiler::expr(function& fn, const Expr& e) {
  // depth is 1 for the outermost node of a statement's expression, the one level at which alloc
  // may lend the destination. The guard counts down on a throw too.
  depth++;
  struct leave {
    int& d;
    ~leave() { d--; }
  } out{depth};
  // A plain constant is excluded because constant has already made it a starting word.
  if (e.Type != ExprConst && constantExpr(e)) return fold(expr1(fn, e));
  return expr1(fn, e);
}

operand compiler::expr1(function& fn, const Expr& e) {
  switch (e.Type) {
    case ExprConst: return constant(e.Const.value_or(Const()), typeOf(fn, e));
    case ExprUniform: {
      Type t = at(p_.Uniforms, static_cast<size_t>(e.Index));
      int w = at(uniforms, static_cast<size_t>(e.Index));
      // The uniform is read where Color copied it. Assignments cannot change it there, as lvalue
      // rejects a uniform as a target.
      if (uniformBase >= 0) return operand{nullptr, uniformBase + w, t};
      slot dst = alloc(t);
      return operand{[w, dst = thin(dst)](state& st) {
                       std::copy_n(st.in->Uniforms.begin() + w, dst.n, st.r.begin() + dst.off);
                     },
                     dst.off, t};
    }
    case ExprTexture: {
      slot dst = alloc(Type{Texture, {}, 0});
      // A texture is represented by its number, which __texelAt later uses as an index into
      // Images.
      fix(dst.off, static_cast<uint32_t>(e.Index));
      return operand{nullptr, dst.off, dst.t};
    }
    case ExprLocal: {
      slot s = local(fn, e.Index);
      // An alias without code: a reader sees the words that the local holds at the moment of
      // reading, which is why call copies some arguments first.
      return operand{nullptr, s.off, s.t};
    }
    case ExprUnary: return unary(fn, e);
    case ExprBinary: return binary(fn, e);
    case ExprSelect: {
      operand c = expr(fn, at(e.Exprs, 0));
      if (lanes(c.t) < 1) fail("condition without a word");
      operand a = expr(fn, at(e.Exprs, 1));
      operand b = expr(fn, at(e.Exprs, 2));
      slot dst = alloc(a.t);
      if (lanes(b.t) < dst.n) fail("choice between values of different widths");
      return operand{[c = thin(c), a = thin(a), b = thin(b), dst = thin(dst)](state& st) {
                       // Both choices are evaluated whatever the condition says, so calls in
                       // either one take effect.
                       eval(st, c);
                       eval(st, a);
                       eval(st, b);
                       const lean& pick = st.r[c.off] != 0 ? a : b;
                       copyWords(st, dst.off, pick.off, dst.n);
                     },
                     dst.off, a.t};
    }
    case ExprCall:
      if (at(e.Exprs, 0).Type == ExprFunc) return call(fn, e);
      return builtin(fn, e);
    case ExprField: return field(fn, e);
    case ExprIndex: return index(fn, e);
    default: fail(fmt::format("unexpected expression {}", static_cast<int>(e.Type)));
  }
}

// Sums over a's lanes in double. b has to be at least as wide, which the callers check at compile
// time.
template <typename O>
double dot(const state& st, const O& a, const O& b) {
  double s = 0;
  int n = a.n;
  for (int i = 0; i < n; i++) s += widen(st.r[a.off + i]) * widen(st.r[b.off + i]);
  return s;
}

operand compiler::construct(const Type& t, const std::vector<operand>& args) {
  BasicType k = t.Scalar();
  slot dst = alloc(t);
  if (args.empty()) fail("constructor without arguments");
  if (args.size() == 1 && lanes(args[0].t) == 1) {
    operand a = args[0];
    lane1 cv = convert(a.t.Scalar(), k);
    if (t.IsMatrix()) {
      int n = t.MatrixSize();
      return operand{[a = thin(a), cv, dst = thin(dst), n](state& st) {
                       eval(st, a);
                       fillWords(st, dst.off, dst.n, 0u);
                       uint32_t w = cv(st.r[a.off]);
                       // mat3(2) puts 2 at words 0, 4 and 8, the diagonal, over the zeros written
                       // before.
                       for (int i = 0; i < n; i++) st.r[dst.off + i * n + i] = w;
                     },
                     dst.off, t};
    }
    return operand{[a = thin(a), cv, dst = thin(dst)](state& st) {
                     eval(st, a);
                     fillWords(st, dst.off, dst.n, cv(st.r[a.off]));
                   },
                   dst.off, t};
  }
  std::vector<lane1> cvs;
  int total = 0;
  bool same = true;
  for (const operand& a : args) {
    cvs.push_back(convert(a.t.Scalar(), k));
    same = same && a.t.Scalar() == k;
    total += lanes(a.t);
  }
  if (total < dst.n) fail("constructor with too few components");
  if (same) {
    // Components of the result's own kind: plain copies.
    return operand{[args = thin(args), dst = thin(dst)](state& st) {
                     int next = 0;
                     // In vec4(vec2, float, float) next goes 0, 2, 3. Filling stops at dst.n:
                     // words left over in an argument are ignored, and arguments after that are
                     // not evaluated.
                     for (size_t j = 0; j < args.size() && next < dst.n; j++) {
                       eval(st, args[j]);
                       int n = std::min(args[j].n, dst.n - next);
                       copyWords(st, dst.off + next, args[j].off, n);
                       next += n;
                     }
                   },
                   dst.off, t};
  }
  // Mixed kinds are converted word by word, with the converter of the argument that a word comes
  // from.
  return operand{[args = thin(args), cvs, dst = thin(dst)](state& st) {
                   int next = 0;
                   for (size_t j = 0; j < args.size() && next < dst.n; j++) {
                     eval(st, args[j]);
                     int n = args[j].n;
                     for (int i = 0; i < n && next < dst.n; i++)
                       st.r[dst.off + next++] = cvs[j](st.r[args[j].off + i]);
                   }
                 },
                 dst.off, t};
}

operand compiler::builtin(function& fn, const Expr& e) {
  const std::string& name = at(e.Exprs, 0).BuiltinFunc;
  Type t = typeOf(fn, e);
  std::vector<operand> a;
  for (size_t i = 1; i < e.Exprs.size(); i++) a.push_back(expr(fn, e.Exprs[i]));
  auto need = [&a, &name](size_t n) {
    if (a.size() < n) fail(fmt::format("built-in function {} with too few arguments", name));
  };
  int tn = lanes(t);
  // Lane-wise arguments are read at i * stride: a wider result than a
  // many-lane argument would read past it.
  auto wide = [&a, tn](size_t n) {
    for (size_t i = 0; i < n; i++)
      if (lanes(a[i].t) != 1 && lanes(a[i].t) < tn) fail("argument narrower than the result");
  };
  // For arguments read lane by lane without a stride, where a single repeated word would not do.
  auto atLeast = [&a](size_t i, int n) {
    if (lanes(a[i].t) < n) fail("argument narrower than the result");
  };
  BasicType k = t.Scalar();
  if (name == "min" || name == "max") {
    need(1);
    wide(a.size());
    lane2 f = minMax(name == "min", k);
    slot dst = alloc(t);
    return operand{[a = thin(a), f, dst = thin(dst)](state& st) {
                     for (const lean& o : a) eval(st, o);
                     for (int i = 0; i < dst.n; i++) {
                       uint32_t acc = st.r[a[0].off + i * stride(a[0])];
                       // Folds from left to right over however many arguments there are: for
                       // floats, min(NaN, 3, 5) goes NaN, 3, 3.
                       for (size_t j = 1; j < a.size(); j++) acc = f(acc, st.r[a[j].off + i * stride(a[j])]);
                       st.r[dst.off + i] = acc;
                     }
                   },
                   dst.off, t};
  }
  // f is a closure type of its own, so each operator's lane loop inlines it.
  auto lanes3 = [&](auto f, lane2 x, lane2 y) {
    need(3);
    wide(3);
    slot dst = alloc(t);
    operand a0 = a[0], a1 = a[1], a2 = a[2];
    return operand{[a0 = thin(a0), a1 = thin(a1), a2 = thin(a2), f, x, y, dst = thin(dst)](state& st) {
                     eval(st, a0);
                     eval(st, a1);
                     eval(st, a2);
                     int s0 = stride(a0), s1 = stride(a1), s2 = stride(a2);
                     for (int i = 0; i < dst.n; i++)
                       st.r[dst.off + i] = f(st.r[a0.off + i * s0], st.r[a1.off + i * s1], st.r[a2.off + i * s2], x, y);
                   },
                   dst.off, t};
  };
  // max is applied before min, so hi wins if lo lies above it, and a NaN x becomes lo. clamp(5, 0,
  // 3) is min(max(5, 0), 3) = 3.
  if (name == "clamp" && k == Float)
    return lanes3([](uint32_t x, uint32_t lo, uint32_t hi, lane2, lane2) { return floatMin(floatMax(x, lo), hi); },
                  nullptr, nullptr);
  // Integer clamp gets its max and min as the two extra function pointers, chosen by kind; the
  // float forms ignore them.
  if (name == "clamp")
    return lanes3([](uint32_t x, uint32_t lo, uint32_t hi, lane2 mx, lane2 mn) { return mn(mx(x, lo), hi); },
                  minMax(false, k), minMax(true, k));
  if (name == "mix")
    return lanes3(
        [](uint32_t x, uint32_t y, uint32_t w, lane2, lane2) {
          // For finite values this form gives x exactly at weight 0 and y exactly at weight 1.
          float fa = f32(w);
          return bits((1.0f - fa) * f32(x) + f32(y) * fa);
        },
        nullptr, nullptr);
  if (name == "smoothstep")
    return lanes3(
        [](uint32_t e0, uint32_t e1, uint32_t x, lane2, lane2) {
          float s = (f32(x) - f32(e0)) / (f32(e1) - f32(e0));
          // Written as a negation to catch NaN: equal edges with x on them give 0 / 0, which
          // becomes 0. For edges 0 and 2 and x = 1, s is 0.5 and the result is 2 * 0.25 = 0.5.
          if (!(s > 0)) s = 0;
          if (s > 1) s = 1;
          return bits((3.0f - 2.0f * s) * (s * s));
        },
        nullptr, nullptr);
  if (name == "abs" || name == "sign") {
    need(1);
    wide(1);
    lane1 f;
    bool fl = k == Float;
    if (name == "abs") {
      // Clearing the sign bit handles -0.0 too, which a test for x < 0 would leave alone.
      if (fl) f = [](uint32_t w) { return w & 0x7FFFFFFFu; };
      else f = [](uint32_t w) { return sgn(w) < 0 ? 0u - w : w; };
    } else {
      // NaN fails both tests and gives 0, as both zeros do.
      if (fl) f = [](uint32_t w) { float x = f32(w); return bits(x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f); };
      else f = [](uint32_t w) { return static_cast<uint32_t>(sgn(w) > 0 ? 1 : sgn(w) < 0 ? -1 : 0); };
    }
    slot dst = alloc(t);
    operand x = a[0];
    int xs = stride(x);
    return operand{[x = thin(x), f, dst = thin(dst), xs](state& st) {
                     eval(st, x);
                     for (int i = 0; i < dst.n; i++) st.r[dst.off + i] = f(st.r[x.off + i * xs]);
                   },
                   dst.off, t};
  }
  auto reduce = [&](auto g, size_t n) {
    need(n);
    // With n = 1, y is the same operand as x, which is why the closure does not evaluate it a
    // second time.
    operand x = a[0], y = a[n - 1];
    if (lanes(y.t) < lanes(x.t)) fail("arguments of different widths");
    slot dst = alloc(t);
    if (dst.n < 1) fail("reduction without a result word");
    return operand{[x = thin(x), y = thin(y), g, dst = thin(dst), n](state& st) {
                     eval(st, x);
                     if (n > 1) eval(st, y);
                     st.r[dst.off] = narrow(g(st, x, y));
                   },
                   dst.off, t};
  };
  if (name == "dot") return reduce([](const state& st, const lean& x, const lean& y) { return dot(st, x, y); }, 2);
  if (name == "length")
    return reduce([](const state& st, const lean& x, const lean&) { return std::sqrt(dot(st, x, x)); }, 1);
  if (name == "distance")
    return reduce(
        [](const state& st, const lean& x, const lean& y) {
          double s = 0;
          for (int i = 0; i < x.n; i++) {
            double d = widen(st.r[x.off + i]) - widen(st.r[y.off + i]);
            s += d * d;
          }
          return std::sqrt(s);
        },
        2);
  if (name == "cross") {
    need(2);
    atLeast(0, 3);
    atLeast(1, 3);
    slot dst = alloc(t);
    if (dst.n < 3) fail("cross product without three words");
    operand x = a[0], y = a[1];
    return operand{[x = thin(x), y = thin(y), dst = thin(dst)](state& st) {
                     eval(st, x);
                     eval(st, y);
                     // The arithmetic stays in float here, without the widening to double that dot
                     // and length use.
                     auto A = [&](int i) { return f32(st.r[x.off + i]); };
                     auto B = [&](int i) { return f32(st.r[y.off + i]); };
                     st.r[dst.off] = bits(A(1) * B(2) - A(2) * B(1));
                     st.r[dst.off + 1] = bits(A(2) * B(0) - A(0) * B(2));
                     st.r[dst.off + 2] = bits(A(0) * B(1) - A(1) * B(0));
                   },
                   dst.off, t};
  }
  if (name == "normalize") {
    need(1);
    atLeast(0, tn);
    slot dst = alloc(t);
    operand x = a[0];
    return operand{[x = thin(x), dst = thin(dst)](state& st) {
                     eval(st, x);
                     // For (3, 4) the length is 5, so kk is 0.2 and the result is 0.6, 0.8. A zero
                     // vector makes kk infinite and the result NaN.
                     double kk = 1 / std::sqrt(dot(st, x, x));
                     for (int i = 0; i < dst.n; i++) st.r[dst.off + i] = narrow(widen(st.r[x.off + i]) * kk);
                   },
                   dst.off, t};
  }
  if (name == "reflect") {
    need(2);
    atLeast(0, tn);
    if (lanes(a[0].t) != lanes(a[1].t)) fail("arguments of different widths");
    slot dst = alloc(t);
    operand I = a[0], N = a[1];
    return operand{[I = thin(I), N = thin(N), dst = thin(dst)](state& st) {
                     eval(st, I);
                     eval(st, N);
                     // The result is I - 2 * d * N: for I = (1, -1) and N = (0, 1), d is -1 and
                     // the result is (1, 1). N is used as given, without being normalised.
                     double d = dot(st, N, I);
                     for (int i = 0; i < dst.n; i++)
                       st.r[dst.off + i] = narrow(widen(st.r[I.off + i]) - widen(st.r[N.off + i]) * (2 * d));
                   },
                   dst.off, t};
  }
  if (name == "refract") {
    need(3);
    atLeast(0, tn);
    atLeast(2, 1);
    if (lanes(a[0].t) != lanes(a[1].t)) fail("arguments of different widths");
    slot dst = alloc(t);
    operand I = a[0], N = a[1], eta = a[2];
    return operand{[I = thin(I), N = thin(N), eta = thin(eta), dst = thin(dst)](state& st) {
                     eval(st, I);
                     eval(st, N);
                     eval(st, eta);
                     double d = dot(st, N, I);
                     double et = widen(st.r[eta.off]);
                     // A negative kk means total internal reflection: there is no refracted ray,
                     // and the result is zero instead of the root of a negative number.
                     double kk = 1 - et * et * (1 - d * d);
                     for (int i = 0; i < dst.n; i++)
                       st.r[dst.off + i] =
                           kk < 0 ? 0u : narrow(widen(st.r[I.off + i]) * et - widen(st.r[N.off + i]) * (d * et + std::sqrt(kk)));
                   },
                   dst.off, t};
  }
  if (name == "faceforward") {
    need(3);
    atLeast(0, tn);
    if (lanes(a[1].t) != lanes(a[2].t)) fail("arguments of different widths");
    slot dst = alloc(t);
    operand N = a[0], I = a[1], Nref = a[2];
    return operand{[N = thin(N), I = thin(I), Nref = thin(Nref), dst = thin(dst)](state& st) {
                     eval(st, N);
                     eval(st, I);
                     eval(st, Nref);
                     double d = dot(st, Nref, I);
                     uint32_t flip = d >= 0 ? 0x80000000u : 0u;
                     for (int i = 0; i < dst.n; i++) st.r[dst.off + i] = st.r[N.off + i] ^ flip;
                   },
                   dst.off, t};
  }
  if (name == "transpose") {
    need(1);
    atLeast(0, tn);
    if (!t.IsMatrix()) fail("transpose of a value that is not a matrix");
    slot dst = alloc(t);
    operand m = a[0];
    int n = t.MatrixSize();
    return operand{[m = thin(m), dst = thin(dst), n](state& st) {
                     eval(st, m);
                     // Word i * n + j moves to j * n + i: in a mat2 words 1 and 2 change places
                     // and the diagonal stays.
                     for (int i = 0; i < n; i++)
                       for (int j = 0; j < n; j++) st.r[dst.off + j * n + i] = st.r[m.off + i * n + j];
                   },
                   dst.off, t};
  }
  if (name == "frontfacing") {
    slot dst = alloc(t);
    if (dst.n < 1) fail("frontfacing without a result word");
    // The answer is a constant true. Having no arguments, the call counts as constant and is
    // evaluated while compiling.
    return operand{[dst = thin(dst)](state& st) { st.r[dst.off] = 1; }, dst.off, t};
  }
  if (name == "__texelAt") {
    need(2);
    atLeast(0, 1);
    atLeast(1, 2);
    slot dst = alloc(t);
    if (dst.n < 4) fail("texel read into fewer than four words");
    operand tex = a[0], pos = a[1];
    return operand{[tex = thin(tex), pos = thin(pos), dst = thin(dst)](state& st) {
                     eval(st, tex);
                     eval(st, pos);
                     // The zeros come first because the early returns below leave them as the
                     // answer: a texture number out of range, a missing image or a position
                     // outside it.
                     fillWords(st, dst.off, 4, 0u);
                     uint32_t num = st.r[tex.off];
                     if (num >= st.in->Images.size() || !st.in->Images[num]) return;
                     const Image* img = st.in->Images[num];
                     auto [w, h] = img->Size();
                     // floor comes before the range test: -0.5 becomes -1 and is outside, whereas
                     // a cast to int would turn it into texel 0.
                     double x = std::floor(widen(st.r[pos.off]));
                     double y = std::floor(widen(st.r[pos.off + 1]));
                     // The negated form also catches NaN, for which these comparisons are false,
                     // and it keeps the casts below within int.
                     if (!(x >= 0 && y >= 0 && x < w && y < h)) return;
                     std::array<float, 4> c = img->At(static_cast<int>(x), static_cast<int>(y));
                     for (int i = 0; i < 4; i++) st.r[dst.off + i] = bits(c[i]);
                   },
                   dst.off, t};
  }
  static constexpr const char* kConstructors[] = {"bool",  "int",   "uint",  "float", "vec2",  "vec3",
                                                  "vec4",  "ivec2", "ivec3", "ivec4", "uvec2", "uvec3",
                                                  "uvec4", "mat2",  "mat3",  "mat4"};
  for (const char* c : kConstructors)
    if (name == c) return construct(t, a);
  if (auto it = float1Funcs().find(name); it != float1Funcs().end()) {
    need(1);
    wide(1);
    float1 f = it->second;
    slot dst = alloc(t);
    operand x = a[0];
    int xs = stride(x);
    return operand{[x = thin(x), f, dst = thin(dst), xs](state& st) {
                     eval(st, x);
                     for (int i = 0; i < dst.n; i++) st.r[dst.off + i] = narrow(f(widen(st.r[x.off + i * xs])));
                   },
                   dst.off, t};
  }
  if (auto it = float2Funcs().find(name); it != float2Funcs().end()) {
    need(2);
    wide(2);
    float2 f = it->second;
    slot dst = alloc(t);
    operand x = a[0], y = a[1];
    int xs = stride(x), ys = stride(y);
    return operand{[x = thin(x), y = thin(y), f, dst = thin(dst), xs, ys](state& st) {
                     eval(st, x);
                     eval(st, y);
                     for (int i = 0; i < dst.n; i++)
                       st.r[dst.off + i] = narrow(f(widen(st.r[x.off + i * xs]), widen(st.r[y.off + i * ys])));
                   },
                   dst.off, t};
  }
  // Reached while compiling, so an unknown name makes New fail and not a single pixel.
  fail(fmt::format("built-in function {} is not supported", name));
}

}  // namespace

int lanesOf(const Type& t) { return lanes(t); }

// Registers that a value of type t takes. Values are packed without padding: a vec3 is 3 words and
// an array of 4 of them 12. A type without a value, such as None, takes 0.
int lanes(const Type& t) {
  switch (t.Main) {
    case Bool: case Int: case Uint: case Float: case Texture: return 1;
    case Vec2: case IVec2: case UVec2: return 2;
    case Vec3: case IVec3: case UVec3: return 3;
    case Vec4: case IVec4: case UVec4: case Mat2: return 4;
    case Mat3: return 9;
    case Mat4: return 16;
    case Array: {
      if (t.Sub.empty()) fail("array type without an element type");
      // A negative Length counts as empty. The product is formed in 64 bits and nested elements
      // have passed the limit already, so it cannot overflow.
      int64_t n = static_cast<int64_t>(lanes(t.Sub[0])) * std::max(t.Length, 0);
      if (n > kMaxRegisters) fail(fmt::format("a value of type {} passes {} words", t.String(), kMaxRegisters));
      return static_cast<int>(n);
    }
    case Struct: {
      int64_t n = 0;
      for (const Type& s : t.Sub) n += lanes(s);
      if (n > kMaxRegisters) fail(fmt::format("a struct passes {} words", kMaxRegisters));
      return static_cast<int>(n);
    }
    default: return 0;
  }
}

// Sizes in order, not offsets; New adds them up. For a float and a vec4 this gives 1 and 4, hence
// offsets 0 and 1 and 5 words in total.
std::vector<int> UniformWords(const shaderir::Program& program) {
  std::vector<int> out;
  for (const Type& t : program.Uniforms) out.push_back(lanes(t));
  return out;
}

// The cells own their states through raw pointers, so these are freed by hand. No call of Color
// may still be running.
Program::~Program() {
  for (cell& c : cells_) delete c.p.exchange(nullptr);
}

namespace {
// The cell a thread tries first: threads take turns through the cells.
unsigned homeCell() {
  static std::atomic<unsigned> next{0};
  // Each thread keeps the number it drew first. Relaxed order is enough, as no other data is
  // published through the counter.
  thread_local const unsigned home = next.fetch_add(1, std::memory_order_relaxed);
  return home;
}
}  // namespace

// Returns an idle state, or null when there is none: first from the cells without a lock, then
// from the pool behind the mutex.
std::unique_ptr<state> Program::take() const {
  const unsigned home = homeCell();
  for (unsigned i = 0; i < kCells; i++) {
    cell& c = cells_[(home + i) % kCells];
    // A plain look first: an exchange on an empty cell would take its cache line from other cores
    // for nothing.
    if (c.p.load(std::memory_order_relaxed) == nullptr) continue;
    // The exchange lets one thread win the pointer; a loser sees null and moves on. acquire pairs
    // with the release in giveBack, so the previous user's writes are visible.
    if (state* s = c.p.exchange(nullptr, std::memory_order_acquire)) return std::unique_ptr<state>(s);
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (pool_.empty()) return nullptr;
  std::unique_ptr<state> s = std::move(pool_.back());
  pool_.pop_back();
  return s;
}

// Searches from the same home cell as take, so a thread tends to get back the state it used last.
// The pool takes what finds no empty cell.
void Program::giveBack(std::unique_ptr<state> s) const {
  const unsigned home = homeCell();
  for (unsigned i = 0; i < kCells; i++) {
    cell& c = cells_[(home + i) % kCells];
    state* empty = nullptr;
    if (c.p.load(std::memory_order_relaxed) == nullptr &&
        c.p.compare_exchange_strong(empty, s.get(), std::memory_order_release, std::memory_order_relaxed)) {
      // The cell owns the state once the exchange has succeeded. Letting go of it earlier would
      // leak it if another thread had filled the cell meanwhile.
      s.release();
      return;
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  pool_.push_back(std::move(s));
}

// Compiles the fragment entry and the functions of its library. A missing entry and exceptions
// thrown while compiling both come back as a failed Result.
Result<std::unique_ptr<Program>> New(const std::shared_ptr<const shaderir::Program>& program) {
  if (!program) return Failf("interp: the program has no fragment entry point");
  FragmentLib lib = FragmentLibrary(program);
  if (!lib.entry) return Failf("interp: the program has no fragment entry point");
  try {
    compiler c(*lib.program);
    for (int w : UniformWords(*lib.program)) {
      c.uniforms.push_back(c.words);
      c.words += w;
    }
    // A few words of uniforms are copied into the registers once per pixel
    // and then read in place; large arrays are copied only where read.
    if (c.words <= kUniformCopyWords) {
      // size is still 0 here, so the uniforms take the first registers and uniform word w sits at
      // uniformBase + w.
      c.uniformBase = c.size;
      c.size += c.words;
    }
    std::vector<std::shared_ptr<function>> fns;
    // All functions get their registers before the first body is compiled, because call needs the
    // callee's params and ret whichever order the functions come in.
    for (const Func* f : lib.funcs) {
      auto fn = c.declare(*f);
      c.funcs[f->Index] = fn;
      fns.push_back(fn);
    }
    for (auto& fn : fns) c.define(*fn);
    auto it = c.funcs.find(lib.entry->Index);
    if (it == c.funcs.end()) fail("call of a function not compiled");
    std::unique_ptr<Program> p(new Program());
    // The compiled functions keep plain pointers to Func objects, so the IR has to live as long as
    // the Program.
    p->ir_ = lib.program;
    p->entry_ = it->second;
    if (p->entry_->params.empty()) fail("the entry has no position parameter");
    // Color writes four position words and reads four result words without a test of its own and
    // relies on this one.
    if (p->entry_->params[0].n < 4 || p->entry_->ret.n < 4) fail("the entry does not take and give a vec4");
    p->position_ = p->entry_->params[0].off;
    // Parameter 0 is the position; the remaining in parameters are the varyings.
    for (size_t k = 1; k < lib.entry->InParams.size(); k++) p->varyings_.push_back(p->entry_->params[k].off);
    p->words_ = c.words;
    p->regs_ = c.size;
    p->fixed_ = std::move(c.fixed);
    p->uniformBase_ = c.uniformBase;
    return p;
  } catch (const std::exception& e) {
    return Failf("interp: {}", e.what());
  }
}

// Runs one pixel. Each call has a state to itself, so calls may overlap on several threads.
Program::Color4 Program::Color(const Inputs& in, std::span<const float> varyings,
                               std::array<float, 4> position) const {
  std::unique_ptr<state> st = take();
  if (!st) {
    st = std::make_unique<state>();
    st->r.assign(static_cast<size_t>(regs_), 0u);
    // Constants are written when a state is made and not again: a reused state still has them, as
    // the registers are not shared with variables.
    for (auto [off, w] : fixed_) st->r[static_cast<size_t>(off)] = w;
  }
  // Hands the state back on each way out, an exception included. in is cleared first so that an
  // idle state does not point at inputs that may be gone.
  struct returner {
    const Program* p;
    std::unique_ptr<state>& s;
    ~returner() {
      s->in = nullptr;
      p->giveBack(std::move(s));
    }
  } back{this, st};
  Color4 out;
  // The uniform reads that follow are unchecked, so too few words end the call here, with out as
  // it was constructed.
  if (in.Uniforms.size() < static_cast<size_t>(words_)) return out;
  st->in = &in;
  // The flag may be left over from the pixel that used this state before.
  st->discard = false;
  if (uniformBase_ >= 0) std::copy_n(in.Uniforms.begin(), words_, st->r.begin() + uniformBase_);
  for (int i = 0; i < 4; i++) st->r[position_ + i] = bits(position[i]);
  size_t pos = 0;
  for (size_t j = 0; j < varyings_.size(); j++) {
    // varyings is one flat list in parameter order: for a vec2 and then a vec3, words 0 and 1 go
    // to the first and words 2 to 4 to the second.
    int n = entry_->params[j + 1].n;
    for (int k = 0; k < n; k++, pos++)
      if (pos < varyings.size()) st->r[varyings_[j] + k] = bits(varyings[pos]);
  }
  entry_->run(*st);
  // A discarded pixel returns out untouched; drawn is set to true only past this point.
  if (st->discard) return out;
  for (int i = 0; i < 4; i++) out.rgba[i] = f32(st->r[entry_->ret.off + i]);
  out.drawn = true;
  return out;
}

}  // namespace vesk::shaderir::interp
