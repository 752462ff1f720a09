#include "vault/files.h"
#include "vault/replies.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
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

std::unexpected<VaultError> link_error(std::string_view path) {
  return std::unexpected(VaultError::io(FsError::symbolic_link(path)));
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

bool sync_refused(int err) {
  // A folder that cannot be synced at all: durability is then the file system's own business.
  if (err == EINVAL || err == ENOTSUP) return true;
#if EOPNOTSUPP != ENOTSUP
  if (err == EOPNOTSUPP) return true;
#endif
  return false;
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

int fsync_raw(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// An open folder together with the path it was reached by (the power-cut journal keys on it).
struct Dir {
  int fd = -1;
  std::string path;

  Dir() = default;
  Dir(int f, std::string p) : fd(f), path(std::move(p)) {}
  Dir(Dir&& other) noexcept : fd(std::exchange(other.fd, -1)), path(std::move(other.path)) {}
  Dir& operator=(Dir&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) ::close(fd);
      fd = std::exchange(other.fd, -1);
      path = std::move(other.path);
    }
    return *this;
  }
  ~Dir() {
    if (fd >= 0) ::close(fd);
  }
};

std::string read_all_raw(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// --- the power-cut journal -----------------------------------------------------------------------

// What a folder entry holds, as it would come back after a cut.
struct Entry {
  bool exists = false;
  bool is_dir = false;
  std::string content;
  mode_t mode = 0600;
};

struct Undo {
  enum class Kind : std::uint8_t { Restore, MoveBack } kind = Kind::Restore;
  std::string dir;
  std::string name;
  std::string moved_to;  // MoveBack: the name the folder was renamed to
  Entry entry;           // Restore: what the name held when it was last durable
};

struct PendingData {
  std::string durable;  // the content as of the file's last fsync ("" for a new file)
  std::string dir;
  std::string name;
};

struct PowerState {
  std::size_t cut_at = 0;
  std::size_t steps = 0;
  bool cut = false;
  std::vector<Undo> undo;
  std::map<std::pair<dev_t, ino_t>, PendingData> data;
};

std::mutex g_power_mutex;
PowerState* g_power = nullptr;

// Counts one step; EIO once the power is off (nothing may change then).
int power_step() {
  std::lock_guard lock(g_power_mutex);
  if (g_power == nullptr) return 0;
  if (g_power->cut) return EIO;
  if (g_power->steps == g_power->cut_at) {
    g_power->cut = true;
    return EIO;
  }
  ++g_power->steps;
  return 0;
}

bool journaling() {
  std::lock_guard lock(g_power_mutex);
  return g_power != nullptr;
}

Entry current_entry(int dirfd, const std::string& name) {
  Entry entry;
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return entry;
  entry.exists = true;
  entry.mode = st.st_mode & 07777;
  if (S_ISDIR(st.st_mode)) {
    entry.is_dir = true;
    return entry;
  }
  {
    std::lock_guard lock(g_power_mutex);
    if (const auto it = g_power->data.find({st.st_dev, st.st_ino}); it != g_power->data.end()) {
      entry.content = it->second.durable;
      return entry;
    }
  }
  const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    entry.content = read_all_raw(fd);
    ::close(fd);
  }
  return entry;
}

// Notes what dir/name holds before a change of it.
void note_entry(const Dir& dir, const std::string& name) {
  if (!journaling()) return;
  Undo undo;
  undo.dir = dir.path;
  undo.name = name;
  undo.entry = current_entry(dir.fd, name);
  std::lock_guard lock(g_power_mutex);
  g_power->undo.push_back(std::move(undo));
}

void remove_any_raw(int dirfd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlinkat(dirfd, name.c_str(), 0);
    return;
  }
  const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* d = ::fdopendir(fd)) {
      std::vector<std::string> names;
      while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
      }
      for (const auto& n : names) remove_any_raw(::dirfd(d), n);
      ::closedir(d);
    } else {
      ::close(fd);
    }
  }
  ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
}

