/*
 * Checks the signed text byte for byte, the parsing of public keys, the refusal of signatures made
 * for another purpose, and the search for a missing algorithm. Keys supplies a fresh key pair and
 * signs whatever text a test hands it, so good and bad signatures are both real ones. The tables
 * run through one loop each, and most cases start from kArchive with a single thing changed.
 */
#include "framework/internal/update/statement.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "framework/base/base64.h"

namespace vesk::update {
namespace {

// A key pair made for this run; nothing secret is committed.
struct Keys {
  PublicKey pub{};
  std::array<uint8_t, crypto_sign_SECRETKEYBYTES> sec{};
  // libsodium has to be initialised before the key pair is drawn, as that needs its random source.
  Keys() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pub.data(), sec.data());
  }
  std::string PubText() const { return Base64Encode(std::string_view(reinterpret_cast<const char*>(pub.data()), 32)); }
  std::string Sign(std::string_view msg) const {
    // A detached signature has a fixed size, so the buffer is made in full and no length is asked
    // back. The result is Base64 because Verify decodes its signature argument.
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), sec.data());
    return Base64Encode(sig);
  }
};

// The baseline file; its From is empty, as for any archive.
const File kArchive{"org.example.app", "archive", "windows-amd64", "1.4.0", ""};

TEST(Statement, ExactBytes) {
  // Only the first and last bytes are set, so the expected hex is "ab", then 60 zeros for the 30
  // bytes between, then "01". This shows both byte order and zero padding.
  Sha256Digest d{};
  d[0] = 0xab;
  d[31] = 0x01;
  EXPECT_EQ(kArchive.Statement(d),
            fmt::format("vesk-update-file-2\napp org.example.app\nkind archive\ntarget windows-amd64\nversion 1.4.0\n"
                        "from \nsha256 ab{}01\n",
                        std::string(60, '0')));
  // The blanks in "2 " and " 1" must survive, since trimming them would change the signed bytes.
  File delta{"a", "delta", "t", "2 ", " 1"};  // values go in untrimmed
  EXPECT_EQ(delta.Statement(d), fmt::format("vesk-update-file-2\napp a\nkind delta\ntarget t\nversion 2 \nfrom  1\n"
                                            "sha256 ab{}01\n",
                                            std::string(60, '0')));
}

