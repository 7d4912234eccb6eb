// Signed catalogues in the core: the signature trailer read (and refused when damaged),
// signing, the trust verdict, and key files, each over a small catalogue built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "catalog/catalog.h"
#include "catalog/catalog_builder.h"
#include "catalog/catalog_signing.h"
#include "catalog/signing_key.h"
#include "support/scratch_folder.h"
#include "shared/sha256.h"

namespace velkano {
namespace {

using Bytes = std::vector<std::uint8_t>;

Ed25519KeyPair NewPair() {
  Ed25519KeyPair pair;
  std::string error;
  EXPECT_TRUE(Ed25519Generate(pair, error)) << error;
  return pair;
}

// Two entries, both demonstration images: index, images and a demo trailer.
Bytes Unsigned() {
  std::string reason;
  return *BuildCatalog({{0x43, 5, "", 1}, {0x10, 1, "", 2}}, reason);
}

Bytes Signed(const Bytes& bytes, const Ed25519KeyPair& pair) {
  std::string reason;
  auto out = SignCatalog(bytes, pair, reason);
  EXPECT_TRUE(out) << reason;
  return out ? *out : Bytes();
}

TrustedKeys Trusting(const Ed25519KeyPair& pair, const test::ScratchFolder& folder, const std::string& name) {
  TrustedKeys keys;
  std::string reason;
  EXPECT_TRUE(keys.Add(folder.Write(name, PublicKeyText(pair.publicKey)), reason)) << reason;
  return keys;
}

class SignedCatalog : public ::testing::Test {
 protected:
  test::ScratchFolder folder;
  Ed25519KeyPair site = NewPair(), other = NewPair();
  Bytes plain = Unsigned();
  Bytes signedBytes = Signed(plain, site);
  std::size_t trailerAt = plain.size();
  std::string siteId = KeyIdText(KeyIdOf(site.publicKey));
};

TEST_F(SignedCatalog, TheSignatureTrailerFollowsTheUnsignedBytesUntouched) {
  ASSERT_EQ(signedBytes.size(), plain.size() + kSignatureTrailerSize);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), signedBytes.begin()));
  EXPECT_EQ(plain.size(), CatalogSizeWithTrailer(2));  // an unsigned catalogue is as it always was
  PackCatalog catalog;
  ASSERT_TRUE(catalog.Load(signedBytes));
  EXPECT_EQ(catalog.SigningKeyId(), siteId);
  EXPECT_TRUE(catalog.IsDemo(0) && catalog.IsDemo(1));  // the demo trailer read before the signature
  EXPECT_EQ(catalog.Sha256(), Sha256Hex(signedBytes));
  ASSERT_TRUE(catalog.Load(plain));
  EXPECT_EQ(catalog.SigningKeyId(), "");
}

TEST_F(SignedCatalog, SigningAgainReplacesTheSignature) {
  const Bytes resigned = Signed(signedBytes, other);
  ASSERT_EQ(resigned.size(), signedBytes.size());
  PackCatalog catalog;
  ASSERT_TRUE(catalog.Load(resigned));
  EXPECT_EQ(catalog.SigningKeyId(), KeyIdText(KeyIdOf(other.publicKey)));
  std::string reason;
  EXPECT_TRUE(Trusting(other, folder, "other.pub").Trusts(catalog, reason)) << reason;
}

// Each case changes the signed file and says what the reader and a site's trust make of it.
struct TrailerCase {
  const char* name;
  std::function<void(Bytes&, std::size_t trailerAt)> change;
  const char* fault;    // CatalogSound's reason contains this; "" a sound catalogue
  const char* refusal;  // the site key's reason for not trusting it contains this; "" trusted
};

const TrailerCase kTrailerCases[] = {
    {"untouched", [](Bytes&, std::size_t) {}, "", ""},
    {"index", [](Bytes& b, std::size_t) { b[4] ^= 1; }, "", "the signature does not match: the file was changed"},
    {"image", [](Bytes& b, std::size_t) { b[8 + 70000] ^= 0x80; }, "", "the signature does not match"},
    {"demo mark", [](Bytes& b, std::size_t at) { b[at - 1] ^= 1; }, "", "the signature does not match"},
    {"key id", [](Bytes& b, std::size_t at) { b[at + 5] ^= 1; }, "", ", which is not trusted"},
    {"signature", [](Bytes& b, std::size_t) { b.back() ^= 1; }, "", "the signature does not match"},
    {"kind", [](Bytes& b, std::size_t at) { b[at + 4] = 2; }, "of kind 2, which this program does not know", ""},
    {"truncated", [](Bytes& b, std::size_t) { b.resize(b.size() - 1); }, "the signature trailer is cut short: 76 of its 77", ""},
    {"magic alone", [](Bytes& b, std::size_t at) { b.resize(at + 4); }, "the signature trailer is cut short: 4 of its 77", ""},
    {"two signatures", [](Bytes& b, std::size_t at) { b.insert(b.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.end()); },
     "it is signed twice", ""},
    {"bytes after", [](Bytes& b, std::size_t) { b.push_back(0); }, "1 bytes follow the signature trailer", ""},
    {"no demo trailer before it", [](Bytes& b, std::size_t at) { b.erase(b.begin() + static_cast<std::ptrdiff_t>(at) - 6, b.begin() + static_cast<std::ptrdiff_t>(at)); },
     "", "the signature does not match"},
};

