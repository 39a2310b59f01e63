// The renderer's programs. Instances carry straight colours; every stage
// outputs premultiplied colour, and SV_Target1 holds each channel's source
// alpha for dual-source blending, which only subpixel glyphs need.
// Compiled for shader model 4.0 (vs_4_0, ps_4_0).

cbuffer Globals : register(b0) {
  float2 viewport;
  float2 globalsPad;
};

cbuffer PassConstants : register(b1) {
  int2 passOrigin;
  int2 passLimit;
  int2 passShift;
  int2 passDir;
  int passDown;
  int passRadius;
  float passSigma;
  int passMode;
  float passTail;
  float3 passPad;
};

Texture2D maskTex : register(t0);
Texture2D colorTex : register(t1);
Texture2D imageTex : register(t2);
Texture2D passSrc : register(t4);
Texture2D clipTex : register(t5);
Texture2D stopsTex : register(t10);
Texture2D chromaTex : register(t11);
SamplerState samp : register(s0);

struct InstanceIn {
  float4 rect : RECT0;
  float4 radii : RADII0;
  float4 inner : INNER0;
  float4 color : COLOR0;
  float4 color2 : COLOR1;
  float4 border : COLOR2;
  float4 grad : GRAD0;
  float4 uv : UV0;
  float4 clip : CLIP0;
  float4 clipr : CLIPR0;
  float4 params : PARAMS0;
  float4 t0 : TRANSFORM0;
  float4 t1 : TRANSFORM1;
  float4 t2 : TRANSFORM2;
};

// Sixteen outputs, the most vs_4_0 allows.
struct VSOut {
  float4 pos : SV_Position;
  float4 local : LOCAL0;  // xy: local point; zw: texture coordinate.
  nointerpolation float4 rect : RECT0;
  nointerpolation float4 radii : RADII0;
  nointerpolation float4 inner : INNER0;
  nointerpolation float4 color : COLOR0;
  nointerpolation float4 color2 : COLOR1;
  nointerpolation float4 border : COLOR2;
  nointerpolation float4 grad : GRAD0;
  nointerpolation float4 uv : UV0;
  nointerpolation float4 clip : CLIP0;
  nointerpolation float4 clipr : CLIPR0;
  nointerpolation float4 params : PARAMS0;
  nointerpolation float4 t0 : TRANSFORM0;
  nointerpolation float4 t1 : TRANSFORM1;  // w: the clip mode, 3 when elided.
  nointerpolation float4 t2 : TRANSFORM2;
};

struct PSOut {
  float4 c0 : SV_Target0;
  float4 c1 : SV_Target1;
};

float3 row2Of(float4 t2) { return float3(t2.x, t2.y, 1.0 - 2.0 * t2.z); }

float3 homogeneous(float2 p, float4 t0, float4 t1, float4 t2) {
  float3 q = float3(p, 1.0);
  return float3(dot(t0.xyz, q), dot(t1.xyz, q), dot(row2Of(t2), q));
}

// Room for antialiased edges and blur around the shape.
float growthOf(float kind, float sigma) {
  if (kind < 0.5) return 1.0;
  if (kind < 1.5) return 3.0 * sigma + 1.0;
  if (kind > 5.5) return 1.0;
  return 0.0;
}

// A square clip that holds the quad with a pixel to spare is not computed:
// its coverage could come out one unit in the last place below 1.
float elidedMode(float kind, bool transformed, float mode, float4 clip, float4 clipr, float4 q) {
  if (kind < 5.5 && !transformed && mode < 0.5 && all(clipr == 0) && clip.x <= q.x - 1.0 &&
      clip.y <= q.y - 1.0 && clip.x + clip.z >= q.x + q.z + 1.0 && clip.y + clip.w >= q.y + q.w + 1.0) {
    return 3.0;
  }
  return mode;
}

