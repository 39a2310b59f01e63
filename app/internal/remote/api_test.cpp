#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "app/internal/remote/server.h"
#include "framework/base/testing/raw_http.h"
#include "app/internal/remote/test_controller.h"

namespace orvan::remote {
namespace {

using vesk::testing::Exchange;
using vesk::testing::RawConn;
using testing::TestBrowser;
using testing::TestController;
using Headers = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
const std::string kJPEG = "\xff\xd8\xff\xe0rest";

template <class Ctrl>
struct Fixture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  Ctrl ctrl;
  std::unique_ptr<Server> server;
  Fixture() {
    server = Server::NewServer(&ctrl, nullptr, clock);
    EXPECT_TRUE(server->StartOnAddr("127.0.0.1:0").has_value());
  }
  int port() const { return server->Port(); }
  Headers auth() const { return {{"Cookie", std::string(kCookieName) + "=" + server->currentAuth().token}}; }
  Headers cmd_headers() const {
    auto h = auth();
    h.emplace_back("X-Orvan-Remote", "1");
    return h;
  }
  std::unique_ptr<RawConn> OpenStream() {
    auto c = std::make_unique<RawConn>(port());
    EXPECT_TRUE(c->Send(vesk::testing::BuildRequest(port(), "GET", "/api/events", auth())));
    auto head = c->ReadHead();
    EXPECT_TRUE(head.has_value());
    if (head) {
      EXPECT_EQ(head->status, 200);
      EXPECT_EQ(head->Header("Content-Type"), "text/event-stream");
      EXPECT_EQ(head->Header("Cache-Control"), "no-cache");
      EXPECT_EQ(head->Header("X-Accel-Buffering"), "no");
    }
    return c;
  }
};

TEST(RemoteImages, SniffAndAllow) {
  using namespace std::literals;
  struct Case {
    std::string data;
    const char* want;
  };
  const Case kCases[] = {
      {"GIF89a...", "image/gif"},
      {"GIF87a...", "image/gif"},
      {kPNG, "image/png"},
      {kJPEG, "image/jpeg"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\0\0\0WAVEfmt "s, "application/octet-stream"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "application/octet-stream"},
      {"<!DOCTYPE html><p>", "application/octet-stream"},
      {"\xff\xd8", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& c : kCases) EXPECT_EQ(internal::sniffContentType(c.data), c.want) << c.data;

  struct Allow {
    const char* type;
    bool want;
  };
  constexpr Allow kAllow[] = {{"image/png", true},        {" Image/JPEG ; q=1", true}, {"image/webp", true},
                              {"image/gif", true},        {"image/svg+xml", false},    {"text/html", false},
                              {"image/pngx", false},      {"", false}};
  for (const auto& c : kAllow) EXPECT_EQ(internal::isAllowedImageContentType(c.type), c.want) << c.type;
}

TEST(RemoteApi, QueryNumbers) {
  struct Case {
    const char* in;
    int64_t want;
  };
  constexpr Case kCases[] = {{"5", 5},   {"-5", -5}, {"+7", 7}, {"", 0}, {"x", 0}, {"1.5", 0},
                             {"99999999999999999999999", 0}, {"-99999999999999999999999", 0}, {" 5", 0}};
  for (const auto& c : kCases) EXPECT_EQ(internal::queryInt(c.in), c.want) << c.in;
}

TEST(RemoteApi, StateStampsAndNullLists) {
  Fixture<TestController> f;
  auto r = Exchange(f.port(), "GET", "/api/state", f.auth());
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->body.back(), '\n');
  auto j = nlohmann::json::parse(r->body);
  EXPECT_EQ(j["instanceId"], f.server->InstanceID());
  EXPECT_EQ(j["instanceId"].get<std::string>().size(), 12u);
  EXPECT_TRUE(j["audioTracks"].is_null());
  EXPECT_TRUE(j["subTracks"].is_null());
  EXPECT_TRUE(j["chapters"].is_null());
  uint64_t seq = j["seq"];
  EXPECT_EQ(j["cmdSeq"], 0);

  auto again = nlohmann::json::parse(Exchange(f.port(), "GET", "/api/state", f.auth())->body);
  EXPECT_GT(again["seq"].get<uint64_t>(), seq);

  // The application's own numbers win over the fallbacks.
  State st;
  st.InstanceID = "app";
  st.Seq = 40;
  st.CmdSeq = 3;
  st.AudioTracks.push_back({"1", "English", "", true});
  f.ctrl.SetState(st);
  j = nlohmann::json::parse(Exchange(f.port(), "GET", "/api/state", f.auth())->body);
  EXPECT_EQ(j["instanceId"], "app");
  EXPECT_EQ(j["seq"], 40);
  EXPECT_EQ(j["cmdSeq"], 3);
  EXPECT_EQ(j["audioTracks"][0]["label"], "English");
  EXPECT_FALSE(j["audioTracks"][0].contains("detail"));
}

TEST(RemoteApi, StateAndCommandFailures) {
  Fixture<TestController> f;
  struct Case {
    const char* what;
    std::optional<vesk::Error> state_error;
    std::optional<vesk::Error> cmd_error;
    bool blocks;
    const char* target;
    int status;
    const char* body;
  };
  const Case kCases[] = {
      {"state failure", vesk::Error("player gone"), std::nullopt, false, "/api/state", 503, "player gone\n"},
      {"state deadline", std::nullopt, std::nullopt, true, "/api/state", 503, "context deadline exceeded\n"},
      {"command ui unavailable", std::nullopt, vesk::Error::Wrap(vesk::Error("remote: player UI unavailable"), "pause"),
       false, "/api/cmd", 503, "pause: remote: player UI unavailable\n"},
      {"command deadline", std::nullopt, vesk::DeadlineExceededError(), false, "/api/cmd", 503,
       "context deadline exceeded\n"},
      {"command bad", std::nullopt, vesk::Error("remote: unknown action \"fly\""), false, "/api/cmd", 400,
       "remote: unknown action \"fly\"\n"},
      {"state after command", vesk::Error("no state"), std::nullopt, false, "/api/cmd", 503, "no state\n"},
      {"secret in error text", vesk::Error("GET http://h/x?api_key=abc: refused"), std::nullopt, false, "/api/state",
       503, "GET http://h/x?api_key=REDACTED: refused\n"},
  };
  for (const auto& c : kCases) {
    f.ctrl.SetStateError(c.state_error);
    f.ctrl.SetCommandError(c.cmd_error);
    f.ctrl.SetStateBlocks(c.blocks);
    bool cmd = std::string_view(c.target) == "/api/cmd";
    auto r = Exchange(f.port(), cmd ? "POST" : "GET", c.target, f.cmd_headers(), cmd ? R"({"action":"x"})" : "");
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->body, c.body) << c.what;
  }
}

TEST(RemoteApi, CommandRoute) {
  Fixture<TestController> f;
  Headers cookie_only = f.auth();
  Headers token_only = {{"X-Orvan-Token", f.server->currentAuth().token}};
  struct Case {
    const char* what;
    const char* method;
    Headers headers;
    std::string body;
    int status;
    const char* want;  // nullptr: a state
  };
  const Case kCases[] = {
      {"get", "GET", f.cmd_headers(), "", 405, "method not allowed\n"},
      {"no auth", "POST", {{"X-Orvan-Remote", "1"}}, R"({"action":"pause"})", 401, "unauthorized\n"},
      {"cookie alone", "POST", cookie_only, R"({"action":"pause"})", 403, "missing remote header\n"},
      {"remote header not 1", "POST", [&] { auto h = cookie_only; h.emplace_back("X-Orvan-Remote", "yes"); return h; }(),
       R"({"action":"pause"})", 403, "missing remote header\n"},
      {"not json", "POST", f.cmd_headers(), "pause", 400, "invalid command\n"},
      {"wrong types", "POST", f.cmd_headers(), R"({"action":5})", 400, "invalid command\n"},
      {"cut at 4096", "POST", f.cmd_headers(), R"({"action":"pause","id":")" + std::string(5000, 'a') + R"("})", 400,
       "invalid command\n"},
      {"with remote header", "POST", f.cmd_headers(), R"({"action":"seek","value":12.5})", 200, nullptr},
      {"with token header", "POST", token_only, R"({"action":"pause"})", 200, nullptr},
  };
  for (const auto& c : kCases) {
    auto r = Exchange(f.port(), c.method, "/api/cmd", c.headers, c.body);
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    if (c.want != nullptr) {
      EXPECT_EQ(r->body, c.want) << c.what;
    } else {
      EXPECT_TRUE(nlohmann::json::parse(r->body).contains("seq")) << c.what;
    }
  }
  auto cmds = f.ctrl.Commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].Action, "seek");
  EXPECT_EQ(cmds[0].Value, 12.5);
  EXPECT_EQ(cmds[0].AuthGen, f.server->currentAuth().gen);
  // Each applied command moves the fallback count the state reports.
  auto j = nlohmann::json::parse(Exchange(f.port(), "GET", "/api/state", f.auth())->body);
  EXPECT_EQ(j["cmdSeq"], 2);
}

