// Statements, assignments and loops of function bodies.
#include <fmt/format.h>

#include <functional>
#include <set>

#include "framework/internal/shader/compile_state.h"

namespace vesk::shader {

namespace {

// Turns the statement nodes of a function body into shaderir statements. parseStmt picks a handler
// by node kind; the handler parses its expressions with parseExpr, checks types and builds the
// output. A result made by Ok carries the statements, while an empty result stands for failure and
// makes the callers give up too. Statements that an expression needs beforehand arrive beside it
// and must be placed ahead of the statement that uses it. Locals are numbered by their place in
// the vars lists of the enclosing blocks, so each push to such a list takes a number, and the
// order of pushes matters.
Type Basic(shaderir::BasicType b) { return Type{b, {}, 0}; }

shaderir::Expr Local(int index) {
  shaderir::Expr e;
  e.Type = shaderir::ExprLocal;
  e.Index = index;
  return e;
}

// Whether the expression reads a local numbered from lo up to, not including, hi.
bool readsLocal(const shaderir::Expr& e, int lo, int hi) {
  // The range is half open, so lo equal to hi matches nothing.
  if (e.Type == shaderir::ExprLocal && e.Index >= lo && e.Index < hi) return true;
  for (const shaderir::Expr& x : e.Exprs) {
    if (readsLocal(x, lo, hi)) return true;
  }
  return false;
}

shaderir::Expr ConstOf(shaderir::Const c) {
  shaderir::Expr e;
  e.Type = shaderir::ExprConst;
  e.Const = std::move(c);
  return e;
}

shaderir::Stmt Assign(shaderir::Expr target, shaderir::Expr value) {
  shaderir::Stmt s;
  s.Type = shaderir::StmtAssign;
  s.Exprs.push_back(std::move(target));
  s.Exprs.push_back(std::move(value));
  return s;
}

shaderir::Stmt Simple(shaderir::StmtType t) {
  shaderir::Stmt s;
  s.Type = t;
  return s;
}

shaderir::Stmt BlockStmt(std::shared_ptr<shaderir::Block> b) {
  shaderir::Stmt s;
  s.Type = shaderir::StmtBlock;
  s.Blocks.push_back(std::move(b));
  return s;
}

stmtResult Ok(std::vector<shaderir::Stmt> stmts = {}) {
  stmtResult r;
  r.stmts = std::move(stmts);
  r.ok = true;
  return r;
}

// Moves the statements over and empties the source, so appending the same list twice adds nothing
// the second time.
void Append(std::vector<shaderir::Stmt>* to, std::vector<shaderir::Stmt>& from) {
  for (auto& s : from) to->push_back(std::move(s));
  from.clear();
}

// Each character is searched for in the rest of the string after it. In "xyx" the first x is found
// again at position 2, so the answer is true; "xyz" gives false.
bool hasDuplicatedSwizzlingComponent(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s.find(s[i], i + 1) != std::string_view::npos) return true;
  return false;
}

// Gives the function of cs.funcs that the node calls by plain name, or null. A local variable or
// constant of that name hides the function, so those are looked up first. The result points into
// cs.funcs and is valid while that container is not changed.
const function* UserFunctionCalled(const compileState& cs, block* b, const Node* value) {
  if (value->kind != NodeKind::kCall || value->kids[0]->kind != NodeKind::kIdent) return nullptr;
  std::string_view name = value->kids[0]->text;
  if (name == "_" || b->findLocalVariable(name, false) || b->findConstant(name)) return nullptr;
  for (const function& f : cs.funcs)
    if (f.name == name) return &f;
  return nullptr;
}

// Rewrites a constant to the number kind of its target: 1 assigned to a Float becomes a float
// constant. Non-constants, and constants for other targets such as Bool, stay as they are.
void ConvertFor(const Type& t, shaderir::Expr* e) {
  if (!e->Const) return;
  if (t.Main == shaderir::Int || t.Main == shaderir::Uint) e->Const = e->Const->ToInt();
  else if (t.Main == shaderir::Float) e->Const = e->Const->ToFloat();
}

constexpr const char* kForFormat =
    "for-statement must follow this format: for (varname) := (expression); (varname) (op) (expression); (varname) "
    "(op) (constant) { ...";
constexpr const char* kRangeFormat =
    "range-statement must follow this format: for (varname) := range (constant integer or array) { ...";

}  // namespace

// The parameters in, out and ret describe the enclosing function. They are handed down through
// nested blocks, ifs and loops because a return statement can stand at any depth.
stmtResult compileState::parseStmt(block* b, const std::string& fname, const Node* s, const std::vector<variable>& in,
                                   const std::vector<variable>& out, const Type& ret) {
  switch (s->kind) {
    case NodeKind::kLabeledStmt:
      addError(s->kids[0]->pos, "labeled statement is not supported");
      return {};
    case NodeKind::kAssignStmt: {
      std::string_view tok = s->text;
      // The children hold both sides in one list: the first count nodes are the left side and the
      // rest are the right side.
      std::vector<const Node*> lhs(s->kids.begin(), s->kids.begin() + s->count);
      std::vector<const Node*> rhs(s->kids.begin() + s->count, s->kids.end());
      Pos first = lhs.empty() ? s->pos : lhs[0]->pos;
      if (tok == "=" || tok == ":=") {
        // Different counts are let through when the right side is one expression, since a call may
        // give several values, as in a, b = f(). Two targets with three expressions are refused
        // here; whether f really gives two values is checked in assign.
        if (lhs.size() != rhs.size() && rhs.size() != 1) {
          addError(first, "single-value context and multiple-value context cannot be mixed");
          return {};
        }
        return assign(b, fname, first, lhs, tok == ":=", rhs);
      }
      static const std::set<std::string_view> kOps = {"+=", "-=", "*=", "/=", "%=", "&=",
                                                      "|=", "^=", "<<=", ">>=", "&^="};
      if (!kOps.count(tok)) {
        addError(first, fmt::format("unexpected token: {}", tok));
        return {};
      }
      return parseOpAssign(b, fname, s);
    }
    case NodeKind::kIncDecStmt: return parseIncDec(b, fname, s);
    case NodeKind::kBranchStmt: {
      std::string_view kw = s->text;
      bool labeled = s->kid(0) != nullptr;
      if (kw == "break" || kw == "continue") {
        if (labeled) {
          addError(s->pos, fmt::format("{} with a label is not supported", kw));
          return {};
        }
        // Walks outward from the current block to the nearest enclosing one marked as a loop. The
        // mark is set by parseFor and parseForRange on the loop's scope block before the body is
        // parsed, so a break inside an if within the body still finds it.
        for (block* x = b; x; x = x->outer)
          if (x->loop) return Ok({Simple(kw == "break" ? shaderir::StmtBreak : shaderir::StmtContinue)});
        addError(s->pos, fmt::format("{} is not in a loop", kw));
        return {};
      }
      addError(s->pos, fmt::format("{} is not supported", kw));
      return {};
    }
    case NodeKind::kBlock: {
      bool ok = false;
      std::vector<const Node*> stmts(s->kids.begin(), s->kids.end());
      auto nb = parseBlock(b, fname, stmts, true, in, out, ret, &ok);
      if (!ok) return {};
      return Ok({BlockStmt(nb->ir)});
    }
    case NodeKind::kIfStmt: return parseIf(b, fname, s, in, out, ret);
    case NodeKind::kForStmt: return parseFor(b, fname, s, in, out, ret);
    case NodeKind::kRangeStmt: return parseForRange(b, fname, s, in, out, ret);
    case NodeKind::kDeclStmt: return parseDecl(b, fname, s->kids[0]);
    case NodeKind::kExprStmt: return parseExprStmt(b, fname, s);
    case NodeKind::kReturnStmt: return parseReturn(b, fname, s, in, out, ret);
    default:
      addError(s->pos, fmt::format("unexpected statement: {}", fs->Describe(s)));
      return {};
  }
}

