/*
 * Turns number lists, transform lists and path data into doubles, matrices and paths, then
 * measures paths and flattens them into polylines. A path keeps operations in ops and their points
 * in pts: a move or line takes one point, a cubic three, a close none, and bounds and flatten read
 * both lists in step. Quadratics and arcs become cubics as they are added, so those readers need
 * no case for them. flatten hands its points to polys, which splits them into polygons.
 */
#include "framework/internal/svg/geom.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace vesk::svg {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// IEEE-aware minimum and maximum: NaN wins, and -0 is below +0.
double minIEEE(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::nan("");
  if (a == b) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}
double maxIEEE(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::nan("");
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

}  // namespace

// A box of zero size counts as a point, which is how transform and bounds add single points. A NaN
// in either box reaches the result.
box box::unite(const box& o) const {
  double left = minIEEE(x, o.x);
  double top = minIEEE(y, o.y);
  double right = maxIEEE(x + w, o.x + o.w);
  double bottom = maxIEEE(y + h, o.y + o.h);
  return {left, top, right - left, bottom - top};
}

box box::transform(const matrix& m) const {
  point p = m.apply({x, y});
  box r{p.x, p.y, 0, 0};
  for (point q : {point{x + w, y}, point{x, y + h}, point{x + w, y + h}}) {
    point t = m.apply(q);
    r = r.unite({t.x, t.y, 0, 0});
  }
  return r;
}

// The product applies n first and then this matrix: translate(10, 0) times scale(2) takes x = 3 to
// 16.
matrix matrix::mul(const matrix& n) const {
  return {a * n.a + c * n.b,       b * n.a + d * n.b,       a * n.c + c * n.d,
          b * n.c + d * n.d,       a * n.e + c * n.f + e,   b * n.e + d * n.f + f};
}

std::optional<matrix> matrix::invert() const {
  double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  return matrix{d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
}

// The larger singular value of the linear part, the most by which a unit vector is lengthened. For
// scale(3, 2), p = 9, q = 4 and s = 0, giving sqrt((13 + 5) / 2) = 3.
double matrix::stretch() const {
  double p = a * a + b * b;
  double q = c * c + d * d;
  double s = a * c + b * d;
  return std::sqrt((p + q + std::sqrt(4 * s * s + (p - q) * (p - q))) * 0.5);
}

void scanner::skipSep() {
  while (pos < s.size() && isSpace(s[pos])) pos++;
  if (pos < s.size() && s[pos] == ',') pos++;
  while (pos < s.size() && isSpace(s[pos])) pos++;
}

// Reads the longest number at pos, and leaves pos alone if there is none, so a caller can report
// that offset. Numbers may touch: "1.5.5" reads as 1.5 and then .5.
std::optional<double> scanner::number() {
  size_t i = pos;
  size_t n = s.size();
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    i++;
  }
  size_t digits_from = i;
  size_t int_digits = 0;
  while (i < n && isDigit(s[i])) i++, int_digits++;
  size_t frac_digits = 0;
  size_t point_at = i;
  if (i < n && s[i] == '.' && (int_digits > 0 || (i + 1 < n && isDigit(s[i + 1])))) {
    i++;
    while (i < n && isDigit(s[i])) i++, frac_digits++;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  size_t mantissa_end = i;
  // The exponent only counts when digits follow, so "2em" reads 2 and "1e" 1.
  int64_t exp = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    bool exp_negative = false;
    if (j < n && (s[j] == '+' || s[j] == '-')) exp_negative = s[j++] == '-';
    if (j < n && isDigit(s[j])) {
      while (j < n && isDigit(s[j])) {
        // Digits past this bound are consumed but no longer added, so a very long exponent cannot
        // overflow exp.
        if (exp < 100000) exp = exp * 10 + (s[j] - '0');
        j++;
      }
      if (exp_negative) exp = -exp;
      i = j;
    }
  }
  double v = 0;
  // from_chars takes no "+", so the sign is applied by hand.
  auto r = std::from_chars(s.data() + digits_from, s.data() + i, v, std::chars_format::general);
  if (r.ptr != s.data() + i) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; only values beyond the double range are no number.
    int64_t magnitude = -1;
    // Finds the decimal place of the first nonzero digit; adding the exponent tells which end of
    // the range was passed. "1e-400" gives 0 - 400 and reads as zero, "1e999" gives 0 + 999 and is
    // refused.
    for (size_t k = digits_from; k < mantissa_end; k++) {
      if (s[k] == '.' || s[k] == '0') continue;
      magnitude = k < point_at ? static_cast<int64_t>(point_at - k) - 1 : -static_cast<int64_t>(k - point_at);
      break;
    }
    if (magnitude + exp > 0) return std::nullopt;
    v = 0;
  } else if (r.ec != std::errc() || std::isinf(v)) {
    return std::nullopt;
  }
  pos = i;
  return negative ? -v : v;
}

