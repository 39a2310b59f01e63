// GLSL ES 3.00 twins of the three UI shaders of bench/shader/ui_shaders.h, with
// the prelude's layer helpers written by hand, for Mesa's softpipe to draw.
// The layer is read texel by texel and blended as the prelude does, so both
// sides do the same work per pixel.
#pragma once

namespace shader_bench {

// Supplies the GLSL text that Softpipe::Program joins, prelude first and one shader body after it.
// The prelude must lead because it opens with the version line and declares the layer uniforms,
// fragColor and the layerSample that the bodies use. Each body takes gl_FragCoord.xy as uv, the
// same half-pixel positions that Rows passes to Color. Program looks up layerSize, scale and
// layerInset by these exact names, so a rename has to be made there too.
inline constexpr const char* kGlslPrelude = R"(#version 300 es
precision highp float;
precision highp int;

uniform highp sampler2D layer;
uniform vec2 layerSize;
uniform float scale;
uniform vec2 layerInset;
out vec4 fragColor;

vec4 texelAt(vec2 p) { return texelFetch(layer, ivec2(floor(p)), 0); }

vec4 image3Sample(vec2 p) {
  vec2 q = p - 0.5;
  vec2 f = floor(q);
  vec2 w = q - f;
  vec2 hi = layerSize - 1.0;
  vec4 a = texelAt(clamp(f, vec2(0), hi));
  vec4 b = texelAt(clamp(f + vec2(1, 0), vec2(0), hi));
  vec4 c = texelAt(clamp(f + vec2(0, 1), vec2(0), hi));
  vec4 d = texelAt(clamp(f + vec2(1, 1), vec2(0), hi));
  return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}

vec4 layerSample(vec2 p) {
  vec2 q = p * scale + layerInset;
  vec2 inside = step(vec2(0), q) - step(layerSize, q);
  return image3Sample(q) * (inside.x * inside.y);
}
)";

// Literals such as 1.0 are needed because GLSL ES does not convert int to float by itself. With
// all floats at 0.5 the vignette is 1 at the first pixel centre and 0 from a distance of 1 on, so
// the other pixels come out black in rgb but still run the full arithmetic.
inline constexpr const char* kTintGlsl = R"(
uniform vec4 Tint;
uniform float Amount, Gamma, Brightness, Contrast, Saturation;
uniform vec2 Offset, Center;
uniform float Radius, Softness, Time;
uniform int Mode;

float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
vec3 adjust(vec3 c) {
  c = (c - 0.5) * Contrast + 0.5 + Brightness;
  float l = luma(c);
  c = mix(vec3(l), c, Saturation);
  return pow(clamp(c, 0.0, 1.0), vec3(Gamma));
}
float vignette(vec2 p) {
  float d = distance(p, Center);
  return 1.0 - smoothstep(Radius, Radius + Softness, d);
}
void main() {
  vec2 uv = gl_FragCoord.xy;
  vec4 c = layerSample(uv + Offset);
  vec3 rgb = adjust(c.rgb);
  if (Mode == 1) {
    rgb = mix(rgb, Tint.rgb * c.a, Amount);
  } else {
    rgb *= mix(vec3(1), Tint.rgb, Amount);
  }
  rgb *= vignette(uv) * (0.9 + 0.1 * sin(Time));
  fragColor = vec4(rgb, c.a);
}
)";

// A pixel costs 81 layer samples of four fetches each, 324 in all. With Zoom and Center at 0.5, x
// = 300.5 maps to 600.5, outside the layer; the mask makes that sample zero only after its fetches
// are done.
inline constexpr const char* kBlurGlsl = R"(
uniform float Spread, Sigma;
uniform vec2 Direction;
uniform float Strength;
uniform vec4 TintColor;
uniform float TintAmount, Opacity, Threshold, Glow;
uniform vec2 Center;
uniform float Zoom, Time;

float weight(float x) { return exp(-(x * x) / (2.0 * Sigma * Sigma)); }
vec4 blur(vec2 uv) {
  vec4 sum = vec4(0);
  float total = 0.0;
  for (int i = 0; i < 9; i++) {
    for (int j = 0; j < 9; j++) {
      vec2 o = vec2(float(i - 4), float(j - 4)) * Spread;
      float w = weight(o.x) * weight(o.y);
      sum += layerSample(uv + o) * w;
      total += w;
    }
  }
  return sum / total;
}
vec4 glow(vec4 c) {
  float l = dot(c.rgb, vec3(0.333));
  return c * (1.0 + Glow * step(Threshold, l));
}
void main() {
  vec2 uv = gl_FragCoord.xy;
  vec2 p = (uv - Center) / Zoom + Center;
  vec4 c = glow(blur(p));
  c = mix(c, TintColor * c.a, TintAmount);
  fragColor = c * Opacity * Strength;
}
)";

// At a Damping of 0.5 the wave has shrunk by exp(-10) at 20 pixels from Center, so farther out the
// ripple does nearly all the moving.
inline constexpr const char* kWaveGlsl = R"(
uniform float Amplitude, Frequency, Speed, Time;
uniform vec2 Phase;
uniform float Damping;
uniform vec2 Center;
uniform float Ripple;
uniform vec4 Highlight;
uniform float HighlightAmount, Shadow;
uniform vec2 Size;

vec2 wave(vec2 p) {
  vec2 d = p - Center;
  float r = length(d);
  float a = Amplitude * sin(r * Frequency - Time * Speed + Phase.x) * exp(-r * Damping);
  return p + normalize(d + vec2(0.0001)) * a;
}
float shade(vec2 p, vec2 q) {
  return 1.0 + dot(normalize(q - p + vec2(0.0001)), vec2(0.7071)) * Shadow;
}
void main() {
  vec2 uv = gl_FragCoord.xy;
  vec2 q = wave(uv);
  q.y += Ripple * cos(uv.x * Frequency + Time);
  vec4 c = layerSample(q);
  float s = shade(uv, q);
  c.rgb *= s;
  fragColor = mix(c, Highlight * c.a, HighlightAmount * clamp(s - 1.0, 0.0, 1.0));
}
)";

}  // namespace shader_bench
