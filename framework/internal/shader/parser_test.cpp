/*
 * Tests ParseFile from the outside: source text goes in, and the tree or the joined error text is
 * compared with literal expectations. One source covers the accepted syntax, while tables of small
 * sources check node texts, shapes and counts, and error messages with their positions. The last
 * three tests build their sources at run time, mostly with Nested, to pass the nesting limit, to
 * walk the deepest accepted tree on a small stack and to feed very large inputs. Tests that look
 * at nodes keep the parse result in a variable for as long as they use them.
 */
#include "framework/internal/shader/parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace vesk::shader {
namespace {

// Every syntactic form the language has, including those the compiler refuses.
constexpr const char* kAllForms = R"(package main

import "fmt"
import (
	m "math"
	. "x"
)

const a = 1
const (
	b, c = 0x1F, 0o17
	d float = 1_000.5e-3
	e = 0b1010 + 'x' + 2i
)

var u vec4
var (
	v, w [4]float
	s = "a\tb" + `raw`
)

type T struct {
	x, y float
	*P
	Q "tag"
}
type I interface {
	M(a int) float
	J
}
type A = [...]int
type F func(a, b float, c ...int) (r float, err error)
type Ch chan<- map[string][]*T
type Rc <-chan int

func (t *T) Method() {}

func decl(int, float) int

func body(a, b float, c vec2) (vec4, float) {
	var x = a * b / c.x % 2 << 1 >> 1 & 3 &^ 4
	y := x + b - 1 | 2 ^ 3
	z := x == y || x != y && x < y || x <= y || x > y || x >= y
	x, y = y, x
	x += 1; x -= 1; x *= 1; x /= 1; x %= 1
	x &= 1; x |= 1; x ^= 1; x <<= 1; x >>= 1; x &^= 1
	x++
	y--
	p := &x
	*p = -x + +x
	q := !z
	r := ^1
	ch <- <-ch
	go f()
	defer g(s...)
L:
	for {
		break L
	}
	for i := 0; i < 4; i++ {
		continue
	}
	for x < 4 {
	}
	for k, v := range arr {
	}
	for range arr {
	}
	if i := 0; i < 1 {
	} else if x > 1 {
	} else {
	}
	switch x := 1; x {
	case 1, 2:
		fallthrough
	default:
	}
	switch t := v.(type) {
	case int, []int:
	}
	select {
	case v := <-ch:
	case ch <- 1:
	default:
	}
	goto L
	{
	}
	;
	arr2 := [2]float{0: 1, 1: 2.5}
	pt := T{x: 1, y: 2}
	nested := [][]int{{1}, {2, 3}}
	f := func(a int) int { return a }
	sl := arr[1:2]
	sl3 := arr[1:2:3]
	n := arr[0]
	o := v.(int)
	_ = m.Pi
	return vec4(x, y, z, 1), 2.
}
/* a block comment
   over lines */
// a line comment
)";

TEST(Parser, AcceptsEveryForm) {
  auto file = ParseFile(kAllForms);
  // error() may be called only when there is no value. The streamed operands are evaluated only
  // when the assertion fails, so this is sound for a successful parse.
  ASSERT_TRUE(file.has_value()) << file.error().Error();
  const Node* root = (*file)->root();
  ASSERT_EQ(root->kind, NodeKind::kFile);
  EXPECT_EQ((*file)->Text(root->kids[0]), "main");
}

// Finds the first node of `kind` in a depth-first walk.
const Node* Find(const Node* n, NodeKind kind) {
  // A null child is passed over here, so the loop below needs no check of its own.
  if (!n) return nullptr;
  // The node is tested before its children, so the outermost match wins: in 1 + 2*3 the search for
  // kBinary returns the + node, not the * inside it.
  if (n->kind == kind) return n;
  for (const Node* k : n->kids)
    if (const Node* f = Find(k, kind)) return f;
  return nullptr;
}