VSOut vs(InstanceIn i, uint vid : SV_VertexID) {
  VSOut o;
  float2 corner = float2(vid & 1, vid >> 1);
  float g = growthOf(i.params.x, i.params.z);
  float4 r = float4(i.rect.xy - g, i.rect.zw + 2.0 * g);
  bool transformed = i.t0.w > 0.5;
  if (transformed) {
    float3 h = homogeneous(r.xy + corner * r.zw, i.t0, i.t1, i.t2);
    if (h.z > 0.0) {
      float2 s = h.xy / h.z;
      float a = (i.t0.x - s.x * i.t2.x) / h.z;
      float c = (i.t0.y - s.x * i.t2.y) / h.z;
      float b = (i.t1.x - s.y * i.t2.x) / h.z;
      float d = (i.t1.y - s.y * i.t2.y) / h.z;
      float det = abs(a * d - b * c);
      if (det > 0.0) {
        float2 e = float2(abs(d) + abs(c), abs(b) + abs(a)) / det;
        r = float4(r.xy - e, r.zw + 2.0 * e);
      }
    }
  }
  float2 p = r.xy + corner * r.zw;
  float3 h = homogeneous(p, i.t0, i.t1, i.t2);
  o.pos = float4(2.0 * h.x / viewport.x - h.z, -2.0 * h.y / viewport.y + h.z, 0.0, h.z);
  float2 tc = i.uv.xy + (p - i.rect.xy) / i.rect.zw * (i.uv.zw - i.uv.xy);
  o.local = float4(p, tc);
  o.rect = i.rect;
  o.radii = i.radii;
  o.inner = i.inner;
  o.color = i.color;
  o.color2 = i.color2;
  o.border = i.border;
  o.grad = i.grad;
  o.uv = i.uv;
  o.clip = i.clip;
  o.clipr = i.clipr;
  o.params = i.params;
  o.t0 = i.t0;
  o.t1 = i.t1;
  o.t2 = i.t2;
  float4 q = float4(i.rect.xy - g, i.rect.zw + 2.0 * g);
  o.t1.w = elidedMode(i.params.x, transformed, i.t1.w, i.clip, i.clipr, q);
  return o;
}

// ---- Shared pixel functions ----

float quadrantRadius(float2 q, float4 radii) {
  float r = q.x < 0.0 ? (q.y < 0.0 ? radii.x : radii.w) : (q.y < 0.0 ? radii.y : radii.z);
  return abs(r);
}

// Continuous corners (radii with the sign bit set) follow a curve of
// continuous curvature reaching 1.528665 radii along each edge, squeezed
// where neighbouring corners leave less room, as the CPU renderer draws them.
float contCornerDist(float r, float rh, float rv, float w, float h, float x, float y) {
  float cx = saturate((1.528665 - w / (rh + r)) / 0.528665);
  float cy = saturate((1.528665 - h / (rv + r)) / 0.528665);
  float e = 1.528665 * r;
  float eff = e + (r - e) * max(cx, cy);
  float u = max(1.0 - x / e, 0.0);
  float v = max(1.0 - y / e, 0.0);
  float rho = sqrt(u * u + v * v);
  float mx = max(u, v);
  float o = mx > 0.0 ? min(u, v) / mx : 0.0;
  float p = 0.268531 + o * (1.26803 + o * (-3.64122 + o * (3.15601 - 0.926054 * o)));
  float d1 = 1.0 + rho - 1.0 / (1.0 - p * o * o * min(rho, 1.0));
  float u2 = max(1.528665 * u - 0.528665, 0.0);
  float v2 = max(1.528665 * v - 0.528665, 0.0);
  float d2 = 0.345834 + 0.654166 * sqrt(u2 * u2 + v2 * v2);
  float bx = d1 + cx * (d2 - d1);
  float by = d1 + cy * (d2 - d1);
  float side = u < v ? 1.0 : -1.0;
  float t = saturate(side * o + 0.5 - side);
  float d = bx + t * (by - bx);
  return (d - 1.0) * e + min(max(eff - x, eff - y), 0.0);
}

// x: 1 when p lies in a corner square; y: the signed distance.
float2 contDist(float2 p, float4 rect, float4 a) {
  float left = p.x - rect.x, right = rect.x + rect.z - p.x, top = p.y - rect.y, bottom = rect.y + rect.w - p.y;
  float d = -min(min(left, right), min(top, bottom));
  float inCorner = 0.0;
  float4 hx = float4(left, right, right, left);
  float4 vy = float4(top, top, bottom, bottom);
  float4 rh = float4(a.y, a.x, a.w, a.z);
  float4 rv = float4(a.w, a.z, a.y, a.x);
  for (int i = 0; i < 4; i++) {
    float e = 1.528665 * a[i];
    if (a[i] > 0.0 && hx[i] < e && vy[i] < e) {
      d = max(d, contCornerDist(a[i], rh[i], rv[i], rect.z, rect.w, hx[i], vy[i]));
      inCorner = 1.0;
    }
  }
  return float2(inCorner, d);
}

