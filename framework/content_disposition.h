// The file name a response suggests in its "Content-Disposition" header.
#ifndef FRAMEWORK_CONTENT_DISPOSITION_H_
#define FRAMEWORK_CONTENT_DISPOSITION_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

struct mediaType {
  // Lower case.
  std::string type;
  // Lower-case names; extended ("name*") and continued ("name*0", "name*1*")
  // values decoded and joined under the plain name.
  std::map<std::string, std::string> params;
};

// A value of the form "type; name=value; ...", the values tokens or quoted
// strings. None for anything malformed: no type, a bad token, a repeated name,
// a broken quoted string, or an extended value in a charset other than UTF-8
// or US-ASCII.
std::optional<mediaType> parseMediaType(std::string_view value);

// The "filename" parameter of a Content-Disposition value; none when it is
// missing, empty or the value does not parse. The name is returned as sent:
// making it a safe local file name is the downloader's work.
std::optional<std::string> dispositionFileName(std::string_view value);

}  // namespace vesk

#endif  // FRAMEWORK_CONTENT_DISPOSITION_H_