// Text must give the exact source slice, quotes and inner spaces included, and Describe a
// one-level summary in which a nested binary appears only as BinaryExpr. The kIdent case expects
// p, not longname, because the package name comes first in the walk.
TEST(Parser, NodeShapesAndTexts) {
  struct Case { const char* src; NodeKind kind; const char* text; const char* describe; };
  const Case kCases[] = {
      {"package p\nvar x = \"a\"", NodeKind::kStringLit, "\"a\"", "StringLit{Value: \"\\\"a\\\"\"}"},
      {"package p\nvar x = 1 + 2*3", NodeKind::kBinary, "1 + 2*3", "BinaryExpr{Op: \"+\", IntLit, BinaryExpr}"},
      {"package p\nvar x = f(a, b...)", NodeKind::kCall, "f(a, b...)", "CallExpr{f, a, b}"},
      {"package p\nvar x [3]vec2", NodeKind::kArrayType, "[3]vec2", "ArrayType{IntLit, vec2}"},
      {"package p\nvar x = v.xy", NodeKind::kSelector, "v.xy", "SelectorExpr{v, xy}"},
      {"package p\nvar x = -y", NodeKind::kUnary, "-y", "UnaryExpr{Op: \"-\", y}"},
      {"package p\nvar longname int", NodeKind::kIdent, "p", "Ident{Name: p}"},
      {"package p\nfunc f(a, b float) {}", NodeKind::kField, "a, b float", "Field{a, b, float}"},
  };
  for (const auto& c : kCases) {
    auto file = ParseFile(c.src);
    ASSERT_TRUE(file.has_value()) << c.src << ": " << file.error().Error();
    const Node* n = Find((*file)->root(), c.kind);
    ASSERT_NE(n, nullptr) << c.src;
    EXPECT_EQ((*file)->Text(n), c.text) << c.src;
    EXPECT_EQ((*file)->Describe(n), c.describe) << c.src;
  }
  // Describe prints f(a, b...) as CallExpr{f, a, b}, without the dots, so the count of such a call
  // is checked separately.
  auto call = ParseFile("package p\nvar x = f(b...)");
  EXPECT_EQ(Find((*call)->root(), NodeKind::kCall)->count, 1);
  auto group = ParseFile("package p\nfunc f(a, b float, c int) {}");
  const Node* params = Find((*group)->root(), NodeKind::kFieldList);
  // Names that share a type form one field: a, b float, c int gives two fields, the first with
  // count 2.
  ASSERT_EQ(params->kids.size(), 2u);
  EXPECT_EQ(params->kids[0]->count, 2);
  auto unnamed = ParseFile("package p\nfunc f(float, int) {}");
  const Node* up = Find((*unnamed)->root(), NodeKind::kFieldList);
  ASSERT_EQ(up->kids.size(), 2u);
  // Without names, each type is a field of its own with count 0; float must not be taken as the
  // name of an int parameter.
  EXPECT_EQ(up->kids[0]->count, 0);
}

