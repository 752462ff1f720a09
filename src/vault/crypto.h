#pragma once

// Key derivation, the two blob formats (passphrase blob, key blob), the passphrase fingerprint and
// the vault key. Stateless functions, safe to call from any thread at once. Every salt, nonce and
// key comes from OpenSSL's RAND_bytes; if that ever fails the process stops (std::abort) rather
// than writing a blob under predictable bytes.
//
// Passphrase blob: Base64(salt[16] | nonce[12] | ciphertext[n] | tag[16]), key derived by
// derive_key. Key blob:        Base64(nonce[12] | ciphertext[n] | tag[16]) under the 32-byte vault
// key. AES-256-GCM, no associated data, in both.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vault/errors.h"

namespace tarnwick {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

// Argon2id parameters of every passphrase blob and of nothing else.
inline constexpr std::uint32_t kArgon2MemoryKiB = 19456;
inline constexpr std::uint32_t kArgon2Passes = 2;
inline constexpr std::uint32_t kArgon2Lanes = 1;
inline constexpr std::uint32_t kArgon2OutputSize = 32;

// Hashed in front of the passphrase for its fingerprint. It can NEVER change once vaults exist:
// every stored `passphrase_fingerprint` would stop matching and no changing operation would find
// its user.
inline constexpr std::string_view kFingerprintPrefix = "tarnwick-passphrase-print1:";
static_assert(kFingerprintPrefix.size() == 27);

using Key = std::array<std::uint8_t, kKeySize>;
using Salt = std::array<std::uint8_t, kSaltSize>;

// Owns a derived key and its salt; the key bytes are wiped when it goes.
struct DerivedKey {
  Key key{};
  Salt salt{};

  DerivedKey() = default;
  DerivedKey(const DerivedKey&) = default;
  DerivedKey& operator=(const DerivedKey&) = default;
  ~DerivedKey();
};

// Argon2id(passphrase, salt) with the parameters above, then SHA-256 of its 32 output bytes.
// Without a salt a fresh one is drawn. Each call is one full derivation (and counts in
// key_derivation_count).
std::expected<DerivedKey, CryptoError> derive_key(std::string_view passphrase,
                                                  std::optional<Salt> salt = std::nullopt);

std::expected<std::string, CryptoError> encrypt_with_passphrase(std::string_view plaintext,
                                                                std::string_view passphrase);
// Every way a blob fails to open is CryptoError::decryption(); a failed derivation is passed on.
std::expected<std::string, CryptoError> decrypt_with_passphrase(std::string_view blob,
                                                                std::string_view passphrase);

std::expected<std::string, CryptoError> encrypt_with_key(std::string_view plaintext,
                                                         const Key& key);
std::expected<std::string, CryptoError> decrypt_with_key(std::string_view blob, const Key& key);

// The key blob made and opened inside one buffer, for texts as large as a whole document entry:
// no second copy of the text is held at any point. seal_with_key_in_place takes a buffer holding
// kNonceSize bytes of any value followed by the plaintext and leaves in it the key blob's text,
// byte for byte what encrypt_with_key gives for that nonce; reserve about 4/3 of its size first
// and no reallocation is needed. open_with_key_in_place takes the blob's text and answers the
// plaintext as a view of the same buffer's first bytes; it refuses exactly what decrypt_with_key
// refuses (the buffer's content is then unspecified, and wiped where it held opened bytes).
std::expected<void, CryptoError> seal_with_key_in_place(std::string& buffer, const Key& key);
std::expected<std::string_view, CryptoError> open_with_key_in_place(std::string& blob,
                                                                    const Key& key);

// The 24-character Base64 text of the first 16 bytes of SHA-256(kFingerprintPrefix | passphrase).
std::string compute_fingerprint(std::string_view passphrase);

// A new vault key: the Base64 text (44 characters) of 32 random bytes.
std::string generate_vault_key();

// The manifest's `vault_key` text as key bytes: nothing unless it is canonical Base64 of exactly 32
// bytes.
std::optional<Key> decode_vault_key(std::string_view text);

// Key derivations run by this process so far (every derive_key call, successful or not).
std::uint64_t key_derivation_count();

// Fills the buffer from the OS random source; aborts the process when the source fails.
void random_bytes(std::uint8_t* out, std::size_t size);

namespace detail {
using Nonce = std::array<std::uint8_t, kNonceSize>;
// The bare AES-256-GCM step of both blob formats (no associated data), open to known-answer tests:
// gcm_seal gives ciphertext | tag; gcm_open takes ciphertext | tag and checks the tag only (the
// blob functions add the UTF-8 rule).
std::expected<std::string, CryptoError> gcm_seal(std::string_view plaintext, const Key& key,
                                                 const Nonce& nonce);
std::expected<std::string, CryptoError> gcm_open(std::string_view sealed, const Key& key,
                                                 const Nonce& nonce);
}  // namespace detail

}  // namespace tarnwick
