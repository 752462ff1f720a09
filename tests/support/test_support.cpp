/*
 * Implements the shared test helpers. TempDir makes a private folder with mkdtemp and, on
 * destruction, restores owner permissions on every folder inside before removing the tree.
 * Snapshot maps each path under a root to its content or a marker, and describe_difference
 * compares two snapshots. TickingClock counts its readings through a shared counter that its clock
 * override increments.
 */
#include "support/test_support.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tarnwick::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  // mkdtemp fills the XXXXXX in place, so on success the pattern itself is the new path. If the
  // system temp dir cannot be found, /tmp is used.
  std::string pattern = (ec ? fs::path("/tmp") : base).string() + "/tarnwick-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder: " << std::strerror(errno);
    // path_ stays empty here, which tells the destructor there is nothing to remove.
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Tests may leave folders without write permission behind; give them back before removing.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::error_code ignored;
    // Links are skipped so that permissions are never changed on targets outside the folder, since
    // fs::permissions follows links.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  // The root is not visited by the iterator, so its own permissions are restored separately before
  // remove_all.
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
  // symlink_status does not follow links, so a dangling link still counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

bool is_dir(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

int make_fifo_and_socket(const std::string& fifo, const std::string& socket) {
  if (::mkfifo(fifo.c_str(), 0600) != 0)
    ADD_FAILURE() << "cannot make a FIFO: " << std::strerror(errno);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so the path must be shorter than the field. The
  // memcpy below copies size + 1 bytes. On failure the descriptor is still returned, and it may be
  // -1.
  if (sock < 0 || socket.size() >= sizeof address.sun_path) {
    ADD_FAILURE() << "cannot make a socket at " << socket;
    return sock;
  }
  std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
  if (::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    ADD_FAILURE() << "cannot bind a socket: " << std::strerror(errno);
  return sock;
}

Snapshot snapshot(const std::string& root) {
  Snapshot snap;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return snap;
  // The first iteration error ends the walk, leaving the snapshot with what was read so far.
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    const std::string relative = fs::relative(p, root, ec).string();
    const fs::file_status status = it->symlink_status(ec);
    if (fs::is_symlink(status)) {
      snap[relative] = "<link>" + fs::read_symlink(p, ec).string();
    } else if (fs::is_directory(status)) {
      snap[relative] = "<dir>";
    } else {
      snap[relative] = read_file(p.string());
    }
  }
  return snap;
}

std::vector<std::string> paths_of(const Snapshot& snap) {
  std::vector<std::string> out;
  for (const auto& [path, content] : snap) out.push_back(path);
  return out;
}

std::string describe_difference(const Snapshot& before, const Snapshot& after) {
  std::string out;
  // Added and changed paths are listed first in sorted order, then removed ones. For example,
  // after adding "b" and deleting "a", the text is "+ b\n- a\n".
  for (const auto& [path, content] : after) {
    auto old = before.find(path);
    if (old == before.end()) {
      out += "+ " + path + "\n";
    } else if (old->second != content) {
      out += "~ " + path + "\n";
    }
  }
  for (const auto& [path, content] : before) {
    if (!after.contains(path)) out += "- " + path + "\n";
  }
  return out;
}

// count_ is declared before override_, so it is set by the time the lambda copies it. The shared
// pointer lets readings() see every increment the clock override makes.
TickingClock::TickingClock()
    : count_(std::make_shared<std::uint64_t>(0)),
      override_([count = count_] { return reading((*count)++); }) {}

UtcInstant TickingClock::reading(std::uint64_t n) {
  // 2026-03-01T09:00:00Z, then one millisecond per reading.
  constexpr std::int64_t kStart = 1772355600;
  // Worked example: reading 1234 is 1 second after kStart plus 234,000,000 nanoseconds.
  return UtcInstant{kStart + static_cast<std::int64_t>(n / 1000),
                    static_cast<std::uint32_t>((n % 1000) * 1000000)};
}

}  // namespace tarnwick::testing
