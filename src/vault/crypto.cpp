#include "vault/crypto.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "vault/base64.h"
#include "vault/secure_memory.h"
#include "vault/text.h"

namespace tarnwick {
namespace {

std::atomic<std::uint64_t> g_derivations{0};

// GCM's 32-bit block counter starts at 2 for the data, so one nonce covers 2^32 - 2 blocks; beyond
// that the key stream would repeat.
constexpr std::uint64_t kMaxGcmPlaintext = (std::uint64_t{1} << 36) - 32;

// EVP update calls take an int length.
constexpr std::size_t kChunk = std::size_t{1} << 30;

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

std::string openssl_error(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char buffer[256] = {};
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

const std::uint8_t* bytes_of(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Wipes a buffer when the scope ends, whichever way it ends.
class Wipe {
 public:
  Wipe(void* data, std::size_t size) : data_(data), size_(size) {}
  ~Wipe() { secure_wipe(data_, size_); }
  Wipe(const Wipe&) = delete;
  Wipe& operator=(const Wipe&) = delete;

 private:
  void* data_;
  std::size_t size_;
};

// SHA-256 over the concatenation of the parts; false only when libcrypto cannot run at all.
bool sha256(std::initializer_list<std::string_view> parts, std::uint8_t (&digest)[32]) {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
  for (std::string_view part : parts) {
    if (EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) return false;
  }
  unsigned int size = 0;
  return EVP_DigestFinal_ex(ctx.get(), digest, &size) == 1 && size == 32;
}

// ciphertext | tag of the plaintext under key and nonce, no associated data.
std::expected<std::string, CryptoError> seal(std::string_view plaintext, const std::uint8_t* key,
                                             const std::uint8_t* nonce) {
  if (plaintext.size() > kMaxGcmPlaintext) {
    return std::unexpected(CryptoError::encryption("plaintext too long for AES-256-GCM"));
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                          nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) != 1) {
    return std::unexpected(CryptoError::encryption(openssl_error("AES-256-GCM setup failed")));
  }
  std::string out(plaintext.size() + kTagSize, '\0');
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
  std::size_t done = 0;
  while (done < plaintext.size()) {
    const std::size_t n = std::min(kChunk, plaintext.size() - done);
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), dst + done, &written, bytes_of(plaintext) + done,
                          static_cast<int>(n)) != 1 ||
        static_cast<std::size_t>(written) != n) {
      return std::unexpected(CryptoError::encryption(openssl_error("AES-256-GCM sealing failed")));
    }
    done += n;
  }
  int final_len = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), dst + done, &final_len) != 1 || final_len != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          dst + done) != 1) {
    return std::unexpected(CryptoError::encryption(openssl_error("AES-256-GCM sealing failed")));
  }
  return out;
}

// Opens ciphertext | tag; every failure is Decryption.
std::expected<std::string, CryptoError> open_raw(const std::uint8_t* sealed, std::size_t size,
                                                 const std::uint8_t* key,
                                                 const std::uint8_t* nonce) {
  if (size < kTagSize) return std::unexpected(CryptoError::decryption());
  const std::size_t text_size = size - kTagSize;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                          nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) != 1) {
    ERR_clear_error();
    return std::unexpected(CryptoError::decryption());
  }
  std::string out(text_size, '\0');
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
  auto fail = [&]() -> std::expected<std::string, CryptoError> {
    // Unauthenticated plaintext must not linger in freed memory either.
    OPENSSL_cleanse(out.data(), out.size());
    ERR_clear_error();
    return std::unexpected(CryptoError::decryption());
  };
  std::size_t done = 0;
  while (done < text_size) {
    const std::size_t n = std::min(kChunk, text_size - done);
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), dst + done, &written, sealed + done, static_cast<int>(n)) !=
            1 ||
        static_cast<std::size_t>(written) != n) {
      return fail();
    }
    done += n;
  }
  // OpenSSL's set-tag control takes a writable pointer but only copies from it.
  std::uint8_t tag[kTagSize];
  std::copy(sealed + text_size, sealed + size, tag);
  int final_len = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), dst + done, &final_len) != 1 || final_len != 0) {
    return fail();
  }
  return out;
}

// The blobs carry text, so opened bytes that are not UTF-8 count as a failed opening.
std::expected<std::string, CryptoError> open(const std::uint8_t* sealed, std::size_t size,
                                             const std::uint8_t* key, const std::uint8_t* nonce) {
  auto out = open_raw(sealed, size, key, nonce);
  if (out && !is_valid_utf8(*out)) {
    OPENSSL_cleanse(out->data(), out->size());
    return std::unexpected(CryptoError::decryption());
  }
  return out;
}

