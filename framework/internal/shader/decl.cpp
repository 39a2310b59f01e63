// Declarations, functions, blocks and type expressions.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "framework/internal/shader/compile_state.h"

namespace vesk::shader {

// Searches from this block outward, so the innermost declaration of a name wins, then adds the
// count held by the enclosing blocks to get a function-wide number. With three variables outside
// and `b` first in the inner block, `b` is 3 + 0 = 3. A caller that only probes for a name must
// pass false, or the variable drops out of the unused check.
std::optional<localVar> block::findLocalVariable(std::string_view name, bool markLocalVariableUsed) {
  // Blanks are stored as "_" and temporaries as "", so either name would match an unrelated slot.
  // Asking for one is a fault in the caller, not an error in the shader source.
  if (name.empty() || name == "_") throw std::logic_error("shader: variable name must be non-empty and non-underscore");
  for (block* b = this; b; b = b->outer) {
    for (size_t i = 0; i < b->vars.size(); ++i) {
      if (b->vars[i].name != name) continue;
      // unusedVars is keyed by the position inside the owning block, not by the function-wide
      // number.
      if (markLocalVariableUsed) b->unusedVars.erase(int(i));
      int base = b->outer ? b->outer->totalLocalVariableCount() : 0;
      return localVar{base + int(i), b->vars[i].typ};
    }
  }
  return std::nullopt;
}

// Sees constants alone, so a caller that cares whether a variable or a constant wins must query
// both chains. The pointer leads into the block's own list and may dangle once that block gains
// another constant.
const constant* block::findConstant(std::string_view name) const {
  if (name.empty() || name == "_") throw std::logic_error("shader: constant name must be non-empty and non-underscore");
  for (const block* b = this; b; b = b->outer)
    for (const constant& c : b->consts)
      if (c.name == name) return &c;
  return nullptr;
}

// The total over this block and its enclosing ones is also the next free number. Sibling blocks
// start from the same total and so reuse each other's numbers.
int block::totalLocalVariableCount() const {
  int n = 0;
  for (const block* b = this; b; b = b->outer) n += int(b->vars.size());
  return n;
}

// The count before the push is the number of the new slot: with 3 variables outside and 1 here,
// the temporary is 4. Adding to a block while one nested in it is being lowered would shift the
// nested block's numbers.
int block::addTemporary(const Type& t) {
  int n = totalLocalVariableCount();
  vars.push_back({"", t});
  return n;
}

// Judges by the last statement alone, so a return followed by an assignment does not count. An
// `if` needs an else, with both branches ending; a loop never counts, even when its body returns.
bool isTerminating(const std::vector<shaderir::Stmt>& stmts) {
  if (stmts.empty()) return false;
  const shaderir::Stmt& last = stmts.back();
  switch (last.Type) {
    case shaderir::StmtBlock: return isTerminating(last.Blocks[0]->Stmts);
    case shaderir::StmtIf:
      return last.Blocks.size() == 2 && isTerminating(last.Blocks[0]->Stmts) && isTerminating(last.Blocks[1]->Stmts);
    case shaderir::StmtReturn:
    case shaderir::StmtDiscard: return true;
    default: return false;
  }
}

// Resolves a type expression into `out`, which is reset first so that a failure leaves the default
// type. Array elements come back here through parseArrayType.
bool compileState::parseType(block* b, const std::string& fname, const Node* t, Type* out) {
  *out = Type{};
  static const std::map<std::string_view, shaderir::BasicType> kNames = {
      {"bool", shaderir::Bool},   {"int", shaderir::Int},     {"uint", shaderir::Uint},
      {"float", shaderir::Float}, {"vec2", shaderir::Vec2},   {"vec3", shaderir::Vec3},
      {"vec4", shaderir::Vec4},   {"ivec2", shaderir::IVec2}, {"ivec3", shaderir::IVec3},
      {"ivec4", shaderir::IVec4}, {"uvec2", shaderir::UVec2}, {"uvec3", shaderir::UVec3},
      {"uvec4", shaderir::UVec4}, {"mat2", shaderir::Mat2},   {"mat3", shaderir::Mat3},
      {"mat4", shaderir::Mat4}};
  if (t->kind == NodeKind::kIdent) {
    auto it = kNames.find(t->text);
    if (it == kNames.end()) {
      addError(t->pos, fmt::format("unexpected type: {}", t->text));
      return false;
    }
    out->Main = it->second;
    return true;
  }
  if (t->kind == NodeKind::kArrayType) {
    const Node* len = t->kids[0];
    if (!len) {
      addError(t->pos, "array length must be specified");
      return false;
    }
    if (len->kind == NodeKind::kEllipsis) {
      addError(t->pos, "invalid use of [...] array (outside a composite literal)");
      return false;
    }
    // The length is parsed as an ordinary expression, so named constants work: with `C` = 2 and `k
    // = C * 2`, `[k]float` has length 4.
    exprResult r = parseExpr(b, fname, len, true);
    if (!r.ok) return false;
    // A call without results gives no expression at all, so the count has to be checked before
    // exprs[0] is read.
    if (r.exprs.size() != 1) {
      addError(t->pos, "invalid length of array");
      return false;
    }
    const shaderir::Expr& x = r.exprs[0];
    if (x.Type != shaderir::ExprConst || !x.Const) {
      addError(t->pos, "length of array must be a constant number");
      return false;
    }
    auto [n, exact] = x.Const->Int64Val();
    // The constant's kind must be integer, not just its value: `4.0` is refused in the same way as
    // `2.5`.
    if (x.Const->Kind() != shaderir::ConstKind::kInt || !exact) {
      addError(t->pos, fmt::format("invalid array length {}", x.Const->String()));
      return false;
    }
    return parseArrayType(b, fname, t, n, out);
  }
  if (t->kind == NodeKind::kStructType) {
    addError(t->pos, "struct is not implemented");
    return false;
  }
  addError(t->pos, fmt::format("unexpected type: {}", fs->Describe(t)));
  return false;
}

bool compileState::parseArrayType(block* b, const std::string& fname, const Node* t, int64_t length, Type* out) {
  *out = Type{};
  // Both bounds are tested on the 64-bit value, before it is narrowed to int for the finished
  // type.
  if (length <= 0) {
    addError(t->pos, fmt::format("invalid array length {}", length));
    return false;
  }
  if (length > kMaxArrayLength) {
    addError(t->pos, fmt::format("array length {} exceeds the limit {}", length, kMaxArrayLength));
    return false;
  }
  Type elem;
  if (!parseType(b, fname, t->kids[1], &elem)) return false;
  if (elem.Main == shaderir::Array) {
    addError(t->pos, "array of array is forbidden");
    return false;
  }
  *out = Type{shaderir::Array, {elem}, int(length)};
  return true;
}

// Splits a signature into parameters, result variables and a plain return type. It returns
// nothing: a bad signature shows only as a recorded error, and the lists may then be partly
// filled.
void compileState::parseFuncParams(block* b, const Node* decl, const std::string& fname, std::vector<variable>* in,
                                   std::vector<variable>* out, Type* ret) {
  *ret = Type{};
  // One set serves both lists, so a result cannot reuse the name of a parameter.
  std::set<std::string_view> names;
  const Node* ftype = decl->kids[2];
  auto fields = [&](const Node* list, std::vector<variable>* into, const char* unnamed) -> bool {
    if (!list) return true;
    for (const Node* field : list->kids) {
      // A field holds `count` names followed by its type as the last child; a count of 0 means an
      // unnamed entry.
      for (int k = 0; k < field->count; ++k) {
        const Node* name = field->kids[k];
        if (name->text == "_") continue;
        if (!names.insert(name->text).second) {
          addError(name->pos, fmt::format("duplicate argument {}", name->text));
          return false;
        }
      }
      Type t;
      if (!parseType(b, fname, field->kids.back(), &t)) return false;
      if (field->count == 0) into->push_back({unnamed, t});
      for (int k = 0; k < field->count; ++k) into->push_back({std::string(field->kids[k]->text), t});
    }
    return true;
  };
  if (!fields(ftype->kids[0], in, "_")) return;
  if (!fields(ftype->kids[1], out, "")) return;
  // A single unnamed, non-array result becomes the return type: `func h(x float) float` gives ret
  // = float and no result variables. Named, multiple and array results stay as variables, and so
  // does the vertex entry's result.
  if (out->size() == 1 && (*out)[0].name.empty() && (*out)[0].typ.Main != shaderir::Array && fname != vertexEntry) {
    *ret = (*out)[0].typ;
    out->clear();
  }
}

// Passes constants of other kinds untouched, so callers convert to integer first. 2147483647 fits,
// 2147483648 does not, and a value that is not exact in 64 bits is refused too.
bool compileState::checkIntConstRange(Pos p, const shaderir::Const& c) {
  if (c.Kind() != shaderir::ConstKind::kInt) return true;
  auto [v, exact] = c.Int64Val();
  if (exact && v >= -2147483648LL && v <= 2147483647LL) return true;
  addError(p, fmt::format("constant {} overflows int", c.String()));
  return false;
}

// Same contract as checkIntConstRange, with 0 to 4294967295 as the range, so -1 is refused.
bool compileState::checkUintConstRange(Pos p, const shaderir::Const& c) {
  if (c.Kind() != shaderir::ConstKind::kInt) return true;
  auto [v, exact] = c.Int64Val();
  if (exact && v >= 0 && v <= 4294967295LL) return true;
  addError(p, fmt::format("constant {} overflows uint", c.String()));
  return false;
}

// parseType knows no name for a texture, so this type can reach a variable only by inference from
// its initial value.
bool compileState::checkLocalVariableType(Pos p, const Type& t) {
  if (t.Main != shaderir::Texture) return true;
  addError(p, "a texture cannot be assigned to a variable");
  return false;
}

// Lowers one declaration into block `b` and returns the statements it needs. An ok result means
// the caller may go on, not that no error was recorded: an import reports one and still returns
// ok.
stmtResult compileState::parseDecl(block* b, const std::string& fname, const Node* d) {
  stmtResult res;
  if (d->kind == NodeKind::kFuncDecl) {
    if (b != &global) {
      addError(d->pos, "non-global function is not implemented");
      return {};
    }
    function f;
    if (!parseFunc(b, d, &f)) return {};
    if (f.name == vertexEntry) {
      ir->VertexFunc.Block = f.ir.Block;
    } else if (f.name == fragmentEntry) {
      ir->FragmentFunc.Block = f.ir.Block;
    } else {
      // The function's entry is expected in `funcs` already and is matched by source position. The
      // freshly parsed function has no index of its own, so the entry's index is carried over
      // before the entry is replaced.
      for (function& g : funcs) {
        if (g.pos != f.pos) continue;
        f.ir.Index = g.ir.Index;
        g = std::move(f);
        break;
      }
    }
    res.ok = true;
    return res;
  }
  if (d->kind != NodeKind::kGenDecl) {
    addError(d->pos, "unexpected decl");
    return {};
  }
  if (d->text == "const") {
    // The constants of one spec join the block before the next spec is parsed, so later specs can
    // use earlier ones, while names within a single spec cannot see each other.
    for (const Node* vs : d->kids) {
      std::vector<constant> consts;
      if (!parseConstant(b, fname, vs, &consts)) return {};
      b->consts.insert(b->consts.end(), consts.begin(), consts.end());
    }
    res.ok = true;
    return res;
  }
  if (d->text == "import") {
    addError(d->pos, "import is forbidden");
    res.ok = true;
    return res;
  }
  if (d->text == "type") {
    addError(d->pos, "type declaration is not supported");
    return {};
  }
  if (d->text == "var") {
    for (const Node* vs : d->kids) {
      if (b == &global) {
        if (!parseUniforms(vs)) return {};
        continue;
      }
      std::vector<variable> vars;
      std::vector<shaderir::Expr> inits;
      // The new names are not in the block yet, so an initial value cannot refer to them; `var x =
      // x` reads an outer `x`.
      if (!parseVariable(b, fname, vs, &vars, &inits, &res.stmts)) return {};
      // Must be taken after parseVariable, because parsing a value can add temporaries to this
      // block. In `var a, b = f(1)` the two results take 0 and 1, so base is 2 and the names
      // become 2 and 3.
      int base = b->totalLocalVariableCount();
      for (size_t i = 0; i < vars.size(); ++i) {
        // The key is the slot that the next line fills, so the two lines cannot be swapped. Names
        // of one declaration share its position in the unused report.
        if (vars[i].name != "_") b->unusedVars[int(b->vars.size())] = d->pos;
        b->vars.push_back(vars[i]);
      }
      // `inits` is either empty or holds one value per name, in order. The assignments follow the
      // statements that prepare the values, which parseVariable has already put into the result.
      for (size_t i = 0; i < inits.size(); ++i) {
        shaderir::Stmt s;
        s.Type = shaderir::StmtAssign;
        shaderir::Expr target;
        target.Type = shaderir::ExprLocal;
        target.Index = base + int(i);
        s.Exprs.push_back(std::move(target));
        s.Exprs.push_back(std::move(inits[i]));
        res.stmts.push_back(std::move(s));
      }
    }
    res.ok = true;
    return res;
  }
  addError(d->pos, "unexpected token");
  res.ok = true;
  return res;
}

namespace {

// A call of a plain identifier naming a user function hands back that
// function's whole result list, which a declaration may spread over names.
const function* CalledUserFunction(compileState* cs, block* b, const Node* value) {
  if (value->kind != NodeKind::kCall || value->kids[0]->kind != NodeKind::kIdent) return nullptr;
  std::string_view name = value->kids[0]->text;
  // A local variable or constant of the same name hides the function. The lookup passes false so
  // that this probe does not count as a use, and the "_" test comes first because both lookups
  // throw on it.
  if (name == "_" || b->findLocalVariable(name, false) || b->findConstant(name)) return nullptr;
  for (const function& f : cs->funcs)
    if (f.name == name) return &f;
  return nullptr;
}

// parseFuncParams fills either the result variables or the return type, so the list has one entry
// per result: two for `(a, b vec2)`, one for `float`, none for no result.
std::vector<Type> ResultTypes(const function& f) {
  std::vector<Type> out = f.ir.OutParams;
  if (f.ir.Return.Main != shaderir::None) out.push_back(f.ir.Return);
  return out;
}

// Gives a constant the number kind of its target, so that 1 assigned to a float is held as a
// float. Other targets and non-constant values are left alone.
void ConvertConstFor(const Type& t, shaderir::Expr* e) {
  if (e->Type != shaderir::ExprConst || !e->Const) return;
  if (t.Main == shaderir::Int || t.Main == shaderir::Uint) {
    e->Const = e->Const->ToInt();
    e->Unsigned = t.Main == shaderir::Uint;
  } else if (t.Main == shaderir::Float) {
    e->Const = e->Const->ToFloat();
  }
}

}  // namespace

// Works out type and initial value for each name of one spec, without touching the block's named
// variables; parseDecl adds those. `vars` gets one entry per name, `inits` one per name or none,
// and `stmts` whatever must run before the assignments.
bool compileState::parseVariable(block* b, const std::string& fname, const Node* vs, std::vector<variable>* vars,
                                 std::vector<shaderir::Expr>* inits, std::vector<shaderir::Stmt>* stmts) {
  // The spec's children are the names, then one type slot that may be null, then the values.
  int names = vs->count;
  const Node* type_node = vs->kids[names];
  std::vector<const Node*> values(vs->kids.begin() + names + 1, vs->kids.end());
  // A single value is let through for any number of names, since a call may supply them all; the
  // count of its results is checked below.
  if (!values.empty() && values.size() != 1 && int(values.size()) != names) {
    addError(vs->kids[0]->pos, "the numbers of lhs and rhs don't match");
    return false;
  }
  Type declared;
  if (type_node && !parseType(b, fname, type_node, &declared)) return false;

  // One value spread over several names.
  std::vector<shaderir::Expr> spread;
  std::vector<Type> spread_types;
  if (values.size() == 1 && names > 1) {
    // Parsed once, before the loop, so the call's statements are emitted once however many names
    // share its results.
    exprResult r = parseExpr(b, fname, values[0], true);
    if (!r.ok) return false;
    stmts->insert(stmts->end(), r.stmts.begin(), r.stmts.end());
    spread_types = r.types;
    if (const function* f = CalledUserFunction(this, b, values[0])) spread_types = ResultTypes(*f);
    if (int(r.exprs.size()) != names || int(spread_types.size()) != names) {
      addError(vs->kids[0]->pos, "the numbers of lhs and rhs don't match");
      return false;
    }
    spread = std::move(r.exprs);
  }

  for (int i = 0; i < names; ++i) {
    const Node* name = vs->kids[i];
    Type t = declared;
    // One value per name. With no values at all neither branch runs, and the declared type stands
    // without an assignment.
    if (int(values.size()) == names) {
      const Node* value = values[i];
      exprResult r = parseExpr(b, fname, value, true);
      if (!r.ok) return false;
      if (r.exprs.empty() || r.types.empty()) {
        addError(value->pos, "the right-hand side of the variable declaration has no value");
        return false;
      }
      if (r.exprs.size() > 1 || r.types.size() > 1) {
        addError(value->pos, "the numbers of lhs and rhs don't match");
        return false;
      }
      shaderir::Expr x = std::move(r.exprs[0]);
      Type xt = r.types[0];
      if (!type_node) {
        std::vector<Type> candidates = r.types;
        if (const function* f = CalledUserFunction(this, b, value)) candidates = ResultTypes(*f);
        if (candidates.size() > 1) addError(value->pos, "the numbers of lhs and rhs don't match");
        if (candidates.empty()) {
          addError(value->pos, "the right-hand side of the variable declaration has no value");
          return false;
        }
        t = candidates[0];
        // An untyped constant has type None and takes its default: `var a, b = 1, 2.5` makes an
        // int and a float.
        if (t.Main == shaderir::None && x.Const) t = toDefaultType(*x.Const);
      }
      if (!canAssign(t, xt, x))
        addError(name->pos, fmt::format("cannot use type {} as type {} in variable declaration", typeString(xt, x.Const),
                                        t.String()));
      // Comes after the check and its message, which both need the constant as written: 1.5 for an
      // int has to be seen before it is turned into an integer.
      ConvertConstFor(t, &x);
      inits->push_back(std::move(x));
      stmts->insert(stmts->end(), r.stmts.begin(), r.stmts.end());
    } else if (!spread.empty()) {
      shaderir::Expr& x = spread[i];
      if (!type_node) {
        t = spread_types[i];
        if (t.Main == shaderir::None && x.Const) t = toDefaultType(*x.Const);
      }
      // A mismatch is recorded without stopping, so `var a, b float = f(1)` reports both names.
      if (!canAssign(t, spread_types[i], x))
        addError(name->pos, fmt::format("cannot use type {} as type {} in variable declaration",
                                        spread_types[i].String(), t.String()));
      inits->push_back(std::move(x));
    }
    if (!checkLocalVariableType(name->pos, t)) return false;
    if (name->text != "_") {
      bool dup = false;
      // Only this block is searched, so shadowing an outer name is allowed. Parameters and results
      // live in the function body's own block and therefore cannot be redeclared there.
      for (const variable& v : b->vars) dup |= v.name == name->text;
      for (const variable& v : *vars) dup |= v.name == name->text;
      for (const constant& c : b->consts) dup |= c.name == name->text;
      if (dup) {
        addError(name->pos, fmt::format("{} redeclared in this block", name->text));
        return false;
      }
    }
    // Blanks are kept too: each name needs its slot for parseDecl's base + i numbering to hold.
    vars->push_back({std::string(name->text), t});
  }
  return true;
}

// Evaluates one constant spec into `out`; parseDecl adds the result to the block only if the whole
// spec succeeds.
bool compileState::parseConstant(block* b, const std::string& fname, const Node* value_spec, std::vector<constant>* out) {
  int names = value_spec->count;
  const Node* type_node = value_spec->kids[names];
  std::vector<const Node*> values(value_spec->kids.begin() + names + 1, value_spec->kids.end());
  if (int(values.size()) < names) {
    // The number of values is also the index of the first name left without one: for `const a, b =
    // 1` the error points at `b`.
    addError(value_spec->kids[values.size()]->pos, "missing init expr for const declaration");
    return false;
  }
  if (int(values.size()) > names) {
    addError(values[names]->pos, "extra init expr for const declaration");
    return false;
  }
  Type declared;
  if (type_node && !parseType(b, fname, type_node, &declared)) return false;
  for (int i = 0; i < names; ++i) {
    const Node* name = value_spec->kids[i];
    if (name->text != "_") {
      bool dup = false;
      for (const variable& v : b->vars) dup |= v.name == name->text;
      for (const constant& c : b->consts) dup |= c.name == name->text;
      for (const constant& c : *out) dup |= c.name == name->text;
      if (dup) {
        addError(name->pos, fmt::format("{} redeclared in this block", name->text));
        return false;
      }
    }
    exprResult r = parseExpr(b, fname, values[i], false);
    if (!r.ok) return false;
    // Statements would mean work at run time, which a constant cannot have.
    if (!r.stmts.empty() || r.exprs.size() != 1 || r.types.size() != 1) {
      addError(values[i]->pos, fmt::format("invalid constant expression: {}", name->text));
      return false;
    }
    const shaderir::Expr& x = r.exprs[0];
    if (x.Type != shaderir::ExprConst || !x.Const) {
      addError(values[i]->pos, fmt::format("constant expression must be a number but not: {}", name->text));
      return false;
    }
    // Without a declared type an untyped value stays untyped (None), and the assignability check
    // is skipped for it.
    Type t = type_node ? declared : r.types[0];
    shaderir::Const v = *x.Const;
    if (t.Main != shaderir::None && !canAssign(t, r.types[0], x)) {
      addError(values[i]->pos, fmt::format("cannot use {} as {} value in constant declaration", v.String(), t.String()));
      return false;
    }
    // Conversion comes before the range check, because the check lets non-integer kinds pass.
    if (t.Main == shaderir::Int) {
      v = v.ToInt();
      if (!checkIntConstRange(value_spec->kids[0]->pos, v)) return false;
    } else if (t.Main == shaderir::Uint) {
      v = v.ToInt();
      if (!checkUintConstRange(value_spec->kids[0]->pos, v)) return false;
    } else if (t.Main == shaderir::Float) {
      v = v.ToFloat();
    }
    out->push_back({std::string(name->text), t, v});
  }
  return true;
}

// Registers the names of one global `var` spec. UniformNames and Uniforms grow in step, so one
// position describes the same uniform in both.
bool compileState::parseUniforms(const Node* value_spec) {
  int names = value_spec->count;
  if (value_spec->kids.size() > size_t(names) + 1) {
    addError(value_spec->kids[0]->pos, "a uniform variable cannot have initial values");
    return false;
  }
  const Node* type_node = value_spec->kids[names];
  Type t;
  if (type_node && !parseType(&global, "", type_node, &t)) return false;
  for (int i = 0; i < names; ++i) {
    const Node* name = value_spec->kids[i];
    std::string_view n = name->text;
    // A name starting with "__" is exempt from the capital-letter rule only when it stands in an
    // internal region. A name that breaks the rule is reported but still registered, and the loop
    // goes on.
    bool internal = n.substr(0, 2) == "__" && inInternalRegion(name->pos);
    if (!internal && !(n[0] >= 'A' && n[0] <= 'Z'))
      addError(name->pos, fmt::format("global variables must be exposed: {}", n));
    ir->UniformNames.emplace_back(n);
    ir->Uniforms.push_back(t);
  }
  return true;
}

// Parses signature and body together and fills `out` only on success, so a failed call leaves it
// as it was.
bool compileState::parseFunc(block* b, const Node* decl, function* out) {
  const Node* name_node = decl->kids[1];
  if (!name_node || name_node->text.empty()) {
    addError(decl->pos, "function must have a name");
    return false;
  }
  std::string name(name_node->text);
  if (name == "init") {
    addError(decl->pos, "init function is not implemented");
    return false;
  }
  const Node* body = decl->kids[3];
  if (!body) {
    addError(decl->pos, "function must have a body");
    return false;
  }
  std::vector<variable> in, outs;
  Type ret;
  parseFuncParams(b, decl, name, &in, &outs, &ret);
  if (name == fragmentEntry) {
    if (in.empty()) in.push_back({"_", Type{shaderir::Vec4, {}, 0}});
    const auto& varyings = ir->Varyings;
    // Parameter 0 is the position, so varying k belongs to parameter k + 1. With one declared
    // parameter and two varyings, k runs over 0 and 1 and three parameters result. The line above
    // keeps `in` from being empty, so the subtraction cannot wrap.
    for (size_t k = in.size() - 1; k < varyings.size(); ++k) in.push_back({"_", varyings[k]});
  }
  bool ok = false;
  std::vector<const Node*> stmts(body->kids.begin(), body->kids.end());
  std::unique_ptr<block> top = parseBlock(b, name, stmts, true, in, outs, ret, &ok);
  if (!ok) return false;
  // Named results need a closing return as well, although they start out initialized. The error
  // points at the body's closing brace.
  if ((!outs.empty() || ret.Main != shaderir::None) && !isTerminating(top->ir->Stmts)) {
    addError(body->end - 1, fmt::format("function {} must end with a return statement on every path but does not", name));
    return false;
  }
  out->name = name;
  out->pos = decl->pos;
  out->ir = shaderir::Func{};
  for (const variable& v : in) out->ir.InParams.push_back(v.typ);
  for (const variable& v : outs) out->ir.OutParams.push_back(v.typ);
  out->ir.Return = ret;
  out->ir.Block = top->ir;
  return true;
}

// Lowers a statement list into a new block nested in `outer`. The block is returned even on
// failure, possibly incomplete, so callers must look at `ok`, which turns true only at the very
// end.
std::unique_ptr<block> compileState::parseBlock(block* outer, const std::string& fname,
                                                const std::vector<const Node*>& stmts, bool checkUnused,
                                                const std::vector<variable>& in, const std::vector<variable>& out,
                                                const Type& ret, bool* ok) {
  *ok = false;
  auto b = std::make_unique<block>();
  bool top = outer == &global;
  size_t params = 0;
  // Parameters and then results take the first numbers of the function: `(p float) (a, b vec2)`
  // gives p = 0, a = 1, b = 2, and the body's own variables start at offset 3.
  if (top) {
    b->vars = in;
    b->vars.insert(b->vars.end(), out.begin(), out.end());
    params = b->vars.size();
    b->ir->LocalVarIndexOffset = int(params);
  } else {
    b->ir->LocalVarIndexOffset = outer->totalLocalVariableCount();
  }
  b->outer = outer;

  // Whatever way the block is left, its IR lists the variables it declared.
  struct LocalsOnExit {
    // A raw pointer, because returning the unique_ptr may empty it before this destructor runs;
    // the block itself lives on with the caller.
    block* b;
    size_t skip;
    ~LocalsOnExit() {
      b->ir->LocalVars.clear();
      // Built on exit since variables and temporaries keep arriving while statements are parsed.
      // Parameters and results are skipped, and loop counters keep their place with an empty type
      // so that later numbers stay aligned.
      for (size_t i = skip; i < b->vars.size(); ++i)
        b->ir->LocalVars.push_back(b->vars[i].forLoopCounter ? Type{} : b->vars[i].typ);
    }
  } on_exit{b.get(), params};

  // Named results can be read before they are assigned, so each gets an init statement ahead of
  // the body. The first name stands for the whole list.
  if (top && !out.empty() && !out[0].name.empty()) {
    for (size_t i = 0; i < out.size(); ++i) {
      shaderir::Stmt s;
      s.Type = shaderir::StmtInit;
      s.InitIndex = int(in.size() + i);
      b->ir->Stmts.push_back(std::move(s));
    }
  }
  for (const Node* s : stmts) {
    stmtResult r = parseStmt(b.get(), fname, s, in, out, ret);
    if (!r.ok) return b;
    // Runs on each statement's output before it joins the block; the first failure ends the block,
    // so later statements and the unused check are not reached.
    if (!typeConsts(s->pos, b.get(), ret, &r.stmts)) return b;
    for (auto& st : r.stmts) b->ir->Stmts.push_back(std::move(st));
  }
  if (checkUnused && !b->unusedVars.empty()) {
    std::vector<std::pair<Pos, int>> unused;
    for (auto [place, pos] : b->unusedVars) unused.push_back({pos, place});
    // Sorts by source position, then by slot, so names that share one declaration are reported in
    // the order they were declared.
    std::sort(unused.begin(), unused.end());
    for (auto [pos, place] : unused) addError(pos, fmt::format("local variable {} is not used", b->vars[place].name));
    return b;
  }
  *ok = true;
  return b;
}

}  // namespace vesk::shader
