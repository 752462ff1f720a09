// What the process keeps of a vault's secrets: after lock_vault, and after a session is replaced, a
// scan of the process's own writable memory finds no copy of the passphrase, the vault key (text or
// raw), the key derived for the manifest file or the document values that the session's commands
// handled, its key names and its numbers.

#include <sys/prctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "commands/support/harness.h"
#include "json/value.h"
#include "json/writer.h"
#include "vault/base64.h"
#include "vault/crypto.h"
#include "vault/secure_memory.h"

namespace tarnwick {
namespace {

using testing::args;
using testing::Harness;
using testing::TempDir;

// A secret the test plants. The test keeps it only with every byte inverted, so its own copy never
// matches the scan; the plain text exists only while a request is being built.
struct Marker {
  std::string name;
  std::string inverted;

  std::string reveal() const {
    std::string plain(inverted);
    for (char& c : plain) c = static_cast<char>(~c);
    return plain;
  }
};

Marker random_marker(std::string name, std::string_view middle = "") {
  static std::mt19937 random{std::random_device{}()};
  static constexpr char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  Marker marker{std::move(name), {}};
  // Longer than a string keeps inside itself, so the texts go through the heap like real ones.
  for (int i = 0; i < 28; ++i) {
    if (i == 14) {
      for (char c : middle) marker.inverted.push_back(static_cast<char>(~c));
    }
    marker.inverted.push_back(static_cast<char>(~kLetters[random() % (sizeof kLetters - 1)]));
  }
  return marker;
}

Marker inverted_copy(std::string name, const void* data, std::size_t size) {
  Marker marker{std::move(name), std::string(size, '\0')};
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) marker.inverted[i] = static_cast<char>(~bytes[i]);
  return marker;
}

// A number of the document, looked for as the eight bytes a parsed tree keeps and as the digits a
// request or reply carries.
struct NumberMarkers {
  Marker bytes;
  Marker digits;
};

template <class T>
NumberMarkers number_markers(std::string name, T value) {
  const std::string digits = json::write_compact(json::Value(value));
  NumberMarkers out{inverted_copy(name + " (bytes)", &value, sizeof value),
                    inverted_copy(name + " (digits)", digits.data(), digits.size())};
  secure_wipe(&value, sizeof value);
  return out;
}

NumberMarkers random_integer() {
  static std::mt19937_64 random{std::random_device{}()};
  // Nineteen digits, every byte but the top one random.
  return number_markers("integer", static_cast<std::int64_t>((random() >> 3) | (1ULL << 61)));
}

NumberMarkers random_double() {
  static std::mt19937_64 random{std::random_device{}()};
  return number_markers("double", 1000.0 + static_cast<double>(random() >> 12) / 0x1p52);
}

// Occurrences of the marker in every readable, writable mapping of the process (heap, stacks,
// anonymous maps, the data of every loaded library).
std::size_t count_in_memory(const Marker& marker) {
  std::vector<std::pair<const unsigned char*, const unsigned char*>> ranges;
  {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
      void* begin = nullptr;
      void* end = nullptr;
      char perms[5] = {};
      if (std::sscanf(line.c_str(), "%p-%p %4s", &begin, &end, perms) != 3) continue;
      if (perms[0] != 'r' || perms[1] != 'w') continue;
      ranges.emplace_back(static_cast<const unsigned char*>(begin),
                          static_cast<const unsigned char*>(end));
    }
  }
  const auto* want = reinterpret_cast<const unsigned char*>(marker.inverted.data());
  const std::size_t size = marker.inverted.size();
  const int first = static_cast<unsigned char>(~want[0]);
  std::size_t hits = 0;
  for (const auto& [begin, stop] : ranges) {
    const unsigned char* at = begin;
    while (static_cast<std::size_t>(stop - at) >= size) {
      at = static_cast<const unsigned char*>(std::memchr(at, first, stop - at - size + 1));
      if (at == nullptr) break;
      std::size_t k = 1;
      while (k < size && at[k] == static_cast<unsigned char>(~want[k])) ++k;
      if (k == size) ++hits;
      ++at;
    }
  }
  return hits;
}

