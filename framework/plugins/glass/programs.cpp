/*
 * Holds the per-pixel programs of the glass and blur effects as text, once in HLSL and once in
 * GLSL, and hands each out through a function. A glass pixel goes from its depth below the edge to
 * the edge normal, then to a bent backdrop sample, and from there through tone, tint and rim. Blur
 * weights one blurred backdrop level by position. The order of these steps is part of the result,
 * so a change to one text has to be repeated in its counterpart and in the CPU twin, or the
 * renderers will draw different panes.
 */
#include "framework/plugins/glass/programs.h"

namespace vesk::glass {

namespace {

// What the CPU twins compute (glass.cpp, blur.cpp), step for step.
constexpr const char* kGlassHLSL = R"(
float glassLens(float t, float bezel) {
  if (bezel <= 0.0 || t >= bezel) return 0.0;
  float u = 1.0 - max(t, 0.0) / bezel;
  float u2 = u * u;
  float A = pow(max(1.0 - u2 * u2, 0.0), 0.75);
  float B = u2 * u;
  float n = sqrt(A * A + B * B);
  if (n <= 0.0) return 0.0;
  float c = A / n;
  float s = B / n;
  float st = s / 1.5;
  float ct = sqrt(1.0 - st * st);
  return ((s * ct - c * st) / (c * ct + s * st)) / 1.118034;
}

float2 glassNormal(float2 p, float4 rect, float4 radii) {
  float2 h = rect.zw * 0.5;
  float2 q = p - rect.xy - h;
  float r = q.x < 0.0 ? (q.y < 0.0 ? radii.x : radii.w) : (q.y < 0.0 ? radii.y : radii.z);
  r = min(1.5 * r, min(h.x, h.y));
  float2 a = abs(q) - (h - r);
  float2 sg = sign(q);
  if (a.x > 0.0 || a.y > 0.0) {
    float2 m = max(a, float2(0.0, 0.0));
    float l = length(m);
    return l > 0.0 ? sg * m / l : float2(0.0, 0.0);
  }
  return a.x > a.y ? float2(sg.x, 0.0) : float2(0.0, sg.y);
}

float4 effect(float2 p, Effect e) {
  float bezel = e.p0.x;
  float rimWidth = e.p0.w;
  float t = max(-sdRoundRect(p, e.rect, e.radii), 0.0);
  float2 n = float2(0.0, 0.0);
  if (t < bezel || t < 3.0 * rimWidth) n = glassNormal(p, e.rect, e.radii);
  float2 q = p;
  if (t < bezel) q -= n * e.p0.y * glassLens(t, bezel);
  float3 c = sampleBackdrop(e, q);
  float l = saturate(dot(c, float3(0.2126, 0.7152, 0.0722)));
  float lo = e.p2.x;
  float hi = e.p2.y;
  float tone = lo + (hi - lo) * (1.0 - pow(1.0 - l, e.p2.z));
  c = saturate(tone + (c - l) * ((hi - lo) * e.p2.w));
  c += (e.p1.rgb - c) * e.p1.a;
  if (e.p0.z > 0.0 && t < 3.0 * rimWidth) {
    float z = t / rimWidth;
    float a = e.p0.z * exp(-z * z);
    float L = abs(dot(n, e.p3.xy));
    c += (L - c) * a;
  }
  return float4(c, 1.0);
}
)";

// The HLSL text with GLSL's types, and clamp for saturate. glassLens bends a ray by Snell's law at
// index 1.5 and divides by its value at the edge, so the result runs from 1 to 0: at t = 0, A is 0
// and B is 1, st is 0.6667 and ct 0.7454, and their ratio 1.118034 becomes 1. glassNormal widens
// the corner radius by half, up to the smaller half side, so the normal turns more gradually than
// the drawn corner. It is worked out just where the bezel or the rim needs it; deeper pixels
// sample straight behind themselves.
constexpr const char* kGlassGLSL = R"(
float glassLens(float t, float bezel) {
  if (bezel <= 0.0 || t >= bezel) return 0.0;
  float u = 1.0 - max(t, 0.0) / bezel;
  float u2 = u * u;
  float A = pow(max(1.0 - u2 * u2, 0.0), 0.75);
  float B = u2 * u;
  float n = sqrt(A * A + B * B);
  if (n <= 0.0) return 0.0;
  float c = A / n;
  float s = B / n;
  float st = s / 1.5;
  float ct = sqrt(1.0 - st * st);
  return ((s * ct - c * st) / (c * ct + s * st)) / 1.118034;
}

vec2 glassNormal(vec2 p, vec4 rect, vec4 radii) {
  vec2 h = rect.zw * 0.5;
  vec2 q = p - rect.xy - h;
  float r = q.x < 0.0 ? (q.y < 0.0 ? radii.x : radii.w) : (q.y < 0.0 ? radii.y : radii.z);
  r = min(1.5 * r, min(h.x, h.y));
  vec2 a = abs(q) - (h - r);
  vec2 sg = sign(q);
  if (a.x > 0.0 || a.y > 0.0) {
    vec2 m = max(a, vec2(0.0));
    float l = length(m);
    return l > 0.0 ? sg * m / l : vec2(0.0);
  }
  return a.x > a.y ? vec2(sg.x, 0.0) : vec2(0.0, sg.y);
}

vec4 effect(vec2 p, Effect e) {
  float bezel = e.p0.x;
  float rimWidth = e.p0.w;
  float t = max(-sdRoundRect(p, e.rect, e.radii), 0.0);
  vec2 n = vec2(0.0);
  if (t < bezel || t < 3.0 * rimWidth) n = glassNormal(p, e.rect, e.radii);
  vec2 q = p;
  if (t < bezel) q -= n * e.p0.y * glassLens(t, bezel);
  vec3 c = sampleBackdrop(e, q);
  float l = clamp(dot(c, vec3(0.2126, 0.7152, 0.0722)), 0.0, 1.0);
  float lo = e.p2.x;
  float hi = e.p2.y;
  float tone = lo + (hi - lo) * (1.0 - pow(1.0 - l, e.p2.z));
  c = clamp(tone + (c - l) * ((hi - lo) * e.p2.w), 0.0, 1.0);
  c += (e.p1.rgb - c) * e.p1.a;
  if (e.p0.z > 0.0 && t < 3.0 * rimWidth) {
    float z = t / rimWidth;
    float a = e.p0.z * exp(-z * z);
    float L = abs(dot(n, e.p3.xy));
    c += (L - c) * a;
  }
  return vec4(c, 1.0);
}
)";