// Stops without an error at the first thing that is not a number: "1, 2 x 3" gives 1 and 2.
std::vector<double> numbers(std::string_view s) {
  std::vector<double> out;
  scanner sc{s};
  for (;;) {
    sc.skipSep();
    auto v = sc.number();
    if (!v) return out;
    out.push_back(*v);
  }
}

// Multiplies from left to right, so the rightmost function acts on a point first. An unknown name,
// a wrong argument count or a syntax error discards the whole list for a default matrix, the same
// result as for an empty string.
matrix parseTransform(std::string_view s) {
  matrix result;
  scanner sc{s};
  for (;;) {
    sc.skipSep();
    if (sc.done()) return result;
    size_t name_from = sc.pos;
    while (!sc.done()) {
      unsigned char ch = static_cast<unsigned char>(s[sc.pos]);
      // Setting bit 0x20 folds upper case onto lower. The name also takes in digits and hyphens,
      // so "scale2(3)" is one unknown name and not a scale.
      bool letter = (ch | 0x20) >= 'a' && (ch | 0x20) <= 'z';
      if (!(letter || isDigit(static_cast<char>(ch)) || ch == '-' || ch == '_' || ch >= 128)) break;
      sc.pos++;
    }
    std::string_view name = s.substr(name_from, sc.pos - name_from);
    while (!sc.done() && isSpace(s[sc.pos])) sc.pos++;
    if (sc.done() || s[sc.pos] != '(') return {};
    sc.pos++;
    double arg[6] = {0, 0, 0, 0, 0, 0};
    int n = 0;
    for (;;) {
      sc.skipSep();
      if (!sc.done() && s[sc.pos] == ')') {
        sc.pos++;
        break;
      }
      auto v = sc.number();
      // A seventh number ends the parse before it could be written past arg.
      if (!v || n == 6) return {};
      arg[n++] = *v;
    }
    matrix t;
    constexpr double kRad = std::numbers::pi / 180;
    if (name == "matrix" && n == 6) {
      t = {arg[0], arg[1], arg[2], arg[3], arg[4], arg[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      t = {1, 0, 0, 1, arg[0], arg[1]};
    } else if (name == "scale" && n == 1) {
      t = {arg[0], 0, 0, arg[0], 0, 0};
    } else if (name == "scale" && n == 2) {
      t = {arg[0], 0, 0, arg[1], 0, 0};
    } else if (name == "rotate" && (n == 1 || n == 3)) {
      double th = arg[0] * kRad;
      matrix r{std::cos(th), std::sin(th), -std::sin(th), std::cos(th), 0, 0};
      // Read right to left: move the given point to the origin, turn, and move back.
      t = n == 1 ? r : matrix{1, 0, 0, 1, arg[1], arg[2]}.mul(r).mul({1, 0, 0, 1, -arg[1], -arg[2]});
    } else if (name == "skewX" && n == 1) {
      t = {1, 0, std::tan(arg[0] * kRad), 1, 0, 0};
    } else if (name == "skewY" && n == 1) {
      t = {1, std::tan(arg[0] * kRad), 0, 1, 0, 0};
    } else {
      return {};
    }
    result = result.mul(t);
  }
}

// ---- path ----

void path::moveTo(point p) {
  ops.push_back(kMove);
  pts.push_back(p);
  start = cur = p;
  open = true;
}

// After close() the pen is back at the subpath's start with nothing open, so the next line or
// curve first records a move there: "M0 0 H5 Z V5" makes two subpaths.
void path::implicitStart() {
  if (!open) moveTo(cur);
}

void path::lineTo(point p) {
  implicitStart();
  ops.push_back(kLine);
  pts.push_back(p);
  cur = p;
}

void path::cubeTo(point c1, point c2, point p) {
  implicitStart();
  ops.push_back(kCubic);
  pts.push_back(c1);
  pts.push_back(c2);
  pts.push_back(p);
  cur = p;
}

// The same curve as a cubic, each control point two thirds of the way from an end to c. From (0,0)
// by (3,3) to (6,0) the control points are (2,2) and (4,2).
void path::quadTo(point c, point p) {
  constexpr double kTwoThirds = 0.6666666666666666;
  point p0 = cur;
  cubeTo({p0.x + kTwoThirds * (c.x - p0.x), p0.y + kTwoThirds * (c.y - p0.y)},
         {p.x + kTwoThirds * (c.x - p.x), p.y + kTwoThirds * (c.y - p.y)}, p);
}

void path::close() {
  if (!open) return;
  ops.push_back(kClose);
  cur = start;
  open = false;
}

// Finds the centre in a frame where the ellipse is a unit circle, then writes one cubic per
// quarter turn or part of one. For radius 1 from (1,0) to (0,1) with sweep set and large clear: ex
// = 0.5, ey = -0.5, lambda = 0.5, w = 1, so u = (1,0), v = (0,1) and delta is a quarter turn.
void path::arcTo(bool large, bool sweep, double rx, double ry, double angle, double x, double y) {
  double x0 = cur.x, y0 = cur.y;
  if (x == x0 && y == y0) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    lineTo({x, y});
    return;
  }
  double phi = angle * std::numbers::pi / 180;
  double cp = std::cos(phi), sp = std::sin(phi);
  double hx = (x0 - x) / 2, hy = (y0 - y) / 2;
  double x1 = cp * hx + sp * hy;
  double y1 = -sp * hx + cp * hy;
  // The half chord in units of the radii. Working with it rather than with
  // squared radii keeps radii far larger than the chord from overflowing.
  double ex = x1 / rx, ey = y1 / ry;
  double lambda = ex * ex + ey * ey;
  // Radii too short to span the chord are scaled up until they just do: with radii 1 and a chord
  // of 4, k is 2 and the arc is a half circle of radius 2.
  if (lambda > 1) {
    // Not the root of lambda, which overflows for radii far below the chord.
    double k = std::hypot(ex, ey);
    rx *= k;
    ry *= k;
    ex /= k;
    ey /= k;
    lambda = 1;
  }
  // Radii so much larger than the chord that it vanishes beside them (or that
  // are not numbers) leave only the chord.
  if (!(lambda > 0)) {
    lineTo({x, y});
    return;
  }
  // The centre's distance from the chord's middle, in the same units.
  double w = std::sqrt(std::max((1 - lambda) / lambda, 0.0));
  // Two ellipses fit the chord, and the sign picks the centre on one side of it. u and v are the
  // start and end seen from that centre.
  double sign = large == sweep ? -1 : 1;
  double ux = ex - sign * w * ey, uy = ey + sign * w * ex;
  double vx = -ex - sign * w * ey, vy = -ey + sign * w * ex;
  double theta1 = std::atan2(uy, ux);
  // The cross product taken over v - u, which is exact: when the centre lies
  // far away u and v nearly coincide and a plain cross product cancels to noise.
  double delta = std::atan2(2 * (uy * ex - ux * ey), ux * vx + uy * vy);
  // atan2 gives at most half a turn either way, so a full turn is added or taken off to make the
  // direction follow sweep.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  // The bias keeps an exact quarter turn to one cubic despite rounding.
  double nf = std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-7);
  int n = nf >= 1 && nf <= 8 ? static_cast<int>(nf) : 1;
  double k = 4.0 / 3.0 * std::tan(delta / (4 * n));
  // Points are placed from the start rather than from the centre, which may
  // lie so far off that adding the radius back loses every digit of the arc.
  auto map = [&](double px, double py) { return point{x0 + cp * px - sp * py, y0 + sp * px + cp * py}; };
  auto at = [&](double t) {
    double mid = theta1 + t / 2, half = std::sin(t / 2);
    return map(-2 * rx * std::sin(mid) * half, 2 * ry * std::cos(mid) * half);
  };
  auto tangent = [&](double th, double f) {
    return point{f * (cp * -rx * std::sin(th) - sp * ry * std::cos(th)),
                 f * (sp * -rx * std::sin(th) + cp * ry * std::cos(th))};
  };
  // The pieces are all worked out before one is added, so falling back to the chord leaves no part
  // of the arc in the path.
  point pieces[8][3];
  bool finite = true;
  for (int i = 0; i < n; i++) {
    double ta = i * delta / n, tb = (i + 1) * delta / n;
    point a = i == 0 ? point{x0, y0} : at(ta);
    // The last piece ends exactly on the given point, so rounding in at() cannot leave a gap
    // before the next segment.
    point b = i == n - 1 ? point{x, y} : at(tb);
    point da = tangent(theta1 + ta, k), db = tangent(theta1 + tb, k);
    pieces[i][0] = {a.x + da.x, a.y + da.y};
    pieces[i][1] = {b.x - db.x, b.y - db.y};
    pieces[i][2] = b;
    for (const point& q : pieces[i]) finite = finite && std::isfinite(q.x) && std::isfinite(q.y);
  }
  // Radii beyond what a double can bend between the two ends: the arc is the
  // chord.
  if (!finite) {
    lineTo({x, y});
    return;
  }
  for (int i = 0; i < n; i++) {
    cubeTo(pieces[i][0], pieces[i][1], pieces[i][2]);
    // Records the op index of each piece after the first: the cubics that start at a seam inside
    // one arc.
    if (i > 0) arcs.push_back(static_cast<int>(ops.size()) - 1);
  }
}

