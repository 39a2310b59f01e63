#include "framework/internal/shader/compiler.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "framework/base/str_util.h"
#include "framework/internal/shader/ast.h"
#include "framework/internal/shader/parser.h"
#include "framework/internal/shaderir/typing.h"

namespace vesk::shader {

std::string ordinal(int n) {
  int m100 = n % 100;
  if (m100 == 11 || m100 == 12 || m100 == 13) return fmt::format("{}th", n);
  switch (n % 10) {
    case 1: return fmt::format("{}st", n);
    case 2: return fmt::format("{}nd", n);
    case 3: return fmt::format("{}rd", n);
    default: return fmt::format("{}th", n);
  }
}

std::vector<int> calledFunctionIndices(const shaderir::Block* block) {
  std::vector<int> out;
  std::set<int> seen;
  shaderir::WalkExprs(block, [&](const shaderir::Expr& e) {
    if (e.Type == shaderir::ExprFunc && seen.insert(e.Index).second) out.push_back(e.Index);
  });
  return out;
}

std::vector<int> RecursiveFunctions(const std::vector<std::vector<int>>& callees) {
  // Tarjan's algorithm with an explicit stack: a function is recursive when
  // its component has several members or it calls itself.
  const int n = int(callees.size());
  std::vector<int> index(n, -1), low(n, 0), comp(n, -1);
  std::vector<bool> on_stack(n, false);
  std::vector<int> stack;
  std::vector<int> comp_size;
  int counter = 0;
  struct Frame { int v; size_t next; };
  for (int root = 0; root < n; ++root) {
    if (index[root] >= 0) continue;
    std::vector<Frame> frames = {{root, 0}};
    index[root] = low[root] = counter++;
    stack.push_back(root);
    on_stack[root] = true;
    while (!frames.empty()) {
      Frame& f = frames.back();
      if (f.next < callees[f.v].size()) {
        int w = callees[f.v][f.next++];
        if (w < 0 || w >= n) continue;
        if (index[w] < 0) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          on_stack[w] = true;
          frames.push_back({w, 0});
        } else if (on_stack[w]) {
          low[f.v] = std::min(low[f.v], index[w]);
        }
        continue;
      }
      int v = f.v;
      frames.pop_back();
      if (!frames.empty()) low[frames.back().v] = std::min(low[frames.back().v], low[v]);
      if (low[v] == index[v]) {
        int id = int(comp_size.size());
        comp_size.push_back(0);
        int w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          comp[w] = id;
          ++comp_size[id];
        } while (w != v);
      }
    }
  }
  std::vector<int> out;
  for (int v = 0; v < n; ++v) {
    bool self = std::find(callees[v].begin(), callees[v].end(), v) != callees[v].end();
    if (self || comp_size[comp[v]] > 1) out.push_back(v);
  }
  return out;
}

namespace {

using shaderir::Type;

constexpr std::string_view kDirective = "//zizu:internalregion";

struct function {
  std::string name;
  Pos pos = 0;
  shaderir::Func ir;
};

struct variable {
  std::string name;
  Type typ;
  bool forLoopCounter = false;
};

struct constant {
  std::string name;
  Type typ;
  shaderir::Const value;
};

struct block {
  std::vector<variable> vars;
  std::vector<constant> consts;
  block* outer = nullptr;
  std::shared_ptr<shaderir::Block> ir = std::make_shared<shaderir::Block>();

