// The bytes after a catalogue's images (a demo trailer, a signature trailer, anything)
// fed to the reader and to a site's trust: whatever they hold, the verdict is one of the
// four, the signed bytes lie inside the file, and signing the catalogue anew makes one
// the same key trusts. The seeds (corpus/fuzz_signature_trailer) are the tails of
// catalogues `velkano-cli catalog build` made from "43 5" signed by the key below.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/catalog_builder.h"
#include "catalog/catalog_signing.h"
#include "catalog/signing_key.h"

namespace {

using namespace velkano;

// A key for fuzzing only, never a site's.
constexpr std::string_view kFuzzKey =
    "velkano-catalogue-private-key ed25519 219b9d41f32dcbe2 "
    "1b3a9c8a3e4c1f1dcf5665b56b9a453422697ad82ddef8ffbd90f1ab1a6bea9b "
    "c143b2e00a8506acee03acd826bff1d6e7f95e3d76026068bd0b683ed9615606\n";

void Check(bool condition) {
  if (!condition) std::abort();
}

Ed25519KeyPair FuzzPair() {
  Ed25519KeyPair pair;
  std::string reason;
  Check(ParsePrivateKey(kFuzzKey, pair, reason));
  return pair;
}

// One entry (version 43, pack 5, its demonstration image), without the demo trailer.
std::vector<std::uint8_t> Images() {
  std::string reason;
  auto bytes = *BuildCatalog({{0x43, 5, "", 1}}, reason);
  bytes.resize(static_cast<std::size_t>(CatalogSize(1)));
  return bytes;
}

bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Ed25519KeyPair pair = FuzzPair();
  static const std::vector<std::uint8_t> images = Images();
  static const TrustedKeys trust = [] {
    TrustedKeys keys;
    keys.Add(PublicKeyFile{pair.publicKey, KeyIdOf(pair.publicKey)});
    return keys;
  }();

  std::vector<std::uint8_t> bytes = images;
  bytes.insert(bytes.end(), data, data + size);
  std::string fault;
  const bool sound = CatalogSound(bytes, fault);
  PackCatalog catalog;
  Check(catalog.Load(bytes) == sound && sound == fault.empty());
  if (!sound) return 0;

  const auto trailer = catalog.SignatureTrailer();
  std::string refusal;
  const bool trusted = trust.Trusts(catalog, refusal);
  Check(trusted == refusal.empty());
  if (trailer.empty()) {
    Check(!trusted && refusal == "not signed" && catalog.SigningKeyId().empty());
  } else {
    Check(trailer.size() == kSignatureTrailerSize && trailer.data() + trailer.size() == bytes.data() + bytes.size());
    Check(catalog.SignedBytes().size() == bytes.size() - kSignatureSize);
    Check(catalog.SigningKeyId().size() == 2 * kKeyIdSize);
    Check(trusted || StartsWith(refusal, "signed by key ") || StartsWith(refusal, "the signature does not match"));
  }

  std::string reason;
  const auto resigned = SignCatalog(bytes, pair, reason);
  Check(resigned && resigned->size() == bytes.size() - trailer.size() + kSignatureTrailerSize);
  PackCatalog again;
  std::string againRefusal;
  Check(again.Load(*resigned) && trust.Trusts(again, againRefusal));
  Check(again.Count() == catalog.Count() && again.IsDemo(0) == catalog.IsDemo(0));
  return 0;
}
