#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "framework/application.h"
#include "framework/base/log.h"
#include "framework/base/paths.h"
#include "framework/base/redact.h"
#include "framework/base/sha256.h"
#include "framework/internal/update/archive.h"
#include "framework/internal/update/delta.h"
#include "framework/internal/update/uninstall_entry.h"
#include "framework/update_http.h"
#include "framework/update_rollback.h"
#include "framework/update_swap.h"
#include "framework/updater.h"

namespace vesk {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMaxSize = int64_t{1} << 30;

// Removes the work folder on every way out of an install.
class removeOnExit {
 public:
  explicit removeOnExit(std::string path) : path_(std::move(path)) {}
  ~removeOnExit() { (void)removeTree(path_); }
  removeOnExit(const removeOnExit&) = delete;
  removeOnExit& operator=(const removeOnExit&) = delete;

 private:
  std::string path_;
};

Error cancelled(const Context& ctx) { return ctx.Err().value_or(CanceledError()); }

update::ReadAtFunc fileReaderAt(std::ifstream& in) {
  return [&in](char* buf, size_t n, int64_t offset) -> Result<size_t> {
    in.clear();
    in.seekg(offset);
    if (!in) return Fail(Error("cannot seek in the downloaded file"));
    in.read(buf, static_cast<std::streamsize>(n));
    if (in.bad()) return Fail(Error("cannot read the downloaded file"));
    return static_cast<size_t>(in.gcount());
  };
}

}  // namespace

std::string workPattern(const std::string& install) {
  const fs::path dir = PathFromUtf8(install);
  std::string name = Utf8FromPath(dir.filename());
  if (name.empty()) name = Utf8FromPath(dir.parent_path().filename());
  if (name.empty() || name == "." || name.find_first_of("\\/") != std::string::npos) name = "app";
  return "." + name + ".update-";
}

Status download(const Context& ctx, const fetchFunc& fetch, const std::string& url, int64_t size,
                const std::string& signature, const progressFunc& progress, const update::File& facts,
                const update::PublicKey& key, const std::string& dest) {
  Result<std::unique_ptr<update::Body>> got = fetch(ctx, url);
  if (!got) return Fail(got.error());
  std::unique_ptr<update::Body> body = std::move(*got);
  struct closer {
    update::Body* b;
    ~closer() { (void)b->Close(); }
  } close_body{body.get()};

  std::ofstream out(PathFromUtf8(dest), std::ios::binary | std::ios::trunc);
  if (!out) return Fail(Error::Wrap(Error::FromErrno(errno, "create " + dest), "downloading"));
  int64_t read_so_far = 0;
  const int64_t limit = size + 1;
  update::ReadFunc cut = [&](char* buf, size_t n) -> Result<size_t> {
    const int64_t left = limit - read_so_far;
    if (left <= 0) return size_t{0};
    ASSIGN_OR_RETURN(size_t got_n, body->Read(buf, std::min<size_t>(n, static_cast<size_t>(left))));
    read_so_far += static_cast<int64_t>(got_n);
    return got_n;
  };
  progressReader reader(cut, size, progress ? progressReader::Callback(progress) : progressReader::Callback());
  Sha256 digest;
  int64_t copied = 0;
  char buf[65536];
  for (;;) {
    Result<size_t> n = reader.Read(buf, sizeof buf);
    if (!n) return Fail(RedactSecrets(Error::Wrap(n.error(), "downloading")));
    if (*n == 0) break;
    out.write(buf, static_cast<std::streamsize>(*n));
    if (!out) return Fail(Error::Wrap(Error::FromErrno(errno, "write " + dest), "downloading"));
    digest.Update(std::string_view(buf, *n));
    copied += static_cast<int64_t>(*n);
  }
  out.close();
  if (!out) return Fail(Error::Wrap(Error::FromErrno(errno, "close " + dest), "downloading"));
  if (copied != size) return Failf("downloaded {} bytes, want {}", copied, size);
  if (Status s = update::VerifyFile(key, digest.Finish(), signature, facts); !s) return s;
  if (buildUpdateSettings().requiredAlgorithms.empty()) return Ok();
  // No verifier of the extra algorithms is built in.
  return Fail(Error("this build cannot check the post-quantum signatures of its updates: build it with vesk build"));
}