// A command still waiting for the application when its phone goes away is
// called off, not carried out for no one (a film starting on a phone's tap that
// the phone never saw answered).
TEST(RemoteApi, CommandOfAPhoneThatLeftIsCalledOff) {
  Fixture<TestController> f;
  f.ctrl.SetCommandDelay(60s);
  {
    RawConn phone(f.port());
    ASSERT_TRUE(phone.Send(vesk::testing::BuildRequest(f.port(), "POST", "/api/cmd", f.cmd_headers(),
                                                       R"({"action":"play_item","id":"7"})", false)));
    for (int i = 0; i < 2000 && f.ctrl.commands_started.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(f.ctrl.commands_started.load(), 1);
  }
  for (int i = 0; i < 2000 && f.ctrl.commands_called_off.load() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(f.ctrl.commands_called_off.load(), 1);
  EXPECT_TRUE(f.ctrl.Commands().empty());
}

TEST(RemoteApi, Poster) {
  Fixture<TestController> f;
  struct Case {
    const char* what;
    std::optional<Image> poster;
    int status;
  };
  const Case kCases[] = {
      {"none", std::nullopt, 404},
      {"empty", Image{"", "image/png"}, 404},
      {"png", Image{kPNG, "text/html"}, 200},
      {"exactly 4 MiB", Image{kJPEG + std::string(4194304 - kJPEG.size(), 'x'), "image/jpeg"}, 200},
      {"one byte more", Image{kJPEG + std::string(4194305 - kJPEG.size(), 'x'), "image/jpeg"}, 404},
      {"svg claimed as png", Image{"<svg xmlns='http://www.w3.org/2000/svg'/>", "image/png"}, 415},
      {"html", Image{"<html><script>x</script>", "image/jpeg"}, 415},
  };
  for (const auto& c : kCases) {
    if (c.poster) f.ctrl.SetPoster(*c.poster);
    auto r = Exchange(f.port(), "GET", "/api/poster", f.auth());
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(r->body, c.poster->Bytes) << c.what;
      EXPECT_EQ(r->Header("Cache-Control"), "private, max-age=30") << c.what;
      EXPECT_EQ(r->Header("X-Content-Type-Options"), "nosniff") << c.what;
      EXPECT_EQ(r->Header("Content-Type"), internal::sniffContentType(c.poster->Bytes)) << c.what;
    }
    if (c.status == 415) {
      EXPECT_EQ(r->body, "unsupported media type\n");
    }
    if (c.status == 404) {
      EXPECT_EQ(r->body, "404 page not found\n");
    }
  }
  auto r = Exchange(f.port(), "GET", "/api/poster");
  EXPECT_EQ(r->status, 401);
}

TEST(RemoteApi, BrowsingParameters) {
  Fixture<TestBrowser> f;
  f.ctrl.SetItemImage(Image{kPNG, "image/png"});
  struct Case {
    const char* target;
    int64_t start, limit;
  };
  constexpr Case kLists[] = {
      {"/api/items?start=-5&limit=500", 0, 60},       {"/api/items?limit=120", 0, 120},
      {"/api/items?limit=x&start=7", 7, 60},          {"/api/items?limit=0", 0, 60},
      {"/api/items?start=99999999999999999999", 0, 60}, {"/api/items?limit=1", 0, 1},
  };
  for (const auto& c : kLists) {
    auto r = Exchange(f.port(), "GET", c.target, f.auth());
    ASSERT_EQ(r->status, 200) << c.target;
    auto calls = f.ctrl.ListCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().start, c.start) << c.target;
    EXPECT_EQ(calls.back().limit, c.limit) << c.target;
    EXPECT_TRUE(nlohmann::json::parse(r->body)["items"].is_null()) << c.target;
  }
  Exchange(f.port(), "GET", "/api/items?parentId=%20p1%20&q=%20star%20", f.auth());
  EXPECT_EQ(f.ctrl.ListCalls().back().parent, "p1");
  EXPECT_EQ(f.ctrl.ListCalls().back().query, "star");

  auto r = Exchange(f.port(), "GET", "/api/img?id=i1&tag=t&w=0&h=2000", f.auth());
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->Header("Cache-Control"), "private, max-age=3600");
  auto img = f.ctrl.ImageCalls().back();
  EXPECT_EQ(img.type, "Primary");
  EXPECT_EQ(img.width, 360);
  EXPECT_EQ(img.height, 540);
  Exchange(f.port(), "GET", "/api/img?id=i1&tag=t&type=Backdrop&w=960&h=1", f.auth());
  img = f.ctrl.ImageCalls().back();
  EXPECT_EQ(img.type, "Backdrop");
  EXPECT_EQ(img.width, 960);
  EXPECT_EQ(img.height, 1);
}