  const constant* findConstant(std::string_view name) const {
    if (name.empty() || name == "_") throw std::logic_error("shader: constant name must be non-empty and non-underscore");
    for (const block* b = this; b; b = b->outer)
      for (const constant& c : b->consts)
        if (c.name == name) return &c;
    return nullptr;
  }
};

struct exprResult {
  std::vector<shaderir::Expr> exprs;
  std::vector<Type> types;
  std::vector<shaderir::Stmt> stmts;
  bool ok = false;
};

bool canTruncateToInteger(const shaderir::Const& c) { return c.ToInt().Kind() == shaderir::ConstKind::kInt; }
bool canTruncateToFloat(const shaderir::Const& c) { return c.ToFloat().Kind() == shaderir::ConstKind::kFloat; }

// The type an untyped constant takes where nothing else decides.
Type toDefaultType(const shaderir::Const& c) {
  switch (c.Kind()) {
    case shaderir::ConstKind::kBool: return Type{shaderir::Bool, {}, 0};
    case shaderir::ConstKind::kInt: return Type{shaderir::Int, {}, 0};
    case shaderir::ConstKind::kFloat: return Type{shaderir::Float, {}, 0};
    default: return Type{};
  }
}

std::string typeString(const Type& t, const std::optional<shaderir::Const>& c) {
  if (t.Main == shaderir::None && c) return "untyped " + toDefaultType(*c).String();
  return t.String();
}

struct compileState {
  const File* fs = nullptr;
  int internalRegionStart = 0;
  int internalRegionEnd = 0;
  std::string vertexEntry;
  std::string fragmentEntry;
  Pos vertexEntryPos = 0;
  Pos fragmentEntryPos = 0;
  std::shared_ptr<shaderir::Program> ir = std::make_shared<shaderir::Program>();
  std::vector<function> funcs;
  std::vector<compileError> errs;

  void addError(Pos p, std::string msg) { errs.push_back({fs->lines().Resolve(p), std::move(msg)}); }
  bool inInternalRegion(Pos p) const {
    int off = p - 1;
    return off >= internalRegionStart && off < internalRegionEnd;
  }

  void scanDirectives(std::string_view src);
  bool parse();
  bool checkPackageLevelNames();
  void parseFuncParams(const Node* decl, const std::string& fname, std::vector<variable>* in,
                       std::vector<variable>* out, Type* ret);
  bool parseType(const Node* t, Type* out);
  void checkRecursiveCalls();

  exprResult parseExpr(block* b, const std::string& fname, const Node* e, bool markLocalVariableUsed);
  exprResult parseUnary(block* b, const std::string& fname, const Node* e, bool mark);
  exprResult parseBinary(block* b, const std::string& fname, const Node* e, bool mark);
  exprResult parseIdent(block* b, const Node* e, bool mark);
  exprResult parseCall(block* b, const std::string& fname, const Node* e, bool mark);
  std::optional<uint64_t> shiftCount(Pos p, std::string_view op, const shaderir::Const& c);
  bool parseConstant(block* b, const std::string& fname, const Node* value_spec, std::vector<constant>* out);
  bool checkIntConstRange(Pos p, const shaderir::Const& c);
  bool checkUintConstRange(Pos p, const shaderir::Const& c);

  bool parseUniforms(const Node* value_spec);