TEST(Parser, LineEndsEndStatements) {
  // After an identifier a line break ends the statement; after an operator it
  // does not.
  auto ok = ParseFile("package p\nfunc f() {\n\tx := a +\n\t\tb\n\ty := x\n\treturn\n}\n");
  EXPECT_TRUE(ok.has_value()) << ok.error().Error();
  // The line break after a ends the assignment, so + b starts a new statement as a unary
  // expression. The error then falls on c, at column 7 after two tabs and "+ b ".
  auto bad = ParseFile("package p\nfunc f() {\n\tx := a\n\t\t+ b c\n}\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Error(), "4:7: expected ';', found c");
}

TEST(Parser, SyntaxErrorsWithPositions) {
  // src is a std::string so that the NUL case can carry its length: 10 bytes for the first line, 9
  // for var x = a, and the NUL make 20.
  struct Case { std::string src; const char* want; };
  const Case kCases[] = {
      {"", "1:1: expected 'package', found EOF"},
      {"package", "1:8: expected identifier, found EOF"},
      {"package p\nvar x = 0x", "2:9: invalid number literal 0x"},
      {"package p\nvar x = \"abc", "2:9: string literal not terminated"},
      {"package p\nvar x = 'a", "2:9: rune literal not terminated"},
      {"package p\n/* open", "2:1: comment not terminated"},
      {"package p\nvar x = a\x01", "2:10: invalid character '\x01'"},
      {std::string("package p\nvar x = a\0", 20), "2:10: invalid character NUL"},
      {"package p\nvar x = \xff", "2:9: invalid UTF-8 encoding\n2:10: expected expression, found EOF"},
      {"package p\nfunc f() {\n\tx := \n}", "4:1: expected expression, found }"},
      {"package p\nfunc f() {\n\tif x {\n}", "4:2: expected '}', found EOF"},
      {"package p\nvar x = (1 + 2", "2:15: expected ')', found EOF"},
      {"package p\n)\nvar y = ]", "2:1: expected declaration, found )\n3:9: expected expression, found ]"},
      // A variable without a type needs a value to take one from.
      {"package p\nvar X, Y\nvar Z", "2:9: expected type, found newline\n3:6: expected type, found newline"},
      {"package p\nvar (\n\tX\n)", "3:3: expected type, found newline"},
      {"package p\nfunc f() {\n\tvar x\n\t_ = x\n}", "3:7: expected type, found newline"},
  };
  for (const auto& c : kCases) {
    auto file = ParseFile(c.src);
    ASSERT_FALSE(file.has_value()) << c.src;
    // The whole text is compared, so an extra follow-on error fails the case as much as a missing
    // one.
    EXPECT_EQ(file.error().Error(), c.want) << c.src;
  }
}

TEST(Parser, EveryErrorIsReportedInOrder) {
  auto file = ParseFile("package p\nvar a = ]\nvar b = ]\nfunc f() { x := ] }\n");
  ASSERT_FALSE(file.has_value());
  ASSERT_EQ(file.error().errs.size(), 3u);
  EXPECT_EQ(file.error().errs[0].position.line, 2);
  EXPECT_EQ(file.error().errs[1].position.line, 3);
  EXPECT_EQ(file.error().errs[2].position.line, 4);
  EXPECT_EQ(file.error().errs[2].position.column, 17);
  // Offsets count from 0 and columns from 1: three lines of 10 bytes each precede this one, and ]
  // is 16 bytes into it, giving offset 46 and column 17.
  EXPECT_EQ(file.error().errs[2].position.offset, 46);
}

// Repeats open n times, then mid, then close n times: Nested(2, "(", "1", ")") is ((1)). With an
// empty close it builds a plain chain.
std::string Nested(int n, const std::string& open, const std::string& mid, const std::string& close) {
  std::string s;
  for (int i = 0; i < n; ++i) s += open;
  s += mid;
  for (int i = 0; i < n; ++i) s += close;
  return s;
}

// The limit covers more than brackets: the +1 chain has none, yet its tree grows by a level with
// each operator. The space in "- " matters, since adjacent minus signs would scan as the --
// operator.
TEST(Parser, DepthLimit) {
  struct Case { std::string body; bool ok; };
  const Case kCases[] = {
      {"var x = " + Nested(100, "(", "1", ")"), true},
      {"var x = " + Nested(100000, "(", "1", ")"), false},
      {"var x = 1" + Nested(100000, "+1", "", ""), false},
      {"var x = " + Nested(100000, "- ", "1", ""), false},
      {"var x " + Nested(100000, "[1]", "int", ""), false},
      {"func f() " + Nested(100000, "{", "", "}"), false},
      {"var x = " + Nested(100000, "f(", "", ")"), false},
  };
  for (const auto& c : kCases) {
    auto file = ParseFile("package p\n" + c.body);
    EXPECT_EQ(file.has_value(), c.ok) << c.body.substr(0, 30);
    if (!c.ok && !file.has_value()) {
      EXPECT_NE(file.error().Error().find("nested too deeply"), std::string::npos)
          << c.body.substr(0, 30) << ": " << file.error().Error().substr(0, 200);
    }
  }
}

// The deepest source the parser accepts must also be walked recursively on a
// thread with the stack of a Windows main thread.
TEST(Parser, DeepestAcceptedTreeOnSmallStack) {
  std::string deep = "package p\nvar x = 1";
  int accepted = 0;
  // Counting down from the limit makes the first accepted source the deepest one.
  for (int n = kMaxNesting; n > 0; --n) {
    std::string s = "package p\nvar x = " + Nested(n, "(", "1", ")");
    if (ParseFile(s).has_value()) {
      accepted = n;
      deep = s;
      break;
    }
  }
  // One pair of parentheses may use more than one level, so accepted can be below 256; it must
  // still exceed 64, or the walk would prove little.
  ASSERT_GT(accepted, kMaxNesting / 4);
  auto tree = ParseFile(deep);
  ASSERT_TRUE(tree.has_value());
  int max_depth = 0;
  // The lambda calls itself, which needs a named std::function it can capture by reference. The
  // root counts as depth 1.
  std::function<void(const Node*, int)> walk = [&](const Node* n, int d) {
    if (!n) return;
    max_depth = std::max(max_depth, d);
    for (const Node* k : n->kids) walk(k, d + 1);
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Sets a stack of 1 MiB; this has to happen before pthread_create reads the attributes.
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t th;
  // pthread_create takes a plain function pointer, so the capturing closure travels through the
  // void pointer inside arg.
  struct Arg { std::function<void()> f; } arg{[&] { walk((*tree)->root(), 1); }};
  ASSERT_EQ(pthread_create(&th, &attr, [](void* p) -> void* { static_cast<Arg*>(p)->f(); return nullptr; }, &arg), 0);
  // arg, the tree and max_depth live on this stack frame, so the thread must finish before they
  // are read or go away.
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_GT(max_depth, accepted);
}

// Either result is acceptable here; the inputs must be worked through to the end, and a failed
// parse may not report more errors than the source has bytes.
TEST(Parser, LargeInputsStayBounded) {
  const std::string kInputs[] = {
      "package p\nvar x = " + std::string(100000, '7'),
      "package p\n" + std::string(200000, ']'),
      "package p\n" + std::string(300000, '\r'),
      "package p\nvar x = 1" + Nested(200000, " + a", "", ""),
  };
  for (const auto& in : kInputs) {
    auto file = ParseFile(in);
    if (!file.has_value()) {
      EXPECT_LE(file.error().errs.size(), in.size());
    }
  }
}

}  // namespace
}  // namespace vesk::shader
