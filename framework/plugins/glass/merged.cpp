// The group shader for panes that melt into one another: up to eight rounded
// rectangles joined by a smooth minimum of their distances, so two panes
// closer than the merge distance grow a neck between them, and the joined
// shape refracts, tints and lights its backdrop like a single pane.
#include "framework/plugins/glass/glass.h"

namespace vesk::glass {

namespace {

constexpr const char* kMergedPaneSource = R"(package main

var Count int
var Rects [32]float
var Radii [8]float
var Merge float
var Bezel float
var Refraction float
var RimWidth float
var Rim float
var Low float
var High float
var Tint vec4
var Light vec2

func roundRect(p vec2, i int) float {
	c := vec2(Rects[4*i]+Rects[4*i+2]*0.5, Rects[4*i+1]+Rects[4*i+3]*0.5)
	h := vec2(Rects[4*i+2]*0.5, Rects[4*i+3]*0.5)
	r := clamp(Radii[i], 0, min(h.x, h.y))
	q := abs(p-c) - h + vec2(r)
	return length(max(q, vec2(0))) + min(max(q.x, q.y), 0) - r
}

func join(a float, b float) float {
	if Merge <= 0 {
		return min(a, b)
	}
	k := clamp(0.5+0.5*(b-a)/Merge, 0, 1)
	return mix(b, a, k) - Merge*k*(1-k)
}

func field(p vec2) float {
	d := 1e9
	for i := 0; i < 8; i++ {
		if i < Count {
			d = join(d, roundRect(p, i))
		}
	}
	return d
}

func Fragment(dst vec4, pos vec2) vec4 {
	d := field(pos)
	cover := clamp(0.5-d, 0, 1)
	if cover <= 0 {
		return vec4(0)
	}
	n := vec2(field(pos+vec2(1, 0))-field(pos-vec2(1, 0)), field(pos+vec2(0, 1))-field(pos-vec2(0, 1)))
	if length(n) > 0 {
		n = normalize(n)
	}
	t := max(-d, 0)
	bend := 0.0
	if Bezel > 0 && t < Bezel {
		u := 1 - t/Bezel
		bend = u * u * Refraction
	}
	c := backdropSample(pos - n*bend).rgb
	l := clamp(dot(c, vec3(0.2126, 0.7152, 0.0722)), 0, 1)
	c = clamp(vec3(Low+(High-Low)*l)+(c-vec3(l))*(High-Low), vec3(0), vec3(1))
	c = mix(c, Tint.rgb, Tint.a)
	if Rim > 0 && RimWidth > 0 && t < 3*RimWidth {
		q := t / RimWidth
		a := Rim * exp(-q*q)
		c = mix(c, vec3(abs(dot(n, Light))), a)
	}
	return vec4(c*cover, cover)
}
)";

}  // namespace

const ui::shader::Shader& mergedPaneShader() {
  // Made on first use only: compiling costs more than a frame, and no pane
  // group asks for it yet.
  static const ui::shader::Shader s = ui::shader::MustCompile(kMergedPaneSource);
  return s;
}

std::string_view mergedPaneSource() { return kMergedPaneSource; }

}  // namespace vesk::glass