bool continuousRadii(float4 radii) { return any(radii < 0.0); }

float sdRoundRect(float2 p, float4 rect, float4 radii) {
  if (continuousRadii(radii)) return contDist(p, rect, abs(radii)).y;
  float2 half = rect.zw * 0.5;
  float2 q = p - (rect.xy + half);
  float r = quadrantRadius(q, radii);
  float2 a = abs(q) - half + r;
  return length(max(a, 0.0)) + min(max(a.x, a.y), 0.0) - r;
}

float coverage(float d) { return saturate(0.5 - d); }

float boxOverlap(float2 p, float4 rect) {
  float2 lo = max(rect.xy, p - 0.5);
  float2 hi = min(rect.xy + rect.zw, p + 0.5);
  float2 c = saturate(hi - lo);
  return c.x * c.y;
}

float contCoverage(float2 p, float4 rect, float4 a) {
  float2 cd = contDist(p, rect, a);
  if (cd.x < 0.5) return boxOverlap(p, rect);
  float d = cd.y;
  if (abs(d) > 2.0) return d < 0.0 ? 1.0 : 0.0;
  float gx = contDist(p + float2(0.0625, 0.0), rect, a).y - d;
  float gy = contDist(p + float2(0.0, 0.0625), rect, a).y - d;
  return saturate(0.5 - 0.0625 * d / max(abs(gx) + abs(gy), 0.000001));
}

float rectCoverage(float2 p, float4 rect, float4 radii) {
  if (continuousRadii(radii)) return contCoverage(p, rect, abs(radii));
  float2 q = p - (rect.xy + rect.zw * 0.5);
  if (quadrantRadius(q, radii) > 0.0) return coverage(sdRoundRect(p, rect, radii));
  return boxOverlap(p, rect);
}

struct Frame {
  bool persp;
  float2 s;
  float3 c0;
  float3 c1;
  float3 c2;
};

Frame frameOf(float4 pos, float2 p, float4 t0, float4 t1, float4 t2) {
  Frame f;
  float3 r0 = t0.xyz;
  float3 r1 = t1.xyz;
  float3 r2 = row2Of(t2);
  f.persp = t2.x != 0.0 || t2.y != 0.0;
  f.c0 = cross(r1, r2);
  f.c1 = cross(r2, r0);
  f.c2 = cross(r0, r1);
  float3 h = homogeneous(p, t0, t1, t2);
  f.s = f.persp ? pos.xy : h.xy / h.z;
  return f;
}

float2 localOf(Frame f, float2 s) {
  float3 v = f.c0 * s.x + f.c1 * s.y + f.c2;
  return v.xy / v.z;
}

float sampledCoverage(float2 p, float2 dx, float2 dy, float4 rect, float4 radii) {
  float2 a = (dx + dy) * 0.5;
  float2 b = (dx - dy) * 0.5;
  float reach = 2.0 * max(abs(a.x) + abs(a.y), abs(b.x) + abs(b.y));
  float d = sdRoundRect(p, rect, radii);
  if (d < -reach) return 1.0;
  if (d > reach) return 0.0;
  float n = 0.0;
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      float2 q = p + dx * ((i + 0.5) / 4.0 - 0.5) + dy * ((j + 0.5) / 4.0 - 0.5);
      n += sdRoundRect(q, rect, radii) <= 0.0 ? 1.0 : 0.0;
    }
  }
  return n / 16.0;
}

float perspectiveCoverage(Frame f, float4 rect, float4 radii) {
  float2 l = localOf(f, f.s);
  float2 a = localOf(f, f.s + float2(0.5, 0.5)) - l;
  float2 b = localOf(f, f.s + float2(0.5, -0.5)) - l;
  float reach = 2.0 * max(abs(a.x) + abs(a.y), abs(b.x) + abs(b.y));
  float d = sdRoundRect(l, rect, radii);
  if (d < -reach) return 1.0;
  if (d > reach) return 0.0;
  float n = 0.0;
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      float2 q = localOf(f, f.s + float2((i + 0.5) / 4.0 - 0.5, (j + 0.5) / 4.0 - 0.5));
      n += sdRoundRect(q, rect, radii) <= 0.0 ? 1.0 : 0.0;
    }
  }
  return n / 16.0;
}

