#pragma once

// The one module that makes file-system calls for the vault, so that every failure becomes an Io
// error with the system's text and tests can make any call fail (set_fault_hook).
//
// Paths are UTF-8 std::string, joined with "/". A path holding a NUL byte is refused before any
// call
// ("file name contained an unexpected NUL byte").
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
};

// Status of the path, following symbolic links. A status that cannot be read counts as absent.
PathStatus path_status(std::string_view path);

// "a" + "/" + "b", without doubling a "/" that "a" already ends with; "b" alone when "a" is empty.
std::string join_path(std::string_view a, std::string_view b);

// Creates the folder and every missing parent; an existing folder is success.
Result<void> create_dirs(std::string_view path);

// The whole file; bytes that are not UTF-8 fail with "stream did not contain valid UTF-8".
Result<std::string> read_text_file(std::string_view path);

// Replaces the file's content as one step: a temporary file in the same folder is written, flushed
// and synced, renamed over the target, and the folder synced. On failure at any step the temporary
// is removed and the target keeps its previous content (or stays absent).
Result<void> write_file_atomic(std::string_view path, std::string_view content);

Result<void> remove_file(std::string_view path);
// The folder and everything in it (symbolic links are removed, not followed).
Result<void> remove_tree(std::string_view path);
// Only an empty folder; a folder that still holds anything fails.
Result<void> remove_empty_dir(std::string_view path);
Result<void> rename_dir(std::string_view from, std::string_view to);
// Names of the entries (no "." or ".."), sorted by bytes.
Result<std::vector<std::string>> list_dir(std::string_view path);

}  // namespace tarnwick
