/*
 * Tests the vault's cryptography against known answers and against independent reimplementations
 * done with libargon2 and OpenSSL directly. Passphrase blobs are Base64 of a 16-byte salt, a
 * 12-byte nonce, the AES-256-GCM ciphertext and a 16-byte tag. The key is SHA-256 of a 32-byte
 * Argon2id hash with t=2, m=19456, p=1. Key blobs drop the salt and start at the nonce. Every
 * failed opening must report `CryptoError::decryption()`, and `key_derivation_count()` is read
 * before and after calls to check how many Argon2 runs each path costs. The in-place seal and open
 * must produce exactly what the copying functions produce, including across the 49,152-byte slices
 * they process.
 */
#include "vault/crypto.h"

#include <argon2.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vault/base64.h"

namespace tarnwick {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Record = std::map<std::string, std::string>;

// Turns each pair of hex digits into a byte. An odd trailing digit is dropped by the `i + 1`
// bound, and `std::stoi` throws on a pair with no hex digit.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// "key = value" lines; a blank line ends a record; "#" starts a comment line.
std::vector<Record> read_vectors(const std::string& name) {
  // Vector files are found under the source directory given at build time, so the tests do not
  // depend on the working directory.
  std::ifstream in(std::string(TARNWICK_SOURCE_DIR) + "/tests/vectors/" + name);
  EXPECT_TRUE(in) << name;
  // The list starts with one open record. A line without "=", such as a blank one, closes the
  // record only if it has keys, so runs of blank lines never produce empty records.
  std::vector<Record> records(1);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      if (!records.back().empty()) records.emplace_back();
      continue;
    }
    // Only spaces are trimmed. A tab or a carriage return stays part of the key or value.
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    records.back()[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  // Drops the open record left by a trailing blank line. If the file failed to open, this leaves
  // the list empty.
  if (records.back().empty()) records.pop_back();
  return records;
}

// Input shorter than a `Key` leaves the remaining bytes zero.
Key key_of(const Bytes& b) {
  Key k{};
  std::copy(b.begin(), b.end(), k.begin());
  return k;
}

// A decoding failure is recorded as a test failure, and the empty result then makes later size
// checks fail too.
Bytes decode(std::string_view blob) {
  auto bytes = base64_decode(blob);
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(Bytes{});
}

// The library computes Argon2id as RFC 9106 defines it (secret and associated data included), so
// the parameters of derive_key are the only thing left to pin.
TEST(Argon2Vectors, Rfc9106Argon2idThroughTheGeneralApi) {
  const auto records = read_vectors("argon2id_rfc9106.txt");
  ASSERT_EQ(records.size(), 1u);
  const Record& r = records[0];
  Bytes pwd = hex(r.at("password")), salt = hex(r.at("salt")), secret = hex(r.at("secret")),
        ad = hex(r.at("ad")), expected = hex(r.at("tag"));
  Bytes out(expected.size());
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<std::uint32_t>(out.size());
  ctx.pwd = pwd.data();
  ctx.pwdlen = static_cast<std::uint32_t>(pwd.size());
  ctx.salt = salt.data();
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.secret = secret.data();
  ctx.secretlen = static_cast<std::uint32_t>(secret.size());
  ctx.ad = ad.data();
  ctx.adlen = static_cast<std::uint32_t>(ad.size());
  ctx.t_cost = static_cast<std::uint32_t>(std::stoul(r.at("t")));
  ctx.m_cost = static_cast<std::uint32_t>(std::stoul(r.at("m")));
  // Argon2 parameter p sets both lanes and threads. The version field in the vector file is read
  // as hexadecimal.
  ctx.lanes = ctx.threads = static_cast<std::uint32_t>(std::stoul(r.at("p")));
  ctx.version = static_cast<std::uint32_t>(std::stoul(r.at("v"), nullptr, 16));
  ASSERT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
  EXPECT_EQ(out, expected);
}

TEST(GcmVectors, SealAndOpenKnownAnswersAndRefuseAChangedTag) {
  const auto records = read_vectors("aes256gcm.txt");
  ASSERT_EQ(records.size(), 3u);
  for (const Record& r : records) {
    SCOPED_TRACE(r.at("name"));
    const Key key = key_of(hex(r.at("key")));
    detail::Nonce nonce{};
    const Bytes iv = hex(r.at("iv"));
    std::copy(iv.begin(), iv.end(), nonce.begin());
    const std::string pt = as_text(hex(r.at("pt")));
    // `gcm_seal` returns the ciphertext followed by the 16-byte tag, so the expected output is
    // `ct` and `tag` joined in that order.
    const std::string sealed = as_text(hex(r.at("ct"))) + as_text(hex(r.at("tag")));

    auto got = detail::gcm_seal(pt, key, nonce);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, sealed);

    auto opened = detail::gcm_open(sealed, key, nonce);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, pt);

