#include "framework/base/redact.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(RedactSecrets, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case kCases[] = {
      {"GET http://h/Items?api_key=abc123&x=1", "GET http://h/Items?api_key=REDACTED&x=1"},
      {"http://h/a?X-Plex-Token=tok", "http://h/a?X-Plex-Token=REDACTED"},
      {"http://h/a?x-plex-token=tok#f", "http://h/a?x-plex-token=REDACTED#f"},
      {"https://h/?ACCESS_TOKEN=a%20b", "https://h/?ACCESS_TOKEN=REDACTED"},
      {"token=t1 and apikey=t2", "token=REDACTED and apikey=REDACTED"},
      // A key that merely ends in a secret name is someone else's field.
      {"http://h/?mytoken=keep", "http://h/?mytoken=keep"},
      {"http://h/?api_key=", "http://h/?api_key="},
      {"https://user:hunter2@nas/dav/", "https://user:REDACTED@nas/dav/"},
      {"smb://u:p@ss/w@nas/share", "smb://u:REDACTED@nas/share"},
      {"https://user@nas/dav/", "https://user@nas/dav/"},
      {"http://127.0.0.1:4123/0123456789abcdef0123456789ABCDEF/file.mkv",
       "http://127.0.0.1:4123/REDACTED/file.mkv"},
      {"http://[::1]:80/0123456789abcdef0123456789abcdef?x=1", "http://[::1]:80/REDACTED?x=1"},
      {"http://localhost/0123456789abcdef0123456789abcdef", "http://localhost/REDACTED"},
      // Only the proxy's own shape is a secret: other hosts and lengths stay.
      {"http://nas/0123456789abcdef0123456789abcdef/x", "http://nas/0123456789abcdef0123456789abcdef/x"},
      {"http://127.0.0.1/0123/x", "http://127.0.0.1/0123/x"},
      {"http://srv/Videos/1/stream.mkv?Static=true&api_key=abc123&x=1",
       "http://srv/Videos/1/stream.mkv?Static=true&api_key=REDACTED&x=1"},
      {"ffmpeg: https://p:32400/library/parts/1?X-Plex-Token=tok-en_9: HTTP 403",
       "ffmpeg: https://p:32400/library/parts/1?X-Plex-Token=REDACTED: HTTP 403"},
      {"http://127.0.0.1:41234/0123456789abcdef0123456789abcdef/file?path=%2FA.mkv failed",
       "http://127.0.0.1:41234/REDACTED/file?path=%2FA.mkv failed"},
      {"my_api_key_notes=1", "my_api_key_notes=1"},
      // A URL carried in another URL's query has its '?', '&' and '=' escaped,
      // once or twice; the pair ends at the next escaped '&' of its level.
      {"http://p/photo/:/transcode?url=%2Flibrary%2Fthumb%3FX-Plex-Token%3Dtok&width=1",
       "http://p/photo/:/transcode?url=%2Flibrary%2Fthumb%3FX-Plex-Token%3DREDACTED&width=1"},
      {"?url=http%3A%2F%2Fh%2Fa%3Fb%3D1%26api_key%3Dabc%26c%3D3",
       "?url=http%3A%2F%2Fh%2Fa%3Fb%3D1%26api_key%3DREDACTED%26c%3D3"},
      {"?u=h%2Fa%3Faccess_token%3dabc%23f", "?u=h%2Fa%3Faccess_token%3dREDACTED%23f"},
      {"?u=h%3Fv%3Dh%253FX-Emby-Token%253Dabc%2526x%253D1", "?u=h%3Fv%3Dh%253FX-Emby-Token%253DREDACTED%2526x%253D1"},
      {"?u=h%3Fapi_key=abc&x=1", "?u=h%3Fapi_key=REDACTED&x=1"},
      {"?u=h%26token=abc", "?u=h%26token=REDACTED"},
      {"?u=h%3Fmytoken%3Dkeep", "?u=h%3Fmytoken%3Dkeep"},
      {"?u=h%3Fb%3D1", "?u=h%3Fb%3D1"},
      // A quoted value is hidden up to its closing quote, white space and all.
      {R"(MediaBrowser Client="Orvan", DeviceId="d1", Token="abc123")",
       R"(MediaBrowser Client="Orvan", DeviceId="d1", Token="REDACTED")"},
      {"password='a b, c' next", "password='REDACTED' next"},
      {R"(token="" x)", R"(token="" x)"},
      {R"({"u":"http://h/?token=","x":"y"})", R"({"u":"http://h/?token=","x":"y"})"},
      {"no url here", "no url here"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(RedactSecrets(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vesk
