/*
 * Establishes and uses a symmetric key shared with the page. issue makes a P-256 key pair and
 * hands out its public point behind a four-byte id. agree consumes that ticket with the peer's
 * point, derives the ECDH secret and hashes it with SHA-256 into a BridgeKey. open_bridge_request
 * and seal_bridge_reply then use that key with AES-256-GCM. Private keys wait in held_ until they
 * are agreed on or freed from the front of the map once kKept are held.
 */
#include "shell/bridge_cipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace tarnwick {
namespace {

// The cipher's update in steps an int can count, so that a reply of gigabytes goes through whole.
bool update_all(EVP_CIPHER_CTX* ctx, bool encrypt, std::uint8_t* out, const std::uint8_t* in,
                std::size_t size) {
  // Steps of 2^30 bytes fit an int, so 3 GiB takes three calls. Requiring each call to write
  // exactly what it took keeps `done` a valid offset into both buffers.
  constexpr std::size_t kStep = std::size_t{1} << 30;
  for (std::size_t done = 0; done < size;) {
    const int step = static_cast<int>(std::min(kStep, size - done));
    int n = 0;
    const int ok = encrypt ? EVP_EncryptUpdate(ctx, out + done, &n, in + done, step)
                           : EVP_DecryptUpdate(ctx, out + done, &n, in + done, step);
    if (ok != 1 || n != step) return false;
    done += static_cast<std::size_t>(step);
  }
  return true;
}

}  // namespace

struct BridgeTickets::Held {
  EVP_PKEY* key = nullptr;
  ~Held() { EVP_PKEY_free(key); }  // OpenSSL clears a private key's number as it frees it
};

BridgeKey::~BridgeKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

BridgeTickets::~BridgeTickets() {
  for (auto& [id, held] : held_) delete held;
}

std::vector<std::uint8_t> BridgeTickets::issue() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (key == nullptr) return {};
  // The ticket is the id in four little-endian bytes, followed by the encoded public point, which
  // must fill the remaining bytes exactly.
  std::vector<std::uint8_t> wire(kBridgeTicketBytes);
  std::size_t size = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, wire.data() + 4,
                                      wire.size() - 4, &size) != 1 ||
      size != wire.size() - 4) {
    EVP_PKEY_free(key);
    return {};
  }
  const std::uint32_t id = next_id_++;
  for (int i = 0; i < 4; ++i) wire[i] = static_cast<std::uint8_t>(id >> (8 * i));
  // Entries are freed from the front of held_ until there is room, so no more than kKept private
  // keys wait at once.
  while (held_.size() >= kKept) {
    delete held_.begin()->second;
    held_.erase(held_.begin());
  }
  held_[id] = new Held{key};
  return wire;
}

namespace {

EVP_PKEY* peer_key(std::span<const std::uint8_t> point) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  if (ctx == nullptr) return nullptr;
  char group[] = "P-256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                        const_cast<std::uint8_t*>(point.data()), point.size()),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    key = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  return key;
}

}  // namespace

std::unique_ptr<BridgeKey> BridgeTickets::agree(std::uint32_t id,
                                                std::span<const std::uint8_t> peer_public) {
  auto it = held_.find(id);
  if (it == held_.end()) return nullptr;
  // The ticket leaves held_ before the peer point is checked, so even a failed agreement uses it
  // up; the unique_ptr frees the private key on every return.
  std::unique_ptr<Held> mine(it->second);
  held_.erase(it);
  EVP_PKEY* peer = peer_key(peer_public);
  if (peer == nullptr) return nullptr;

  std::unique_ptr<BridgeKey> out;
  unsigned char secret[32];
  std::size_t size = sizeof secret;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(mine->key, nullptr);
  // The derivation must yield exactly 32 bytes. The shared secret goes through SHA-256 to form the
  // key and is wiped whatever the outcome.
  if (ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 &&
      EVP_PKEY_derive_set_peer(ctx, peer) == 1 && EVP_PKEY_derive(ctx, secret, &size) == 1 &&
      size == sizeof secret) {
    out = std::make_unique<BridgeKey>();
    SHA256(secret, sizeof secret, out->bytes.data());
  }
  OPENSSL_cleanse(secret, sizeof secret);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(peer);
  return out;
}

std::optional<std::string> open_bridge_request(const BridgeKey& key,
                                               std::span<const std::uint8_t> iv,
                                               std::span<const std::uint8_t> sealed) {
  // The last kBridgeTagBytes of `sealed` are the tag and everything before it is ciphertext, so an
  // input exactly the tag's length opens to an empty string.
  if (iv.size() != kBridgeIvBytes || sealed.size() < kBridgeTagBytes) return std::nullopt;
  const std::size_t size = sealed.size() - kBridgeTagBytes;
  std::string plain(size, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(plain.data());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int last = 0;
  // The tag is set after the ciphertext is fed in and before the final step. That step fails for a
  // wrong key, IV or altered byte, and the partly written plaintext is then dropped.
  const bool ok =
      ctx != nullptr &&
      EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), iv.data()) == 1 &&
      update_all(ctx, false, out, sealed.data(), size) &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kBridgeTagBytes),
                          const_cast<std::uint8_t*>(sealed.data() + size)) == 1 &&
      EVP_DecryptFinal_ex(ctx, out + size, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;  // the string's bytes are wiped as it is freed
  return plain;
}

std::vector<std::uint8_t> seal_bridge_reply(const BridgeKey& key, std::string_view plaintext) {
  // The reply is laid out as IV, ciphertext, then tag. Each reply draws a fresh random IV, and any
  // failure returns an empty vector.
  std::vector<std::uint8_t> out(kBridgeIvBytes + plaintext.size() + kBridgeTagBytes);
  if (RAND_bytes(out.data(), static_cast<int>(kBridgeIvBytes)) != 1) return {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int last = 0;
  std::uint8_t* body = out.data() + kBridgeIvBytes;
  const bool ok =
      ctx != nullptr &&
      EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), out.data()) == 1 &&
      update_all(ctx, true, body, reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                 plaintext.size()) &&
      EVP_EncryptFinal_ex(ctx, body + plaintext.size(), &last) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kBridgeTagBytes),
                          body + plaintext.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  return out;
}

}  // namespace tarnwick