stmtResult compileState::parseIf(block* b, const std::string& fname, const Node* s, const std::vector<variable>& in,
                                 const std::vector<variable>& out, const Type& ret) {
  // An if with an init is parsed in two passes. The first wraps init and the same if node in a new
  // block; the second meets that node again inside the block, and ifWithoutInit tells it to skip
  // the init. Without that mark the wrapping would repeat without end.
  if (s->kids[0] && ifWithoutInit != s) {
    // The init's variables belong to a block of their own around the if.
    const Node* saved = ifWithoutInit;
    ifWithoutInit = s;
    bool ok = false;
    auto nb = parseBlock(b, fname, {s->kids[0], s}, true, in, out, ret, &ok);
    // Restored before the failure test, so both ways out leave the mark as it was. Nested ifs with
    // inits set the same member while this one is being parsed.
    ifWithoutInit = saved;
    if (!ok) return {};
    return Ok({BlockStmt(nb->ir)});
  }
  const Node* cond = s->kids[1];
  exprResult c = parseExpr(b, fname, cond, true);
  if (!c.ok) return {};
  // A constant condition such as true may still have no type, so its constant kind is accepted in
  // place of the Bool type.
  bool is_bool = c.types.size() == 1 &&
                 (c.types[0].Main == shaderir::Bool ||
                  (c.types[0].Main == shaderir::None && c.exprs.size() == 1 && c.exprs[0].Const &&
                   c.exprs[0].Const->Kind() == shaderir::ConstKind::kBool));
  if (!is_bool) {
    std::string what;
    if (c.types.size() == 1) {
      what = typeString(c.types[0], c.exprs.size() == 1 ? c.exprs[0].Const : std::nullopt);
    } else {
      for (size_t i = 0; i < c.types.size(); ++i) what += (i ? ", " : "") + c.types[i].String();
    }
    addError(cond->pos, fmt::format("if-condition must be bool but: {}", what));
    return {};
  }
  shaderir::Stmt st;
  st.Type = shaderir::StmtIf;
  st.Exprs = std::move(c.exprs);
  bool ok = false;
  std::vector<const Node*> then_stmts(s->kids[2]->kids.begin(), s->kids[2]->kids.end());
  auto then_b = parseBlock(b, fname, then_stmts, true, in, out, ret, &ok);
  if (!ok) return {};
  // The order of Blocks has meaning: the then branch comes first and the else branch, if there is
  // one, second.
  st.Blocks.push_back(then_b->ir);
  // The statements of a plain else block go straight into the new block. An else-if becomes the
  // single statement of that block, so it comes back through parseIf, and variables of its own
  // init stay inside the else branch.
  if (const Node* e = s->kids[3]) {
    std::vector<const Node*> else_stmts;
    if (e->kind == NodeKind::kBlock) else_stmts.assign(e->kids.begin(), e->kids.end());
    else else_stmts.push_back(e);
    auto else_b = parseBlock(b, fname, else_stmts, true, in, out, ret, &ok);
    if (!ok) return {};
    st.Blocks.push_back(else_b->ir);
  }
  // Whatever the condition needs computed beforehand must run ahead of the if itself.
  std::vector<shaderir::Stmt> stmts = std::move(c.stmts);
  stmts.push_back(std::move(st));
  return Ok(std::move(stmts));
}