std::string counts_text(const std::vector<Marker>& markers, std::vector<std::size_t>& counts) {
  std::string text;
  counts.clear();
  for (const Marker& m : markers) {
    counts.push_back(count_in_memory(m));
    text += m.name + "=" + std::to_string(counts.back()) + " ";
  }
  return text;
}

class SecretsAfterLock : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!heap_is_wiped_on_free()) GTEST_SKIP() << "this build keeps the sanitizer's allocator";
  }

  // Each request's plain texts live only inside this call.
  testing::Answer open(const char* command, const char* user, const Marker& passphrase) {
    return h.call(
        command,
        args({{"vaultPath", vault}, {"username", user}, {"passphrase", passphrase.reveal()}}));
  }
  testing::Answer store(const char* command, const std::string& json) {
    return h.call(command,
                  args({{"project", "Web"}, {"environment", "prod"}, {"jsonContent", json}}));
  }
  // The key name and the two numbers are the same in every version of the document.
  std::string document(const Marker& a, const Marker& b) {
    return "{\"db\":{\"password\":\"" + a.reveal() + "\",\"" + key.reveal() +
           "\":{\"port\":" + integer.digits.reveal() + ",\"ratio\":" + ratio.digits.reveal() +
           "}},\"note\":\"" + escaped(b.reveal()) + "\",\"list\":[\"" + a.reveal() + "\",1,true]}";
  }
  static std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\t' ? std::string("\\t") : std::string(1, c);
    return out;
  }

  // The session's vault key, as text and as the raw bytes it stands for.
  void take_vault_key() {
    auto lock = h.state().lock();
    ASSERT_TRUE(lock);
    const std::string& text = lock->manifest.vault_key;
    markers.push_back(inverted_copy("vault key text", text.data(), text.size()));
    auto raw = decode_vault_key(text);
    ASSERT_TRUE(raw.has_value());
    markers.push_back(inverted_copy("vault key raw", raw->data(), raw->size()));
    secure_wipe(raw->data(), raw->size());
  }

  // The key derived for the user's manifest file as it is now: the one that unlock_vault derives.
  void take_manifest_key(const char* user, const Marker& passphrase) {
    std::ifstream in(vault + "/.vault/manifest_" + user + ".enc");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bytes = base64_decode(text);
    ASSERT_TRUE(bytes && bytes->size() >= kSaltSize);
    Salt salt;
    std::copy_n(bytes->begin(), kSaltSize, salt.begin());
    auto derived = derive_key(passphrase.reveal(), salt);
    ASSERT_TRUE(derived.has_value());
    markers.push_back(inverted_copy(std::string(user) + " manifest key", derived->key.data(),
                                    derived->key.size()));
  }

  const Marker key = random_marker("key name");
  const NumberMarkers integer = random_integer();
  const NumberMarkers ratio = random_double();
  TempDir dir;
  Harness h;
  std::string vault = dir / "team";
  std::vector<Marker> markers;
};

