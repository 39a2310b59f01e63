// The three UI shaders both shader benchmarks measure: a tint, a 9 x 9 blur and a
// wave, as users write them for CompileFragment.
#pragma once

namespace shader_bench {

// Holds complete shader sources in a Go-like language, where top-level vars are the uniforms and
// Fragment returns the colour of one pixel. Both benchmark programs pass these constants to the
// shader compiler, while HLSL and GLSL twins elsewhere repeat the same arithmetic by hand. A
// changed formula, loop count or var therefore needs the same change in both twins, or the
// compared sides no longer do equal work.
inline constexpr const char* kTint = R"(package main

var Tint vec4
var Amount float
var Gamma float
var Brightness float
var Contrast float
var Saturation float
var Offset vec2
var Center vec2
var Radius float
var Softness float
var Time float
var Mode int

func luma(c vec3) float {
	return dot(c, vec3(0.2126, 0.7152, 0.0722))
}

func adjust(c vec3) vec3 {
	c = (c-0.5)*Contrast + 0.5 + Brightness
	l := luma(c)
	c = mix(vec3(l), c, Saturation)
	return pow(clamp(c, 0, 1), vec3(Gamma))
}

func vignette(p vec2) float {
	d := distance(p, Center)
	return 1 - smoothstep(Radius, Radius+Softness, d)
}

func Fragment(pos vec4, uv vec2) vec4 {
	c := layerSample(uv + Offset)
	rgb := adjust(c.rgb)
	if Mode == 1 {
		rgb = mix(rgb, Tint.rgb*c.a, Amount)
	} else {
		rgb *= mix(vec3(1), Tint.rgb, Amount)
	}
	rgb *= vignette(uv) * (0.9 + 0.1*sin(Time))
	return vec4(rgb, c.a)
}
)";

// Sigma and Zoom are divisors and must not be 0. With Sigma and Spread at 0.5, the centre tap
// weighs 1, its direct neighbour exp(-0.5), about 0.61, and an end tap on the same axis exp(-8),
// about 0.0003.
inline constexpr const char* kBlur = R"(package main

var Spread float
var Sigma float
var Direction vec2
var Strength float
var TintColor vec4
var TintAmount float
var Opacity float
var Threshold float
var Glow float
var Center vec2
var Zoom float
var Time float

func weight(x float) float {
	return exp(-(x * x) / (2 * Sigma * Sigma))
}

func blur(uv vec2) vec4 {
	sum := vec4(0)
	total := 0.0
	for i := 0; i < 9; i++ {
		for j := 0; j < 9; j++ {
			o := vec2(float(i-4), float(j-4)) * Spread
			w := weight(o.x) * weight(o.y)
			sum += layerSample(uv+o) * w
			total += w
		}
	}
	return sum / total
}

func glow(c vec4) vec4 {
	l := dot(c.rgb, vec3(0.333))
	return c * (1 + Glow*step(Threshold, l))
}

func Fragment(pos vec4, uv vec2) vec4 {
	p := (uv-Center)/Zoom + Center
	c := glow(blur(p))
	c = mix(c, TintColor*c.a, TintAmount)
	return c * Opacity * Strength
}
)";

// With all values at 0.5, a pixel on Center gets a = 0.5 * sin(0.25), about 0.124, and moves about
// 0.087 along each axis before the ripple is added to y.
inline constexpr const char* kWave = R"(package main

var Amplitude float
var Frequency float
var Speed float
var Time float
var Phase vec2
var Damping float
var Center vec2
var Ripple float
var Highlight vec4
var HighlightAmount float
var Shadow float
var Size vec2

func wave(p vec2) vec2 {
	d := p - Center
	r := length(d)
	a := Amplitude * sin(r*Frequency-Time*Speed+Phase.x) * exp(-r*Damping)
	return p + normalize(d+vec2(0.0001))*a
}

func shade(p vec2, q vec2) float {
	return 1 + dot(normalize(q-p+vec2(0.0001)), vec2(0.7071))*Shadow
}

func Fragment(pos vec4, uv vec2) vec4 {
	q := wave(uv)
	q.y += Ripple * cos(uv.x*Frequency+Time)
	c := layerSample(q)
	s := shade(uv, q)
	c.rgb *= s
	return mix(c, Highlight*c.a, HighlightAmount*clamp(s-1, 0, 1))
}
)";

}  // namespace shader_bench