  block global;
};

void compileState::scanDirectives(std::string_view src) {
  int begin = -1, end = -1;
  int begin_line_off = 0, end_line_off = 0;
  size_t off = 0;
  while (off < src.size()) {
    size_t nl = src.find('\n', off);
    size_t next = nl == std::string_view::npos ? src.size() : nl + 1;
    std::string_view line = TrimSpace(src.substr(off, next - off));
    Pos line_pos = LineTable::PosOf(int(off));
    if (line.substr(0, kDirective.size()) == kDirective) {
      std::string_view rest = line.substr(kDirective.size());
      if (rest.empty() || rest[0] == ' ' || rest[0] == '\t') {
        std::string_view arg = TrimSpace(rest);
        if (arg == "begin" || arg == "end") {
          int& slot = arg == "begin" ? begin : end;
          if (slot >= 0) {
            addError(line_pos, "at most one internal region can exist in a shader");
            return;
          }
          slot = int(off);
          (arg == "begin" ? begin_line_off : end_line_off) = int(off);
        } else {
          addError(line_pos, fmt::format("invalid directive: {}", line));
          return;
        }
      }
    }
    off = next;
  }
  if (begin < 0 && end < 0) return;
  if (begin >= 0 && end > begin) {
    internalRegionStart = begin;
    internalRegionEnd = end;
    return;
  }
  int later = std::max(begin_line_off, end_line_off);
  if (begin < 0) later = end_line_off;
  if (end < 0) later = begin_line_off;
  addError(LineTable::PosOf(later), fmt::format("{} and {} must appear in this order", "//zizu:internalregion begin",
                                                "//zizu:internalregion end"));
}

bool compileState::checkPackageLevelNames() {
  std::unordered_map<std::string_view, Pos> first;
  auto see = [&](const Node* ident) -> bool {
    if (!ident || ident->text == "_") return true;
    auto [it, inserted] = first.emplace(ident->text, ident->pos);
    if (inserted) return true;
    if (inInternalRegion(ident->pos) && !inInternalRegion(it->second)) {
      addError(it->second, fmt::format("{} redeclared in this block: Vesk declares it for shaders", ident->text));
    } else {
      addError(ident->pos, fmt::format("{} redeclared in this block", ident->text));
    }
    return false;
  };
  const Node* root = fs->root();
  for (size_t i = 1; i < root->kids.size(); ++i) {
    const Node* d = root->kids[i];
    if (d->kind == NodeKind::kFuncDecl) {
      if (!see(d->kids[1])) return false;
      continue;
    }
    if (d->text == "import") continue;
    for (const Node* value_spec : d->kids) {
      if (!value_spec) continue;
      if (value_spec->kind == NodeKind::kValueSpec) {
        for (int k = 0; k < value_spec->count; ++k)
          if (!see(value_spec->kids[k])) return false;
      } else if (value_spec->kind == NodeKind::kTypeSpec) {
        if (!see(value_spec->kids[0])) return false;
      }
    }
  }
  return true;
}

bool compileState::parseType(const Node* t, Type* out) {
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
    // Array lengths are lowered by the expression compiler, which comes with
    // the second half of the compiler; until then only literals are folded.
    if (len->kind != NodeKind::kIntLit && len->kind != NodeKind::kFloatLit) {
      addError(t->pos, "length of array must be a constant number");
      return false;
    }
    shaderir::Const c = shaderir::Const::MakeFromLiteral(
        len->text, len->kind == NodeKind::kIntLit ? shaderir::LiteralKind::kInt : shaderir::LiteralKind::kFloat);
    auto [n, exact] = c.Int64Val();
    if (c.Kind() != shaderir::ConstKind::kInt || !exact) {
      addError(t->pos, fmt::format("invalid array length {}", c.String()));
      return false;
    }
    if (n <= 0) {
      addError(t->pos, fmt::format("invalid array length {}", n));
      return false;
    }
    if (n > 4096) {
      addError(t->pos, fmt::format("array length {} exceeds the limit {}", n, 4096));
      return false;
    }
    Type elem;
    if (!parseType(t->kids[1], &elem)) return false;
    if (elem.Main == shaderir::Array) {
      addError(t->pos, "array of array is forbidden");
      return false;
    }
    *out = Type{shaderir::Array, {elem}, int(n)};
    return true;
  }
  if (t->kind == NodeKind::kStructType) {
    addError(t->pos, "struct is not implemented");
    return false;
  }
  addError(t->pos, fmt::format("unexpected type: {}", fs->Describe(t)));
  return false;
}

void compileState::parseFuncParams(const Node* decl, const std::string& fname, std::vector<variable>* in,
                                   std::vector<variable>* out, Type* ret) {
  *ret = Type{};
  std::set<std::string_view> names;
  const Node* ftype = decl->kids[2];
  auto fields = [&](const Node* list, std::vector<variable>* into, const char* unnamed) -> bool {
    if (!list) return true;
    for (const Node* field : list->kids) {
      for (int k = 0; k < field->count; ++k) {
        const Node* name = field->kids[k];
        if (name->text == "_") continue;
        if (!names.insert(name->text).second) {
          addError(name->pos, fmt::format("duplicate argument {}", name->text));
          return false;
        }
      }
      Type t;
      if (!parseType(field->kids.back(), &t)) return false;
      if (field->count == 0) into->push_back({unnamed, t});
      for (int k = 0; k < field->count; ++k) into->push_back({std::string(field->kids[k]->text), t});
    }
    return true;
  };
  if (!fields(ftype->kids[0], in, "_")) return;
  if (!fields(ftype->kids[1], out, "")) return;
  if (out->size() == 1 && (*out)[0].name.empty() && (*out)[0].typ.Main != shaderir::Array && fname != vertexEntry) {
    *ret = (*out)[0].typ;
    out->clear();
  }
}

