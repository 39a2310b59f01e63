// An Emby server played by the fixture server, over the routes the App's
// session, workspace and toggle code call: public info, sign-in, the current
// user, views, items, resume, next up, latest and the favourite and played
// toggles. Tests change the canned replies, add faults and read the records.
//
// THREAD-SAFETY: as FixtureServer; the setters may be called while it serves.
#ifndef APP_INTERNAL_APP_TESTING_EMBY_FIXTURE_H_
#define APP_INTERNAL_APP_TESTING_EMBY_FIXTURE_H_

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/image_encode.h"

namespace orvan::app::testing {

class EmbyFixture {
 public:
  using json = nlohmann::json;

  explicit EmbyFixture(std::string server_name = "Den", std::string user_id = "u1")
      : user_id_(std::move(user_id)), srv_(vesk::testing::FixtureServer::Start()) {
    user_ = {{"Id", user_id_}, {"Name", "alice"}, {"PrimaryImageTag", "avatar1"}};
    srv_->On("GET", "/System/Info/Public")
        .Json({{"ServerName", server_name}, {"Id", "srv-" + server_name}, {"Version", "4.8.0.0"},
               {"ProductName", "Emby Server"}});
    srv_->On("POST", "/Users/AuthenticateByName").Handle([this](const vesk::testing::RecordedRequest&) {
      return vesk::testing::Reply::Json(
          {{"User", user()}, {"AccessToken", "tok-" + user_id_}, {"ServerId", "srv-id"}, {"SessionInfo", {{"Id", "s"}}}});
    });
    srv_->On("GET", "/Users/" + user_id_).Handle([this](const vesk::testing::RecordedRequest&) {
      return vesk::testing::Reply::Json(user());
    });
    Views(json::array());
    srv_->On("GET", "/Users/" + user_id_ + "/Items").Json({{"Items", json::array()}, {"TotalRecordCount", 0}});
    srv_->On("GET", "/Users/" + user_id_ + "/Items/Resume").Json({{"Items", json::array()}, {"TotalRecordCount", 0}});
    srv_->On("GET", "/Shows/NextUp").Json({{"Items", json::array()}, {"TotalRecordCount", 0}});
    srv_->On("GET", "/Users/" + user_id_ + "/Items/Latest").Handle([this](const vesk::testing::RecordedRequest& r) {
      int now = ++latestOpen_;
      for (int seen = latestMax_.load(); now > seen && !latestMax_.compare_exchange_weak(seen, now);) {
      }
      std::chrono::milliseconds hold;
      json reply = json::array();
      {
        std::lock_guard lock(mu_);
        hold = latestHold_;
        auto it = latest_.find(r.Query("ParentId"));
        if (it != latest_.end()) reply = it->second;
      }
      std::this_thread::sleep_for(hold);
      --latestOpen_;
      if (reply.is_number()) return vesk::testing::Reply::Text(reply.get<int>(), "failed");
      return vesk::testing::Reply::Json(reply);
    });
    for (const char* method : {"POST", "DELETE"}) {
      srv_->On(method, "/Users/" + user_id_ + "/FavoriteItems/*").Json({{"IsFavorite", true}});
      srv_->On(method, "/Users/" + user_id_ + "/PlayedItems/*").Json({{"Played", true}});
    }
  }

  vesk::testing::FixtureServer& server() { return *srv_; }
  std::string url() const { return srv_->Url(); }
  const std::string& userID() const { return user_id_; }

  // A saved profile of this server, signed in, as config.json holds it.
  std::string profileJSON(std::string_view id, std::string_view name = "Den") const {
    return fmt::format(R"({{"id": "{}", "name": "{}", "url": "{}", "server_type": "emby", "username": "alice",
                           "user_id": "{}", "user_image_tag": "avatar1", "access_token": "tok-{}"}})",
                       id, name, url(), user_id_, user_id_);
  }

  void User(json u) {
    std::lock_guard lock(mu_);
    user_ = std::move(u);
  }
  json user() {
    std::lock_guard lock(mu_);
    return user_;
  }
  vesk::testing::Route& Views(json items) {
    return srv_->On("GET", "/Users/" + user_id_ + "/Views").Json({{"Items", items}, {"TotalRecordCount", items.size()}});
  }
  // The latest items of one library; a number makes that request fail with it.
  void Latest(const std::string& parent, json items) {
    std::lock_guard lock(mu_);
    latest_[parent] = std::move(items);
  }
  // How long each latest request is held open before its answer.
  void HoldLatest(std::chrono::milliseconds d) {
    std::lock_guard lock(mu_);
    latestHold_ = d;
  }
  int latestMaxOpen() const { return latestMax_.load(); }

  static json Library(const std::string& id, const std::string& name, const std::string& type) {
    return {{"Id", id}, {"Name", name}, {"Type", "CollectionFolder"}, {"CollectionType", type}};
  }
  static json Item(const std::string& id, const std::string& name, const std::string& type = "Movie") {
    return {{"Id", id}, {"Name", name}, {"Type", type}};
  }

 private:
  std::string user_id_;
  std::mutex mu_;
  json user_;                                // Guarded by mu_.
  std::map<std::string, json> latest_;       // Guarded by mu_.
  std::chrono::milliseconds latestHold_{0};  // Guarded by mu_.
  std::atomic<int> latestOpen_{0}, latestMax_{0};
  // Last: its handlers use the members above, so it stops first.
  std::unique_ptr<vesk::testing::FixtureServer> srv_;
};

// A picture of one colour with a light bar at a height of its own, so a
// golden shows which picture landed where.
inline std::string Picture(int w, int h, uint8_t r, uint8_t g, uint8_t b, int mark) {
  vesk::testing::PNGDesc d;
  d.w = w;
  d.h = h;
  d.color = 2;
  d.samples.resize(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool bar = y >= mark && y < mark + h / 10 && x >= w / 8 && x < w - w / 8;
      uint8_t* p = &d.samples[(size_t(y) * w + x) * 3];
      p[0] = bar ? 240 : r;
      p[1] = bar ? 240 : g;
      p[2] = bar ? 230 : b;
    }
  }
  auto png = vesk::testing::EncodePNG(d);
  return std::string(png.begin(), png.end());
}

// Serves /Items/{id}/Images/{type} with a picture coloured by the id's number;
// backdrops and the pictures of ids starting with "v" or "e" are wide.
inline void ServePictures(EmbyFixture& emby) {
  emby.server().On("GET", "/Items/*").Handle([](const vesk::testing::RecordedRequest& r) {
    const std::string id = r.path.substr(std::string("/Items/").size(), r.path.find("/Images") - 7);
    uint32_t n = 0;
    for (char c : id) n = n * 31 + static_cast<unsigned char>(c);
    const bool wide = r.path.find("Backdrop") != std::string::npos || id.starts_with("v") || id.starts_with("e");
    static constexpr uint8_t kColours[7][3] = {{196, 64, 72},  {64, 120, 196}, {72, 160, 96}, {204, 150, 48},
                                               {132, 84, 180}, {40, 150, 160}, {150, 150, 150}};
    const auto& c = kColours[n % 7];
    std::string png = Picture(wide ? 160 : 80, wide ? 90 : 120, c[0], c[1], c[2], (n % 6) * (wide ? 12 : 17));
    vesk::testing::Reply reply = vesk::testing::Reply::Text(200, std::move(png));
    reply.headers.Set("Content-Type", "image/png");
    return reply;
  });
}

}  // namespace orvan::app::testing

#endif  // APP_INTERNAL_APP_TESTING_EMBY_FIXTURE_H_