// Rewrites x op= y as x = x op y, so x += 2 becomes the assignment of x + 2 to x. The long type
// check decides which pairs of types may meet and converts constant right operands on the way.
stmtResult compileState::parseOpAssign(block* b, const std::string& fname, const Node* s) {
  std::string_view tok = s->text;
  // Here count is the number of left operands, so this demands exactly one operand on each side.
  if (s->count != 1 || s->kids.size() != 2) {
    addError(s->kids[0]->pos, "single-value context and multiple-value context cannot be mixed");
    return {};
  }
  const Node* lhs = s->kids[0];
  const Node* rhs = s->kids[1];
  exprResult r = parseExpr(b, fname, rhs, true);
  if (!r.ok) return {};
  if (r.exprs.size() != 1 || r.types.size() != 1) {
    addError(rhs->pos, fmt::format("the right-hand side of {} must be a single value", tok));
    return {};
  }
  exprResult l = parseExpr(b, fname, lhs, true);
  if (!l.ok) return {};
  if (l.exprs.size() != 1 || l.types.size() != 1) {
    addError(lhs->pos, fmt::format("the left-hand side of {} must be a single value", tok));
    return {};
  }
  if (!checkAssignmentTarget(lhs->pos, l.exprs[0])) return {};
  shaderir::Expr& rv = r.exprs[0];
  // Catches constant divisors only; a divisor known at run time passes.
  if ((tok == "/=" || tok == "%=") && isConstZero(rv.Const)) {
    addError(rhs->pos, "division by zero");
    return {};
  }
  // The types as parsed are kept here. Constants in rv are converted further down, but the checks
  // go on comparing these original types.
  const Type L = l.types[0];
  const Type R = r.types[0];
  shaderir::Op op;
  // A product with a matrix on either side gets its own operator, so both m *= 2.0 and v *= m use
  // OpMatrixMul, while v *= 2.0 uses OpMul.
  if (tok == "+=") op = shaderir::OpAdd;
  else if (tok == "-=") op = shaderir::OpSub;
  else if (tok == "*=") op = L.IsMatrix() || R.IsMatrix() ? shaderir::OpMatrixMul : shaderir::OpMul;
  else if (tok == "/=") op = shaderir::OpDiv;
  else if (tok == "%=") op = shaderir::OpRem;
  else if (tok == "&=") op = shaderir::OpAnd;
  else if (tok == "|=") op = shaderir::OpOr;
  else if (tok == "^=") op = shaderir::OpXor;
  else if (tok == "<<=") op = shaderir::OpShl;
  else if (tok == ">>=") op = shaderir::OpShr;
  else op = shaderir::OpAndNot;
  // Shifts are told apart from the other bit operators because their right operand is a count,
  // which may differ from the left one in signedness.
  bool shift = tok == "<<=" || tok == ">>=";
  bool bitop = shift || tok == "&=" || tok == "|=" || tok == "^=" || tok == "&^=";
  Pos at = lhs->pos;
  auto not_defined = [&](const Type& t) {
    addError(at, fmt::format("invalid operation: operator {} not defined on {}", tok, t.String()));
    return stmtResult{};
  };
  auto mismatched = [&] {
    addError(at, fmt::format("invalid operation: mismatched types {} and {}", L.String(), typeString(R, rv.Const)));
    return stmtResult{};
  };
  bool r_const_untyped = rv.Const && R.Main == shaderir::None;
  // With equal types only numeric ones go on. Matrices may be added, subtracted and multiplied
  // with their own type but not divided, and the bit operators need integers. The remainder
  // operator is judged further down, after all the type branches.
  if (L.Main == R.Main) {
    if (!(L.Main == shaderir::Float || L.IsInteger() || L.IsFloatVector() || L.IsMatrix())) return not_defined(L);
    if (op == shaderir::OpDiv && R.IsMatrix()) {
      addError(at, fmt::format("invalid operation: operator / not defined on {}", R.String()));
      return {};
    }
    if (bitop) {
      if (!L.IsInteger()) return not_defined(L);
      if (!R.IsInteger()) return not_defined(R);
    }
    if ((L.Main == shaderir::Int || L.Main == shaderir::Uint) && rv.Const && !forceToInt(s, &rv)) return {};
  } else if (L.Main == shaderir::Int || L.IsIntVector()) {
    // The types differ in this branch, so an Int on the right means that the left side is an int
    // vector, as in iv *= i. A Uint is accepted as a shift count and for nothing else.
    if (R.Main == shaderir::Int || (shift && R.Main == shaderir::Uint)) {
    } else if (R.Main == shaderir::None && rv.Const) {
      if (!forceToInt(s, &rv)) return {};
    } else {
      return mismatched();
    }
  } else if (L.Main == shaderir::Float) {
    if (bitop) return not_defined(L);
    // The right side is not a Float here, so what remains acceptable is an untyped constant that
    // fits one: f += 1 is stored with a float constant. A vector on the right is refused, since
    // the result could not go back into f.
    if (!(r_const_untyped && canTruncateToFloat(*rv.Const))) return mismatched();
    rv.Const = rv.Const->ToFloat();
  } else if (L.IsFloatVector() || L.IsMatrix()) {
    if (bitop) return not_defined(L);
    // The untyped test comes first because it also proves that rv.Const holds a value before it is
    // dereferenced.
    bool r_float = R.Main == shaderir::Float || (r_const_untyped && canTruncateToFloat(*rv.Const));
    // A scalar may multiply or divide a matrix, and the second rule allows a vector times a square
    // matrix of its own size, so a Vec2 takes a Mat2 but not a Mat3. The last rule lets a float
    // vector take a scalar with the other arithmetic operators too. Hence v += 1.0 passes, while m
    // += 1.0 fits none of the three and is reported as mismatched.
    bool a = (op == shaderir::OpMatrixMul || op == shaderir::OpDiv) && r_float;
    bool vm = op == shaderir::OpMatrixMul &&
              ((L.Main == shaderir::Vec2 && R.Main == shaderir::Mat2) ||
               (L.Main == shaderir::Vec3 && R.Main == shaderir::Mat3) ||
               (L.Main == shaderir::Vec4 && R.Main == shaderir::Mat4));
    bool c = (op == shaderir::OpMul || op == shaderir::OpMatrixMul || L.IsFloatVector()) && r_float;
    if (!(a || vm || c)) return mismatched();
    if ((a || c) && rv.Const) rv.Const = rv.Const->ToFloat();
  } else if (L.Main == shaderir::Uint || L.IsUintVector()) {
    if (R.Main == shaderir::Uint || (shift && R.Main == shaderir::Int) || rv.Untyped) {
    } else if (R.Main == shaderir::None && rv.Const) {
      if (!forceToInt(s, &rv)) return {};
    } else {
      return mismatched();
    }
  } else {
    return mismatched();
  }
  // Float operands with equal types have come through the branches above, so the remainder
  // operator is stopped here for everything but integers.
  if (op == shaderir::OpRem && !L.IsInteger()) {
    addError(at, fmt::format("invalid operation: operator % not defined on {}", L.String()));
    return {};
  }
  // A count known now can be checked now; a non-constant count passes without a check.
  if (shift && rv.Const && !shiftCount(at, tok, *rv.Const)) return {};
  // Statements of the right operand run before those of the left, in the same order as the two
  // were parsed.
  std::vector<shaderir::Stmt> stmts = std::move(r.stmts);
  Append(&stmts, l.stmts);
  shaderir::Expr bin;
  bin.Type = shaderir::ExprBinary;
  bin.Op = op;
  // The target is copied into the operation first and moved into the assignment afterwards. Moving
  // it earlier would leave the operation with an emptied operand.
  bin.Exprs.push_back(l.exprs[0]);
  bin.Exprs.push_back(std::move(rv));
  stmts.push_back(Assign(std::move(l.exprs[0]), std::move(bin)));
  return Ok(std::move(stmts));
}