void compileState::checkRecursiveCalls() {
  std::vector<std::vector<int>> callees;
  callees.reserve(funcs.size());
  for (const function& f : funcs) callees.push_back(calledFunctionIndices(f.ir.Block.get()));
  for (int i : RecursiveFunctions(callees))
    addError(funcs[i].pos, fmt::format("function {} must not be called recursively", funcs[i].name));
}

namespace {

shaderir::Expr ConstExpr(shaderir::Const c, bool is_unsigned) {
  shaderir::Expr e;
  e.Type = shaderir::ExprConst;
  e.Const = std::move(c);
  e.Unsigned = is_unsigned;
  return e;
}

exprResult One(shaderir::Expr e, Type t, std::vector<shaderir::Stmt> stmts = {}) {
  exprResult r;
  r.exprs.push_back(std::move(e));
  r.types.push_back(std::move(t));
  r.stmts = std::move(stmts);
  r.ok = true;
  return r;
}

Type Basic(shaderir::BasicType b) { return Type{b, {}, 0}; }

bool IsUntypedInt(const shaderir::Expr& e, const Type& t) {
  if (e.Untyped) return true;
  return e.Type == shaderir::ExprConst && t.Main == shaderir::None && e.Const &&
         e.Const->Kind() == shaderir::ConstKind::kInt;
}

}  // namespace

bool compileState::checkIntConstRange(Pos p, const shaderir::Const& c) {
  if (c.Kind() != shaderir::ConstKind::kInt) return true;
  auto [v, exact] = c.Int64Val();
  if (exact && v >= -2147483648LL && v <= 2147483647LL) return true;
  addError(p, fmt::format("constant {} overflows int", c.String()));
  return false;
}

bool compileState::checkUintConstRange(Pos p, const shaderir::Const& c) {
  if (c.Kind() != shaderir::ConstKind::kInt) return true;
  auto [v, exact] = c.Int64Val();
  if (exact && v >= 0 && v <= 4294967295LL) return true;
  addError(p, fmt::format("constant {} overflows uint", c.String()));
  return false;
}

std::optional<uint64_t> compileState::shiftCount(Pos p, std::string_view op, const shaderir::Const& c) {
  if (c.Kind() != shaderir::ConstKind::kInt) {
    addError(p, fmt::format("unexpected {} type for: {}", c.String(), op));
    return std::nullopt;
  }
  if (c.Sign() < 0) {
    addError(p, fmt::format("negative shift count: {}", c.String()));
    return std::nullopt;
  }
  auto [v, exact] = c.Int64Val();
  if (!exact || v > 65536) {
    addError(p, fmt::format("shift count too large: {}", c.String()));
    return std::nullopt;
  }
  return uint64_t(v);
}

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
    case NodeKind::kIdent: return parseIdent(b, e, mark);
    case NodeKind::kCall: return parseCall(b, fname, e, mark);
    case NodeKind::kSelector:
    case NodeKind::kIndex:
    case NodeKind::kCompositeLit:
      // Selectors, indexing and composite literals come with the second half
      // of the compiler.
      addError(e->pos, fmt::format("expression not compiled yet: {}", fs->Describe(e)));
      return {};
    default:
      addError(e->pos, fmt::format("expression not implemented: {}", fs->Describe(e)));
      return {};
  }
}