// The backdrop is read with its alpha here, which the head's sampleBackdrop
// drops.
constexpr const char* kBlurHLSL = R"(
float4 blurTexel(Effect e, int2 t) {
  int2 last = max(int2(e.area.zw) - 1, int2(0, 0));
  return backdropTex.Load(int3(clamp(t, int2(0, 0), last), 0));
}

float4 blurSample(Effect e, float2 q) {
  float2 u = (framePoint(e, q) - e.area.xy) / max(e.down, 1.0) - 0.5;
  float2 b = floor(u);
  float2 f = u - b;
  int2 k = int2(b);
  float4 top = lerp(blurTexel(e, k), blurTexel(e, k + int2(1, 0)), f.x);
  float4 bottom = lerp(blurTexel(e, k + int2(0, 1)), blurTexel(e, k + int2(1, 1)), f.x);
  return lerp(top, bottom, f.y);
}

float4 effect(float2 p, Effect e) {
  float2 d = e.p0.zw - e.p0.xy;
  float L = dot(d, d);
  float tau = L > 0.0 ? saturate(dot(p - e.p0.xy, d) / max(L, 0.0001)) : 0.0;
  float blur = e.p1.x * (1.0 - tau) + e.p1.y * tau;
  float w = saturate((blur - e.p1.z) / (e.p1.w - e.p1.z));
  if (w <= 0.0) return float4(0.0, 0.0, 0.0, 0.0);
  float4 c = blurSample(e, p);
  float l = dot(c.rgb, float3(0.2126, 0.7152, 0.0722));
  c.rgb = clamp(l + (c.rgb - l) * (1.0 + e.p2.x) + e.p2.y * c.a, 0.0, max(c.a, 0.0));
  c += (e.p3 - c) * e.p2.z;
  return c * w;
}
)";

// The blur amount runs from p1.x to p1.y along the line from p0.xy to p0.zw, and a line of no
// length uses p1.x. The weight w rises from 0 to 1 as that amount goes from p1.z to p1.w: with p1
// = (0, 20, 5, 10), a point 0.375 along has blur 7.5 and w 0.5. The test is written !(w > 0.0) so
// that a NaN, which fails any comparison, also ends here. Colours are premultiplied, so the
// adjusted RGB is held between 0 and alpha, and the final factor w scales all four channels.
constexpr const char* kBlurGLSL = R"(
vec4 effect(vec2 p, Effect e) {
  vec2 d = e.p0.zw - e.p0.xy;
  float L = dot(d, d);
  float tau = L > 0.0 ? clamp(dot(p - e.p0.xy, d) / max(L, 0.0001), 0.0, 1.0) : 0.0;
  float blur = e.p1.x * (1.0 - tau) + e.p1.y * tau;
  float w = clamp((blur - e.p1.z) / (e.p1.w - e.p1.z), 0.0, 1.0);
  if (!(w > 0.0)) return vec4(0.0);
  vec4 c = sampleBackdropRGBA(e, p);
  float l = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
  c.rgb = clamp(l + (c.rgb - l) * (1.0 + e.p2.x) + e.p2.y * c.a, 0.0, max(c.a, 0.0));
  c += (e.p3 - c) * e.p2.z;
  return c * w;
}
)";

}  // namespace

// The string is built on the first call and lives until the program exits, so callers may keep the
// reference. C++ makes this initialisation run once even when threads race for it.
const std::string& glassHLSL() {
  static const std::string s = kGlassHLSL;
  return s;
}
const std::string& glassGLSL() {
  static const std::string s = kGlassGLSL;
  return s;
}
// Unlike the GLSL text, this one brings its own bilinear sampling, with texels clamped to the
// backdrop's area.
const std::string& blurHLSL() {
  static const std::string s = kBlurHLSL;
  return s;
}
const std::string& blurGLSL() {
  static const std::string s = kBlurGLSL;
  return s;
}

}  // namespace vesk::glass