// Rewrites x++ as x = x + 1 and x-- as x = x - 1. The step is an integer constant for integer
// types and 1.0 for floats and float vectors; other types, matrices among them, are refused.
stmtResult compileState::parseIncDec(block* b, const std::string& fname, const Node* s) {
  std::string_view tok = s->text;
  const Node* x = s->kids[0];
  exprResult v = parseExpr(b, fname, x, true);
  if (!v.ok) return {};
  if (v.exprs.size() != 1 || v.types.size() != 1) {
    addError(x->pos, fmt::format("the operand of {} must be a single value", tok));
    return {};
  }
  if (!checkAssignmentTarget(x->pos, v.exprs[0])) return {};
  const Type& t = v.types[0];
  shaderir::Const step;
  if (t.IsInteger()) {
    step = shaderir::Const::MakeInt64(1);
  } else if (t.Main == shaderir::Float || t.IsFloatVector()) {
    step = shaderir::Const::MakeFloat64(1.0);
  } else {
    addError(x->pos, fmt::format("invalid operation {} (non-numeric type {})", tok, t.String()));
    return {};
  }
  shaderir::Expr bin;
  bin.Type = shaderir::ExprBinary;
  bin.Op = tok == "++" ? shaderir::OpAdd : shaderir::OpSub;
  bin.Exprs.push_back(v.exprs[0]);
  bin.Exprs.push_back(ConstOf(step));
  std::vector<shaderir::Stmt> stmts = std::move(v.stmts);
  stmts.push_back(Assign(std::move(v.exprs[0]), std::move(bin)));
  return Ok(std::move(stmts));
}

// Accepts a call standing alone. The expression is parsed in full first, which yields its
// statements and reports its errors; after that the kind of callee decides whether the call may
// stand as a statement.
stmtResult compileState::parseExprStmt(block* b, const std::string& fname, const Node* s) {
  const Node* x = s->kids[0];
  if (x->kind != NodeKind::kCall) {
    addError(x->pos, "the statement is evaluated but not used");
    return {};
  }
  exprResult r = parseExpr(b, fname, x, true);
  if (!r.ok) return {};
  shaderir::Expr callee;
  std::vector<compileError> saved = errs;
  if (!parseCallee(b, x->kids[0], &callee)) {
    errs = std::move(saved);
    return {};
  }
  // The result of a builtin would simply be lost, so such calls are refused, with discard as the
  // one exception.
  if (callee.Type == shaderir::ExprBuiltin && callee.BuiltinFunc != "discard") {
    addError(x->pos, "the statement is evaluated but not used");
    return {};
  }
  std::vector<shaderir::Stmt> stmts = std::move(r.stmts);
  // Expressions still in the form of a call need a statement of their own to be carried out. Any
  // other value is dropped, and what it needed is already in r.stmts.
  for (auto& e : r.exprs) {
    if (e.Type != shaderir::ExprCall) continue;
    shaderir::Stmt st;
    st.Type = shaderir::StmtExpr;
    st.Exprs.push_back(std::move(e));
    stmts.push_back(std::move(st));
  }
  return Ok(std::move(stmts));
}

namespace {

// Chooses where a wrong count is shown. With too few values it is the last expression, and with
// too many it is the first one beyond the expected number: for return a, b, c with two expected,
// the position of c. A single call giving too many values is pointed at itself, since index 2
// would lie outside a list of one.
Pos returnCountErrorPos(const Node* s, int found, int expected) {
  int r = int(s->kids.size());
  if (r == 0) return s->pos;
  if (expected >= found || expected >= r) return s->kids.back()->pos;
  return s->kids[size_t(expected)]->pos;
}

}  // namespace

