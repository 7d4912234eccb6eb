#pragma once
// A site's catalogue keys as files. NAME.key, the private key, never leaves the desk that
// signs; NAME.pub, the public key, goes to every line PC. Each is one line of text:
//   velkano-catalogue-key ed25519 KEYID PUBLIC
//   velkano-catalogue-private-key ed25519 KEYID SEED PUBLIC
// KEYID is the key's id (16 hexadecimal digits, the first 8 bytes of the SHA-256 of the
// public key), PUBLIC and SEED the 32-byte Ed25519 keys in hexadecimal.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "catalog/catalog_layout.h"
#include "platform/ed25519.h"

namespace velkano {

using KeyId = std::array<std::uint8_t, kKeyIdSize>;

KeyId KeyIdOf(const Ed25519PublicKey& publicKey);
// The id in lower-case hexadecimal, as files, messages and records name a key.
std::string KeyIdText(std::span<const std::uint8_t> id);

struct PublicKeyFile {
  Ed25519PublicKey key{};
  KeyId id{};
};

// The two lines a key pair is written as.
std::string PublicKeyText(const Ed25519PublicKey& publicKey);
std::string PrivateKeyText(const Ed25519KeyPair& pair);

// A key file's text read: false with the reason when it is no such key (a public key
// where a private one is wanted, and the other way round, are named as such).
bool ParsePublicKey(std::string_view text, PublicKeyFile& key, std::string& reason);
bool ParsePrivateKey(std::string_view text, Ed25519KeyPair& pair, std::string& reason);

// The key file at path read and parsed; false with "<path>: <reason>" when it cannot be
// read or is no such key.
bool ReadPublicKeyFile(const std::string& path, PublicKeyFile& key, std::string& reason);
bool ReadPrivateKeyFile(const std::string& path, Ed25519KeyPair& pair, std::string& reason);

// `catalog keygen -o NAME`: a new pair as NAME.key (owner-only) and NAME.pub. Neither is
// written when either is there already. False with the reason; the key's id in id.
bool MakeKeyFiles(const std::string& name, std::string& id, std::string& reason);

}  // namespace velkano