void apply_undo(const Undo& undo) {
  const int dirfd = ::open(undo.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that is gone for good takes its entries with it.
  if (dirfd < 0) return;
  if (undo.kind == Undo::Kind::MoveBack) {
    ::renameat(dirfd, undo.moved_to.c_str(), dirfd, undo.name.c_str());
  } else {
    remove_any_raw(dirfd, undo.name);
    if (undo.entry.exists && undo.entry.is_dir) {
      ::mkdirat(dirfd, undo.name.c_str(), undo.entry.mode);
    } else if (undo.entry.exists) {
      const int fd = ::openat(dirfd, undo.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              undo.entry.mode);
      if (fd >= 0) {
        (void)write_all(fd, undo.entry.content);
        ::close(fd);
      }
    }
  }
  ::close(dirfd);
}

// --- the calls that change something: each is a step of the power-cut simulation ----------------

int sys_create(const Dir& dir, const std::string& name, int& fd_out) {
  if (const int e = power_step(); e != 0) return e;
  note_entry(dir, name);
  fd_out =
      ::openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_out < 0) return errno;
  if (journaling()) {
    struct stat st {};
    if (::fstat(fd_out, &st) == 0) {
      std::lock_guard lock(g_power_mutex);
      g_power->data[{st.st_dev, st.st_ino}] = PendingData{"", dir.path, name};
    }
  }
  return 0;
}

int sys_write(int fd, std::string_view data) {
  if (const int e = power_step(); e != 0) return e;
  return write_all(fd, data);
}

int sys_fsync_file(int fd) {
  if (const int e = power_step(); e != 0) return e;
  const int rc = fsync_raw(fd);
  if (rc == 0 && journaling()) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      std::lock_guard lock(g_power_mutex);
      g_power->data.erase({st.st_dev, st.st_ino});
    }
  }
  return rc;
}

int sys_fsync_dir(const Dir& dir) {
  if (const int e = power_step(); e != 0) return e;
  const int rc = fsync_raw(dir.fd);
  if (rc == 0 && journaling()) {
    std::lock_guard lock(g_power_mutex);
    std::erase_if(g_power->undo, [&](const Undo& u) { return u.dir == dir.path; });
  }
  return rc;
}

int sys_link(const Dir& dir, const std::string& from, const std::string& to) {
  if (const int e = power_step(); e != 0) return e;
  note_entry(dir, to);
  return ::linkat(dir.fd, from.c_str(), dir.fd, to.c_str(), 0) == 0 ? 0 : errno;
}

int sys_rename(const Dir& from_dir, const std::string& from, const Dir& to_dir,
               const std::string& to, bool folder) {
  if (const int e = power_step(); e != 0) return e;
  if (journaling()) {
    note_entry(to_dir, to);
    if (folder && from_dir.path == to_dir.path) {
      Undo undo;
      undo.kind = Undo::Kind::MoveBack;
      undo.dir = from_dir.path;
      undo.name = from;
      undo.moved_to = to;
      std::lock_guard lock(g_power_mutex);
      g_power->undo.push_back(std::move(undo));
    } else {
      note_entry(from_dir, from);
    }
  }
  if (::renameat(from_dir.fd, from.c_str(), to_dir.fd, to.c_str()) != 0) return errno;
  if (journaling()) {
    std::lock_guard lock(g_power_mutex);
    for (auto& [id, pending] : g_power->data) {
      if (pending.dir == from_dir.path && pending.name == from) {
        pending.dir = to_dir.path;
        pending.name = to;
      }
    }
  }
  return 0;
}

int sys_unlink(const Dir& dir, const std::string& name, int flags) {
  if (const int e = power_step(); e != 0) return e;
  note_entry(dir, name);
  return ::unlinkat(dir.fd, name.c_str(), flags) == 0 ? 0 : errno;
}

int sys_mkdir(const Dir& dir, const std::string& name) {
  if (const int e = power_step(); e != 0) return e;
  note_entry(dir, name);
  return ::mkdirat(dir.fd, name.c_str(), 0777) == 0 ? 0 : errno;
}

// Syncs the folder after a change in it; `op_path` is the path the caller named (for the hook).
int sync_folder(const Dir& dir, std::string_view op_path) {
  int rc = 0;
  if (auto e = injected(FsOp::SyncDir, op_path)) {
    rc = *e;
  } else {
    rc = sys_fsync_dir(dir);
  }
  return sync_refused(rc) ? 0 : rc;
}

// --- walking below the base without following links ----------------------------------------------

// `path` split into the folder to open as the system resolves it and the components after it.
struct Resolved {
  std::string start;
  std::vector<std::string> parts;  // never empty; the last one is the entry itself
};

