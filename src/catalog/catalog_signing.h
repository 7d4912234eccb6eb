#pragma once
// Signing a catalogue, and deciding whether a signed one may be used: the trusted public
// keys a line is given (--trust) and the verdict on a catalogue file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/signing_key.h"

namespace velkano {

// The catalogue's bytes with a signature trailer by pair after everything else; a
// signature it has already is replaced. Nothing, with the reason, when the bytes are no
// catalogue or the library cannot sign.
std::optional<std::vector<std::uint8_t>> SignCatalog(std::span<const std::uint8_t> bytes, const Ed25519KeyPair& pair,
                                                     std::string& reason);

// `catalog sign FILE --key NAME.key`: FILE signed and written whole over itself.
bool SignCatalogFile(const std::string& path, const std::string& keyPath, std::string& keyId, std::string& reason);

class TrustedKeys {
 public:
  // The public key file at path, or every *.pub directly inside the folder path. False
  // with the reason when a file is no public key, or the folder holds none.
  bool Add(const std::string& path, std::string& reason);
  void Add(const PublicKeyFile& key) { keys_.push_back(key); }
  bool Empty() const { return keys_.empty(); }

  // True when a trusted key's signature on the catalogue verifies. Otherwise false, with
  // why the catalogue may not be used with these keys in reason: "not signed", "signed by
  // key K, which is not trusted", "the signature does not match: the file was changed
  // after signing".
  bool Trusts(const PackCatalog& catalog, std::string& reason) const;

 private:
  std::vector<PublicKeyFile> keys_;
};

}  // namespace velkano
