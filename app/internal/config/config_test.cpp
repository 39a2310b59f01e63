#include "app/internal/config/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "framework/base/testing/temp_dir.h"

#include "framework/base/files.h"

namespace orvan::config {
namespace {

class TempDir : public vesk::testing::TempDir {
 public:
  TempDir() : vesk::testing::TempDir("orvan-config") {}
};

void WriteText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(vesk::files::WriteFileAtomic(path, text).has_value());
}

std::string ReadText(const std::string& path) {
  auto r = vesk::files::ReadFile(path);
  return r ? *r : std::string("<missing>");
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

std::shared_ptr<Store> MustOpen(const std::string& path) {
  auto opened = Store::Open(path);
  EXPECT_TRUE(opened.status.has_value()) << opened.status.error().Message();
  return opened.store;
}

ServerProfile Profile(const char* url, const char* user, const char* kind = "") {
  ServerProfile p;
  p.Name = url;
  p.URL = url;
  p.Username = user;
  p.ServerType = kind;
  p.AccessToken = std::string("token-of-") + user;
  p.LastUsed = Time::FromUnix(1700000000, 0);
  return p;
}

TEST(Store, MissingFileGivesDefaultsAndFirstSetterCreatesIt) {
  TempDir dir;
  std::string path = dir.path() + "/deep/vesk-emby/config.json";
  auto store = MustOpen(path);
  Config c = store->Snapshot();
  EXPECT_EQ(c.Theme, "dark");
  EXPECT_EQ(c.Language, "auto");
  EXPECT_EQ(c.PlayMode, "auto");
  EXPECT_EQ(c.SkipBackSec, 10);
  EXPECT_EQ(c.SkipForwardSec, 30);
  EXPECT_EQ(c.SubMode, "default");
  EXPECT_EQ(c.SubScale, 1);
  EXPECT_EQ(c.SubPos, 100);
  EXPECT_EQ(ReadText(path), "<missing>");
  ASSERT_TRUE(store->SetTheme("light").has_value());
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(MustOpen(path)->Snapshot().Theme, "light");
}

TEST(Store, WritesTheFileFormat) {
  TempDir dir;
  std::string path = dir.path() + "/config.json";
  auto store = MustOpen(path);
  ServerProfile p = Profile("http://nas:8096", "Bob");
  p.ID = "id1";
  p.UserID = "u1";
  p.ServerID = "s1";
  p.DeviceID = "d1";
  ASSERT_TRUE(store->UpsertServer(p).has_value());
  ASSERT_TRUE(store->UpdateLocalMediaState("smb:smb://nas/s|bob", "/b.mkv", [](LocalMediaState& s) {
    s.PositionTicks = 42;
  }).has_value());
  ASSERT_TRUE(store->UpdateLocalMediaState("smb:smb://nas/s|bob", "/a.mkv", [](LocalMediaState& s) {
    s.Played = true;
    s.LastPlayed = Time::FromUnix(1700000000, 500000000, 3600);
  }).has_value());

  std::string text = ReadText(path);
  // The protected token differs on every save; check it apart.
  auto j = nlohmann::json::parse(text);
  std::string token = j["servers"][0]["access_token"];
  EXPECT_TRUE(token.starts_with("sbox1:")) << token;
  EXPECT_EQ(text.find("token-of-Bob"), std::string::npos) << "the secret must never be readable in the file";
  size_t at = text.find(token);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, token.size(), "SEALED");
  EXPECT_EQ(text, R"({
  "theme": "dark",
  "language": "auto",
  "play_mode": "auto",
  "max_bitrate": 0,
  "active_server_id": "id1",
  "servers": [
    {
      "id": "id1",
      "name": "http://nas:8096",
      "url": "http://nas:8096",
      "username": "Bob",
      "user_id": "u1",
      "access_token": "SEALED",
      "server_id": "s1",
      "device_id": "d1",
      "last_used": "2023-11-14T22:13:20Z"
    }
  ],
  "skip_back_sec": 10,
  "skip_forward_sec": 30,
  "sub_mode": "default",
  "sub_scale": 1,
  "sub_pos": 100,
  "local_media": {
    "smb:smb://nas/s|bob|/a.mkv": {
      "played": true,
      "last_played": "2023-11-14T23:13:20.5+01:00"
    },
    "smb:smb://nas/s|bob|/b.mkv": {
      "position_ticks": 42,
      "last_played": "0001-01-01T00:00:00Z"
    }
  }
}
)");
  Config back = MustOpen(path)->Snapshot();
  EXPECT_EQ(back.Servers.at(0).AccessToken, "token-of-Bob");
  EXPECT_EQ(back.LocalMedia.at("smb:smb://nas/s|bob|/a.mkv").LastPlayed, Time::FromUnix(1700000000, 500000000));
}

