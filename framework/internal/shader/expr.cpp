// Expressions: literals, constants, operators, names, selectors, indexing,
// composite literals and calls, and the checking helpers they share.
#include <fmt/format.h>

#include <stdexcept>

#include "framework/internal/shader/compile_state.h"
#include "framework/internal/shaderir/typing.h"

namespace vesk::shader {

namespace {

// Builds a constant node. The Type that travels beside it in an exprResult is kept separately, so
// is_unsigned has to be passed in to mark the node itself as unsigned.
shaderir::Expr ConstExpr(shaderir::Const c, bool is_unsigned) {
  shaderir::Expr e;
  e.Type = shaderir::ExprConst;
  e.Const = std::move(c);
  e.Unsigned = is_unsigned;
  return e;
}

// Packs a single-value success. exprs and types are parallel and must stay the same length; stmts
// are the statements that have to run before the expression may be read.
exprResult One(shaderir::Expr e, Type t, std::vector<shaderir::Stmt> stmts = {}) {
  exprResult r;
  r.exprs.push_back(std::move(e));
  r.types.push_back(std::move(t));
  r.stmts = std::move(stmts);
  r.ok = true;
  return r;
}

Type Basic(shaderir::BasicType b) { return Type{b, {}, 0}; }

// True for an expression that can still take its integer type from its context. That is either a
// node flagged Untyped, such as `1 << x` with a local x, or an integer constant with no type. The
// literal 1 qualifies; int(1) does not, because its type is already Int, and neither does 1.5.
bool IsUntypedInt(const shaderir::Expr& e, const Type& t) {
  if (e.Untyped) return true;
  return e.Type == shaderir::ExprConst && t.Main == shaderir::None && e.Const &&
         e.Const->Kind() == shaderir::ConstKind::kInt;
}

}  // namespace

// Tests by converting: a ToInt result of another kind than kInt means the constant has no integer
// form. Callers run this check before they store the result of ToInt, so a failed conversion never
// ends up in the tree.
bool canTruncateToInteger(const shaderir::Const& c) { return c.ToInt().Kind() == shaderir::ConstKind::kInt; }
bool canTruncateToFloat(const shaderir::Const& c) { return c.ToFloat().Kind() == shaderir::ConstKind::kFloat; }

// A missing constant is not zero, and neither is a bool; the kind is tested first so that Sign is
// asked only of numbers.
bool isConstZero(const std::optional<shaderir::Const>& c) {
  if (!c) return false;
  auto k = c->Kind();
  return (k == shaderir::ConstKind::kInt || k == shaderir::ConstKind::kFloat) && c->Sign() == 0;
}

// The empty Type returned for other kinds means that there is no default; typeString compares
// against it before it writes "untyped".
Type toDefaultType(const shaderir::Const& c) {
  switch (c.Kind()) {
    case shaderir::ConstKind::kBool: return Basic(shaderir::Bool);
    case shaderir::ConstKind::kInt: return Basic(shaderir::Int);
    case shaderir::ConstKind::kFloat: return Basic(shaderir::Float);
    default: return Type{};
  }
}

// Names a type for error messages. A constant without a type is described by the default type of
// its kind, so the literal 2.5 is reported as an untyped float rather than as a value of no type.
std::string typeString(const Type& t, const std::optional<shaderir::Const>& c) {
  if (t.Main == shaderir::None && c && toDefaultType(*c).Main != shaderir::None)
    return "untyped " + toDefaultType(*c).String();
  return t.String();
}

// Decides whether a value may go where target is expected, without converting it; the caller does
// the conversion. Equal types pass, and so does an Untyped integer expression into Uint. Beyond
// that only constants that have no type yet are matched by value: the literal 1 fits a Float
// target, while int(1) is refused because its type is already fixed as Int.
bool canAssign(const Type& target, const Type& value_type, const shaderir::Expr& value) {
  if (target.Equal(value_type) || (value.Untyped && target.Main == shaderir::Uint)) return true;
  if (!value.Const) return false;
  if (!value_type.Equal(Type{})) return false;
  switch (target.Main) {
    case shaderir::Bool: return value.Const->Kind() == shaderir::ConstKind::kBool;
    case shaderir::Int:
    case shaderir::Uint: return canTruncateToInteger(*value.Const);
    case shaderir::Float: return canTruncateToFloat(*value.Const);
    default: return false;
  }
}

// i counts from zero and is shown from one. With fewer than two arguments the position is left
// out, as it would tell the reader nothing.
std::string argumentName(std::string_view fname, int i, int n) {
  if (n < 2) return fmt::format("argument to {}", fname);
  return fmt::format("the {} argument to {}", ordinal(i + 1), fname);
}

// Replaces the constant in e by its integer form, so 2.0 becomes 2, while 2.5 adds an error and
// leaves e as it was. An expression without a constant also fails, and is then reported as
// "unknown".
bool compileState::forceToInt(const Node* n, shaderir::Expr* e) {
  if (e->Const && canTruncateToInteger(*e->Const)) {
    e->Const = e->Const->ToInt();
    return true;
  }
  addError(n->pos, fmt::format("constant {} truncated to integer", e->Const ? e->Const->String() : "unknown"));
  return false;
}


// Checks a constant shift count and returns it, or adds an error and returns nullopt. Both the
// folded shift and the shift of a runtime value by a constant in parseBinary go through here, so
// they accept the same range, 0 to 65536 inclusive.
std::optional<uint64_t> compileState::shiftCount(Pos p, std::string_view op, const shaderir::Const& c) {
  if (c.Kind() != shaderir::ConstKind::kInt) {
    addError(p, fmt::format("unexpected {} type for: {}", c.String(), op));
    return std::nullopt;
  }
  if (c.Sign() < 0) {
    addError(p, fmt::format("negative shift count: {}", c.String()));
    return std::nullopt;
  }
  // A count that does not fit an int64 comes back inexact, and v is then not to be relied on, so
  // both conditions lead to the same error.
  auto [v, exact] = c.Int64Val();
  if (!exact || v > 65536) {
    addError(p, fmt::format("shift count too large: {}", c.String()));
    return std::nullopt;
  }
  return uint64_t(v);
}

// Dispatches on the node kind and recurses through the parse methods below. On failure an error
// has already been added and the result is not ok, so callers return at once without reporting
// again. On success the caller must place the result's stmts ahead of whatever uses its exprs.
// mark is handed down to the lookup of local variables and also decides whether `_` is accepted.
exprResult compileState::parseExpr(block* b, const std::string& fname, const Node* e, bool mark) {
  switch (e->kind) {
    case NodeKind::kIntLit:
    case NodeKind::kFloatLit: {
      auto c = shaderir::Const::MakeFromLiteral(
          e->text, e->kind == NodeKind::kIntLit ? shaderir::LiteralKind::kInt : shaderir::LiteralKind::kFloat);
      if (c.Kind() == shaderir::ConstKind::kUnknown) {
        // The parser has checked the spelling, so only the size can fail.
        addError(e->pos, "constant overflow");
        return {};
      }
      // The empty Type is what makes a literal untyped: canAssign and parseBinary look for it when
      // they fit the constant to its context.
      return One(ConstExpr(c, false), Type{});
    }
    case NodeKind::kImagLit:
    case NodeKind::kCharLit:
    case NodeKind::kStringLit:
      addError(e->pos, fmt::format("literal not implemented: {}", fs->Describe(e)));
      return {};
    case NodeKind::kParen: return parseExpr(b, fname, e->kids[0], mark);
    case NodeKind::kUnary: return parseUnary(b, fname, e, mark);
    case NodeKind::kBinary: return parseBinary(b, fname, e, mark);
    case NodeKind::kIdent: {
      if (e->text == "_") {
        if (mark) {
          addError(e->pos, "cannot use _ as value");
          return {};
        }
        // With mark off, `_` comes back as a blank node without a type. Code that needs a real
        // value must therefore test for ExprBlank itself, as parseCall, parseUnary and parseBinary
        // do.
        shaderir::Expr blank;
        blank.Type = shaderir::ExprBlank;
        return One(blank, Type{});
      }
      shaderir::Expr x;
      Type t;
      if (!parseIdent(b, e, mark, &x, &t)) return {};
      // Functions are rejected here and not in parseIdent, because parseCallee calls parseIdent
      // directly and needs these two kinds to succeed.
      if (x.Type == shaderir::ExprFunc || x.Type == shaderir::ExprBuiltin) {
        addError(e->pos, fmt::format("function {} is used as a value without a call", e->text));
        return {};
      }
      return One(std::move(x), t);
    }
    case NodeKind::kSelector: return parseSelector(b, fname, e, mark);
    case NodeKind::kIndex: return parseIndex(b, fname, e, mark);
    case NodeKind::kCompositeLit: return parseCompositeLit(b, fname, e, mark);
    case NodeKind::kCall: return parseCall(b, fname, e, mark);
    default:
      addError(e->pos, fmt::format("expression not implemented: {}", fs->Describe(e)));
      return {};
  }
}

// Resolves a name, and the order of the lookups is the shadowing rule: local variable, constant,
// declared function, uniform, builtin function, texture name, then true and false. A declared
// function thus hides a builtin of the same name, and a local named true hides the literal. For
// functions and builtins typ stays empty. When it returns false, the error has already been added.
bool compileState::parseIdent(block* b, const Node* e, bool mark, shaderir::Expr* out, Type* typ) {
  std::string_view name = e->text;
  *out = shaderir::Expr{};
  *typ = Type{};
  if (auto v = b->findLocalVariable(name, mark)) {
    out->Type = shaderir::ExprLocal;
    out->Index = v->index;
    *typ = v->typ;
    return true;
  }
  if (const constant* c = b->findConstant(name)) {
    *out = ConstExpr(c->value, c->typ.Main == shaderir::Uint);
    *typ = c->typ;
    return true;
  }
  for (size_t i = 0; i < funcs.size(); ++i) {
    if (funcs[i].name != name) continue;
    // Index is the position in funcs, which parseCall later uses to find the signature again.
    out->Type = shaderir::ExprFunc;
    out->Index = int(i);
    return true;
  }
  for (size_t i = 0; i < ir->UniformNames.size(); ++i) {
    if (ir->UniformNames[i] != name) continue;
    out->Type = shaderir::ExprUniform;
    out->Index = int(i);
    *typ = ir->Uniforms[i];
    return true;
  }
  if (auto f = shaderir::ParseBuiltinFunc(name)) {
    out->Type = shaderir::ExprBuiltin;
    out->BuiltinFunc = *f;
    return true;
  }
  // A prefix and digit check rather than a pattern: this runs for every
  // name that reaches this far.
  if (name.size() > 3 && name.substr(0, 3) == "__t" &&
      name.find_first_not_of("0123456789", 3) == std::string_view::npos) {
    std::string_view digits = name.substr(3);
    // Leading zeros are dropped before the digits are counted, so __t007 means texture 7 and a
    // name of nothing but zeros means texture 0.
    size_t nz = digits.find_first_not_of('0');
    digits = nz == std::string_view::npos ? std::string_view("0") : digits.substr(nz);
    int64_t n = -1;
    // Eighteen decimal digits always fit an int64, so the loop cannot overflow. A longer number
    // keeps n at -1 and falls into the same range error as an index past TextureCount.
    if (digits.size() <= 18) {
      n = 0;
      for (char d : digits) n = n * 10 + (d - '0');
    }
    if (n < 0 || n >= ir->TextureCount) {
      addError(e->pos, fmt::format("texture index out of range: {}", name));
      return false;
    }
    out->Type = shaderir::ExprTexture;
    out->Index = int(n);
    *typ = Basic(shaderir::Texture);
    return true;
  }
  if (name == "true" || name == "false") {
    *out = ConstExpr(shaderir::Const::MakeBool(name == "true"), false);
    *typ = Basic(shaderir::Bool);
    return true;
  }
  addError(e->pos, fmt::format("unexpected identifier: {}", name));
  return false;
}

namespace {

// Beyond the general validity of the letters, this rejects those that name a component the vector
// lacks, in all three spellings. On a Vec2, xy and rg pass while xz and rb fail; a Vec3 loses only
// w, a and q. A type that is not a vector has no swizzle.
bool isValidSwizzlingFor(std::string_view s, const Type& t) {
  if (!shaderir::IsValidSwizzling(s)) return false;
  switch (t.Main) {
    case shaderir::Vec2: case shaderir::IVec2: case shaderir::UVec2:
      return s.find_first_of("zwbapq") == std::string_view::npos;
    case shaderir::Vec3: case shaderir::IVec3: case shaderir::UVec3:
      return s.find_first_of("waq") == std::string_view::npos;
    case shaderir::Vec4: case shaderir::IVec4: case shaderir::UVec4: return true;
    default: return false;
  }
}

// Rewrites the letters to xyzw and returns the spelling used beside them, so that stp becomes xyz
// with SwizzlingSTPQ. The set is read off the first letter alone, so s must not be empty and
// should have passed isValidSwizzlingFor, as it has in parseSelector.
std::pair<std::string, shaderir::SwizzlingSet> normalizeSwizzling(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case 'r': case 's': out += 'x'; break;
      case 'g': case 't': out += 'y'; break;
      case 'b': case 'p': out += 'z'; break;
      case 'a': case 'q': out += 'w'; break;
      default: out += c;
    }
  }
  shaderir::SwizzlingSet set = shaderir::SwizzlingXYZW;
  if (std::string_view("rgba").find(s[0]) != std::string_view::npos) set = shaderir::SwizzlingRGBA;
  else if (std::string_view("stpq").find(s[0]) != std::string_view::npos) set = shaderir::SwizzlingSTPQ;
  return {out, set};
}

}  // namespace

