// The pass after every source statement: marks unsigned values, so integer
// constants in unsigned contexts become uint, and checks constant ranges.
#include <fmt/format.h>

#include <functional>
#include <stdexcept>

#include "framework/internal/shader/compile_state.h"
#include "framework/internal/shaderir/typing.h"

namespace vesk::shader {

namespace {

using shaderir::BasicType;
using shaderir::Expr;

// Answers the type queries of shaderir::TypeOf for code inside one block: locals come from the
// chain of enclosing blocks, uniforms and function results from the compile state. It keeps raw
// pointers to both, so they must outlive it.
class blockEnv : public shaderir::TypeEnv {
 public:
  blockEnv(const compileState* cs, const block* b) : cs_(cs), b_(b) {}

  Type LocalType(int k) const override {
    // Locals are numbered from the outermost block inwards, so the chain is gathered inside out
    // and walked in reverse. With 2 variables in the outer block and 3 in the inner one, k = 3
    // becomes 3 - 2 = 1, the inner block's second variable.
    std::vector<const block*> chain;
    for (const block* x = b_; x; x = x->outer) chain.push_back(x);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      int n = int((*it)->vars.size());
      if (k < n) return (*it)->vars[size_t(k)].typ;
      k -= n;
    }
    return Type{};
  }
  Type UniformType(int k) const override { return cs_->ir->Uniforms.at(size_t(k)); }
  Type FuncReturn(int k) const override { return cs_->funcs.at(size_t(k)).ir.Return; }
  const compileState* cs() const { return cs_; }

 private:
  const compileState* cs_;
  const block* b_;
};

// Passes a wanted scalar type down the tree and sets Unsigned on the way back up. A node that
// already has a type is marked with that type through own; siblings that must agree go through
// operands.
class unsignedMarker {
 public:
  explicit unsignedMarker(const blockEnv* env) : env_(env) {}

  void mark(Expr& e, BasicType want) {
    switch (e.Type) {
      case shaderir::ExprConst:
        // Only integer constants can take the flag, and one already set stays set whatever the
        // context wants.
        if (!e.Unsigned) e.Unsigned = want == shaderir::Uint && e.Const && e.Const->Kind() == shaderir::ConstKind::kInt;
        return;
      case shaderir::ExprUnary: mark(e.Exprs.at(0), e.Op == shaderir::OpNot ? shaderir::Bool : want); break;
      case shaderir::ExprBinary:
        if (e.Op == shaderir::OpShl || e.Op == shaderir::OpShr) {
          operands({&e.Exprs.at(0)}, want);
          // A shift count does not have to match the shifted value, so a loose count becomes int:
          // in `u << 1` with a uint u, the 1 stays signed.
          operands({&e.Exprs.at(1)}, shaderir::Int);
        } else {
          operands({&e.Exprs.at(0), &e.Exprs.at(1)}, want);
        }
        break;
      case shaderir::ExprSelect:
        mark(e.Exprs.at(0), shaderir::Bool);
        operands({&e.Exprs.at(1), &e.Exprs.at(2)}, want);
        break;
      case shaderir::ExprCall: call(e); break;
      case shaderir::ExprField: own(e.Exprs.at(0)); break;
      case shaderir::ExprIndex:
        own(e.Exprs.at(0));
        mark(e.Exprs.at(1), shaderir::Int);
        break;
      default: break;
    }
    // This has to follow the children, whose constants need their marks before the type of the
    // parent is asked for.
    e.Unsigned = Scalar(e) == shaderir::Uint;
  }

  void own(Expr& e) { mark(e, Scalar(e)); }

  // The first operand with a type of its own overrides want for all the loose ones. In `1 + u`
  // with a uint u, u decides and the 1 becomes unsigned; in `1 + 2` both are loose, so the outer
  // want stands.
  void operands(const std::vector<Expr*>& list, BasicType want) {
    for (Expr* e : list) {
      if (!Loose(*e)) {
        want = Scalar(*e);
        break;
      }
    }
    for (Expr* e : list) {
      if (Loose(*e)) mark(*e, want);
      else own(*e);
    }
  }