TEST(RemoteApi, BrowsingRouteTable) {
  Fixture<TestBrowser> browsing;
  Fixture<TestController> plain;
  struct Case {
    const char* what;
    bool with_browser;
    const char* method;
    const char* target;
    bool authed;
    int status;
    const char* body;  // nullptr: JSON
  };
  constexpr Case kCases[] = {
      {"home", true, "GET", "/api/home", true, 200, nullptr},
      {"home by post", true, "POST", "/api/home", true, 405, "method not allowed\n"},
      {"method before auth", true, "POST", "/api/items", false, 405, "method not allowed\n"},
      {"home unauthorised", true, "GET", "/api/home", false, 401, "unauthorized\n"},
      {"home without browser", false, "GET", "/api/home", true, 501, "library browsing unavailable\n"},
      {"items without browser", false, "GET", "/api/items", true, 501, "library browsing unavailable\n"},
      {"item without browser", false, "GET", "/api/item?id=1", true, 501, "library browsing unavailable\n"},
      {"img without browser", false, "GET", "/api/img?id=1&tag=t", true, 404, "404 page not found\n"},
      {"item missing id", true, "GET", "/api/item?id=%20", true, 400, "missing id\n"},
      {"item", true, "GET", "/api/item?id=%20i9%20&seasonId=s", true, 200, nullptr},
      {"img without tag", true, "GET", "/api/img?id=1", true, 404, "404 page not found\n"},
      {"img without id", true, "GET", "/api/img?tag=t", true, 404, "404 page not found\n"},
      {"img failure", true, "GET", "/api/img?id=1&tag=t", true, 404, "404 page not found\n"},
  };
  for (const auto& c : kCases) {
    int port = c.with_browser ? browsing.port() : plain.port();
    Headers h = c.authed ? (c.with_browser ? browsing.auth() : plain.auth()) : Headers{};
    auto r = Exchange(port, c.method, c.target, h);
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    if (c.body != nullptr) {
      EXPECT_EQ(r->body, c.body) << c.what;
    } else {
      EXPECT_NO_THROW(nlohmann::json::parse(r->body)) << c.what;
    }
  }
  auto item = nlohmann::json::parse(Exchange(browsing.port(), "GET", "/api/item?id=%20i9%20", browsing.auth())->body);
  EXPECT_EQ(item["item"]["id"], "i9");
  EXPECT_FALSE(item.contains("seasons"));

  browsing.ctrl.SetBrowseError(vesk::Error("server unreachable"));
  auto r = Exchange(browsing.port(), "GET", "/api/home", browsing.auth());
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, "server unreachable\n");
}

