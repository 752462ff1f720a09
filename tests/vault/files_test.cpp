#include "vault/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void TearDown() override { set_fault_hook({}); }

  std::string path(std::string_view rel) const { return join_path(root_, rel); }

  void put(std::string_view rel, std::string_view content) const {
    testing::write_file(path(rel), content);
  }
  std::string get(std::string_view rel) const { return testing::read_file(path(rel)); }

  std::vector<std::string> names() const {
    auto listed = list_dir(root_);
    EXPECT_TRUE(listed.has_value());
    return listed.value_or(std::vector<std::string>{});
  }

  testing::TempDir dir_;
  std::string root_ = dir_.path();
};

TEST_F(FilesTest, AtomicWriteCreatesAndReplacesWholeFiles) {
  ASSERT_TRUE(write_file_atomic(path("a.enc"), "first"));
  EXPECT_EQ(get("a.enc"), "first");
  ASSERT_TRUE(write_file_atomic(path("a.enc"), "x"));
  EXPECT_EQ(get("a.enc"), "x");
  ASSERT_TRUE(write_file_atomic(path("a.enc"), ""));
  EXPECT_EQ(get("a.enc"), "");
  EXPECT_EQ(names(), std::vector<std::string>{"a.enc"}) << "no temporary or backup is left behind";
}

TEST_F(FilesTest, AtomicWriteKeepsThePreviousStateWhenAnyStepFails) {
  const FsOp steps[] = {FsOp::OpenTemp, FsOp::WriteTemp, FsOp::SyncTemp, FsOp::RenameTemp,
                        FsOp::SyncDir};
  for (bool existed : {true, false}) {
    for (FsOp step : steps) {
      SCOPED_TRACE(std::string(to_string(step)) + (existed ? ", file existed" : ", new file"));
      ::unlink(path("m.enc").c_str());
      if (existed) put("m.enc", "old content");
      std::vector<FsOp> seen;
      Result<void> r;
      {
        ScopedFaultHook hook([&](FsOp op, std::string_view p) -> std::optional<int> {
          seen.push_back(op);
          EXPECT_EQ(p, path("m.enc"));
          if (op == step) return ENOSPC;
          return std::nullopt;
        });
        r = write_file_atomic(path("m.enc"), "new content");
      }
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().display_text(), "IO error: No space left on device (os error 28)");
      EXPECT_EQ(seen.back(), step);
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

  struct Case {
    const char* name;
    std::string path;
    std::string text;
  };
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
  EXPECT_FALSE(called);
}

TEST_F(FilesTest, StatusTellsFilesFromFoldersAndCountsUnreadableAsAbsent) {
  put("f", "x");
  EXPECT_TRUE(path_status(path("f")).exists);
  EXPECT_TRUE(path_status(path("f")).is_file);
  EXPECT_TRUE(path_status(root_).is_dir);
  EXPECT_FALSE(path_status(path("none")).exists);
  EXPECT_FALSE(path_status(path("f/below")).exists);
  ScopedFaultHook hook([](FsOp op, std::string_view) -> std::optional<int> {
    return op == FsOp::Status ? std::optional<int>(EACCES) : std::nullopt;
  });
  EXPECT_FALSE(path_status(path("f")).exists);
}

TEST_F(FilesTest, CreateDirsMakesEveryParentAndRefusesAFileInTheWay) {
  ASSERT_TRUE(create_dirs(path("a/b/.vault/configs")));
  EXPECT_TRUE(path_status(path("a/b/.vault/configs")).is_dir);
  EXPECT_TRUE(create_dirs(path("a/b/.vault/configs")).has_value()) << "an existing folder is fine";
  EXPECT_TRUE(create_dirs(path("a/b/")).has_value());
  put("file", "x");
  auto over_file = create_dirs(path("file"));
  ASSERT_FALSE(over_file.has_value());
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
  fs::create_symlink(path("outside"), path("p/env/link"));
  fs::create_directory_symlink(root_, path("p/env/dirlink"));

  auto not_empty = remove_empty_dir(path("p"));
  ASSERT_FALSE(not_empty.has_value());
  EXPECT_EQ(not_empty.error().display_text(), "IO error: Directory not empty (os error 39)");

  ASSERT_TRUE(rename_dir(path("p"), path("q")));
  EXPECT_FALSE(path_status(path("p")).exists);
  EXPECT_EQ(get("q/env/config.enc"), "x");

  ASSERT_TRUE(remove_tree(path("q/env")));
  EXPECT_FALSE(path_status(path("q/env")).exists);
  EXPECT_EQ(get("outside"), "keep") << "links are removed, not followed";
  ASSERT_TRUE(remove_empty_dir(path("q")));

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
    ScopedFaultHook hook([&](FsOp op, std::string_view) -> std::optional<int> {
      return op == c.op ? std::optional<int>(EACCES) : std::nullopt;
    });
    auto r = c.call();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display_text(), "IO error: Permission denied (os error 13)");
  }
  // Nothing was touched by the failed calls.
  EXPECT_EQ(get("d/f"), "x");
  EXPECT_TRUE(path_status(path("d/e")).is_dir);
  EXPECT_FALSE(path_status(path("n")).exists);
}

TEST_F(FilesTest, ListDirIsSortedAndJoinPathDoesNotDoubleSlashes) {
  put("b", "");
  put("a", "");
  ASSERT_TRUE(create_dirs(path("C")));
  EXPECT_EQ(names(), (std::vector<std::string>{"C", "a", "b"}));
  EXPECT_EQ(join_path("/v", "x"), "/v/x");
  EXPECT_EQ(join_path("/v/", "x"), "/v/x");
  EXPECT_EQ(join_path("", "x"), "x");
}

}  // namespace
}  // namespace tarnwick