// Base64 in place. Encoding goes a slice at a time through the one strict codec, from the end, so
// each slice's text lands at or after its bytes and never on bytes still to be read. Decoding is
// the codec's own in-place form: each group's bytes land at or before its text.
constexpr std::size_t kBase64Slice = 3 * 16384;  // bytes per slice; 4/3 of it in text

std::size_t base64_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

void base64_encode_in_place(std::string& buffer) {
  const std::size_t bytes = buffer.size();
  buffer.resize(base64_size(bytes));
  if (bytes == 0) return;
  std::size_t start = (bytes - 1) / kBase64Slice * kBase64Slice;
  for (;;) {
    const std::size_t n = std::min(kBase64Slice, bytes - start);
    const std::string text = base64_encode(std::string_view(buffer.data() + start, n));
    std::copy(text.begin(), text.end(),
              buffer.begin() + static_cast<std::ptrdiff_t>(start / 3 * 4));
    if (start == 0) break;
    start -= kBase64Slice;
  }
}

// AES-256-GCM over `size` bytes at `data`, in place (OpenSSL takes the same buffer for input and
// output); the tag goes to `tag`.
bool gcm_in_place(bool encrypt, std::uint8_t* data, std::size_t size, const std::uint8_t* key,
                  const std::uint8_t* nonce, std::uint8_t* tag) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  if (!ctx || init(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                          nullptr) != 1 ||
      init(ctx.get(), nullptr, nullptr, key, nonce) != 1) {
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    const std::size_t n = std::min(kChunk, size - done);
    int written = 0;
    if (update(ctx.get(), data + done, &written, data + done, static_cast<int>(n)) != 1 ||
        static_cast<std::size_t>(written) != n) {
      return false;
    }
    done += n;
  }
  int final_len = 0;
  if (encrypt) {
    return EVP_EncryptFinal_ex(ctx.get(), data + done, &final_len) == 1 && final_len == 0 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) ==
               1;
  }
  return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) ==
             1 &&
         EVP_DecryptFinal_ex(ctx.get(), data + done, &final_len) == 1 && final_len == 0;
}

}  // namespace

std::expected<void, CryptoError> seal_with_key_in_place(std::string& buffer, const Key& key) {
  if (buffer.size() < kNonceSize) {
    return std::unexpected(CryptoError::encryption("no room for the nonce"));
  }
  const std::size_t text_size = buffer.size() - kNonceSize;
  if (text_size > kMaxGcmPlaintext) {
    return std::unexpected(CryptoError::encryption("plaintext too long for AES-256-GCM"));
  }
  auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
  random_bytes(bytes, kNonceSize);
  std::uint8_t tag[kTagSize];
  if (!gcm_in_place(true, bytes + kNonceSize, text_size, key.data(), bytes, tag)) {
    return std::unexpected(CryptoError::encryption(openssl_error("AES-256-GCM sealing failed")));
  }
  buffer.append(reinterpret_cast<const char*>(tag), kTagSize);
  base64_encode_in_place(buffer);
  return {};
}