exprResult compileState::parseIdent(block* b, const Node* e, bool mark) {
  std::string_view name = e->text;
  if (name == "_") {
    if (mark) {
      addError(e->pos, "cannot use _ as value");
      return {};
    }
    shaderir::Expr blank;
    blank.Type = shaderir::ExprBlank;
    return One(blank, Type{});
  }
  if (const constant* c = b->findConstant(name))
    return One(ConstExpr(c->value, c->typ.Main == shaderir::Uint), c->typ);
  if (name == "true" || name == "false") return One(ConstExpr(shaderir::Const::MakeBool(name == "true"), false), Basic(shaderir::Bool));
  // Local variables, user functions, uniforms, textures and built-ins come
  // with the second half of the compiler.
  addError(e->pos, fmt::format("name not compiled yet: {}", name));
  return {};
}

exprResult compileState::parseCall(block* b, const std::string& fname, const Node* e, bool mark) {
  const Node* callee = e->kids[0];
  bool conversion = callee->kind == NodeKind::kIdent &&
                    (callee->text == "int" || callee->text == "uint" || callee->text == "float" || callee->text == "bool") &&
                    !b->findConstant(callee->text);
  if (conversion && e->kids.size() == 2) {
    const Node* arg = e->kids[1];
    exprResult a = parseExpr(b, fname, arg, mark);
    if (!a.ok) return {};
    if (a.exprs.size() == 1 && a.exprs[0].Type == shaderir::ExprConst && a.exprs[0].Const) {
      const shaderir::Const& c = *a.exprs[0].Const;
      std::string_view to = callee->text;
      if (to == "int" && canTruncateToInteger(c)) return One(ConstExpr(c.ToInt(), false), Basic(shaderir::Int), a.stmts);
      if (to == "uint" && canTruncateToInteger(c) && c.Sign() >= 0)
        return One(ConstExpr(c.ToInt(), true), Basic(shaderir::Uint), a.stmts);
      if (to == "float" && canTruncateToFloat(c)) return One(ConstExpr(c.ToFloat(), false), Basic(shaderir::Float), a.stmts);
      if (to == "bool" && c.Kind() == shaderir::ConstKind::kBool) return One(ConstExpr(c, false), Basic(shaderir::Bool), a.stmts);
      addError(arg->pos, fmt::format("cannot convert {} to type {}", c.String(), to));
      return {};
    }
  }
  // Built-in and user function calls come with the second half of the compiler.
  addError(e->pos, fmt::format("call not compiled yet: {}", fs->Text(callee)));
  return {};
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
    unsigned prec = op == "^" && t.Main == shaderir::Uint ? 32 : 0;
    shaderir::Const v = shaderir::Const::UnaryOp(op, c, prec);
    if (v.Kind() == shaderir::ConstKind::kUnknown) {
      addError(e->pos, "constant overflow");
      return {};
    }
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
  u.Untyped = operand.Untyped;
  u.Exprs.push_back(std::move(operand));
  return One(std::move(u), t, std::move(x.stmts));
}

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
  std::vector<shaderir::Stmt> stmts = std::move(l.stmts);
  stmts.insert(stmts.end(), r.stmts.begin(), r.stmts.end());
  shaderir::Expr& le = l.exprs[0];
  shaderir::Expr& re = r.exprs[0];
  if (le.Type == shaderir::ExprBlank || re.Type == shaderir::ExprBlank) {
    addError(at, "cannot use _ as value");
    return {};
  }
  Type lt = l.types[0], rt = r.types[0];
  std::optional<shaderir::Const> lc = le.Type == shaderir::ExprConst ? le.Const : std::nullopt;
  std::optional<shaderir::Const> rc = re.Type == shaderir::ExprConst ? re.Const : std::nullopt;
  bool int_div = op == "/" && lc && rc && lc->Kind() == shaderir::ConstKind::kInt && rc->Kind() == shaderir::ConstKind::kInt;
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
    if (lc) lc = resolved->first;
    if (rc) rc = resolved->second;
    if (lc) le.Const = lc;
    if (rc) re.Const = rc;
  }
  bool shift = irop == shaderir::OpShl || irop == shaderir::OpShr;
  bool untyped = false;
  switch (irop) {
    case shaderir::OpAdd: case shaderir::OpSub: case shaderir::OpMul: case shaderir::OpDiv: case shaderir::OpRem:
    case shaderir::OpAnd: case shaderir::OpAndNot: case shaderir::OpXor: case shaderir::OpOr:
      untyped = IsUntypedInt(le, l.types[0]) && IsUntypedInt(re, r.types[0]);
      break;
    case shaderir::OpShl: case shaderir::OpShr: untyped = IsUntypedInt(le, l.types[0]); break;
    default: break;
  }
  if (le.Untyped && !shift && Type{rt.Scalar(), {}, 0}.Main == shaderir::Uint) lt = Basic(shaderir::Uint);
  if (re.Untyped && !shift && lt.Scalar() == shaderir::Uint) rt = Basic(shaderir::Uint);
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
  if ((op == "/" || op == "%") && rc &&
      (rc->Kind() == shaderir::ConstKind::kInt || rc->Kind() == shaderir::ConstKind::kFloat) && rc->Sign() == 0) {
    addError(e->kids[1]->pos, "division by zero");
    return {};
  }
  if (lc && rc) {
    shaderir::Const v;
    if (shift) {
      auto n = shiftCount(at, op, *rc);
      if (!n) return {};
      v = shaderir::Const::Shift(*lc, op, *n);
    } else if (op == "&&" || op == "||") {
      v = shaderir::Const::BinaryOp(*lc, op, *rc);
    } else if (op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=") {
      v = shaderir::Const::MakeBool(shaderir::Const::Compare(*lc, op, *rc));
    } else {
      v = shaderir::Const::BinaryOp(*lc, int_div ? "/=" : op, *rc);
    }
    if (v.Kind() == shaderir::ConstKind::kUnknown) {
      // Operands of matching kinds only fail past the size cap, or for an
      // operator no constant supports.
      addError(at, v.IsOverflow() ? "constant overflow" : fmt::format("invalid constant operation: {}", op));
      return {};
    }
    return One(ConstExpr(v, result->Main == shaderir::Uint), *result, std::move(stmts));
  }
  if (shift && rc && !shiftCount(at, op, *rc)) return {};
  shaderir::Expr bin;
  bin.Type = shaderir::ExprBinary;
  bin.Op = irop;
  bin.Untyped = untyped;
  bin.Exprs.push_back(std::move(le));
  bin.Exprs.push_back(std::move(re));
  return One(std::move(bin), *result, std::move(stmts));
}

