/*
 * Turns shader source text into an IR program, or into a list of positioned errors. One
 * compileState carries the work: the directive scan fixes the bounds of the internal region, the
 * header pass checks names and signatures and numbers the ordinary functions, and the body pass
 * fills in their code. Entry points stay out of that numbering. Passes report by appending to
 * errs, and a later pass runs only while that list is empty. Bodies inside the internal region can
 * be taken from an earlier compilation, with their function numbers shifted to fit this program;
 * recursion is checked last, over the finished bodies.
 */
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
#include "framework/internal/shader/compile_state.h"
#include "framework/internal/shader/parser.h"
#include "framework/internal/shaderir/typing.h"

namespace vesk::shader {

// The last two digits are tested first because 11, 12 and 13 take "th" despite their final digit:
// 21 gives "21st", but 111 has remainder 11 and gives "111th".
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

// Lists each called function once, in the order the walk first meets it; the set filters repeats
// while the vector keeps that order.
std::vector<int> calledFunctionIndices(const shaderir::Block* block) {
  std::vector<int> out;
  std::set<int> seen;
  shaderir::WalkExprs(block, [&](const shaderir::Expr& e) {
    if (e.Type == shaderir::ExprFunc && seen.insert(e.Index).second) out.push_back(e.Index);
  });
  return out;
}

// callees[i] holds the functions that i calls, and the result is in ascending order. For {{1},
// {0}, {2}, {0}} it is 0, 1, 2: the first two call each other, 2 calls itself, and 3 merely calls
// into a cycle without being part of one.
std::vector<int> RecursiveFunctions(const std::vector<std::vector<int>>& callees) {
  // Tarjan's algorithm with an explicit stack: a function is recursive when
  // its component has several members or it calls itself.
  const int n = int(callees.size());
  // An index of -1 marks a function not yet visited; low holds the smallest visit number known to
  // be reachable within the open component.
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
      // This reference dies when frames grows, so nothing may use f after the push_back below; the
      // loop fetches it afresh on the next turn.
      Frame& f = frames.back();
      if (f.next < callees[f.v].size()) {
        int w = callees[f.v][f.next++];
        // Numbers outside the table are skipped, since they would index past the arrays.
        if (w < 0 || w >= n) continue;
        if (index[w] < 0) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          on_stack[w] = true;
          frames.push_back({w, 0});
        } else if (on_stack[w]) {
          // Only functions still on the stack count. One already assigned to a component cannot
          // reach back to v, so using its number would join unrelated components.
          low[f.v] = std::min(low[f.v], index[w]);
        }
        continue;
      }
      // Copied out because pop_back destroys the frame f refers to.
      int v = f.v;
      frames.pop_back();
      // Does what a recursive version would do on return: the caller inherits the lowest number
      // its callee could reach.
      if (!frames.empty()) low[frames.back().v] = std::min(low[frames.back().v], low[v]);
      // No member reaches anything older than v, so v and everything above it on the stack form
      // one complete component.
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
    // A function that calls only itself sits in a component of size 1, so the size test alone
    // would miss it.
    bool self = std::find(callees[v].begin(), callees[v].end(), v) != callees[v].end();
    if (self || comp_size[comp[v]] > 1) out.push_back(v);
  }
  return out;
}