TEST(Store, WritesEveryKeyInItsPlace) {
  TempDir dir;
  std::string path = dir.path() + "/config.json";
  auto store = MustOpen(path);
  ASSERT_TRUE(store->UpsertServer(Profile("http://a", "u", "jellyfin")).has_value());
  ASSERT_TRUE(store->UpdateServerUserImage("http://a", "", "tag").has_value());
  ASSERT_TRUE(store->SetLanguage("en").has_value());
  ASSERT_TRUE(store->SetPlayMode("hls").has_value());
  ASSERT_TRUE(store->SetMaxBitrate(1).has_value());
  ASSERT_TRUE(store->SetHwdecEnabled(false).has_value());
  ASSERT_TRUE(store->SetAudioPassthrough(true).has_value());
  ASSERT_TRUE(store->SetAudioExclusive(true).has_value());
  ASSERT_TRUE(store->SetAutoPlayNext(false).has_value());
  ASSERT_TRUE(store->SetSkipIntroEnabled(false).has_value());
  ASSERT_TRUE(store->SetNextEpPromptEnabled(false).has_value());
  ASSERT_TRUE(store->SetPreferredAudio("ja").has_value());
  ASSERT_TRUE(store->SetPreferredSub("zh").has_value());
  ASSERT_TRUE(store->SetSubOverrideASS(true).has_value());
  ASSERT_TRUE(store->SetAutoCheckUpdates(false).has_value());
  ASSERT_TRUE(store->SetRemoteEnabled(true).has_value());
  ASSERT_TRUE(store->SetImageCacheMaxMB(100).has_value());
  ASSERT_TRUE(store->SetImageCacheDays(7).has_value());
  ASSERT_TRUE(store->SetVideoBufferMB(128).has_value());
  ASSERT_TRUE(store->SetRemoteThumbnailsEnabled(false).has_value());
  ASSERT_TRUE(store->UpdateLocalMediaState("ns", "k", [](LocalMediaState& s) {
    s.PositionTicks = 1;
    s.DurationTicks = 2;
    s.Played = true;
    s.IsFavorite = true;
  }).has_value());
  // The one setting no operation sets comes from the file.
  std::string text = ReadText(path);
  text.replace(text.find("\"hwdec_disabled\""), 0, "\"external_player\": \"mpv\",\n  ");
  WriteText(path, text);
  ASSERT_TRUE(MustOpen(path)->SetTheme("system").has_value());

  auto j = nlohmann::ordered_json::parse(ReadText(path));
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "theme", "language", "play_mode", "max_bitrate", "active_server_id", "servers",
                      "external_player", "hwdec_disabled", "audio_passthrough", "audio_exclusive",
                      "auto_play_next_disabled", "skip_intro_disabled", "next_ep_prompt_disabled", "skip_back_sec",
                      "skip_forward_sec", "preferred_audio", "sub_mode", "preferred_sub", "sub_scale", "sub_pos",
                      "sub_override_ass", "auto_check_updates_disabled", "remote_enabled", "image_cache_max_mb",
                      "image_cache_days", "video_buffer_mb", "remote_thumbnails_disabled", "local_media"}));
  std::vector<std::string> profile_keys;
  for (auto& [k, v] : j["servers"][0].items()) profile_keys.push_back(k);
  EXPECT_EQ(profile_keys, (std::vector<std::string>{"id", "name", "url", "server_type", "username", "user_id",
                                                     "user_image_tag", "access_token", "server_id", "device_id",
                                                     "last_used"}));
  std::vector<std::string> state_keys;
  for (auto& [k, v] : j["local_media"]["ns|k"].items()) state_keys.push_back(k);
  EXPECT_EQ(state_keys,
            (std::vector<std::string>{"position_ticks", "duration_ticks", "played", "is_favorite", "last_played"}));
}

TEST(Store, LoadRepairsValues) {
  struct Case {
    const char* json;
    const char* play_mode;
    int64_t max_bitrate;
    int64_t sub_pos;
    double sub_scale;
    int64_t skip_back;
  };
  constexpr Case kCases[] = {
      {R"({"play_mode":"direct","max_bitrate":8000000})", "direct", 0, 100, 1, 10},
      {R"({"play_mode":"auto","max_bitrate":8000000})", "hls", 8000000, 100, 1, 10},
      {R"({"play_mode":"hls","max_bitrate":0})", "auto", 0, 100, 1, 10},
      {R"({"play_mode":"hls","max_bitrate":-3})", "auto", -3, 100, 1, 10},
      {R"({"play_mode":"hls","max_bitrate":4000000})", "hls", 4000000, 100, 1, 10},
      {R"({"play_mode":"weird","max_bitrate":0})", "weird", 0, 100, 1, 10},
      {R"({"play_mode":"","max_bitrate":5})", "hls", 5, 100, 1, 10},
      {R"({"sub_pos":0})", "auto", 0, 100, 1, 10},
      {R"({"sub_pos":150})", "auto", 0, 100, 1, 10},
      {R"({"sub_pos":1,"sub_scale":-1})", "auto", 0, 1, 1, 10},
      {R"({"sub_pos":100,"sub_scale":0.5,"skip_back_sec":-5})", "auto", 0, 100, 0.5, 10},
      {R"({"skip_back_sec":3})", "auto", 0, 100, 1, 3},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    std::string path = dir.path() + "/config.json";
    WriteText(path, c.json);
    Config got = MustOpen(path)->Snapshot();
    EXPECT_EQ(got.PlayMode, c.play_mode) << c.json;
    EXPECT_EQ(got.MaxBitrate, c.max_bitrate) << c.json;
    EXPECT_EQ(got.SubPos, c.sub_pos) << c.json;
    EXPECT_EQ(got.SubScale, c.sub_scale) << c.json;
    EXPECT_EQ(got.SkipBackSec, c.skip_back) << c.json;
    EXPECT_EQ(got.Theme, "dark") << c.json;
    EXPECT_EQ(got.Language, "auto") << c.json;
    EXPECT_EQ(got.SubMode, "default") << c.json;
    EXPECT_EQ(got.SkipForwardSec, 30) << c.json;
  }
}

TEST(Store, ReadsKeysInAnyCaseAndKeepsUnknownFieldsOut) {
  TempDir dir;
  std::string path = dir.path() + "/config.json";
  WriteText(path, R"({"THEME":"light","Play_Mode":"direct","External_Player":"vlc","future_key":{"x":1},
    "SERVERS":null,"Local_Media":{"k|x":{"PLAYED":true}}})");
  auto store = MustOpen(path);
  Config c = store->Snapshot();
  EXPECT_EQ(c.Theme, "light");
  EXPECT_EQ(c.PlayMode, "direct");
  EXPECT_EQ(c.ExternalPlayer, "vlc");
  EXPECT_TRUE(c.Servers.empty());
  EXPECT_TRUE(c.LocalMedia.at("k|x").Played);
  ASSERT_TRUE(store->SetRemoteEnabled(true).has_value());
  std::string text = ReadText(path);
  EXPECT_NE(text.find(R"("external_player": "vlc")"), std::string::npos) << "kept as read";
  EXPECT_EQ(text.find("future_key"), std::string::npos);
  EXPECT_NE(text.find(R"("servers": [])"), std::string::npos);
}