    std::string bad_tag = sealed;
    // Flipping one bit of the tag's last byte must make opening fail with the same decryption
    // error as every other failure.
    bad_tag.back() = static_cast<char>(bad_tag.back() ^ 0x01);
    auto refused = detail::gcm_open(bad_tag, key, nonce);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), CryptoError::decryption());
  }
}

// Opens a passphrase blob with libargon2 and libcrypto directly, from the documented layout and
// parameters alone, so a change of format or parameters in the code cannot pass unnoticed.
TEST(PassphraseBlob, OpensByHandFromTheDocumentedLayout) {
  const std::string plaintext = "{\"version\":\"1.0.0\",\"name\":\"\xc3\x85sa\"}";
  const std::string passphrase = "correct horse battery staple";
  auto blob = encrypt_with_passphrase(plaintext, passphrase);
  ASSERT_TRUE(blob.has_value());
  const Bytes bytes = decode(*blob);
  // The blob layout is 16 bytes of salt, 12 of nonce, the ciphertext with the same length as the
  // plaintext, and 16 of tag.
  ASSERT_EQ(bytes.size(), 16 + 12 + plaintext.size() + 16);

  std::uint8_t raw[32];
  // Uses `argon2id_hash_raw(t_cost, m_cost, parallelism, ...)` with 2, 19456 and 1, with the
  // blob's first 16 bytes as the salt.
  ASSERT_EQ(argon2id_hash_raw(2, 19456, 1, passphrase.data(), passphrase.size(), bytes.data(), 16,
                              raw, sizeof raw),
            ARGON2_OK);
  unsigned char key[32];
  unsigned int key_len = 0;
  // The AES key is SHA-256 of the raw Argon2 output, not the output itself.
  ASSERT_EQ(EVP_Digest(raw, sizeof raw, key, &key_len, EVP_sha256(), nullptr), 1);

  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The IV is the 12 bytes right after the salt, which is also GCM's default IV length.
  ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, bytes.data() + 16), 1);
  // The ciphertext runs from byte 28 and ends 16 bytes before the end, so its length is the total
  // minus 44.
  const std::size_t n = bytes.size() - 28 - 16;
  std::string out(n, '\0');
  int len = 0;
  ASSERT_EQ(EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                              bytes.data() + 28, static_cast<int>(n)),
            1);
  Bytes tag(bytes.end() - 16, bytes.end());
  ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()), 1);
  int final_len = 0;
  // `EVP_DecryptFinal_ex` returns 1 only when the tag set just before it matches, so this is where
  // authentication is checked.
  EXPECT_EQ(EVP_DecryptFinal_ex(ctx, nullptr, &final_len), 1);
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_EQ(out, plaintext);
}

TEST(KeyBlob, IsNonceThenCiphertextThenTag) {
  Key key{};
  // Key bytes are 0, 7, 14, … 217, so every byte of the key is distinct.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7);
  const std::string plaintext = "{\"a\":1}";
  auto blob = encrypt_with_key(plaintext, key);
  ASSERT_TRUE(blob.has_value());
  const Bytes bytes = decode(*blob);
  // A key blob has no salt: 12 bytes of nonce plus the ciphertext and its 16-byte tag.
  ASSERT_EQ(bytes.size(), 12 + plaintext.size() + 16);
  detail::Nonce nonce{};
  // The nonce is taken from the blob and resealed, which shows that the remainder is exactly
  // `gcm_seal` under that nonce.
  std::copy_n(bytes.begin(), 12, nonce.begin());
  auto expected = detail::gcm_seal(plaintext, key, nonce);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(as_text(Bytes(bytes.begin() + 12, bytes.end())), *expected);
}