namespace {
// 4/3 * tan(pi / 8), the handle length arcTo also arrives at for a quarter turn.
constexpr double kKappa = 0.5522847498307936;
}

void path::ellipse(double cx, double cy, double rx, double ry) {
  double kx = kKappa * rx, ky = kKappa * ry;
  moveTo({cx + rx, cy});
  cubeTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  cubeTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  cubeTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  cubeTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  close();
}

// Radii are used as given: the caller keeps rx within half of w and ry within half of h, or the
// corners overlap. If either radius is zero, negative or NaN, the corners are square.
void path::rect(double x, double y, double w, double h, double rx, double ry) {
  double x2 = x + w, y2 = y + h;
  if (!(rx > 0) || !(ry > 0)) {
    moveTo({x, y});
    lineTo({x2, y});
    lineTo({x2, y2});
    lineTo({x, y2});
    close();
    return;
  }
  double kx = kKappa * rx, ky = kKappa * ry;
  // The straight sides are kept even at zero length, so every rounded rectangle
  // has the same operation sequence.
  moveTo({x + rx, y});
  lineTo({x2 - rx, y});
  cubeTo({x2 - rx + kx, y}, {x2, y + ry - ky}, {x2, y + ry});
  lineTo({x2, y2 - ry});
  cubeTo({x2, y2 - ry + ky}, {x2 - rx + kx, y2}, {x2 - rx, y2});
  lineTo({x + rx, y2});
  cubeTo({x + rx - kx, y2}, {x, y2 - ry + ky}, {x, y2 - ry});
  lineTo({x, y + ry});
  cubeTo({x, y + ry - ky}, {x + rx - kx, y}, {x + rx, y});
  close();
}