// A hand edit saved in a legacy code page leaves bytes that are no UTF-8 inside
// a text; the rest of the file must still load.
TEST(Store, TextBytesThatAreNoUTF8ReadAsReplacementCharacters) {
  struct Case {
    const char* what;
    std::string name_bytes;
    std::string want_name;
  };
  const Case kCases[] = {
      {"latin-1 letter", "Caf\xe9", "Caf\xef\xbf\xbd"},
      {"two bad bytes", "\xff\xfeX", "\xef\xbf\xbd\xef\xbf\xbdX"},
      {"cut sequence", "ab\xe6\x97", "ab\xef\xbf\xbd\xef\xbf\xbd"},
      {"valid text stays", "\xe7\x94\xb5\xe5\xbd\xb1", "\xe7\x94\xb5\xe5\xbd\xb1"},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    std::string path = dir.path() + "/config.json";
    WriteText(path, R"({"theme":"light","sub_pos":40,"servers":[{"id":"a","name":")" + c.name_bytes +
                        R"(","url":"http://nas:8096"}]})");
    auto opened = Store::Open(path);
    ASSERT_TRUE(opened.status.has_value()) << c.what << ": " << opened.status.error().Message();
    Config got = opened.store->Snapshot();
    EXPECT_EQ(got.Theme, "light") << c.what;
    EXPECT_EQ(got.SubPos, 40) << c.what;
    ASSERT_EQ(got.Servers.size(), 1u) << c.what;
    EXPECT_EQ(got.Servers[0].Name, c.want_name) << c.what;
    EXPECT_EQ(got.Servers[0].URL, "http://nas:8096") << c.what;
    ASSERT_TRUE(opened.store->SetSubPos(50).has_value()) << c.what;
    EXPECT_EQ(dir.List().size(), 1u) << c.what << ": no corrupt copy of a file that loaded";
  }
}

TEST(Store, BrokenFileIsKeptOnceBeforeItIsReplaced) {
  struct Case {
    const char* what;
    const char* content;
  };
  constexpr Case kCases[] = {
      {"syntax", R"({"theme": "light", )"},
      {"wrong type", R"({"theme": "light", "sub_pos": "100"})"},
      {"bad time", R"({"servers":[{"id":"x","last_used":"yesterday"}]})"},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    std::string path = dir.path() + "/config.json";
    WriteText(path, c.content);
    auto opened = Store::Open(path);
    ASSERT_FALSE(opened.status.has_value()) << c.what;
    EXPECT_EQ(opened.store->Snapshot().Theme, "dark") << c.what;
    ASSERT_TRUE(opened.store->SetSubPos(50).has_value()) << c.what;
    ASSERT_TRUE(opened.store->SetSubPos(60).has_value()) << c.what;
    std::vector<std::string> names = dir.List();
    ASSERT_EQ(names.size(), 2u) << c.what << ": one copy, one file";
    const std::string& copy = names[1] == "config.json" ? names[0] : names[1];
    EXPECT_TRUE(copy.starts_with("config.json.corrupt-")) << copy;
    EXPECT_TRUE(copy.ends_with(".bak")) << copy;
    // config.json.corrupt-YYYYMMDD-HHMMSS.bak
    EXPECT_EQ(copy.size(), std::string("config.json.corrupt-20240101-120000.bak").size()) << copy;
    EXPECT_EQ(ReadText(dir.path() + "/" + copy), c.content) << c.what;
    EXPECT_EQ(ModeOf(dir.path() + "/" + copy), 0600u) << c.what;
    EXPECT_EQ(MustOpen(path)->Snapshot().SubPos, 60) << c.what;
  }
}

TEST(Store, ParseFailureNamesNoTextOfTheFile) {
  // The failure is logged at start-up; the token the parser stopped in may be a
  // session secret of an older file or an address with its password.
  struct Case {
    const char* what;
    const char* content;
  };
  constexpr Case kCases[] = {
      {"raw line break in a secret", "{\"servers\":[{\"id\":\"a\",\"access_token\":\"hunter2-secret\n\"}]}"},
      {"bad escape in a secret", R"({"servers":[{"id":"a","access_token":"hunter2-secret\q"}]})"},
      {"file cut in a secret", R"({"servers":[{"id":"a","access_token":"hunter2-secret)"},
      {"file cut in an address", R"({"servers":[{"id":"a","url":"smb://bob:hunter2-secret@nas/share)"},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    std::string path = dir.path() + "/config.json";
    WriteText(path, c.content);
    auto opened = Store::Open(path);
    ASSERT_FALSE(opened.status.has_value()) << c.what;
    const std::string& message = opened.status.error().Message();
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find("config: parse"), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find("at line "), std::string::npos) << c.what << ": where it broke: " << message;
    EXPECT_EQ(opened.status.error().Code(), vesk::ErrorCode::kInvalidArgument) << c.what;
  }
}

TEST(Store, UpsertServerMatchesAndOrders) {
  TempDir dir;
  std::string path = dir.path() + "/config.json";
  auto store = MustOpen(path);
  ASSERT_TRUE(store->UpsertServer(Profile("nas:8096/web/index.html#!/home", "Bob")).has_value());
  Config c = store->Snapshot();
  ASSERT_EQ(c.Servers.size(), 1u);
  EXPECT_EQ(c.Servers[0].URL, "http://nas:8096");
  EXPECT_EQ(c.Servers[0].ID, "http://nas:8096|bob");
  EXPECT_EQ(c.ActiveServerID, "http://nas:8096|bob");

  ASSERT_TRUE(store->UpsertServer(Profile("http://other:8096", "amy")).has_value());
  c = store->Snapshot();
  ASSERT_EQ(c.Servers.size(), 2u);
  EXPECT_EQ(c.Servers[0].URL, "http://other:8096") << "a new profile goes to the front";
  EXPECT_EQ(c.ActiveServerID, c.Servers[0].ID);

  ServerProfile again = Profile("http://nas:8096/", "BOB");
  again.ID = "ignored-new-id";
  again.AccessToken = "fresh";
  ASSERT_TRUE(store->UpsertServer(again).has_value());
  c = store->Snapshot();
  ASSERT_EQ(c.Servers.size(), 2u);
  EXPECT_EQ(c.Servers[1].ID, "http://nas:8096|bob") << "the match keeps its id and its place";
  EXPECT_EQ(c.Servers[1].AccessToken, "fresh");
  EXPECT_EQ(c.Servers[1].Username, "BOB");
  EXPECT_EQ(c.ActiveServerID, "http://nas:8096|bob");
  EXPECT_EQ(store->ActiveServer()->AccessToken, "fresh");
}