// Results travel in one of two ways. Without out-parameters the value sits in the return statement
// itself; with them each value is stored in its out-parameter's local, and a return without a
// value follows.
stmtResult compileState::parseReturn(block* b, const std::string& fname, const Node* s,
                                     const std::vector<variable>& in, const std::vector<variable>& out,
                                     const Type& ret) {
  int P = int(out.size());
  int R = int(s->kids.size());
  // P counts the out-parameters, R the expressions written and N the values expected. A function
  // with no out-parameters but a return type expects one value, so P is 0 and N is 1.
  int N = P == 0 && ret.Main != shaderir::None ? 1 : P;
  auto count_error = [&](int found) {
    addError(returnCountErrorPos(s, found, N),
             fmt::format("the number of returning variables must be {} but {}", N, found));
    return stmtResult{};
  };
  // A single expression goes on even when P is larger, since it may be a call giving several
  // values. A return with nothing after it is accepted for out-parameters when the first one has a
  // name; the case without out-parameters is settled near the end.
  bool go_on = R == P || R == 1 || (R == 0 && P > 0 && !out[0].name.empty());
  if (!go_on) return count_error(R);
  std::vector<shaderir::Stmt> stmts;
  std::vector<shaderir::Expr> values;
  std::vector<Type> types;
  std::vector<Pos> poss;
  for (const Node* x : s->kids) {
    exprResult r = parseExpr(b, fname, x, true);
    if (!r.ok) return {};
    Append(&stmts, r.stmts);
    int j = int(r.exprs.size());
    // An expression giving several values must be the only one, so return f(), x fails when f
    // gives two.
    if (j >= 2 && (R > 1 || P == 1)) {
      addError(x->pos, "single-value context and multiple-value context cannot be mixed");
      return {};
    }
    if (P >= 2 && R == 1 && j == 1) return count_error(1);
    if (P >= 2 && R == 1 && j >= 2 && j != P) return count_error(j);
    for (int k = 0; k < j; ++k) {
      values.push_back(std::move(r.exprs[size_t(k)]));
      types.push_back(r.types[size_t(k)]);
      poss.push_back(x->pos);
    }
  }
  if (R > 0) {
    // When no result is expected, the expressions are counted and not their values. Otherwise
    // return g() with a g that gives nothing would count zero values and pass.
    int count = N == 0 ? R : int(values.size());
    if (count != N) return count_error(count);
  }
  // Results are stored one out-parameter after another, so a later result that
  // reads an out-parameter stored before it (return b, a) is taken into a
  // temporary first: every result is the value it had at the return.
  std::vector<shaderir::Stmt> taken;
  std::vector<shaderir::Stmt> stores;
  for (size_t i = 0; i < values.size(); ++i) {
    // The count check has made the number of values equal to N, so out[i] is in range whenever
    // there are out-parameters.
    const Type& want = P == 0 ? ret : out[i].typ;
    std::string desc = values.size() == 1 ? "return argument" : fmt::format("the {} return argument", ordinal(int(i) + 1));
    shaderir::Expr& v = values[i];
    auto bad = [&] {
      addError(poss[i], fmt::format("cannot use type {} as type {} in {}", typeString(types[i], v.Const), want.String(),
                                    desc));
      return stmtResult{};
    };
    // Constants are fitted to the wanted type before the general check, and types[i] is changed
    // along with them. An untyped 1 returned as a Float thus reaches canAssign as a float constant
    // of type Float.
    if (v.Const) {
      if (want.Main == shaderir::Bool) {
        if (v.Const->Kind() != shaderir::ConstKind::kBool) return bad();
        types[i] = Basic(shaderir::Bool);
      } else if (want.Main == shaderir::Int || want.Main == shaderir::Uint) {
        if (!canTruncateToInteger(*v.Const)) return bad();
        v.Const = v.Const->ToInt();
        types[i] = Basic(want.Main);
      } else if (want.Main == shaderir::Float) {
        if (!canTruncateToFloat(*v.Const)) return bad();
        v.Const = v.Const->ToFloat();
        types[i] = Basic(shaderir::Float);
      }
    }
    if (!canAssign(want, types[i], v)) return bad();
    if (P == 0) {
      shaderir::Stmt st;
      st.Type = shaderir::StmtReturn;
      st.Exprs.push_back(std::move(v));
      stmts.push_back(std::move(st));
    } else {
      const int first = int(in.size());
      // The out-parameters are numbered right after the in-parameters. With one in-parameter and
      // out-parameters a and b as locals 1 and 2, return b, a goes like this: value 0 has an empty
      // range and is stored directly, while value 1 reads local 1, lies in the range from 1 up to
      // 2, and goes through a temporary.
      if (readsLocal(v, first, first + int(i))) {
        const int t = b->addTemporary(out[i].typ);
        taken.push_back(Assign(Local(t), std::move(v)));
        v = Local(t);
      }
      stores.push_back(Assign(Local(first + int(i)), std::move(v)));
    }
  }
  // The temporaries must be filled before the first store, because the stores overwrite the locals
  // they read.
  Append(&stmts, taken);
  Append(&stmts, stores);
  if (P == 0 && R == 0) {
    if (ret.Main != shaderir::None) {
      addError(s->pos, "cannot use a bare return in a function that returns a value");
      return {};
    }
    stmts.push_back(Simple(shaderir::StmtReturn));
  } else if (P > 0) {
    // The values are in the out-parameters by now, so the statement carries none. A bare return
    // with named results has no stores and consists of this statement alone.
    stmts.push_back(Simple(shaderir::StmtReturn));
  }
  return Ok(std::move(stmts));
}

// Follows fields and indexes down to the variable they start from, so a[1].x is judged by a.
// Writing to a part of a uniform is therefore refused just like writing to the whole.
bool compileState::checkAssignmentTarget(Pos p, const shaderir::Expr& e) {
  switch (e.Type) {
    case shaderir::ExprLocal: return true;
    case shaderir::ExprField:
      // A swizzle such as v.xx would give one component two values at once.
      if (e.Exprs[1].Type == shaderir::ExprSwizzle && hasDuplicatedSwizzlingComponent(e.Exprs[1].Swizzling)) {
        addError(p, fmt::format("cannot assign to a swizzling with a duplicated component: {}",
                                e.Exprs[1].SourceSwizzling()));
        return false;
      }
      return checkAssignmentTarget(p, e.Exprs[0]);
    case shaderir::ExprIndex: return checkAssignmentTarget(p, e.Exprs[0]);
    case shaderir::ExprUniform: addError(p, "a uniform variable cannot be assigned"); return false;
    case shaderir::ExprTexture: addError(p, "a texture variable cannot be assigned"); return false;
    case shaderir::ExprBuiltin:
    case shaderir::ExprFunc: addError(p, "a function cannot be assigned"); return false;
    case shaderir::ExprCall: addError(p, "a function call cannot be assigned"); return false;
    default: addError(p, "a non-variable expression cannot be assigned"); return false;
  }
}