TEST(DeriveKey, IsSha256OfArgon2idWithTheFixedParameters) {
  Salt salt{};
  // A fixed salt of bytes 0xA0 through 0xAF makes the hand computation comparable with
  // `derive_key`.
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0xA0 + i);
  struct Case {
    const char* name;
    std::string passphrase;
  };
  // The empty passphrase and a non-ASCII one with a trailing blank must be hashed byte for byte,
  // with no trimming or normalisation.
  const Case cases[] = {{"empty passphrase", ""}, {"non-ASCII", "p\xc3\xa4ss w\xc3\xb6rd "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t raw[32];
    ASSERT_EQ(argon2id_hash_raw(2, 19456, 1, c.passphrase.data(), c.passphrase.size(), salt.data(),
                                salt.size(), raw, sizeof raw),
              ARGON2_OK);
    unsigned char expected[32];
    unsigned int len = 0;
    ASSERT_EQ(EVP_Digest(raw, sizeof raw, expected, &len, EVP_sha256(), nullptr), 1);

    auto derived = derive_key(c.passphrase, salt);
    ASSERT_TRUE(derived.has_value());
    EXPECT_EQ(derived->salt, salt);
    EXPECT_EQ(Bytes(derived->key.begin(), derived->key.end()), Bytes(expected, expected + 32));
  }
  auto a = derive_key("x");
  auto b = derive_key("x");
  ASSERT_TRUE(a && b);
  // Called without a salt, `derive_key` draws a fresh one, so two derivations of the same
  // passphrase yield different salts and keys.
  EXPECT_NE(a->salt, b->salt) << "a salt is drawn fresh when none is given";
  EXPECT_NE(a->key, b->key);
}

TEST(PassphraseBlob, SizesFreshnessAndRoundTrips) {
  struct Case {
    const char* name;
    std::string plaintext;
    std::string passphrase;
  };
  const Case cases[] = {
      {"empty plaintext", "", "pw"},
      {"empty passphrase", "{}", ""},
      {"multi-byte text", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82 \xe2\x80\x94 \xf0\x9f\x94\x91",
       "\xc3\x85sa"},
      {"longer text", std::string(1000, 'x') + "\n", "pw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto one = encrypt_with_passphrase(c.plaintext, c.passphrase);
    auto two = encrypt_with_passphrase(c.plaintext, c.passphrase);
    ASSERT_TRUE(one && two);
    // Each blob carries 44 bytes around the plaintext. Base64 writes 4 characters per 3 bytes,
    // rounding up, so an empty plaintext gives 4 × ⌈44 / 3⌉ = 4 × 15 = 60 characters, which is
    // checked at the end.
    const std::size_t n = c.plaintext.size() + 44;
    EXPECT_EQ(one->size(), 4 * ((n + 2) / 3));
    EXPECT_NE(*one, *two);
    const Bytes b1 = decode(*one), b2 = decode(*two);
    // Bytes 0 to 15 are the salt and bytes 16 to 27 the nonce. Both must be fresh on each
    // encryption.
    EXPECT_NE(Bytes(b1.begin(), b1.begin() + 16), Bytes(b2.begin(), b2.begin() + 16)) << "salt";
    EXPECT_NE(Bytes(b1.begin() + 16, b1.begin() + 28), Bytes(b2.begin() + 16, b2.begin() + 28))
        << "nonce";
    auto opened = decrypt_with_passphrase(*one, c.passphrase);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(*opened, c.plaintext);
  }
  auto empty = encrypt_with_passphrase("", "pw");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 60u);
}