TEST(Store, UpsertServerKeepsNoCredentialsInTheAddress) {
  TempDir dir;
  auto store = MustOpen(dir.path() + "/config.json");
  ASSERT_TRUE(store->UpsertServer(Profile("smb://bob:pw@nas:bad/share", "bob", "smb")).has_value());
  ASSERT_TRUE(store->UpsertServer(Profile("http://bob:pw@host:8096", "bob", "emby")).has_value());
  for (const ServerProfile& p : store->Snapshot().Servers) {
    EXPECT_EQ(p.URL.find("pw"), std::string::npos) << p.URL;
    EXPECT_EQ(p.ID.find("pw"), std::string::npos) << p.ID;
  }
  EXPECT_EQ(store->Snapshot().Servers[0].URL, "http://host:8096");
  EXPECT_EQ(store->Snapshot().Servers[0].ServerType, "emby") << "the stored kind stays as given";
}

TEST(Store, RemoveServerMovesTheActiveProfile) {
  TempDir dir;
  std::string path = dir.path() + "/config.json";
  auto store = MustOpen(path);
  ASSERT_TRUE(store->UpsertServer(Profile("http://a", "u")).has_value());
  ASSERT_TRUE(store->UpsertServer(Profile("http://b", "u")).has_value());
  ASSERT_TRUE(store->UpsertServer(Profile("http://c", "u")).has_value());
  ASSERT_TRUE(store->SetActiveServer("http://b|u").has_value());
  ASSERT_TRUE(store->RemoveServer("http://a|u").has_value());
  EXPECT_EQ(store->Snapshot().ActiveServerID, "http://b|u") << "removing another profile keeps the active one";
  ASSERT_TRUE(store->RemoveServer("http://b|u").has_value());
  EXPECT_EQ(store->Snapshot().ActiveServerID, "http://c|u");
  ASSERT_TRUE(store->RemoveServer("no-such-id").has_value());
  ASSERT_TRUE(store->RemoveServer("http://c|u").has_value());
  EXPECT_EQ(store->Snapshot().ActiveServerID, "");
  EXPECT_FALSE(store->ActiveServer().has_value());
  std::string text = ReadText(path);
  EXPECT_NE(text.find(R"("servers": [])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("active_server_id": "")"), std::string::npos) << text;
}

// A Plex profile of the server "machine1".
ServerProfile PlexProfile(const char* url, const char* user) {
  ServerProfile p = Profile(url, user, "plex");
  p.ServerID = "machine1";
  return p;
}

TEST(Store, RemovingAPlexProfileClearsBothNamespaces) {
  TempDir dir;
  auto store = MustOpen(dir.path() + "/config.json");
  ASSERT_TRUE(store->UpsertServer(PlexProfile("http://nas:32400", "Bob")).has_value());
  ASSERT_TRUE(store->UpsertServer(PlexProfile("http://nas:32400", "amy")).has_value());
  const std::string by_id = LocalMediaNamespace("plex", "machine1", "http://nas:32400", "Bob");
  const std::string by_url = LocalMediaNamespace("plex", "", "http://nas:32400", "Bob");
  const std::string amy = LocalMediaNamespace("plex", "machine1", "http://nas:32400", "amy");
  auto fav = [](LocalMediaState& s) { s.IsFavorite = true; };
  for (const std::string& ns : {by_id, by_url, amy, by_id + "x"})
    ASSERT_TRUE(store->UpdateLocalMediaState(ns, "item", fav).has_value());
  ASSERT_TRUE(store->RemoveServer("http://nas:32400|bob").has_value());
  std::vector<std::string> keys;
  for (const auto& [k, v] : store->Snapshot().LocalMedia) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{amy + "|item", by_id + "x|item"}));
}

// One Plex server and user saved at two addresses (the LAN one and a relay)
// share the server-id namespace: removing either keeps it for the other.
TEST(Store, RemovingAProfileKeepsTheNamespaceAnotherStillUses) {
  TempDir dir;
  auto store = MustOpen(dir.path() + "/config.json");
  ASSERT_TRUE(store->UpsertServer(PlexProfile("https://relay.example:8443", "bob")).has_value());
  ASSERT_TRUE(store->UpsertServer(PlexProfile("http://nas:32400", "bob")).has_value());
  ASSERT_EQ(store->Snapshot().Servers.size(), 2u);
  const std::string shared = LocalMediaNamespace("plex", "machine1", "", "bob");
  const std::string lanOnly = LocalMediaNamespace("plex", "", "http://nas:32400", "bob");
  const std::string relayOnly = LocalMediaNamespace("plex", "", "https://relay.example:8443", "bob");
  auto fav = [](LocalMediaState& s) { s.IsFavorite = true; };
  for (const std::string& ns : {shared, lanOnly, relayOnly})
    ASSERT_TRUE(store->UpdateLocalMediaState(ns, "item", fav).has_value());
  ASSERT_TRUE(store->RemoveServer("http://nas:32400|bob").has_value());
  ASSERT_EQ(store->Snapshot().Servers.size(), 1u);
  EXPECT_TRUE(store->GetLocalMediaState(shared, "item").IsFavorite);
  EXPECT_FALSE(store->GetLocalMediaState(lanOnly, "item").IsFavorite);
  EXPECT_TRUE(store->GetLocalMediaState(relayOnly, "item").IsFavorite);
  // The last profile of that server takes the shared state with it.
  ASSERT_TRUE(store->RemoveServer("https://relay.example:8443|bob").has_value());
  EXPECT_TRUE(store->Snapshot().LocalMedia.empty());
}