bool compileState::parseConstant(block* b, const std::string& fname, const Node* value_spec, std::vector<constant>* out) {
  int names = value_spec->count;
  const Node* type_node = value_spec->kids[names];
  std::vector<const Node*> values(value_spec->kids.begin() + names + 1, value_spec->kids.end());
  if (int(values.size()) < names) {
    addError(value_spec->kids[values.size()]->pos, "missing init expr for const declaration");
    return false;
  }
  if (int(values.size()) > names) {
    addError(values[names]->pos, "extra init expr for const declaration");
    return false;
  }
  Type declared;
  if (type_node && !parseType(type_node, &declared)) return false;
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
    if (!r.stmts.empty() || r.exprs.size() != 1 || r.types.size() != 1) {
      addError(values[i]->pos, fmt::format("invalid constant expression: {}", name->text));
      return false;
    }
    const shaderir::Expr& x = r.exprs[0];
    if (x.Type != shaderir::ExprConst || !x.Const) {
      addError(values[i]->pos, fmt::format("constant expression must be a number but not: {}", name->text));
      return false;
    }
    Type t = type_node ? declared : r.types[0];
    shaderir::Const v = *x.Const;
    if (t.Main != shaderir::None) {
      // Assignability of a constant: an untyped one converts by kind, a typed
      // one must have exactly the declared type.
      bool ok;
      if (r.types[0].Main == shaderir::None) {
        ok = (t.Main == shaderir::Bool && v.Kind() == shaderir::ConstKind::kBool) ||
             ((t.Main == shaderir::Int || t.Main == shaderir::Uint) && canTruncateToInteger(v)) ||
             (t.Main == shaderir::Float && canTruncateToFloat(v));
      } else {
        ok = r.types[0].Equal(t);
      }
      if (!ok) {
        addError(values[i]->pos, fmt::format("cannot use {} as {} value in constant declaration", v.String(), t.String()));
        return false;
      }
    }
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

bool compileState::parseUniforms(const Node* value_spec) {
  int names = value_spec->count;
  if (value_spec->kids.size() > size_t(names) + 1) {
    addError(value_spec->kids[0]->pos, "a uniform variable cannot have initial values");
    return false;
  }
  const Node* type_node = value_spec->kids[names];
  Type t;
  if (type_node && !parseType(type_node, &t)) return false;
  for (int i = 0; i < names; ++i) {
    const Node* name = value_spec->kids[i];
    std::string_view n = name->text;
    bool internal = n.substr(0, 2) == "__" && inInternalRegion(name->pos);
    if (!internal && !(n[0] >= 'A' && n[0] <= 'Z'))
      addError(name->pos, fmt::format("global variables must be exposed: {}", n));
    ir->UniformNames.emplace_back(n);
    ir->Uniforms.push_back(t);
  }
  return true;
}

bool compileState::parse() {
  const Node* root = fs->root();
  std::vector<const Node*> func_decls, other_decls;
  for (size_t i = 1; i < root->kids.size(); ++i) {
    const Node* d = root->kids[i];
    (d->kind == NodeKind::kFuncDecl ? func_decls : other_decls).push_back(d);
  }
  for (const Node* f : func_decls) {
    if (f->kids[0]) {
      addError(f->kids[0]->pos, "method is not supported");
      return false;
    }
  }
  if (!checkPackageLevelNames()) return false;

  // Declarations, statements and expressions are lowered by the second half
  // of the compiler; until it lands a package-level declaration that needs
  // them is reported rather than half-compiled.
  for (const Node* d : other_decls) {
    if (d->text == "const") {
      for (const Node* value_spec : d->kids) {
        std::vector<constant> consts;
        if (!parseConstant(&global, "", value_spec, &consts)) return false;
        global.consts.insert(global.consts.end(), consts.begin(), consts.end());
      }
      continue;
    }
    if (d->text == "import") {
      addError(d->pos, "import is forbidden");
      continue;
    }
    if (d->text == "type") {
      addError(d->pos, "type declaration is not supported");
      return false;
    }
    if (d->text == "var") {
      for (const Node* value_spec : d->kids)
        if (!parseUniforms(value_spec)) return false;
      continue;
    }
    addError(d->pos, "unexpected token");
  }

  // Uniforms whose names begin with "__" come first.
  {
    auto& names = ir->UniformNames;
    auto& types = ir->Uniforms;
    std::vector<size_t> order;
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i].rfind("__", 0) == 0) order.push_back(i);
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i].rfind("__", 0) != 0) order.push_back(i);
    std::vector<std::string> n2;
    std::vector<Type> t2;
    for (size_t i : order) {
      n2.push_back(names[i]);
      t2.push_back(types[i]);
    }
    names = std::move(n2);
    types = std::move(t2);
  }

  std::vector<variable> v_in, v_out, f_in, f_out;
  Type f_ret;
  std::vector<Pos> f_in_pos;
  for (const Node* f : func_decls) {
    std::string name(f->kids[1]->text);
    std::vector<variable> in, out;
    Type ret;
    parseFuncParams(f, name, &in, &out, &ret);
    if (name == vertexEntry) {
      vertexEntryPos = f->pos;
      v_in = in;
      v_out = out;
    } else if (name == fragmentEntry) {
      fragmentEntryPos = f->pos;
      f_in = in;
      f_out = out;
      f_ret = ret;
      const Node* params = f->kids[2]->kids[0];
      for (const Node* field : params->kids) {
        if (field->count == 0) f_in_pos.push_back(field->kids.back()->pos);
        for (int k = 0; k < field->count; ++k) f_in_pos.push_back(field->kids[k]->pos);
      }
    } else {
      function fn;
      fn.name = name;
      fn.pos = f->pos;
      fn.ir.Index = int(funcs.size());
      for (auto& v : in) fn.ir.InParams.push_back(v.typ);
      for (auto& v : out) fn.ir.OutParams.push_back(v.typ);
      fn.ir.Return = ret;
      fn.ir.Block = std::make_shared<shaderir::Block>();
      funcs.push_back(std::move(fn));
    }
  }
  if (!v_out.empty() && !f_in.empty()) {
    for (size_t k = 0; k < v_out.size() && k < f_in.size(); ++k) {
      if (v_out[k].typ.Equal(f_in[k].typ)) continue;
      std::string label = f_in[k].name == "_" ? fmt::format("the {} fragment argument", ordinal(int(k) + 1))
                                              : "fragment argument " + f_in[k].name;
      addError(f_in_pos[k], fmt::format("{} must be {} but was {}", label, v_out[k].typ.String(), f_in[k].typ.String()));
    }
    if (f_in.size() > v_out.size())
      addError(fragmentEntryPos,
               fmt::format("the number of the fragment arguments ({}) must not be greater than the number of the "
                           "vertex returning values ({})",
                           f_in.size(), v_out.size()));
  }
  if (vertexEntryPos && (v_out.empty() || v_out[0].typ.Main != shaderir::Vec4 || !v_out[0].typ.Sub.empty()))
    addError(vertexEntryPos, "vertex entry point must have at least one returning vec4 value for a position");
  if (fragmentEntryPos && (!f_out.empty() || f_ret.Main != shaderir::Vec4))
    addError(fragmentEntryPos, "fragment entry point must have one returning vec4 value for a color");
  if (!errs.empty()) return false;

  for (size_t i = 0; i < v_in.size(); ++i) ir->Attributes.push_back(v_in[i].typ);
  for (size_t i = 1; i < v_out.size(); ++i) ir->Varyings.push_back(v_out[i].typ);

  // Bodies are lowered by the second half of the compiler.
  for (const Node* f : func_decls) {
    addError(f->pos, "function bodies are not compiled yet");
    return false;
  }
  if (!errs.empty()) return false;
  checkRecursiveCalls();
  if (!errs.empty()) return false;
  for (const function& f : funcs) ir->Funcs.push_back(f.ir);
  return true;
}

}  // namespace

