#include "vault/support/temp_vault.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

#include "vault/crypto.h"

namespace tarnwick::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("tarnwick-test-" + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
  ADD_FAILURE() << "cannot create a temporary folder";
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Tests may leave folders without write permission behind; give them back before removing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool is_dir(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

Snapshot snapshot(const std::string& root) {
  Snapshot snap;
  std::error_code ec;
  if (!fs::exists(root, ec)) return snap;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string relative = fs::relative(it->path(), root).string();
    snap[relative] = it->is_directory() ? "<dir>" : read_file(it->path().string());
  }
  return snap;
}

std::vector<std::string> paths_of(const Snapshot& snap) {
  std::vector<std::string> out;
  for (const auto& [path, content] : snap) out.push_back(path);
  return out;
}

TempVault::TempVault(std::string_view admin, std::string_view passphrase)
    : root(dir / "vault"), store(root) {
  auto created = store.create_vault(admin, passphrase);
  if (!created) {
    ADD_FAILURE() << "create_vault: " << created.error();
    return;
  }
  manifest = std::move(*created);
}

void TempVault::make_legacy(std::string_view admin, std::string_view passphrase) {
  manifest.vault_key.clear();
  auto path = store.manifest_path(admin);
  ASSERT_TRUE(path.has_value());
  write_file(*path, legacy_manifest_blob(manifest, passphrase));
}

std::string TempVault::vault_path(std::string_view relative) const {
  return root + "/.vault/" + std::string(relative);
}

User& add_member(VaultManifest& manifest, std::string_view username, Role role,
                 std::string_view passphrase) {
  User user;
  user.id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + manifest.users.size());
  user.username = std::string(username);
  user.role = role;
  user.passphrase_fingerprint = compute_fingerprint(passphrase);
  manifest.users.push_back(std::move(user));
  return manifest.users.back();
}

std::string legacy_manifest_blob(const VaultManifest& manifest, std::string_view passphrase) {
  std::string json = manifest_to_pretty_json(manifest);
  const std::string member = ",\n  \"vault_key\": \"" + manifest.vault_key + "\"";
  const auto at = json.rfind(member);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no vault_key member in " << json;
  } else {
    json.erase(at, member.size());
  }
  auto sealed = encrypt_with_passphrase(json, passphrase);
  if (!sealed) {
    ADD_FAILURE() << sealed.error();
    return {};
  }
  return *sealed;
}

DerivationCounter::DerivationCounter() : start_(key_derivation_count()) {}
std::uint64_t DerivationCounter::count() const { return key_derivation_count() - start_; }

TickingClock::TickingClock()
    : count_(std::make_shared<std::uint64_t>(0)),
      override_([count = count_] { return reading((*count)++); }) {}

UtcInstant TickingClock::reading(std::uint64_t n) {
  // 2026-03-01T09:00:00Z, then one millisecond per reading.
  constexpr std::int64_t kStart = 1772355600;
  return UtcInstant{kStart + static_cast<std::int64_t>(n / 1000),
                    static_cast<std::uint32_t>((n % 1000) * 1000000)};
}

FailOn::FailOn(FsOp op, std::string path_part, int error_number)
    : hits_(std::make_shared<int>(0)),
      hook_([op, part = std::move(path_part), error_number, hits = hits_](
                FsOp called, std::string_view path) -> std::optional<int> {
        if (called != op || path.find(part) == std::string_view::npos) return std::nullopt;
        ++*hits;
        return error_number;
      }) {}

std::string flip_base64_char(std::string text, long offset) {
  if (text.empty()) return text;
  const long size = static_cast<long>(text.size());
  long at = offset < 0 ? size + offset : offset;
  if (at < 0) at = 0;
  if (at >= size) at = size - 1;
  char& c = text[static_cast<std::size_t>(at)];
  c = c == 'A' ? 'B' : 'A';
  return text;
}

}  // namespace tarnwick::testing