exprResult compileState::parseSelector(block* b, const std::string& fname, const Node* e, bool) {
  const Node* x = e->kids[0];
  const Node* sel = e->kids[1];
  // The operand is parsed with mark on whatever the caller passed, so `_` in front of the dot is
  // rejected during this call.
  exprResult v = parseExpr(b, fname, x, true);
  if (!v.ok) return {};
  if (v.exprs.size() != 1) {
    addError(e->pos, fmt::format("multiple-value context is not available at a selector: {}", fs->Text(x)));
    return {};
  }
  const Type& t = v.types[0];
  std::string_view name = sel->text;
  if (!isValidSwizzlingFor(name, t)) {
    addError(sel->pos, fmt::format("unexpected swizzling: {}", name));
    return {};
  }
  // The result keeps the scalar type of the operand and takes its size from the number of letters,
  // not from the operand: xy on a UVec4 gives two unsigned components.
  Type result = Basic(shaderir::VectorOf(t.Scalar(), int(name.size())));
  auto [letters, set] = normalizeSwizzling(name);
  shaderir::Expr sw;
  sw.Type = shaderir::ExprSwizzle;
  sw.Swizzling = letters;
  sw.SwizzlingSet = set;
  shaderir::Expr f;
  f.Type = shaderir::ExprField;
  f.Exprs.push_back(std::move(v.exprs[0]));
  f.Exprs.push_back(std::move(sw));
  return One(std::move(f), result, std::move(v.stmts));
}