Result<std::shared_ptr<shaderir::Program>> Compile(std::string_view src, std::string_view vertex_entry,
                                                   std::string_view fragment_entry, int texture_count) {
  return Compile(src, vertex_entry, fragment_entry, texture_count, nullptr);
}

Result<std::shared_ptr<shaderir::Program>> Compile(std::string_view src, std::string_view vertex_entry,
                                                   std::string_view fragment_entry, int texture_count,
                                                   std::vector<compileError>* errors) {
  auto file = ParseFile(std::string(src));
  if (!file.has_value()) {
    if (errors) *errors = file.error().errs;
    return Failf("{}", file.error().Error());
  }
  compileState cs;
  cs.fs = file->get();
  cs.vertexEntry = vertex_entry;
  cs.fragmentEntry = fragment_entry;
  cs.ir->SourceID = shaderir::CalcSourceID(src);
  cs.ir->TextureCount = texture_count;
  cs.scanDirectives(src);
  bool ok = cs.errs.empty() && cs.parse();
  if (ok && cs.errs.empty()) return cs.ir;
  // A pass that failed without saying why would otherwise hand out a
  // half-built program as a success.
  if (cs.errs.empty()) throw std::logic_error("shader: a compile pass failed without recording an error");
  ParseError err{cs.errs};
  if (errors) *errors = cs.errs;
  return Failf("{}", err.Error());
}

}  // namespace vesk::shader
