// The stand-in for per-user data protection: a libsodium secret box under a key
// file that only the user can read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <sodium.h>

#include "app/internal/config/secret.h"
#include "framework/base/files.h"
#include "framework/base/random.h"

namespace orvan::config {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;
static_assert(crypto_secretbox_KEYBYTES == 32);

vesk::Status InitSodium() {
  if (sodium_init() < 0) return vesk::Failf("secret: libsodium cannot start");
  return vesk::Ok();
}

vesk::Result<Key> ParseKey(const std::string& path, std::string_view bytes) {
  if (bytes.size() != crypto_secretbox_KEYBYTES) return vesk::Failf("secret: key file {} is damaged", path);
  Key key;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// Renames the key's path to "<path>.damaged-<hex>"; gone already is fine.
vesk::Status MoveKeyAside(const std::string& path, std::string_view what) {
  const std::string aside = fmt::format("{}.damaged-{}", path, vesk::RandomHex(4));
  if (::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT)
    return vesk::Fail(vesk::Error::FromErrno(errno, fmt::format("secret: move {} {} aside", what, path)));
  return vesk::Ok();
}

// A key of the wrong length opens nothing and never will; left in place it
// would fail every save that protects a session. It is moved aside, kept as a
// broken settings file is, so that a new key can be made. Another process may
// have replaced it meanwhile: only the bytes seen as damaged are moved.
vesk::Status SetAsideDamagedKey(const std::string& path, std::string_view damaged) {
  auto now = vesk::files::ReadFile(path);
  if (!now) return now.error().IsNotFound() ? vesk::Ok() : vesk::Wrapf(now.error(), "secret: read key");
  if (*now != damaged) return vesk::Ok();
  return MoveKeyAside(path, "the damaged key");
}

// A link at the key's path whose target is gone reads as no key, yet holds the
// name that the new key is linked to, so that no key could ever be made. It is
// moved aside as a damaged key is; a link that leads somewhere stays.
vesk::Status SetAsideKeyLinkToNothing(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return vesk::Ok();
  if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return vesk::Ok();
  return MoveKeyAside(path, "the key link");
}

// Reads the key, or makes one. A new key is written to a private temporary file
// and linked into place, so that two processes starting at once agree on one key
// and nobody ever reads a half-written file.
vesk::Result<Key> LoadOrCreateKey(const std::string& folder) {
  RETURN_IF_ERROR(InitSodium());
  const std::string path = folder + "/" + std::string(kSecretKeyFileName);
  auto existing = vesk::files::ReadFile(path);
  if (existing && existing->size() == crypto_secretbox_KEYBYTES) return ParseKey(path, *existing);
  if (existing) {
    RETURN_IF_ERROR(SetAsideDamagedKey(path, *existing));
  } else if (!existing.error().IsNotFound()) {
    return vesk::Wrapf(existing.error(), "secret: read key");
  } else {
    RETURN_IF_ERROR(SetAsideKeyLinkToNothing(path));
  }

  RETURN_IF_ERROR(vesk::files::MakeDirs(folder));
  Key key;
  crypto_secretbox_keygen(key.data());
  std::string temp = fmt::format("{}.new-{}", path, vesk::RandomHex(4));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return vesk::Fail(vesk::Error::FromErrno(errno, "secret: create " + temp));
  bool ok = ::fchmod(fd, 0600) == 0 &&
            ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  int err = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    return vesk::Fail(vesk::Error::FromErrno(err, "secret: write " + temp));
  }
  int rc = ::link(temp.c_str(), path.c_str());
  err = errno;
  ::unlink(temp.c_str());
  if (rc != 0 && err != EEXIST) return vesk::Fail(vesk::Error::FromErrno(err, "secret: create " + path));
  if (rc != 0) {
    ASSIGN_OR_RETURN(std::string bytes, vesk::files::ReadFile(path));
    sodium_memzero(key.data(), key.size());
    return ParseKey(path, bytes);
  }
  if (int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return key;
}

// Reads an existing key only: unprotecting never makes a key, since a new key
// could not open anything.
vesk::Result<Key> LoadKey(const std::string& folder) {
  RETURN_IF_ERROR(InitSodium());
  const std::string path = folder + "/" + std::string(kSecretKeyFileName);
  ASSIGN_OR_RETURN(std::string bytes, vesk::files::ReadFile(path));
  return ParseKey(path, bytes);
}

}  // namespace

std::string_view SecretBox::OwnMarker() { return kBoxMarker; }

SecretBox::~SecretBox() {
  if (key_) sodium_memzero(key_->data(), key_->size());
}

vesk::Result<std::string> SecretBox::Seal(std::string_view plain) {
  std::lock_guard lock(mu_);
  if (!key_) {
    ASSIGN_OR_RETURN(Key key, LoadOrCreateKey(folder_));
    key_ = key;
    sodium_memzero(key.data(), key.size());
  }
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, key_->data());
  return out;
}

vesk::Result<std::string> SecretBox::Open(std::string_view sealed) {
  std::lock_guard lock(mu_);
  if (!key_) {
    auto key = LoadKey(folder_);
    if (!key) return vesk::Wrapf(key.error(), "secret: no key to unprotect with");
    key_ = *key;
    sodium_memzero(key->data(), key->size());
  }
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return vesk::Failf(vesk::ErrorCode::kInvalidArgument, "secret: protected value is too short");
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  const size_t clen = sealed.size() - crypto_secretbox_NONCEBYTES;
  std::string plain(clen - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 clen, nonce, key_->data()) != 0)
    return vesk::Failf(vesk::ErrorCode::kPermissionDenied, "secret: protected value does not open with this key");
  return plain;
}

}  // namespace orvan::config