// |dx|, |dy|: the screen derivatives of p, taken where control flow is uniform.
float localCoverage(float2 p, float2 dx, float2 dy, float4 rect, float4 radii, bool transformed, Frame f) {
  if (!transformed) return rectCoverage(p, rect, radii);
  if (f.persp) return perspectiveCoverage(f, rect, radii);
  return sampledCoverage(p, dx, dy, rect, radii);
}

float clipCoverage(float mode, float4 clip, float4 clipr, float2 p, float2 dx, float2 dy, bool transformed,
                   Frame f) {
  if (mode > 2.5) return 1.0;
  if (mode < 0.5) return rectCoverage(f.s, clip, clipr);
  if (mode < 1.5) return clipTex.SampleLevel(samp, (f.s - clip.xy) / clip.zw, 0).a;
  return localCoverage(p, dx, dy, clip, float4(0, 0, 0, 0), transformed, f) *
         clipTex.SampleLevel(samp, (f.s - clipr.xy) / clipr.zw, 0).a;
}

float2 textureSize(Texture2D t) {
  uint w, h;
  t.GetDimensions(w, h);
  return float2(max(w, 1u), max(h, 1u));
}

float4 sampleLocal(Texture2D t, float2 uv, float4 src, bool transformed) {
  if (transformed) {
    float2 half = 0.5 / textureSize(t);
    float2 lo = min(src.xy, src.zw) + half;
    float2 hi = max(src.xy, src.zw) - half;
    uv = clamp(uv, lo, hi);
  }
  return t.SampleLevel(samp, uv, 0);
}

float4 sampleGlyphArea(Texture2D t, float2 uv, float4 src, float2 dtex) {
  float2 size = textureSize(t);
  float2 span = max(dtex * size, 1e-5);
  float2 lo = uv * size - span * 0.5;
  float2 hi = lo + span;
  int2 first = int2(round(min(src.xy, src.zw) * size));
  int2 last = int2(round(max(src.xy, src.zw) * size)) - 1;
  int2 base = int2(floor(lo));
  float4 sum = 0;
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      int2 k = base + int2(i, j);
      if (k.x < first.x || k.y < first.y || k.x > last.x || k.y > last.y) continue;
      float2 o = saturate(min(hi, float2(k) + 1.0) - max(lo, float2(k)));
      sum += t.Load(int3(k, 0)) * (o.x * o.y);
    }
  }
  return sum / (span.x * span.y);
}

float4 sampleImageAt(Texture2D t, float2 uv, float4 src, bool pixelated, float2 dtex) {
  float2 size = textureSize(t);
  float2 lo = min(src.xy, src.zw);
  float2 hi = max(src.xy, src.zw);
  if (pixelated) {
    float2 tc = uv * size - 0.5;
    float2 i = floor(tc);
    float2 f = saturate((tc - i - 0.5) / clamp(dtex * size, 1e-5, 1.0) + 0.5);
    uv = (i + f + 0.5) / size;
  }
  uv = clamp(uv, lo + 0.5 / size, hi - 0.5 / size);
  return t.SampleLevel(samp, uv, 0);
}

float4 premul(float4 c) { return float4(c.rgb * c.a, c.a); }

float4 unpremul(float4 c) { return c.a > 0.0 ? float4(c.rgb / c.a, c.a) : float4(0, 0, 0, 0); }

float4 tint(float4 c, float4 t) { return c * float4(t.rgb * t.a, t.a); }

float textCoverage1(float a, float f, float k, float4 g) {
  float a2 = a * (k + 1.0) / (a * k + 1.0);
  return saturate(a2 + a2 * (1.0 - a2) * ((g.x * f + g.y) * a2 + (g.z * f + g.w)));
}

// Glyph coverage as system text rendering blends it: darker text is boosted.
float textCoverage(float a, float4 c, float contrast, float boost, float4 g) {
  float k = contrast * saturate(3.0 - 4.0 * (0.30 * c.r + 0.59 * c.g + 0.11 * c.b)) + boost;
  return textCoverage1(a, 0.25 * c.r + 0.5 * c.g + 0.25 * c.b, k, g);
}