// Returns -1 when all of d was read, or else the byte offset where reading stopped. A command's
// arguments are read before it touches p, so p keeps the commands before the bad one: "M 10 x"
// gives 5 and leaves p as it was.
ptrdiff_t parsePathAt(std::string_view d, path& p) {
  scanner sc{d};
  char prev = 0;       // letter kept for implicit repetition
  char prev_upper = 0;  // upper-case letter of the previous completed command
  point last_ctrl;
  auto isCommand = [](char c) {
    switch (c) {
      case 'M': case 'L': case 'H': case 'V': case 'C': case 'S': case 'Q': case 'T': case 'A': case 'Z':
      case 'm': case 'l': case 'h': case 'v': case 'c': case 's': case 'q': case 't': case 'a': case 'z':
        return true;
      default:
        return false;
    }
  };
  for (;;) {
    while (!sc.done() && isSpace(d[sc.pos])) sc.pos++;
    if (sc.done()) return -1;
    size_t at = sc.pos;
    char cmd;
    bool letter = isCommand(d[sc.pos]);
    if (letter) {
      cmd = d[sc.pos];
    } else {
      // Without a letter the previous command repeats with new numbers. Z takes none, so after it,
      // and at the very start, a letter is required.
      if (prev == 0 || prev == 'Z' || prev == 'z') return static_cast<ptrdiff_t>(at);
      cmd = prev;
    }
    if (p.ops.empty() && cmd != 'M' && cmd != 'm') return static_cast<ptrdiff_t>(at);
    if (letter) sc.pos++;
    bool rel = cmd >= 'a' && cmd <= 'z';
    char up = rel ? static_cast<char>(cmd - 'a' + 'A') : cmd;
    // Taken anew for each repetition, so in "l1 0 1 0" the second pair starts where the first
    // ended.
    point base = rel ? p.cur : point{};
    double a[7];
    auto read = [&](int count) {
      for (int i = 0; i < count; i++) {
        sc.skipSep();
        auto v = sc.number();
        if (!v) return false;
        a[i] = *v;
      }
      return true;
    };
    // A flag is one character and needs no separator after it: in "a1 1 0 0110 5" the flags are 0
    // and 1 and the end offset is 10, 5.
    auto readFlag = [&](double& out) {
      sc.skipSep();
      if (sc.done() || (d[sc.pos] != '0' && d[sc.pos] != '1')) return false;
      out = d[sc.pos++] == '1';
      return true;
    };
    auto pt = [&](int i) { return point{a[i] + base.x, a[i + 1] + base.y}; };
    auto fail = [&] { return static_cast<ptrdiff_t>(sc.pos); };
    char repeat = cmd;
    switch (up) {
      case 'M':
        if (!read(2)) return fail();
        p.moveTo(pt(0));
        // Further pairs after a move are lines, so "M0 0 5 5" draws a line to (5,5).
        repeat = rel ? 'l' : 'L';
        break;
      case 'L':
        if (!read(2)) return fail();
        p.lineTo(pt(0));
        break;
      case 'H':
        if (!read(1)) return fail();
        p.lineTo({a[0] + base.x, p.cur.y});
        break;
      case 'V':
        if (!read(1)) return fail();
        p.lineTo({p.cur.x, a[0] + base.y});
        break;
      case 'C':
        if (!read(6)) return fail();
        last_ctrl = pt(2);
        p.cubeTo(pt(0), pt(2), pt(4));
        break;
      case 'S': {
        if (!read(4)) return fail();
        point c1 = p.cur;
        // Mirrors the previous cubic's second control point about the current point, which must
        // happen before last_ctrl is replaced. After other commands the current point itself
        // serves.
        if (prev_upper == 'C' || prev_upper == 'S') c1 = {2 * p.cur.x - last_ctrl.x, 2 * p.cur.y - last_ctrl.y};
        last_ctrl = pt(0);
        p.cubeTo(c1, pt(0), pt(2));
        break;
      }
      case 'Q':
        if (!read(4)) return fail();
        last_ctrl = pt(0);
        p.quadTo(pt(0), pt(2));
        break;
      case 'T': {
        if (!read(2)) return fail();
        point c = p.cur;
        if (prev_upper == 'Q' || prev_upper == 'T') c = {2 * p.cur.x - last_ctrl.x, 2 * p.cur.y - last_ctrl.y};
        // The mirrored point is kept so that a chain of T commands goes on mirroring. After a
        // command other than Q or T the result is a straight line.
        last_ctrl = c;
        p.quadTo(c, pt(0));
        break;
      }
      case 'A': {
        if (!read(3) || !readFlag(a[3]) || !readFlag(a[4])) return fail();
        // Copied out because the next read(2) overwrites a[0] and a[1].
        double rx = a[0], ry = a[1], angle = a[2];
        bool large = a[3] != 0, sweep = a[4] != 0;
        if (!read(2)) return fail();
        point end = pt(0);
        p.arcTo(large, sweep, rx, ry, angle, end.x, end.y);
        break;
      }
      case 'Z':
        p.close();
        break;
    }
    prev = repeat;
    prev_upper = up;
  }
}