  void call(Expr& e) {
    const Expr& callee = e.Exprs.at(0);
    if (callee.Type == shaderir::ExprFunc) {
      const shaderir::Func& f = env_->cs()->funcs.at(size_t(callee.Index)).ir;
      for (size_t i = 1; i < e.Exprs.size(); ++i) {
        // Argument i belongs to parameter i - 1, because Exprs[0] is the callee. Arguments beyond
        // the in-parameters are marked by their own type.
        if (i - 1 < f.InParams.size()) mark(e.Exprs[i], f.InParams[i - 1].Scalar());
        else own(e.Exprs[i]);
      }
      return;
    }
    const std::string& name = callee.BuiltinFunc;
    BasicType want = shaderir::None;
    bool ctor = true;
    if (name == "uint" || name == "uvec2" || name == "uvec3" || name == "uvec4") want = shaderir::Uint;
    else if (name == "int" || name == "ivec2" || name == "ivec3" || name == "ivec4") want = shaderir::Int;
    else if (name == "float" || name == "vec2" || name == "vec3" || name == "vec4" || name == "mat2" ||
             name == "mat3" || name == "mat4")
      want = shaderir::Float;
    else if (name == "bool") want = shaderir::Bool;
    else ctor = false;
    std::vector<Expr*> args;
    for (size_t i = 1; i < e.Exprs.size(); ++i) args.push_back(&e.Exprs[i]);
    if (!ctor) {
      // Arguments of other built-ins settle on one type, with int as the fallback when all are
      // loose.
      operands(args, shaderir::Int);
      return;
    }
    // Constructor arguments are converted one by one and must not influence each other: in
    // `uvec2(f, 1)` the 1 takes uint from the constructor, not float from f.
    for (Expr* a : args) {
      if (Loose(*a)) mark(*a, want);
      else own(*a);
    }
  }

 private:
  static bool Loose(const Expr& e) { return (e.Type == shaderir::ExprConst && !e.Unsigned) || e.Untyped; }
  BasicType Scalar(const Expr& e) const { return shaderir::TypeOf(e, *env_).Scalar(); }

  const blockEnv* env_;
};

}  // namespace

// Marks all the statements first and checks ranges afterwards, because the limit a constant must
// meet depends on its Unsigned flag. Only expressions held directly by a statement are visited,
// not those in its nested blocks. A failed check does not stop the walk, so one call can report
// several constants.
bool compileState::typeConsts(Pos p, block* b, const Type& ret, std::vector<shaderir::Stmt>* stmts) {
  blockEnv env(this, b);
  unsignedMarker m(&env);
  auto scalar_of = [&](const Expr& e) {
    if (e.Type == shaderir::ExprBlank) return shaderir::None;
    return shaderir::TypeOf(e, env).Scalar();
  };
  for (shaderir::Stmt& s : *stmts) {
    switch (s.Type) {
      case shaderir::StmtExpr: m.mark(s.Exprs.at(0), scalar_of(s.Exprs.at(0))); break;
      case shaderir::StmtAssign: {
        BasicType w = scalar_of(s.Exprs.at(0));
        m.mark(s.Exprs.at(0), w);
        m.mark(s.Exprs.at(1), w);
        break;
      }
      case shaderir::StmtIf: m.mark(s.Exprs.at(0), shaderir::Bool); break;
      case shaderir::StmtFor:
        for (Expr& e : s.Exprs) m.mark(e, s.ForVarType.Scalar());
        break;
      case shaderir::StmtReturn:
        for (Expr& e : s.Exprs) m.mark(e, ret.Scalar());
        break;
      default: break;
    }
  }

  bool ok = true;
  std::function<void(const Expr&)> check = [&](const Expr& e) {
    if (e.Type == shaderir::ExprConst && e.Const && e.Const->Kind() == shaderir::ConstKind::kInt) {
      if (e.Unsigned) {
        auto [v, exact] = e.Const->Uint64Val();
        // Uint64Val is inexact for a negative value, so -1 fails the first test, while 4294967296
        // is exact and fails the second.
        if (!exact || v > 4294967295ULL) {
          addError(p, fmt::format("constant {} overflows uint", e.Const->String()));
          ok = false;
        }
      } else if (!checkIntConstRange(p, *e.Const)) {
        ok = false;
      }
    }
    for (const Expr& k : e.Exprs) check(k);
  };
  for (const shaderir::Stmt& s : *stmts) {
    for (const Expr& e : s.Exprs) check(e);
    if (s.Type != shaderir::StmtFor) continue;
    // The loop's start, end and step are kept outside Exprs, so the check above does not reach
    // them.
    if (s.ForVarType.Main == shaderir::Uint) {
      if (s.ForInit) ok &= checkUintConstRange(p, *s.ForInit);
      if (s.ForEnd) ok &= checkUintConstRange(p, *s.ForEnd);
      if (s.ForDelta) {
        shaderir::Const d = *s.ForDelta;
        // A uint loop may count down, so the size of the step is checked, not its sign: -1 is
        // tested as 1.
        if (d.Sign() < 0) d = shaderir::Const::UnaryOp("-", d, 0);
        ok &= checkUintConstRange(p, d);
      }
    } else {
      if (s.ForInit) ok &= checkIntConstRange(p, *s.ForInit);
      if (s.ForEnd) ok &= checkIntConstRange(p, *s.ForEnd);
      if (s.ForDelta) ok &= checkIntConstRange(p, *s.ForDelta);
    }
  }
  return ok;
}

}  // namespace vesk::shader