#ifndef EFFECT

float3 subpixelCoverage(float3 a, float4 c, float contrast, float boost, float4 g) {
  float k = contrast * saturate(3.0 - 4.0 * (0.30 * c.r + 0.59 * c.g + 0.11 * c.b)) + boost;
  return float3(textCoverage1(a.r, c.r, k, g), textCoverage1(a.g, c.g, k, g), textCoverage1(a.b, c.b, k, g));
}

float erfApprox(float x) {
  float a = abs(x);
  float d = 1.0 + 0.278393 * a + 0.230389 * a * a + 0.078108 * a * a * a * a;
  d = d * d;
  return sign(x) * (1.0 - 1.0 / (d * d));
}

float gaussian(float x, float sigma) { return exp(-x * x / (2.0 * sigma * sigma)) / (2.50662827463 * sigma); }

float blurRow(float x, float y, float2 half, float rho, float sigma) {
  float delta = min(half.y - rho - abs(y), 0.0);
  float w = half.x - rho + sqrt(max(0.0, rho * rho - delta * delta));
  return 0.5 * (erfApprox((x + w) * 0.70710678 / sigma) - erfApprox((x - w) * 0.70710678 / sigma));
}

// Exact along x, four rows along y.
float blurredBox(float2 p, float4 rect, float rho, float sigma) {
  float2 half = rect.zw * 0.5;
  float2 q = p - (rect.xy + half);
  float start = clamp(-3.0 * sigma, q.y - half.y, q.y + half.y);
  float end = clamp(3.0 * sigma, q.y - half.y, q.y + half.y);
  float step = (end - start) / 4.0;
  float sum = 0.0;
  for (int k = 0; k < 4; k++) {
    float y = start + step * 0.5 + k * step;
    sum += blurRow(q.x, q.y - y, half, rho, sigma) * gaussian(y, sigma) * step;
  }
  return sum;
}

float maxRadius(float4 r) {
  float4 a = abs(r);
  return max(max(a.x, a.y), max(a.z, a.w));
}

float toLinear(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }
float toSRGB(float c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1.0 / 2.4) - 0.055; }
float cbrtSigned(float x) { return sign(x) * pow(abs(x), 1.0 / 3.0); }

float3 oklabOf(float3 srgb) {
  float3 c = float3(toLinear(srgb.r), toLinear(srgb.g), toLinear(srgb.b));
  float l = cbrtSigned(0.4122214708 * c.r + 0.5363015310 * c.g + 0.0514459929 * c.b);
  float m = cbrtSigned(0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b);
  float s = cbrtSigned(0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b);
  return float3(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s);
}

float3 srgbOf(float3 lab) {
  float l = lab.x + 0.3963377774 * lab.y + 0.2158037573 * lab.z;
  float m = lab.x - 0.1055613458 * lab.y - 0.0638541728 * lab.z;
  float s = lab.x - 0.0894841775 * lab.y - 1.2914855480 * lab.z;
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  float3 c = float3(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                    -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s);
  return saturate(float3(toSRGB(c.r), toSRGB(c.g), toSRGB(c.b)));
}

// Two straight colours with their Oklab values mixed at f, premultiplied.
float4 mixOklab(float4 a, float3 la, float4 b, float3 lb, float f) {
  float alpha = lerp(a.a, b.a, f);
  if (alpha <= 0.0) return float4(0, 0, 0, 0);
  float3 lab = lerp(la * a.a, lb * b.a, f) / alpha;
  return premul(float4(srgbOf(lab), alpha));
}

float4 stopTexel(int k) { return stopsTex.Load(int3(k % 1024, k / 1024, 0)); }

float4 stopsAt(float t, float firstF, float countF, bool oklab) {
  int n = int(countF);
  int first = int(firstF);
  if (n <= 0) return float4(0, 0, 0, 0);
  float4 head = stopTexel(2 * first + 1);
  if (t <= head.x) return premul(stopTexel(2 * first));
  float4 tail = stopTexel(2 * (first + n - 1) + 1);
  if (t >= tail.x) return premul(stopTexel(2 * (first + n - 1)));
  int e = n - 1;
  for (int i = 1; i < n - 1; i++) {
    if (stopTexel(2 * (first + i) + 1).x > t) {
      e = i;
      break;
    }
  }
  float4 ia = stopTexel(2 * (first + e - 1) + 1);
  float4 ib = stopTexel(2 * (first + e) + 1);
  float4 ca = stopTexel(2 * (first + e - 1));
  float4 cb = stopTexel(2 * (first + e));
  float f = saturate((t - ia.x) / max(ib.x - ia.x, 1e-6));
  if (oklab) return mixOklab(ca, ia.yzw, cb, ib.yzw, f);
  return lerp(premul(ca), premul(cb), f);
}

