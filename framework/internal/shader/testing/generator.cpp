/*
 * Writes random shader source from a seed, choosing each expression by the type it must have.
 * RandomProgram runs a Gen, which appends globals, then up to three helper functions, then the
 * Fragment entry to one string. Statements are written as they are picked, and their expressions
 * come from a recursive builder bounded by a depth. A stack of scopes holds the names visible at
 * the current point and must be pushed and popped in step with the braces written. Read flags on
 * the locals let a closing block add a read for names left unread.
 */
#include "framework/internal/shader/testing/generator.h"

#include <fmt/format.h>

#include <memory>
#include <random>
#include <vector>

namespace vesk::shader::testing {

namespace {

// The value types the generator writes. Arrays are handled on their own.
enum K { F, I, U, B, V2, V3, V4, IV2, IV3, IV4, UV2, UV3, UV4, M2, M3, M4, kKinds };

// Indexed by K, so the order must match the enum; Program walks it up to kKinds.
const char* const kNames[] = {"float", "int",   "uint",  "bool",  "vec2", "vec3", "vec4", "ivec2",
                              "ivec3", "ivec4", "uvec2", "uvec3", "uvec4", "mat2", "mat3", "mat4"};

// Matrices give 1, like scalars, so Comps(k) > 1 holds for vectors alone.
int Comps(K k) {
  switch (k) {
    case V2: case IV2: case UV2: return 2;
    case V3: case IV3: case UV3: return 3;
    case V4: case IV4: case UV4: return 4;
    default: return 1;
  }
}
bool IsFloatVec(K k) { return k == V2 || k == V3 || k == V4; }
bool IsIntVec(K k) { return k == IV2 || k == IV3 || k == IV4; }
bool IsUintVec(K k) { return k == UV2 || k == UV3 || k == UV4; }
bool IsMat(K k) { return k == M2 || k == M3 || k == M4; }
bool IsNumeric(K k) { return k != B; }
K FloatVec(int n) { return n == 2 ? V2 : n == 3 ? V3 : V4; }
K IntVec(int n) { return n == 2 ? IV2 : n == 3 ? IV3 : IV4; }
K UintVec(int n) { return n == 2 ? UV2 : n == 3 ? UV3 : UV4; }
// Element type of a vector or matrix: mat3 gives F, uvec2 gives U, and a scalar gives itself.
K Scalar(K k) {
  if (IsFloatVec(k) || IsMat(k)) return F;
  if (IsIntVec(k)) return I;
  if (IsUintVec(k)) return U;
  return k;
}

struct Var {
  std::string name;
  K kind;
  int length = 0;  // > 0 for an array of `kind`
  // Cleared for uniforms and for if, for and range variables, which generated statements must not
  // write.
  bool assignable = true;
  // Null for uniforms, which need no read. For locals it points into used_, so the flag stays in
  // place when the Var moves as its vector grows.
  bool* used = nullptr;
};

struct Func {
  std::string name;
  std::vector<K> params;
  std::vector<K> results;  // one entry: a return value; more: out-parameters
};

// One instance writes one program: names, scopes and functions accumulate and are not reset
// between calls.
class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}

  std::string Program() {
    out_ = "package main\n\n";
    // Gives each kind one uniform, U0 to U15. VarsOf without the assignable filter therefore finds
    // a name for every kind, even before any local exists.
    for (int k = 0; k < kKinds; ++k) {
      std::string name = fmt::format("U{}", uniforms_.size());
      out_ += fmt::format("var {} {}\n", name, kNames[k]);
      uniforms_.push_back({name, K(k), 0, false, nullptr});
    }
    out_ += "var UA [3]vec4\nvar UF [4]float\n";
    uniforms_.push_back({"UA", V4, 3, false, nullptr});
    uniforms_.push_back({"UF", F, 4, false, nullptr});
    // CI, CF and CU appear by name in the text Expr writes, so they must be declared with types
    // that fit there.
    out_ += "\nconst CI = 3\nconst CF = 0.25\nconst CU uint = 7\nconst CB = true\n\n";
    int nfuncs = Int(0, 3);
    for (int i = 0; i < nfuncs; ++i) Function(i);
    Fragment();
    return out_;
  }

