// POSIX locale values (the LANG, LC_* and LANGUAGE variables) as language tags.
#ifndef FRAMEWORK_I18N_POSIX_LOCALE_H_
#define FRAMEWORK_I18N_POSIX_LOCALE_H_

#include <string>
#include <string_view>

namespace vesk::i18n {

// A POSIX locale value ("zh_CN.UTF-8", "sr_RS@latin") as a language tag
// ("zh-CN", "sr-RS"); "" for C, POSIX and empty values.
std::string posixLocaleTag(std::string_view value);

}  // namespace vesk::i18n

#endif  // FRAMEWORK_I18N_POSIX_LOCALE_H_
