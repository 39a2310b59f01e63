/*
 * Delivers HTTP response bodies from a transfer to the caller, and sets up clients that may share
 * one connection pool. Whole-body reads are layered: Do opens a stream and calls ReadAll, which
 * collects the pieces WriteTo obtains from Read. A stream holds its transfer only while the body
 * is unfinished; end of body, an error or Close finishes and releases it. The closed_at_end_ flag
 * then tells a body read to its end from one that was cut short.
 */
#include "framework/base/http_client.h"

#include <algorithm>
#include <string>

#include "framework/base/http_transfer.h"
#include "framework/base/redact.h"

namespace vesk {

// ---------------------------------------------------------------------------
// HttpStream

HttpStream::HttpStream(std::unique_ptr<internal::HttpTransfer> transfer, HttpResponse head, int64_t content_length,
                       std::string error_prefix)
    : transfer_(std::move(transfer)),
      head_(std::move(head)),
      content_length_(content_length),
      error_prefix_(std::move(error_prefix)) {}

HttpStream::~HttpStream() { Close(); }

// Leaves closed_at_end_ unset, so a Read after an early Close fails with kClosed, while a stream
// already read to its end goes on answering 0. Repeated calls do nothing.
void HttpStream::Close() {
  if (!transfer_) return;
  // A transfer libcurl finished left its connection clean, read or not.
  transfer_->Finish(true);
  transfer_.reset();
}

Result<size_t> HttpStream::Read(char* buf, size_t n) {
  if (!transfer_) {
    if (closed_at_end_) return size_t{0};
    return Failf(ErrorCode::kClosed, "read on closed response body");
  }
  // The transfer answers an empty buffer with 0, which is no end of the body.
  if (n == 0) return size_t{0};
  auto r = transfer_->Read(buf, n);
  if (!r) {
    // The prefix is added before redaction, so that secrets in the prefix are covered as well as
    // those in the cause.
    Error err = RedactSecrets(Error::Wrap(r.error(), error_prefix_));
    transfer_->Finish(false);
    transfer_.reset();
    return Fail(err);
  }
  if (*r == 0) {
    // The body is complete: the connection goes back to the pool at once.
    transfer_->Finish(true);
    transfer_.reset();
    closed_at_end_ = true;
  }
  return r;
}

Status HttpStream::WriteTo(const std::function<Status(std::string_view)>& sink) {
  if (closed_at_end_) return Ok();
  std::string buf(64 * 1024, '\0');
  while (true) {
    ASSIGN_OR_RETURN(size_t n, Read(buf.data(), buf.size()));
    if (n == 0) return Ok();
    // The view points into a buffer that the next Read overwrites, so the sink must copy what it
    // wants to keep.
    if (auto st = sink(std::string_view(buf.data(), n)); !st) {
      Close();
      return st;
    }
  }
}

Result<std::string> HttpStream::ReadAll() {
  std::string out;
  // Content-Length comes from the server, so it reserves at most 64 MiB up front; a larger body
  // grows the string as it arrives. An unknown length of -1 reserves nothing.
  if (content_length_ > 0) out.reserve(static_cast<size_t>(std::min<int64_t>(content_length_, 64 << 20)));
  RETURN_IF_ERROR(WriteTo([&](std::string_view piece) {
    out.append(piece);
    return Ok();
  }));
  return out;
}

Result<std::string> HttpStream::ReadUpTo(size_t n) {
  std::string out;
  if (closed_at_end_) return out;
  // Grown as the body comes, doubling: callers pass generous limits (32 MiB for
  // a subtitle) for bodies that are mostly a few kilobytes.
  constexpr size_t kFirstPiece = 16 << 10;
  size_t got = 0;
  while (got < n) {
    // Grows only when the buffer is full. With n = 100000 the sizes are 16384, 32768, 65536 and
    // then 100000, the last step cut to what is left.
    if (got == out.size()) out.resize(got + std::min(n - got, std::max(got, kFirstPiece)));
    ASSIGN_OR_RETURN(size_t k, Read(out.data() + got, out.size() - got));
    if (k == 0) break;
    got += k;
  }
  // Cuts off the unfilled tail. If the limit was reached, the end of the body has not been seen
  // and the stream stays open for further reads.
  out.resize(got);
  return out;
}

// ---------------------------------------------------------------------------
// HttpClient

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)), pool_(internal::NewHttpPool(options_)) {}

HttpClient::HttpClient(HttpClientOptions options, std::shared_ptr<internal::HttpPool> pool)
    : options_(std::move(options)), pool_(std::move(pool)) {}

HttpClient::~HttpClient() = default;

std::unique_ptr<HttpClient> HttpClient::SharingConnections(HttpClientOptions options) const {
  // The pool was built with these settings, so the caller's values are replaced to keep the new
  // client's options in line with the pool it shares.
  options.extra_ca_file = options_.extra_ca_file;
  options.max_idle_conns = options_.max_idle_conns;
  options.max_idle_conns_per_host = options_.max_idle_conns_per_host;
  options.idle_conn_timeout = options_.idle_conn_timeout;
  // The constructor taking a pool is private, which std::make_unique could not call.
  return std::unique_ptr<HttpClient>(new HttpClient(std::move(options), pool_));
}

void HttpClient::CloseIdleConnections() { internal::CloseIdleConnections(*pool_); }

size_t HttpClient::IdleConnections() const { return internal::IdleConnections(*pool_); }

Result<HttpResponse> HttpClient::Get(const Context& ctx, std::string url) {
  HttpRequest req;
  req.url = std::move(url);
  return Do(ctx, std::move(req));
}

Result<HttpResponse> HttpClient::Do(const Context& ctx, HttpRequest request) {
  ASSIGN_OR_RETURN(std::unique_ptr<HttpStream> stream, Open(ctx, std::move(request)));
  HttpResponse response = stream->head();
  // A failure while reading the body discards the status and headers too; the caller gets only the
  // error.
  ASSIGN_OR_RETURN(response.body, stream->ReadAll());
  return response;
}

}  // namespace vesk
