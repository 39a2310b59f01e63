// A certificate authority and a server certificate for loopback TLS tests, made
// fresh in each test process with OpenSSL (never stored in the repository).
//
// THREAD-SAFETY: TestCertificates() may be called from any thread; the value is
// made once and never changes.
#ifndef FRAMEWORK_BASE_TESTING_TEST_CERTS_H_
#define FRAMEWORK_BASE_TESTING_TEST_CERTS_H_

#include <string>

namespace vesk::testing {

struct TestCertificateSet {
  std::string ca_pem;           // the CA's certificate
  std::string server_cert_pem;  // for 127.0.0.1, ::1 and localhost, signed by the CA
  std::string server_key_pem;
  // A file holding ca_pem, in a temporary folder removed when the process exits;
  // hand it to a client as its extra trusted CA.
  std::string ca_file;
};

// Throws std::runtime_error when OpenSSL or the temporary folder fail.
const TestCertificateSet& TestCertificates();

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_TEST_CERTS_H_
