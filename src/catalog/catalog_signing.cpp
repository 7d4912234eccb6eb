#include "catalog/catalog_signing.h"

#include <algorithm>

#include "catalog/catalog_file.h"
#include "platform/file_system.h"

namespace velkano {

namespace {

constexpr std::size_t kKeyIdOffset = sizeof kSignatureTrailerMagic + 1;

}  // namespace

std::optional<std::vector<std::uint8_t>> SignCatalog(std::span<const std::uint8_t> bytes, const Ed25519KeyPair& pair,
                                                     std::string& reason) {
  const CatalogTrailers trailers = ReadCatalogTrailers(bytes);
  if (!trailers.fault.empty()) {
    reason = trailers.fault;
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(trailers.signature.size()));
  out.insert(out.end(), std::begin(kSignatureTrailerMagic), std::end(kSignatureTrailerMagic));
  out.push_back(kSignatureKindEd25519);
  const KeyId id = KeyIdOf(pair.publicKey);
  out.insert(out.end(), id.begin(), id.end());
  Ed25519Signature signature{};
  if (!Ed25519Sign(pair, out, signature, reason)) return std::nullopt;
  out.insert(out.end(), signature.begin(), signature.end());
  return out;
}

bool SignCatalogFile(const std::string& path, const std::string& keyPath, std::string& keyId, std::string& reason) {
  Ed25519KeyPair pair;
  if (!ReadPrivateKeyFile(keyPath, pair, reason)) return false;
  std::vector<std::uint8_t> bytes;
  if (!ReadCatalogFile(path, bytes, reason)) {
    reason = "catalogue " + path + ": " + reason;
    return false;
  }
  const auto signed_ = SignCatalog(bytes, pair, reason);
  if (!signed_ || !WriteFileAtomically(path, *signed_, reason)) return false;
  keyId = KeyIdText(KeyIdOf(pair.publicKey));
  return true;
}

bool TrustedKeys::Add(const std::string& path, std::string& reason) {
  std::string error;
  const auto facts = InspectFile(path, error);
  if (facts && facts->kind == FileKind::Directory) {
    const auto files = FilesEndingIn(path, ".pub", error);
    if (!files) {
      reason = path + ": cannot read the folder: " + error;
      return false;
    }
    if (files->empty()) {
      reason = path + ": the folder holds no public key (*.pub)";
      return false;
    }
    for (const std::string& file : *files)
      if (!Add(file, reason)) return false;
    return true;
  }
  PublicKeyFile key;
  if (!ReadPublicKeyFile(path, key, reason)) return false;
  keys_.push_back(key);
  return true;
}

bool TrustedKeys::Trusts(const PackCatalog& catalog, std::string& reason) const {
  const auto trailer = catalog.SignatureTrailer();
  if (trailer.empty()) {
    reason = "not signed";
    return false;
  }
  const auto id = trailer.subspan(kKeyIdOffset, kKeyIdSize);
  const auto key = std::find_if(keys_.begin(), keys_.end(),
                                [&id](const PublicKeyFile& k) { return std::equal(id.begin(), id.end(), k.id.begin()); });
  if (key == keys_.end()) {
    reason = "signed by key " + catalog.SigningKeyId() + ", which is not trusted";
    return false;
  }
  Ed25519Signature signature{};
  std::copy_n(trailer.end() - static_cast<std::ptrdiff_t>(kSignatureSize), kSignatureSize, signature.begin());
  if (!Ed25519Verify(key->key, catalog.SignedBytes(), signature)) {
    reason = "the signature does not match: the file was changed after signing";
    return false;
  }
  return true;
}

}  // namespace velkano
