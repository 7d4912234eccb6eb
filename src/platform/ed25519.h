#pragma once
// Ed25519 signatures, from a library made for them (libgcrypt on every platform): new
// keys, signing and verifying. Nothing here is the project's own cryptography.
// A message of any size is signed through its SHA-512 digest (the library's): the
// signature is Ed25519's over those 64 bytes, as the library takes no message over 64 KB.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace velkano {

using Ed25519Seed = std::array<std::uint8_t, 32>;       // the private key
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

struct Ed25519KeyPair {
  Ed25519Seed seed{};
  Ed25519PublicKey publicKey{};
};

// A new key pair from the library's strong random source; false with the reason.
bool Ed25519Generate(Ed25519KeyPair& pair, std::string& error);

// The signature of message by the pair; false with the reason (the library refused the key).
bool Ed25519Sign(const Ed25519KeyPair& pair, std::span<const std::uint8_t> message, Ed25519Signature& signature,
                 std::string& error);

// True when signature is publicKey's over message.
bool Ed25519Verify(const Ed25519PublicKey& publicKey, std::span<const std::uint8_t> message,
                   const Ed25519Signature& signature);

}  // namespace velkano
