// The release manifest: one JSON object per platform naming the newest version,
// its full archive, the deltas to it and the history of release notes.
#ifndef FRAMEWORK_INTERNAL_UPDATE_MANIFEST_H_
#define FRAMEWORK_INTERNAL_UPDATE_MANIFEST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/update/version.h"

namespace vesk::update {

struct Signature {
  std::string Algorithm;
  std::string Signature;
};

struct Delta {
  std::string From;
  std::string URL;
  int64_t Size = 0;
  std::string Signature;
  std::string Signature2;
  std::vector<update::Signature> Signatures;
};

struct Archive {
  std::string Version;
  std::string URL;
  int64_t Size = 0;
  std::string Signature;
  std::string Signature2;
};

// The release history. Its reader never fails: a value that cannot be read as a
// list of notes leaves it empty, so a publisher's slip in old notes cannot keep
// users from updating.
struct ReleaseHistory : std::vector<ReleaseNote> {
  void UnmarshalJSON(std::string_view raw);
};

struct Manifest {
  std::string Version;
  std::string Notes;
  ReleaseHistory Changelog;
  std::string Date;
  std::string URL;
  int64_t Size = 0;
  std::string Signature;
  std::string Signature2;
  std::vector<update::Signature> Signatures;
  std::vector<update::Delta> Deltas;
  std::vector<Archive> Previous;

  // The notes to show a user who runs |current|: this release's notes, then
  // those of the releases in between, newest first.
  std::string NotesSince(std::string_view current) const;
};

// Reads a manifest strictly: exact member names, no repeated names, valid UTF-8,
// nothing after the object, "size" a JSON integer. Unknown members are ignored.
Result<Manifest> ParseManifest(std::string_view text);

}  // namespace vesk::update

#endif  // FRAMEWORK_INTERNAL_UPDATE_MANIFEST_H_