// Frames at once, at every notification, every second while playing and every
// fourth second otherwise. Time is stepped, never slept.
TEST(RemoteEvents, Cadence) {
  Fixture<TestController> f;
  auto stream = f.OpenStream();
  ASSERT_TRUE(stream->NextEvent().has_value());
  ASSERT_TRUE(f.clock->AwaitWaiters(1));
  int calls = f.ctrl.StateCalls();
  auto step = [&] {
    f.clock->Advance(1s);
    ASSERT_TRUE(f.clock->AwaitWaiters(1));
  };
  for (int i = 0; i < 3; ++i) step();
  EXPECT_EQ(f.ctrl.StateCalls(), calls) << "idle: nothing before the fourth second";
  step();
  EXPECT_EQ(f.ctrl.StateCalls(), calls + 1);
  ASSERT_TRUE(stream->NextEvent().has_value());

  // A notification sends at once and starts the four seconds again.
  step();
  f.server->NotifyStateChange();
  ASSERT_TRUE(stream->NextEvent().has_value());
  for (int i = 0; i < 3; ++i) step();
  EXPECT_EQ(f.ctrl.StateCalls(), calls + 2);
  step();
  EXPECT_EQ(f.ctrl.StateCalls(), calls + 3);
  ASSERT_TRUE(stream->NextEvent().has_value());

  // Playing: the next frame shows it, and from then on one a second.
  State playing;
  playing.Active = true;
  playing.Title = "Film";
  f.ctrl.SetState(playing);
  f.server->NotifyStateChange();
  auto frame = stream->NextEvent();
  ASSERT_TRUE(frame.has_value());
  auto j = nlohmann::json::parse(*frame);
  EXPECT_EQ(j["title"], "Film");
  EXPECT_EQ(frame->find('\n'), std::string::npos) << "one data line per frame";
  int base = f.ctrl.StateCalls();
  for (int i = 1; i <= 3; ++i) {
    step();
    EXPECT_EQ(f.ctrl.StateCalls(), base + i);
    ASSERT_TRUE(stream->NextEvent().has_value());
  }
}

