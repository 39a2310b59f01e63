// The path filler: turns a path of straight and cubic segments into an 8-bit
// anti-aliased coverage mask with exact area coverage, by signed-area
// accumulation. It remembers which cells each row touched and clears only those,
// so a reused rasterizer allocates nothing once its arrays are large enough.
//
// THREAD-SAFETY: none; each user keeps its own, and separate rasterizers may run
// on separate threads.
#ifndef FRAMEWORK_INTERNAL_VEC_RASTERIZER_H_
#define FRAMEWORK_INTERNAL_VEC_RASTERIZER_H_

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vesk::vec {

// Coordinates are pixels from the mask's top-left corner; pixel (i, j) covers
// [i, i + 1) x [j, j + 1). Geometry outside the mask is allowed: rows outside it
// are skipped, columns left of it count into column 0, columns right of it are
// dropped and completed by Mask.
//
// Per path: Reset, any number of MoveTo, LineTo and CubeTo, then Mask or
// MaskEvenOdd. MoveTo, Mask and MaskEvenOdd close the open subpath.
class Rasterizer {
 public:
  Rasterizer() = default;

  // Prepares an empty w x h mask (negative sizes count as 0).
  void Reset(int64_t w, int64_t h);
  std::pair<int64_t, int64_t> Size() const { return {w_, h_}; }

  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  void CubeTo(float x1, float y1, float x2, float y2, float x3, float y3);

  // Writes the non-zero coverage of row j to dst[j * stride, j * stride + w).
  // Returns false, writing nothing, when |dst| is too short or |stride| < w.
  bool Mask(std::span<uint8_t> dst, int64_t stride);
  // The same with the even-odd rule.
  bool MaskEvenOdd(std::span<uint8_t> dst, int64_t stride);

 private:
  void close();
  template <bool kEvenOdd>
  bool mask(std::span<uint8_t> dst, int64_t stride);

  int64_t w_ = 0;
  int64_t h_ = 0;
  std::vector<float> acc_;
  float penX_ = 0;
  float penY_ = 0;
  float firstX_ = 0;
  float firstY_ = 0;
  bool open_ = false;
  std::vector<std::pair<int32_t, int32_t>> span_;
};

}  // namespace vesk::vec

#endif  // FRAMEWORK_INTERNAL_VEC_RASTERIZER_H_
