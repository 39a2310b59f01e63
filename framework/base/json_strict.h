// Strict JSON reading for documents whose writer we control (release manifests,
// delta indexes, page messages): a repeated member name at any level, invalid
// UTF-8 and anything but white space after the value are errors. The field lists
// of json_fields.h keep the last of repeated keys, which would let a second
// "url" or "sha256" hide behind the first one a reviewer sees.
#ifndef FRAMEWORK_BASE_JSON_STRICT_H_
#define FRAMEWORK_BASE_JSON_STRICT_H_

#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/base/json_fields.h"

namespace vesk::json {

// Parses |text| strictly. Repeated names are tolerated only inside the values of
// the top-level members listed in |lenient_members| (a part of the document that
// is read leniently). Deep nesting needs no stack: the parser is iterative, and
// unlike FromText there is no limit on it, so a caller must not copy the tree,
// compare it or write it out whole. Failures read "json: ...".
Result<Json> ParseStrictText(std::string_view text, const std::vector<std::string_view>& lenient_members = {});

}  // namespace vesk::json

#endif  // FRAMEWORK_BASE_JSON_STRICT_H_