TEST_F(SecretsAfterLock, NoPassphraseKeyOrDocumentValueSurvivesTheSession) {
  const Marker alice = random_marker("alice passphrase");
  const Marker bob = random_marker("bob passphrase");
  const Marker stored = random_marker("stored value");
  const Marker escaped_value = random_marker("escaped value", "\t");
  const Marker updated = random_marker("updated value");
  const Marker raw_edit = random_marker("raw edit value");

  ASSERT_TRUE(open("init_vault", "alice", alice).ok);
  take_vault_key();
  ASSERT_TRUE(store("store_config", document(stored, escaped_value)).ok);
  ASSERT_TRUE(h.call("get_config", args({{"project", "Web"}, {"environment", "prod"}})).ok);
  ASSERT_TRUE(h.call("update_property", args({{"project", "Web"},
                                              {"environment", "prod"},
                                              {"propertyKey", "db.password"},
                                              {"newValue", updated.reveal()}}))
                  .ok);
  ASSERT_TRUE(h.call("search_configs", args({{"query", "o"}})).ok);
  ASSERT_TRUE(store("update_config_raw", document(raw_edit, escaped_value)).ok);
  ASSERT_TRUE(
      h.call("add_user",
             args({{"username", "bob"}, {"role", "editor"}, {"newPassphrase", bob.reveal()}}))
          .ok);
  ASSERT_FALSE(open("unlock_vault", "alice", bob).ok) << "a refused unlock keeps the session";
  ASSERT_TRUE(open("unlock_vault", "alice", alice).ok);

  markers.insert(markers.end(), {alice, bob, stored, escaped_value, updated, raw_edit});
  take_manifest_key("alice", alice);
  // Indices 9 to 13.
  markers.insert(markers.end(), {key, integer.bytes, integer.digits, ratio.bytes, ratio.digits});
  wipe_stack();
  std::vector<std::size_t> counts;
  {
    // A reply the page still holds shows that the scan finds document values where they are.
    testing::Answer held =
        h.call("get_config", args({{"project", "Web"}, {"environment", "prod"}}));
    ASSERT_TRUE(held.ok);
    const std::string before = counts_text(markers, counts);
    std::printf("open session, one reply held: %s\n", before.c_str());
    RecordProperty("open_session", before);
    EXPECT_GE(counts[0], 1u) << "the session holds the vault key text";
    EXPECT_GE(counts[2], 1u) << "the session holds the passphrase";
    EXPECT_GE(counts[7], 1u) << "the held reply carries the current value";
    EXPECT_EQ(counts[3], 0u) << "a new user's passphrase is not kept";
    EXPECT_GE(counts[9], 1u) << "the held reply names the key";
    EXPECT_GE(counts[11], 1u) << "the held reply carries the integer's digits";
    // No command keeps the raw key or a parsed document (the held reply has the tab escaped, and
    // a tree's numbers are its only binary copies), and values written over are gone.
    for (std::size_t i : {1u, 4u, 5u, 6u, 8u, 10u, 12u})
      EXPECT_EQ(counts[i], 0u) << markers[i].name;
  }

  // Replaced by another user's session: nothing of the first one is left.
  ASSERT_TRUE(open("unlock_vault", "bob", bob).ok);
  const std::string replaced = counts_text(markers, counts);
  std::printf("after the session was replaced: %s\n", replaced.c_str());
  RecordProperty("replaced_session", replaced);
  EXPECT_EQ(counts[2], 0u) << "alice's passphrase";
  EXPECT_GE(counts[3], 1u) << "bob's session holds his passphrase";

  ASSERT_TRUE(h.call("lock_vault").ok);
  const std::string after = counts_text(markers, counts);
  std::printf("after lock_vault: %s\n", after.c_str());
  RecordProperty("after_lock", after);
  for (std::size_t i = 0; i < markers.size(); ++i) {
    EXPECT_EQ(counts[i], 0u) << markers[i].name << " survives lock_vault";
  }
}

TEST(CoreDumps, NeitherTheProcessNorWhatItStartsCanDump) {
  ASSERT_TRUE(disable_core_dumps());
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  // The web engine's processes are started later: they inherit the limit, not the flag.
  std::FILE* child = ::popen("sh -c 'ulimit -c; ulimit -H -c'", "r");
  ASSERT_NE(child, nullptr);
  char out[64] = {};
  const std::size_t n = std::fread(out, 1, sizeof out - 1, child);
  ::pclose(child);
  EXPECT_EQ(std::string(out, n), "0\n0\n");
}

}  // namespace
}  // namespace tarnwick