 private:
  bool Chance(int n) { return Int(0, n - 1) == 0; }
  // Both ends are included, so an index into a list of n entries needs n - 1 as hi.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  K AnyKind() { return K(Int(0, kKinds - 1)); }
  K AnyValueKind() {
    // Repeated entries weight the choice: float comes up 3 times in 18. IV4 and UV3 are not
    // listed, so no local or parameter gets those types.
    static const K kSome[] = {F, F, F, I, I, U, B, V2, V3, V4, V4, IV2, IV3, UV2, UV4, M2, M3, M4};
    return kSome[Int(0, int(std::size(kSome)) - 1)];
  }

  std::string Lit(K k) {
    switch (k) {
      // The digit after the point is at least 1, so the smallest float is 0.1 and a literal is
      // never zero; the integers below start at 1 too.
      case F: return fmt::format("{}.{}", Int(0, 3), Int(1, 9));
      case I: return fmt::format("{}", Int(1, 9));
      case U: return fmt::format("{}", Int(1, 9));
      case B: return Chance(2) ? "true" : "false";
      default: return "?";
    }
  }

  // Every variable of kind k in scope (and uniforms), optionally only the
  // assignable ones.
  std::vector<const Var*> VarsOf(K k, bool assignable) {
    // The pointers refer to elements of the scope vectors. Declaring a name can move those
    // elements, so a result must be used up before the next Declare.
    std::vector<const Var*> out;
    for (const auto& scope : scopes_)
      for (const Var& v : scope)
        if (v.kind == k && v.length == 0 && (!assignable || v.assignable)) out.push_back(&v);
    if (!assignable)
      for (const Var& v : uniforms_)
        if (v.kind == k && v.length == 0) out.push_back(&v);
    return out;
  }
  std::vector<const Var*> ArraysOf(K k) {
    std::vector<const Var*> out;
    for (const auto& scope : scopes_)
      for (const Var& v : scope)
        if (v.kind == k && v.length > 0) out.push_back(&v);
    for (const Var& v : uniforms_)
      if (v.kind == k && v.length > 0) out.push_back(&v);
    return out;
  }
  // Reads go through here so that the flag is set. A plain write uses the name directly and leaves
  // the variable unread.
  std::string Use(const Var* v) {
    if (v->used) *v->used = true;
    return v->name;
  }

  std::string Leaf(K k) {
    auto vars = VarsOf(k, false);
    // Takes an existing name two times out of three when there is one, and otherwise builds a
    // fresh value.
    if (!vars.empty() && !Chance(3)) return Use(vars[size_t(Int(0, int(vars.size()) - 1))]);
    switch (k) {
      // The conversion gives the literal a fixed type, as in uint(7), where a bare 7 would be an
      // untyped constant.
      case F: case I: case U: return fmt::format("{}({})", kNames[k], Lit(k));
      case B: return Lit(B);
      default: break;
    }
    // Constructors from scalars.
    std::string args;
    // A matrix is built from a single scalar, a vector from one scalar per component. Recursion
    // ends there, because the scalar cases return above.
    int n = IsMat(k) ? 1 : Comps(k);
    for (int i = 0; i < n; ++i) args += (i ? ", " : "") + Leaf(Scalar(k));
    return fmt::format("{}({})", kNames[k], args);
  }

  std::string Swizzle(int n) {
    static const char* kSets[] = {"xyzw", "rgba", "stpq"};
    const char* set = kSets[Int(0, 2)];
    std::string s;
    // Letters come from one set and may repeat, which is fine for reading. All four letters can
    // occur, so the operand must have four components.
    for (int i = 0; i < n; ++i) s += set[Int(0, 3)];
    return s;
  }

  // Results are names, calls, constructors, swizzles, index expressions or text in parentheses. A
  // caller can therefore put a swizzle or a ! on them without changing how they group.
  std::string Expr(K k, int depth) {
    // Each level passes depth - 1 down, so the recursion ends even if no leaf is chosen early.
    if (depth <= 0 || Chance(4)) return Leaf(k);
    int d = depth - 1;
    switch (k) {
      case F:
        switch (Int(0, 11)) {
          case 0: return fmt::format("({} + {})", Expr(F, d), Expr(F, d));
          case 1: return fmt::format("({} * {})", Expr(F, d), Expr(F, d));
          // The divisor is a nonzero literal, as is the 3 of the int case, so no constant
          // expression can divide by zero.
          case 2: return fmt::format("({} / 2.0)", Expr(F, d));
          case 3: return fmt::format("sin({})", Expr(F, d));
          case 4: return fmt::format("dot({0}, {0})", Expr(V3, d));
          // The argument is generated once and written twice, so both operands of dot are the same
          // text.
          case 5: return fmt::format("length({})", Expr(V2, d));
          case 6: return fmt::format("float({})", Expr(I, d));
          case 7: return fmt::format("clamp({}, 0, 1)", Expr(F, d));
          case 8: return fmt::format("{}.{}", Expr(V4, d), Swizzle(1));
          case 9: return fmt::format("{}[{}]", ArrayOf(F), Int(0, 2));
          // Indices 0 to 2 fit both the local arrays of length 3 and UF of length 4.
          case 10: return CallOf(F, d);
          default: return fmt::format("max({}, {}, CF)", Expr(F, d), Expr(F, d));
        }
      case I:
        switch (Int(0, 6)) {
          case 0: return fmt::format("({} + {})", Expr(I, d), Expr(I, d));
          case 1: return fmt::format("({} % 3)", Expr(I, d));
          case 2: return fmt::format("int(floor({}))", Expr(F, d));
          case 3: return fmt::format("abs({})", Expr(I, d));
          case 4: return fmt::format("clamp({}, 0, CI)", Expr(I, d));
          case 5: return fmt::format("{}.{}", Expr(IV4, d), Swizzle(1));
          default: return fmt::format("({} << 1)", Expr(I, d));
        }
      case U:
        switch (Int(0, 4)) {
          case 0: return fmt::format("({} + {})", Expr(U, d), Expr(U, d));
          case 1: return fmt::format("({} * CU)", Expr(U, d));
          case 2: return fmt::format("({} & 255)", Expr(U, d));
          case 3: return fmt::format("{}.{}", Expr(UV4, d), Swizzle(1));
          default: return fmt::format("({} | 1)", Expr(U, d));
        }
      case B:
        switch (Int(0, 3)) {
          case 0: return fmt::format("({} < {})", Expr(F, d), Expr(F, d));
          case 1: return fmt::format("({} && {})", Expr(B, d), Expr(B, d));
          case 2: return fmt::format("!{}", Expr(B, d));
          default: return fmt::format("({} == {})", Expr(I, d), Expr(I, d));
        }
      default: break;
    }
    if (IsFloatVec(k)) {
      int n = Comps(k);
      switch (Int(0, 8)) {
        case 0: return fmt::format("({} + {})", Expr(k, d), Expr(k, d));
        case 1: return fmt::format("({} * {})", Expr(k, d), Expr(F, d));
        case 2: return fmt::format("normalize({})", Expr(k, d));
        case 3: return fmt::format("mix({}, {}, 0.5)", Expr(k, d), Expr(k, d));
        // The matrix size follows the vector: a vec3 is multiplied by a mat3 on its left.
        case 4: return fmt::format("({} * {})", Expr(n == 2 ? M2 : n == 3 ? M3 : M4, d), Expr(k, d));
        case 5: return fmt::format("{}.{}", Expr(V4, d), Swizzle(n));
        case 6: return fmt::format("clamp({}, 0, 1)", Expr(k, d));
        case 7:
          // Sampling yields a vec4, so it is offered for four components only; shorter vectors
          // fall through to floor.
          if (n == 4) return Chance(2) ? fmt::format("layerSample({})", Expr(V2, d))
                                       : fmt::format("__texelAt(__t{}, {})", Int(0, 3), Expr(V2, d));
          return fmt::format("floor({})", Expr(k, d));
        default: return fmt::format("max({}, {})", Expr(k, d), Expr(F, d));
      }
    }
    if (IsIntVec(k) || IsUintVec(k)) {
      int n = Comps(k);
      switch (Int(0, 2)) {
        case 0: return fmt::format("({} + {})", Expr(k, d), Expr(k, d));
        case 1: return fmt::format("{}.{}", Expr(IsIntVec(k) ? IV4 : UV4, d), Swizzle(n));
        default: return fmt::format("min({}, {})", Expr(k, d), Expr(Scalar(k), d));
      }
    }
    // Matrices.
    switch (Int(0, 2)) {
      case 0: return fmt::format("({} * {})", Expr(k, d), Expr(k, d));
      case 1: return fmt::format("transpose({})", Expr(k, d));
      default: return fmt::format("({} * {})", Expr(k, d), Expr(F, d));
    }
  }

