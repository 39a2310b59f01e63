// Geometry of the SVG renderer: points, boxes and matrices in SVG order, the
// number scanner shared by every value parser, transform lists, path data and
// the flattening of paths into polygons.
//
// Everything is a pure value operation on 64-bit floats. Text is read as bytes
// (std::string_view) and never decoded.
#ifndef FRAMEWORK_INTERNAL_SVG_GEOM_H_
#define FRAMEWORK_INTERNAL_SVG_GEOM_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vesk::svg {

struct point {
  double x = 0;
  double y = 0;
  friend bool operator==(const point&, const point&) = default;
};

// No box is "empty": owners keep their own flag for whether a box exists.
struct box {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;

  // The smallest box holding both. NaN propagates and -0 is below +0.
  box unite(const box& o) const;
  // The axis-aligned bounds of this box mapped by m.
  box transform(const struct matrix& m) const;
};

// (x, y) maps to (a*x + c*y + e, b*x + d*y + f).
struct matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  // This matrix after n: the outer transform times the inner one.
  matrix mul(const matrix& n) const;
  // The inverse, or nullopt when the determinant is zero, NaN or infinite.
  std::optional<matrix> invert() const;
  // The largest factor by which the linear part lengthens a vector.
  double stretch() const;
  point apply(point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  friend bool operator==(const matrix&, const matrix&) = default;
};

// A byte position in a text. A failed read never moves it.
struct scanner {
  std::string_view s;
  size_t pos = 0;

  bool done() const { return pos >= s.size(); }
  // White space, at most one comma, white space.
  void skipSep();
  // One decimal number at the position, without skipping anything first.
  // Overflowing values, infinities, NaN words and hexadecimal are no numbers.
  std::optional<double> number();
};

// The numbers of s separated by white space and single commas, up to the first
// place where none can be read.
std::vector<double> numbers(std::string_view s);

// The matrix of an SVG transform list; any syntax error anywhere gives the
// identity for the whole list.
matrix parseTransform(std::string_view s);

// Moves, lines, cubics and closes; quadratics and arcs are turned into cubics as
// they are added.
struct path {
  enum Op : uint8_t { kMove = 0, kLine = 1, kCubic = 2, kClose = 3 };

  std::vector<uint8_t> ops;
  std::vector<point> pts;
  point start;
  point cur;
  bool open = false;
  // Indices into ops of the cubics that continue the arc begun by the cubic
  // before them, so markers see one vertex per arc.
  std::vector<int> arcs;

  void moveTo(point p);
  void lineTo(point p);
  void cubeTo(point c1, point c2, point p);
  void quadTo(point c, point p);
  void arcTo(bool large, bool sweep, double rx, double ry, double angle, double x, double y);
  void close();
  void ellipse(double cx, double cy, double rx, double ry);
  void rect(double x, double y, double w, double h, double rx, double ry);

  // The exact bounds of the drawn geometry (curve extrema, not control points);
  // nullopt when the path has no line or cubic.
  std::optional<box> bounds() const;
  // Appends the polygons of the path to out, mapped by m when transform is set.
  // Curve step counts always use m, so the tolerance is in device pixels.
  void flatten(bool transform, struct polys& out, const matrix& m) const;

 private:
  void implicitStart();
};

// Reads path data into p (which keeps every command completed before an error).
// Returns -1 when the whole text was read, else the byte position of the error.
ptrdiff_t parsePathAt(std::string_view d, path& p);

// A reusable list of polygons; reset keeps the capacity, so steady-state
// drawing allocates nothing.
struct polys {
  std::vector<point> pts;
  std::vector<int> starts;
  std::vector<bool> closed;
  int begin = 0;
  bool building = false;

  void moveTo(point p);
  void lineTo(point p) { pts.push_back(p); }
  // Ends the polygon being built; a lone point is dropped.
  void end(bool close);
  void reset();
  int len() const { return static_cast<int>(starts.size()); }
  // The point range [first, last) of polygon i.
  size_t first(int i) const { return static_cast<size_t>(starts[i]); }
  size_t last(int i) const;
};

// The parameters strictly inside (0, 1) where one coordinate of a cubic has a
// zero derivative.
struct roots {
  double t[2] = {0, 0};
  int n = 0;
};
roots extrema(double p0, double p1, double p2, double p3);
point bezier(point p0, point p1, point p2, point p3, double t);
// Line segments for a cubic in device pixels so chords stay within 0.1 pixel;
// always 1 to 1000.
int steps(point p0, point p1, point p2, point p3);

// Past this many output points every further cubic becomes one chord.
inline constexpr size_t kMaxFlattenPoints = 1'048'576;

}  // namespace vesk::svg

#endif  // FRAMEWORK_INTERNAL_SVG_GEOM_H_
