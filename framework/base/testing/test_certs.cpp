/*
 * Builds a throwaway CA and a loopback server certificate in memory, turns them into PEM text and
 * writes the CA's to a file for clients that want a path. Make() does the work in order: the CA
 * first, because the server certificate takes its issuer name, key identifier and signature from
 * it. Function-local statics in TestCertificates() run Make() once and keep the result, together
 * with the folder, until the process ends.
 */
#include "framework/base/testing/test_certs.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace vesk::testing {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

[[noreturn]] void Throw(const std::string& what) {
  // ERR_get_error takes the oldest entry off this thread's queue, which is usually the root cause;
  // 0 means OpenSSL recorded nothing, and the message then ends after |what|.
  unsigned long code = ERR_get_error();
  char buf[256] = {};
  if (code != 0) ERR_error_string_n(code, buf, sizeof buf);
  throw std::runtime_error("test certificates: " + what + (code != 0 ? std::string(": ") + buf : ""));
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) Throw("generate key");
  return key;
}

// The context lets symbolic values be worked out: "hash" is computed from |cert|'s public key and
// "keyid" is copied from |issuer|'s subject key identifier. So |cert| must already have its key,
// and the issuer that extension.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) Throw("extension " + std::string(value));
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// The result is unsigned and has no issuer: the caller sets the issuer and the extensions, then
// signs.
CertPtr NewCert(EVP_PKEY* key, const char* common_name) {
  CertPtr cert(X509_new());
  if (!cert) Throw("new certificate");
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial within 127 bits: a first byte of 0xff becomes 0x7f, and
  // the DER integer needs no 17th byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Valid from an hour ago so clock skew between steps never matters.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vesk tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  return cert;
}

std::string CertPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // |data| points into the BIO's own memory, so it is copied out before BIO_free.
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::string KeyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // With no cipher the key is written unencrypted, so a server can load it without a passphrase.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// Removes the temporary folder when the process ends normally.
struct TempDir {
  std::string path;
  ~TempDir() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

TestCertificateSet Make(TempDir* dir) {
  TestCertificateSet set;
  KeyPtr ca_key = NewKey();
  CertPtr ca = NewCert(ca_key.get(), "Vesk Test CA");
  // Subject and issuer are the same, which makes the CA self-signed.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  AddExt(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExt(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExt(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // Signing comes last, since the signature covers the names and extensions set above.
  if (X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) Throw("sign CA");

  KeyPtr key = NewKey();
  CertPtr cert = NewCert(key.get(), "127.0.0.1");
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
  AddExt(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExt(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddExt(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  // Clients match the address they dial against these entries; "IP:::1" is "IP:" followed by the
  // IPv6 address ::1.
  AddExt(cert.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
  AddExt(cert.get(), ca.get(), NID_authority_key_identifier, "keyid");
  if (X509_sign(cert.get(), ca_key.get(), EVP_sha256()) == 0) Throw("sign server certificate");

  set.ca_pem = CertPem(ca.get());
  set.server_cert_pem = CertPem(cert.get());
  set.server_key_pem = KeyPem(key.get());

  std::string base = std::filesystem::temp_directory_path().string() + "/vesk-test-ca-XXXXXX";
  if (mkdtemp(base.data()) == nullptr) throw std::runtime_error("test certificates: mkdtemp failed");
  dir->path = base;
  set.ca_file = base + "/ca.pem";
  FILE* f = std::fopen(set.ca_file.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("test certificates: cannot write " + set.ca_file);
  std::fwrite(set.ca_pem.data(), 1, set.ca_pem.size(), f);
  std::fclose(f);
  return set;
}

}  // namespace

const TestCertificateSet& TestCertificates() {
  // Declared before |set| because Make() records the folder in it.
  static TempDir dir;
  static const TestCertificateSet set = Make(&dir);
  return set;
}

}  // namespace vesk::testing
