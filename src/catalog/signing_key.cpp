#include "catalog/signing_key.h"

#include <algorithm>
#include <vector>

#include "platform/file_system.h"
#include "shared/sha256.h"

namespace velkano {

namespace {

constexpr std::string_view kPublicWord = "velkano-catalogue-key";
constexpr std::string_view kPrivateWord = "velkano-catalogue-private-key";
constexpr std::string_view kKind = "ed25519";
// A key file is one short line; anything much longer is not one.
constexpr std::uint64_t kMaxKeyFileBytes = 4096;

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <std::size_t N>
bool FromHex(std::string_view text, std::array<std::uint8_t, N>& out) {
  if (text.size() != 2 * N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

// The words of the file's one line (a final line break, CR LF too, allowed).
std::vector<std::string_view> Words(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const auto end = text.find(' ');
    words.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return words;
}

// What kind of file the first word says it is, for a message about the wrong kind.
bool Says(const std::vector<std::string_view>& words, std::string_view word) {
  return !words.empty() && words.front() == word;
}

bool ReadKeyText(const std::string& path, std::string& text, std::string& reason) {
  std::string error;
  const auto facts = InspectFile(path, error);
  if (!facts) {
    reason = path + ": cannot read it: " + (error.empty() ? std::string("there is no such file") : error);
    return false;
  }
  if (facts->kind != FileKind::Regular) {
    reason = path + ": it is " + FileKindText(facts->kind) + ", not a key file";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  if (!ReadRegularFile(path, kMaxKeyFileBytes, bytes, error)) {
    reason = path + ": cannot read it: " + error;
    return false;
  }
  text.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

KeyId KeyIdOf(const Ed25519PublicKey& publicKey) {
  const Sha256Digest digest = Sha256(publicKey);
  KeyId id{};
  std::copy_n(digest.begin(), id.size(), id.begin());
  return id;
}

std::string KeyIdText(std::span<const std::uint8_t> id) { return Hex(id); }

std::string PublicKeyText(const Ed25519PublicKey& publicKey) {
  return std::string(kPublicWord) + " " + std::string(kKind) + " " + Hex(KeyIdOf(publicKey)) + " " + Hex(publicKey) +
         "\n";
}

std::string PrivateKeyText(const Ed25519KeyPair& pair) {
  return std::string(kPrivateWord) + " " + std::string(kKind) + " " + Hex(KeyIdOf(pair.publicKey)) + " " +
         Hex(pair.seed) + " " + Hex(pair.publicKey) + "\n";
}

bool ParsePublicKey(std::string_view text, PublicKeyFile& key, std::string& reason) {
  const auto words = Words(text);
  if (Says(words, kPrivateWord)) {
    reason = "it is a private key; give the public key (the .pub file made with it), and keep this one off the lines";
    return false;
  }
  if (!Says(words, kPublicWord) || words.size() != 4 || words[1] != kKind) {
    reason = "it is not a catalogue public key (one line: " + std::string(kPublicWord) + " " + std::string(kKind) +
             " KEYID KEY)";
    return false;
  }
  if (!FromHex(words[2], key.id) || !FromHex(words[3], key.key)) {
    reason = "its key id or key is not hexadecimal of the right length";
    return false;
  }
  if (KeyIdOf(key.key) != key.id) {
    reason = "its key id does not match its key (the file was changed)";
    return false;
  }
  return true;
}

bool ParsePrivateKey(std::string_view text, Ed25519KeyPair& pair, std::string& reason) {
  const auto words = Words(text);
  if (Says(words, kPublicWord)) {
    reason = "it is a public key; signing needs the private key (the .key file made with it)";
    return false;
  }
  KeyId id{};
  if (!Says(words, kPrivateWord) || words.size() != 5 || words[1] != kKind) {
    reason = "it is not a catalogue private key (one line: " + std::string(kPrivateWord) + " " + std::string(kKind) +
             " KEYID SEED KEY)";
    return false;
  }
  if (!FromHex(words[2], id) || !FromHex(words[3], pair.seed) || !FromHex(words[4], pair.publicKey)) {
    reason = "its key id or keys are not hexadecimal of the right length";
    return false;
  }
  // The halves must belong together: a signature by them is one their public half verifies.
  constexpr std::array<std::uint8_t, 13> kProbe{'v', 'e', 'l', 'k', 'a', 'n', 'o', ' ', 'p', 'r', 'o', 'b', 'e'};
  Ed25519Signature probe{};
  std::string error;
  if (KeyIdOf(pair.publicKey) != id || !Ed25519Sign(pair, kProbe, probe, error) ||
      !Ed25519Verify(pair.publicKey, kProbe, probe)) {
    reason = "its key id, private and public key do not belong together (the file was changed)";
    return false;
  }
  return true;
}

bool ReadPublicKeyFile(const std::string& path, PublicKeyFile& key, std::string& reason) {
  std::string text;
  if (!ReadKeyText(path, text, reason)) return false;
  if (ParsePublicKey(text, key, reason)) return true;
  reason = path + ": " + reason;
  return false;
}

bool ReadPrivateKeyFile(const std::string& path, Ed25519KeyPair& pair, std::string& reason) {
  std::string text;
  if (!ReadKeyText(path, text, reason)) return false;
  if (ParsePrivateKey(text, pair, reason)) return true;
  reason = path + ": " + reason;
  return false;
}

bool MakeKeyFiles(const std::string& name, std::string& id, std::string& reason) {
  const std::string privatePath = name + ".key", publicPath = name + ".pub";
  for (const std::string& path : {privatePath, publicPath}) {
    std::string error;
    if (InspectFile(path, error) || !error.empty()) {
      reason = path + " is there already; a key is never overwritten (choose another NAME)";
      return false;
    }
  }
  Ed25519KeyPair pair;
  if (!Ed25519Generate(pair, reason)) return false;
  const std::string privateText = PrivateKeyText(pair), publicText = PublicKeyText(pair.publicKey);
  const auto bytes = [](const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  if (!CreateNewFile(privatePath, bytes(privateText), true, reason)) return false;
  if (!CreateNewFile(publicPath, bytes(publicText), false, reason)) {
    RemoveFile(privatePath);  // never half a pair
    return false;
  }
  id = KeyIdText(KeyIdOf(pair.publicKey));
  return true;
}

}  // namespace velkano
