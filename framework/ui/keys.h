// Element keys: any value gives an element an identity that survives rebuilding.
// Keys are type-erased; two are the same when their types are the same, the type
// has ==, and the values are equal. Comparing never fails.
#ifndef FRAMEWORK_UI_KEYS_H_
#define FRAMEWORK_UI_KEYS_H_

#include <concepts>
#include <memory>
#include <string>
#include <typeinfo>

#include <fmt/format.h>

namespace vesk::ui {

class elementKey {
 public:
  elementKey() = default;
  template <typename T>
  static elementKey Of(T v) {
    elementKey k;
    k.p_ = std::make_shared<const holder<T>>(std::move(v));
    return k;
  }
  explicit operator bool() const { return static_cast<bool>(p_); }
  // Default-format text ("%v"), or the type's name when it has no format.
  std::string text() const { return p_ ? p_->text() : "<nil>"; }
  friend bool sameKey(const elementKey& a, const elementKey& b) {
    return a.p_ && b.p_ && a.p_->type() == b.p_->type() && a.p_->equals(*b.p_);
  }
  const std::type_info& type() const { return p_ ? p_->type() : typeid(void); }
  template <typename T>
  const T* get() const {
    if (!p_ || p_->type() != typeid(T)) return nullptr;
    return &static_cast<const holder<T>*>(p_.get())->v;
  }

 private:
  struct base {
    virtual ~base() = default;
    virtual const std::type_info& type() const = 0;
    virtual bool equals(const base& o) const = 0;
    virtual std::string text() const = 0;
  };
  template <typename T>
  struct holder final : base {
    explicit holder(T x) : v(std::move(x)) {}
    const std::type_info& type() const override { return typeid(T); }
    bool equals(const base& o) const override {
      if constexpr (std::equality_comparable<T>) {
        return v == static_cast<const holder&>(o).v;
      } else {
        return false;
      }
    }
    std::string text() const override {
      if constexpr (fmt::is_formattable<T>::value) {
        return fmt::format("{}", v);
      } else {
        return std::string("<") + typeid(T).name() + ">";
      }
    }
    T v;
  };
  std::shared_ptr<const base> p_;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_KEYS_H_
