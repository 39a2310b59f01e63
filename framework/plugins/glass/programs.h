// The per-pixel programs of the glass and blur effects as the GPU back ends
// compile them. Each defines `effect (p, e)`, the premultiplied colour at
// local point p of effect op e, inside the renderer's effect head and tail:
// HLSL against the Direct3D 11 renderer's, GLSL against a head declaring the
// same names (the `Effect` record with rect, radii and p0 to p4, `sdRoundRect`,
// `sampleBackdrop` for the blurred backdrop's RGB and `sampleBackdropRGBA` for
// it with its alpha).
#ifndef FRAMEWORK_PLUGINS_GLASS_PROGRAMS_H_
#define FRAMEWORK_PLUGINS_GLASS_PROGRAMS_H_

#include <string>

namespace vesk::glass {

const std::string& glassHLSL();
const std::string& glassGLSL();
const std::string& blurHLSL();
const std::string& blurGLSL();

}  // namespace vesk::glass

#endif  // FRAMEWORK_PLUGINS_GLASS_PROGRAMS_H_
