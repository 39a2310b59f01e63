// The redirect loop: one transfer per hop, the policy consulted between hops,
// and the error texts of the whole chain.
#include <cstring>
#include <string>
#include <vector>

#include "framework/base/http_client.h"
#include "framework/base/http_parse.h"
#include "framework/base/http_transfer.h"
#include "framework/base/quote.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"

namespace vesk {

// |via| holds the requests already sent, the one just answered included, so the limit counts
// requests rather than redirects.
Result<RedirectAction> DefaultRedirectPolicy(HttpRequest&, std::span<const HttpRequest> via) {
  if (via.size() >= kMaxRedirectRequests) return Failf("stopped after {} redirects", kMaxRedirectRequests);
  return RedirectAction::kFollow;
}

Result<RedirectAction> NoRedirectPolicy(HttpRequest&, std::span<const HttpRequest>) {
  // Makes OpenChain hand the 3xx response itself to the caller, with its Location unfollowed.
  return RedirectAction::kUseLastResponse;
}

Result<RedirectAction> IdempotentCrossOriginPolicy(HttpRequest& next, std::span<const HttpRequest> via) {
  ASSIGN_OR_RETURN(RedirectAction action, DefaultRedirectPolicy(next, via));
  // Needs a non-empty |via|; OpenChain appends the answered request before it consults a policy.
  // The comparison is with the start of the chain, not with the previous hop.
  auto first = Url::Parse(via.front().url);
  auto target = Url::Parse(next.url);
  if (first && target && SameOrigin(*first, *target)) return action;
  // |next| already carries the rewritten method: a POST answered with 303 arrives here as GET and
  // passes, while one answered with 307 is still a POST and is refused across origins.
  if (next.method == "GET" || next.method == "HEAD") return action;
  return Failf("refused cross-origin redirect for non-idempotent request");
}

namespace {

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  // Unsigned, so that bytes above 127 compare as large values and are refused instead of turning
  // negative where char is signed.
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127) return false;
    if (std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr) return false;
  }
  return true;
}

bool HasLineBreak(std::string_view s) {
  // NUL needs its own search, because the set given as a C string ends at its terminator. A line
  // break inside a value would end the header line early and begin another.
  return s.find_first_of("\r\n") != std::string_view::npos || s.find('\0') != std::string_view::npos;
}

// |url| is null when the address did not parse; the raw text is then quoted instead. Redaction
// covers the finished text, so callers can use the prefix as it is.
std::string ErrorPrefix(std::string_view method, const Url* url, std::string_view raw) {
  return RedactSecrets(fmt::format("{} {}", method, Quote(url != nullptr ? url->String() : std::string(raw))));
}

Status ValidateRequest(const HttpRequest& req) {
  if (!IsToken(req.method)) return Failf(ErrorCode::kInvalidArgument, "invalid method {}", Quote(req.method));
  for (const auto& f : req.headers) {
    if (!IsToken(f.name)) return Failf(ErrorCode::kInvalidArgument, "invalid header field name {}", Quote(f.name));
    if (HasLineBreak(f.value))
      return Failf(ErrorCode::kInvalidArgument, "invalid header field value for {}", Quote(f.name));
  }
  return Ok();
}

