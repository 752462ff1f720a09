#include "vault/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "vault/crypto.h"
#include "vault/text.h"

namespace tarnwick {
namespace {

// The hook is installed by tests while nothing else runs, but a mutex keeps a concurrent call from
// seeing a half-assigned std::function.
std::mutex g_hook_mutex;
FaultHook g_hook;

std::optional<int> injected(FsOp op, std::string_view path) {
  FaultHook hook;
  {
    std::lock_guard lock(g_hook_mutex);
    if (!g_hook) return std::nullopt;
    hook = g_hook;
  }
  return hook(op, path);
}

std::unexpected<VaultError> os_error(int code) {
  return std::unexpected(VaultError::io(FsError::from_errno(code)));
}

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// The folder holding path ("." when it names none) and the last component.
std::pair<std::string, std::string> split_parent(std::string_view path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(p)};
  if (slash == 0) return {"/", std::string(p.substr(1))};
  return {std::string(p.substr(0, slash)), std::string(p.substr(slash + 1))};
}

int close_fd(int fd) {
  // close is not retried on EINTR: on Linux the descriptor is gone either way.
  return ::close(fd) == 0 ? 0 : errno;
}

int write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int fsync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int sync_dir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = fsync_fd(fd);
  ::close(fd);
  return rc;
}

std::string random_suffix() {
  std::uint8_t bytes[8];
  random_bytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

int create_dirs_at(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int err = errno;
  if (err == EEXIST) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return EEXIST;
  }
  if (err != ENOENT) return err;
  auto [parent, name] = split_parent(path);
  if (parent == path || name.empty()) return err;
  if (const int rc = create_dirs_at(parent); rc != 0) return rc;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  err = errno;
  if (err == EEXIST) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  }
  return err;
}