TEST(Store, LocalMediaStates) {
  TempDir dir;
  auto store = MustOpen(dir.path() + "/config.json");
  ASSERT_TRUE(store->UpdateLocalMediaState("smb:a|u", "/x", [](LocalMediaState& s) { s.PositionTicks = 5; }).has_value());
  ASSERT_TRUE(store->UpdateLocalMediaState("smb:a|u", "/y", [](LocalMediaState& s) { s.Played = true; }).has_value());
  ASSERT_TRUE(store->UpdateLocalMediaState("smb:a|ux", "/z", [](LocalMediaState& s) { s.Played = true; }).has_value());
  EXPECT_EQ(store->GetLocalMediaState("smb:a|u", "/x").PositionTicks, 5);
  auto list = store->ListLocalMediaStates("smb:a|u");
  ASSERT_EQ(list.size(), 2u) << "a longer namespace with the same start is not listed";
  EXPECT_TRUE(list.at("/y").Played);
  // An update that leaves nothing worth keeping removes the entry.
  ASSERT_TRUE(store->UpdateLocalMediaState("smb:a|u", "/x", [](LocalMediaState& s) {
    s.PositionTicks = 0;
    s.DurationTicks = 100;
  }).has_value());
  EXPECT_EQ(store->Snapshot().LocalMedia.count("smb:a|u|/x"), 0u);
  // Empty namespace or key: nothing happens, nothing is written.
  TempDir other;
  auto untouched = MustOpen(other.path() + "/config.json");
  bool called = false;
  ASSERT_TRUE(untouched->UpdateLocalMediaState("", "/x", [&](LocalMediaState&) { called = true; }).has_value());
  ASSERT_TRUE(untouched->UpdateLocalMediaState("ns", "", [&](LocalMediaState&) { called = true; }).has_value());
  EXPECT_FALSE(called);
  EXPECT_TRUE(other.List().empty());
  EXPECT_TRUE(untouched->ListLocalMediaStates("").empty());
  EXPECT_EQ(untouched->GetLocalMediaState("", "/x").PositionTicks, 0);
}

TEST(Store, Setters) {
  struct Case {
    const char* what;
    std::function<vesk::Status(Store&)> set;
    std::function<bool(const Config&)> check;
  };
  const Case kCases[] = {
      {"sub pos 0", [](Store& s) { return s.SetSubPos(0); }, [](const Config& c) { return c.SubPos == 100; }},
      {"sub pos 101", [](Store& s) { return s.SetSubPos(101); }, [](const Config& c) { return c.SubPos == 100; }},
      {"sub pos 1", [](Store& s) { return s.SetSubPos(1); }, [](const Config& c) { return c.SubPos == 1; }},
      {"buffer 10", [](Store& s) { return s.SetVideoBufferMB(10); },
       [](const Config& c) { return c.VideoBufferMB == 64; }},
      {"buffer 4096", [](Store& s) { return s.SetVideoBufferMB(4096); },
       [](const Config& c) { return c.VideoBufferMB == 2048; }},
      {"cache days 0", [](Store& s) { return s.SetImageCacheDays(0); },
       [](const Config& c) { return c.ImageCacheDays == -1 && EffectiveImageCacheDays(c) == 0; }},
      {"cache size -5", [](Store& s) { return s.SetImageCacheMaxMB(-5); },
       [](const Config& c) { return c.ImageCacheMaxMB == -1 && EffectiveImageCacheMaxMB(c) == 0; }},
      {"skip 0 and -1", [](Store& s) { return s.SetSkipIntervals(0, -1); },
       [](const Config& c) { return c.SkipBackSec == 10 && c.SkipForwardSec == 30; }},
      {"skip 5 and 15", [](Store& s) { return s.SetSkipIntervals(5, 15); },
       [](const Config& c) { return c.SkipBackSec == 5 && c.SkipForwardSec == 15; }},
      {"sub scale 0", [](Store& s) { return s.SetSubScale(0); }, [](const Config& c) { return c.SubScale == 1; }},
      {"sub mode empty", [](Store& s) { return s.SetSubMode(""); },
       [](const Config& c) { return c.SubMode == "default"; }},
      {"preferred audio trimmed", [](Store& s) { return s.SetPreferredAudio("  ja "); },
       [](const Config& c) { return c.PreferredAudio == "ja"; }},
      {"preferred sub trimmed", [](Store& s) { return s.SetPreferredSub(" zh"); },
       [](const Config& c) { return c.PreferredSub == "zh"; }},
      {"hwdec off", [](Store& s) { return s.SetHwdecEnabled(false); },
       [](const Config& c) { return c.HwdecDisabled; }},
      {"auto play next off", [](Store& s) { return s.SetAutoPlayNext(false); },
       [](const Config& c) { return c.AutoPlayNextDisabled; }},
      {"skip intro off", [](Store& s) { return s.SetSkipIntroEnabled(false); },
       [](const Config& c) { return c.SkipIntroDisabled; }},
      {"next episode prompt off", [](Store& s) { return s.SetNextEpPromptEnabled(false); },
       [](const Config& c) { return c.NextEpPromptDisabled; }},
      {"update checks off", [](Store& s) { return s.SetAutoCheckUpdates(false); },
       [](const Config& c) { return c.AutoCheckUpdatesDisabled; }},
      {"remote thumbnails off", [](Store& s) { return s.SetRemoteThumbnailsEnabled(false); },
       [](const Config& c) { return c.RemoteThumbnailsDisabled; }},
      {"passthrough on", [](Store& s) { return s.SetAudioPassthrough(true); },
       [](const Config& c) { return c.AudioPassthrough; }},
      {"exclusive on", [](Store& s) { return s.SetAudioExclusive(true); },
       [](const Config& c) { return c.AudioExclusive; }},
      {"ass override on", [](Store& s) { return s.SetSubOverrideASS(true); },
       [](const Config& c) { return c.SubOverrideASS; }},
      {"play mode and bitrate as given", [](Store& s) -> vesk::Status {
         RETURN_IF_ERROR(s.SetPlayMode("hls"));
         return s.SetMaxBitrate(123);
       },
       [](const Config& c) { return c.PlayMode == "hls" && c.MaxBitrate == 123; }},
      {"language", [](Store& s) { return s.SetLanguage("zh"); }, [](const Config& c) { return c.Language == "zh"; }},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    std::string path = dir.path() + "/config.json";
    auto store = MustOpen(path);
    ASSERT_TRUE(c.set(*store).has_value()) << c.what;
    EXPECT_TRUE(c.check(store->Snapshot())) << c.what;
    EXPECT_TRUE(c.check(MustOpen(path)->Snapshot())) << c.what << " (after reopening)";
  }
}

