// The routes after pairing: state, event stream, poster, browsing and commands.
#include <algorithm>

#include <fmt/format.h>

#include "app/internal/remote/conn.h"
#include "app/internal/remote/server.h"
#include "framework/base/cancel_hook.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"

namespace orvan::remote {
namespace internal {
namespace {

constexpr size_t kMaxImageBytes = 4 * 1024 * 1024;
constexpr size_t kCommandBodyLimit = 4096;
constexpr int kMaxStreams = 16;
constexpr auto kTick = std::chrono::seconds(1);
constexpr int kIdleTicksPerFrame = 4;
constexpr std::string_view kUIUnavailable = "remote: player UI unavailable";

bool Wraps(const vesk::Error& e, std::string_view text) {
  for (const vesk::Error* level = &e; level != nullptr; level = level->Cause()) {
    const std::string& m = level->Message();
    if (m == text || m.ends_with(std::string(": ") + std::string(text))) return true;
  }
  return false;
}

std::string ErrorText(const vesk::Error& e) { return vesk::RedactSecrets(e).Message(); }

bool Matches(std::string_view data, std::string_view pattern, std::string_view mask = {}) {
  if (data.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    unsigned char m = mask.empty() ? 0xff : static_cast<unsigned char>(mask[i]);
    if ((static_cast<unsigned char>(data[i]) & m) != static_cast<unsigned char>(pattern[i])) return false;
  }
  return true;
}

}  // namespace

std::string sniffContentType(std::string_view data) {
  using namespace std::literals;
  if (data.size() > 512) data = data.substr(0, 512);
  if (Matches(data, "GIF87a") || Matches(data, "GIF89a")) return "image/gif";
  if (Matches(data, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (Matches(data, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (Matches(data, "RIFF\0\0\0\0WEBPVP"sv, "\xff\xff\xff\xff\0\0\0\0\xff\xff\xff\xff\xff\xff"sv)) return "image/webp";
  return "application/octet-stream";
}

bool isAllowedImageContentType(std::string_view content_type) {
  std::string t = vesk::AsciiLower(vesk::TrimSpace(content_type.substr(0, content_type.find(';'))));
  return t == "image/gif" || t == "image/png" || t == "image/jpeg" || t == "image/webp";
}

vesk::Result<Command> decodeCommand(std::string_view body) {
  ASSIGN_OR_RETURN(Command cmd, vesk::json::FromText<Command>(body));
  cmd.AuthGen = 0;
  return cmd;
}

}  // namespace internal

using internal::Request;

Browser* Server::browser() const { return dynamic_cast<Browser*>(ctrl_); }

void Server::stampState(State& st) {
  if (st.InstanceID.empty()) st.InstanceID = instanceID_;
  if (st.Seq == 0) st.Seq = ++fallbackSeq_;
  if (st.CmdSeq == 0) st.CmdSeq = fallbackCmdSeq_.load();
}

void Server::NotifyStateChange() {
  std::lock_guard lock(subMu_);
  for (internal::Subscriber* sub : subs_) {
    std::lock_guard inner(sub->mu);
    sub->pending = true;
    sub->cv.notify_all();
  }
}

bool Server::handleState(Request& req) {
  AuthResult auth = checkAuthSnap(req);
  if (!auth.ok) return req.WriteText(401, "unauthorized");
  State st;
  if (ctrl_ != nullptr) {
    auto merged = internal::mergeContext(req.ctx, &auth.snap.ctx);
  const vesk::Context& ctx = merged.first;
  vesk::CancelFunc& cancel = merged.second;
    auto got = ctrl_->RemoteState(ctx);
    cancel();
    if (!got) {
      if (!IsGenCurrent(auth.snap.gen)) return req.WriteText(401, "unauthorized");
      return req.WriteText(503, internal::ErrorText(got.error()));
    }
    st = std::move(*got);
  }
  stampState(st);
  return req.WriteJson(vesk::json::Encode(st));
}

bool Server::handleEvents(Request& req) {
  AuthResult auth = checkAuthSnap(req);
  if (!auth.ok) return req.WriteText(401, "unauthorized");
  int n = clients_.fetch_add(1) + 1;
  if (n > internal::kMaxStreams) {
    clients_.fetch_sub(1);
    return req.WriteText(429, "too many remote clients");
  }
  streamCountChange(&req.run, 1);

  internal::Subscriber sub;
  {
    std::lock_guard lock(subMu_);
    subs_.insert(&sub);
  }
  auto merged = internal::mergeContext(req.ctx, &auth.snap.ctx);
  const vesk::Context& ctx = merged.first;
  vesk::CancelFunc& cancel = merged.second;
  vesk::CancelHook wake(ctx, [&sub] {
    std::lock_guard lock(sub.mu);
    sub.cv.notify_all();
  });

  // One frame: false ends the stream; |*running| tells whether playback runs.
  auto send = [&](bool* running) {
    if (!IsGenCurrent(auth.snap.gen) || ctx.Done()) return false;
    State st;
    if (ctrl_ != nullptr) {
      auto got = ctrl_->RemoteState(ctx);
      if (!got) return false;
      st = std::move(*got);
    }
    stampState(st);
    std::string frame = fmt::format("data: {}\n\n", vesk::json::ToText(st));
    if (!req.WriteChunk(frame, internal::kStreamWriteTimeout)) return false;
    *running = st.Active && !st.Paused;
    return true;
  };

  bool ok = req.StartStream({{"Content-Type", "text/event-stream"},
                             {"Cache-Control", "no-cache"},
                             {"Connection", "keep-alive"},
                             {"X-Accel-Buffering", "no"}});
  bool running = false;
  if (ok) ok = send(&running);
  int idle = 0;
  auto next_tick = clock_->Now() + internal::kTick;
  while (ok) {
    std::unique_lock lock(sub.mu);
    clock_->WaitUntil(lock, sub.cv, next_tick, [&] { return sub.pending || ctx.Done(); });
    if (ctx.Done()) break;
    bool notified = std::exchange(sub.pending, false);
    lock.unlock();
    // A phone that went away would otherwise hold its stream, and count as
    // connected, until a frame fails to go out: seconds later when idle.
    if (req.PeerGone()) {
      ok = false;
      break;
    }
    if (notified) {
      ok = send(&running);
      idle = 0;
      continue;
    }
    next_tick += internal::kTick;
    auto now = clock_->Now();
    if (next_tick <= now) next_tick = now + internal::kTick;  // Missed ticks are dropped.
    if (running) {
      ok = send(&running);
    } else if (++idle >= internal::kIdleTicksPerFrame) {
      idle = 0;
      ok = send(&running);
    }
  }
  if (ok) req.EndStream();
  wake.Withdraw();
  cancel();
  {
    std::lock_guard lock(subMu_);
    subs_.erase(&sub);
  }
  clients_.fetch_sub(1);
  streamCountChange(&req.run, -1);
  return false;
}

bool Server::writeImage(Request& req, const vesk::Result<Image>& img, std::string_view cache_control) {
  if (!img || img->Bytes.empty() || img->Bytes.size() > internal::kMaxImageBytes)
    return req.WriteText(404, "404 page not found");
  // The application's own claim is not trusted: an SVG or HTML "poster" would run
  // as a page of this origin.
  std::string type = internal::sniffContentType(img->Bytes);
  if (!internal::isAllowedImageContentType(type)) return req.WriteText(415, "unsupported media type");
  return req.WriteBody(200, type, img->Bytes,
                       {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", std::string(cache_control)}});
}

bool Server::writeBrowseFailure(Request& req, const authSnap& snap, const vesk::Error& err) {
  if (!IsGenCurrent(snap.gen)) return req.WriteText(401, "unauthorized");
  return req.WriteText(503, internal::ErrorText(err));
}

bool Server::handlePoster(Request& req) {
  AuthResult auth = checkAuthSnap(req);
  if (!auth.ok) return req.WriteText(401, "unauthorized");
  if (ctrl_ == nullptr) return req.WriteText(404, "404 page not found");
  auto merged = internal::mergeContext(req.ctx, &auth.snap.ctx);
  const vesk::Context& ctx = merged.first;
  vesk::CancelFunc& cancel = merged.second;
  auto img = ctrl_->RemotePoster(ctx);
  cancel();
  return writeImage(req, img, "private, max-age=30");
}

bool Server::handleHome(Request& req) {
  if (req.method != "GET") return req.WriteText(405, "method not allowed");
  AuthResult auth = checkAuthSnap(req);
  if (!auth.ok) return req.WriteText(401, "unauthorized");
  Browser* b = browser();
  if (b == nullptr) return req.WriteText(501, "library browsing unavailable");
  auto merged = internal::mergeContext(req.ctx, &auth.snap.ctx);
  const vesk::Context& ctx = merged.first;
  vesk::CancelFunc& cancel = merged.second;
  auto got = b->RemoteHome(ctx);
  cancel();
  if (!got) return writeBrowseFailure(req, auth.snap, got.error());
  return req.WriteJson(vesk::json::Encode(*got));
}

bool Server::handleItems(Request& req) {
  if (req.method != "GET") return req.WriteText(405, "method not allowed");
  AuthResult auth = checkAuthSnap(req);
  if (!auth.ok) return req.WriteText(401, "unauthorized");
  Browser* b = browser();
  if (b == nullptr) return req.WriteText(501, "library browsing unavailable");
  std::string parent(vesk::TrimSpace(req.query.Get("parentId")));
  std::string q(vesk::TrimSpace(req.query.Get("q")));
  int64_t start = std::max<int64_t>(internal::queryInt(req.query.Get("start")), 0);
  int64_t limit = internal::queryInt(req.query.Get("limit"));
  if (limit < 1 || limit > 120) limit = 60;
  auto merged = internal::mergeContext(req.ctx, &auth.snap.ctx);
  const vesk::Context& ctx = merged.first;
  vesk::CancelFunc& cancel = merged.second;
  auto got = b->RemoteList(ctx, parent, q, start, limit);
  cancel();
  if (!got) return writeBrowseFailure(req, auth.snap, got.error());
  return req.WriteJson(vesk::json::Encode(*got));
}

bool Server::handleItemDetail(Request& req) {
  if (req.method != "GET") return req.WriteText(405, "method not allowed");
  AuthResult auth = checkAuthSnap(req);
  if (!auth.ok) return req.WriteText(401, "unauthorized");
  Browser* b = browser();
  if (b == nullptr) return req.WriteText(501, "library browsing unavailable");
  std::string id(vesk::TrimSpace(req.query.Get("id")));
  if (id.empty()) return req.WriteText(400, "missing id");
  std::string season(vesk::TrimSpace(req.query.Get("seasonId")));
  auto merged = internal::mergeContext(req.ctx, &auth.snap.ctx);
  const vesk::Context& ctx = merged.first;
  vesk::CancelFunc& cancel = merged.second;
  auto got = b->RemoteDetail(ctx, id, season);
  cancel();
  if (!got) return writeBrowseFailure(req, auth.snap, got.error());
  return req.WriteJson(vesk::json::Encode(*got));
}

bool Server::handleItemImg(Request& req) {
  if (req.method != "GET") return req.WriteText(405, "method not allowed");
  AuthResult auth = checkAuthSnap(req);
  if (!auth.ok) return req.WriteText(401, "unauthorized");
  Browser* b = browser();
  std::string id(vesk::TrimSpace(req.query.Get("id")));
  std::string type(vesk::TrimSpace(req.query.Get("type")));
  std::string tag(vesk::TrimSpace(req.query.Get("tag")));
  if (b == nullptr || id.empty() || tag.empty()) return req.WriteText(404, "404 page not found");
  if (type.empty()) type = "Primary";
  int64_t w = internal::queryInt(req.query.Get("w"));
  int64_t h = internal::queryInt(req.query.Get("h"));
  if (w < 1 || w > 960) w = 360;
  if (h < 1 || h > 960) h = 540;
  auto merged = internal::mergeContext(req.ctx, &auth.snap.ctx);
  const vesk::Context& ctx = merged.first;
  vesk::CancelFunc& cancel = merged.second;
  auto img = b->RemoteItemImage(ctx, id, type, tag, static_cast<int>(w), static_cast<int>(h));
  cancel();
  return writeImage(req, img, "private, max-age=3600");
}

bool Server::handleCmd(Request& req) {
  if (req.method != "POST") return req.WriteText(405, "method not allowed");
  AuthResult auth = checkAuthSnap(req);
  if (!auth.ok) return req.WriteText(401, "unauthorized");
  // A cookie rides along with any cross-site form; these headers do not.
  bool marked = req.Header(kRemoteHeader) == "1" || !vesk::TrimSpace(req.Header(kTokenHeader)).empty();
  if (!marked) return req.WriteText(403, "missing remote header");
  std::string body = req.ReadBodyPrefix(internal::kCommandBodyLimit, internal::kBodyReadTimeout);
  auto cmd = internal::decodeCommand(body);
  if (!cmd) return req.WriteText(400, "invalid command");
  if (!IsGenCurrent(auth.snap.gen)) return req.WriteText(401, "unauthorized");
  cmd->AuthGen = auth.snap.gen;
  auto merged = internal::mergeContext(req.ctx, &auth.snap.ctx);
  const vesk::Context& ctx = merged.first;
  vesk::CancelFunc& cancel = merged.second;
  vesk::Status done = ctrl_ != nullptr ? ctrl_->RemoteCommand(ctx, *cmd)
                                       : vesk::Status(vesk::Fail(vesk::Error(std::string(internal::kUIUnavailable))));
  if (!done) {
    cancel();
    if (!IsGenCurrent(auth.snap.gen)) return req.WriteText(401, "unauthorized");
    const vesk::Error& e = done.error();
    bool unavailable = internal::Wraps(e, internal::kUIUnavailable) || e.IsDeadline() || e.IsCancelled();
    return req.WriteText(unavailable ? 503 : 400, internal::ErrorText(e));
  }
  fallbackCmdSeq_.fetch_add(1);
  auto st = ctrl_->RemoteState(ctx);
  cancel();
  if (!st) return req.WriteText(503, internal::ErrorText(st.error()));
  stampState(*st);
  NotifyStateChange();
  return req.WriteJson(vesk::json::Encode(*st));
}

}  // namespace orvan::remote
