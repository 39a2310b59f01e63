// The strings that compiled styles point to (Font, FontFeatures, Ellipsis): one
// copy of each distinct text for the whole process, so that equal text is an
// equal pointer and records compare as bytes. Interned strings are never freed;
// style texts are few and small.
#ifndef FRAMEWORK_INTERNAL_STYLEATTR_STRINGS_H_
#define FRAMEWORK_INTERNAL_STYLEATTR_STRINGS_H_

#include <string_view>

namespace vesk::styleattr {

// The process's copy of |text| (NUL-terminated); null for the empty text, which
// is the unset value. Any thread.
const char* InternString(std::string_view text);

}  // namespace vesk::styleattr

#endif  // FRAMEWORK_INTERNAL_STYLEATTR_STRINGS_H_
