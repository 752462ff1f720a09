// Damaged vault files: one changed byte at many positions, truncations of every length class and
// appended bytes, for each kind of file (manifest, shared document, per-user document copy). Each
// opening must fail with the error the page is meant to see, and must leave the file and the
// session as they were; the undamaged file opens again at the end.
//
// Opening a passphrase blob (manifest, per-user copy) runs a key derivation whenever the text is
// canonical Base64, so those files are sampled at about a hundred positions; the shared document
// opens without one and is changed at every position.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "json/writer.h"
#include "reliability/support/reliability.h"
#include "vault/crypto.h"
#include "vault/records.h"
#include "vault/vault_store.h"

namespace tarnwick::reliability {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kPass = "alice-pass";
const std::string kInvalidPassphrase = "Invalid passphrase";
const std::string kNotUtf8 = "IO error: stream did not contain valid UTF-8";

struct Damage {
  std::string label;
  std::string content;
  std::string expected;  // the error text the opening must answer
};

// Positions to change: every one, or for costly files the first and last few (salt, nonce, tag and
// padding) and an even spread between them.
std::vector<std::size_t> positions(std::size_t size, bool every) {
  std::set<std::size_t> out;
  if (every || size <= 100) {
    for (std::size_t i = 0; i < size; ++i) out.insert(i);
  } else {
    for (std::size_t i = 0; i < 8; ++i) {
      out.insert(i);
      out.insert(size - 1 - i);
    }
    const std::size_t spread = 100 - out.size();
    for (std::size_t k = 0; k < spread; ++k) out.insert(8 + k * (size - 16) / spread);
  }
  return {out.begin(), out.end()};
}

// Changed bytes: another character of the Base64 alphabet (costly files: sampled positions only),
// a character outside it and a byte that is not UTF-8 (both cheap to refuse: every position).
std::vector<Damage> changed_bytes(const std::string& original, bool costly) {
  std::vector<Damage> out;
  const std::string outside = std::string("-_ \n.*~\r=") + std::string(1, '\0');
  const std::set<std::size_t> sampled = [&] {
    auto p = positions(original.size(), !costly);
    return std::set<std::size_t>(p.begin(), p.end());
  }();
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (sampled.contains(i)) {
      std::string text = original;
      const auto at = kAlphabet.find(text[i]);
      text[i] = kAlphabet[((at == std::string_view::npos ? 0 : at) + 1 + i % 63) % 64];
      out.push_back({"alphabet byte at " + std::to_string(i), text, kInvalidPassphrase});
    }
    {
      std::string text = original;
      char c = outside[i % outside.size()];
      if (c == text[i]) c = '-';
      text[i] = c;
      out.push_back({"outside byte at " + std::to_string(i), text, kInvalidPassphrase});
    }
    {
      std::string text = original;
      text[i] = static_cast<char>(i % 2 ? 0xFF : 0x80);
      out.push_back({"non-UTF-8 byte at " + std::to_string(i), text, kNotUtf8});
    }
  }
  return out;
}

// Truncations: every length that is not a whole number of Base64 groups (refused as Base64), and
// whole-group lengths from each class: empty, shorter than the header, header without a full tag,
// half the file, one group short; costly files skip most whole-group lengths above the header.
std::vector<Damage> truncations(const std::string& original, bool costly) {
  std::vector<Damage> out;
  const std::size_t n = original.size();
  for (std::size_t len = 0; len < n; ++len) {
    const bool whole_groups = len % 4 == 0;
    const bool wanted = !costly || !whole_groups || len <= 64 || len == n / 8 * 4 || len + 4 == n;
    if (!wanted) continue;
    out.push_back({"cut to " + std::to_string(len), original.substr(0, len), kInvalidPassphrase});
  }
  return out;
}

std::vector<Damage> appendages(const std::string& original) {
  std::vector<Damage> out;
  for (const std::string tail : {"A", "=", "\n", "\r\n", " ", "AAAA", "AA==", "\t"}) {
    out.push_back({"appended " + json::quote(tail), original + tail, kInvalidPassphrase});
  }
  out.push_back({"appended non-UTF-8 byte", original + "\xFF", kNotUtf8});
  out.push_back({"UTF-8 byte order mark in front", "\xEF\xBB\xBF" + original, kInvalidPassphrase});
  return out;
}

