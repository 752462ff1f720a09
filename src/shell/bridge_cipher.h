#pragma once
// The sealing of the page bridge's traffic. Everything that crosses the bridge (passphrases,
// documents, replies) passes through the web engine's own buffers inside this process (the script
// message's values, the serialised messages, their IPC buffers) before our code sees it or after
// it lets go, and the engine frees those without wiping them. So each request and its reply are
// sealed with AES-256-GCM under a key of their own, agreed by ECDH on P-256 between the bridge's
// key pair (it lives in the web process, with the page) and a ticket, a key pair this side issued
// for one use. The key is wiped once the reply is sealed and the ticket's private half once it is
// used: what the engine keeps afterwards cannot be opened with anything left in this process.
//
// Wire forms: a ticket is its id (4 bytes, little-endian) and its public key (65 bytes,
// uncompressed point); a request carries the ticket's id, the bridge's public key, a 12-byte IV
// and the ciphertext with its 16-byte tag; a reply is a fresh ticket, a 12-byte IV and the
// ciphertext with its tag. The key is SHA-256 of the ECDH shared secret (its x coordinate).
//
// Used on the GTK main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick {

inline constexpr std::size_t kBridgeTicketBytes = 4 + 65;
inline constexpr std::size_t kBridgeIvBytes = 12;
inline constexpr std::size_t kBridgeTagBytes = 16;

// The key of one request and its reply; wiped when it goes.
class BridgeKey {
 public:
  BridgeKey() = default;
  BridgeKey(const BridgeKey&) = delete;
  BridgeKey& operator=(const BridgeKey&) = delete;
  ~BridgeKey();
  std::array<unsigned char, 32> bytes{};
};

class BridgeTickets {
 public:
  BridgeTickets() = default;
  BridgeTickets(const BridgeTickets&) = delete;
  BridgeTickets& operator=(const BridgeTickets&) = delete;
  ~BridgeTickets();

  // A new ticket in its wire form. At most kKept are outstanding; the oldest go first (a page that
  // was reloaded leaves its unused tickets behind).
  std::vector<std::uint8_t> issue();
  // The key agreed between the ticket `id` and the bridge's public key; the ticket is used up
  // either way. Nothing for an unknown ticket or a key that is not a point of the curve.
  std::unique_ptr<BridgeKey> agree(std::uint32_t id, std::span<const std::uint8_t> peer_public);

  static constexpr std::size_t kKept = 64;

 private:
  struct Held;
  std::map<std::uint32_t, Held*> held_;
  std::uint32_t next_id_ = 1;
};

// The plaintext of a request sealed under `key`; nothing when it does not authenticate.
std::optional<std::string> open_bridge_request(const BridgeKey& key,
                                               std::span<const std::uint8_t> iv,
                                               std::span<const std::uint8_t> sealed);

// A reply's wire form after the ticket: IV, ciphertext, tag.
std::vector<std::uint8_t> seal_bridge_reply(const BridgeKey& key, std::string_view plaintext);

}  // namespace tarnwick