exprResult compileState::parseIndex(block* b, const std::string& fname, const Node* e, bool mark) {
  const Node* x = e->kids[0];
  const Node* idx = e->kids[1];
  // The index is parsed before the operand and with mark on, since it is read even if the caller
  // passes mark as false for the indexed value. Its statements therefore also come first in the
  // combined list.
  exprResult i = parseExpr(b, fname, idx, true);
  if (!i.ok) return {};
  if (i.exprs.size() != 1 || i.types.size() != 1) {
    addError(idx->pos, "multiple-value context is not available at an index expression");
    return {};
  }
  shaderir::Expr& ie = i.exprs[0];
  // Constant indices are handled in two steps: here they are made integers, and once the operand
  // is known they are checked against its length. An index that is not constant is checked for its
  // type only.
  bool is_const = ie.Type == shaderir::ExprConst && ie.Const;
  if (is_const) {
    if (!forceToInt(idx, &ie)) return {};
  } else if (i.types[0].Main != shaderir::Int && i.types[0].Main != shaderir::Uint) {
    addError(idx->pos, fmt::format("index must be int but {}", i.types[0].String()));
    return {};
  }
  exprResult v = parseExpr(b, fname, x, mark);
  if (!v.ok) return {};
  std::vector<shaderir::Stmt> stmts = std::move(i.stmts);
  stmts.insert(stmts.end(), v.stmts.begin(), v.stmts.end());
  if (v.exprs.size() != 1) {
    addError(e->pos, "multiple-value context is not available at an index expression");
    return {};
  }
  // The three indexable shapes each give a bound and an element type: an array its Sub type, a
  // vector its scalar, and a matrix a float vector as long as the matrix size. A matrix of size 4
  // thus has bound 4 and yields a vector of 4 floats.
  const Type& t = v.types[0];
  int bound = -1;
  Type result;
  if (t.Main == shaderir::Array) {
    bound = t.Length;
    result = t.Sub.at(0);
  } else if (t.VectorElementCount() > 0) {
    bound = t.VectorElementCount();
    result = Basic(t.Scalar());
  } else if (t.IsMatrix()) {
    bound = t.MatrixSize();
    result = Basic(shaderir::VectorOf(shaderir::Float, bound));
  } else {
    addError(e->pos, fmt::format("index operator cannot be applied to the type {}",
                                 typeString(t, v.exprs[0].Type == shaderir::ExprConst ? v.exprs[0].Const : std::nullopt)));
    return {};
  }
  if (is_const) {
    auto [n, exact] = ie.Const->Int64Val();
    if (!exact) {
      addError(idx->pos, fmt::format("constant {} cannot be used as an index", ie.Const->String()));
      return {};
    }
    // Valid indices run from 0 to bound - 1, so for a Vec3 index 2 passes and 3 is an error.
    if (n < 0 || n >= bound) {
      addError(idx->pos, fmt::format("index out of range: {}", n));
      return {};
    }
  }
  shaderir::Expr r;
  r.Type = shaderir::ExprIndex;
  r.Exprs.push_back(std::move(v.exprs[0]));
  r.Exprs.push_back(std::move(ie));
  return One(std::move(r), result, std::move(stmts));
}

