// The head and tail around an effect's own source; compiled after the main
// text with EFFECT defined. An effect defines
//   float4 effect(float2 p, Effect e)
// returning a premultiplied colour at local point p.

Texture2D backdropTex : register(t3);

struct Effect {
  float4 rect;
  float4 radii;
  float4 p0;
  float4 p1;
  float4 p2;
  float4 p3;
  float4 p4;
  float4 area;  // Where the backdrop starts in the frame, and its texels.
  float down;   // The backdrop's reduction.
  float4 transform0;
  float4 transform1;
  float4 transform2;
};

float2 framePoint(Effect e, float2 q) {
  float3 h = homogeneous(q, e.transform0, e.transform1, e.transform2);
  return h.xy / h.z;
}

float3 backdropAt(Effect e, int2 t) {
  int2 last = max(int2(e.area.zw) - 1, int2(0, 0));
  return backdropTex.Load(int3(clamp(t, int2(0, 0), last), 0)).rgb;
}

float3 sampleBackdrop(Effect e, float2 q) {
  float2 u = (framePoint(e, q) - e.area.xy) / max(e.down, 1.0) - 0.5;
  float2 b = floor(u);
  float2 f = u - b;
  int2 k = int2(b);
  float3 top = lerp(backdropAt(e, k), backdropAt(e, k + int2(1, 0)), f.x);
  float3 bottom = lerp(backdropAt(e, k + int2(0, 1)), backdropAt(e, k + int2(1, 1)), f.x);
  return lerp(top, bottom, f.y);
}

// effect
PSOut effectps(VSOut i) {
  PSOut o;
  float2 p = i.local.xy;
  float2 tc = i.local.zw;
  float2 dx = ddx(p), dy = ddy(p);
  bool transformed = i.t0.w > 0.5;
  Frame f = frameOf(i.pos, p, i.t0, i.t1, i.t2);
  float clip = clipCoverage(i.t1.w, i.clip, i.clipr, p, dx, dy, transformed, f);
  Effect e;
  e.rect = i.rect;
  e.radii = abs(i.radii);
  e.p0 = i.inner;
  e.p1 = i.color;
  e.p2 = i.color2;
  e.p3 = i.border;
  e.p4 = i.grad;
  e.area = i.uv;
  e.down = i.params.z;
  e.transform0 = i.t0;
  e.transform1 = i.t1;
  e.transform2 = i.t2;
  float4 res;
  if (i.params.y > 0.5) {
    float glyphCov = transformed ? localCoverage(p, dx, dy, i.rect, float4(0, 0, 0, 0), transformed, f) : 1.0;
    float4 c = effect(p, e);
    float a = sampleLocal(maskTex, tc, i.uv, transformed).r;
    res = c * textCoverage(a, unpremul(c), i.inner.x, i.inner.y, i.radii) * glyphCov;
  } else {
    res = effect(p, e) * localCoverage(p, dx, dy, i.rect, i.radii, transformed, f);
  }
  o.c0 = res * clip * i.params.w;
  o.c1 = o.c0.aaaa;
  return o;
}
