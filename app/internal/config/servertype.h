// Kinds of media source, the small enumerations of the settings, and the pure
// functions that recognise local paths and bring addresses into one canonical
// form per kind. Two profiles name the same server exactly when their normalised
// addresses match, and the local watch-state namespaces are built from them.
//
// Local paths follow Windows rules on Windows ("\" separates, "C:" starts an
// absolute path) and POSIX rules elsewhere; both styles can be asked for.
#ifndef APP_INTERNAL_CONFIG_SERVERTYPE_H_
#define APP_INTERNAL_CONFIG_SERVERTYPE_H_

#include <optional>
#include <string>
#include <string_view>

namespace orvan::config {

// A text naming a kind of source: one of the six values below. Any other text,
// the empty one included, means "emby" wherever a stored kind is used.
using ServerType = std::string;
inline constexpr std::string_view kServerEmby = "emby";
inline constexpr std::string_view kServerJellyfin = "jellyfin";
inline constexpr std::string_view kServerPlex = "plex";
inline constexpr std::string_view kServerSMB = "smb";
inline constexpr std::string_view kServerWebDAV = "webdav";
inline constexpr std::string_view kServerLocal = "local";

// The kind a stored value stands for: an exact (same case) "jellyfin", "plex",
// "smb", "webdav" or "local" is kept, anything else is "emby".
ServerType EffectiveServerType(std::string_view stored);
// "smb", "webdav" and "local": the kinds the file-source backend serves.
bool IsFileSource(std::string_view kind);

// "auto" (the player session chooses), "direct" (never capped), "hls" (a
// transcode capped at the saved maximum bitrate).
using PlayMode = std::string;
inline constexpr std::string_view kPlayModeAuto = "auto";
inline constexpr std::string_view kPlayModeDirect = "direct";
inline constexpr std::string_view kPlayModeHLS = "hls";

using SubMode = std::string;  // "default", "always", "none"
inline constexpr std::string_view kSubModeDefault = "default";
inline constexpr std::string_view kSubModeAlways = "always";
inline constexpr std::string_view kSubModeNone = "none";

using ThemeMode = std::string;  // "dark", "light", "system"
inline constexpr std::string_view kThemeDark = "dark";
inline constexpr std::string_view kThemeLight = "light";
inline constexpr std::string_view kThemeSystem = "system";

using LangMode = std::string;  // "auto", "zh", "en"
inline constexpr std::string_view kLangAuto = "auto";
inline constexpr std::string_view kLangZh = "zh";
inline constexpr std::string_view kLangEn = "en";

// True when |text| names a local file or folder ("C:", "d:\Movies", "/srv",
// "~", "~\Videos", "file://...") rather than a network address (UNC paths,
// "smb://", "http://") or a relative name.
bool IsLocalPath(std::string_view text);

enum class PathStyle { kWindows, kPosix };
// The style of the system the program runs on.
PathStyle NativePathStyle();

// The cleaned local path of |text| (a path, a "~" path or a file:// URL), or ""
// for blank input. Uses the user's home folder for "~".
std::string NormalizeLocalPath(std::string_view text);
// The same with an explicit style and home folder (empty: unknown).
std::string NormalizeLocalPathFor(std::string_view text, PathStyle style, std::string_view home);
// Lexical cleaning by the rules of |style|: separators collapse, "." vanishes,
// ".." removes the element before it (never above a root), no trailing separator
// except at a root, "." for an empty result.
std::string CleanPath(std::string_view path, PathStyle style);

// The canonical address of |raw| for |kind| (may be empty), or "" for blank input.
std::string NormalizeServerURLForType(std::string_view raw, std::string_view kind);

struct StrippedAddress {
  std::string url;
  std::string username;
  std::string password;
  friend bool operator==(const StrippedAddress&, const StrippedAddress&) = default;
};
// The address to connect to without its user information, and the credentials:
// a user name or password given by the caller wins over the one in the address.
// An address that does not parse as a URL still loses its user information.
StrippedAddress StripURLCredentialsForType(std::string_view raw, std::string_view username,
                                           std::string_view password, std::string_view kind);

// |url| without any user information ("http://bob:pw@h/x" -> "http://h/x"),
// whether or not it parses as a URL.
std::string RemoveURLCredentials(std::string_view url);

// A typed address of |kind| as an error text may quote it, before redaction:
// without its user information, also where it does not read as a URL
// ("bob:pw@/share", "\\bob:pw@\share"), which the redactor cannot see; such
// an address is shown as it would be kept.
std::string AddressForErrors(std::string_view raw, std::string_view kind);

// The prefix of the local watch-state keys of one source and user: "plex:" and
// the server id (else the address) for Plex, the kind and the address for the
// others, then "|" and the user name trimmed and lower-cased, each "|" in it
// written "%7C".
std::string LocalMediaNamespace(std::string_view kind, std::string_view server_id, std::string_view url,
                                std::string_view username);

}  // namespace orvan::config

#endif  // APP_INTERNAL_CONFIG_SERVERTYPE_H_