  std::string ArrayOf(K k) {
    auto arrays = ArraysOf(k);
    // Requires at least one array of kind k. For float, UF always provides it.
    return Use(arrays[size_t(Int(0, int(arrays.size()) - 1))]);
  }

  // A call of an earlier user function with one result of kind k, or a leaf.
  std::string CallOf(K k, int depth) {
    for (const Func& f : funcs_) {
      // The chance is drawn per matching function, so later ones are reached too; if all are
      // passed over, a leaf is returned.
      if (f.results.size() != 1 || f.results[0] != k || Chance(2)) continue;
      std::string args;
      for (size_t i = 0; i < f.params.size(); ++i) args += (i ? ", " : "") + Expr(f.params[i], depth);
      return fmt::format("{}({})", f.name, args);
    }
    return Leaf(k);
  }

  std::string Ind() { return std::string(size_t(indent_), '\t'); }
  void Line(const std::string& s) { out_ += Ind() + s + "\n"; }

  // Declares a local the rest of its block may read and write.
  std::string Declare(K k, int length = 0) {
    // The counter runs through the whole program, so no local hides another and a name has one
    // meaning everywhere.
    std::string name = fmt::format("v{}", next_var_++);
    used_.push_back(std::make_unique<bool>(false));
    scopes_.back().push_back({name, k, length, true, used_.back().get()});
    return name;
  }

  void OpenScope() { scopes_.emplace_back(); }
  // Reads every local of the closing block that nothing read, so no block
  // reports an unused variable.
  void CloseScope() {
    // The lines go out at the current indent, so this must run before the closing brace is
    // written.
    for (const Var& v : scopes_.back())
      if (v.used && !*v.used) Line("_ = " + v.name);
    scopes_.pop_back();
  }

  void Statements(int depth, bool in_loop) {
    int n = Int(1, 4);
    for (int i = 0; i < n; ++i) Statement(depth, in_loop);
  }