// The reset is one save that must leave the same file the setters one by one
// would, with the settings it does not own kept.
TEST(Store, ResetPlaybackDefaultsMatchesTheSettersInOneSave) {
  const std::string changed = R"({"theme": "light", "language": "zh", "play_mode": "hls", "max_bitrate": 8000000,
      "hwdec_disabled": true, "audio_passthrough": true, "audio_exclusive": true, "auto_play_next_disabled": true,
      "skip_intro_disabled": true, "next_ep_prompt_disabled": true, "skip_back_sec": 5, "skip_forward_sec": 60,
      "preferred_audio": "ja", "sub_mode": "always", "preferred_sub": "zh", "sub_scale": 1.4, "sub_pos": 80,
      "sub_override_ass": true, "image_cache_max_mb": -1, "image_cache_days": -1, "video_buffer_mb": 1024,
      "remote_thumbnails_disabled": true, "auto_check_updates_disabled": true, "remote_enabled": true})";
  TempDir dir;
  const std::string one = dir.path() + "/one.json";
  const std::string each = dir.path() + "/each.json";
  WriteText(one, changed);
  WriteText(each, changed);
  auto batched = MustOpen(one);
  auto stepwise = MustOpen(each);
  ASSERT_TRUE(batched->ResetPlaybackDefaults().has_value());
  for (const auto& set : std::initializer_list<std::function<vesk::Status(Store&)>>{
           [](Store& s) { return s.SetPlayMode("auto"); }, [](Store& s) { return s.SetMaxBitrate(0); },
           [](Store& s) { return s.SetHwdecEnabled(true); }, [](Store& s) { return s.SetAudioPassthrough(false); },
           [](Store& s) { return s.SetAudioExclusive(false); }, [](Store& s) { return s.SetAutoPlayNext(true); },
           [](Store& s) { return s.SetSkipIntroEnabled(true); },
           [](Store& s) { return s.SetNextEpPromptEnabled(true); },
           [](Store& s) { return s.SetSkipIntervals(10, 30); }, [](Store& s) { return s.SetPreferredAudio(""); },
           [](Store& s) { return s.SetSubMode("default"); }, [](Store& s) { return s.SetPreferredSub(""); },
           [](Store& s) { return s.SetSubScale(1.0); }, [](Store& s) { return s.SetSubPos(100); },
           [](Store& s) { return s.SetSubOverrideASS(false); }, [](Store& s) { return s.SetImageCacheMaxMB(512); },
           [](Store& s) { return s.SetImageCacheDays(30); }, [](Store& s) { return s.SetVideoBufferMB(256); },
           [](Store& s) { return s.SetRemoteThumbnailsEnabled(true); }}) {
    ASSERT_TRUE(set(*stepwise).has_value());
  }
  const std::string got = ReadText(one);
  EXPECT_EQ(got, ReadText(each));
  for (const char* kept : {R"("theme": "light")", R"("language": "zh")", R"("auto_check_updates_disabled": true)",
                           R"("remote_enabled": true)"}) {
    EXPECT_NE(got.find(kept), std::string::npos) << kept << "\n" << got;
  }
}

TEST(Config, EffectiveValues) {
  struct Case {
    int64_t in;
    int64_t cache_mb;
    int64_t cache_days;
    int64_t buffer;
  };
  constexpr Case kCases[] = {
      {-1, 0, 0, 256}, {0, 512, 30, 256}, {10, 10, 10, 64}, {100, 100, 100, 100}, {5000, 5000, 5000, 2048},
  };
  for (const auto& c : kCases) {
    Config cfg;
    cfg.ImageCacheMaxMB = cfg.ImageCacheDays = cfg.VideoBufferMB = c.in;
    EXPECT_EQ(EffectiveImageCacheMaxMB(cfg), c.cache_mb) << c.in;
    EXPECT_EQ(EffectiveImageCacheDays(cfg), c.cache_days) << c.in;
    EXPECT_EQ(EffectiveVideoBufferMB(cfg), c.buffer) << c.in;
  }
}