class Tampering : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.call("init_vault", args_of({{"vaultPath", root()},
                                                {"username", "alice"},
                                                {"passphrase", std::string(kPass)}}))
                    .ok);
  }

  std::string root() const { return box / "vault"; }
  std::string file(std::string_view relative) const {
    return root() + "/.vault/" + std::string(relative);
  }

  DriverAnswer unlock() {
    return app.call("unlock_vault", args_of({{"vaultPath", root()},
                                             {"username", "alice"},
                                             {"passphrase", std::string(kPass)}}));
  }
  DriverAnswer get(const std::string& project, const std::string& environment) {
    return app.call("get_config", args_of({{"project", project}, {"environment", environment}}));
  }
  DriverAnswer store(const std::string& project, const std::string& environment,
                     const std::string& json) {
    return app.call(
        "store_config",
        args_of({{"project", project}, {"environment", environment}, {"jsonContent", json}}));
  }

  // Rewrites the vault without its vault key, as an older program kept it: one copy of each
  // document per user, sealed under his passphrase.
  void make_legacy() {
    VaultStore store(root());
    auto manifest = store.load_manifest("alice", kPass);
    ASSERT_OK(manifest);
    manifest->vault_key.clear();
    auto sealed = encrypt_with_passphrase(manifest_to_pretty_json(*manifest), kPass);
    ASSERT_TRUE(sealed.has_value());
    write_file(file("manifest_alice.enc"), *sealed);
    ASSERT_TRUE(unlock().ok);
  }

  // Applies every damage to `path` in turn, opens it with `open`, and puts the original back.
  void run(const std::string& path, const std::vector<Damage>& damages,
           const std::function<DriverAnswer()>& open) {
    const std::string original = read_file(path);
    const std::string session = app.call("get_session", json::Value(json::Object{})).line;
    std::size_t failures = 0;
    for (const Damage& damage : damages) {
      SCOPED_TRACE(damage.label);
      write_file(path, damage.content);
      const DriverAnswer answer = open();
      const bool right = !answer.ok && answer.error_text() == damage.expected;
      EXPECT_TRUE(right) << "answer " << answer.line << ", expected "
                         << json::quote(damage.expected);
      EXPECT_EQ(read_file(path), damage.content) << "a failed opening rewrote the file";
      if (!right && ++failures >= 10) break;  // one fault, not a thousand lines of it
    }
    write_file(path, original);
    std::cout << "[ damaged  ] " << damages.size() << " damaged copies of a " << original.size()
              << "-byte file\n";
    EXPECT_EQ(app.call("get_session", json::Value(json::Object{})).line, session);
    const DriverAnswer again = open();
    EXPECT_TRUE(again.ok) << again.line;
  }

  std::vector<Damage> all_damages(const std::string& path, bool costly) {
    const std::string original = read_file(path);
    std::vector<Damage> out = changed_bytes(original, costly);
    for (auto& d : truncations(original, costly)) out.push_back(std::move(d));
    for (auto& d : appendages(original)) out.push_back(std::move(d));
    return out;
  }

  TempDir box;
  InProcess app;
};

TEST_F(Tampering, ManifestFile) {
  ASSERT_TRUE(store("Shop", "prod", R"({"db":{"host":"h","port":5432}})").ok);
  const std::string path = file("manifest_alice.enc");
  run(path, all_damages(path, true), [&] { return unlock(); });

  // Gone altogether: the user has no manifest file.
  const std::string original = read_file(path);
  std::filesystem::remove(path);
  const DriverAnswer missing = unlock();
  EXPECT_EQ(missing.error_text(), "User not found: alice");
  write_file(path, original);
  EXPECT_TRUE(unlock().ok);
}

TEST_F(Tampering, SharedDocumentFile) {
  ASSERT_TRUE(store("Shop", "prod", R"({"db":{"host":"h","port":5432},"debug":false})").ok);
  ASSERT_TRUE(store("Shop", "dev", R"({"db":{"host":"d"}})").ok);
  const std::string path = file("configs/shop/prod/config.enc");
  run(path, all_damages(path, false), [&] { return get("Shop", "prod"); });

  // Every other reader of the damaged document: the editing commands answer the load's error and
  // write nothing; a search passes over it and still finds the healthy document.
  const std::string original = read_file(path);
  std::string damaged = original;
  damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
  write_file(path, damaged);
  struct Case {
    const char* command;
    json::Value args;
  };
  const std::vector<Case> editors = {
      {"update_property", args_of({{"project", "Shop"},
                                   {"environment", "prod"},
                                   {"propertyKey", "debug"},
                                   {"newValue", "true"}})},
      {"delete_property",
       args_of({{"project", "Shop"}, {"environment", "prod"}, {"propertyKey", "debug"}})},
  };
  for (const Case& c : editors) {
    SCOPED_TRACE(c.command);
    const DriverAnswer answer = app.call(c.command, c.args);
    EXPECT_EQ(answer.error_text(), kInvalidPassphrase) << answer.line;
    EXPECT_EQ(read_file(path), damaged);
  }
  const DriverAnswer found = app.call("search_configs", args_of({{"query", "host"}}));
  ASSERT_TRUE(found.ok) << found.line;
  EXPECT_EQ(found.line, R"([{"project":"Shop","environment":"dev","key":"db:host","value":"d"}])");

  // Gone altogether: no document (and no per-user copy to fall back on).
  std::filesystem::remove(path);
  EXPECT_EQ(get("Shop", "prod").error_text(), "Config not found: Shop/prod");
  write_file(path, original);
  EXPECT_TRUE(get("Shop", "prod").ok);
}

TEST_F(Tampering, PerUserDocumentCopy) {
  make_legacy();
  ASSERT_TRUE(store("Shop", "prod", R"({"db":{"host":"h","port":5432}})").ok);
  const std::string path = file("configs/shop/prod/config_alice.enc");
  ASSERT_TRUE(std::filesystem::exists(path));
  ASSERT_FALSE(std::filesystem::exists(file("configs/shop/prod/config.enc")));
  run(path, all_damages(path, true), [&] { return get("Shop", "prod"); });
}

}  // namespace
}  // namespace tarnwick::reliability
