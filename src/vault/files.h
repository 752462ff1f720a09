#pragma once

// The one module that makes file-system calls for the vault, so that every failure becomes an Io
// error with the system's text and tests can make any call fail (set_fault_hook).
//
// Paths are UTF-8 std::string, joined with "/". A path holding a NUL byte is refused before any
// call ("file name contained an unexpected NUL byte").
//
// Thread use: the functions may run on any thread; the fault hook is process-wide and meant to be
// set by a test before the code under test runs (set_fault_hook is not synchronised with calls in
// flight).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/errors.h"

namespace tarnwick {

// Every call the hook can fail. write_file_atomic passes through each of its steps in this order:
// OpenTemp, WriteTemp, SyncTemp, RenameTemp, SyncDir.
enum class FsOp : std::uint8_t {
  Status,
  CreateDirs,
  ReadFile,
  OpenTemp,
  WriteTemp,
  SyncTemp,
  RenameTemp,
  SyncDir,
  RemoveFile,
  RemoveTree,
  RemoveDir,
  RenameDir,
  ListDir,
};

const char* to_string(FsOp op);

// Called before each call with the operation and the path the caller named (for every step of
// write_file_atomic: the target path; for rename_dir: the source path). Returning an errno makes
// that call fail with it, exactly as if the system had refused; nullopt lets it run.
using FaultHook = std::function<std::optional<int>(FsOp op, std::string_view path)>;

// Installs the hook (an empty function removes it). Returns the previous one.
FaultHook set_fault_hook(FaultHook hook);

// Installs a hook for the lifetime of the object, then puts back the previous one.
class ScopedFaultHook {
 public:
  explicit ScopedFaultHook(FaultHook hook);
  ~ScopedFaultHook();
  ScopedFaultHook(const ScopedFaultHook&) = delete;
  ScopedFaultHook& operator=(const ScopedFaultHook&) = delete;

 private:
  FaultHook previous_;
};

struct PathStatus {
  bool exists = false;
  bool is_dir = false;
  bool is_file = false;
  // The path is a symbolic link, or is reached through one below the base folder (see below).
  bool is_link = false;
};

// The base folder. Every function takes an optional `base`, a leading part of `path` (whole
// components) that the caller trusts: the base and the folders above it are reached as the system
// resolves them (links included), but every component after it, the last one included, is opened
// one at a time without following a symbolic link. A link there is never followed: reads, writes
// and folder creation fail with an Io error naming it, deletes remove the link itself. The vault
// store passes root/.vault. With an empty base the path is resolved as the system does.
//
// Reads open with O_NONBLOCK and accept only regular files, so a FIFO, socket or device in place
// of a file fails at once instead of blocking.
//
// Every change of a folder (a new file or folder, a rename, a removal) is followed by an fsync of
// that folder. A folder that cannot be synced at all (EINVAL, ENOTSUP, EOPNOTSUPP: some network and
// virtual-machine shares) is accepted; any other failure of the sync is an error.

// Status of the path. A status that cannot be read counts as absent.
PathStatus path_status(std::string_view path, std::string_view base = {});

// "a" + "/" + "b", without doubling a "/" that "a" already ends with; "b" alone when "a" is empty.
std::string join_path(std::string_view a, std::string_view b);

// Creates the folder and every missing parent; an existing folder is success.
Result<void> create_dirs(std::string_view path, std::string_view base = {});

// The largest file read or written: the Base64 text of a blob whose plaintext is 1 GiB and a little
// more (a document or manifest of 1 GiB with its sealing), far beyond any real one. A larger file
// is refused with EFBIG before anything is allocated for it.
inline constexpr std::size_t kMaxFileBytes = std::size_t{3} << 29;  // 1.5 GiB

// The whole file; bytes that are not UTF-8 fail with "stream did not contain valid UTF-8".
Result<std::string> read_text_file(std::string_view path, std::string_view base = {});
// What `path_status(path, base).exists ? read_text_file(path, base) : nothing` gives, the file
// opened once where nothing on the way is a link.
std::optional<Result<std::string>> read_text_file_if_present(std::string_view path,
                                                             std::string_view base = {});

// Replaces the file's content as one step: a temporary file in the same folder is written, flushed
// and synced, renamed over the target, and the folder synced. On failure at any step the temporary
// is removed and the target keeps its previous content (or stays absent). The temporary file and
// the backup of the previous content have short names of fixed length (kLeftoverNameLength), so
// every target name the system allows can be written. After a successful write the folder's
// leftovers of interrupted writes are removed when they are surely abandoned: made by a process of
// this boot and this PID namespace that no longer runs, or untouched for kLeftoverAge by the
// share's clock (the folder's change time after this write), never by this machine's.
Result<void> write_file_atomic(std::string_view path, std::string_view content,
                               std::string_view base = {});

// Afterwards removes the folder's abandoned leftovers, as write_file_atomic does.
Result<void> remove_file(std::string_view path, std::string_view base = {});
// The folder and everything in it (symbolic links are removed, not followed).
Result<void> remove_tree(std::string_view path, std::string_view base = {});
// Only an empty folder; a folder that still holds anything fails.
Result<void> remove_empty_dir(std::string_view path, std::string_view base = {});
Result<void> rename_dir(std::string_view from, std::string_view to, std::string_view base = {});
// Names of the entries (no "." or ".."), sorted by bytes.
Result<std::vector<std::string>> list_dir(std::string_view path, std::string_view base = {});

// Leftovers of interrupted writes: "." + "tmp" or "old" + "-" + 64 hexadecimal digits: the target
// name's tag (8), the writer's boot id (32) and PID namespace (8), the process id (8) and a random
// part (8).
inline constexpr std::size_t kLeftoverNameLength = 69;
inline constexpr std::int64_t kLeftoverAgeSeconds = std::int64_t{10} * 60;
// Names that earlier versions gave them, judged by age alone: "." + "tmp" or "old" + "-" + 32
// hexadecimal digits (target tag, host tag, process id, random part), and before that
// "." + target name + ".tmp-" or ".old-" + 16 hexadecimal digits.
inline constexpr std::size_t kShortLeftoverDigits = 32;
// True for a name of any of these forms.
bool is_leftover_name(std::string_view name);

// A simulated power cut for tests. While one exists, the module notes every change it makes that
// no fsync has made durable yet: data written to a file not synced since, and entries of a folder
// (created, renamed, removed) not synced since. Changes and syncs are counted as steps; just before
// step `cut_at` the power goes off: that step and every call after it fail with EIO and change
// nothing. restore() brings the power back as a disk would after the cut: every change not yet
// durable is undone, newest first. Only one may exist at a time; not for use while other threads
// make file calls.
class PowerCut {
 public:
  explicit PowerCut(std::size_t cut_at = static_cast<std::size_t>(-1));
  ~PowerCut();
  PowerCut(const PowerCut&) = delete;
  PowerCut& operator=(const PowerCut&) = delete;

  // Steps seen so far (the count, before the cut, of changes and syncs).
  std::size_t steps() const;
  bool cut() const;
  // Undoes what was not durable and stops the simulation; later calls run normally.
  void restore();
};

}  // namespace tarnwick