std::expected<std::string_view, CryptoError> open_with_key_in_place(std::string& blob,
                                                                    const Key& key) {
  // One walk over the buffer a slice at a time: each slice of text is decoded, its ciphertext
  // decrypted, moved down over the nonce to the buffer's start and checked as UTF-8 while it is in
  // the processor's cache. Done pass by pass, each of those was a trip through memory of its own
  // over an entry too large for the cache.
  constexpr std::size_t kSliceText = 4 * 16384;  // characters; a multiple of 4
  constexpr std::size_t kSliceBytes = kSliceText / 4 * 3;
  const std::size_t length = blob.size();
  std::size_t padding = 0;
  if (length >= 1 && blob[length - 1] == '=') ++padding;
  if (length >= 2 && blob[length - 2] == '=') ++padding;
  const std::size_t expected = length / 4 * 3 - std::min(padding, length / 4 * 3);
  if (expected < kNonceSize + kTagSize) return std::unexpected(CryptoError::decryption());
  const std::size_t text_size = expected - kNonceSize - kTagSize;

  auto* bytes = reinterpret_cast<std::uint8_t*>(blob.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::size_t decoded = 0;  // bytes decoded, at the buffer's start (before the move)
  std::size_t opened = 0;   // plaintext bytes decrypted and moved to bytes[0, opened)
  std::size_t checked = 0;  // plaintext bytes checked as UTF-8
  bool started = false;
  const auto fail = [&]() -> std::expected<std::string_view, CryptoError> {
    // Unauthenticated plaintext must not linger in freed memory either.
    OPENSSL_cleanse(bytes, std::min(decoded, blob.size()));
    ERR_clear_error();
    return std::unexpected(CryptoError::decryption());
  };
  // The plaintext up to the start of its last character, which may go on in the next slice.
  const auto check_up_to = [&](std::size_t end, bool last) {
    std::size_t p = end;
    if (!last) {
      while (p > checked && end - p < 4) {
        --p;
        if ((bytes[p] & 0xC0) != 0x80) break;
      }
    }
    if (!is_valid_utf8(
            std::string_view(reinterpret_cast<const char*>(bytes) + checked, p - checked))) {
      return false;
    }
    checked = p;
    return true;
  };
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                          nullptr) != 1) {
    return fail();
  }
  for (std::size_t at = 0; at < length; at += kSliceText) {
    const std::size_t n = std::min(kSliceText, length - at);
    const bool last = at + n == length;
    const auto got = base64_decode_into(std::string_view(blob).substr(at, n), bytes + decoded);
    // Padding belongs to the text's end only, as when the whole text is decoded at once.
    if (!got || (!last && *got != kSliceBytes)) return fail();
    decoded += *got;
    if (!started) {
      if (decoded < kNonceSize) return fail();
      std::uint8_t nonce[kNonceSize];
      std::copy(bytes, bytes + kNonceSize, nonce);
      if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1) return fail();
      started = true;
    }
    const std::size_t ready = std::min(decoded, kNonceSize + text_size) - kNonceSize;
    if (ready > opened) {
      std::uint8_t* from = bytes + kNonceSize + opened;
      const std::size_t count = ready - opened;
      int written = 0;
      if (EVP_DecryptUpdate(ctx.get(), from, &written, from, static_cast<int>(count)) != 1 ||
          static_cast<std::size_t>(written) != count) {
        return fail();
      }
      std::memmove(bytes + opened, from, count);
      opened = ready;
      if (!check_up_to(opened, false)) return fail();
    }
  }
  if (decoded != expected) return fail();
  std::uint8_t tag[kTagSize];
  std::copy(bytes + kNonceSize + text_size, bytes + expected, tag);
  int final_len = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes + opened, &final_len) != 1 || final_len != 0 ||
      !check_up_to(opened, true)) {
    return fail();
  }
  return std::string_view(blob.data(), text_size);
}

DerivedKey::~DerivedKey() { OPENSSL_cleanse(key.data(), key.size()); }

void random_bytes(std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const std::size_t n = std::min<std::size_t>(size, INT_MAX);
    if (RAND_bytes(out, static_cast<int>(n)) != 1) {
      // Going on would write salts, nonces or keys that are not secret.
      std::fprintf(stderr, "fatal: the system's random source failed: %s\n",
                   openssl_error("RAND_bytes failed").c_str());
      std::abort();
    }
    out += n;
    size -= n;
  }
}

std::uint64_t key_derivation_count() { return g_derivations.load(std::memory_order_relaxed); }

std::expected<DerivedKey, CryptoError> derive_key(std::string_view passphrase,
                                                  std::optional<Salt> salt) {
  g_derivations.fetch_add(1, std::memory_order_relaxed);
  DerivedKey result;
  if (salt) {
    result.salt = *salt;
  } else {
    random_bytes(result.salt.data(), result.salt.size());
  }
  if (passphrase.size() > UINT32_MAX) {
    return std::unexpected(CryptoError::key_derivation(argon2_error_message(ARGON2_PWD_TOO_LONG)));
  }

  std::uint8_t raw[kArgon2OutputSize] = {};
  Wipe wipe_raw(raw, sizeof raw);
  argon2_context ctx{};
  ctx.out = raw;
  ctx.outlen = kArgon2OutputSize;
  // Argon2 only reads the password when ARGON2_FLAG_CLEAR_PASSWORD is not set.
  ctx.pwd = const_cast<std::uint8_t*>(bytes_of(passphrase));
  ctx.pwdlen = static_cast<std::uint32_t>(passphrase.size());
  ctx.salt = result.salt.data();
  ctx.saltlen = static_cast<std::uint32_t>(result.salt.size());
  ctx.t_cost = kArgon2Passes;
  ctx.m_cost = kArgon2MemoryKiB;
  ctx.lanes = kArgon2Lanes;
  ctx.threads = kArgon2Lanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  const int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK)
    return std::unexpected(CryptoError::key_derivation(argon2_error_message(rc)));

  std::uint8_t digest[32];
  Wipe wipe_digest(digest, sizeof digest);
  if (!sha256({std::string_view(reinterpret_cast<const char*>(raw), sizeof raw)}, digest)) {
    return std::unexpected(CryptoError::key_derivation(openssl_error("SHA-256 failed")));
  }
  std::copy(std::begin(digest), std::end(digest), result.key.begin());
  return result;
}