// Handles = and := in two forms: as many expressions as targets, matched pairwise, or one
// expression whose several values are spread over the targets. For := each name is declared just
// before its own left side is parsed.
stmtResult compileState::assign(block* b, const std::string& fname, Pos p, const std::vector<const Node*>& lhs,
                                bool define, const std::vector<const Node*>& rhs) {
  std::set<std::string_view> seen;
  bool declared_new = false;
  // Declares left operand k of ":=" unless the current block already holds
  // its name; `type_of` gives the new variable's type when it is needed.
  auto declare = [&](const Node* l, const std::function<std::optional<Type>()>& type_of) -> bool {
    if (l->kind != NodeKind::kIdent) {
      addError(l->pos, "non-name on the left side of :=");
      return false;
    }
    std::string_view name = l->text;
    if (name != "_" && !seen.insert(name).second) {
      addError(l->pos, fmt::format("{} repeated on left side of :=", name));
      return false;
    }
    // Only the current block is searched. A name held by an outer block gets a new variable that
    // hides it, while one already in this block is reused and does not count as new.
    if (name != "_") {
      for (const variable& v : b->vars)
        if (v.name == name) return true;
      for (const constant& c : b->consts)
        if (c.name == name) return true;
    }
    // The type is worked out only when a variable is really added, so errors from type_of arise
    // for new names alone.
    std::optional<Type> t = type_of();
    if (!t) return false;
    if (!checkLocalVariableType(l->pos, *t)) return false;
    // A blank name takes a place in vars as well, but it is neither watched for use nor counted as
    // a new variable.
    b->vars.push_back({std::string(name), *t});
    if (name != "_") {
      // The key is the variable's place within this block's vars and not its local number, which
      // also counts the enclosing blocks.
      b->unusedVars[int(b->vars.size()) - 1] = l->pos;
      declared_new = true;
    }
    return true;
  };

  std::vector<shaderir::Stmt> stmts;
  if (lhs.size() == rhs.size()) {
    // Every right side is parsed before any name is declared. In an inner block, x := x + 1
    // therefore reads the outer x and not the variable it is about to create.
    std::vector<exprResult> rvs;
    for (const Node* r : rhs) {
      rvs.push_back(parseExpr(b, fname, r, true));
      if (!rvs.back().ok) return {};
    }
    size_t n = lhs.size();
    // Targets of a multiple assignment, each with the temporary that holds its value until all
    // right sides have been evaluated.
    std::vector<std::pair<shaderir::Expr, int>> later;
    for (size_t j = 0; j < n; ++j) {
      exprResult& rv = rvs[j];
      Append(&stmts, rv.stmts);
      if (define) {
        bool ok = declare(lhs[j], [&]() -> std::optional<Type> {
          std::vector<Type> candidates = rv.types;
          // For a call to a user function the types come from its signature, where out-parameters
          // and a direct return value are kept apart. Together they must amount to exactly one.
          if (const function* f = UserFunctionCalled(*this, b, rhs[j])) {
            candidates = f->ir.OutParams;
            if (f->ir.Return.Main != shaderir::None) candidates.push_back(f->ir.Return);
          }
          if (candidates.size() > 1) {
            addError(rhs[j]->pos, "single-value context and multiple-value context cannot be mixed");
            return std::nullopt;
          }
          if (candidates.empty()) {
            addError(rhs[j]->pos, "the right-hand side of := has no value");
            return std::nullopt;
          }
          Type t = candidates[0];
          if (t.Main == shaderir::None && !rv.exprs.empty() && rv.exprs[0].Const) t = toDefaultType(*rv.exprs[0].Const);
          return t;
        });
        if (!ok) return {};
      }
      if (rv.exprs.size() > 1) {
        addError(rhs[j]->pos, "single-value context and multiple-value context cannot be mixed");
        return {};
      }
      // This has to follow the declaration, or a name new in this statement would not be found or
      // would resolve to an outer variable.
      exprResult lv = parseExpr(b, fname, lhs[j], false);
      if (!lv.ok) return {};
      Append(&stmts, lv.stmts);
      if (lv.exprs.size() != rv.exprs.size()) {
        if (!rv.exprs.empty()) {
          addError(rhs[j]->pos, fmt::format("assignment mismatch: {} variables but the right-hand side has {} values",
                                            lv.exprs.size(), 1));
        } else {
          addError(rhs[j]->pos, "right-hand side (no value) used as value");
        }
        return {};
      }
      shaderir::Expr& left = lv.exprs[0];
      // The blank target must be tested first, as checkAssignmentTarget would refuse it.
      // Statements needed by the right side have been kept; only the store is left out.
      if (left.Type == shaderir::ExprBlank) continue;
      if (!checkAssignmentTarget(lhs[j]->pos, left)) return {};
      shaderir::Expr& right = rv.exprs[0];
      const Type& lt = lv.types[0];
      if (!canAssign(lt, rv.types[0], right)) {
        addError(lhs[j]->pos, fmt::format("cannot use type {} as type {} in assignment", typeString(rv.types[0], right.Const),
                                          lt.String()));
        return {};
      }
      ConvertFor(lt, &right);
      // A lone assignment needs no temporary, since no other target can be overwritten before its
      // value is read.
      if (n == 1) {
        stmts.push_back(Assign(std::move(left), std::move(right)));
        continue;
      }
      // An untyped constant was converted for its target above, so the
      // temporary holds the target's type: its default type could refuse a
      // value the target takes (4000000000 for a uint).
      Type tt = rv.types[0];
      if (tt.Main == shaderir::None && right.Const) tt = lt;
      // The new entry is the last local, so its number is the total count less one, taken right
      // after the push.
      b->vars.push_back({"", tt});
      int t = b->totalLocalVariableCount() - 1;
      stmts.push_back(Assign(Local(t), std::move(right)));
      later.push_back({std::move(left), t});
    }
    // For a, b = b, a the output is: first temporary from b, second from a, then a from the first
    // and b from the second. Storing a at once would lose the value b needs.
    for (auto& [left, t] : later) stmts.push_back(Assign(std::move(left), Local(t)));
  } else {
    exprResult rv = parseExpr(b, fname, rhs[0], true);
    if (!rv.ok) return {};
    // A call without results also ends here, as zero values cannot match the targets.
    if (rv.exprs.size() != lhs.size()) {
      addError(p, fmt::format("assignment mismatch: {} variables but {}", lhs.size(), rv.exprs.size()));
      return {};
    }
    Append(&stmts, rv.stmts);
    for (size_t i = 0; i < lhs.size(); ++i) {
      if (define) {
        bool ok = declare(lhs[i], [&]() -> std::optional<Type> {
          Type t = rv.types[i];
          if (t.Main == shaderir::None && rv.exprs[i].Const) t = toDefaultType(*rv.exprs[i].Const);
          return t;
        });
        if (!ok) return {};
      }
      exprResult lv = parseExpr(b, fname, lhs[i], false);
      if (!lv.ok) return {};
      Append(&stmts, lv.stmts);
      if (lv.exprs.size() != 1) {
        addError(p, fmt::format("unexpected count of expressions in lhs: {}", lv.exprs.size()));
        return {};
      }
      if (lv.types.size() != 1) {
        addError(p, fmt::format("unexpected count of types in lhs: {}", lv.types.size()));
        return {};
      }
      if (lv.exprs[0].Type == shaderir::ExprBlank) continue;
      if (!checkAssignmentTarget(lhs[i]->pos, lv.exprs[0])) return {};
      if (!canAssign(lv.types[0], rv.types[i], rv.exprs[i])) {
        addError(lhs[i]->pos, fmt::format("cannot use type {} as type {} in assignment", rv.types[i].String(),
                                          lv.types[0].String()));
        return {};
      }
      stmts.push_back(Assign(std::move(lv.exprs[0]), rv.exprs[i]));
    }
  }
  // Covers x := 2 where this block already has x, and also a left side made up of blanks.
  if (define && !declared_new) {
    addError(p, "no new variables on left side of :=");
    return {};
  }
  return Ok(std::move(stmts));
}

namespace {

// Takes off the layers of a loop body that hold nothing but one nested
// block statement. A layer that declares locals of its own stays, or its
// declarations would vanish while statements inside still use their numbers.
std::shared_ptr<shaderir::Block> Unwrap(std::shared_ptr<shaderir::Block> b) {
  // Both loop parsers hand the body node to parseBlock as a single statement, which gives a block
  // around a block. This takes that outer layer off and goes on while the next one has the same
  // shape.
  while (b->Stmts.size() == 1 && b->Stmts[0].Type == shaderir::StmtBlock && b->LocalVars.empty())
    b = b->Stmts[0].Blocks[0];
  return b;
}

bool IsCounter(const shaderir::Expr& e, int counter) { return e.Type == shaderir::ExprLocal && e.Index == counter; }

}  // namespace