float4 paintAt(float2 p, float mode, float4 rect, float4 color, float4 color2, float4 grad) {
  if (mode < 0.5) return premul(color);
  if (mode < 2.5) {
    float2 d = grad.zw - grad.xy;
    float t = saturate(dot(p - grad.xy, d) / max(dot(d, d), 0.0001));
    if (mode < 1.5) return lerp(premul(color), premul(color2), t);
    return mixOklab(color, oklabOf(color.rgb), color2, oklabOf(color2.rgb), t);
  }
  if (mode < 3.5) {
    float s = dot(p - rect.xy, grad.xy);
    float period = grad.w;
    float phase = s - period * floor(s / period);
    float c = coverage(min(max(-phase, phase - grad.z), period - phase));
    return c * premul(color) + (1.0 - c) * premul(color2);
  }
  bool oklab = fmod(mode, 2.0) > 0.5;
  float t;
  if (mode < 5.5) {
    float2 d = grad.zw - grad.xy;
    t = dot(p - grad.xy, d) / max(dot(d, d), 0.0001);
  } else if (mode < 7.5) {
    float2 d = p - grad.xy;
    t = (atan2(d.x, -d.y) - grad.z) / 6.28318530718;
    t = t - floor(t);
  } else {
    t = length(p - grad.xy) / max(grad.z, 0.0001);
  }
  return stopsAt(t, color2.x, color2.y, oklab);
}

float dashCount(float len, float bw) {
  float n = max(1.0, floor((len / (3.0 * bw) + 1.0) / 2.0 + 0.5));
  float period = 6.0 * bw;
  if (n * period <= len) n += 1.0;
  if ((n - 1.0) * period > len) n -= 1.0;
  return max(n, 1.0);
}

// Coverage of the dashes of a border with widths (top, right, bottom, left).
float dashCoverage(float2 p, float4 rect, float4 widths) {
  float4 dist = float4(p.y - rect.y, rect.x + rect.z - p.x, rect.y + rect.w - p.y, p.x - rect.x);
  int side = -1;
  float best = 0.0;
  for (int k = 0; k < 4; k++) {
    if (widths[k] <= 0.0) continue;
    float u = dist[k] / widths[k];
    if (side < 0 || u < best) {
      side = k;
      best = u;
    }
  }
  if (side < 0) return 1.0;
  float s, len;
  if (side == 0) {
    s = p.x - rect.x;
    len = rect.z;
  } else if (side == 1) {
    s = p.y - rect.y;
    len = rect.w;
  } else if (side == 2) {
    s = rect.x + rect.z - p.x;
    len = rect.z;
  } else {
    s = rect.y + rect.w - p.y;
    len = rect.w;
  }
  float n = dashCount(len, widths[side]);
  float piece = len / (2.0 * n - 1.0);
  float idx = floor(s / piece);
  float at = s - idx * piece;
  float d = min(at, piece - at);
  return coverage(fmod(abs(idx), 2.0) < 0.5 ? -d : d);
}

float4 boxColor(float2 p, float2 dx, float2 dy, VSOut i, bool transformed, Frame f) {
  float outer = localCoverage(p, dx, dy, i.rect, i.radii, transformed, f);
  float4 pc = paintAt(p, i.params.z, i.rect, i.color, i.color2, i.grad);
  bool borderPainted = i.params.y > 1.5;
  float4 res = (borderPainted ? premul(i.color) : pc) * outer;
  float4 w = i.uv;
  if (any(w > 0.0)) {
    float4 inRect = float4(i.rect.x + w.w, i.rect.y + w.x, i.rect.z - w.w - w.y, i.rect.w - w.x - w.z);
    float inner = inRect.z > 0.0 && inRect.w > 0.0 ? localCoverage(p, dx, dy, inRect, i.inner, transformed, f) : 0.0;
    float bc = saturate(outer - inner);
    float dashed = borderPainted ? i.params.y - 2.0 : i.params.y;
    if (dashed > 0.5) bc *= dashCoverage(p, i.rect, w);
    float4 b = (borderPainted ? pc * float4(i.border.rgb * i.border.a, i.border.a) : premul(i.border)) * bc;
    res = b + res * (1.0 - b.a);
  }
  return res;
}