// Content-Length fields (or list members) that disagree leave no way to tell
// where the body ends: libcurl goes by the last, a caller would read the first.
Status CheckContentLength(const Headers& headers) {
  // A transfer coding overrides any length, so disagreement between lengths does not matter then.
  if (headers.Has("Transfer-Encoding")) return Ok();
  std::string_view seen;
  for (const auto& f : headers) {
    if (!EqualFoldAscii(f.name, "Content-Length")) continue;
    std::string_view list = f.value;
    while (!list.empty()) {
      size_t comma = list.find(',');
      // Without a comma, substr(0, npos) takes the whole rest of the list.
      std::string_view member = internal::TrimHeaderSpace(list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      if (member.empty()) continue;
      // Members are compared as text: "3, 3" passes, "3, 4" fails, and so does "3, 03". |seen| is
      // a view into |headers|, which stays unchanged during the loop.
      if (!seen.empty() && member != seen)
        return Failf("conflicting Content-Length values {} and {}", Quote(seen), Quote(member));
      seen = member;
    }
  }
  return Ok();
}

// Whether the transfer undid a content coding: once it decodes, it undoes every
// coding it knows (x-gzip and deflate as well as the gzip asked for) and fails
// on the others, so any coding but identity means the body is no longer coded.
bool ContentCoded(const Headers& headers) {
  for (const auto& value : headers.Values("Content-Encoding")) {
    std::string_view list = value;
    while (!list.empty()) {
      size_t comma = list.find(',');
      std::string_view member = internal::TrimHeaderSpace(list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      // "identity" alone leaves the body as sent; "identity, gzip" counts as coded because of its
      // second member.
      if (!member.empty() && !EqualFoldAscii(member, "identity")) return true;
    }
  }
  return false;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<std::unique_ptr<HttpStream>> HttpClient::Open(const Context& ctx, HttpRequest request) {
  // Causes quote addresses too (a bad Location, a URL that does not parse).
  auto opened = OpenChain(ctx, std::move(request));
  if (!opened) return Fail(RedactSecrets(opened.error()));
  return opened;
}

// Runs the chain: |current| and |url| describe the hop being sent and |via| the hops already
// answered. Each pass starts a transfer, waits for its headers, and then either prepares the next
// hop or returns the response with its body still to be read.
Result<std::unique_ptr<HttpStream>> HttpClient::OpenChain(const Context& ctx, HttpRequest request) {
  if (request.method.empty()) request.method = "GET";
  auto first_url = Url::Parse(request.url);
  std::string prefix = ErrorPrefix(request.method, first_url ? &*first_url : nullptr, request.url);
  if (!first_url) return Fail(Error::Wrap(ErrorCode::kInvalidArgument, first_url.error(), prefix));
  if (auto st = ValidateRequest(request); !st) return Fail(Error::Wrap(st.error(), prefix));
  if (const auto& ca = internal::PoolCaError(*pool_)) return Fail(Error::Wrap(*ca, prefix));

  internal::TransferLimits limits;
  limits.whole = options_.timeout;
  // Computed once, before the loop, so the hops share one time budget instead of each getting a
  // new one.
  if (options_.timeout.count() > 0) limits.deadline = std::chrono::steady_clock::now() + options_.timeout;
  limits.connect = options_.connect_timeout;
  limits.tls = options_.tls_handshake_timeout;
  limits.response_header = options_.response_header_timeout;
  // A limit on the request replaces the client's, even when it is the larger of the two.
  const int64_t cap = request.max_body_bytes.value_or(options_.max_body_bytes);
  limits.body_cap = cap;

  std::vector<HttpRequest> via;
  std::vector<std::string> dropped;  // credential headers gone for the rest of the chain
  Url url = *first_url;
  HttpRequest current = std::move(request);
  while (true) {
    // Errors name the method the caller asked for, even after a redirect has turned a POST into a
    // GET, together with the address of the present hop.
    std::string hop_prefix = ErrorPrefix(via.empty() ? current.method : via.front().method, &url, current.url);
    // Checked on every pass because a Location header can lead to any scheme.
    if (url.scheme != "http" && url.scheme != "https")
      return Failf(ErrorCode::kInvalidArgument, "{}: unsupported protocol scheme {}", hop_prefix, Quote(url.scheme));
    if (url.Hostname().empty()) return Failf(ErrorCode::kInvalidArgument, "{}: no host in request URL", hop_prefix);
    if (auto err = ctx.Err()) return Fail(Error::Wrap(*err, hop_prefix));

    std::string proxy;
    // Chosen anew for each hop, since a redirect can change the scheme or host the choice depends
    // on. Loopback hosts bypass even a caller's own proxy function.
    if (options_.proxy && !IsLoopbackHost(url.Hostname())) {
      auto chosen = options_.proxy(url);
      if (!chosen) return Fail(Error::Wrap(chosen.error(), hop_prefix));
      proxy = *chosen;
    }
    auto started =
        internal::HttpTransfer::Start(pool_, url.Origin() + "|" + proxy, ctx, limits, current, url, proxy, options_);
    if (!started) return Fail(Error::Wrap(started.error(), hop_prefix));
    std::unique_ptr<internal::HttpTransfer> transfer = std::move(*started);
    if (auto st = transfer->AwaitHeaders(); !st) return Fail(Error::Wrap(st.error(), hop_prefix));
    // Comes before the redirect branch, so a redirect with conflicting lengths is refused instead
    // of followed.
    if (auto st = CheckContentLength(transfer->headers()); !st) return Fail(Error::Wrap(st.error(), hop_prefix));
    // Copied, not moved: |current| is still the source of the next request and is consulted below
    // for HEAD. It must be in |via| before a policy runs.
    via.push_back(current);

    const int status = transfer->status();
    std::string location = transfer->headers().Get("Location");
    // A redirect status without a Location has nowhere to go and is returned as the final
    // response.
    if (IsRedirect(status) && !location.empty()) {
      auto target = url.Resolve(location);
      if (!target)
        return Fail(Error::Wrap(target.error(), fmt::format("{}: failed to parse Location header {}", hop_prefix,
                                                            Quote(location))));
      HttpRequest next;
      next.method = current.method;
      next.headers = current.headers;
      next.body = current.body;
      next.max_body_bytes = current.max_body_bytes;
      // 307 and 308 skip this and repeat the method and body unchanged.
      if (status == 301 || status == 302 || status == 303) {
        // As browsers do: anything but HEAD becomes a GET without a body.
        if (current.method != "HEAD") next.method = "GET";
        if (!next.body.empty()) {
          next.body.clear();
          next.headers.Del("Content-Type");
          next.headers.Del("Content-Length");
        }
      }
      // A fragment is for the client and is not part of what a server is asked for.
      target->fragment.clear();
      target->raw_fragment.clear();
      next.url = target->String();
      // Measured against the first origin, not the previous hop, so credentials do not go along to
      // a second foreign host either.
      if (!SameOrigin(*first_url, *target))
        for (const auto& name : options_.credential_headers)
          if (next.headers.Del(name) > 0) dropped.push_back(name);
      // A chain that returns to the first origin stays without these headers. The removal precedes
      // the policy, so one that a policy puts back goes out on that hop and is taken off again on
      // the next.
      for (const auto& name : dropped) next.headers.Del(name);

      const RedirectPolicy& policy = options_.redirect_policy;
      auto action = policy ? policy(next, via) : DefaultRedirectPolicy(next, via);
      if (!action) {
        transfer->Finish(false);
        // Names the target that was refused, not the address that sent the redirect.
        return Fail(Error::Wrap(action.error(), ErrorPrefix(via.front().method, &*target, next.url)));
      }
      if (*action == RedirectAction::kFollow) {
        // A policy receives |next| by reference and may have changed its method or headers, so it
        // is checked again before being sent.
        if (auto st = ValidateRequest(next); !st) return Fail(Error::Wrap(st.error(), hop_prefix));
        int64_t hop_length = internal::ParseContentLength(transfer->headers().Get("Content-Length"));
        // A HEAD reply may state the length of the resource, but no body follows it.
        if (current.method == "HEAD") hop_length = 0;
        transfer->DrainAndFinish(hop_length);
        current = std::move(next);
        // |url| has to advance together with |current|; the next pass takes its checks, proxy and
        // origin from it.
        url = *target;
        continue;
      }
    }

    // The final response.
    HttpResponse head;
    head.status = status;
    head.reason = transfer->reason();
    head.headers = transfer->headers();
    head.final_url = url.String();
    // -1 means unknown. A HEAD response keeps its Content-Length header for the caller, but the
    // length stays -1.
    int64_t length = -1;
    if (transfer->decoded() && ContentCoded(head.headers)) {
      // The body is handed out decoded, so these described something else.
      head.headers.Del("Content-Encoding");
      head.headers.Del("Content-Length");
    } else if (head.headers.Has("Transfer-Encoding")) {
      // The transfer coding frames the body and overrides any length beside it.
      head.headers.Del("Content-Length");
    } else if (current.method != "HEAD") {
      length = internal::ParseContentLength(head.headers.Get("Content-Length"));
    }
    // No body follows these, whatever length or coding the headers give the
    // resource.
    if (status == 204 || status == 304) length = 0;
    // Refuses a declared length before any body is handed out. An unknown length (-1) passes here,
    // and a cap of zero or less turns this check off.
    if (cap > 0 && length > cap)
      return Failf("{}: response body of {} bytes exceeds the limit of {} bytes", hop_prefix, length, cap);
    std::string body_prefix = ErrorPrefix(via.front().method, &url, head.final_url);
    return std::unique_ptr<HttpStream>(new HttpStream(std::move(transfer), std::move(head), length, body_prefix));
  }
}

}  // namespace vesk