TEST_F(SignedCatalog, TheReaderAndTheTrustTakeEachChangeAsTheyShould) {
  const TrustedKeys trust = Trusting(site, folder, "site.pub");
  for (const TrailerCase& c : kTrailerCases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = signedBytes;
    c.change(bytes, trailerAt);
    std::string fault;
    const bool sound = CatalogSound(bytes, fault);
    PackCatalog catalog;
    if (*c.fault != '\0') {
      EXPECT_FALSE(sound);
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
      EXPECT_FALSE(catalog.Load(bytes));
      continue;
    }
    ASSERT_TRUE(sound) << fault;
    ASSERT_TRUE(catalog.Load(bytes));
    std::string refusal;
    const bool trusted = trust.Trusts(catalog, refusal);
    if (*c.refusal == '\0') {
      EXPECT_TRUE(trusted) << refusal;
    } else {
      EXPECT_FALSE(trusted);
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
  }
}

TEST_F(SignedCatalog, TrustNamesTheReasonForEachRefusal) {
  PackCatalog unsignedCatalog, signedCatalog;
  ASSERT_TRUE(unsignedCatalog.Load(plain));
  ASSERT_TRUE(signedCatalog.Load(signedBytes));
  std::string reason;
  EXPECT_FALSE(Trusting(site, folder, "site.pub").Trusts(unsignedCatalog, reason));
  EXPECT_EQ(reason, "not signed");
  EXPECT_FALSE(Trusting(other, folder, "other.pub").Trusts(signedCatalog, reason));
  EXPECT_EQ(reason, "signed by key " + siteId + ", which is not trusted");
}

TEST_F(SignedCatalog, AFolderOfKeysTrustsEachAndOneWithoutKeysIsRefused) {
  test::ScratchFolder keys;
  keys.Write("a.pub", PublicKeyText(other.publicKey));
  keys.Write("b.pub", PublicKeyText(site.publicKey));
  keys.Write("notes.txt", "not a key, not read\n");
  TrustedKeys trust;
  std::string reason;
  ASSERT_TRUE(trust.Add(keys.Path(""), reason)) << reason;
  PackCatalog catalog;
  ASSERT_TRUE(catalog.Load(signedBytes));
  EXPECT_TRUE(trust.Trusts(catalog, reason)) << reason;

  test::ScratchFolder empty;
  TrustedKeys none;
  EXPECT_FALSE(none.Add(empty.Path(""), reason));
  EXPECT_NE(reason.find("holds no public key (*.pub)"), std::string::npos) << reason;
}

TEST(SigningKeyFiles, EachKindIsReadOnlyAsItselfAndAChangedFileIsNoKey) {
  const Ed25519KeyPair pair = NewPair();
  const std::string publicText = PublicKeyText(pair.publicKey), privateText = PrivateKeyText(pair);
  PublicKeyFile publicKey;
  Ed25519KeyPair privateKey;
  std::string reason;
  EXPECT_TRUE(ParsePublicKey(publicText, publicKey, reason)) << reason;
  EXPECT_EQ(publicKey.key, pair.publicKey);
  EXPECT_TRUE(ParsePrivateKey(privateText, privateKey, reason)) << reason;
  EXPECT_EQ(privateKey.seed, pair.seed);
  const std::string crlf = publicText.substr(0, publicText.size() - 1) + "\r\n";  // a line from Windows
  EXPECT_TRUE(ParsePublicKey(crlf, publicKey, reason)) << reason;

  // One hexadecimal digit changed at offset of the text, to another digit.
  const auto changed = [](std::string text, std::size_t offset) {
    text[offset] = text[offset] == '0' ? '1' : '0';
    return text;
  };
  const std::string changedKey = changed(publicText, publicText.size() - 2);
  const std::size_t seedAt = privateText.find(' ', privateText.find(' ', privateText.find(' ') + 1) + 1) + 1;
  const struct {
    const char* name;
    std::string text;
    bool asPublic;
    const char* reason;
  } cases[] = {
      {"private as public", privateText, true, "it is a private key"},
      {"public as private", publicText, false, "it is a public key; signing needs the private key"},
      {"empty", "", true, "it is not a catalogue public key"},
      {"another format", "ssh-ed25519 AAAA me@host\n", true, "it is not a catalogue public key"},
      {"short key", publicText.substr(0, publicText.size() - 3) + "\n", true, "not hexadecimal of the right length"},
      {"changed key", changedKey, true, "its key id does not match its key"},
      {"two lines", publicText + publicText, true, "it is not a catalogue public key"},
      {"private, changed seed", changed(privateText, seedAt), false, "do not belong together"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reason.clear();
    const bool read = c.asPublic ? ParsePublicKey(c.text, publicKey, reason) : ParsePrivateKey(c.text, privateKey, reason);
    EXPECT_FALSE(read);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

TEST(SigningKeyFiles, KeygenWritesAPairOnceAndNeverOverwrites) {
  test::ScratchFolder folder;
  std::string id, reason;
  ASSERT_TRUE(MakeKeyFiles(folder.Path("site"), id, reason)) << reason;
  PublicKeyFile publicKey;
  Ed25519KeyPair pair;
  ASSERT_TRUE(ReadPublicKeyFile(folder.Path("site.pub"), publicKey, reason)) << reason;
  ASSERT_TRUE(ReadPrivateKeyFile(folder.Path("site.key"), pair, reason)) << reason;
  EXPECT_EQ(KeyIdText(publicKey.id), id);
  EXPECT_EQ(pair.publicKey, publicKey.key);
  const Bytes before = folder.Read("site.key");
  EXPECT_FALSE(MakeKeyFiles(folder.Path("site"), id, reason));
  EXPECT_NE(reason.find("is there already; a key is never overwritten"), std::string::npos) << reason;
  EXPECT_EQ(folder.Read("site.key"), before);
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(folder.Path("site.key")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

}  // namespace
}  // namespace velkano