TEST(ParsePublicKey, TrimsTheKeyAndChecksItsLength) {
  Keys k;
  struct Case {
    std::string text;
    bool ok;
  };
  // The 31 and 33 byte keys are valid Base64, so they get past decoding and fail on length alone.
  // The empty text decodes to no key of the right size either.
  const Case kCases[] = {
      {k.PubText(), true},
      {fmt::format(" {}", k.PubText()), true},
      {fmt::format("{}\n", k.PubText()), true},
      {Base64Encode(std::string(31, 'k')), false},
      {Base64Encode(std::string(33, 'k')), false},
      {"not base64!", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    auto key = ParsePublicKey(c.text);
    EXPECT_EQ(key.has_value(), c.ok) << c.text;
    if (key) {
      EXPECT_EQ(*key, k.pub);
    } else {
      EXPECT_EQ(key.error().Message(), "invalid update public key");
    }
  }
}

// Each refused case differs from the accepted one in a single respect: the content, the purpose
// signed, the key or the signature text.
TEST(VerifyFile, AcceptsOnlyTheSignedPurpose) {
  Keys k, other;
  const Sha256Digest digest = Sha256Sum("archive bytes");
  std::string good = k.Sign(kArchive.Statement(digest));
  // The baseline must pass first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(VerifyFile(k.pub, digest, good, kArchive));

  std::string flipped = "archive bytes";
  // Flipping one bit of one byte is enough to give another digest.
  flipped[3] ^= 1;
  // Each copy has one field changed below. The case signs the changed statement but verifies
  // against kArchive, so every field of the statement is shown to be bound by the signature.
  File as_delta = kArchive, other_app = kArchive, other_target = kArchive, other_version = kArchive,
       other_from = kArchive;
  as_delta.Kind = "delta";
  other_app.App = "org.example.other";
  other_target.Target = "linux-amd64";
  other_version.Version = "1.4.1";
  other_from.From = "1.3.0";
  // Another file that carries a valid signature of its own.
  const Sha256Digest swapped = Sha256Sum("other file");
  // The swapped file is acceptable with its own signature, so its refusal below comes from pairing
  // it with the signature of another digest.
  ASSERT_TRUE(VerifyFile(k.pub, swapped, k.Sign(kArchive.Statement(swapped)), kArchive));

  struct Case {
    const char* what;
    PublicKey key;
    Sha256Digest digest;
    std::string sig;
    File file;
  };
  // The blank and line feed cases hold a good signature that fails only because Verify does not
  // trim, unlike ParsePublicKey. The 63 byte one is valid Base64 but one byte short.
  const Case kCases[] = {
      {"one byte flipped", k.pub, Sha256Sum(flipped), good, kArchive},
      {"swapped file", k.pub, swapped, good, kArchive},
      {"signed as a delta", k.pub, digest, k.Sign(as_delta.Statement(digest)), kArchive},
      {"other app", k.pub, digest, k.Sign(other_app.Statement(digest)), kArchive},
      {"other target", k.pub, digest, k.Sign(other_target.Statement(digest)), kArchive},
      {"other version", k.pub, digest, k.Sign(other_version.Statement(digest)), kArchive},
      {"other from", k.pub, digest, k.Sign(other_from.Statement(digest)), kArchive},
      {"other key", other.pub, digest, good, kArchive},
      {"empty signature", k.pub, digest, "", kArchive},
      {"leading blank", k.pub, digest, fmt::format(" {}", good), kArchive},
      {"trailing line feed", k.pub, digest, fmt::format("{}\n", good), kArchive},
      {"short signature", k.pub, digest, Base64Encode(std::string(63, 's')), kArchive},
  };
  for (const auto& c : kCases) {
    auto st = VerifyFile(c.key, c.digest, c.sig, c.file);
    ASSERT_FALSE(st) << c.what;
    // The message is the same throughout because it describes the expected file, which is kArchive
    // in every case, and not what the signature was made for.
    EXPECT_EQ(st.error().Message(),
              "the update is not signed with the app's key as the archive of org.example.app 1.4.0 for windows-amd64")
        << c.what;
    EXPECT_EQ(st.error().Cause(), nullptr) << c.what;  // replaced, not wrapped
  }
}

TEST(VerifyFile, MessageWithoutApp) {
  Keys k;
  File f = kArchive;
  f.App = "";
  // The empty signature forces the failure, so only the wording is under test: without an app the
  // version stands alone, with no blank left before it.
  auto st = VerifyFile(k.pub, Sha256Sum("x"), "", f);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "the update is not signed with the app's key as the archive of 1.4.0 for windows-amd64");
  EXPECT_EQ(Verify(k.pub, "m", "").error().Message(), "the update is not signed with the app's key");
}

TEST(MissingSignature, Table) {
  const std::vector<Signature> kOnlySecond = {{"beta", "s"}};
  struct Case {
    const char* required;
    std::vector<Signature> sigs;
    const char* want;
  };
  // Names are matched with case, so "Beta" is missing although "beta" is there. In "beta:x,gamma"
  // the suffix is dropped, "beta" is found and the search goes on to "gamma".
  const Case kCases[] = {
      {"alpha:level5,beta", kOnlySecond, "alpha"},
      {"", kOnlySecond, ""},
      {"", {}, ""},
      {"beta", kOnlySecond, ""},
      {"Beta", kOnlySecond, "Beta"},
      {"beta:x,gamma", kOnlySecond, "gamma"},
      {"beta,", kOnlySecond, ""},  // an empty item names the empty algorithm
  };
  for (const auto& c : kCases) EXPECT_EQ(MissingSignature(c.required, c.sigs), c.want) << c.required;
}

}  // namespace
}  // namespace vesk::update