// Works on the raw text before the syntax tree is consulted, one trimmed line at a time, so an
// indented directive counts too. The region runs from the start of the begin line up to, but not
// including, the start of the end line, in zero-based offsets as inInternalRegion expects.
void compileState::scanDirectives(std::string_view src) {
  int begin = -1, end = -1;
  int begin_line_off = 0, end_line_off = 0;
  size_t off = 0;
  while (off < src.size()) {
    size_t nl = src.find('\n', off);
    // A last line without a newline ends at the end of the source, so off still advances and the
    // loop stops.
    size_t next = nl == std::string_view::npos ? src.size() : nl + 1;
    std::string_view line = TrimSpace(src.substr(off, next - off));
    Pos line_pos = LineTable::PosOf(int(off));
    if (line.substr(0, kDirective.size()) == kDirective) {
      std::string_view rest = line.substr(kDirective.size());
      // The directive must end here or be followed by a blank. A longer word with the same prefix
      // is left as an ordinary comment, whereas a bare directive has an empty argument and is
      // refused as invalid.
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
  // Both bounds stay 0, which makes the region empty, so inInternalRegion is false for every
  // position.
  if (begin < 0 && end < 0) return;
  if (begin >= 0 && end > begin) {
    internalRegionStart = begin;
    internalRegionEnd = end;
    return;
  }
  // The error goes to the later line of a reversed pair: with end at offset 40 and begin at 90, it
  // points at 90. A lone directive is reported at its own line.
  int later = std::max(begin_line_off, end_line_off);
  if (begin < 0) later = end_line_off;
  if (end < 0) later = begin_line_off;
  addError(LineTable::PosOf(later), fmt::format("{} and {} must appear in this order", "//zizu:internalregion begin",
                                                "//zizu:internalregion end"));
}

// Functions, values and types share one package-level namespace. The check stops at the first
// duplicate, and the map's keys borrow their text from the tree.
bool compileState::checkPackageLevelNames() {
  std::unordered_map<std::string_view, Pos> first;
  // An absent name and the blank "_" may occur any number of times.
  auto see = [&](const Node* ident) -> bool {
    if (!ident || ident->text == "_") return true;
    auto [it, inserted] = first.emplace(ident->text, ident->pos);
    if (inserted) return true;
    // When the region repeats a name declared earlier outside it, the error points at the outside
    // declaration, which is the one a shader's writer can change. In other cases the later
    // declaration is blamed.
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
        // The first count kids of a value spec are its names; what follows them is not a declared
        // name.
        for (int k = 0; k < value_spec->count; ++k)
          if (!see(value_spec->kids[k])) return false;
      } else if (value_spec->kind == NodeKind::kTypeSpec) {
        if (!see(value_spec->kids[0])) return false;
      }
    }
  }
  return true;
}

// Must run after the bodies are in place, since the calls are read from compiled blocks. It relies
// on a function's IR index being its place in funcs. Entry points are not in funcs, so they are
// not examined.
void compileState::checkRecursiveCalls() {
  std::vector<std::vector<int>> callees;
  callees.reserve(funcs.size());
  for (const function& f : funcs) callees.push_back(calledFunctionIndices(f.ir.Block.get()));
  for (int i : RecursiveFunctions(callees))
    addError(funcs[i].pos, fmt::format("function {} must not be called recursively", funcs[i].name));
}

bool compileState::parse() {
  std::vector<const Node*> func_decls;
  if (!parseHeader(&func_decls)) return false;
  return parseBodies(func_decls);
}