TEST(PassphraseBlob, EveryFailedOpeningIsDecryption) {
  const std::string passphrase = "Secret pass";
  auto blob_or = encrypt_with_passphrase("{\"k\":\"v\"}", passphrase);
  ASSERT_TRUE(blob_or);
  const std::string blob = *blob_or;
  const Bytes bytes = decode(blob);

  // Flipping bit 0x20 changes a single byte of the decoded blob, which is then re-encoded so that
  // only that byte differs.
  auto flipped = [&](std::size_t at) {
    Bytes b = bytes;
    b[at] ^= 0x20;
    return base64_encode(b);
  };
  auto truncated = [&](std::size_t size) {
    return base64_encode(Bytes(bytes.begin(), bytes.begin() + size));
  };
  // Seals arbitrary bytes under a real key derived from the passphrase with an all-zero nonce. The
  // tag then verifies and only the UTF-8 check can refuse the result.
  auto sealed_over = [&](std::string_view raw) {
    // A blob whose tag verifies but whose content is not text.
    auto derived = derive_key(passphrase);
    detail::Nonce nonce{};
    auto sealed = detail::gcm_seal(raw, derived->key, nonce);
    std::string b(derived->salt.begin(), derived->salt.end());
    b.append(nonce.begin(), nonce.end());
    return base64_encode(b + *sealed);
  };

  struct Case {
    const char* name;
    std::string blob;
    std::string passphrase;
    std::uint64_t derivations;  // how many key derivations the attempt may cost
  };
  // The derivation counts show the order of checks. Text that is not valid Base64, and blobs under
  // 28 bytes (salt plus nonce), fail before Argon2 runs. From 28 bytes on, one derivation is
  // spent, even at 43 bytes where the tag cannot be complete, and even when the tag, the length or
  // the UTF-8 check fails afterwards.
  const Case cases[] = {
      {"wrong case of passphrase", blob, "secret pass", 1},
      {"trailing blank on passphrase", blob, passphrase + " ", 1},
      {"trailing line break on blob", blob + "\n", passphrase, 0},
      {"final = dropped", blob.substr(0, blob.size() - 1), passphrase, 0},
      {"blank inside", blob.substr(0, 8) + " " + blob.substr(9), passphrase, 0},
      {"salt byte changed", flipped(3), passphrase, 1},
      {"nonce byte changed", flipped(20), passphrase, 1},
      {"ciphertext byte changed", flipped(30), passphrase, 1},
      {"tag byte changed", flipped(bytes.size() - 1), passphrase, 1},
      {"empty text", "", passphrase, 0},
      {"27 bytes", truncated(27), passphrase, 0},
      {"28 bytes", truncated(28), passphrase, 1},
      {"43 bytes", truncated(43), passphrase, 1},
      {"tag cut short", truncated(bytes.size() - 1), passphrase, 1},
      {"extra byte", base64_encode(as_text(bytes) + "x"), passphrase, 1},
      {"opened bytes not UTF-8", sealed_over("\xff\xfe{}"), passphrase, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The count is read around each attempt, so a path that derives twice, or derives when it need
    // not, shows as a wrong difference.
    const std::uint64_t before = key_derivation_count();
    auto opened = decrypt_with_passphrase(c.blob, c.passphrase);
    EXPECT_EQ(key_derivation_count() - before, c.derivations);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), CryptoError::decryption());
  }
}

TEST(KeyBlob, SizesRoundTripsAndFailedOpenings) {
  const Key key = key_of(Bytes(32, 0x42));
  Key other = key;
  other[31] ^= 1;

  const std::uint64_t before = key_derivation_count();
  auto empty = encrypt_with_key("", key);
  ASSERT_TRUE(empty);
  // An empty plaintext gives 12 + 16 = 28 bytes, which Base64 writes as 4 × ⌈28 / 3⌉ = 40
  // characters.
  EXPECT_EQ(empty->size(), 40u);
  auto opened = decrypt_with_key(*empty, key);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, "");

  auto one = encrypt_with_key("{\"db\":{\"host\":\"x\"}}", key);
  auto two = encrypt_with_key("{\"db\":{\"host\":\"x\"}}", key);
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
  // Neither encrypting nor decrypting a key blob may run Argon2.
  EXPECT_EQ(key_derivation_count(), before) << "key blobs never run the key derivation";

  const Bytes bytes = decode(*one);
  Bytes changed = bytes;
  // Byte 5 lies inside the 12-byte nonce, so the tag no longer verifies.
  changed[5] ^= 1;
  detail::Nonce nonce{};
  // "\xc0\x80" is an overlong UTF-8 encoding. Its tag verifies, so only the UTF-8 check can refuse
  // it.
  auto not_text = detail::gcm_seal("\xc0\x80", key, nonce);
  struct Case {
    const char* name;
    std::string blob;
    const Key* key;
  };
  const Case cases[] = {
      {"wrong key", *one, &other},
      {"nonce changed", base64_encode(changed), &key},
      {"trailing line break", *one + "\n", &key},
      {"11 bytes", base64_encode(Bytes(bytes.begin(), bytes.begin() + 11)), &key},
      {"27 bytes", base64_encode(Bytes(bytes.begin(), bytes.begin() + 27)), &key},
      {"overlong UTF-8 inside", base64_encode(std::string(nonce.begin(), nonce.end()) + *not_text),
       &key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decrypt_with_key(c.blob, *c.key);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CryptoError::decryption());
    // The in-place opening gets its own copy of the blob, since it overwrites the buffer it is
    // given.
    std::string buffer = c.blob;
    auto in_place = open_with_key_in_place(buffer, *c.key);
    ASSERT_FALSE(in_place.has_value());
    EXPECT_EQ(in_place.error(), CryptoError::decryption());
  }
}