// Turns an array literal into a temporary plus one assignment per listed element, and returns the
// temporary as the value. For two elements the statements are: what element 0 needs, tmp[0] =
// first, what element 1 needs, tmp[1] = second.
exprResult compileState::parseCompositeLit(block* b, const std::string& fname, const Node* e, bool mark) {
  const Node* type_node = e->kids[0];
  if (!type_node) {
    addError(e->pos, "composite literal without a type is not supported");
    return {};
  }
  // The first child is the type, or null when it was omitted; the rest are the values in order.
  std::vector<const Node*> elems(e->kids.begin() + 1, e->kids.end());
  Type t;
  // A length written as an ellipsis is taken from the number of values, so it must be counted
  // before the type is parsed.
  if (type_node->kind == NodeKind::kArrayType && type_node->kids[0] &&
      type_node->kids[0]->kind == NodeKind::kEllipsis) {
    if (!parseArrayType(b, fname, type_node, int64_t(elems.size()), &t)) return {};
  } else if (!parseType(b, fname, type_node, &t)) {
    return {};
  }
  if (t.Main != shaderir::Array) {
    addError(e->pos, fmt::format("invalid composite literal type {}", t.String()));
    return {};
  }
  // A shorter list is accepted, and the elements left out get no assignment here. The error points
  // at the first surplus value, whose index equals the array length.
  if (int(elems.size()) > t.Length) {
    addError(elems[t.Length]->pos, fmt::format("too many values in {} literal", t.String()));
    return {};
  }
  int tmp = b->addTemporary(t);
  const Type& et = t.Sub[0];
  std::vector<shaderir::Stmt> stmts;
  for (size_t i = 0; i < elems.size(); ++i) {
    const Node* el = elems[i];
    exprResult r = parseExpr(b, fname, el, mark);
    if (!r.ok) return {};
    if (r.exprs.size() != 1 || r.types.size() != 1) {
      addError(el->pos, "multiple-value context is not available at a composite literal");
      return {};
    }
    shaderir::Expr& x = r.exprs[0];
    // Constants are matched by value and stored in the form of the element type, so 1 in a float
    // array becomes a float constant and 2.0 in an int array an integer one. Other expressions
    // must satisfy canAssign.
    if (x.Type == shaderir::ExprConst && x.Const) {
      const shaderir::Const& c = *x.Const;
      switch (et.Main) {
        case shaderir::Bool:
          if (c.Kind() != shaderir::ConstKind::kBool) {
            addError(el->pos, fmt::format("cannot convert {} to type bool", c.String()));
            return {};
          }
          break;
        case shaderir::Int:
        case shaderir::Uint:
          if (!canTruncateToInteger(c)) {
            addError(el->pos, fmt::format("constant {} truncated to integer", c.String()));
            return {};
          }
          x.Const = c.ToInt();
          break;
        case shaderir::Float:
          if (!canTruncateToFloat(c)) {
            addError(el->pos, fmt::format("constant {} truncated to float", c.String()));
            return {};
          }
          x.Const = c.ToFloat();
          break;
        default:
          addError(el->pos, fmt::format("constant {} cannot be used for the array type {}", c.String(), t.String()));
          return {};
      }
    } else if (!canAssign(et, r.types[0], x)) {
      addError(el->pos, fmt::format("cannot use type {} as type {} in array literal", r.types[0].String(), et.String()));
      return {};
    }
    // The element's own statements go in before its assignment, because the assigned expression
    // may read temporaries that they fill.
    stmts.insert(stmts.end(), r.stmts.begin(), r.stmts.end());
    shaderir::Stmt s;
    s.Type = shaderir::StmtAssign;
    shaderir::Expr target;
    target.Type = shaderir::ExprIndex;
    shaderir::Expr local;
    local.Type = shaderir::ExprLocal;
    local.Index = tmp;
    target.Exprs.push_back(std::move(local));
    target.Exprs.push_back(ConstExpr(shaderir::Const::MakeInt64(int64_t(i)), false));
    s.Exprs.push_back(std::move(target));
    s.Exprs.push_back(std::move(x));
    stmts.push_back(std::move(s));
  }
  shaderir::Expr local;
  local.Type = shaderir::ExprLocal;
  local.Index = tmp;
  return One(std::move(local), t, std::move(stmts));
}

