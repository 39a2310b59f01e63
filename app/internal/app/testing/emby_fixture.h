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

namespace orvan::app::testing {

class EmbyFixture {
 public:
  using json = nlohmann::json;

  explicit EmbyFixture(std::string server_name = "Den", std::string user_id = "u1")
      : srv_(vesk::testing::FixtureServer::Start()), user_id_(std::move(user_id)) {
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
  std::unique_ptr<vesk::testing::FixtureServer> srv_;
  std::string user_id_;
  std::mutex mu_;
  json user_;                                // Guarded by mu_.
  std::map<std::string, json> latest_;       // Guarded by mu_.
  std::chrono::milliseconds latestHold_{0};  // Guarded by mu_.
  std::atomic<int> latestOpen_{0}, latestMax_{0};
};

}  // namespace orvan::app::testing

#endif  // APP_INTERNAL_APP_TESTING_EMBY_FIXTURE_H_