TEST(Store, ActiveServerFallsBackToTheFirstProfile) {
  TempDir dir;
  std::string path = dir.path() + "/config.json";
  WriteText(path, R"({"active_server_id":"gone","servers":[{"id":"a","url":"http://a"},{"id":"b","url":"http://b"}]})");
  auto store = MustOpen(path);
  EXPECT_EQ(store->ActiveServer()->ID, "a");
  ASSERT_TRUE(store->SetActiveServer("b").has_value());
  EXPECT_EQ(store->ActiveServer()->ID, "b");
  EXPECT_FALSE(store->ActiveServer()->LastUsed.IsZero()) << "making a profile active stamps it";
  ASSERT_TRUE(store->SetActiveServer("nobody").has_value());
  EXPECT_EQ(store->Snapshot().ActiveServerID, "nobody");
  EXPECT_EQ(store->ActiveServer()->ID, "a");
}

TEST(Store, UpdateServerUserImageWritesOnlyOnChange) {
  TempDir dir;
  std::string path = dir.path() + "/config.json";
  WriteText(path, R"({"servers":[{"id":"a","url":"http://nas:8096","user_id":"u1"},)"
                  R"({"id":"b","url":"http://nas:8096","user_id":"u2"}]})");
  auto store = MustOpen(path);
  std::string before = ReadText(path);
  ASSERT_TRUE(store->UpdateServerUserImage("http://nas:8096", "u3", "tag").has_value());
  EXPECT_EQ(ReadText(path), before) << "nothing matched, nothing written";
  ASSERT_TRUE(store->UpdateServerUserImage("nas:8096/web/", "u1", "tag").has_value());
  Config c = store->Snapshot();
  EXPECT_EQ(c.Servers[0].UserImageTag, "tag");
  EXPECT_EQ(c.Servers[1].UserImageTag, "");
  std::string after = ReadText(path);
  EXPECT_NE(after, before);
  ASSERT_TRUE(store->UpdateServerUserImage("http://nas:8096", "u1", "tag").has_value());
  EXPECT_EQ(ReadText(path), after) << "same tag, nothing written";
}

TEST(Store, FailedSaveKeepsTheChangeInMemory) {
  TempDir dir;
  std::string blocker = dir.path() + "/file";
  WriteText(blocker, "x");
  auto store = MustOpen(blocker + "/config.json");
  auto st = store->SetTheme("light");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(store->Snapshot().Theme, "light");
}

TEST(Secrets, LegacyTokenIsProtectedAtTheNextSave) {
  TempDir dir;
  std::string path = dir.path() + "/config.json";
  WriteText(path, R"({"servers":[{"id":"a","url":"http://a","access_token":"plain-old-token"}]})");
  auto store = MustOpen(path);
  EXPECT_EQ(store->ActiveServer()->AccessToken, "plain-old-token");
  ASSERT_TRUE(store->SetTheme("light").has_value());
  EXPECT_EQ(ReadText(path).find("plain-old-token"), std::string::npos);
  std::string key = dir.path() + "/" + std::string(kSecretKeyFileName);
  EXPECT_EQ(ModeOf(key), 0600u);
  EXPECT_EQ(ReadText(key).size(), 32u);
  EXPECT_EQ(MustOpen(path)->ActiveServer()->AccessToken, "plain-old-token");
}

TEST(Secrets, UnopenableSecretGivesAnEmptyToken) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir, std::string& text)> damage;
  };
  const Case kCases[] = {
      {"key file removed", [](const std::string& dir, std::string&) {
         ::unlink((dir + "/" + std::string(kSecretKeyFileName)).c_str());
       }},
      {"key file replaced", [](const std::string& dir, std::string&) {
         WriteText(dir + "/" + std::string(kSecretKeyFileName), std::string(32, 'k'));
       }},
      {"ciphertext altered", [](const std::string&, std::string& text) {
         size_t at = text.find("sbox1:") + 10;
         text[at] = text[at] == 'A' ? 'B' : 'A';
       }},
      {"not base64", [](const std::string&, std::string& text) {
         size_t at = text.find("sbox1:") + 6;
         text.replace(at, 4, "!!!!");
       }},
      {"protected on another system", [](const std::string&, std::string& text) {
         size_t at = text.find("sbox1:");
         text.replace(at, 6, "dpapi1:");
       }},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    std::string path = dir.path() + "/config.json";
    {
      auto store = MustOpen(path);
      ASSERT_TRUE(store->UpsertServer(Profile("http://a", "u")).has_value());
    }
    std::string text = ReadText(path);
    c.damage(dir.path(), text);
    WriteText(path, text);
    auto store = MustOpen(path);
    ASSERT_TRUE(store->ActiveServer().has_value()) << c.what;
    EXPECT_EQ(store->ActiveServer()->AccessToken, "") << c.what;
  }
}

// A key that is out of reach for a while must not cost the saved sessions: the
// saves made meanwhile write the protected text back, and once the key is back
// the token opens again.
TEST(Secrets, UnopenedTokenSurvivesSavesUntilTheKeyIsBack) {
  struct Case {
    const char* what;
    std::function<void(const std::string& key)> hide;
  };
  const Case kCases[] = {
      {"key unreadable", [](const std::string& key) {
         // A folder in its place fails to read even for root, unlike a mode of 000.
         ASSERT_EQ(::mkdir(key.c_str(), 0700), 0);
       }},
      {"key missing", [](const std::string&) {}},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    const std::string path = dir.path() + "/config.json";
    const std::string key = dir.path() + "/" + std::string(kSecretKeyFileName);
    {
      auto store = MustOpen(path);
      ASSERT_TRUE(store->UpsertServer(Profile("http://a", "u")).has_value());
      ASSERT_TRUE(store->UpsertServer(Profile("http://b", "v")).has_value());
    }
    const std::string aside = key + ".aside";
    ASSERT_EQ(::rename(key.c_str(), aside.c_str()), 0);
    c.hide(key);
    {
      auto store = MustOpen(path);
      for (const ServerProfile& p : store->Snapshot().Servers) EXPECT_EQ(p.AccessToken, "") << c.what;
      ASSERT_TRUE(store->SetTheme("light").has_value()) << c.what;
    }
    EXPECT_EQ(ReadText(path).find(R"("access_token": "")"), std::string::npos) << c.what << ": a session was blanked";
    std::filesystem::remove_all(key);
    ASSERT_EQ(::rename(aside.c_str(), key.c_str()), 0);
    auto store = MustOpen(path);
    EXPECT_EQ(store->Snapshot().Theme, "light") << c.what;
    for (const ServerProfile& p : store->Snapshot().Servers)
      EXPECT_EQ(p.AccessToken, "token-of-" + p.Username) << c.what << " " << p.URL;
  }
}

// Signing in again while the old session cannot be opened stores the new one.
TEST(Secrets, SignInReplacesAnUnopenedToken) {
  TempDir dir;
  const std::string path = dir.path() + "/config.json";
  {
    auto store = MustOpen(path);
    ASSERT_TRUE(store->UpsertServer(Profile("http://a", "u")).has_value());
  }
  ::unlink((dir.path() + "/" + std::string(kSecretKeyFileName)).c_str());
  {
    auto store = MustOpen(path);
    ServerProfile again = Profile("http://a", "u");
    again.AccessToken = "fresh-token";
    ASSERT_TRUE(store->UpsertServer(again).has_value());
  }
  EXPECT_EQ(MustOpen(path)->ActiveServer()->AccessToken, "fresh-token");
}

