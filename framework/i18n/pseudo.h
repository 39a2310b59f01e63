// The pseudo-locales en-XA (accented, bracketed, padded by about 40%) and ar-XB
// (every word forced right to left), for seeing untranslated text and layout stress.
//
// THREAD-SAFETY: free functions may be called from any thread; a PseudoMethod belongs
// to one formatting call.
#ifndef FRAMEWORK_I18N_PSEUDO_H_
#define FRAMEWORK_I18N_PSEUDO_H_

#include <memory>
#include <string>
#include <string_view>

namespace vesk::i18n {

// True when |locale|, normalised without extensions, is exactly en-XA or ar-XB.
bool IsPseudo(std::string_view locale);

// The transformation of one formatting call.
class PseudoMethod {
 public:
  virtual ~PseudoMethod() = default;
  // Text of an argument value.
  virtual void placeholder(std::string& out, std::string_view arg) = 0;
  // Literal message text.
  virtual void text(std::string& out, std::string_view literal) = 0;
  // The whole formatted message.
  virtual std::string wrap(std::string formatted) = 0;
};

// The transformation for |locale|, or nullptr for an ordinary locale.
std::unique_ptr<PseudoMethod> pseudoFor(std::string_view locale);

}  // namespace vesk::i18n

#endif  // FRAMEWORK_I18N_PSEUDO_H_