Result<Resolved> resolve(std::string_view path, std::string_view base) {
  Resolved out;
  std::string_view rest;
  bool below = false;
  if (!base.empty() && path.size() > base.size() && path.starts_with(base) &&
      (base.back() == '/' || path[base.size()] == '/')) {
    rest = path.substr(base.size());
    below = true;
  }
  if (below) {
    out.start = std::string(base);
    while (!rest.empty()) {
      const auto slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      if (part == "..") return os_error(EACCES);
      if (!part.empty() && part != ".") out.parts.emplace_back(part);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  if (out.parts.empty()) {
    // No base, or the path is the base itself: resolved by the system.
    auto [parent, name] = split_parent(path);
    out.start = std::move(parent);
    out.parts = {std::move(name)};
  }
  return out;
}

Result<Dir> open_start(const std::string& start) {
  const int fd = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  return Dir(fd, start);
}

bool is_link_at(int dirfd, const std::string& name) {
  struct stat st {};
  return ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opens the folder name inside dir without following a link; with `create` a missing folder is
// made (and its parent synced).
Result<Dir> open_child_dir(const Dir& dir, const std::string& name, bool create,
                           std::string_view op_path) {
  const std::string shown = join_path(dir.path, name);
  int fd = ::openat(dir.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    const int made = sys_mkdir(dir, name);
    if (made != 0 && made != EEXIST) return os_error(made);
    if (made == 0) {
      if (const int rc = sync_folder(dir, op_path); rc != 0) return os_error(rc);
    }
    fd = ::openat(dir.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    const int err = errno;
    if ((err == ELOOP || err == ENOTDIR) && is_link_at(dir.fd, name)) return link_error(shown);
    if (err == ENOTDIR && create) return os_error(EEXIST);
    return os_error(err);
  }
  return Dir(fd, shown);
}

// The folder holding the entry (the last part), walked from the start.
Result<Dir> open_parent(const Resolved& r, bool create, std::string_view op_path) {
  auto dir = open_start(r.start);
  if (!dir) return dir;
  for (std::size_t i = 0; i + 1 < r.parts.size(); ++i) {
    auto next = open_child_dir(*dir, r.parts[i], create, op_path);
    if (!next) return next;
    dir = std::move(next);
  }
  return dir;
}

// The entry opened from the start in one system call (openat2), refusing every link on the way and
// every way out of the start: the walk above made cheap where nothing is wrong. -1 with errno set
// when the kernel lacks the call or it refused anything; the caller then walks the path one
// component at a time, which names exactly what was wrong, so this never decides an error.
int open_below(const Resolved& r, int flags) {
  static std::atomic<bool> missing{false};
  if (missing.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  const int start = ::open(r.start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (start < 0) return -1;
  std::string rest;
  for (const std::string& part : r.parts) {
    if (!rest.empty()) rest.push_back('/');
    rest.append(part);
  }
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd = -1;
  do {
    fd = static_cast<int>(::syscall(SYS_openat2, start, rest.c_str(), &how, sizeof how));
  } while (fd < 0 && errno == EINTR);
  const int err = errno;
  ::close(start);
  if (fd < 0 && (err == ENOSYS || err == E2BIG)) missing.store(true, std::memory_order_relaxed);
  errno = err;
  return fd;
}

// mkdir -p of a path resolved by the system (the base and the folders above it), each new folder
// made durable in its parent.
int create_dirs_at(const std::string& path, std::string_view op_path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : EEXIST;
  if (errno != ENOENT) return errno;
  auto [parent, name] = split_parent(path);
  if (parent == path || name.empty()) return ENOENT;
  if (const int rc = create_dirs_at(parent, op_path); rc != 0) return rc;
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const Dir dir(fd, parent);
  const int made = sys_mkdir(dir, name);
  if (made == EEXIST) {
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : EEXIST;
  }
  if (made != 0) return made;
  return sync_folder(dir, op_path);
}

// --- names of temporary and backup files ---------------------------------------------------------

std::uint32_t fnv1a(std::string_view text, std::uint32_t hash = 2166136261u) {
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::string hex8(std::uint32_t value) {
  char buffer[9];
  std::snprintf(buffer, sizeof buffer, "%08x", value);
  return buffer;
}

bool all_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Who writes: this boot of this machine (the kernel's boot id, new at every boot and unlike any
// other machine's) and this process's PID namespace (the inode of /proc/self/ns/pid). A process id
// names the same process only where both are the same. 40 hexadecimal digits; all zeros when the
// system does not tell them, which then matches no one. Looked up again in a new process: a child
// forked into another namespace must not carry its parent's.
const std::string& writer_tag() {
  static std::mutex mutex;
  static pid_t tagged_pid = 0;
  static std::string tag;
  std::lock_guard lock(mutex);
  if (const pid_t pid = ::getpid(); pid != tagged_pid || tag.empty()) {
    std::string boot;
    std::ifstream("/proc/sys/kernel/random/boot_id") >> boot;
    std::erase(boot, '-');
    struct stat ns {};
    const bool have_ns = ::stat("/proc/self/ns/pid", &ns) == 0 && ns.st_ino <= 0xffffffffu;
    if (boot.size() != 32 || !all_hex(boot) || !have_ns) {
      tag.assign(40, '0');
    } else {
      tag = boot + hex8(static_cast<std::uint32_t>(ns.st_ino));
    }
    tagged_pid = pid;
  }
  return tag;
}

std::string name_tag(std::string_view name) { return hex8(fnv1a(name)); }

// Positions in a leftover's name: "." + kind + "-", then the target's tag, the writer's tag, the
// process id and a random part.
constexpr std::size_t kTagAt = 5;
constexpr std::size_t kWriterAt = kTagAt + 8;
constexpr std::size_t kWriterLength = 40;
constexpr std::size_t kPidAt = kWriterAt + kWriterLength;

std::string leftover_name(std::string_view kind, std::string_view tag, std::string_view random) {
  std::string out = "." + std::string(kind) + "-";
  out += tag;
  out += writer_tag();
  out += hex8(static_cast<std::uint32_t>(::getpid()));
  out += random;
  return out;
}

std::string random_hex8() {
  std::uint8_t bytes[4];
  random_bytes(bytes, sizeof bytes);
  return hex8(static_cast<std::uint32_t>(bytes[0]) << 24 |
              static_cast<std::uint32_t>(bytes[1]) << 16 |
              static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3]);
}

// ".tmp-" or ".old-" and `digits` hexadecimal digits.
bool is_short_leftover(std::string_view name, std::size_t digits) {
  return name.size() == 5 + digits && (name.starts_with(".tmp-") || name.starts_with(".old-")) &&
         all_hex(name.substr(5));
}

bool is_current_leftover(std::string_view name) {
  return is_short_leftover(name, kLeftoverNameLength - 5);
}

// Its writer cannot still be writing it: a process of this boot and this PID namespace that has
// ended. Names of earlier versions say too little for that (a host tag and a process id, which
// another namespace of the same machine shares) and are judged by age alone.
bool writer_ended(std::string_view name) {
  if (!is_current_leftover(name)) return false;
  const std::string& mine = writer_tag();
  if (mine == std::string(kWriterLength, '0') || name.substr(kWriterAt, kWriterLength) != mine) {
    return false;
  }
  const auto pid = static_cast<pid_t>(std::stoul(std::string(name.substr(kPidAt, 8)), nullptr, 16));
  return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes the folder's leftovers that nobody can still be writing: those whose writer has ended,
// and those untouched for kLeftoverAge. Their age is told by the share's own clock, the change time
// the folder got from the change just made in it, because this machine's clock may be minutes off
// the share's. Failures are no concern of the caller: the next write tries again.
void clean_leftovers(const Dir& dir, std::string_view keep_a = {}, std::string_view keep_b = {}) {
  struct stat folder {};
  if (::fstat(dir.fd, &folder) != 0) return;
  const int fd = ::openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(listing)) {
    const std::string_view n = e->d_name;
    if (is_leftover_name(n) && n != keep_a && n != keep_b) names.emplace_back(n);
  }
  ::closedir(listing);
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    // The change time moves with every write and with the link that makes a backup, and cannot be
    // set back by anyone.
    const bool old = folder.st_ctime - st.st_ctime > kLeftoverAgeSeconds;
    if (old || writer_ended(name)) (void)sys_unlink(dir, name, 0);
  }
}

int remove_tree_at(const Dir& parent, const std::string& name) {
  struct stat st {};
  if (::fstatat(parent.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  // A link in place of the folder goes, and whatever it points at stays untouched.
  if (S_ISLNK(st.st_mode)) return sys_unlink(parent, name, 0);
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  const int fd = ::openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  const Dir dir(fd, join_path(parent.path, name));
  const int list_fd = ::openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return errno;
  DIR* listing = ::fdopendir(list_fd);
  if (listing == nullptr) {
    const int err = errno;
    ::close(list_fd);
    return err;
  }
  std::vector<std::string> entries;
  errno = 0;
  while (const dirent* e = ::readdir(listing)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") entries.emplace_back(n);
  }
  const int read_err = errno;
  ::closedir(listing);
  if (read_err != 0) return read_err;
  for (const auto& child : entries) {
    struct stat cst {};
    if (::fstatat(dir.fd, child.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    if (S_ISDIR(cst.st_mode)) {
      if (const int rc = remove_tree_at(dir, child); rc != 0) return rc;
    } else if (const int rc = sys_unlink(dir, child, 0); rc != 0 && rc != ENOENT) {
      return rc;
    }
  }
  return sys_unlink(parent, name, AT_REMOVEDIR);
}

}  // namespace

bool is_leftover_name(std::string_view name) {
  if (is_current_leftover(name) || is_short_leftover(name, kShortLeftoverDigits)) return true;
  // Earlier versions: "." + target + ".tmp-" or ".old-" + 16 hexadecimal digits.
  constexpr std::size_t kOldTail = 5 + 16;
  if (name.size() <= kOldTail + 1 || !name.starts_with(".")) return false;
  const std::string_view tail = name.substr(name.size() - kOldTail);
  return (tail.starts_with(".tmp-") || tail.starts_with(".old-")) && all_hex(tail.substr(5));
}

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

namespace {

PathStatus status_of(const struct stat& st) {
  PathStatus status;
  status.exists = true;
  status.is_link = S_ISLNK(st.st_mode);
  status.is_dir = S_ISDIR(st.st_mode);
  status.is_file = S_ISREG(st.st_mode);
  return status;
}

// path_status past the fault hook. When the status cannot be read, `failure` (if given) receives
// the errno; ENOENT, ENOTDIR and ENAMETOOLONG mean nothing is there (nor can be), anything else
// that it could not be looked at.
PathStatus status_at(std::string_view path, std::string_view base, int* failure = nullptr) {
  const auto failed = [failure](int err) {
    if (failure != nullptr) *failure = err;
    return PathStatus{};
  };
  struct stat st {};
  if (base.empty()) {
    if (::stat(std::string(path).c_str(), &st) != 0) return failed(errno);
    return status_of(st);
  }
  auto resolved = resolve(path, base);
  if (!resolved) return failed(EACCES);
  if (const int fd = open_below(*resolved, O_PATH); fd >= 0) {
    const bool read = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (read) return status_of(st);
  } else if (errno == ENOENT) {
    // A link on the way is refused before anything after it is looked up, so a missing part
    // means nothing is there.
    return failed(ENOENT);
  }
  auto parent = open_parent(*resolved, false, path);
  if (!parent) {
    // Reached through a link: it is there, and whatever comes next refuses it by name.
    const FsError* fs = parent.error().fs_error();
    if (fs != nullptr && fs->os_code() == ELOOP) {
      PathStatus status;
      status.exists = status.is_link = true;
      return status;
    }
    return failed(fs != nullptr ? fs->os_code() : EIO);
  }
  if (::fstatat(parent->fd, resolved->parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return failed(errno);
  }
  return status_of(st);
}

// A status that failed because nothing is there, as opposed to one the system refused to give.
bool nothing_there(int err) { return err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG; }

// O_NONBLOCK: a FIFO in place of the file must not wait for a writer.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The whole content of an open file (closed here), which must be a regular file in UTF-8.
Result<std::string> read_open_file(int fd, std::string_view path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return os_error(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    return std::unexpected(VaultError::io(FsError::not_regular_file(path)));
  }
  // The size is checked before anything is allocated: a sparse file costs its owner no disk, and
  // read whole it would cost this process its memory.
  if (st.st_size > static_cast<off_t>(kMaxFileBytes)) {
    ::close(fd);
    return os_error(EFBIG);
  }
  // Read straight into the result, sized by the status (and not filled first); a file that grew
  // since is read on, up to the bound.
  std::string content;
  int err = 0;
  const auto read_into = [&](char* p, std::size_t room) {
    std::size_t done = 0;
    while (done < room) {
      const ssize_t n = ::read(fd, p + done, room - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  };
  // The room is passed along by hand: g++ 12's library hands the operation the new capacity,
  // which may be more than was asked for.
  constexpr std::size_t kMaxRoom = kMaxFileBytes + 1;
  std::size_t have = 0;
  std::size_t room = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1;
  // A document's file of many megabytes is fresh memory from the system on every read.
  content.reserve(room);
  advise_huge_pages(content);
  for (;;) {
    content.resize_and_overwrite(
        room, [&](char* p, std::size_t) { return have + read_into(p + have, room - have); });
    if (err != 0 || content.size() < room) break;
    // Full: the file is longer than its status said.
    if (room == kMaxRoom) {
      err = EFBIG;
      break;
    }
    have = room;
    room = std::min(room * 2, kMaxRoom);
  }
  if (err != 0) {
    ::close(fd);
    return os_error(err);
  }
  ::close(fd);
  if (!is_valid_utf8(content)) return std::unexpected(VaultError::io(FsError::invalid_utf8()));
  return content;
}

// A failed open for reading. Only special files answer ENXIO (a socket, a device without its
// driver), and they get the refusal every other special file gets.
std::unexpected<VaultError> open_error(int err, std::string_view path) {
  if (err == ENXIO) return std::unexpected(VaultError::io(FsError::not_regular_file(path)));
  return os_error(err);
}

// read_text_file past the fault hook, with the path already resolved below the base.
Result<std::string> read_resolved(const Resolved& resolved, std::string_view path) {
  if (const int fd = open_below(resolved, kReadFlags); fd >= 0) return read_open_file(fd, path);
  auto parent = open_parent(resolved, false, path);
  if (!parent) return std::unexpected(parent.error());
  const std::string& name = resolved.parts.back();
  const int fd = ::openat(parent->fd, name.c_str(), kReadFlags | O_NOFOLLOW);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP && is_link_at(parent->fd, name)) return link_error(path);
    return open_error(err, path);
  }
  return read_open_file(fd, path);
}

}  // namespace

PathStatus path_status(std::string_view path, std::string_view base) {
  if (has_nul(path) || injected(FsOp::Status, path)) return {};
  return status_at(path, base);
}

std::string join_path(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

Result<void> create_dirs(std::string_view path, std::string_view base) {
  if (has_nul(path) || has_nul(base))
    return std::unexpected(VaultError::io(FsError::nul_in_path()));
  if (auto e = injected(FsOp::CreateDirs, path)) return os_error(*e);
  if (path.empty()) return os_error(ENOENT);
  auto resolved = resolve(path, base);
  if (!resolved) return std::unexpected(resolved.error());
  if (resolved->start != base) {
    if (const int rc = create_dirs_at(std::string(path), path); rc != 0) return os_error(rc);
    return {};
  }
  if (const int rc = create_dirs_at(resolved->start, path); rc != 0) return os_error(rc);
  auto dir = open_start(resolved->start);
  if (!dir) return std::unexpected(dir.error());
  for (const std::string& part : resolved->parts) {
    auto next = open_child_dir(*dir, part, true, path);
    if (!next) return std::unexpected(next.error());
    dir = std::move(next);
  }
  return {};
}

Result<std::string> read_text_file(std::string_view path, std::string_view base) {
  if (has_nul(path)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  if (auto e = injected(FsOp::ReadFile, path)) return os_error(*e);
  if (base.empty()) {
    const int fd = ::open(std::string(path).c_str(), kReadFlags);
    if (fd < 0) return open_error(errno, path);
    return read_open_file(fd, path);
  }
  auto resolved = resolve(path, base);
  if (!resolved) return std::unexpected(resolved.error());
  return read_resolved(*resolved, path);
}

std::optional<Result<std::string>> read_text_file_if_present(std::string_view path,
                                                             std::string_view base) {
  if (has_nul(path)) return std::nullopt;
  // A file that may be there but cannot be looked at (a folder on the way without permission) is
  // an error, not an absent file: the caller would otherwise report it missing, or read another.
  if (auto e = injected(FsOp::Status, path)) {
    if (nothing_there(*e)) return std::nullopt;
    return os_error(*e);
  }
  if (!base.empty()) {
    // The common case in one open: the file is there and nothing on the way is a link.
    auto resolved = resolve(path, base);
    if (!resolved) return std::nullopt;
    const int fd = open_below(*resolved, kReadFlags);
    if (fd >= 0) {
      if (auto e = injected(FsOp::ReadFile, path)) {
        ::close(fd);
        return os_error(*e);
      }
      return read_open_file(fd, path);
    }
    if (errno == ENOENT) return std::nullopt;
  }
  int failure = 0;
  if (!status_at(path, base, &failure).exists) {
    if (failure == 0 || nothing_there(failure)) return std::nullopt;
    return os_error(failure);
  }
  return read_text_file(path, base);
}

Result<void> write_file_atomic(std::string_view path, std::string_view content,
                               std::string_view base) {
  if (has_nul(path)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  // What could not be read back is not written.
  if (content.size() > kMaxFileBytes) return os_error(EFBIG);
  if (auto e = injected(FsOp::OpenTemp, path)) return os_error(*e);
  auto resolved = resolve(path, base);
  if (!resolved) return std::unexpected(resolved.error());
  auto opened = open_parent(*resolved, false, path);
  if (!opened) return std::unexpected(opened.error());
  const Dir& dir = *opened;
  const std::string& name = resolved->parts.back();

  struct stat old {};
  const bool had_entry = ::fstatat(dir.fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (had_entry && S_ISLNK(old.st_mode) && !base.empty()) return link_error(path);
  const bool had_target = had_entry && S_ISREG(old.st_mode);

  // Short names of fixed length, whatever the target's: any name the system allows can be written.
  const std::string tag = name_tag(name);
  const std::string random = random_hex8();
  const std::string temp = leftover_name("tmp", tag, random);
  const std::string backup = leftover_name("old", tag, random);

  int fd = -1;
  if (const int rc = sys_create(dir, temp, fd); rc != 0) return os_error(rc);

  auto abandon = [&](int fd_to_close, int err) -> Result<void> {
    if (fd_to_close >= 0) ::close(fd_to_close);
    (void)sys_unlink(dir, temp, 0);
    return os_error(err);
  };

  // A replaced file keeps the permissions someone gave it (never those of a link's target).
  if (had_target) ::fchmod(fd, old.st_mode & 07777);

  if (auto e = injected(FsOp::WriteTemp, path)) return abandon(fd, *e);
  if (const int rc = sys_write(fd, content); rc != 0) return abandon(fd, rc);
  if (auto e = injected(FsOp::SyncTemp, path)) return abandon(fd, *e);
  if (const int rc = sys_fsync_file(fd); rc != 0) return abandon(fd, rc);
  // close is not retried on EINTR: on Linux the descriptor is gone either way.
  if (::close(fd) != 0) return abandon(-1, errno);

  // A second name for the old content, so that a failed folder sync after the rename can put it
  // back: the caller is told the write failed, and then the old content is what it must find.
  const bool have_backup = had_target && sys_link(dir, name, backup) == 0;

  if (auto e = injected(FsOp::RenameTemp, path)) {
    if (have_backup) (void)sys_unlink(dir, backup, 0);
    return abandon(-1, *e);
  }
  if (const int rc = sys_rename(dir, temp, dir, name, false); rc != 0) {
    if (have_backup) (void)sys_unlink(dir, backup, 0);
    return abandon(-1, rc);
  }

  if (const int rc = sync_folder(dir, path); rc != 0) {
    if (have_backup) {
      if (sys_rename(dir, backup, dir, name, false) != 0) (void)sys_unlink(dir, backup, 0);
    } else if (!had_target) {
      (void)sys_unlink(dir, name, 0);
    }
    return os_error(rc);
  }
  if (have_backup) (void)sys_unlink(dir, backup, 0);
  clean_leftovers(dir, temp, backup);
  return {};
}

Result<void> remove_file(std::string_view path, std::string_view base) {
  if (has_nul(path)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  if (auto e = injected(FsOp::RemoveFile, path)) return os_error(*e);
  auto resolved = resolve(path, base);
  if (!resolved) return std::unexpected(resolved.error());
  auto dir = open_parent(*resolved, false, path);
  if (!dir) return std::unexpected(dir.error());
  const std::string& name = resolved->parts.back();
  if (const int rc = sys_unlink(*dir, name, 0); rc != 0) return os_error(rc);
  // A backup of the deleted file would keep its last content on disk; it goes once its writer
  // surely will not use it again (another writer's may be renamed into place yet).
  clean_leftovers(*dir);
  if (const int rc = sync_folder(*dir, path); rc != 0) return os_error(rc);
  return {};
}

Result<void> remove_tree(std::string_view path, std::string_view base) {
  if (has_nul(path)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  if (auto e = injected(FsOp::RemoveTree, path)) return os_error(*e);
  auto resolved = resolve(path, base);
  if (!resolved) return std::unexpected(resolved.error());
  auto dir = open_parent(*resolved, false, path);
  if (!dir) return std::unexpected(dir.error());
  if (const int rc = remove_tree_at(*dir, resolved->parts.back()); rc != 0) return os_error(rc);
  if (const int rc = sync_folder(*dir, path); rc != 0) return os_error(rc);
  return {};
}

Result<void> remove_empty_dir(std::string_view path, std::string_view base) {
  if (has_nul(path)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  if (auto e = injected(FsOp::RemoveDir, path)) return os_error(*e);
  auto resolved = resolve(path, base);
  if (!resolved) return std::unexpected(resolved.error());
  auto dir = open_parent(*resolved, false, path);
  if (!dir) return std::unexpected(dir.error());
  if (const int rc = sys_unlink(*dir, resolved->parts.back(), AT_REMOVEDIR); rc != 0) {
    return os_error(rc);
  }
  if (const int rc = sync_folder(*dir, path); rc != 0) return os_error(rc);
  return {};
}

Result<void> rename_dir(std::string_view from, std::string_view to, std::string_view base) {
  if (has_nul(from) || has_nul(to)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  if (auto e = injected(FsOp::RenameDir, from)) return os_error(*e);
  auto from_resolved = resolve(from, base);
  if (!from_resolved) return std::unexpected(from_resolved.error());
  auto to_resolved = resolve(to, base);
  if (!to_resolved) return std::unexpected(to_resolved.error());
  auto from_dir = open_parent(*from_resolved, false, from);
  if (!from_dir) return std::unexpected(from_dir.error());
  auto to_dir = open_parent(*to_resolved, false, to);
  if (!to_dir) return std::unexpected(to_dir.error());
  if (const int rc = sys_rename(*from_dir, from_resolved->parts.back(), *to_dir,
                                to_resolved->parts.back(), true);
      rc != 0) {
    // A folder cannot replace a link (ENOTDIR, or EEXIST / ENOTEMPTY from some file systems); the
    // link is what is wrong, so it is what the error names.
    if (!base.empty() && is_link_at(to_dir->fd, to_resolved->parts.back())) {
      return link_error(to);
    }
    return os_error(rc);
  }
  if (const int rc = sync_folder(*to_dir, from); rc != 0) return os_error(rc);
  if (from_dir->path != to_dir->path) {
    if (const int rc = sync_folder(*from_dir, from); rc != 0) return os_error(rc);
  }
  return {};
}

Result<std::vector<std::string>> list_dir(std::string_view path, std::string_view base) {
  if (has_nul(path)) return std::unexpected(VaultError::io(FsError::nul_in_path()));
  if (auto e = injected(FsOp::ListDir, path)) return os_error(*e);
  int fd = -1;
  auto resolved = resolve(path, base);
  if (!resolved) return std::unexpected(resolved.error());
  if (resolved->start == base) {
    auto parent = open_parent(*resolved, false, path);
    if (!parent) return std::unexpected(parent.error());
    auto dir = open_child_dir(*parent, resolved->parts.back(), false, path);
    if (!dir) return std::unexpected(dir.error());
    fd = std::exchange(dir->fd, -1);
  } else {
    fd = ::open(std::string(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    return os_error(err);
  }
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

PowerCut::PowerCut(std::size_t cut_at) {
  std::lock_guard lock(g_power_mutex);
  delete g_power;
  g_power = new PowerState;
  g_power->cut_at = cut_at;
}

PowerCut::~PowerCut() { restore(); }

std::size_t PowerCut::steps() const {
  std::lock_guard lock(g_power_mutex);
  return g_power != nullptr ? g_power->steps : 0;
}

bool PowerCut::cut() const {
  std::lock_guard lock(g_power_mutex);
  return g_power != nullptr && g_power->cut;
}

void PowerCut::restore() {
  PowerState* state = nullptr;
  {
    std::lock_guard lock(g_power_mutex);
    state = std::exchange(g_power, nullptr);
  }
  if (state == nullptr) return;
  for (auto it = state->undo.rbegin(); it != state->undo.rend(); ++it) apply_undo(*it);
  // Data never synced is lost even where its name survived.
  for (const auto& [id, pending] : state->data) {
    const int dirfd = ::open(pending.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) continue;
    struct stat st {};
    if (::fstatat(dirfd, pending.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == id.first && st.st_ino == id.second) {
      const int fd = ::openat(dirfd, pending.name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd >= 0) {
        (void)write_all(fd, pending.durable);
        ::close(fd);
      }
    }
    ::close(dirfd);
  }
  delete state;
}

}  // namespace tarnwick