TEST(KeyBlob, SealedAndOpenedInPlaceAsTheCopyingFunctions) {
  const Key key = key_of(Bytes(32, 0x17));
  // Sizes around the slices the in-place Base64 works in (49,152 bytes, 65,536 characters).
  for (std::size_t size :
       {0u, 1u, 2u, 3u, 49151u - 28u, 49152u - 28u, 49153u - 28u, 49152u, 3u * 49152u + 7u}) {
    SCOPED_TRACE(size);
    std::string text(size, 'x');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
    // The in-place seal takes a buffer that starts with `kNonceSize` placeholder bytes followed by
    // the plaintext, and replaces it with the Base64 blob.
    std::string buffer(kNonceSize, '\0');
    buffer += text;
    ASSERT_TRUE(seal_with_key_in_place(buffer, key));
    // The same bytes encrypt_with_key writes: nonce, then gcm_seal under it, in Base64.
    const Bytes bytes = decode(buffer);
    ASSERT_GE(bytes.size(), kNonceSize);
    detail::Nonce nonce{};
    std::copy(bytes.begin(), bytes.begin() + kNonceSize, nonce.begin());
    auto sealed = detail::gcm_seal(text, key, nonce);
    ASSERT_TRUE(sealed);
    // The nonce is read back from the result, because the seal draws it itself, and the copying
    // seal is repeated under it so the bytes can be compared in full.
    EXPECT_EQ(buffer, base64_encode(std::string(nonce.begin(), nonce.end()) + *sealed));

    auto copied = decrypt_with_key(buffer, key);
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, text);
    auto opened = open_with_key_in_place(buffer, key);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, text);
  }

  // "=" is only taken at the very end of the text, not at the end of an inner slice.
  std::string first(kNonceSize, '\0');
  // The first seal gives 12 + 49,123 + 16 = 49,151 bytes. Since 49,151 leaves 2 over a multiple of
  // 3, the Base64 text is exactly 65,536 characters and ends in one "=". That puts the "=" at the
  // last character of a slice.
  first += std::string(49152 - kNonceSize - kTagSize - 1, 'y');
  ASSERT_TRUE(seal_with_key_in_place(first, key));
  ASSERT_EQ(first.back(), '=');
  // Because `first.size()` is 65,536, a full slice of "A" is added and then four more characters.
  // The "=" then sits inside the text, and both openers must refuse it.
  std::string joined = first + std::string(65536 - first.size() % 65536, 'A') + "QUJD";
  EXPECT_FALSE(decrypt_with_key(joined, key));
  EXPECT_FALSE(open_with_key_in_place(joined, key));
}

