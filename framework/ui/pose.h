// Poses: a style's Transform record and a box turned into the scene's 2-D
// projective transform, with rotations in depth and perspective.
#ifndef FRAMEWORK_UI_POSE_H_
#define FRAMEWORK_UI_POSE_H_

#include <utility>

#include "framework/internal/scene/affine.h"
#include "framework/style/values.h"

namespace vesk::ui {

struct cstyle;

// Whether the record poses its box: any transform list or a pose that is not empty.
bool posedStyle(const cstyle& s);

// Sine and cosine of an angle in degrees, exact at the multiples of 90.
std::pair<double, double> sincosDeg(float degrees);

// The pose of a box at (x, y) of size (w, h) with an extra translation (ex, ey);
// posed is false only for an empty pose (the identity).
std::pair<scene::Affine, bool> poseMatrix(const style::Transform& pose, float x, float y, float w,
                                          float h, float ex, float ey);

// The plane transform combined with the pose's rotations in depth, its depth
// offset and its perspective.
scene::Affine pose3D(const style::Transform& pose, const scene::Affine& plane);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_POSE_H_
