// Intrusive, non-atomic reference counting for the reactive graph.
//
// The graph lives on the UI thread only, so counts are plain integers. An object
// starts with one reference, which the creator takes over with AdoptRef; copying a
// Ref adds a reference. Objects provide AddRef() and Release().
#ifndef FRAMEWORK_INTERNAL_REACTIVE_REF_H_
#define FRAMEWORK_INTERNAL_REACTIVE_REF_H_

#include <cstddef>
#include <cstdint>
#include <utility>

namespace vesk::reactive::internal {

// The count and its two operations, for types that are not nodes. Destruction is
// kept out of line, which also keeps GCC's use-after-free analysis from
// misreading copies made after a release in the same loop.
template <typename T>
class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  void AddRef() noexcept { ++refs_; }
  void Release() noexcept {
    if (--refs_ == 0) destroy();
  }

 protected:
  ~RefCounted() = default;
  uint32_t refs_ = 1;

 private:
  [[gnu::noinline]] void destroy() noexcept { delete static_cast<T*>(this); }
};

template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Adds a reference to |p|.
  explicit Ref(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <typename U>
  Ref(const Ref<U>& o) : p_(o.get()) {
    if (p_) p_->AddRef();
  }
  template <typename U>
  Ref(Ref<U>&& o) noexcept : p_(o.leak()) {}
  ~Ref() {
    if (p_) p_->Release();
  }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  // Takes over the reference the caller already holds (a freshly made object).
  static Ref Adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Gives up the reference without releasing it.
  T* leak() { return std::exchange(p_, nullptr); }

  friend bool operator==(const Ref& a, const Ref& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

template <typename T>
Ref<T> AdoptRef(T* p) {
  return Ref<T>::Adopt(p);
}

}  // namespace vesk::reactive::internal

#endif  // FRAMEWORK_INTERNAL_REACTIVE_REF_H_