Status applyDelta(const Context& ctx, const fetchFunc& fetch, const update::PublicKey& key,
                  const update::Manifest& manifest, const update::Delta& delta, const std::string& install,
                  const std::string& work, const progressFunc& progress) {
  if (delta.Size < 1 || delta.Size > kMaxSize) return Failf("invalid size {}", delta.Size);
  const std::string file = Utf8FromPath(PathFromUtf8(work) / "update.delta");
  const update::File facts{updateIdentifier(), "delta", updateTarget(), manifest.Version, delta.From};
  if (Status s = download(ctx, fetch, delta.URL, delta.Size, delta.Signature2, progress, facts, key, file); !s) {
    return s;
  }
  std::ifstream in(PathFromUtf8(file), std::ios::binary);
  if (!in) return Fail(Error::FromErrno(errno, "open " + file));
  return update::ApplyDelta(fileReaderAt(in), delta.Size, delta.From, manifest.Version, install,
                            Utf8FromPath(PathFromUtf8(work) / "app"));
}

namespace {

Status swapIn(const std::string& staging, const std::string& install, const std::string& version,
              const std::string& current) {
  const std::string previous = Utf8FromPath(PathFromUtf8(install) / ".vesk-previous");
  std::error_code ec;
  if (fs::symlink_status(PathFromUtf8(previous), ec).type() != fs::file_type::not_found && !ec) {
    if (Status s = removeTree(previous); !s) return s;
  }
  if (Status s = swapFiles(staging, install, previous, startExecutable()); !s) return s;
  markPrevious(previous, version, current);
  return Ok();
}

}  // namespace

Status installUpdate(const Context& ctx, const fetchFunc& fetch, const std::string& key_text,
                     const std::string& current, const std::string& install, const update::Manifest& manifest,
                     const progressFunc& progress) {
  Result<update::PublicKey> key = update::ParsePublicKey(key_text);
  if (!key) return Fail(key.error());
  Result<std::string> work =
      makeWorkDir(Utf8FromPath(PathFromUtf8(install).parent_path()), workPattern(install));
  if (!work) return Fail(Error::Wrap(work.error(), "cannot write next to the app"));
  removeOnExit guard(*work);
  const std::string staging = Utf8FromPath(PathFromUtf8(*work) / "app");

  const update::Delta* delta = nullptr;
  for (const update::Delta& d : manifest.Deltas) {
    if (d.From == current) {
      delta = &d;
      break;
    }
  }
  if (delta != nullptr) {
    Status applied = applyDelta(ctx, fetch, *key, manifest, *delta, install, *work, progress);
    if (applied) {
      if (ctx.Done()) return Fail(cancelled(ctx));
      return swapIn(staging, install, manifest.Version, current);
    }
    if (ctx.Done()) return applied;
    log::Printf("vesk: downloading the whole update, as its delta update failed: {}",
                RedactSecrets(applied.error()).Message());
    if (Status s = removeTree(staging); !s) return s;
  }

  if (manifest.Size < 1 || manifest.Size > kMaxSize) return Failf("invalid size {}", manifest.Size);
  const std::string archive = Utf8FromPath(PathFromUtf8(*work) / "update.tar.gz");
  const update::File facts{updateIdentifier(), "archive", updateTarget(), manifest.Version, ""};
  if (Status s = download(ctx, fetch, manifest.URL, manifest.Size, manifest.Signature2, progress, facts, *key, archive);
      !s) {
    return s;
  }
  {
    std::ifstream in(PathFromUtf8(archive), std::ios::binary);
    if (!in) return Fail(Error::FromErrno(errno, "open " + archive));
    update::ReadFunc read = [&in](char* buf, size_t n) -> Result<size_t> {
      in.read(buf, static_cast<std::streamsize>(n));
      if (in.bad()) return Fail(Error("cannot read the downloaded archive"));
      return static_cast<size_t>(in.gcount());
    };
    if (Status s = update::ExtractArchive(read, staging); !s) return s;
  }
  if (ctx.Done()) return Fail(cancelled(ctx));
  return swapIn(staging, install, manifest.Version, current);
}

Status Update::Install(const Context& ctx, const progressFunc& progress) const {
  Result<std::string> install = installTarget();
  if (!install) return Fail(install.error());
  fetchFunc fetch;
  if (source) {
    std::shared_ptr<UpdateSource> src = source;
    fetch = [src](const Context& c, const std::string& url) { return src->Open(c, url); };
  } else {
    fetch = [](const Context& c, const std::string& url) { return httpGet(c, url); };
  }
  if (Status s = installUpdate(ctx, fetch, key, current, *install, manifest, progress); !s) {
    return Fail(RedactSecrets(Error::Wrap(s.error(), "vesk: installing the update")));
  }
  if (Status s = update::RefreshUninstallEntry(*install, updateIdentifier(), Version); !s) {
    log::Printf("vesk: registering the version of the update in Settings > Apps: {}",
                RedactSecrets(s.error()).Message());
  }
  return Ok();
}

}  // namespace vesk