// On success the uniforms, attributes and varyings are set, funcs has a signature for each
// ordinary function, and the output list holds all function declarations in source order, entry
// points included.
bool compileState::parseHeader(std::vector<const Node*>* func_decls_out) {
  const Node* root = fs->root();
  std::vector<const Node*>& func_decls = *func_decls_out;
  std::vector<const Node*> other_decls;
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

  // Handled before any function, so package constants and uniforms are in place when signatures
  // and bodies are read.
  for (const Node* d : other_decls) {
    stmtResult r = parseDecl(&global, "", d);
    if (!r.ok) return false;
    for (auto& s : r.stmts) global.ir->Stmts.push_back(std::move(s));
  }

  // Uniforms whose names begin with "__" come first, so the generated bridge
  // uniforms lead even though the prelude stands after the user's code.
  {
    // Names and types are parallel arrays, so one order is applied to both. The split keeps
    // relative order: A, __B, C, __D becomes __B, __D, A, C. It happens before any body is
    // lowered, so positions are final by then.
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
    // There is no status to test here; errors recorded for a signature stop the pass at the errs
    // check further down.
    parseFuncParams(&global, f, name, &in, &out, &ret);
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
      // Builds one position per parameter so that f_in_pos[k] matches f_in[k]. A field naming two
      // parameters adds two positions, and an unnamed one uses the position of its last kid.
      for (const Node* field : params->kids) {
        if (field->count == 0) f_in_pos.push_back(field->kids.back()->pos);
        for (int k = 0; k < field->count; ++k) f_in_pos.push_back(field->kids[k]->pos);
      }
    } else {
      function fn;
      fn.name = name;
      fn.pos = f->pos;
      // The index must equal the place in funcs, because recursion reporting and the renumbering
      // of reused bodies both depend on it.
      fn.ir.Index = int(funcs.size());
      for (auto& v : in) fn.ir.InParams.push_back(v.typ);
      for (auto& v : out) fn.ir.OutParams.push_back(v.typ);
      fn.ir.Return = ret;
      fn.ir.Block = std::make_shared<shaderir::Block>();
      funcs.push_back(std::move(fn));
    }
  }
  // Vertex outputs and fragment arguments are matched by place, not by name. A fragment entry may
  // take fewer arguments than the vertex entry returns, but not more: three outputs with two
  // arguments pass, the reverse fails.
  if (!v_out.empty() && !f_in.empty()) {
    for (size_t k = 0; k < v_out.size() && k < f_in.size() && k < f_in_pos.size(); ++k) {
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
  // Positions start at 1, so 0 means that no such entry was found, and its checks are then skipped
  // rather than failed.
  if (vertexEntryPos && (v_out.empty() || v_out[0].typ.Main != shaderir::Vec4 || !v_out[0].typ.Sub.empty()))
    addError(vertexEntryPos, "vertex entry point must have at least one returning vec4 value for a position");
  if (fragmentEntryPos && (!f_out.empty() || f_ret.Main != shaderir::Vec4))
    addError(fragmentEntryPos, "fragment entry point must have one returning vec4 value for a color");
  if (!errs.empty()) return false;

  for (size_t i = 0; i < v_in.size(); ++i) ir->Attributes.push_back(v_in[i].typ);
  // Starts at 1 because output 0 is the position, so three vertex outputs give two varyings.
  for (size_t i = 1; i < v_out.size(); ++i) ir->Varyings.push_back(v_out[i].typ);
  return true;
}

namespace {

// Changes the tree in place, so it may be applied only to a private copy, not to a block shared
// with a compiled region.
void ShiftFuncs(shaderir::Expr* e, int shift) {
  if (e->Type == shaderir::ExprFunc) e->Index += shift;
  for (shaderir::Expr& k : e->Exprs) ShiftFuncs(&k, shift);
}

// Declared ahead because the two clone functions call each other for nested blocks.
std::shared_ptr<shaderir::Block> CloneShiftedCopy(const shaderir::Block& b, int shift);

bool CallsFuncs(const shaderir::Expr& e) {
  if (e.Type == shaderir::ExprFunc) return true;
  for (const shaderir::Expr& k : e.Exprs)
    if (CallsFuncs(k)) return true;
  return false;
}

// Searches nested blocks as well, so a call deep inside a branch or loop is enough to force a copy
// of each block around it.
bool CallsFuncs(const shaderir::Block& b) {
  for (const shaderir::Stmt& s : b.Stmts) {
    for (const shaderir::Expr& e : s.Exprs)
      if (CallsFuncs(e)) return true;
    for (const auto& nested : s.Blocks)
      if (CallsFuncs(*nested)) return true;
  }
  return false;
}

// The compiled block with its calls of user functions renumbered. Blocks are
// read-only once compiled, so a block that needs no renumbering is shared.
std::shared_ptr<shaderir::Block> CloneShifted(const std::shared_ptr<shaderir::Block>& b, int shift) {
  if (shift == 0 || !CallsFuncs(*b)) return b;
  return CloneShiftedCopy(*b, shift);
}

std::shared_ptr<shaderir::Block> CloneShiftedCopy(const shaderir::Block& b, int shift) {
  auto out = std::make_shared<shaderir::Block>();
  out->LocalVars = b.LocalVars;
  out->LocalVarIndexOffset = b.LocalVarIndexOffset;
  // This copies the statements but leaves their nested block pointers aimed at the originals; the
  // loop below replaces each one, and nested blocks without calls stay shared.
  out->Stmts = b.Stmts;
  for (shaderir::Stmt& s : out->Stmts) {
    for (shaderir::Expr& e : s.Exprs) ShiftFuncs(&e, shift);
    for (auto& nested : s.Blocks) nested = CloneShifted(nested, shift);
  }
  return out;
}

}  // namespace

// A single clash turns off reuse for the whole region. Only package-level names outside the region
// are compared, so this needs the bounds set by scanDirectives.
bool compileState::regionUsable() const {
  if (!region) return false;
  // Names the user declares at package level could change what the region's
  // bodies refer to; then they are compiled like any other.
  const Node* root = fs->root();
  for (size_t i = 1; i < root->kids.size(); ++i) {
    const Node* d = root->kids[i];
    if (inInternalRegion(d->pos)) continue;
    auto clash = [&](const Node* ident) { return ident && region->names.count(std::string(ident->text)); };
    if (d->kind == NodeKind::kFuncDecl) {
      if (clash(d->kids[1])) return false;
      continue;
    }
    for (const Node* vs : d->kids) {
      if (!vs) continue;
      if (vs->kind == NodeKind::kValueSpec) {
        for (int k = 0; k < vs->count; ++k)
          if (clash(vs->kids[size_t(k)])) return false;
      } else if (vs->kind == NodeKind::kTypeSpec && clash(vs->kids[0])) {
        return false;
      }
    }
  }
  return true;
}

// Appends to ir->Funcs only after all bodies and the recursion check have passed, in funcs order,
// so a function's index is also its place in the program.
bool compileState::parseBodies(const std::vector<const Node*>& func_decls) {
  bool use_region = regionUsable();
  for (const Node* f : func_decls) {
    if (use_region && inInternalRegion(f->pos)) {
      std::string_view name = f->kids[1]->text;
      // The vertex entry has no record in funcs, so its block goes straight into the program,
      // without renumbering.
      if (name == vertexEntry && region->vertex) {
        ir->VertexFunc.Block = region->vertex;
        continue;
      }
      auto it = region->funcs.find(std::string(name));
      function* g = nullptr;
      // Matched by declaration position, which identifies the record parseHeader made for this
      // very declaration.
      for (function& x : funcs)
        if (x.pos == f->pos) g = &x;
      if (it != region->funcs.end() && g) {
        // Suppose three user functions precede the region: its function 2 is now 5, the shift is
        // 3, and its call to function 0 becomes a call to 3. One shift serves the whole body only
        // while the region's functions stay consecutive and in the same order as when compiled
        // alone.
        g->ir.Block = CloneShifted(it->second.Block, g->ir.Index - it->second.Index);
        continue;
      }
    }
    // Also the path for region functions that have no compiled counterpart; they are lowered from
    // source like the rest.
    stmtResult r = parseDecl(&global, std::string(f->kids[1]->text), f);
    if (!r.ok) return false;
    for (auto& s : r.stmts) global.ir->Stmts.push_back(std::move(s));
  }
  if (!errs.empty()) return false;
  checkRecursiveCalls();
  if (!errs.empty()) return false;
  for (const function& f : funcs) ir->Funcs.push_back(f.ir);
  return true;
}

Result<std::shared_ptr<shaderir::Program>> Compile(std::string_view src, std::string_view vertex_entry,
                                                   std::string_view fragment_entry, int texture_count) {
  return Compile(src, vertex_entry, fragment_entry, texture_count, nullptr);
}

Result<std::shared_ptr<shaderir::Program>> Compile(std::string_view src, std::string_view vertex_entry,
                                                   std::string_view fragment_entry, int texture_count,
                                                   std::vector<compileError>* errors) {
  // With no region given, every body is lowered from the source.
  return compileWith(src, vertex_entry, fragment_entry, texture_count, errors, nullptr);
}

// Both pointers may be null. The error list is written only on failure and left untouched on
// success. With a region, the returned program can share blocks with it, so those blocks must not
// be modified afterwards.
Result<std::shared_ptr<shaderir::Program>> compileWith(std::string_view src, std::string_view vertex_entry,
                                                       std::string_view fragment_entry, int texture_count,
                                                       std::vector<compileError>* errors,
                                                       const compiledRegion* region) {
  // Owns the syntax tree that cs.fs and the passes borrow, so it has to outlive cs.
  auto file = ParseFile(std::string(src));
  if (!file.has_value()) {
    if (errors) *errors = file.error().errs;
    return Failf("{}", file.error().Error());
  }
  compileState cs;
  cs.fs = file->get();
  cs.vertexEntry = vertex_entry;
  cs.fragmentEntry = fragment_entry;
  cs.region = region;
  cs.ir->SourceID = shaderir::CalcSourceID(src);
  cs.ir->TextureCount = texture_count;
  // Must come before parse, whose name check and region reuse read the bounds; a directive error
  // skips parsing the declarations altogether.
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