// ---- bounds and flattening ----

roots extrema(double p0, double p1, double p2, double p3) {
  roots r;
  auto keep = [&](double t) {
    if (t > 0 && t < 1) r.t[r.n++] = t;
  };
  double a = -p0 + 3 * p1 - 3 * p2 + p3;
  double b = 2 * (p0 - 2 * p1 + p2);
  double c = p1 - p0;
  if (std::fabs(a) < 1e-12) {
    if (b != 0) keep(-c / b);
    return r;
  }
  double disc = b * b - 4 * a * c;
  if (disc >= 0) {
    double sq = std::sqrt(disc);
    keep((sq - b) / (2 * a));
    keep((-b - sq) / (2 * a));
  }
  return r;
}

point bezier(point p0, point p1, point p2, point p3, double t) {
  double u = 1 - t;
  double k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
  return {k0 * p0.x + k1 * p1.x + k2 * p2.x + k3 * p3.x, k0 * p0.y + k1 * p1.y + k2 * p2.y + k3 * p3.y};
}

// The number of chords for a cubic, from its second differences, which grow with its bend. Evenly
// spaced points on a line give 0, clamped to 1; a difference of 30 gives sqrt(225) = 15.
int steps(point p0, point p1, point p2, point p3) {
  auto maxNaN = [](double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::max(a, b); };
  double dx = maxNaN(std::fabs(p0.x - 2 * p1.x + p2.x), std::fabs(p1.x - 2 * p2.x + p3.x));
  double dy = maxNaN(std::fabs(p0.y - 2 * p1.y + p2.y), std::fabs(p1.y - 2 * p2.y + p3.y));
  double dd = std::hypot(dx, dy);
  if (std::isnan(dd)) return 1;
  double n = std::ceil(std::sqrt(7.5 * dd));
  // Counts beyond the 64-bit range (an infinite bound) fall back to one chord.
  if (!(n < 9.2e18)) return 1;
  return static_cast<int>(std::clamp(n, 1.0, 1000.0));
}

