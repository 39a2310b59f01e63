#include "framework/internal/shader/parser.h"

#include <fmt/format.h>

#include <algorithm>

#include "framework/internal/shader/scanner.h"

namespace vesk::shader {

namespace {

struct Bailout {};

// The parser's own frames per tree level: a parenthesis costs an expression,
// a unary and an operand frame. The tree depth itself is held to kMaxNesting.
constexpr int kMaxRecursion = 4 * kMaxNesting;

class Parser {
 public:
  explicit Parser(File* file)
      : file_(file), scanner_(file->src(), [this](Pos p, std::string m) { Error(p, std::move(m)); }) {
    Next();
  }

  Node* ParseFileNode();
  std::vector<std::pair<Pos, std::string>> errors;

 private:
  // Counts one level of nesting for as long as it lives.
  class Nest {
   public:
    explicit Nest(Parser* p) : p_(p) {
      if (++p_->nest_ > kMaxRecursion) p_->TooDeep();
    }
    ~Nest() { --p_->nest_; }

   private:
    Parser* p_;
  };

  [[noreturn]] void TooDeep() {
    Error(tok_.pos, "source nested too deeply");
    throw Bailout{};
  }

  void Error(Pos p, std::string msg) {
    // One error per position keeps a run of bad tokens linear.
    if (!errors.empty() && errors.back().first >= p) return;
    errors.emplace_back(p, std::move(msg));
  }

  void Next() {
    prev_end_ = tok_.pos + int(tok_.text.size());
    if (tok_.tok == Tok::kSemi && tok_.text == "\n") prev_end_ = tok_.pos;
    tok_ = scanner_.Next();
  }

  bool Is(std::string_view op) const {
    // Length and first byte first: the parser asks this for nearly every token.
    return (tok_.tok == Tok::kOp || tok_.tok == Tok::kKeyword) && tok_.text.size() == op.size() &&
           tok_.text[0] == op[0] && tok_.text == op;
  }
  bool IsSemi() const { return tok_.tok == Tok::kSemi; }

  std::string Found() const {
    if (tok_.tok == Tok::kEOF) return "EOF";
    if (tok_.tok == Tok::kSemi && tok_.text == "\n") return "newline";
    return std::string(tok_.text);
  }

  void ErrorExpected(std::string_view what) { Error(tok_.pos, fmt::format("expected {}, found {}", what, Found())); }

  Pos Expect(std::string_view op) {
    Pos p = tok_.pos;
    if (Is(op)) {
      Next();
    } else {
      ErrorExpected(fmt::format("'{}'", op));
    }
    return p;
  }

  // A closing token that may stand after a line end: "\n)" is the same as ")".
  Pos ExpectClosing(std::string_view op) {
    if (IsSemi() && tok_.text == "\n") {
      Next();
    }
    return Expect(op);
  }

  void ExpectSemi() {
    if (IsSemi()) {
      Next();
      return;
    }
    if (Is(")") || Is("}")) return;  // a semicolon may be left out before a closing token
    ErrorExpected("';'");
    // Skip to a likely statement boundary, consuming at least one token.
    do {
      Next();
    } while (tok_.tok != Tok::kEOF && !IsSemi() && !Is("}") && !Is(")"));
    if (IsSemi()) Next();
  }

  Node* Make(NodeKind k, Pos p) { return file_->New(k, p); }

  // Completes a node: its span and nesting from its children.
  Node* Fin(Node* n) {
    int depth = 0;
    for (Node* k : n->kids) {
      if (!k) continue;
      depth = std::max(depth, k->depth);
      n->end = std::max(n->end, k->end);
    }
    n->end = std::max(n->end, prev_end_ > n->pos ? prev_end_ : n->end);
    n->depth = depth + 1;
    if (n->depth > kMaxNesting) TooDeep();
    return n;
  }

  Node* Ident() {
    Node* n = Make(NodeKind::kIdent, tok_.pos);
    if (tok_.tok == Tok::kIdent) {
      n->text = tok_.text;
      Next();
    } else {
      ErrorExpected("identifier");
      n->text = "_";
    }
    n->end = n->pos + int(n->text.size());
    return n;
  }

