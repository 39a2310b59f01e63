// The rules around a data store's hidden cookie view and its profile, apart
// from the runtime: when the hidden view may close, when a closed store may
// be forgotten, and the profile name a session's store gets.
//
// THREAD-SAFETY: plain functions of their arguments.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_COOKIE_VIEW_H_
#define FRAMEWORK_INTERNAL_WINDOWS_COOKIE_VIEW_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/internal/platform/types.h"

namespace vesk::windows {

// What a requested close check does with a store's hidden cookie view.
enum class cookieViewStep {
  kNothing,     // no view, or requests still open: the last finish asks again
  kKeep,        // no page serves the store, and the view may still be needed
  kRetryLater,  // requests were made since the operations last looked: check again in 5 s
  kClose,
};
struct cookieViewState {
  bool hasView = false;
  bool unfinished = false;
  // A page of the store is open and ready, so it serves the requests.
  bool pageServes = false;
  // The store is the default profile or still open (not closed).
  bool storeOpen = false;
  uint64_t checked = 0, next = 0;
  bool lossless = false;
};
cookieViewStep cookieViewCheck(const cookieViewState& s);

// A closed store is forgotten once its hidden view is gone (and not being
// made) and its last request finished.
bool storeDroppable(bool closed, bool has_view, bool creating_view, bool unfinished);

// The WebView2 profile of a session's store. The runtime takes at most 64
// characters of letters, digits and "#@$()+-_~. " that do not end in "." or
// a blank, compares them without case, and names a folder after them: so the
// session's name is reduced to those characters and followed by a hash of the
// exact name, which keeps "Work", "work" and "w/rk" apart. An ephemeral store
// gets "ephemeral-" and its number.
std::string sessionProfile(std::string_view name, bool ephemeral, uint64_t number);

// A cookie as the runtime reports it. |expires| is in seconds since the Unix
// epoch, negative for a session cookie (no expiry), and may be anything the
// runtime hands over; |same_site| is 0 None, 1 Lax, 2 Strict.
platform::Cookie cookieOf(std::string name, std::string value, std::string domain, std::string path, double expires,
                          bool secure, bool http_only, int32_t same_site);
// The runtime's same-site value of a cookie's text; Lax for an unknown one.
int32_t sameSiteValue(std::string_view text);
// A cookie's expiry for the runtime: seconds since the Unix epoch, -1 for a
// session cookie.
double expiresValue(const platform::Cookie& c);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_COOKIE_VIEW_H_