  void Statement(int depth, bool in_loop) {
    // Picks 8 to 13 open nested blocks and are offered only while depth remains, which bounds the
    // nesting.
    int pick = Int(0, depth > 0 ? 13 : 7);
    switch (pick) {
      case 0: {
        K k = AnyValueKind();
        // The value is built before Declare, so it cannot mention the variable it initializes.
        std::string e = Expr(k, 2);
        Line(Declare(k) + " := " + e);
        return;
      }
      case 1: {
        K k = AnyValueKind();
        std::string e = Chance(2) ? " = " + Expr(k, 2) : "";
        Line(fmt::format("var {} {}{}", Declare(k), kNames[k], e));
        return;
      }
      case 2: case 3: {
        K k = AnyValueKind();
        auto vars = VarsOf(k, true);
        // Nothing of this kind can be written here, so another statement is drawn in its place.
        if (vars.empty()) return Statement(depth, in_loop);
        const Var* v = vars[size_t(Int(0, int(vars.size()) - 1))];
        if (IsNumeric(k) && !IsMat(k) && Chance(2)) {
          static const char* kOps[] = {"+=", "-=", "*="};
          // A float vector may take a scalar operand, as in vec3 *= float; the next line holds
          // integer vectors to their own type.
          K r = Chance(2) ? k : Scalar(k);
          if (IsIntVec(k) || IsUintVec(k)) r = k;
          Line(fmt::format("{} {} {}", v->name, kOps[Int(0, 2)], Expr(r, 2)));
        } else if ((k == F || k == I || k == U) && Chance(2)) {
          Line(v->name + (Chance(2) ? "++" : "--"));
        } else if (Comps(k) > 1 && Chance(2)) {
          // A swizzle target without repeated letters.
          std::string sw = std::string("xyzw").substr(0, size_t(Comps(k))).substr(size_t(Int(0, 1)));
          // The target is the vector's letters with the first one kept or dropped. A vec3 gives
          // "xyz" or "yz", which need a vec3 or vec2 on the right.
          K part = IsFloatVec(k) ? FloatVec(int(sw.size())) : IsIntVec(k) ? IntVec(int(sw.size())) : UintVec(int(sw.size()));
          // Dropping the first letter of a vec2 leaves "y", and the helpers above have no
          // one-component vector, so the element type is used.
          if (sw.size() == 1) part = Scalar(k);
          Line(fmt::format("{}.{} = {}", v->name, sw, Expr(part, 2)));
        } else {
          Line(fmt::format("{} = {}", v->name, Expr(k, 2)));
        }
        return;
      }
      case 4: {
        // The three elements are built before the array is declared, while the later element store
        // may read the new array.
        std::string a = Expr(F, 1), b = Expr(F, 1), c = Expr(F, 1);
        std::string lit = Chance(2) ? fmt::format("[3]float{{{}, {}, {}}}", a, b, c)
                                    : fmt::format("[...]float{{{}, {}, {}}}", a, b, c);
        std::string name = Declare(F, 3);
        Line(fmt::format("{} := {}", name, lit));
        std::string e = Expr(F, 1);
        Line(fmt::format("{}[{}] = {}", name, Int(0, 2), e));
        return;
      }
      case 5: {
        // A call of a function with out-parameters spreads over new names.
        for (const Func& f : funcs_) {
          if (f.results.size() < 2) continue;
          std::string names, args;
          // Arguments are built before the result names are declared, so the call cannot read its
          // own results.
          for (size_t i = 0; i < f.params.size(); ++i) args += (i ? ", " : "") + Expr(f.params[i], 1);
          for (size_t i = 0; i < f.results.size(); ++i) names += (i ? ", " : "") + Declare(f.results[i]);
          Line(fmt::format("{} := {}({})", names, f.name, args));
          return;
        }
        return Statement(depth, in_loop);
      }
      case 6:
        // Outside a loop break and continue are errors, so another statement is drawn.
        if (in_loop) {
          Line(fmt::format("if {} {{", Expr(B, 1)));
          Line(Chance(2) ? "\tbreak" : "\tcontinue");
          Line("}");
          return;
        }
        return Statement(depth, in_loop);
      case 7: {
        auto vars = VarsOf(V4, true);
        Line(fmt::format("{} = {}", vars.empty() ? "_" : vars[0]->name, Expr(V4, 2)));
        return;
      }
      case 8: case 9: {
        // An if, sometimes with an init and an else.
        if (Chance(2)) {
          // Built before the scope opens, because the init cannot read the variable it declares.
          std::string init = Expr(I, 1);
          OpenScope();
          std::string j = Declare(I);
          scopes_.back().back().assignable = false;
          Line(fmt::format("if {} := {}; {} > 2 {{", j, init, j));
          *scopes_.back().back().used = true;
        } else {
          // An empty scope keeps both forms alike, so the single pop after the closing brace fits
          // either.
          OpenScope();
          Line(fmt::format("if {} {{", Expr(B, 2)));
        }
        Block(depth - 1, in_loop);
        if (Chance(2)) {
          Line("} else {");
          Block(depth - 1, in_loop);
        }
        Line("}");
        // Popped without CloseScope, whose reads would land after the brace, where the name no
        // longer exists.
        scopes_.pop_back();
        return;
      }
      case 10: {
        OpenScope();
        std::string c = Declare(I);
        // The body may read the counter but not write it, so the post statement alone advances it
        // and each loop ends.
        scopes_.back().back().assignable = false;
        *scopes_.back().back().used = true;
        static const char* kPosts[] = {"{0}++", "{0} += 2", "{0} = {0} + 1"};
        std::string post = fmt::format(fmt::runtime(kPosts[Int(0, 2)]), c);
        // The limit is a literal from 1 to 5. With limit 5 and step 2 the counter takes 0, 2 and
        // 4.
        Line(fmt::format("for {0} := 0; {0} < {1}; {2} {{", c, Int(1, 5), post));
        Block(depth - 1, true);
        Line("}");
        scopes_.pop_back();
        return;
      }
      case 11: {
        OpenScope();
        std::string c = Declare(I);
        scopes_.back().back().assignable = false;
        if (Chance(2)) {
          Line(fmt::format("for {} := range {} {{", c, Int(0, 4)));
          ++indent_;
          // A range variable that is never read is an error, so this read is written first
          // whatever the body does.
          Line(fmt::format("_ = {}", c));
          --indent_;
        } else {
          std::string e = Declare(F);
          scopes_.back().back().assignable = false;
          Line(fmt::format("for {}, {} := range UF {{", c, e));
          ++indent_;
          Line(fmt::format("_, _ = {}, {}", c, e));
          --indent_;
        }
        Block(depth - 1, true);
        Line("}");
        scopes_.pop_back();
        return;
      }
      default:
        Line("{");
        Block(depth - 1, in_loop);
        Line("}");
        return;
    }
  }

