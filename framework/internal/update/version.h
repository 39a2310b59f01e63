// The updater's one version order and the release notes shown before an update.
//
// Versions stay plain strings (1.2.0, v1.2.0, 1.3.0-rc.1, 1.3.0+build.5); every
// comparison goes through Compare, so the check, the feeds and the rollback agree.
#ifndef FRAMEWORK_INTERNAL_UPDATE_VERSION_H_
#define FRAMEWORK_INTERNAL_UPDATE_VERSION_H_

#include <string>
#include <string_view>
#include <vector>

namespace vesk::update {

// Negative when |a| sorts below |b|, 0 when equal, positive when above. One
// lower-case "v" is dropped, the "+" part never counts, a release sorts above its
// prereleases, and numeric fields compare as numbers of any length.
int Compare(std::string_view a, std::string_view b);

struct ReleaseNote {
  std::string Version;
  std::string Notes;
  friend bool operator==(const ReleaseNote&, const ReleaseNote&) = default;
};

namespace internal {
int compareFields(std::string_view a, std::string_view b);
int compareDecimal(std::string_view a, std::string_view b);
// Whether |v| is a well-formed release version: a dotted numeric core with at
// least one dot, optional prerelease and build identifier lists.
bool releaseVersion(std::string_view v);
bool versionIdentifiers(std::string_view s);
// Whether a changelog entry of |note| belongs to the notes of |offered|: an
// older, well-formed release; prerelease notes only when a prerelease is offered.
bool earlierRelease(std::string_view note, std::string_view offered);
// Highest version first (stable), one entry per version, 20 at most.
std::vector<ReleaseNote> recentReleaseNotes(std::vector<ReleaseNote> notes);
}  // namespace internal

}  // namespace vesk::update

#endif  // FRAMEWORK_INTERNAL_UPDATE_VERSION_H_