float4 shadowColor(float2 p, float2 dx, float2 dy, VSOut i, bool transformed, Frame f) {
  float sigma = i.params.z;
  if (i.params.y > 0.5) {
    float hole = 0.0;
    if (i.uv.z > 0.0 && i.uv.w > 0.0) {
      hole = sigma > 0.0 ? blurredBox(p, i.uv, maxRadius(i.inner), sigma)
                         : localCoverage(p, dx, dy, i.uv, i.inner, transformed, f);
    }
    return premul(i.color) * localCoverage(p, dx, dy, i.rect, i.radii, transformed, f) * (1.0 - hole);
  }
  float s = sigma > 0.0 ? blurredBox(p, i.rect, maxRadius(i.radii), sigma)
                        : localCoverage(p, dx, dy, i.rect, i.radii, transformed, f);
  if (i.uv.z > 0.0 && i.uv.w > 0.0) s *= 1.0 - localCoverage(p, dx, dy, i.uv, i.inner, transformed, f);
  return premul(i.color) * s;
}

float3 yuvToRGB(float3 yuv, float m) {
  bool full = m >= 2.5;
  float standard = full ? m - 3.0 : m;
  float kr = 0.299, kb = 0.114;
  if (standard > 1.5) {
    kr = 0.2627;
    kb = 0.0593;
  } else if (standard > 0.5) {
    kr = 0.2126;
    kb = 0.0722;
  }
  float y = yuv.x;
  float2 c = yuv.yz - 128.0 / 255.0;
  if (!full) {
    y = (y - 16.0 / 255.0) * 255.0 / 219.0;
    c *= 255.0 / 224.0;
  }
  float r = y + 2.0 * (1.0 - kr) * c.y;
  float b = y + 2.0 * (1.0 - kb) * c.x;
  float g = (y - kr * r - kb * b) / (1.0 - kr - kb);
  return saturate(float3(r, g, b));
}

float4 grey(float4 c) {
  float l = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
  return float4(l, l, l, c.a);
}

float4 imageColor(float2 tc, float2 dtex, VSOut i) {
  bool pixelated = i.params.z > 0.5;
  if (i.params.y >= 1.5) {
    float code = i.params.y - 2.0;
    bool isGrey = code > 7.5;
    float lumaY = sampleImageAt(imageTex, tc, i.uv, pixelated, dtex).r;
    // The chroma plane covers twice its size in luma, one column or row more
    // than an odd luma size has.
    float2 k = textureSize(imageTex) / (2.0 * textureSize(chromaTex));
    float2 cbcr = sampleImageAt(chromaTex, tc * k, i.uv * k.xyxy, pixelated, dtex * k).rg;
    float4 c = float4(yuvToRGB(float3(lumaY, cbcr), code - (isGrey ? 8.0 : 0.0)), 1.0);
    return isGrey ? grey(c) : c;
  }
  float4 c = sampleImageAt(imageTex, tc, i.uv, pixelated, dtex);
  return i.params.y > 0.5 ? grey(c) : c;
}

bool glyphAreaOf(VSOut i, bool transformed, Frame f) {
  float sx = abs(i.t0.x), sy = abs(i.t1.y);
  return transformed && !f.persp && i.t0.y == 0.0 && i.t1.x == 0.0 && !(sx == 1.0 && sy == 1.0) &&
         sx >= 1.0 / 1.1 && sx <= 1.0 / 0.995 && sy >= 1.0 / 1.1 && sy <= 1.0 / 0.995;
}