// A key file of the wrong length opens nothing: left in place it failed every
// save that protects a session, so a sign-in and all the settings changed after
// it were gone at the next start.
TEST(Secrets, DamagedKeyFileDoesNotStopTheSaves) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case kCases[] = {
      {"empty", ""},
      {"cut short", std::string(16, 'k')},
      {"too long", std::string(33, 'k')},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    const std::string path = dir.path() + "/config.json";
    const std::string key = dir.path() + "/" + std::string(kSecretKeyFileName);
    {
      auto store = MustOpen(path);
      ASSERT_TRUE(store->UpsertServer(Profile("http://a", "u")).has_value()) << c.what;
    }
    WriteText(key, c.bytes);
    {
      auto store = MustOpen(path);
      EXPECT_EQ(store->ActiveServer()->AccessToken, "") << c.what;
      auto signed_in = store->UpsertServer(Profile("http://b", "v"));
      EXPECT_TRUE(signed_in.has_value()) << c.what << ": " << (signed_in ? "" : signed_in.error().Message());
      ASSERT_TRUE(store->SetTheme("light").has_value()) << c.what;
    }
    auto store = MustOpen(path);
    Config cfg = store->Snapshot();
    EXPECT_EQ(cfg.Theme, "light") << c.what;
    ASSERT_EQ(cfg.Servers.size(), 2u) << c.what;
    EXPECT_EQ(store->ActiveServer()->AccessToken, "token-of-v") << c.what;
    EXPECT_EQ(ReadText(path).find(R"("access_token": "")"), std::string::npos) << c.what << ": a session was blanked";
    // The damaged bytes are kept beside the new key, as a broken settings file is.
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(std::string(kSecretKeyFileName) + ".") && ReadText(entry.path().string()) == c.bytes)
        kept = true;
    }
    EXPECT_TRUE(kept) << c.what;
  }
}

// A key file that is a link to nothing (a dotfile link whose target was
// removed) reads as missing, yet blocks the new key's name: every save that
// protects a session failed, so settings and sign-ins were lost.
TEST(Secrets, KeyLinkToNothingDoesNotStopTheSaves) {
  TempDir dir;
  const std::string path = dir.path() + "/config.json";
  const std::string key = dir.path() + "/" + std::string(kSecretKeyFileName);
  {
    auto store = MustOpen(path);
    ASSERT_TRUE(store->UpsertServer(Profile("http://a", "u")).has_value());
  }
  ASSERT_EQ(::unlink(key.c_str()), 0);
  ASSERT_EQ(::symlink((dir.path() + "/gone").c_str(), key.c_str()), 0);
  {
    auto store = MustOpen(path);
    auto signed_in = store->UpsertServer(Profile("http://b", "v"));
    EXPECT_TRUE(signed_in.has_value()) << (signed_in ? "" : signed_in.error().Message());
    ASSERT_TRUE(store->SetTheme("light").has_value());
  }
  auto store = MustOpen(path);
  EXPECT_EQ(store->Snapshot().Theme, "light");
  EXPECT_EQ(store->ActiveServer()->AccessToken, "token-of-v");
  EXPECT_EQ(ModeOf(key), 0600u);
  // The link is kept beside the new key, as a damaged key is.
  bool kept = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(std::string(kSecretKeyFileName) + ".") && entry.is_symlink()) kept = true;
  }
  EXPECT_TRUE(kept);
}

TEST(Secrets, EmptyTokenStaysEmpty) {
  TempDir dir;
  std::string path = dir.path() + "/config.json";
  auto store = MustOpen(path);
  ServerProfile p = Profile("http://a", "u");
  p.AccessToken.clear();
  ASSERT_TRUE(store->UpsertServer(p).has_value());
  EXPECT_NE(ReadText(path).find(R"("access_token": "")"), std::string::npos);
}

TEST(DefaultPath, FollowsTheConfigurationFolder) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"/x/conf", "/home/me", "/x/conf/vesk-emby/config.json"},
      {"", "/home/me", "/home/me/.config/vesk-emby/config.json"},
      {"relative", "/home/me", "/home/me/.config/vesk-emby/config.json"},
      {nullptr, "", "vesk-emby/config.json"},
  };
  std::string saved_xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const auto& c : kCases) {
    if (c.xdg) ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(DefaultPath(), c.want) << (c.xdg ? c.xdg : "(unset)") << " " << c.home;
  }
  ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  if (saved_xdg.empty()) ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", saved_home.c_str(), 1);
}

TEST(Store, EmptyPathOpensTheUserSettingsFolder) {
  TempDir dir;
  std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  auto opened = Store::Open("");
  ASSERT_TRUE(opened.status.has_value());
  EXPECT_EQ(opened.store->Path(), dir.path() + "/vesk-emby/config.json");
  ASSERT_TRUE(opened.store->UpsertServer(Profile("http://a", "u")).has_value());
  EXPECT_EQ(dir.List("/vesk-emby"), (std::vector<std::string>{"config.json", "secret.key"}));
  if (saved.empty()) ::unsetenv("XDG_CONFIG_HOME");
  else ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST(Secrets, FilesStayPrivateUnderAPermissiveUmask) {
  TempDir dir;
  std::string path = dir.path() + "/config.json";
  mode_t old = ::umask(0);
  {
    auto store = MustOpen(path);
    ASSERT_TRUE(store->UpsertServer(Profile("http://a", "u")).has_value());
  }
  ::umask(old);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(dir.path() + "/" + std::string(kSecretKeyFileName)), 0600u);
}

TEST(Time, RFC3339) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: the input fails to parse.
  };
  constexpr Case kCases[] = {
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"2023-11-14T22:13:20Z", "2023-11-14T22:13:20Z"},
      {"2023-11-14T22:13:20.500Z", "2023-11-14T22:13:20.5Z"},
      {"2023-11-14T23:13:20.123456789+01:00", "2023-11-14T23:13:20.123456789+01:00"},
      {"1969-12-31T19:00:00-05:00", "1969-12-31T19:00:00-05:00"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"2023-02-29T00:00:00Z", nullptr},
      {"2023-11-14 22:13:20Z", nullptr},
      {"2023-11-14T22:13:20", nullptr},
      {"2023-11-14T22:13:20.Z", nullptr},
      {"2023-11-14T24:00:00Z", nullptr},
      {"", nullptr},
  };
  for (const auto& c : kCases) {
    auto t = Time::ParseRFC3339(c.in);
    if (!c.out) {
      EXPECT_FALSE(t.has_value()) << c.in;
      continue;
    }
    ASSERT_TRUE(t.has_value()) << c.in;
    EXPECT_EQ(t->FormatRFC3339(), c.out) << c.in;
  }
  EXPECT_TRUE(Time().IsZero());
  EXPECT_TRUE(Time::ParseRFC3339("0001-01-01T00:00:00Z")->IsZero());
  EXPECT_EQ(*Time::ParseRFC3339("1970-01-01T01:00:00+01:00"), Time::FromUnix(0, 0));
  EXPECT_FALSE(Time::Now().IsZero());
}

}  // namespace
}  // namespace orvan::config