int remove_tree_at(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return errno;
  std::vector<std::string> entries;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") entries.emplace_back(name);
  }
  const int read_err = errno;
  ::closedir(dir);
  if (read_err != 0) return read_err;
  for (const auto& name : entries) {
    const std::string child = join_path(path, name);
    struct stat cst {};
    if (::lstat(child.c_str(), &cst) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    if (S_ISDIR(cst.st_mode)) {
      if (const int rc = remove_tree_at(child); rc != 0) return rc;
    } else if (::unlink(child.c_str()) != 0 && errno != ENOENT) {
      return errno;
    }
  }
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace

const char* to_string(FsOp op) {
  switch (op) {
    case FsOp::Status:
      return "Status";
    case FsOp::CreateDirs:
      return "CreateDirs";
    case FsOp::ReadFile:
      return "ReadFile";
    case FsOp::OpenTemp:
      return "OpenTemp";
    case FsOp::WriteTemp:
      return "WriteTemp";
    case FsOp::SyncTemp:
      return "SyncTemp";
    case FsOp::RenameTemp:
      return "RenameTemp";
    case FsOp::SyncDir:
      return "SyncDir";
    case FsOp::RemoveFile:
      return "RemoveFile";
    case FsOp::RemoveTree:
      return "RemoveTree";
    case FsOp::RemoveDir:
      return "RemoveDir";
    case FsOp::RenameDir:
      return "RenameDir";
    case FsOp::ListDir:
      return "ListDir";
  }
  return "?";
}

FaultHook set_fault_hook(FaultHook hook) {
  std::lock_guard lock(g_hook_mutex);
  return std::exchange(g_hook, std::move(hook));
}

ScopedFaultHook::ScopedFaultHook(FaultHook hook) : previous_(set_fault_hook(std::move(hook))) {}
ScopedFaultHook::~ScopedFaultHook() { set_fault_hook(std::move(previous_)); }

PathStatus path_status(std::string_view path) {
  PathStatus status;
  if (has_nul(path) || injected(FsOp::Status, path)) return status;
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return status;
  status.exists = true;
  status.is_dir = S_ISDIR(st.st_mode);
  status.is_file = S_ISREG(st.st_mode);
  return status;
}

std::string join_path(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

Result<void> create_dirs(std::string_view path) {
  if (has_nul(path)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  if (auto e = injected(FsOp::CreateDirs, path)) return os_error(*e);
  if (path.empty()) return os_error(ENOENT);
  if (const int rc = create_dirs_at(std::string(path)); rc != 0) return os_error(rc);
  return {};
}

Result<std::string> read_text_file(std::string_view path) {
  if (has_nul(path)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  if (auto e = injected(FsOp::ReadFile, path)) return os_error(*e);
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  std::string content;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0)
    content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return os_error(err);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!is_valid_utf8(content)) return std::unexpected(VaultError::io(FsError::invalid_utf8()));
  return content;
}

Result<void> write_file_atomic(std::string_view path, std::string_view content) {
  if (has_nul(path)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  const std::string target(path);
  const auto [dir, name] = split_parent(target);
  const std::string suffix = random_suffix();
  const std::string temp = join_path(dir, "." + name + ".tmp-" + suffix);

  if (auto e = injected(FsOp::OpenTemp, path)) return os_error(*e);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return os_error(errno);

  auto abandon = [&](int fd_to_close, int err) -> Result<void> {
    if (fd_to_close >= 0) ::close(fd_to_close);
    ::unlink(temp.c_str());
    return os_error(err);
  };

  // A replaced file keeps the permissions someone gave it.
  struct stat old {};
  const bool had_target = ::stat(target.c_str(), &old) == 0;
  if (had_target && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);

  if (auto e = injected(FsOp::WriteTemp, path)) return abandon(fd, *e);
  if (const int rc = write_all(fd, content); rc != 0) return abandon(fd, rc);
  if (auto e = injected(FsOp::SyncTemp, path)) return abandon(fd, *e);
  if (const int rc = fsync_fd(fd); rc != 0) return abandon(fd, rc);
  if (const int rc = close_fd(fd); rc != 0) return abandon(-1, rc);

  // A second name for the old content, so that a failed folder sync after the rename can put it
  // back: the caller is told the write failed, and then the old content is what it must find.
  const std::string backup = join_path(dir, "." + name + ".old-" + suffix);
  const bool have_backup = had_target && ::link(target.c_str(), backup.c_str()) == 0;

  if (auto e = injected(FsOp::RenameTemp, path)) {
    if (have_backup) ::unlink(backup.c_str());
    return abandon(-1, *e);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    if (have_backup) ::unlink(backup.c_str());
    return abandon(-1, err);
  }

  std::optional<int> sync_err = injected(FsOp::SyncDir, path);
  if (!sync_err) {
    if (const int rc = sync_dir(dir); rc != 0) sync_err = rc;
  }
  if (sync_err) {
    if (have_backup) {
      if (::rename(backup.c_str(), target.c_str()) != 0) ::unlink(backup.c_str());
    } else if (!had_target) {
      ::unlink(target.c_str());
    }
    return os_error(*sync_err);
  }
  if (have_backup) ::unlink(backup.c_str());
  return {};
}

Result<void> remove_file(std::string_view path) {
  if (has_nul(path)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  if (auto e = injected(FsOp::RemoveFile, path)) return os_error(*e);
  if (::unlink(std::string(path).c_str()) != 0) return os_error(errno);
  return {};
}

Result<void> remove_tree(std::string_view path) {
  if (has_nul(path)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  if (auto e = injected(FsOp::RemoveTree, path)) return os_error(*e);
  if (const int rc = remove_tree_at(std::string(path)); rc != 0) return os_error(rc);
  return {};
}

Result<void> remove_empty_dir(std::string_view path) {
  if (has_nul(path)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  if (auto e = injected(FsOp::RemoveDir, path)) return os_error(*e);
  if (::rmdir(std::string(path).c_str()) != 0) return os_error(errno);
  return {};
}

Result<void> rename_dir(std::string_view from, std::string_view to) {
  if (has_nul(from) || has_nul(to)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  if (auto e = injected(FsOp::RenameDir, from)) return os_error(*e);
  if (::rename(std::string(from).c_str(), std::string(to).c_str()) != 0) return os_error(errno);
  return {};
}

Result<std::vector<std::string>> list_dir(std::string_view path) {
  if (has_nul(path)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  if (auto e = injected(FsOp::ListDir, path)) return os_error(*e);
  DIR* dir = ::opendir(std::string(path).c_str());
  if (dir == nullptr) return os_error(errno);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return os_error(err);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tarnwick