// Strips parentheses, so (f)(x) calls f, and then accepts only a name that resolves to a declared
// or builtin function. If parseIdent fails it has reported the error itself; a name of another
// sort falls through to the error at the end.
bool compileState::parseCallee(block* b, const Node* callee, shaderir::Expr* out) {
  while (callee->kind == NodeKind::kParen) callee = callee->kids[0];
  if (callee->kind == NodeKind::kIdent) {
    if (callee->text == "_") {
      addError(callee->pos, "cannot use _ as value");
      return false;
    }
    Type t;
    if (!parseIdent(b, callee, false, out, &t)) return false;
    if (out->Type == shaderir::ExprFunc || out->Type == shaderir::ExprBuiltin) return true;
  }
  addError(callee->pos, fmt::format("function callee must be a function name but {}", fs->Text(callee)));
  return false;
}

exprResult compileState::parseCall(block* b, const std::string& fname, const Node* e, bool mark) {
  const Node* callee_node = e->kids[0];
  size_t argc = e->kids.size() - 1;
  std::vector<shaderir::Expr> args;
  std::vector<Type> types;
  std::vector<Pos> poss;
  std::vector<shaderir::Stmt> stmts;
  // Arguments are parsed before the callee, so an error in an argument is reported ahead of one in
  // the function name. args, types and poss grow together and share their indices.
  for (size_t k = 1; k < e->kids.size(); ++k) {
    const Node* a = e->kids[k];
    exprResult r = parseExpr(b, fname, a, mark);
    if (!r.ok) return {};
    if (r.exprs.empty()) {
      addError(a->pos, "cannot use an expression with no value as an argument");
      return {};
    }
    // A call with several results may supply the arguments only when it stands alone: f(g())
    // spreads the results of g, while f(g(), 1) is an error.
    if (r.exprs.size() > 1 && argc > 1) {
      addError(a->pos, fmt::format("single-value context and multiple-value context cannot be mixed: {}",
                                   fs->Text(callee_node)));
      return {};
    }
    for (size_t j = 0; j < r.exprs.size(); ++j) {
      if (r.exprs[j].Type == shaderir::ExprBlank) {
        addError(a->pos, "cannot use _ as value");
        return {};
      }
      args.push_back(std::move(r.exprs[j]));
      types.push_back(r.types[j]);
      // Values spread from one call all carry the position of that call, so poss has one entry per
      // value and not one per written argument.
      poss.push_back(a->pos);
    }
    stmts.insert(stmts.end(), r.stmts.begin(), r.stmts.end());
  }
  shaderir::Expr callee;
  if (!parseCallee(b, callee_node, &callee)) return {};

  if (callee.Type == shaderir::ExprBuiltin) {
    const std::string& f = callee.BuiltinFunc;
    // A conversion of a single constant is folded here, and the result has a fixed type from then
    // on: float(1) is a Float constant that no longer adapts to its context. int(2.5) and uint(-1)
    // fit no case and are reported as impossible. Conversions of other values go on to
    // parseBuiltinCall with the rest of the builtins.
    bool conversion = f == "int" || f == "uint" || f == "float" || f == "bool";
    if (conversion && args.size() == 1 && args[0].Type == shaderir::ExprConst && args[0].Const) {
      const shaderir::Const& c = *args[0].Const;
      Pos at = poss[0];
      if (f == "int" && canTruncateToInteger(c)) return One(ConstExpr(c.ToInt(), false), Basic(shaderir::Int), stmts);
      if (f == "uint" && canTruncateToInteger(c) && c.Sign() >= 0)
        return One(ConstExpr(c.ToInt(), true), Basic(shaderir::Uint), stmts);
      if (f == "float" && canTruncateToFloat(c)) return One(ConstExpr(c.ToFloat(), false), Basic(shaderir::Float), stmts);
      if (f == "bool" && c.Kind() == shaderir::ConstKind::kBool) return One(ConstExpr(c, false), Basic(shaderir::Bool), stmts);
      addError(at, fmt::format("cannot convert {} to type {}", c.String(), f));
      return {};
    }
    return parseBuiltinCall(b, fname, e, std::move(callee), std::move(args), std::move(types), std::move(poss),
                            std::move(stmts));
  }

  const function& fn = funcs.at(size_t(callee.Index));
  const shaderir::Func& F = fn.ir;
  std::string callee_text = fs->Text(callee_node);
  size_t n = F.InParams.size();
  // poss[n] is the first value beyond the parameters. This check and the next leave exactly one
  // argument per input parameter, which the loop below relies on when it indexes InParams.
  if (args.size() > n) {
    addError(poss[n], fmt::format("too many arguments in call to {}", callee_text));
    return {};
  }
  if (args.size() < n) {
    addError(e->end - 1, fmt::format("not enough arguments in call to {}", callee_text));
    return {};
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const Type& pt = F.InParams[i];
    if (!canAssign(pt, types[i], args[i])) {
      addError(poss[i], fmt::format("cannot use type {} as type {} in {}", typeString(types[i], args[i].Const),
                                    pt.String(), argumentName(fn.name, int(i), int(args.size()))));
      return {};
    }
    // canAssign has accepted the constant but not changed it, so it is converted to the parameter
    // type here. The literal 1 passed to a Float parameter becomes a float constant, and one
    // passed to Uint is also marked unsigned.
    if (args[i].Type == shaderir::ExprConst && args[i].Const) {
      if (pt.Main == shaderir::Int || pt.Main == shaderir::Uint) {
        args[i].Const = args[i].Const->ToInt();
        args[i].Unsigned = pt.Main == shaderir::Uint;
        types[i] = Basic(pt.Main);
      } else if (pt.Main == shaderir::Float) {
        args[i].Const = args[i].Const->ToFloat();
        types[i] = Basic(shaderir::Float);
      }
    }
  }
  std::vector<int> outs;
  // Each out-parameter gets a temporary in the calling block, appended after the inputs. The
  // finished call node therefore holds the callee, then the inputs, then the outputs, in the order
  // of the signature.
  for (const Type& t : F.OutParams) {
    int tmp = b->addTemporary(t);
    outs.push_back(tmp);
    shaderir::Expr local;
    local.Type = shaderir::ExprLocal;
    local.Index = tmp;
    args.push_back(std::move(local));
  }
  shaderir::Expr call;
  call.Type = shaderir::ExprCall;
  call.Exprs.push_back(std::move(callee));
  for (auto& a : args) call.Exprs.push_back(std::move(a));
  // A function with a return value stays an expression and is used in place, with no statement of
  // its own.
  if (F.Return.Main != shaderir::None) {
    if (!F.OutParams.empty()) {
      addError(e->pos, fmt::format("a function returning value cannot have out-params so far: {}", callee_text));
      return {};
    }
    return One(std::move(call), F.Return, std::move(stmts));
  }
  // Without a return value the call becomes a statement, and its results are read from the
  // temporaries afterwards. If g has two outputs held in locals 5 and 6, the statement is g(...,
  // 5, 6) and the result is the pair of locals 5 and 6. With no outputs the result is ok but has
  // no expressions, so callers must check the count before they read exprs[0].
  shaderir::Stmt s;
  s.Type = shaderir::StmtExpr;
  s.Exprs.push_back(std::move(call));
  stmts.push_back(std::move(s));
  exprResult r;
  for (size_t k = 0; k < outs.size(); ++k) {
    shaderir::Expr local;
    local.Type = shaderir::ExprLocal;
    local.Index = outs[k];
    r.exprs.push_back(std::move(local));
    r.types.push_back(F.OutParams[k]);
  }
  r.stmts = std::move(stmts);
  r.ok = true;
  return r;
}

