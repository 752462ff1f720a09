/*
 * Exercises the vault file layer against a real temporary folder: atomic writes, bounded text
 * reads, folder creation, removal and rename, listing, and the refusal of symbolic links below a
 * given base folder. Failures are injected through a process-wide fault hook, scoped by
 * ScopedFaultHook or set in forked children, which can fail a named step with an errno or end the
 * process there. Forked children and a child in a fresh PID namespace stand in for killed or
 * concurrent writers whose leftover files later writes and deletes must clear or keep. A
 * replacement for the C library's time() lets one test run the clock ahead, and a PowerCut loop
 * cuts each change at every step in turn.
 */
#include "vault/files.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "support/test_support.h"

// This machine's clock as the C library tells it, set ahead by a test: a machine whose clock runs
// minutes ahead of the share's file times. Nothing the file layer decides may depend on it.
namespace {
// Seconds added to the real time by the time() below; atomic because other threads may read it
// while a test sets it.
std::atomic<long> g_clock_ahead_seconds{0};
}  // namespace
// Defining time here takes the C library's place for calls in this program, so code asking for the
// wall clock through it sees the shifted value; it reads CLOCK_REALTIME directly rather than
// calling itself.
extern "C" time_t time(time_t* out) noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const time_t t = now.tv_sec + g_clock_ahead_seconds.load();
  if (out != nullptr) *out = t;
  return t;
}

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  // Clears the process-wide fault hook after every test, so a hook left set cannot make a later
  // test's calls fail.
  void TearDown() override { set_fault_hook({}); }

  // Builds paths under this test's temporary folder; rel may name nested entries.
  std::string path(std::string_view rel) const { return join_path(root_, rel); }

  void put(std::string_view rel, std::string_view content) const {
    testing::write_file(path(rel), content);
  }
  std::string get(std::string_view rel) const { return testing::read_file(path(rel)); }

  // Lists the test folder through the code under test; a failed listing is reported and counted as
  // empty so callers can still compare.
  std::vector<std::string> names() const {
    auto listed = list_dir(root_);
    EXPECT_TRUE(listed.has_value());
    return listed.value_or(std::vector<std::string>{});
  }

  testing::TempDir dir_;
  // Initialized from dir_, which must be declared first so it is constructed before this line
  // reads its path.
  std::string root_ = dir_.path();
};

TEST_F(FilesTest, AtomicWriteCreatesAndReplacesWholeFiles) {
  ASSERT_TRUE(write_file_atomic(path("a.enc"), "first"));
  EXPECT_EQ(get("a.enc"), "first");
  ASSERT_TRUE(write_file_atomic(path("a.enc"), "x"));
  EXPECT_EQ(get("a.enc"), "x");
  // Empty content must still replace the file rather than be treated as nothing to do.
  ASSERT_TRUE(write_file_atomic(path("a.enc"), ""));
  EXPECT_EQ(get("a.enc"), "");
  EXPECT_EQ(names(), std::vector<std::string>{"a.enc"}) << "no temporary or backup is left behind";
}

TEST_F(FilesTest, AtomicWriteKeepsThePreviousStateWhenAnyStepFails) {
  // Each step the atomic write reports to the fault hook is made to fail once with ENOSPC, for
  // both a replaced and a new file.
  const FsOp steps[] = {FsOp::OpenTemp, FsOp::WriteTemp, FsOp::SyncTemp, FsOp::RenameTemp,
                        FsOp::SyncDir};
  for (bool existed : {true, false}) {
    for (FsOp step : steps) {
      SCOPED_TRACE(std::string(to_string(step)) + (existed ? ", file existed" : ", new file"));
      ::unlink(path("m.enc").c_str());
      // The target is unlinked and, when it existed, rewritten each round, so a failed previous
      // round cannot change the next.
      if (existed) put("m.enc", "old content");
      std::vector<FsOp> seen;
      Result<void> r;
      {
        // The hook lives only in this block: the checks below call path_status and list_dir, whose
        // own hooked calls would otherwise be recorded and compared with the target path.
        ScopedFaultHook hook([&](FsOp op, std::string_view p) -> std::optional<int> {
          seen.push_back(op);
          EXPECT_EQ(p, path("m.enc"));
          if (op == step) return ENOSPC;
          return std::nullopt;
        });
        r = write_file_atomic(path("m.enc"), "new content");
      }
      ASSERT_FALSE(r.has_value());
      // The injected errno comes back unchanged as the IO error text, whichever step failed.
      EXPECT_EQ(r.error().display_text(), "IO error: No space left on device (os error 28)");
      // The failing step is the last one asked for, so no later step ran after the failure.
      EXPECT_EQ(seen.back(), step);
      // Either way the folder looks as before: the old content with no extra names, or no file at
      // all.
      if (existed) {
        EXPECT_EQ(get("m.enc"), "old content");
        EXPECT_EQ(names(), std::vector<std::string>{"m.enc"});
      } else {
        EXPECT_FALSE(path_status(path("m.enc")).exists);
        EXPECT_TRUE(names().empty());
      }
    }
  }
}