TEST(RemoteEvents, SixteenStreamsAtMost) {
  Fixture<TestController> f;
  std::vector<std::unique_ptr<RawConn>> streams;
  for (int i = 0; i < 16; ++i) {
    streams.push_back(f.OpenStream());
    ASSERT_TRUE(streams.back()->NextEvent().has_value());
  }
  EXPECT_EQ(f.server->Clients(), 16);
  auto r = Exchange(f.port(), "GET", "/api/events", f.auth());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(r->body, "too many remote clients\n");

  // A stream whose phone went away ends at its next wake-up.
  streams.pop_back();
  for (int i = 0; i < 1000 && f.server->Clients() > 15; ++i) {
    f.server->NotifyStateChange();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(f.server->Clients(), 15);
  auto again = f.OpenStream();
  EXPECT_TRUE(again->NextEvent().has_value());
}

// A phone's stream request names no Connection or asks to keep it; the head says
// the stream keeps the connection, unless the phone asked to close it.
TEST(RemoteEvents, StreamHeadNamesTheConnection) {
  Fixture<TestController> f;
  struct Case {
    const char* what;
    const char* asked;  // the request's Connection line, or empty
    const char* want;
  };
  constexpr Case kCases[] = {
      {"nothing asked", "", "keep-alive"},
      {"keep-alive asked", "Connection: keep-alive\r\n", "keep-alive"},
      {"close asked", "Connection: close\r\n", "close"},
  };
  for (const auto& c : kCases) {
    RawConn conn(f.port());
    ASSERT_TRUE(conn.Send(fmt::format("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nCookie: {}={}\r\n{}\r\n",
                                      f.port(), kCookieName, f.server->currentAuth().token, c.asked)))
        << c.what;
    auto head = conn.ReadHead();
    ASSERT_TRUE(head.has_value()) << c.what;
    EXPECT_EQ(head->status, 200) << c.what;
    EXPECT_EQ(head->Header("Connection"), c.want) << c.what;
    EXPECT_EQ(head->Header("Transfer-Encoding"), "chunked") << c.what;
    EXPECT_TRUE(conn.NextEvent().has_value()) << c.what;
  }
}

TEST(RemoteEvents, UnauthorisedAndFailingState) {
  Fixture<TestController> f;
  auto r = Exchange(f.port(), "GET", "/api/events");
  EXPECT_EQ(r->status, 401);
  auto stream = f.OpenStream();
  ASSERT_TRUE(stream->NextEvent().has_value());
  f.ctrl.SetStateError(vesk::Error("gone"));
  f.server->NotifyStateChange();
  EXPECT_FALSE(stream->NextEvent().has_value()) << "a failed frame ends the stream";
  EXPECT_TRUE(stream->WaitClosed());
}

// A burst of notifications while a frame is being built costs one more frame.
TEST(RemoteEvents, BurstCoalesces) {
  Fixture<TestController> f;
  auto stream = f.OpenStream();
  ASSERT_TRUE(stream->NextEvent().has_value());
  ASSERT_TRUE(f.clock->AwaitWaiters(1));
  int calls = f.ctrl.StateCalls();
  f.ctrl.HoldState(true);
  f.server->NotifyStateChange();
  ASSERT_TRUE(f.ctrl.AwaitStateCalls(calls + 1));
  for (int i = 0; i < 5; ++i) f.server->NotifyStateChange();
  f.ctrl.HoldState(false);
  ASSERT_TRUE(stream->NextEvent().has_value());
  ASSERT_TRUE(stream->NextEvent().has_value());
  ASSERT_TRUE(f.clock->AwaitWaiters(1));
  EXPECT_EQ(f.ctrl.StateCalls(), calls + 2);
}

// A phone that stops reading holds its stream only until a write misses its
// deadline.
TEST(RemoteEvents, StalledReaderEnds) {
  Fixture<TestController> f;
  State big;
  big.Title = std::string(1 << 20, 'x');
  f.ctrl.SetState(big);
  auto stream = f.OpenStream();  // never read from here on
  for (int i = 0; i < 4000 && f.server->Clients() > 0; ++i) {
    f.server->NotifyStateChange();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(f.server->Clients(), 0);
}

// A phone that leaves ends its stream at the next wake-up, not seconds later at
// a frame that fails to go out; till then it counts as connected.
TEST(RemoteEvents, PhoneThatLeavesEndsItsStream) {
  struct Case {
    const char* what;
    bool unread;  // a frame still unread at the close, which resets the connection
  };
  constexpr Case kCases[] = {{"closed after reading", false}, {"closed with a frame unread", true}};
  for (const auto& c : kCases) {
    Fixture<TestController> f;
    auto stream = f.OpenStream();
    ASSERT_TRUE(stream->NextEvent().has_value()) << c.what;
    ASSERT_TRUE(f.clock->AwaitWaiters(1)) << c.what;
    if (c.unread) {
      const int calls = f.ctrl.StateCalls();
      f.server->NotifyStateChange();
      ASSERT_TRUE(f.ctrl.AwaitStateCalls(calls + 1)) << c.what;
      ASSERT_TRUE(f.clock->AwaitWaiters(1)) << c.what;
    }
    ASSERT_EQ(f.server->Clients(), 1) << c.what;
    stream.reset();
    // Idle ticks, with no frame due before the fourth.
    for (int tick = 0; tick < 3 && f.server->Clients() > 0; ++tick) {
      f.clock->Advance(1s);
      for (int i = 0; i < 400 && f.server->Clients() > 0; ++i) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(f.server->Clients(), 0) << c.what;
  }
}

}  // namespace
}  // namespace orvan::remote