// The in-place opening checks the plaintext as UTF-8 a slice at a time: characters of two, three
// and four bytes that straddle a slice's end are taken, a bad byte at a slice's end is refused.
TEST(KeyBlob, OpenedInPlaceChecksUtf8AcrossItsSlices) {
  const Key key = key_of(Bytes(32, 0x29));
  // Seals through the in-place path, which is the one whose slices these cases aim at.
  const auto sealed = [&key](const std::string& text) {
    std::string buffer(kNonceSize, '\0');
    buffer += text;
    EXPECT_TRUE(seal_with_key_in_place(buffer, key));
    return buffer;
  };
  // The plaintext's slices end 12 bytes (the nonce) before each 49,152 bytes of the blob.
  for (const char* character : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x94\x91"}) {
    // Shifting the start by 0 to 3 ASCII bytes moves each multi-byte character across every
    // possible position at the plaintext slice ends.
    for (std::size_t shift = 0; shift < 4; ++shift) {
      SCOPED_TRACE(std::string(character) + " shifted by " + std::to_string(shift));
      std::string text(shift, 'x');
      while (text.size() < 2 * 49152 + 100) text += character;
      std::string buffer = sealed(text);
      auto opened = open_with_key_in_place(buffer, key);
      ASSERT_TRUE(opened);
      EXPECT_EQ(*opened, text);
    }
  }
  // The lead byte goes at plaintext positions 49,138, 49,139 and 49,140, just before, at and after
  // the first slice end at 49,152 − 12 = 49,140 bytes.
  for (std::size_t end : {49152u - 12u, 49152u - 11u, 49152u - 13u}) {
    SCOPED_TRACE(end);
    std::string text(2 * 49152, 'a');
    text[end - 1] = '\xe2';  // a three-byte character cut short by an ASCII byte after the end
    std::string buffer = sealed(text);
    EXPECT_FALSE(decrypt_with_key(buffer, key));
    EXPECT_FALSE(open_with_key_in_place(buffer, key));
  }
}

// One derivation to encrypt and one to decrypt. Fingerprints and vault keys must not run Argon2.
TEST(DerivationCount, OnePerPassphraseBlobNoneElsewhere) {
  const std::uint64_t start = key_derivation_count();
  auto blob = encrypt_with_passphrase("x", "pw");
  EXPECT_EQ(key_derivation_count() - start, 1u);
  ASSERT_TRUE(decrypt_with_passphrase(*blob, "pw"));
  EXPECT_EQ(key_derivation_count() - start, 2u);
  (void)compute_fingerprint("pw");
  (void)generate_vault_key();
  EXPECT_EQ(key_derivation_count() - start, 2u);
}

TEST(Fingerprint, IsPinnedAndShapedAsStored) {
  // Pinned: a different value means the prefix or the hashing changed, and every stored fingerprint
  // of every vault would stop matching.
  EXPECT_EQ(compute_fingerprint("correct horse battery staple"), "+siDj5LwDGvEwe+dJwsa6A==");
  EXPECT_EQ(compute_fingerprint(""), "JLLEiHctd8G4uDztwwmrag==");

  // These samples differ only by case, a trailing blank, length or non-ASCII bytes, so all six
  // fingerprints must be distinct.
  const std::string samples[] = {"", "a", "A", "a ", std::string(500, 'z'), "\xc3\x85sa"};
  std::set<std::string> seen;
  for (const auto& p : samples) {
    SCOPED_TRACE(p);
    const std::string fp = compute_fingerprint(p);
    // 24 Base64 characters ending in "==" encode 16 bytes.
    EXPECT_EQ(fp.size(), 24u);
    EXPECT_EQ(fp.substr(22), "==");
    EXPECT_EQ(compute_fingerprint(p), fp);
    seen.insert(fp);
  }
  EXPECT_EQ(seen.size(), std::size(samples));
}

TEST(VaultKey, IsBase64OfThirtyTwoFreshBytes) {
  const std::string a = generate_vault_key();
  const std::string b = generate_vault_key();
  EXPECT_NE(a, b);
  for (const auto& k : {a, b}) {
    // 32 bytes are 44 Base64 characters, with one "=" for the 2 bytes left over after 30.
    EXPECT_EQ(k.size(), 44u);
    EXPECT_EQ(k.back(), '=');
    auto key = decode_vault_key(k);
    ASSERT_TRUE(key.has_value());
    // Re-encoding the decoded key must give back the text unchanged, so `decode_vault_key` accepts
    // only the canonical form.
    EXPECT_EQ(base64_encode(std::span<const std::uint8_t>(*key)), k);
  }
  struct Case {
    const char* name;
    std::string text;
  };
  // Refused are any length other than 32 bytes, a trailing line break, and characters outside the
  // standard Base64 alphabet.
  const Case refused[] = {
      {"31 bytes", base64_encode(std::string(31, 'k'))},
      {"33 bytes", base64_encode(std::string(33, 'k'))},
      {"empty", ""},
      {"trailing line break", a + "\n"},
      {"url-safe alphabet", std::string(43, '-') + "="},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decode_vault_key(c.text).has_value());
  }
}

}  // namespace
}  // namespace tarnwick