PSOut ps(VSOut i) {
  PSOut o;
  float2 p = i.local.xy;
  float2 tc = i.local.zw;
  float2 dx = ddx(p), dy = ddy(p);
  float2 dtex = fwidth(tc);
  bool transformed = i.t0.w > 0.5;
  Frame f = frameOf(i.pos, p, i.t0, i.t1, i.t2);
  float glyphCov = transformed ? localCoverage(p, dx, dy, i.rect, float4(0, 0, 0, 0), transformed, f) : 1.0;
  bool area = glyphAreaOf(i, transformed, f);
  float clip = clipCoverage(i.t1.w, i.clip, i.clipr, p, dx, dy, transformed, f);
  float opacity = i.params.w;
  float kind = i.params.x;
  float4 res = float4(0, 0, 0, 0);
  if (kind > 4.5) {
    float4 c = paintAt(p, i.params.z, i.rect, i.color, i.color2, i.grad);
    float4 straight = unpremul(c);
    if (transformed) {
      float3 a3 = (area ? sampleGlyphArea(colorTex, tc, i.uv, dtex) : sampleLocal(colorTex, tc, i.uv, true)).rgb;
      float mean = (a3.r + a3.g + a3.b) / 3.0;
      res = c * textCoverage(mean, straight, i.inner.x, i.inner.y, i.radii) * (area ? 1.0 : glyphCov);
    } else {
      float3 a = subpixelCoverage(sampleLocal(colorTex, tc, i.uv, false).rgb, straight, i.inner.x, i.inner.y,
                                  i.radii);
      float3 w = a * c.a * clip * opacity;
      float wa = (w.r + w.g + w.b) / 3.0;
      o.c0 = float4(straight.rgb * w, wa);
      o.c1 = float4(w, wa);
      return o;
    }
  } else if (kind < 0.5) {
    res = boxColor(p, dx, dy, i, transformed, f);
  } else if (kind < 1.5) {
    res = shadowColor(p, dx, dy, i, transformed, f);
  } else if (kind < 2.5) {
    float4 c = paintAt(p, i.params.z, i.rect, i.color, i.color2, i.grad);
    float a = (area ? sampleGlyphArea(maskTex, tc, i.uv, dtex) : sampleLocal(maskTex, tc, i.uv, transformed)).r;
    res = c * textCoverage(a, unpremul(c), i.inner.x, i.inner.y, i.radii) * (area ? 1.0 : glyphCov);
  } else if (kind < 3.5) {
    res = sampleLocal(colorTex, tc, i.uv, transformed) * i.color.a * glyphCov;
  } else {
    res = tint(imageColor(tc, dtex, i), i.color) * localCoverage(p, dx, dy, i.rect, i.radii, transformed, f);
  }
  o.c0 = res * clip * opacity;
  o.c1 = o.c0.aaaa;
  return o;
}

// ---- Passes over the backdrop and blurred images ----

float4 passvs(uint vid : SV_VertexID) : SV_Position {
  return float4(float(vid & 1) * 2.0 - 1.0, float(vid >> 1) * 2.0 - 1.0, 0.0, 1.0);
}

float4 downps(float4 pos : SV_Position) : SV_Target0 {
  int2 t = int2(pos.xy);
  int2 o = passOrigin + t * passDown;
  float4 sum = 0;
  for (int j = 0; j < passDown; j++) {
    for (int i = 0; i < passDown; i++) {
      int2 q = o + int2(i, j);
      if (passMode == 1 && (q.x > passLimit.x || q.y > passLimit.y)) continue;
      sum += passSrc.Load(int3(min(q, passLimit) - passShift, 0));
    }
  }
  return sum / float(max(passDown * passDown, 1));
}

float4 blurps(float4 pos : SV_Position) : SV_Target0 {
  int2 t = int2(pos.xy);
  float4 sum = 0;
  float weights = 0.0;
  for (int o = -passRadius; o <= passRadius; o++) {
    float w = passSigma > 0.0 ? exp(-float(o * o) / (2.0 * passSigma * passSigma)) : 1.0;
    weights += w;
    int2 q = t + passDir * o;
    if (passMode == 1 && (q.x < 0 || q.y < 0 || q.x > passLimit.x || q.y > passLimit.y)) continue;
    sum += w * passSrc.Load(int3(clamp(q, int2(0, 0), passLimit), 0));
  }
  if (passTail > 0.0) {
    weights += 2.0 * passTail;
    if (passMode != 1) {
      int2 first = t - passDir * dot(t, passDir);
      int2 last = first + passDir * dot(passLimit, passDir);
      sum += passTail * (passSrc.Load(int3(first, 0)) + passSrc.Load(int3(last, 0)));
    }
  }
  return sum / max(weights, 1e-6);
}

#endif
