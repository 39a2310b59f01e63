// Class pipelines: one program per set of classes, compiled after the main
// text with the switches CLASSES, PLAIN, FILL, SHADOW, GLYPH, SUBPIXEL and
// IMAGE defined. Instances of a class are never transformed, so local pixels
// are frame pixels.

struct ClassOut {
  float4 pos : SV_Position;
  float4 local : LOCAL0;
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
  nointerpolation float4 params : PARAMS0;  // x: kind + 8 x clip mode.
};

ClassOut classvs(InstanceIn i, uint vid : SV_VertexID) {
  ClassOut o;
  float2 corner = float2(vid & 1, vid >> 1);
  float g = growthOf(i.params.x, i.params.z);
  float4 r = float4(i.rect.xy - g, i.rect.zw + 2.0 * g);
  float2 p = r.xy + corner * r.zw;
  o.pos = float4(p / viewport * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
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
  float mode = elidedMode(i.params.x, false, i.t1.w, i.clip, i.clipr, r);
  o.params.x = i.params.x + 8.0 * mode;
  return o;
}

// The general stage's record for the shared drawing functions.
VSOut generalOf(ClassOut c, float kind) {
  VSOut v;
  v.pos = c.pos;
  v.local = c.local;
  v.rect = c.rect;
  v.radii = c.radii;
  v.inner = c.inner;
  v.color = c.color;
  v.color2 = c.color2;
  v.border = c.border;
  v.grad = c.grad;
  v.uv = c.uv;
  v.clip = c.clip;
  v.clipr = c.clipr;
  v.params = c.params;
  v.params.x = kind;
  v.t0 = float4(1, 0, 0, 0);
  v.t1 = float4(0, 1, 0, 0);
  v.t2 = float4(0, 0, 0, 0);
  return v;
}

#if SUBPIXEL
struct ClassPS {
  float4 c0 : SV_Target0;
  float4 c1 : SV_Target1;
};
#else
struct ClassPS {
  float4 c0 : SV_Target0;
};
#endif

float classClip(float mode, float4 clip, float4 clipr, float2 p) {
  if (mode > 2.5) return 1.0;
  if (mode < 0.5) return rectCoverage(p, clip, clipr);
  if (mode < 1.5) return clipTex.SampleLevel(samp, (p - clip.xy) / clip.zw, 0).a;
  return rectCoverage(p, clip, float4(0, 0, 0, 0)) * clipTex.SampleLevel(samp, (p - clipr.xy) / clipr.zw, 0).a;
}

float4 glyphPaint(float2 p, VSOut v) {
  return v.params.z > 0.5 ? paintAt(p, v.params.z, float4(0, 0, 0, 0), v.color, v.color2, v.grad) : premul(v.color);
}

ClassPS classps(ClassOut c) {
  ClassPS o;
  float mode = floor(c.params.x / 8.0);
  float kind = c.params.x - 8.0 * mode;
  VSOut v = generalOf(c, kind);
  float2 p = c.local.xy;
  float2 tc = c.local.zw;
  float2 dtex = fwidth(tc);
  Frame f = frameOf(c.pos, p, v.t0, v.t1, v.t2);
  float clip = classClip(mode, c.clip, c.clipr, p);
  float opacity = c.params.w;
  float4 res = float4(0, 0, 0, 0);
#if SUBPIXEL
  o.c1 = float4(0, 0, 0, 0);
#endif
  bool one = CLASSES == 2 || CLASSES == 4 || CLASSES == 8 || CLASSES == 16 || CLASSES == 32 || CLASSES == 64;
#if FILL
  if (one || kind < 0.5) res = boxColor(p, float2(1, 0), float2(0, 1), v, false, f);
#elif PLAIN
  if (one || kind < 0.5) res = premul(c.color) * rectCoverage(p, c.rect, c.radii);
#endif
#if SHADOW
  if (one || (kind > 0.5 && kind < 1.5)) res = shadowColor(p, float2(1, 0), float2(0, 1), v, false, f);
#endif
#if GLYPH
  if (one || (kind > 1.5 && kind < 2.5)) {
    float4 g = glyphPaint(p, v);
    res = g * textCoverage(maskTex.SampleLevel(samp, tc, 0).r, unpremul(g), c.inner.x, c.inner.y, c.radii);
  }
#endif
#if IMAGE
  // The image class holds colour glyphs too.
  if (kind > 2.5 && kind < 3.5) {
    res = colorTex.SampleLevel(samp, tc, 0) * c.color.a;
  } else if (one || (kind > 3.5 && kind < 4.5)) {
    res = tint(imageColor(tc, dtex, v), c.color) * rectCoverage(p, c.rect, c.radii);
  }
#endif
#if SUBPIXEL
  if (one || kind > 4.5) {
    float4 g = glyphPaint(p, v);
    float4 straight = unpremul(g);
    float3 a = subpixelCoverage(colorTex.SampleLevel(samp, tc, 0).rgb, straight, c.inner.x, c.inner.y, c.radii);
    float3 w = a * g.a * clip * opacity;
    float wa = (w.r + w.g + w.b) / 3.0;
    o.c0 = float4(straight.rgb * w, wa);
    o.c1 = float4(w, wa);
    return o;
  }
#endif
  o.c0 = res * clip * opacity;
#if SUBPIXEL
  o.c1 = o.c0.aaaa;
#endif
  return o;
}