  Node* Decl();
  Node* GenDecl(std::string_view keyword);
  Node* DeclSpec(std::string_view keyword);
  Node* FuncDecl();
  Node* Signature(Pos pos);
  Node* Params();
  Node* ParamType();
  Node* Results();
  Node* Type();
  Node* TryType();
  Node* FieldList(bool is_interface);
  Node* Block();
  std::vector<Node*> StmtList();
  Node* Stmt();
  Node* SimpleStmt(bool label_ok, bool range_ok);
  Node* IfStmt();
  Node* SwitchStmt();
  Node* SelectStmt();
  Node* ForStmt();
  Node* CaseClause(bool comm);
  std::vector<Node*> ExprList();
  Node* Expr();
  Node* Binary(int prec);
  Node* Unary();
  Node* Primary();
  Node* Operand();
  Node* LiteralValue(Node* type);
  Node* Element();

  File* file_;
  Scanner scanner_;
  Token tok_;
  Pos prev_end_ = 0;
  int nest_ = 0;
  int expr_lev_ = 0;  // below 0 in control clauses, where "{" opens the body
};

int Precedence(const Token& t) {
  if (t.tok != Tok::kOp) return 0;
  // By length and bytes rather than text comparisons: asked at every operand.
  std::string_view s = t.text;
  if (s.size() == 1) {
    switch (s[0]) {
      case '<': case '>': return 3;
      case '+': case '-': case '|': case '^': return 4;
      case '*': case '/': case '%': case '&': return 5;
      default: return 0;
    }
  }
  if (s.size() != 2) return 0;
  char a = s[0], b = s[1];
  if (a == '|' && b == '|') return 1;
  if (a == '&' && b == '&') return 2;
  if (b == '=' && (a == '=' || a == '!' || a == '<' || a == '>')) return 3;
  if ((a == '<' && b == '<') || (a == '>' && b == '>') || (a == '&' && b == '^')) return 5;
  return 0;
}

Node* Parser::ParseFileNode() {
  Node* f = Make(NodeKind::kFile, tok_.pos);
  Expect("package");
  f->kids.push_back(Ident());
  ExpectSemi();
  while (tok_.tok != Tok::kEOF) {
    Pos before = tok_.pos;
    Node* d = Decl();
    if (d) f->kids.push_back(d);
    if (tok_.tok != Tok::kEOF) ExpectSemi();
    if (tok_.pos == before && tok_.tok != Tok::kEOF) Next();
  }
  f->end = LineTable::PosOf(int(file_->src().size()));
  return f;
}

Node* Parser::Decl() {
  if (Is("func")) return FuncDecl();
  if (Is("import") || Is("const") || Is("var") || Is("type")) {
    std::string_view k = tok_.text;
    return GenDecl(k);
  }
  if (IsSemi()) return nullptr;
  ErrorExpected("declaration");
  Next();
  return nullptr;
}

Node* Parser::GenDecl(std::string_view keyword) {
  Node* d = Make(NodeKind::kGenDecl, tok_.pos);
  d->text = keyword;
  Next();
  if (Is("(")) {
    Next();
    d->count = 1;
    while (!Is(")") && tok_.tok != Tok::kEOF) {
      if (IsSemi()) {
        Next();
        continue;
      }
      Pos before = tok_.pos;
      d->kids.push_back(DeclSpec(keyword));
      ExpectSemi();
      if (tok_.pos == before) Next();
    }
    Expect(")");
  } else {
    d->kids.push_back(DeclSpec(keyword));
  }
  return Fin(d);
}

Node* Parser::DeclSpec(std::string_view keyword) {
  Nest nest(this);
  if (keyword == "import") {
    Node* s = Make(NodeKind::kImportSpec, tok_.pos);
    if (tok_.tok == Tok::kIdent || Is(".")) {
      Node* name = Make(NodeKind::kIdent, tok_.pos);
      name->text = tok_.text;
      name->end = name->pos + int(tok_.text.size());
      Next();
      s->kids.push_back(name);
    } else {
      s->kids.push_back(nullptr);
    }
    if (tok_.tok == Tok::kString) {
      Node* path = Make(NodeKind::kStringLit, tok_.pos);
      path->text = tok_.text;
      path->end = path->pos + int(tok_.text.size());
      Next();
      s->kids.push_back(path);
    } else {
      ErrorExpected("import path");
      s->kids.push_back(nullptr);
    }
    return Fin(s);
  }
  if (keyword == "type") {
    Node* s = Make(NodeKind::kTypeSpec, tok_.pos);
    s->kids.push_back(Ident());
    if (Is("=")) {
      s->count = 1;
      Next();
    }
    s->kids.push_back(Type());
    return Fin(s);
  }
  Node* s = Make(NodeKind::kValueSpec, tok_.pos);
  s->kids.push_back(Ident());
  while (Is(",")) {
    Next();
    s->kids.push_back(Ident());
  }
  s->count = int(s->kids.size());
  // A variable takes its type from one or the other, so a variable
  // declaration without "=" must name a type; without either it would become
  // a value of no type that no back end can hold. A constant declared without
  // either is left to the compiler, which names the missing value.
  if (keyword == "var" ? !Is("=") : !Is("=") && !IsSemi() && !Is(")")) {
    s->kids.push_back(Type());
  } else {
    s->kids.push_back(nullptr);
  }
  if (Is("=")) {
    Next();
    for (Node* v : ExprList()) s->kids.push_back(v);
  }
  return Fin(s);
}

Node* Parser::FuncDecl() {
  Node* d = Make(NodeKind::kFuncDecl, tok_.pos);
  Pos func_pos = tok_.pos;
  Next();
  if (Is("(")) {
    d->kids.push_back(Params());
  } else {
    d->kids.push_back(nullptr);
  }
  d->kids.push_back(Ident());
  d->kids.push_back(Signature(func_pos));
  if (Is("{")) {
    d->kids.push_back(Block());
  } else {
    d->kids.push_back(nullptr);
  }
  return Fin(d);
}

Node* Parser::Signature(Pos pos) {
  Node* t = Make(NodeKind::kFuncType, pos);
  t->kids.push_back(Params());
  t->kids.push_back(Results());
  return Fin(t);
}

Node* Parser::Results() {
  if (Is("(")) return Params();
  Node* type = TryType();
  if (!type) return nullptr;
  Node* list = Make(NodeKind::kFieldList, type->pos);
  Node* field = Make(NodeKind::kField, type->pos);
  field->kids.push_back(type);
  list->kids.push_back(Fin(field));
  return Fin(list);
}

Node* Parser::ParamType() {
  if (Is("...")) {
    Node* e = Make(NodeKind::kEllipsis, tok_.pos);
    Next();
    e->kids.push_back(Type());
    return Fin(e);
  }
  return Type();
}

Node* Parser::Params() {
  Nest nest(this);
  Node* list = Make(NodeKind::kFieldList, tok_.pos);
  Expect("(");
  std::vector<Node*> items;
  bool named = false;
  while (!Is(")") && tok_.tok != Tok::kEOF && !IsSemi()) {
    Pos before = tok_.pos;
    Node* x = ParamType();
    if (!Is(",") && !Is(")") && !IsSemi() && tok_.tok != Tok::kEOF) {
      // x was a name: the items so far and x share the type that follows.
      named = true;
      Node* field = Make(NodeKind::kField, items.empty() ? x->pos : items[0]->pos);
      for (Node* n : items) field->kids.push_back(n);
      field->kids.push_back(x);
      field->count = int(field->kids.size());
      items.clear();
      field->kids.push_back(ParamType());
      list->kids.push_back(Fin(field));
      if (!Is(",")) break;
      Next();
      // Further groups: names, then their type.
      while (!Is(")") && tok_.tok != Tok::kEOF && !IsSemi()) {
        Pos group_before = tok_.pos;
        Node* g = Make(NodeKind::kField, tok_.pos);
        g->kids.push_back(Ident());
        while (Is(",")) {
          Next();
          g->kids.push_back(Ident());
        }
        g->count = int(g->kids.size());
        if (Is(")") || Is(",")) {
          Error(g->pos, "mixed named and unnamed parameters");
          g->kids.push_back(nullptr);
        } else {
          g->kids.push_back(ParamType());
        }
        list->kids.push_back(Fin(g));
        if (!Is(",")) break;
        Next();
        if (tok_.pos == group_before) break;
      }
      break;
    }
    items.push_back(x);
    if (!Is(",")) break;
    Next();
    if (tok_.pos == before) break;
  }
  if (!named) {
    for (Node* x : items) {
      Node* field = Make(NodeKind::kField, x->pos);
      field->kids.push_back(x);
      list->kids.push_back(Fin(field));
    }
  }
  ExpectClosing(")");
  return Fin(list);
}

Node* Parser::Type() {
  Node* t = TryType();
  if (!t) {
    ErrorExpected("type");
    Node* bad = Make(NodeKind::kIdent, tok_.pos);
    bad->text = "_";
    if (!IsSemi() && !Is(")") && !Is("}") && !Is(",") && tok_.tok != Tok::kEOF) Next();
    return bad;
  }
  return t;
}

Node* Parser::TryType() {
  Nest nest(this);
  Pos p = tok_.pos;
  if (tok_.tok == Tok::kIdent) {
    Node* x = Ident();
    if (Is(".")) {
      Next();
      Node* sel = Make(NodeKind::kSelector, x->pos);
      sel->kids = {x, Ident()};
      return Fin(sel);
    }
    return x;
  }
  if (Is("[")) {
    Next();
    Node* a = Make(NodeKind::kArrayType, p);
    if (Is("]")) {
      a->kids.push_back(nullptr);
    } else if (Is("...")) {
      Node* e = Make(NodeKind::kEllipsis, tok_.pos);
      Next();
      a->kids.push_back(Fin(e));
    } else {
      ++expr_lev_;
      a->kids.push_back(Expr());
      --expr_lev_;
    }
    Expect("]");
    a->kids.push_back(Type());
    return Fin(a);
  }
  if (Is("struct")) {
    Node* s = Make(NodeKind::kStructType, p);
    Next();
    s->kids.push_back(FieldList(false));
    return Fin(s);
  }
  if (Is("interface")) {
    Node* s = Make(NodeKind::kInterfaceType, p);
    Next();
    s->kids.push_back(FieldList(true));
    return Fin(s);
  }
  if (Is("*")) {
    Node* s = Make(NodeKind::kStar, p);
    Next();
    s->kids.push_back(Type());
    return Fin(s);
  }
  if (Is("func")) {
    Next();
    return Signature(p);
  }
  if (Is("map")) {
    Node* m = Make(NodeKind::kMapType, p);
    Next();
    Expect("[");
    m->kids.push_back(Type());
    Expect("]");
    m->kids.push_back(Type());
    return Fin(m);
  }
  if (Is("chan") || Is("<-")) {
    Node* c = Make(NodeKind::kChanType, p);
    c->text = "chan";
    if (Is("<-")) {
      Next();
      Expect("chan");
      c->text = "<-chan";
    } else {
      Next();
      if (Is("<-")) {
        Next();
        c->text = "chan<-";
      }
    }
    c->kids.push_back(Type());
    return Fin(c);
  }
  if (Is("(")) {
    Node* par = Make(NodeKind::kParen, p);
    Next();
    par->kids.push_back(Type());
    Expect(")");
    return Fin(par);
  }
  return nullptr;
}

Node* Parser::FieldList(bool is_interface) {
  Node* list = Make(NodeKind::kFieldList, tok_.pos);
  Expect("{");
  while (!Is("}") && tok_.tok != Tok::kEOF) {
    if (IsSemi()) {
      Next();
      continue;
    }
    Pos before = tok_.pos;
    Node* f = Make(NodeKind::kField, tok_.pos);
    if (is_interface) {
      Node* name = Type();
      if (name->kind == NodeKind::kIdent && Is("(")) {
        f->kids.push_back(name);
        f->count = 1;
        f->kids.push_back(Signature(tok_.pos));
      } else {
        f->kids.push_back(name);  // an embedded interface
      }
    } else if (Is("*")) {
      f->kids.push_back(Type());  // an embedded pointer
    } else {
      Node* first = Type();
      if (first->kind == NodeKind::kIdent && (Is(",") || (!IsSemi() && !Is("}") && tok_.tok != Tok::kString))) {
        f->kids.push_back(first);
        while (Is(",")) {
          Next();
          f->kids.push_back(Ident());
        }
        f->count = int(f->kids.size());
        f->kids.push_back(Type());
      } else {
        f->kids.push_back(first);  // an embedded type
      }
      if (tok_.tok == Tok::kString) Next();  // a tag
    }
    list->kids.push_back(Fin(f));
    ExpectSemi();
    if (tok_.pos == before) Next();
  }
  Expect("}");
  return Fin(list);
}

Node* Parser::Block() {
  Nest nest(this);
  Node* b = Make(NodeKind::kBlock, tok_.pos);
  Expect("{");
  int saved = expr_lev_;
  expr_lev_ = 0;
  b->kids = StmtList();
  expr_lev_ = saved;
  ExpectClosing("}");
  return Fin(b);
}

std::vector<Node*> Parser::StmtList() {
  std::vector<Node*> list;
  while (!Is("}") && !Is("case") && !Is("default") && tok_.tok != Tok::kEOF) {
    Pos before = tok_.pos;
    Node* s = Stmt();
    if (s) list.push_back(s);
    if (tok_.pos == before) Next();
  }
  return list;
}

Node* Parser::Stmt() {
  Nest nest(this);
  Pos p = tok_.pos;
  if (IsSemi()) {
    Node* e = Make(NodeKind::kEmptyStmt, p);
    Next();
    return e;
  }
  if (tok_.tok == Tok::kKeyword) {
    std::string_view k = tok_.text;
    if (k == "var" || k == "const" || k == "type") {
      Node* d = Make(NodeKind::kDeclStmt, p);
      d->kids.push_back(GenDecl(k));
      ExpectSemi();
      return Fin(d);
    }
    if (k == "go" || k == "defer") {
      Node* s = Make(k == "go" ? NodeKind::kGoStmt : NodeKind::kDeferStmt, p);
      Next();
      s->kids.push_back(Expr());
      ExpectSemi();
      return Fin(s);
    }
    if (k == "return") {
      Node* s = Make(NodeKind::kReturnStmt, p);
      Next();
      if (!IsSemi() && !Is("}")) s->kids = ExprList();
      ExpectSemi();
      return Fin(s);
    }
    if (k == "break" || k == "continue" || k == "goto" || k == "fallthrough") {
      Node* s = Make(NodeKind::kBranchStmt, p);
      s->text = k;
      Next();
      if (k != "fallthrough" && tok_.tok == Tok::kIdent) {
        s->kids.push_back(Ident());
      } else {
        s->kids.push_back(nullptr);
      }
      ExpectSemi();
      return Fin(s);
    }
    if (k == "if") return IfStmt();
    if (k == "switch") return SwitchStmt();
    if (k == "select") return SelectStmt();
    if (k == "for") return ForStmt();
    if (k != "func" && k != "struct" && k != "map" && k != "chan" && k != "interface") {
      ErrorExpected("statement");
      Next();
      return Fin(Make(NodeKind::kBadStmt, p));
    }
  }
  if (Is("{")) {
    Node* b = Block();
    ExpectSemi();
    return b;
  }
  Node* s = SimpleStmt(true, false);
  if (s->kind != NodeKind::kLabeledStmt) ExpectSemi();
  return s;
}

Node* Parser::SimpleStmt(bool label_ok, bool range_ok) {
  Pos p = tok_.pos;
  if (range_ok && Is("range")) {
    Node* r = Make(NodeKind::kRangeStmt, p);
    Next();
    r->kids = {nullptr, nullptr, Expr()};
    return Fin(r);
  }
  std::vector<Node*> lhs = ExprList();
  if (tok_.tok == Tok::kOp) {
    std::string_view op = tok_.text;
    bool assign = op == "=" || op == ":=" ||
                  (op.size() >= 2 && op.back() == '=' && op != "==" && op != "!=" && op != "<=" && op != ">=");
    if (assign) {
      Next();
      if (range_ok && (op == "=" || op == ":=") && Is("range") && lhs.size() <= 2) {
        Node* r = Make(NodeKind::kRangeStmt, p);
        r->text = op;
        Next();
        r->kids = {lhs[0], lhs.size() > 1 ? lhs[1] : nullptr, Expr()};
        return Fin(r);
      }
      Node* a = Make(NodeKind::kAssignStmt, p);
      a->text = op;
      a->count = int(lhs.size());
      a->kids = lhs;
      for (Node* v : ExprList()) a->kids.push_back(v);
      return Fin(a);
    }
    if (op == ":" && label_ok && lhs.size() == 1 && lhs[0]->kind == NodeKind::kIdent) {
      Node* l = Make(NodeKind::kLabeledStmt, p);
      Next();
      l->kids.push_back(lhs[0]);
      if (Is("}")) {
        l->kids.push_back(Make(NodeKind::kEmptyStmt, tok_.pos));
      } else {
        l->kids.push_back(Stmt());
      }
      return Fin(l);
    }
    if (op == "<-" && lhs.size() == 1) {
      Node* s = Make(NodeKind::kSendStmt, p);
      Next();
      s->kids = {lhs[0], Expr()};
      return Fin(s);
    }
    if ((op == "++" || op == "--") && lhs.size() == 1) {
      Node* s = Make(NodeKind::kIncDecStmt, p);
      s->text = op;
      Next();
      s->kids = {lhs[0]};
      return Fin(s);
    }
  }
  if (lhs.size() > 1) ErrorExpected("1 expression");
  Node* s = Make(NodeKind::kExprStmt, p);
  s->kids = {lhs[0]};
  return Fin(s);
}

Node* Parser::IfStmt() {
  Node* s = Make(NodeKind::kIfStmt, tok_.pos);
  Next();
  int saved = expr_lev_;
  expr_lev_ = -1;
  Node* init = nullptr;
  Node* cond = nullptr;
  if (Is("{")) {
    ErrorExpected("condition");
  } else {
    if (!IsSemi()) init = SimpleStmt(false, false);
    if (IsSemi()) {
      Next();
      if (Is("{")) ErrorExpected("condition");
      else cond = Expr();
    } else {
      if (init && init->kind == NodeKind::kExprStmt) {
        cond = init->kids[0];
      } else if (init) {
        Error(init->pos, "cannot use assignment as value");
      }
      init = nullptr;
    }
  }
  expr_lev_ = saved;
  s->kids = {init, cond, Block(), nullptr};
  if (Is("else")) {
    Next();
    if (Is("if")) {
      s->kids[3] = IfStmt();
      return Fin(s);
    }
    if (Is("{")) {
      s->kids[3] = Block();
    } else {
      ErrorExpected("if statement or block");
    }
  }
  ExpectSemi();
  return Fin(s);
}

namespace {
bool IsTypeSwitchGuard(const Node* s) {
  if (!s) return false;
  const Node* x = nullptr;
  if (s->kind == NodeKind::kExprStmt) x = s->kids[0];
  else if (s->kind == NodeKind::kAssignStmt && s->text == ":=" && s->count == 1 && s->kids.size() == 2) x = s->kids[1];
  return x && x->kind == NodeKind::kTypeAssert && x->kid(1) == nullptr;
}
}  // namespace

Node* Parser::SwitchStmt() {
  Pos p = tok_.pos;
  Next();
  int saved = expr_lev_;
  expr_lev_ = -1;
  Node* init = nullptr;
  Node* tag = nullptr;
  if (!Is("{")) {
    if (!IsSemi()) tag = SimpleStmt(false, false);
    if (IsSemi()) {
      Next();
      init = tag;
      tag = nullptr;
      if (!Is("{")) tag = SimpleStmt(false, false);
    }
  }
  expr_lev_ = saved;
  bool type_switch = IsTypeSwitchGuard(tag);
  Node* s = Make(type_switch ? NodeKind::kTypeSwitchStmt : NodeKind::kSwitchStmt, p);
  Node* body = Make(NodeKind::kBlock, tok_.pos);
  Expect("{");
  while (Is("case") || Is("default")) body->kids.push_back(CaseClause(false));
  ExpectClosing("}");
  Fin(body);
  Node* tag_expr = tag;
  if (!type_switch && tag) {
    if (tag->kind == NodeKind::kExprStmt) {
      tag_expr = tag->kids[0];
    } else {
      Error(tag->pos, "switch expression must be an expression");
    }
  }
  s->kids = {init, tag_expr, body};
  ExpectSemi();
  return Fin(s);
}

Node* Parser::CaseClause(bool comm) {
  Nest nest(this);
  Node* c = Make(comm ? NodeKind::kCommClause : NodeKind::kCaseClause, tok_.pos);
  if (Is("case")) {
    Next();
    if (comm) {
      c->kids.push_back(SimpleStmt(false, false));
    } else {
      c->kids = ExprList();
      c->count = int(c->kids.size());
    }
  } else {
    Next();
    if (comm) c->kids.push_back(nullptr);
    else c->count = -1;
  }
  Expect(":");
  for (Node* s : StmtList()) c->kids.push_back(s);
  return Fin(c);
}

Node* Parser::SelectStmt() {
  Node* s = Make(NodeKind::kSelectStmt, tok_.pos);
  Next();
  Node* body = Make(NodeKind::kBlock, tok_.pos);
  Expect("{");
  while (Is("case") || Is("default")) body->kids.push_back(CaseClause(true));
  ExpectClosing("}");
  s->kids = {Fin(body)};
  ExpectSemi();
  return Fin(s);
}

Node* Parser::ForStmt() {
  Pos p = tok_.pos;
  Next();
  int saved = expr_lev_;
  expr_lev_ = -1;
  Node* init = nullptr;
  Node* cond = nullptr;
  Node* post = nullptr;
  Node* range = nullptr;
  if (!Is("{")) {
    if (!IsSemi()) {
      Node* s = SimpleStmt(false, true);
      if (s->kind == NodeKind::kRangeStmt) range = s;
      else init = s;
    }
    if (!range && IsSemi() && tok_.text != "\n") {
      Next();
      if (!IsSemi()) cond = SimpleStmt(false, false);
      if (IsSemi() && tok_.text == ";") {
        Next();
      } else {
        ErrorExpected("';'");
      }
      if (!Is("{")) post = SimpleStmt(false, false);
    } else if (!range) {
      cond = init;
      init = nullptr;
    }
  }
  expr_lev_ = saved;
  auto cond_expr = [&](Node* c) -> Node* {
    if (!c) return nullptr;
    if (c->kind == NodeKind::kExprStmt) return c->kids[0];
    Error(c->pos, "expected for loop condition");
    return nullptr;
  };
  Node* body = Block();
  ExpectSemi();
  if (range) {
    range->kids.push_back(body);
    range->pos = p;
    return Fin(range);
  }
  Node* s = Make(NodeKind::kForStmt, p);
  s->kids = {init, cond_expr(cond), post, body};
  return Fin(s);
}

std::vector<Node*> Parser::ExprList() {
  std::vector<Node*> list = {Expr()};
  while (Is(",")) {
    Next();
    list.push_back(Expr());
  }
  return list;
}

Node* Parser::Expr() {
  Nest nest(this);
  return Binary(1);
}

Node* Parser::Binary(int prec) {
  Node* x = Unary();
  for (;;) {
    int p = Precedence(tok_);
    if (p < prec) return x;
    Node* b = Make(NodeKind::kBinary, x->pos);
    b->text = tok_.text;
    Next();
    // Operators of one level group to the left, so a long chain is built
    // here without recursion; Fin still counts its depth.
    Node* y = p < 5 ? Binary(p + 1) : Unary();
    b->kids = {x, y};
    x = Fin(b);
  }
}

Node* Parser::Unary() {
  Nest nest(this);
  Pos p = tok_.pos;
  if (tok_.tok == Tok::kOp) {
    std::string_view op = tok_.text;
    if (op == "<-") {
      Next();
      if (Is("chan")) {
        // <-chan T: a channel type.
        Node* c = Make(NodeKind::kChanType, p);
        c->text = "<-chan";
        Next();
        c->kids.push_back(Type());
        return Fin(c);
      }
      Node* u = Make(NodeKind::kUnary, p);
      u->text = op;
      u->kids.push_back(Unary());
      return Fin(u);
    }
    if (op == "+" || op == "-" || op == "!" || op == "^" || op == "&") {
      Node* u = Make(NodeKind::kUnary, p);
      u->text = op;
      Next();
      u->kids.push_back(Unary());
      return Fin(u);
    }
    if (op == "*") {
      Node* s = Make(NodeKind::kStar, p);
      Next();
      s->kids.push_back(Unary());
      return Fin(s);
    }
  }
  return Primary();
}

namespace {
bool IsLiteralType(const Node* x) {
  switch (x->kind) {
    case NodeKind::kIdent: case NodeKind::kArrayType: case NodeKind::kStructType: case NodeKind::kMapType:
      return true;
    case NodeKind::kSelector: return x->kids[0]->kind == NodeKind::kIdent;
    default: return false;
  }
}
}  // namespace

Node* Parser::Primary() {
  Node* x = Operand();
  for (;;) {
    if (Is(".")) {
      Next();
      if (tok_.tok == Tok::kIdent) {
        Node* s = Make(NodeKind::kSelector, x->pos);
        s->kids = {x, Ident()};
        x = Fin(s);
      } else if (Is("(")) {
        Next();
        Node* t = Make(NodeKind::kTypeAssert, x->pos);
        if (Is("type")) {
          Next();
          t->kids = {x, nullptr};
        } else {
          t->kids = {x, Type()};
        }
        Expect(")");
        x = Fin(t);
      } else {
        ErrorExpected("selector or type assertion");
        return x;
      }
    } else if (Is("[")) {
      Next();
      ++expr_lev_;
      Node* idx[3] = {nullptr, nullptr, nullptr};
      int colons = 0;
      if (!Is(":")) idx[0] = Expr();
      while (Is(":") && colons < 2) {
        ++colons;
        Next();
        if (!Is(":") && !Is("]")) idx[colons] = Expr();
      }
      --expr_lev_;
      ExpectClosing("]");
      if (colons == 0) {
        Node* i = Make(NodeKind::kIndex, x->pos);
        i->kids = {x, idx[0]};
        x = Fin(i);
      } else {
        Node* s = Make(NodeKind::kSlice, x->pos);
        s->kids = {x, idx[0], idx[1], idx[2]};
        s->count = colons + 1;
        x = Fin(s);
      }
    } else if (Is("(")) {
      Nest nest(this);
      Next();
      ++expr_lev_;
      Node* c = Make(NodeKind::kCall, x->pos);
      c->kids.push_back(x);
      while (!Is(")") && tok_.tok != Tok::kEOF) {
        Pos before = tok_.pos;
        c->kids.push_back(Expr());  // types, as in make([]T, n), parse as operands
        if (Is("...")) {
          c->count = 1;
          Next();
        }
        if (!Is(",")) break;
        Next();
        if (tok_.pos == before) break;
      }
      --expr_lev_;
      ExpectClosing(")");
      x = Fin(c);
    } else if (Is("{") && expr_lev_ >= 0 && IsLiteralType(x)) {
      x = LiteralValue(x);
    } else {
      return x;
    }
  }
}

Node* Parser::Operand() {
  Nest nest(this);
  Pos p = tok_.pos;
  auto lit = [&](NodeKind k) {
    Node* n = Make(k, p);
    n->text = tok_.text;
    n->end = p + int(tok_.text.size());
    Next();
    return n;
  };
  switch (tok_.tok) {
    case Tok::kIdent: return Ident();
    case Tok::kInt: return lit(NodeKind::kIntLit);
    case Tok::kFloat: return lit(NodeKind::kFloatLit);
    case Tok::kImag: return lit(NodeKind::kImagLit);
    case Tok::kChar: return lit(NodeKind::kCharLit);
    case Tok::kString: return lit(NodeKind::kStringLit);
    default: break;
  }
  if (Is("(")) {
    Node* par = Make(NodeKind::kParen, p);
    Next();
    ++expr_lev_;
    par->kids.push_back(Expr());
    --expr_lev_;
    ExpectClosing(")");
    return Fin(par);
  }
  if (Is("func")) {
    Next();
    Node* sig = Signature(p);
    if (Is("{")) {
      Node* f = Make(NodeKind::kFuncLit, p);
      ++expr_lev_;
      f->kids = {sig, Block()};
      --expr_lev_;
      return Fin(f);
    }
    return sig;
  }
  if (Node* t = TryType()) return t;
  ErrorExpected("expression");
  Node* bad = Make(NodeKind::kIdent, p);
  bad->text = "_";
  if (!IsSemi() && !Is(")") && !Is("}") && !Is("]") && tok_.tok != Tok::kEOF) Next();
  return bad;
}

Node* Parser::LiteralValue(Node* type) {
  Nest nest(this);
  Node* c = Make(NodeKind::kCompositeLit, type ? type->pos : tok_.pos);
  c->kids.push_back(type);
  Expect("{");
  ++expr_lev_;
  while (!Is("}") && tok_.tok != Tok::kEOF) {
    Pos before = tok_.pos;
    c->kids.push_back(Element());
    if (!Is(",")) break;
    Next();
    if (tok_.pos == before) break;
  }
  --expr_lev_;
  ExpectClosing("}");
  return Fin(c);
}

Node* Parser::Element() {
  auto value = [&]() { return Is("{") ? LiteralValue(nullptr) : Expr(); };
  Node* x = value();
  if (Is(":")) {
    Next();
    Node* kv = Make(NodeKind::kKeyValue, x->pos);
    kv->kids = {x, value()};
    return Fin(kv);
  }
  return x;
}

}  // namespace

std::expected<std::unique_ptr<File>, ParseError> ParseFile(std::string src) {
  auto file = std::make_unique<File>(std::move(src));
  Parser parser(file.get());
  try {
    file->set_root(parser.ParseFileNode());
  } catch (const Bailout&) {
  }
  if (!parser.errors.empty()) {
    ParseError err;
    for (auto& [pos, msg] : parser.errors) err.errs.push_back({file->lines().Resolve(pos), std::move(msg)});
    return std::unexpected(std::move(err));
  }
  return file;
}

}  // namespace vesk::shader