// Reduces a three-part loop to a counter, a start value, an end value, a comparison and a constant
// step. Each part is parsed as ordinary code first, and then the shape of the result is checked.
// For i := 0; i < 10; i++ gives start 0, end 10, OpLess and step 1.
stmtResult compileState::parseFor(block* b, const std::string& fname, const Node* s, const std::vector<variable>& in,
                                  const std::vector<variable>& out, const Type& ret) {
  const Node* init = s->kids[0];
  const Node* cond = s->kids[1];
  const Node* post = s->kids[2];
  const Node* body = s->kids[3];
  if (!init || !cond || !post) {
    addError(s->pos, kForFormat);
    return {};
  }
  bool ok = false;
  auto scope = parseBlock(b, fname, {init}, false, in, out, ret, &ok);
  if (!ok) return {};
  // Set before the body is parsed, because break and continue look for this mark on the enclosing
  // blocks.
  scope->loop = true;
  const auto& init_stmts = scope->ir->Stmts;
  // The init must produce one store into one newly declared local. Plain i = 0 fails because the
  // scope has no variable of its own, and i, j := 0, 1 fails because it makes several statements
  // and variables.
  if (init_stmts.size() != 1 || init_stmts[0].Type != shaderir::StmtAssign ||
      init_stmts[0].Exprs[0].Type != shaderir::ExprLocal || scope->vars.size() != 1) {
    addError(init->pos, kForFormat);
    return {};
  }
  int counter = init_stmts[0].Exprs[0].Index;
  Type counter_type = scope->vars[0].typ;
  shaderir::Expr init_expr = init_stmts[0].Exprs[1];

  exprResult c = parseExpr(scope.get(), fname, cond, true);
  if (!c.ok) return {};
  if (c.exprs.size() != 1) {
    addError(cond->pos, kForFormat);
    return {};
  }
  if (c.types.size() != 1 || c.types[0].Main != shaderir::Bool) {
    addError(cond->pos, "for-statement's condition must be bool");
    return {};
  }
  // The loop statement keeps just the operator and the end value of the condition, so there is no
  // place for statements that the condition would need beforehand.
  if (!c.stmts.empty() || c.exprs[0].Type != shaderir::ExprBinary) {
    addError(cond->pos, kForFormat);
    return {};
  }
  const shaderir::Expr& ce = c.exprs[0];
  switch (ce.Op) {
    case shaderir::OpLess: case shaderir::OpLessEqual: case shaderir::OpGreater: case shaderir::OpGreaterEqual:
    case shaderir::OpEqual: case shaderir::OpNotEqual: break;
    default:
      addError(cond->pos, "for-statement's condition must have one of these operators: <, <=, >, >=, ==, !=");
      return {};
  }
  // The counter must be on the left: i < 10 is accepted and 10 > i is not.
  if (!IsCounter(ce.Exprs[0], counter)) {
    addError(cond->pos, kForFormat);
    return {};
  }
  // This is a copy, so moving it into the loop statement later leaves the condition intact; its
  // operator is still read through ce after that.
  shaderir::Expr end_expr = ce.Exprs[1];

  // Both i++ and i += 1 come back from parseStmt as an assignment of counter plus constant, so one
  // check of the result covers the two spellings.
  stmtResult ps = parseStmt(scope.get(), fname, post, in, out, ret);
  if (!ps.ok) return {};
  if (ps.stmts.size() != 1 || ps.stmts[0].Type != shaderir::StmtAssign || !IsCounter(ps.stmts[0].Exprs[0], counter)) {
    addError(post->pos, kForFormat);
    return {};
  }
  const shaderir::Expr& pv = ps.stmts[0].Exprs[1];
  if (pv.Type != shaderir::ExprBinary || !IsCounter(pv.Exprs[0], counter) || !pv.Exprs[1].Const) {
    addError(post->pos, kForFormat);
    return {};
  }
  shaderir::Const delta;
  // The step is stored as something to add, so a subtraction is negated: i -= 2 gives -2 and i--
  // gives -1.
  if (pv.Op == shaderir::OpAdd) {
    delta = *pv.Exprs[1].Const;
  } else if (pv.Op == shaderir::OpSub) {
    delta = shaderir::Const::UnaryOp("-", *pv.Exprs[1].Const, 0);
  } else {
    addError(post->pos, "for-statement's post statement must have one of these operators: +=, -=, ++, --");
    return {};
  }

  auto body_b = parseBlock(scope.get(), fname, {body}, true, in, out, ret, &ok);
  if (!ok) return {};
  // The scope block is not part of the output, so b takes a nameless entry that declares the
  // counter under the number it already has. This must wait until the body is parsed: an earlier
  // entry would be counted along with the scope's own variable and shift the numbers given to
  // locals in the body.
  b->vars.push_back({"", counter_type, true});

  shaderir::Stmt st;
  st.Type = shaderir::StmtFor;
  // The constant forms are filled in when the bounds are constants and stay empty otherwise. They
  // must be read before the expressions are moved away; Exprs holds both bounds either way.
  st.ForInit = init_expr.Type == shaderir::ExprConst ? init_expr.Const : std::nullopt;
  st.ForEnd = end_expr.Type == shaderir::ExprConst ? end_expr.Const : std::nullopt;
  st.Exprs.push_back(std::move(init_expr));
  st.Exprs.push_back(std::move(end_expr));
  st.Blocks.push_back(Unwrap(body_b->ir));
  st.ForVarType = counter_type;
  st.ForVarIndex = counter;
  st.ForOp = ce.Op;
  st.ForDelta = delta;
  return Ok({std::move(st)});
}

