#include "shell/bridge_cipher.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// The bridge's half, as the page's WebCrypto does it: a key pair of its own, ECDH with the
// ticket, SHA-256 of the shared secret, AES-256-GCM.
struct Peer {
  explicit Peer(const std::vector<std::uint8_t>& ticket) {
    id = ticket[0] | ticket[1] << 8 | ticket[2] << 16 | static_cast<std::uint32_t>(ticket[3]) << 24;
    mine = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    public_key.resize(65);
    std::size_t size = 0;
    EVP_PKEY_get_octet_string_param(mine, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, public_key.data(), 65,
                                    &size);
    EVP_PKEY* theirs = EVP_PKEY_new();
    EVP_PKEY_copy_parameters(theirs, mine);
    EVP_PKEY_set1_encoded_public_key(theirs, ticket.data() + 4, 65);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(mine, nullptr);
    unsigned char secret[32];
    std::size_t secret_size = sizeof secret;
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer(ctx, theirs);
    EVP_PKEY_derive(ctx, secret, &secret_size);
    SHA256(secret, sizeof secret, key.bytes.data());
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(theirs);
  }
  ~Peer() { EVP_PKEY_free(mine); }

  // IV then ciphertext and tag, as seal_bridge_reply lays them out.
  std::vector<std::uint8_t> seal(const std::string& text) { return seal_bridge_reply(key, text); }
  std::optional<std::string> open(const std::vector<std::uint8_t>& sealed) {
    return open_bridge_request(key, std::span(sealed).first(kBridgeIvBytes),
                               std::span(sealed).subspan(kBridgeIvBytes));
  }

  std::uint32_t id = 0;
  EVP_PKEY* mine = nullptr;
  std::vector<std::uint8_t> public_key;
  BridgeKey key;
};

TEST(BridgeCipher, EachTicketOpensOneRequestAndItsReplyOnly) {
  BridgeTickets tickets;
  std::vector<std::uint8_t> first = tickets.issue();
  ASSERT_EQ(first.size(), kBridgeTicketBytes);
  Peer bridge(first);
  const std::vector<std::uint8_t> request = bridge.seal("{\"cmd\":\"unlock_vault\"}");

  auto key = tickets.agree(bridge.id, bridge.public_key);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->bytes, bridge.key.bytes);
  auto opened = open_bridge_request(*key, std::span(request).first(kBridgeIvBytes),
                                    std::span(request).subspan(kBridgeIvBytes));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, "{\"cmd\":\"unlock_vault\"}");
  EXPECT_EQ(bridge.open(seal_bridge_reply(*key, "0{\"ok\":null}")), "0{\"ok\":null}");

  // Used once: the same ticket agrees nothing again, and an unknown one never did.
  EXPECT_EQ(tickets.agree(bridge.id, bridge.public_key), nullptr);
  EXPECT_EQ(tickets.agree(9999, bridge.public_key), nullptr);

  // A request that does not authenticate opens to nothing.
  Peer other(tickets.issue());
  auto other_key = tickets.agree(other.id, other.public_key);
  ASSERT_NE(other_key, nullptr);
  std::vector<std::uint8_t> flipped = other.seal("text");
  flipped.back() ^= 1;
  struct Case {
    const char* name;
    const BridgeKey& key;
    std::vector<std::uint8_t> sealed;
  };
  const Case cases[] = {
      {"another request's key", *other_key, request},
      {"a flipped tag bit", *other_key, flipped},
      {"shorter than a tag", *other_key, std::vector<std::uint8_t>(kBridgeIvBytes + 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(open_bridge_request(c.key, std::span(c.sealed).first(kBridgeIvBytes),
                                     std::span(c.sealed).subspan(kBridgeIvBytes))
                     .has_value());
  }
  // A public key that is not a point of the curve agrees nothing.
  std::vector<std::uint8_t> third = tickets.issue();
  const std::uint32_t third_id = third[0] | third[1] << 8;
  EXPECT_EQ(tickets.agree(third_id, std::vector<std::uint8_t>(65, 4)), nullptr);
}

}  // namespace
}  // namespace tarnwick