// A cubic adds its ends and turning points, not its control points. A move counts once something
// is drawn from it, so a path of moves alone gives nullopt.
std::optional<box> path::bounds() const {
  bool seen = false;
  box b;
  point c;
  auto add = [&](point p) {
    if (!seen) {
      b = {p.x, p.y, 0, 0};
      seen = true;
    } else {
      b = b.unite({p.x, p.y, 0, 0});
    }
  };
  size_t k = 0;
  for (uint8_t op : ops) {
    switch (op) {
      case kMove:
        c = pts[k++];
        break;
      case kLine:
        add(c);
        add(pts[k]);
        c = pts[k++];
        break;
      case kCubic: {
        point p1 = pts[k], p2 = pts[k + 1], p3 = pts[k + 2];
        k += 3;
        add(c);
        add(p3);
        roots rx = extrema(c.x, p1.x, p2.x, p3.x);
        for (int i = 0; i < rx.n; i++) add(bezier(c, p1, p2, p3, rx.t[i]));
        roots ry = extrema(c.y, p1.y, p2.y, p3.y);
        for (int i = 0; i < ry.n; i++) add(bezier(c, p1, p2, p3, ry.t[i]));
        c = p3;
        break;
      }
      default:
        break;
    }
  }
  if (!seen) return std::nullopt;
  return b;
}

// Appends to out without clearing it. m sets the step count even when transform is false, so
// unmapped curves are still divided for the size m gives them.
void path::flatten(bool transform, polys& out, const matrix& m) const {
  auto put = [&](point p) { return transform ? m.apply(p) : p; };
  point c;
  size_t k = 0;
  for (uint8_t op : ops) {
    switch (op) {
      case kMove:
        c = pts[k++];
        out.moveTo(put(c));
        break;
      case kLine:
        c = pts[k++];
        out.lineTo(put(c));
        break;
      case kCubic: {
        point p1 = pts[k], p2 = pts[k + 1], p3 = pts[k + 2];
        k += 3;
        // Once out holds this many points, each further curve becomes a single chord; lines and
        // moves are still added in full.
        int n = out.pts.size() >= kMaxFlattenPoints ? 1 : steps(m.apply(c), m.apply(p1), m.apply(p2), m.apply(p3));
        for (int i = 1; i < n; i++) out.lineTo(put(bezier(c, p1, p2, p3, static_cast<double>(i) / n)));
        out.lineTo(put(p3));
        c = p3;
        break;
      }
      case kClose:
        // A closed one-point subpath stays as two equal points, which the
        // stroker draws as a dot.
        if (out.building && out.pts.size() - static_cast<size_t>(out.begin) == 1) out.lineTo(out.pts.back());
        out.end(true);
        break;
    }
  }
  out.end(false);
}

void polys::moveTo(point p) {
  if (building) end(false);
  begin = static_cast<int>(pts.size());
  building = true;
  pts.push_back(p);
}

// Records the polygon that starts at begin, or removes its point again if there is just one. Left
// behind, that point would be counted by last() as part of the polygon before it.
void polys::end(bool close) {
  // Ending twice would record the same polygon again.
  if (!building) return;
  building = false;
  if (pts.size() - static_cast<size_t>(begin) > 1) {
    starts.push_back(begin);
    closed.push_back(close);
  } else {
    pts.resize(static_cast<size_t>(begin));
  }
}

void polys::reset() {
  pts.clear();
  starts.clear();
  closed.clear();
  begin = 0;
  building = false;
}

// One past the index of polygon i's last point: with polygons of 3 and 4 points, last(0) is 3 and
// last(1) is 7. The points of a polygon still being built are not counted.
size_t polys::last(int i) const {
  if (i + 1 < len()) return static_cast<size_t>(starts[i + 1]);
  return building ? static_cast<size_t>(begin) : pts.size();
}

}  // namespace vesk::svg