exprResult compileState::parseUnary(block* b, const std::string& fname, const Node* e, bool mark) {
  std::string_view op = e->text;
  exprResult x = parseExpr(b, fname, e->kids[0], mark);
  if (!x.ok) return {};
  if (x.exprs.size() != 1) {
    addError(e->pos, fmt::format("multiple-value context is not available at a unary operator: {}", fs->Text(e->kids[0])));
    return {};
  }
  shaderir::Expr& operand = x.exprs[0];
  Type t = x.types[0];
  if (operand.Type == shaderir::ExprBlank) {
    addError(e->pos, "cannot use _ as value");
    return {};
  }
  // Constants are folded on the spot and get their own operator check, which goes by the kind of
  // the value, since an untyped literal has no type to ask.
  if (operand.Type == shaderir::ExprConst && operand.Const) {
    const shaderir::Const& c = *operand.Const;
    auto k = c.Kind();
    bool num = k == shaderir::ConstKind::kInt || k == shaderir::ConstKind::kFloat;
    bool fits = ((op == "+" || op == "-") && num) || (op == "^" && k == shaderir::ConstKind::kInt) ||
                (op == "!" && k == shaderir::ConstKind::kBool);
    if (!fits) {
      addError(e->pos, fmt::format("invalid operation: operator {} not defined on {}", op, c.String()));
      return {};
    }
    // The width of 32 is passed only for ^ on a constant whose type is already Uint; other
    // operators and an untyped operand pass 0.
    unsigned prec = op == "^" && t.Main == shaderir::Uint ? 32 : 0;
    shaderir::Const v = shaderir::Const::UnaryOp(op, c, prec);
    if (v.Kind() == shaderir::ConstKind::kUnknown) {
      addError(e->pos, "constant overflow");
      return {};
    }
    // The type and the unsigned flag of the operand carry over, so -1 is still untyped and can be
    // passed to a Float parameter as the literal 1 can.
    return One(ConstExpr(v, operand.Unsigned), t, std::move(x.stmts));
  }
  shaderir::Op irop;
  if (op == "+") irop = shaderir::OpAdd;
  else if (op == "-") irop = shaderir::OpSub;
  else if (op == "^") irop = shaderir::OpComplement;
  else if (op == "!") irop = shaderir::OpNot;
  else {
    addError(e->pos, fmt::format("unexpected operator: {}", op));
    return {};
  }
  bool arith = t.IsInteger() || t.Main == shaderir::Float || t.IsFloatVector() || t.IsMatrix();
  bool fits = ((irop == shaderir::OpAdd || irop == shaderir::OpSub) && arith) ||
              (irop == shaderir::OpComplement && t.IsInteger()) || (irop == shaderir::OpNot && t.Main == shaderir::Bool);
  if (!fits) {
    addError(e->pos, fmt::format("invalid operation: operator {} not defined on {}", op, t.String()));
    return {};
  }
  shaderir::Expr u;
  u.Type = shaderir::ExprUnary;
  u.Op = irop;
  // The flag has to survive the operator, or -(1 << x) could no longer be combined with a Uint as
  // 1 << x can.
  u.Untyped = operand.Untyped;
  u.Exprs.push_back(std::move(operand));
  return One(std::move(u), t, std::move(x.stmts));
}