// Turns a range into a loop that counts from 0 by 1 while the counter is less than the end. The
// end is a constant where it is known, and otherwise a local filled just before the loop.
stmtResult compileState::parseForRange(block* b, const std::string& fname, const Node* s,
                                       const std::vector<variable>& in, const std::vector<variable>& out,
                                       const Type& ret) {
  const Node* key = s->kids[0];
  const Node* value = s->kids[1];
  const Node* x = s->kids[2];
  const Node* body = s->kids[3];
  // The range expression is parsed in the outer block, before the loop's variables exist, so for x
  // := range x reads the outer x.
  exprResult xr = parseExpr(b, fname, x, true);
  if (!xr.ok) return {};
  if (xr.exprs.size() != 1 || xr.types.size() != 1) {
    addError(x->pos, kRangeFormat);
    return {};
  }
  if (!xr.stmts.empty()) {
    addError(x->pos, "a range expression must be a constant or a variable");
    return {};
  }
  shaderir::Expr& xe = xr.exprs[0];
  Type xt = xr.types[0];
  // An untyped constant, as in range 10, takes its default type and then goes the same way as a
  // typed one.
  if (xt.Equal(Type{}) && xe.Const) xt = toDefaultType(*xe.Const);
  Type counter_type;
  Type elem_type;
  std::optional<shaderir::Const> end_const;
  if (xt.Main == shaderir::Int || xt.Main == shaderir::Uint) {
    counter_type = Basic(xt.Main);
    if (value) {
      addError(value->pos, "range over an integer permits only one iteration variable");
      return {};
    }
    if (xe.Const) end_const = xe.Const->ToInt();
  } else if (xt.Main == shaderir::Array) {
    counter_type = Basic(shaderir::Int);
    // The element is read from this expression anew in each round, so it has to be a variable that
    // can simply be indexed again.
    if (value && xe.Type != shaderir::ExprLocal && xe.Type != shaderir::ExprUniform) {
      addError(x->pos, "a range expression must be a variable to use the second iteration variable");
      return {};
    }
    // The length is part of the array's type, so the end is constant even when the array itself is
    // a variable.
    end_const = shaderir::Const::MakeInt64(xt.Length);
    elem_type = xt.Sub.at(0);
  } else {
    addError(x->pos, fmt::format("cannot range over a value of type {}", xt.String()));
    return {};
  }
  auto range_var = [&](const Node* n, std::string* name, Pos* pos) -> bool {
    // A left-out variable is treated as a blank one and takes the position of the whole statement
    // for errors.
    if (!n) {
      *name = "_";
      *pos = s->pos;
      return true;
    }
    if (n->kind != NodeKind::kIdent) {
      addError(n->pos, kRangeFormat);
      return false;
    }
    *name = std::string(n->text);
    *pos = n->pos;
    return true;
  };
  std::string kname, vname;
  Pos kpos = 0, vpos = 0;
  if (!range_var(key, &kname, &kpos) || !range_var(value, &vname, &vpos)) return {};
  // The loop declares variables of its own and cannot store into existing ones, so the = form is
  // accepted only when there is nothing to store.
  if (s->text == "=" && !(kname == "_" && vname == "_")) {
    addError(kpos, kRangeFormat);
    return {};
  }
  if (s->text == ":=" && kname == "_" && vname == "_") {
    addError(kpos, "no new variables on left side of :=");
    return {};
  }
  std::vector<shaderir::Stmt> stmts;
  shaderir::Expr end_expr;
  if (end_const) {
    end_expr = ConstOf(*end_const);
  } else {
    // A non-constant end is copied once ahead of the loop, so changing the variable in the body
    // does not change the number of rounds. The entry must be added before the scope counts its
    // locals, because the counter is numbered after it.
    b->vars.push_back({"", counter_type});
    int bound = b->totalLocalVariableCount() - 1;
    stmts.push_back(Assign(Local(bound), xe));
    end_expr = Local(bound);
  }
  bool ok = false;
  auto scope = parseBlock(b, fname, {}, false, in, out, ret, &ok);
  if (!ok) return {};
  scope->loop = true;
  // Read while the scope is still empty, this total is the number the next variable gets. If three
  // locals exist already, the counter is 3 and the element variable, pushed right after it, is 4.
  int counter = scope->totalLocalVariableCount();
  scope->vars.push_back({kname, counter_type});
  // The scope starts empty, so the key variable is at place 0 and the element variable at place 1.
  if (kname != "_") scope->unusedVars[0] = kpos;
  if (value) {
    scope->vars.push_back({vname, elem_type});
    if (vname != "_") scope->unusedVars[1] = vpos;
  }
  auto body_b = parseBlock(scope.get(), fname, {body}, true, in, out, ret, &ok);
  if (!ok) return {};
  // These variables were added after parseBlock had returned, so their use is checked by hand once
  // the body is parsed. Going by place reports the key before the element, and the first one found
  // ends the parse.
  for (int place = 0; place < int(scope->vars.size()); ++place) {
    auto it = scope->unusedVars.find(place);
    if (it == scope->unusedVars.end()) continue;
    addError(it->second, fmt::format("local variable {} is not used", scope->vars[size_t(place)].name));
    return {};
  }
  std::shared_ptr<shaderir::Block> loop_body = Unwrap(body_b->ir);
  // The element is loaded at the very start of the body, before any statement can read it. It goes
  // in after the unwrapping, so that it lands in the block that really becomes the loop's body.
  if (value) {
    shaderir::Expr elem;
    elem.Type = shaderir::ExprIndex;
    elem.Exprs.push_back(xe);
    elem.Exprs.push_back(Local(counter));
    loop_body->Stmts.insert(loop_body->Stmts.begin(), Assign(Local(counter + 1), std::move(elem)));
  }
  // The outer block takes over the numbers used in the scope, in the same order: first the
  // counter, then the element. They are added after the body for the same reason as in parseFor.
  b->vars.push_back({"", counter_type, true});
  if (value) b->vars.push_back({"", elem_type});

  shaderir::Stmt st;
  st.Type = shaderir::StmtFor;
  st.Exprs.push_back(ConstOf(shaderir::Const::MakeInt64(0)));
  st.Exprs.push_back(std::move(end_expr));
  st.Blocks.push_back(std::move(loop_body));
  st.ForVarType = counter_type;
  st.ForVarIndex = counter;
  st.ForInit = shaderir::Const::MakeInt64(0);
  // Stays empty for an end held in a local, which is then found in the second entry of Exprs. An
  // array of length 4 gives 4 here, and with OpLess the counter runs from 0 to 3.
  st.ForEnd = end_const;
  st.ForOp = shaderir::OpLess;
  st.ForDelta = shaderir::Const::MakeInt64(1);
  // Goes last, so the statement that fills the end local runs before the loop.
  stmts.push_back(std::move(st));
  return Ok(std::move(stmts));
}

}  // namespace vesk::shader