std::expected<std::string, CryptoError> encrypt_with_passphrase(std::string_view plaintext,
                                                                std::string_view passphrase) {
  auto derived = derive_key(passphrase);
  if (!derived) return std::unexpected(derived.error());
  std::uint8_t nonce[kNonceSize];
  random_bytes(nonce, sizeof nonce);
  auto sealed = seal(plaintext, derived->key.data(), nonce);
  if (!sealed) return std::unexpected(sealed.error());

  std::string blob;
  blob.reserve(kSaltSize + kNonceSize + sealed->size());
  blob.append(reinterpret_cast<const char*>(derived->salt.data()), kSaltSize);
  blob.append(reinterpret_cast<const char*>(nonce), kNonceSize);
  blob.append(*sealed);
  return base64_encode(blob);
}

std::expected<std::string, CryptoError> decrypt_with_passphrase(std::string_view blob,
                                                                std::string_view passphrase) {
  const auto bytes = base64_decode(blob);
  if (!bytes || bytes->size() < kSaltSize + kNonceSize) {
    return std::unexpected(CryptoError::decryption());
  }
  Salt salt;
  std::copy_n(bytes->begin(), kSaltSize, salt.begin());
  auto derived = derive_key(passphrase, salt);
  if (!derived) return std::unexpected(derived.error());
  const std::size_t header = kSaltSize + kNonceSize;
  return open(bytes->data() + header, bytes->size() - header, derived->key.data(),
              bytes->data() + kSaltSize);
}

std::expected<std::string, CryptoError> encrypt_with_key(std::string_view plaintext,
                                                         const Key& key) {
  std::uint8_t nonce[kNonceSize];
  random_bytes(nonce, sizeof nonce);
  auto sealed = seal(plaintext, key.data(), nonce);
  if (!sealed) return std::unexpected(sealed.error());
  std::string blob;
  blob.reserve(kNonceSize + sealed->size());
  blob.append(reinterpret_cast<const char*>(nonce), kNonceSize);
  blob.append(*sealed);
  return base64_encode(blob);
}

std::expected<std::string, CryptoError> decrypt_with_key(std::string_view blob, const Key& key) {
  // Decoded straight into a buffer the size of the text's bytes, without first zeroing it: this
  // runs for every document a search reads.
  std::string bytes;
  std::optional<std::size_t> size;
  bytes.resize_and_overwrite(blob.size() / 4 * 3, [&](char* out, std::size_t) {
    size = base64_decode_into(blob, reinterpret_cast<std::uint8_t*>(out));
    return size.value_or(0);
  });
  if (!size || *size < kNonceSize) return std::unexpected(CryptoError::decryption());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return open(data + kNonceSize, *size - kNonceSize, key.data(), data);
}

std::string compute_fingerprint(std::string_view passphrase) {
  std::uint8_t digest[32];
  if (!sha256({kFingerprintPrefix, passphrase}, digest)) {
    // Only a libcrypto that cannot allocate a digest context gets here; there is no error to give
    // and no sound fingerprint to return.
    std::fprintf(stderr, "fatal: SHA-256 unavailable: %s\n", openssl_error("unknown").c_str());
    std::abort();
  }
  return base64_encode(std::span<const std::uint8_t>(digest, 16));
}

std::string generate_vault_key() {
  Key key;
  Wipe wipe(key.data(), key.size());
  random_bytes(key.data(), key.size());
  return base64_encode(std::span<const std::uint8_t>(key));
}

std::optional<Key> decode_vault_key(std::string_view text) {
  auto bytes = base64_decode(text);
  if (!bytes) return std::nullopt;
  Wipe wipe(bytes->data(), bytes->size());
  if (bytes->size() != kKeySize) return std::nullopt;
  Key key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

namespace detail {

std::expected<std::string, CryptoError> gcm_seal(std::string_view plaintext, const Key& key,
                                                 const Nonce& nonce) {
  return seal(plaintext, key.data(), nonce.data());
}

std::expected<std::string, CryptoError> gcm_open(std::string_view sealed, const Key& key,
                                                 const Nonce& nonce) {
  return open_raw(bytes_of(sealed), sealed.size(), key.data(), nonce.data());
}

}  // namespace detail
}  // namespace tarnwick