// Combines two operands in a fixed order: resolve the operator, convert untyped constants, settle
// both types, ask for the result type, then either fold or build a node. Later steps depend on
// earlier ones, as folding expects operands of matching kinds and a divisor already known not to
// be a constant zero.
exprResult compileState::parseBinary(block* b, const std::string& fname, const Node* e, bool mark) {
  std::string_view op = e->text;
  Pos at = e->kids[0]->pos;
  exprResult l = parseExpr(b, fname, e->kids[0], mark);
  if (!l.ok) return {};
  exprResult r = parseExpr(b, fname, e->kids[1], mark);
  if (!r.ok) return {};
  for (auto [res, node] : {std::pair{&l, e->kids[0]}, std::pair{&r, e->kids[1]}}) {
    if (res->exprs.size() != 1) {
      addError(at, fmt::format("multiple-value context is not available at a binary operator: {}", fs->Text(node)));
      return {};
    }
  }
  // The left operand's statements come first, so calls lifted out of the expression run from left
  // to right.
  std::vector<shaderir::Stmt> stmts = std::move(l.stmts);
  stmts.insert(stmts.end(), r.stmts.begin(), r.stmts.end());
  shaderir::Expr& le = l.exprs[0];
  shaderir::Expr& re = r.exprs[0];
  if (le.Type == shaderir::ExprBlank || re.Type == shaderir::ExprBlank) {
    addError(at, "cannot use _ as value");
    return {};
  }
  // These are working copies that get adjusted below; l.types and r.types keep the types the
  // operands arrived with, which the IsUntypedInt tests still need.
  Type lt = l.types[0], rt = r.types[0];
  std::optional<shaderir::Const> lc = le.Type == shaderir::ExprConst ? le.Const : std::nullopt;
  std::optional<shaderir::Const> rc = re.Type == shaderir::ExprConst ? re.Const : std::nullopt;
  auto irop_opt = shaderir::OpFromToken(op, lt, rt);
  if (!irop_opt) {
    addError(at, fmt::format("unexpected operator: {}", op));
    return {};
  }
  shaderir::Op irop = *irop_opt;
  if (lc || rc) {
    // A side without a constant passes an unknown value; only untyped sides
    // are converted, and an untyped side always carries one.
    auto resolved = shaderir::ResolveUntypedConstsForBinaryOp(irop, lc.value_or(shaderir::Const()),
                                                              rc.value_or(shaderir::Const()), lt, rt);
    if (!resolved) {
      addError(at, fmt::format("types don't match: {} {} {}", typeString(lt, lc), op, typeString(rt, rc)));
      return {};
    }
    // A side that was not constant went in as an unknown value, so its result is ignored and lc or
    // rc stays empty. The converted constants are also written back to the nodes, which end up in
    // the tree if the operation is not folded.
    if (lc) lc = resolved->first;
    if (rc) rc = resolved->second;
    if (lc) le.Const = lc;
    if (rc) re.Const = rc;
  }
  // Decided on the converted operands: a float constant beside a typed
  // integer has become an integer, and the quotient truncates.
  const bool int_div = op == "/" && lc && rc && lc->Kind() == shaderir::ConstKind::kInt &&
                       rc->Kind() == shaderir::ConstKind::kInt;
  bool shift = irop == shaderir::OpShl || irop == shaderir::OpShr;
  // Tells whether the result can still become Uint later. Arithmetic needs both sides to be open,
  // so (1 << x) + 2 stays untyped; a shift depends on its left side alone, because the count does
  // not set the type. Comparisons and logical operators leave it false.
  bool untyped = false;
  switch (irop) {
    case shaderir::OpAdd: case shaderir::OpSub: case shaderir::OpMul: case shaderir::OpDiv: case shaderir::OpRem:
    case shaderir::OpAnd: case shaderir::OpAndNot: case shaderir::OpXor: case shaderir::OpOr:
      untyped = IsUntypedInt(le, l.types[0]) && IsUntypedInt(re, r.types[0]);
      break;
    case shaderir::OpShl: case shaderir::OpShr: untyped = IsUntypedInt(le, l.types[0]); break;
    default: break;
  }
  // An Untyped runtime expression takes Uint from the other side: in (1 << x) + u with u a Uint,
  // the left type becomes Uint. Shifts are left out, since the type of the count says nothing
  // about the shifted value.
  if (le.Untyped && !shift && Type{rt.Scalar(), {}, 0}.Main == shaderir::Uint) lt = Basic(shaderir::Uint);
  if (re.Untyped && !shift && lt.Scalar() == shaderir::Uint) rt = Basic(shaderir::Uint);
  // Once one side has a type, an untyped constant on the other gets one as well. An integer
  // becomes Uint beside an unsigned operand and Int otherwise, so the 1 in u + 1 is Uint while the
  // 1 in u << 1 is Int. If neither side has a type, as in 1 + 2, both stay empty.
  if (lt.Main != shaderir::None || rt.Main != shaderir::None) {
    Type lint = Basic(rt.Scalar() == shaderir::Uint && !shift ? shaderir::Uint : shaderir::Int);
    Type rint = Basic(lt.Scalar() == shaderir::Uint && !shift ? shaderir::Uint : shaderir::Int);
    auto give = [](const std::optional<shaderir::Const>& c, Type* t, const Type& int_type) {
      if (!c || t->Main != shaderir::None) return;
      switch (c->Kind()) {
        case shaderir::ConstKind::kBool: *t = Basic(shaderir::Bool); break;
        case shaderir::ConstKind::kInt: *t = int_type; break;
        case shaderir::ConstKind::kFloat: *t = Basic(shaderir::Float); break;
        default: break;
      }
    };
    give(lc, &lt, lint);
    give(rc, &rt, rint);
  }
  std::optional<Type> result;
  // A result type is sought only if both sides have a type, or if neither has one and both are
  // constants of the same kind.
  if ((lt.Main == shaderir::None) != (rt.Main == shaderir::None) ||
      (lt.Main == shaderir::None && (!lc || !rc || lc->Kind() != rc->Kind()))) {
    result = std::nullopt;  // a constant of a kind no type takes (a string) stays untyped
  } else {
    result = shaderir::TypeFromBinaryOp(irop, lt, lc, rt, rc);
  }
  if (!result) {
    addError(at, fmt::format("types don't match: {} {} {}", typeString(lt, lc), op, typeString(rt, rc)));
    return {};
  }
  // This looks only at the divisor, so x / 0 is refused for a runtime x as well. It has to come
  // before the folding below, which would otherwise divide by the zero.
  if ((op == "/" || op == "%") && rc &&
      (rc->Kind() == shaderir::ConstKind::kInt || rc->Kind() == shaderir::ConstKind::kFloat) && rc->Sign() == 0) {
    addError(e->kids[1]->pos, "division by zero");
    return {};
  }
  if (lc && rc) {
    shaderir::Const v;
    if (shift) {
      // The count is validated before Shift is called, which also limits how far a folded constant
      // can grow in one step.
      auto n = shiftCount(at, op, *rc);
      if (!n) return {};
      v = shaderir::Const::Shift(*lc, op, *n);
    } else if (op == "&&" || op == "||") {
      v = shaderir::Const::BinaryOp(*lc, op, *rc);
    } else if (op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=") {
      v = shaderir::Const::MakeBool(shaderir::Const::Compare(*lc, op, *rc));
    } else {
      // The token /= selects the truncating division: 7 / 2 folds to 3, whereas 7 / 2.0 is done on
      // floats and gives 3.5.
      v = shaderir::Const::BinaryOp(*lc, int_div ? "/=" : op, *rc);
    }
    if (v.Kind() == shaderir::ConstKind::kUnknown) {
      // Operands of matching kinds only fail past the size cap, or for an
      // operator no constant supports.
      addError(at, v.IsOverflow() ? "constant overflow" : fmt::format("invalid constant operation: {}", op));
      return {};
    }
    // The unsigned flag follows the result type and not the operands, so comparing two Uint
    // constants gives a plain bool constant.
    return One(ConstExpr(v, result->Main == shaderir::Uint), *result, std::move(stmts));
  }
  // Here the shifted value is known only at run time. The constant count is checked for its range
  // and the returned number dropped, because the node keeps the count as its right operand.
  if (shift && rc && !shiftCount(at, op, *rc)) return {};
  shaderir::Expr bin;
  bin.Type = shaderir::ExprBinary;
  bin.Op = irop;
  bin.Untyped = untyped;
  bin.Exprs.push_back(std::move(le));
  bin.Exprs.push_back(std::move(re));
  return One(std::move(bin), *result, std::move(stmts));
}

}  // namespace vesk::shader