  void Block(int depth, bool in_loop) {
    ++indent_;
    OpenScope();
    Statements(depth, in_loop);
    // Must come before the indent drops, so that the added reads line up with the block's
    // statements.
    CloseScope();
    --indent_;
  }

  void Params(const std::vector<K>& params) {
    // This scope stays open for the whole body; Function and Fragment pop it after the return.
    OpenScope();
    for (size_t i = 0; i < params.size(); ++i) {
      std::string name = Declare(params[i]);
      *scopes_.back().back().used = true;  // parameters are never reported
      out_ += (i ? ", " : "") + name + " " + kNames[params[i]];
    }
  }

  void Function(int i) {
    Func f;
    f.name = fmt::format("fn{}", i);
    int np = Int(0, 3);
    for (int k = 0; k < np; ++k) f.params.push_back(AnyValueKind());
    int nr = Int(1, 3);
    for (int k = 0; k < nr; ++k) f.results.push_back(AnyValueKind());
    out_ += "func " + f.name + "(";
    Params(f.params);
    if (nr == 1) {
      out_ += fmt::format(") {} {{\n", kNames[f.results[0]]);
    } else {
      out_ += ") (";
      for (int k = 0; k < nr; ++k) out_ += (k ? ", " : "") + std::string(kNames[f.results[size_t(k)]]);
      out_ += ") {\n";
    }
    ++indent_;
    OpenScope();
    Statements(2, false);
    std::string ret;
    // Built while the body's scope is open, so results can read its locals and mark them read.
    for (int k = 0; k < nr; ++k) ret += (k ? ", " : "") + Expr(f.results[size_t(k)], 2);
    // Writes the remaining reads ahead of the return, which has to be the last line of the body.
    CloseScope();
    Line("return " + ret);
    --indent_;
    scopes_.pop_back();
    out_ += "}\n\n";
    // Registered only once complete, so a function can call earlier ones but not itself, and no
    // recursion arises.
    funcs_.push_back(f);
  }

  void Fragment() {
    out_ += "func Fragment(";
    Params({V4, V2});
    out_ += ") vec4 {\n";
    ++indent_;
    OpenScope();
    // Built before the colour variable exists. That variable is then the first in its scope, which
    // is why front() below finds it, and its flag is set because the return reads it.
    std::string first = Expr(V4, 2);
    std::string color = Declare(V4);
    Line(color + " := " + first);
    Statements(3, false);
    *scopes_.back().front().used = true;
    std::string ret = Expr(V4, 1);
    CloseScope();
    Line(fmt::format("return {} + {}", color, ret));
    --indent_;
    scopes_.pop_back();
    out_ += "}\n";
  }

  std::mt19937_64 rng_;
  std::string out_;
  int indent_ = 0;
  int next_var_ = 0;
  std::vector<Var> uniforms_;
  std::vector<std::vector<Var>> scopes_;
  // Owns the read flags until the generator is destroyed, so pointers held by Vars stay valid
  // after their scope is popped.
  std::vector<std::unique_ptr<bool>> used_;
  std::vector<Func> funcs_;
};

}  // namespace

// The engine's sequence is fixed by the seed, but the distribution's algorithm and the order in
// which call arguments are evaluated are left to the toolchain, so a seed stands for one program
// within a given build.
std::string RandomProgram(uint64_t seed) { return Gen(seed).Program(); }

}  // namespace vesk::shader::testing
