// The shader IR interpreter: runs a program's fragment entry on the CPU, one
// pixel per call. New compiles the IR once into closures over a flat file of
// 32-bit registers; Color runs them.
//
// THREAD-SAFETY: New runs on one thread. Color may run on any number of
// threads at once on one Program: each call borrows its own register state
// from a pool, and everything else is immutable after New. Each thread has
// a pool cell of its own to try first, so workers do not queue on a lock. The caller keeps
// the Inputs and their images unchanged during a run.
#ifndef FRAMEWORK_INTERNAL_SHADERIR_INTERP_INTERP_H_
#define FRAMEWORK_INTERNAL_SHADERIR_INTERP_INTERP_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/shaderir/ir.h"

namespace vesk::shaderir::interp {

// A texture as the interpreter reads it.
class Image {
 public:
  virtual ~Image() = default;
  // The texel at column x, row y as r, g, b, a; only called inside Size().
  virtual std::array<float, 4> At(int x, int y) const = 0;
  virtual std::pair<int, int> Size() const = 0;
};

// One draw's inputs; owned by the caller and only read during a run.
struct Inputs {
  std::span<const uint32_t> Uniforms;  // laid out by UniformWords
  std::span<const Image* const> Images;  // a null entry reads as zeros
};

// Words each uniform takes in Inputs::Uniforms, in uniform order.
std::vector<int> UniformWords(const shaderir::Program& program);

// Words of one value of type t.
int lanes(const Type& t);

// Largest register file New accepts, in words.
inline constexpr int kMaxRegisters = 1 << 22;

struct function;
struct state;

class Program {
 public:
  ~Program();
  struct Color4 {
    std::array<float, 4> rgba{};
    bool drawn = false;
  };
  // The colour at `position` (x, y, z, w); drawn is false when the pixel was
  // discarded or Uniforms holds fewer words than the program reads.
  Color4 Color(const Inputs& in, std::span<const float> varyings, std::array<float, 4> position) const;

  int words() const { return words_; }
  int regs() const { return regs_; }

 private:
  friend Result<std::unique_ptr<Program>> New(const std::shared_ptr<const shaderir::Program>& program);
  Program() = default;

  // Immutable after New.
  std::shared_ptr<const shaderir::Program> ir_;
  std::shared_ptr<function> entry_;
  int position_ = 0;
  std::vector<int> varyings_;
  int words_ = 0;
  int regs_ = 0;
  std::vector<std::pair<int, uint32_t>> fixed_;  // (register, word) every state starts with
  int uniformBase_ = -1;  // where Color copies the uniforms, or -1

  std::unique_ptr<state> take() const;
  void giveBack(std::unique_ptr<state> s) const;

  // Free states: one cell per thread slot, each on a cache line of its own,
  // then a locked list for what does not fit.
  static constexpr unsigned kCells = 64;
  struct alignas(64) cell {
    std::atomic<state*> p{nullptr};
  };
  mutable std::array<cell, kCells> cells_{};
  mutable std::mutex mu_;
  mutable std::vector<std::unique_ptr<state>> pool_;  // Guarded by mu_.
};

Result<std::unique_ptr<Program>> New(const std::shared_ptr<const shaderir::Program>& program);

}  // namespace vesk::shaderir::interp

#endif  // FRAMEWORK_INTERNAL_SHADERIR_INTERP_INTERP_H_