TEST_F(FilesTest, AtomicWriteIntoAMissingFolderFailsWithTheSystemText) {
  // The write does not create missing parent folders; the system's ENOENT text comes back as an IO
  // error.
  auto r = write_file_atomic(path("missing/x.enc"), "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), VaultError::Kind::Io);
  EXPECT_EQ(r.error().display_text(), "IO error: No such file or directory (os error 2)");
}

TEST_F(FilesTest, ReadTextFileGivesTheBytesOrTheIoTexts) {
  put("ok.enc", "QUJD");
  put("bad.enc", "AB\xff");
  auto ok = read_text_file(path("ok.enc"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, "QUJD");
  // Read to its end though its status says it is empty, as files of the kernel's do.
  auto status = read_text_file("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  // "Name:" begins that file, and more than 200 bytes shows the read did not stop at the reported
  // size.
  EXPECT_TRUE(status->starts_with("Name:")) << *status;
  EXPECT_GT(status->size(), 200u);

  struct Case {
    const char* name;
    std::string path;
    std::string text;
  };
  // Invalid UTF-8, a missing file and a folder each fail with their own text; the folder gives
  // EISDIR, 21.
  const Case cases[] = {
      {"not UTF-8", path("bad.enc"), "IO error: stream did not contain valid UTF-8"},
      {"missing", path("none.enc"), "IO error: No such file or directory (os error 2)"},
      {"a folder", root_, "IO error: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_text_file(c.path);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display_text(), c.text);
  }
}

TEST_F(FilesTest, PathsHoldingNulAreRefusedBeforeAnyCall) {
  // Building the std::string with length 3 keeps the NUL inside the name, which a C string would
  // cut off.
  const std::string bad = path(std::string("x\0y", 3));
  bool called = false;
  ScopedFaultHook hook([&](FsOp, std::string_view) -> std::optional<int> {
    called = true;
    return std::nullopt;
  });
  const std::string text = "IO error: file name contained an unexpected NUL byte";
  EXPECT_EQ(create_dirs(bad).error().display_text(), text);
  EXPECT_EQ(read_text_file(bad).error().display_text(), text);
  EXPECT_EQ(write_file_atomic(bad, "x").error().display_text(), text);
  EXPECT_EQ(remove_file(bad).error().display_text(), text);
  EXPECT_EQ(remove_tree(bad).error().display_text(), text);
  EXPECT_EQ(remove_empty_dir(bad).error().display_text(), text);
  EXPECT_EQ(rename_dir(bad, path("z")).error().display_text(), text);
  EXPECT_EQ(rename_dir(path("z"), bad).error().display_text(), text);
  EXPECT_EQ(list_dir(bad).error().display_text(), text);
  EXPECT_FALSE(path_status(bad).exists);
  // The hook never ran, so each function rejected the NUL before any hooked system call;
  // path_status answers absent rather than with an error.
  EXPECT_FALSE(called);
}

TEST_F(FilesTest, StatusTellsFilesFromFoldersAndCountsUnreadableAsAbsent) {
  put("f", "x");
  EXPECT_TRUE(path_status(path("f")).exists);
  EXPECT_TRUE(path_status(path("f")).is_file);
  EXPECT_TRUE(path_status(root_).is_dir);
  EXPECT_FALSE(path_status(path("none")).exists);
  // A path below a regular file counts as absent, not as an error.
  EXPECT_FALSE(path_status(path("f/below")).exists);
  // A status the system refuses is reported as absent as well.
  ScopedFaultHook hook([](FsOp op, std::string_view) -> std::optional<int> {
    return op == FsOp::Status ? std::optional<int>(EACCES) : std::nullopt;
  });
  EXPECT_FALSE(path_status(path("f")).exists);
}

TEST_F(FilesTest, CreateDirsMakesEveryParentAndRefusesAFileInTheWay) {
  ASSERT_TRUE(create_dirs(path("a/b/.vault/configs")));
  EXPECT_TRUE(path_status(path("a/b/.vault/configs")).is_dir);
  EXPECT_TRUE(create_dirs(path("a/b/.vault/configs")).has_value()) << "an existing folder is fine";
  // A trailing slash is accepted and the existing folders are left as they are.
  EXPECT_TRUE(create_dirs(path("a/b/")).has_value());
  put("file", "x");
  auto over_file = create_dirs(path("file"));
  ASSERT_FALSE(over_file.has_value());
  // A regular file where the folder should be gives EEXIST (17); a file partway along the path
  // gives ENOTDIR (20).
  EXPECT_EQ(over_file.error().display_text(), "IO error: File exists (os error 17)");
  auto below_file = create_dirs(path("file/sub"));
  ASSERT_FALSE(below_file.has_value());
  EXPECT_EQ(below_file.error().display_text(), "IO error: Not a directory (os error 20)");
}

TEST_F(FilesTest, RemovalsAndRename) {
  ASSERT_TRUE(create_dirs(path("p/env/deep")));
  put("p/env/config.enc", "x");
  put("p/env/deep/f", "y");
  put("outside", "keep");
  // Two links inside the tree: one to a file outside it and one back to the test root, so
  // following it during removal would delete the whole test folder.
  fs::create_symlink(path("outside"), path("p/env/link"));
  fs::create_directory_symlink(root_, path("p/env/dirlink"));

  auto not_empty = remove_empty_dir(path("p"));
  ASSERT_FALSE(not_empty.has_value());
  // remove_empty_dir removes only an empty folder and passes on the system's ENOTEMPTY.
  EXPECT_EQ(not_empty.error().display_text(), "IO error: Directory not empty (os error 39)");

  ASSERT_TRUE(rename_dir(path("p"), path("q")));
  EXPECT_FALSE(path_status(path("p")).exists);
  EXPECT_EQ(get("q/env/config.enc"), "x");

  ASSERT_TRUE(remove_tree(path("q/env")));
  EXPECT_FALSE(path_status(path("q/env")).exists);
  EXPECT_EQ(get("outside"), "keep") << "links are removed, not followed";
  ASSERT_TRUE(remove_empty_dir(path("q")));

  // Removing a tree that is already gone is an error, not a no-op, and a regular file is refused
  // as not a directory.
  EXPECT_EQ(remove_tree(path("q")).error().display_text(),
            "IO error: No such file or directory (os error 2)");
  EXPECT_EQ(remove_tree(path("outside")).error().display_text(),
            "IO error: Not a directory (os error 20)");
  EXPECT_EQ(remove_file(path("none")).error().display_text(),
            "IO error: No such file or directory (os error 2)");
  ASSERT_TRUE(remove_file(path("outside")));
  EXPECT_TRUE(names().empty());
}

TEST_F(FilesTest, EveryCallCanBeMadeToFail) {
  ASSERT_TRUE(create_dirs(path("d/e")));
  put("d/f", "x");
  struct Case {
    FsOp op;
    // Each call is wrapped to Result<void> so reads and listings fit the same table; their values
    // are dropped.
    std::function<Result<void>()> call;
  };
  const Case cases[] = {
      {FsOp::CreateDirs, [&] { return create_dirs(path("n")); }},
      {FsOp::ReadFile,
       [&]() -> Result<void> {
         auto r = read_text_file(path("d/f"));
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {FsOp::RemoveFile, [&] { return remove_file(path("d/f")); }},
      {FsOp::RemoveTree, [&] { return remove_tree(path("d/e")); }},
      {FsOp::RemoveDir, [&] { return remove_empty_dir(path("d/e")); }},
      {FsOp::RenameDir, [&] { return rename_dir(path("d"), path("g")); }},
      {FsOp::ListDir,
       [&]() -> Result<void> {
         auto r = list_dir(path("d"));
         if (!r) return std::unexpected(r.error());
         return {};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_string(c.op));
    // Only the row's own operation fails, with EACCES; any other hooked step runs normally.
    ScopedFaultHook hook([&](FsOp op, std::string_view) -> std::optional<int> {
      return op == c.op ? std::optional<int>(EACCES) : std::nullopt;
    });
    auto r = c.call();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display_text(), "IO error: Permission denied (os error 13)");
  }
  // Nothing was touched by the failed calls.
  EXPECT_EQ(get("d/f"), "x");
  // The folder and the file survive the failed removals and rename, and the failed create_dirs
  // left no folder.
  EXPECT_TRUE(path_status(path("d/e")).is_dir);
  EXPECT_FALSE(path_status(path("n")).exists);
}

TEST_F(FilesTest, ListDirIsSortedAndJoinPathDoesNotDoubleSlashes) {
  put("b", "");
  put("a", "");
  ASSERT_TRUE(create_dirs(path("C")));
  // Entries come back sorted by byte value, so the upper-case "C" sorts before "a".
  EXPECT_EQ(names(), (std::vector<std::string>{"C", "a", "b"}));
  EXPECT_EQ(join_path("/v", "x"), "/v/x");
  EXPECT_EQ(join_path("/v/", "x"), "/v/x");
  // An empty base yields the bare relative name, with no leading slash.
  EXPECT_EQ(join_path("", "x"), "x");
}

// A tree below a base folder with links planted in it, and an outside folder they point at.
class LinkedTreeTest : public FilesTest {
 protected:
  // Builds base/real, the outside tree with prod/important.txt and file, a folder link
  // base/dirlink to outside and a file link base/filelink to outside/file.
  void SetUp() override {
    FilesTest::SetUp();
    base_ = path("base");
    outside_ = path("outside");
    ASSERT_TRUE(create_dirs(join_path(base_, "real")));
    ASSERT_TRUE(create_dirs(join_path(outside_, "prod")));
    put("outside/prod/important.txt", "keep me");
    put("outside/file", "outside content");
    fs::create_directory_symlink(outside_, join_path(base_, "dirlink"));
    fs::create_symlink(join_path(outside_, "file"), join_path(base_, "filelink"));
  }
  std::string in_base(std::string_view rel) const { return join_path(base_, rel); }
  // Snapshot of every entry below outside as "relative=content", with empty content for folders,
  // sorted so two snapshots compare equal whatever the listing order; get needs the path relative
  // to root_.
  std::vector<std::string> outside_tree() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(outside_)) {
      out.push_back(fs::relative(e.path(), outside_).string() + "=" +
                    (e.is_regular_file() ? get(fs::relative(e.path(), root_).string()) : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string base_, outside_;
};

// Keeps only the error of a read, so it fits a table of Result<void> calls.
Result<void> as_void(const Result<std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}
Result<void> as_void(const Result<std::vector<std::string>>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

TEST_F(LinkedTreeTest, NothingBelowTheBaseGoesThroughALink) {
  const auto before = outside_tree();
  struct Case {
    const char* name;
    std::function<Result<void>()> call;
    std::string refused;  // the link named in the error
  };
  const Case cases[] = {
      {"write through a linked folder",
       [&] { return write_file_atomic(in_base("dirlink/new.enc"), "x", base_); },
       in_base("dirlink")},
      {"write over a link", [&] { return write_file_atomic(in_base("filelink"), "x", base_); },
       in_base("filelink")},
      {"folders through a link", [&] { return create_dirs(in_base("dirlink/prod/sub"), base_); },
       in_base("dirlink")},
      {"read through a linked folder",
       [&] { return as_void(read_text_file(in_base("dirlink/prod/important.txt"), base_)); },
       in_base("dirlink")},
      {"read a link", [&] { return as_void(read_text_file(in_base("filelink"), base_)); },
       in_base("filelink")},
      {"delete a file through a link",
       [&] { return remove_file(in_base("dirlink/prod/important.txt"), base_); },
       in_base("dirlink")},
      {"delete a tree through a link", [&] { return remove_tree(in_base("dirlink/prod"), base_); },
       in_base("dirlink")},
      {"rename through a link",
       [&] { return rename_dir(in_base("dirlink/prod"), in_base("real/prod"), base_); },
       in_base("dirlink")},
      {"list a link", [&] { return as_void(list_dir(in_base("dirlink"), base_)); },
       in_base("dirlink")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.call();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), VaultError::Kind::Io);
    // With a base given, the walk below it meets the link first and fails with ELOOP, 40, naming
    // that link, whether it is the last component or a folder on the way.
    EXPECT_EQ(r.error().display_text(),
              "IO error: symbolic link not followed: " + c.refused + " (os error 40)");
    // After each refused call the outside tree is unchanged, checked row by row.
    EXPECT_EQ(outside_tree(), before);
  }
  // With a base, a path reached through a link is reported as a link, just like a path that is a
  // link itself.
  EXPECT_TRUE(path_status(in_base("dirlink/prod"), base_).is_link);
  EXPECT_TRUE(path_status(in_base("filelink"), base_).is_link);

  // Deleting a link removes the link itself and never what it points at.
  ASSERT_TRUE(remove_tree(in_base("dirlink"), base_));
  ASSERT_TRUE(remove_file(in_base("filelink"), base_));
  EXPECT_FALSE(path_status(in_base("dirlink"), base_).exists);
  EXPECT_FALSE(path_status(in_base("filelink"), base_).exists);
  EXPECT_EQ(outside_tree(), before);
}

// The one-open read answers as the status check followed by the read, wherever the path leads.
TEST_F(LinkedTreeTest, ReadIfPresentAnswersAsStatusThenRead) {
  ASSERT_TRUE(create_dirs(in_base("real/p/e")));
  put("base/real/p/e/a.enc", "text");
  put("base/real/p/e/bad.enc", "\xff");
  put("base/real/file", "x");
  ASSERT_EQ(::mkfifo(in_base("real/fifo").c_str(), 0600), 0);
  fs::create_symlink(in_base("real/p/e/a.enc"), in_base("real/p/e/inner-link"));
  const auto described = [](const std::optional<Result<std::string>>& r) -> std::string {
    if (!r) return "absent";
    if (!*r) return "error: " + r->error().display_text();
    return "text: " + **r;
  };
  // Covers a readable file, invalid UTF-8, missing names at several depths, a path below a file, a
  // FIFO, a folder, a link inside the tree, paths through or at the planted links, and a ".."
  // component.
  for (const char* rel :
       {"real/p/e/a.enc", "real/p/e/bad.enc", "real/p/e/none", "real/none/e/a", "real/file/below",
        "real/fifo", "real/p", "real/p/e/inner-link", "dirlink/prod/important.txt", "filelink",
        "dirlink/none", "real/../real"}) {
    SCOPED_TRACE(rel);
    const std::string p = in_base(rel);
    std::optional<Result<std::string>> expected;
    // The expected answer comes from the two-call form: absent when path_status says so, otherwise
    // whatever read_text_file returns.
    if (path_status(p, base_).exists) expected = read_text_file(p, base_);
    EXPECT_EQ(described(read_text_file_if_present(p, base_)), described(expected));
  }
  EXPECT_EQ(described(read_text_file_if_present(in_base("real/p/e/a.enc"), base_)), "text: text");

  // Faults are asked for in the same order: the status first, then the read.
  const auto failing = [&](FsOp op) {
    // Returned by value, so the hook lives exactly as long as the const it is bound to in each
    // block.
    return ScopedFaultHook([op](FsOp asked, std::string_view) {
      return asked == op ? std::optional<int>(EACCES) : std::nullopt;
    });
  };
  {
    // A status the system refuses is not an absent file; only a missing one is.
    const auto hook = failing(FsOp::Status);
    EXPECT_EQ(described(read_text_file_if_present(in_base("real/p/e/a.enc"), base_)),
              "error: IO error: Permission denied (os error 13)");
  }
  {
    ScopedFaultHook hook([](FsOp asked, std::string_view) {
      return asked == FsOp::Status ? std::optional<int>(ENOENT) : std::nullopt;
    });
    // An injected ENOENT from the status call is enough to report absent without any read.
    EXPECT_EQ(described(read_text_file_if_present(in_base("real/p/e/a.enc"), base_)), "absent");
  }
  {
    const auto hook = failing(FsOp::ReadFile);
    EXPECT_EQ(described(read_text_file_if_present(in_base("real/p/e/a.enc"), base_)),
              "error: IO error: Permission denied (os error 13)");
    // The read fault is never reached for a missing file, because the status call answers absent
    // first.
    EXPECT_EQ(described(read_text_file_if_present(in_base("real/p/e/none"), base_)), "absent");
  }
}

TEST_F(LinkedTreeTest, TheBaseAndTheFoldersAboveItMayBeLinks) {
  // Only entries below the base are checked for links: the base itself is a link here, and every
  // call through it succeeds.
  const std::string linked_base = path("linked-base");
  fs::create_directory_symlink(base_, linked_base);
  ASSERT_TRUE(create_dirs(join_path(linked_base, "real/p/e"), linked_base));
  ASSERT_TRUE(write_file_atomic(join_path(linked_base, "real/p/e/a.enc"), "x", linked_base));
  EXPECT_EQ(read_text_file(join_path(linked_base, "real/p/e/a.enc"), linked_base).value(), "x");
  EXPECT_EQ(get("base/real/p/e/a.enc"), "x");
}

TEST_F(LinkedTreeTest, AReplacedLinkNeverLendsItsTargetsMode) {
  ::chmod(join_path(outside_, "file").c_str(), 0751);
  // The link's target was just given mode 0751; with no base passed, the link entry itself is
  // replaced, and the new file must not take that mode.
  ASSERT_TRUE(write_file_atomic(in_base("filelink"), "new"));
  struct stat st {};
  ASSERT_EQ(::lstat(in_base("filelink").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced, not written through";
  EXPECT_NE(st.st_mode & 07777, 0751u);
  EXPECT_EQ(get("outside/file"), "outside content");
}

TEST_F(FilesTest, SpecialFilesFailAtOnceInsteadOfBlocking) {
  // make_fifo_and_socket creates both special files and returns the socket's descriptor, closed at
  // the end of the test.
  const int sock = testing::make_fifo_and_socket(path("fifo"), path("sock"));
  ASSERT_FALSE(HasFailure());
  for (const char* name : {"fifo", "sock"}) {
    for (const std::string& base : {std::string(), root_}) {
      SCOPED_TRACE(std::string(name) + (base.empty() ? "" : ", below a base"));
      auto r = read_text_file(path(name), base);
      ASSERT_FALSE(r.has_value());
      // Opening a FIFO with no writer could block; the read instead fails at once with EINVAL, 22,
      // naming the path, with or without a base.
      EXPECT_EQ(r.error().display_text(),
                "IO error: not a regular file: " + path(name) + " (os error 22)");
      auto present = read_text_file_if_present(path(name), base);
      ASSERT_TRUE(present.has_value());
      ASSERT_FALSE(present->has_value());
      // read_text_file_if_present treats an existing special file as present and returns the very
      // same error.
      EXPECT_EQ(present->error(), r.error());
    }
  }
  ::close(sock);
}

TEST_F(FilesTest, FilesBeyondTheBoundAreRefusedBeforeAnythingIsRead) {
  struct Case {
    const char* name;
    std::uint64_t size;
  };
  // 4 GiB is 2^32 bytes, so a size held in 32 bits would read as 0 there; 100 GiB goes further
  // still.
  const Case cases[] = {{"one byte past the bound", kMaxFileBytes + 1},
                        {"4 GiB", std::uint64_t{4} << 30},
                        {"100 GiB", std::uint64_t{100} << 30}};
  for (const auto& c : cases) {
    // Sparse: no disk is used, and reading it whole would take the memory.
    put("huge.enc", "");
    // The size must be refused from the file's status, with EFBIG, 27, before any read starts.
    ASSERT_EQ(::truncate(path("huge.enc").c_str(), static_cast<off_t>(c.size)), 0);
    for (const std::string& base : {std::string(), root_}) {
      SCOPED_TRACE(std::string(c.name) + (base.empty() ? "" : ", below a base"));
      auto r = read_text_file(path("huge.enc"), base);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().display_text(), "IO error: File too large (os error 27)");
      auto present = read_text_file_if_present(path("huge.enc"), base);
      ASSERT_TRUE(present.has_value());
      ASSERT_FALSE(present->has_value());
      EXPECT_EQ(present->error(), r.error());
    }
  }
}

TEST_F(FilesTest, NothingBeyondTheBoundIsWritten) {
  // Address space only: the content is never touched, so it costs no memory.
  const std::size_t size = kMaxFileBytes + 1;
  // One byte more than the bound, mapped read-only; the write must refuse on the length alone and
  // leave the old file and no temporary behind.
  void* block =
      ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  put("m.enc", "old");
  auto r =
      write_file_atomic(path("m.enc"), std::string_view(static_cast<char*>(block), size), root_);
  ::munmap(block, size);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display_text(), "IO error: File too large (os error 27)");
  EXPECT_EQ(get("m.enc"), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"m.enc"});
}

TEST_F(FilesTest, ARewrittenFileKeepsItsMode) {
  // std::to_string traces modes in decimal, so 0600 shows as 384, 0640 as 416 and 0604 as 388.
  for (const mode_t mode : {0600u, 0640u, 0604u}) {
    for (const std::string& base : {std::string(), root_}) {
      SCOPED_TRACE(std::to_string(mode) + (base.empty() ? "" : ", below a base"));
      put("m.enc", "old");
      ASSERT_EQ(::chmod(path("m.enc").c_str(), mode), 0);
      ASSERT_TRUE(write_file_atomic(path("m.enc"), "new", base));
      struct stat st {};
      ASSERT_EQ(::stat(path("m.enc").c_str(), &st), 0);
      // The rewritten file keeps the old file's permission bits, not those a freshly created file
      // would get.
      EXPECT_EQ(st.st_mode & 07777, mode);
      EXPECT_EQ(get("m.enc"), "new");
    }
  }
}

TEST_F(FilesTest, FoldersThatCannotBeSyncedAreAcceptedButRealSyncFailuresAreNot) {
  struct Case {
    int error;
    bool accepted;
  };
  const Case cases[] = {{EINVAL, true}, {ENOTSUP, true}, {EOPNOTSUPP, true}, {EIO, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    // Each row starts from a fresh d, with d/gone to rename and d/m.enc to replace and delete.
    fs::remove_all(path("d"));
    ASSERT_TRUE(create_dirs(path("d/gone")));
    put("d/m.enc", "old");
    int syncs = 0;
    ScopedFaultHook hook([&](FsOp op, std::string_view) -> std::optional<int> {
      if (op != FsOp::SyncDir) return std::nullopt;
      ++syncs;
      return c.error;
    });
    EXPECT_EQ(write_file_atomic(path("d/m.enc"), "new", root_).has_value(), c.accepted);
    // A failed folder sync after the write leaves the old content in place; an accepted one keeps
    // the new.
    EXPECT_EQ(get("d/m.enc"), c.accepted ? "new" : "old");
    EXPECT_EQ(create_dirs(path("d/x/y"), root_).has_value(), c.accepted);
    EXPECT_EQ(rename_dir(path("d/gone"), path("d/moved"), root_).has_value(), c.accepted);
    EXPECT_EQ(remove_file(path("d/m.enc"), root_).has_value(), c.accepted);
    EXPECT_EQ(remove_tree(path("d/moved"), root_).has_value(), c.accepted);
    EXPECT_EQ(remove_empty_dir(path("d/x/y"), root_).has_value(), c.accepted);
    if (c.accepted) {
      // Seven syncs: one for the write, two for create_dirs making x and then y, and one each for
      // the rename and the three removals.
      EXPECT_EQ(syncs, 7) << "every change of a folder syncs it";
    }
  }
}

TEST_F(FilesTest, EveryNameOfUpTo255BytesCanBeWrittenAndReplaced) {
  std::string utf8;
  while (utf8.size() + 2 <= 255) utf8 += "\xc3\xa5";  // 254 bytes of "å"
  // The loop stopped at 254 bytes because another pair would make 256; this "x" brings the name to
  // exactly 255.
  utf8 += "x";
  for (const std::string& name : {std::string(255, 'a'), utf8, std::string("m")}) {
    SCOPED_TRACE(name.size());
    // Each name is written, replaced, read back and removed, leaving the folder empty for the
    // next.
    ASSERT_TRUE(write_file_atomic(path(name), "first", root_));
    ASSERT_TRUE(write_file_atomic(path(name), "second", root_));
    EXPECT_EQ(read_text_file(path(name), root_).value(), "second");
    ASSERT_TRUE(remove_file(path(name), root_));
  }
  EXPECT_TRUE(names().empty());
}

// A write cut short in a child process, as a program killed in the middle of it leaves it: the
// child stops dead at `stop_at`. Returns the names of the leftovers it left.
std::vector<std::string> interrupted_write(const std::string& dir, const std::string& target,
                                           FsOp stop_at) {
  // Names present before the fork are left out, so only what the interrupted write added is
  // returned.
  auto before = list_dir(dir).value();
  const pid_t child = ::fork();
  if (child == 0) {
    // In the child the hook ends the process with _exit at stop_at, skipping destructors and exit
    // handlers as a kill would; reaching the end instead exits with 1.
    set_fault_hook([stop_at](FsOp op, std::string_view) -> std::optional<int> {
      if (op == stop_at) ::_exit(0);
      return std::nullopt;
    });
    (void)write_file_atomic(join_path(dir, target), "interrupted", dir);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::vector<std::string> left;
  const auto after = list_dir(dir).value();
  for (const auto& name : after) {
    // is_leftover_name filters out new names that are not leftovers, such as the target itself.
    if (std::find(before.begin(), before.end(), name) == before.end() && is_leftover_name(name)) {
      left.push_back(name);
    }
  }
  return left;
}

// The same leftover as another machine or boot (or a process that still runs) would have named it.
std::string from_other_host(std::string name) {
  // Flips index 13 between '0' and '1': a '0' becomes '1' and anything else becomes '0', so the
  // result always differs there.
  name[13] = name[13] == '0' ? '1' : '0';
  return name;
}
std::string from_running_process(std::string name) {
  char pid[9];
  std::snprintf(pid, sizeof pid, "%08x", static_cast<unsigned>(::getpid()));
  // Writes this process's id as eight lowercase hex digits over bytes 53 to 60, so pid 4660 gives
  // "00001234"; the 9-byte buffer holds the eight digits and the NUL.
  return name.replace(53, 8, pid);
}

TEST_F(FilesTest, LeftoversOfInterruptedWritesGoOnceNobodyCanStillBeWriting) {
  put("m.enc", "old");
  const auto left = interrupted_write(root_, "m.enc", FsOp::SyncDir);  // temp renamed, backup kept
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].size(), kLeftoverNameLength);
  EXPECT_EQ(get(left[0]), "old") << "the backup holds the previous content";
  const std::string other_host = from_other_host(left[0]);
  const std::string running = from_running_process(left[0]);
  // Names of earlier versions tell no boot or namespace: only their age can let them go.
  const std::string earlier_version = ".m.enc.tmp-0123456789abcdef";
  // A name in the shorter earlier form: ".tmp-", the 16 characters after the leftover's first
  // five, and a fixed 16-character tail.
  const std::string earlier_short = ".tmp-" + left[0].substr(5, 16) + "0000000101234567";
  const std::vector<std::string> young = {other_host, running, earlier_version, earlier_short};
  for (const auto& name : young) put(name, "young");

  // Another file's write in the same folder clears what a dead process of this boot and namespace
  // left, and leaves what may still be in progress elsewhere (young).
  ASSERT_TRUE(write_file_atomic(path("n.enc"), "n", root_));
  auto now = names();
  EXPECT_EQ(std::count(now.begin(), now.end(), left[0]), 0);
  for (const auto& name : young) EXPECT_EQ(std::count(now.begin(), now.end(), name), 1) << name;

  // Deleting a file clears the same way: the backup of a write that ended goes, another writer's
  // file, which may yet be renamed into place, stays.
  const auto of_n = interrupted_write(root_, "n.enc", FsOp::SyncDir);
  ASSERT_EQ(of_n.size(), 1u);
  const std::string n_elsewhere = from_other_host(of_n[0]);
  put(n_elsewhere, "n from elsewhere");
  // Removing m.enc clears the backup from the interrupted n.enc write but keeps the copy named as
  // if from another host.
  ASSERT_TRUE(remove_file(path("m.enc"), root_));
  now = names();
  EXPECT_EQ(std::count(now.begin(), now.end(), of_n[0]), 0);
  for (const auto& name : {other_host, running, n_elsewhere}) {
    EXPECT_EQ(std::count(now.begin(), now.end(), name), 1) << name;
  }
}

TEST_F(FilesTest, AClockAheadOfTheSharesNeverAgesAFreshLeftover) {
  put("m.enc", "old");
  const auto left = interrupted_write(root_, "m.enc", FsOp::SyncDir);
  ASSERT_EQ(left.size(), 1u);
  // What writers elsewhere have just made, in this version's form and in an earlier one.
  const std::string elsewhere = from_other_host(left[0]);
  const std::string earlier_short = ".tmp-" + left[0].substr(5, 16) + "0000000101234567";
  for (const auto& name : {elsewhere, earlier_short}) put(name, "in progress");

  // Eleven minutes, 660 seconds, ahead; the fresh names must survive both a write and a delete
  // while the clock reads that far ahead.
  g_clock_ahead_seconds = 11 * 60;
  const auto written = write_file_atomic(path("n.enc"), "n", root_);
  const auto removed = remove_file(path("n.enc"), root_);
  // Reset before the ASSERTs, because an ASSERT that fails returns at once and would leave the
  // clock ahead for later tests.
  g_clock_ahead_seconds = 0;
  ASSERT_TRUE(written);
  ASSERT_TRUE(removed);
  const auto now = names();
  for (const auto& name : {elsewhere, earlier_short}) {
    EXPECT_EQ(std::count(now.begin(), now.end(), name), 1) << name;
  }
  EXPECT_EQ(std::count(now.begin(), now.end(), left[0]), 0) << "its writer has ended";
}

// Runs `body` in a process of a new PID namespace whose process id, `pid`, is one that no process
// of this namespace has: seen from here its writer looks ended. The result is body's exit code, or
// 77 when the system refuses a new namespace.
int run_in_other_pid_namespace(pid_t pid, const std::function<int()>& body) {
  const pid_t outer = ::fork();
  if (outer == 0) {
    // unshare(CLONE_NEWPID) moves only children forked afterwards into the new namespace, hence
    // the further fork below.
    if (::unshare(CLONE_NEWPID) != 0) ::_exit(77);
    // The first child is the namespace's init (1); it forks until the next process id is `pid`.
    const pid_t init = ::fork();
    if (init == 0) {
      for (;;) {
        const pid_t child = ::fork();
        if (child == 0) {
          // Every child but the one that got pid exits at once, only to move the namespace's next
          // id forward.
          if (::getpid() != pid) ::_exit(0);
          ::_exit(body());
        }
        // 78 when a fork fails and 79 when a process did not exit normally; 77 is kept for a
        // refused unshare.
        if (child < 0) ::_exit(78);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Stops at the first child id at or above pid and passes that child's exit status up
        // through init and the outer child.
        if (child >= pid) ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 79);
      }
    }
    int status = 0;
    ::waitpid(init, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 79);
  }
  int status = 0;
  ::waitpid(outer, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 79;
}

// The smallest process id above 1 that no process of this namespace has.
pid_t unused_pid() {
  for (pid_t pid = 2;; ++pid) {
    // kill with signal 0 sends nothing and only checks the id; ESRCH means no process has it,
    // while EPERM means one exists that may not be signalled.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return pid;
  }
}

bool wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  // Waits up to 20 seconds, so a writer that never reports cannot hang the test.
  return ::poll(&p, 1, 20'000) == 1;
}

TEST_F(FilesTest, AWriterInAnotherPidNamespaceKeepsItsTemporaryFile) {
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  // An id free in this namespace, so the other writer's leftover names carry a pid that looks
  // ended from here.
  const pid_t pid = unused_pid();
  // Written by the thread below; run_in_other_pid_namespace blocks in waitpid, so it runs on that
  // thread while this one acts during the pause.
  std::atomic<int> code{-1};
  // The other writer stops with its temporary file complete, just before renaming it into place,
  // and goes on when told.
  std::thread other([&] {
    code = run_in_other_pid_namespace(pid, [&] {
      // The hook runs in the namespaced child, which shares the pipes: it writes 'r' and then
      // blocks reading go until this thread writes to it.
      set_fault_hook([&](FsOp op, std::string_view) -> std::optional<int> {
        if (op == FsOp::RenameTemp) {
          char c = 0;
          (void)!::write(ready[1], "r", 1);
          (void)!::read(go[0], &c, 1);
        }
        return std::nullopt;
      });
      return write_file_atomic(path("a.enc"), "from the other namespace", root_) ? 0 : 1;
    });
    (void)!::write(ready[1], "e", 1);  // never leaves the test waiting
  });
  char first = 0;
  // An 'e' means the writer ended without pausing; a timeout also leaves paused false.
  const bool paused = wait_readable(ready[0]) && ::read(ready[0], &first, 1) == 1 && first == 'r';
  if (paused) {
    // This namespace's writes and deletes in the same folder, each clearing leftovers.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(write_file_atomic(path("b.enc"), "b", root_));
    EXPECT_TRUE(remove_file(path("b.enc"), root_));
  }
  (void)!::write(go[1], "g", 1);
  // go was written just above, even when the writer never paused, so join cannot wait for ever.
  other.join();
  for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  // Checked before paused, since a refused namespace means the writer never ran.
  if (code == 77) GTEST_SKIP() << "no new PID namespace here";
  ASSERT_TRUE(paused) << "the other writer ended with " << code;
  EXPECT_EQ(code, 0) << "the other writer's write failed";
  // The other writer's temporary file survived this namespace's clean-ups and was renamed into
  // place.
  EXPECT_EQ(get("a.enc"), "from the other namespace");
}

// Stands for "no regular file at this path" in the allowed states.
constexpr const char* kAbsent = "<absent>";

// Every step of each kind of change, cut off by a power cut: afterwards the file holds its old
// content or its new one, and nothing else; once the change has answered, its new one.
TEST_F(FilesTest, APowerCutAtAnyStepLeavesEachFileBeforeOrAfter) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<Result<void>()> change;
    std::map<std::string, std::vector<std::string>> allowed;  // file -> contents it may hold
  };
  const Case cases[] = {
      {"new file",
       [] {},
       [&] { return write_file_atomic(path("d/m.enc"), "new", root_); },
       {{"d/m.enc", {kAbsent, "new"}}}},
      {"replaced file",
       [&] { put("d/m.enc", "old"); },
       [&] { return write_file_atomic(path("d/m.enc"), "new", root_); },
       {{"d/m.enc", {"old", "new"}}}},
      {"removed file",
       [&] { put("d/m.enc", "old"); },
       [&] { return remove_file(path("d/m.enc"), root_); },
       {{"d/m.enc", {"old", kAbsent}}}},
      {"new folders and a file",
       [] {},
       [&]() -> Result<void> {
         if (auto made = create_dirs(path("d/p/e"), root_); !made) return made;
         return write_file_atomic(path("d/p/e/c.enc"), "new", root_);
       },
       {{"d/p/e/c.enc", {kAbsent, "new"}}}},
      {"removed tree",
       [&] {
         ASSERT_TRUE(create_dirs(path("d/p/e")));
         put("d/p/e/c.enc", "old");
       },
       [&] { return remove_tree(path("d/p"), root_); },
       {{"d/p/e/c.enc", {"old", kAbsent}}}},
      {"renamed folder",
       [&] {
         ASSERT_TRUE(create_dirs(path("d/p")));
         put("d/p/c.enc", "old");
       },
       [&] { return rename_dir(path("d/p"), path("d/q"), root_); },
       {{"d/p/c.enc", {"old", kAbsent}}, {"d/q/c.enc", {kAbsent, "old"}}}},
  };
  // A missing path and a folder both read as absent, since only a regular file has content.
  auto content = [&](const std::string& rel) {
    return path_status(path(rel)).is_file ? get(rel) : std::string(kAbsent);
  };
  for (const auto& c : cases) {
    std::size_t steps = 0;
    // Runs the change again with the cut one step later each time, until a run finishes with no
    // cut; that run sets steps.
    for (std::size_t cut_at = 0;; ++cut_at) {
      SCOPED_TRACE(std::string(c.name) + ", cut before step " + std::to_string(cut_at));
      fs::remove_all(path("d"));
      ASSERT_TRUE(create_dirs(path("d")));
      c.arrange();
      bool cut = false;
      {
        // PowerCut is given the step before which to cut; cut() tells whether it was reached,
        // steps() how many there were when it was not, and restore() comes before any check.
        PowerCut power(cut_at);
        (void)c.change();
        cut = power.cut();
        if (!cut) steps = power.steps();
        power.restore();
      }
      for (const auto& [file, states] : c.allowed) {
        if (cut) {
          // After a cut, any listed state, old or new, is allowed for every file of the row.
          EXPECT_NE(std::find(states.begin(), states.end(), content(file)), states.end())
              << file << " holds \"" << content(file) << "\"";
        } else {
          EXPECT_EQ(content(file), states.back()) << file << ": a change that answered is durable";
        }
      }
      if (!cut) break;
    }
    // A change that took no steps would mean the cut loop never exercised anything.
    EXPECT_GT(steps, 0u) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick
