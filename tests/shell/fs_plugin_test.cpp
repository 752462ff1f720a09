/*
 * Runs the file-system plugin against a fresh temporary folder and compares the envelopes it would
 * send to the page. Success is {"ok":value} and failure is {"err":text}, and expected success
 * envelopes are built with the same compact writer. Cases cover whole-file round trips, folders,
 * error texts, special files that must not be read, writes that replace rather than follow
 * whatever stands at the name, and commands the plugin does not know.
 */
#include "shell/fs_plugin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "json/reader.h"
#include "json/writer.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

namespace stdfs = std::filesystem;

class FsPluginTest : public ::testing::Test {
 protected:
  // Absolute path of name inside the temporary folder.
  std::string path(const std::string& name) const { return (root_ / name).string(); }

  // The envelope the page would receive.
  std::string call(std::string_view command, json::Object args) {
    std::string envelope;
    Reply reply([&](std::string text) { envelope = std::move(text); });
    // Each command used here is expected to be one the plugin handles. The envelope stays empty if
    // no answer is sent.
    EXPECT_TRUE(plugin_->handle(command, json::Value(std::move(args)), reply));
    return envelope;
  }
  static std::string ok(const json::Value& value) {
    // Written compactly so expected and actual envelopes compare as exact strings. ok(nullptr) is
    // {"ok":null}.
    return "{\"ok\":" + json::write_compact(value) + "}";
  }

  testing::TempDir dir_;
  // Members initialise in declaration order, so dir_ must stay above root_, which reads its path.
  stdfs::path root_ = dir_.path();
  std::unique_ptr<Plugin> plugin_ = make_fs_plugin();
};

TEST_F(FsPluginTest, TextFilesRoundTripWhole) {
  // Mixes multi-byte UTF-8, a bare \n and a \r\n ending, and no final newline, so any translation
  // of line endings or bytes would show.
  const std::string text = "{\n  \"a\": \"\xc3\xa9\xe2\x80\x94\"\n}\r\nlast";
  EXPECT_EQ(call("write_text_file", {{"path", path("a.json")}, {"contents", text}}), ok(nullptr));
  EXPECT_EQ(call("read_text_file", {{"path", path("a.json")}}), ok(text));
  // Lines split at \n with a preceding \r dropped, and the unterminated last line is kept.
  EXPECT_EQ(call("read_text_file_lines", {{"path", path("a.json")}}),
            ok(json::Array{"{", "  \"a\": \"\xc3\xa9\xe2\x80\x94\"", "}", "last"}));
  // A shorter write replaces the whole file.
  EXPECT_EQ(call("write_text_file", {{"path", path("a.json")}, {"contents", "x"}}), ok(nullptr));
  EXPECT_EQ(call("read_text_file", {{"path", path("a.json")}}), ok("x"));
  // read_file answers with the bytes as numbers: the single character x is 120.
  EXPECT_EQ(call("read_file", {{"path", path("a.json")}}), ok(json::Array{120}));
}

TEST_F(FsPluginTest, FoldersAndExistence) {
  EXPECT_EQ(call("exists", {{"path", path("d")}}), ok(false));
  // recursive creates every missing parent. Without it, mkdir fails, as a case below shows.
  EXPECT_EQ(call("mkdir", {{"path", path("d/e/f")}, {"recursive", true}}), ok(nullptr));
  EXPECT_EQ(call("exists", {{"path", path("d/e/f")}}), ok(true));
  EXPECT_EQ(call("create", {{"path", path("d/file.txt")}}), ok(nullptr));
  EXPECT_EQ(call("read_dir", {{"path", path("d")}}).size() > 0, true);

  auto listing = json::parse(call("read_dir", {{"path", path("d")}})).value();
  auto entries = listing.find("ok")->as_array();
  // Sorted by name so the checks do not depend on the order in which read_dir returns entries.
  std::sort(entries.begin(), entries.end(), [](const json::Value& a, const json::Value& b) {
    return a.find("name")->as_string() < b.find("name")->as_string();
  });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0],
            json::Value(json::Object{
                {"name", "e"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}}));
  EXPECT_EQ(
      entries[1],
      json::Value(json::Object{
          {"name", "file.txt"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}}));

  EXPECT_EQ(call("remove", {{"path", path("d")}, {"recursive", true}}), ok(nullptr));
  EXPECT_EQ(call("exists", {{"path", path("d")}}), ok(false));
}

TEST_F(FsPluginTest, FailuresAreReportedAsTextsNeverAsSuccess) {
  // Creates a non-empty folder for the remove case, and a file whose last byte leaves an
  // incomplete UTF-8 sequence.
  stdfs::create_directories(root_ / "full");
  std::ofstream(root_ / "full" / "x") << "x";
  std::ofstream(root_ / "latin1.txt", std::ios::binary) << "caf\xe9";

  struct Case {
    const char* name;
    const char* command;
    json::Object args;
    const char* error_part;
  };
  // System failures carry the operating system's error text. Argument failures name the argument
  // and the full plugin:fs|command name.
  const Case cases[] = {
      {"missing file", "read_text_file", {{"path", path("nope.txt")}}, "No such file or directory"},
      {"not UTF-8", "read_text_file", {{"path", path("latin1.txt")}}, "not UTF-8"},
      {"write into a missing folder",
       "write_text_file",
       {{"path", path("no/dir/a.txt")}, {"contents", "x"}},
       "No such file or directory"},
      {"mkdir of an existing folder", "mkdir", {{"path", path("full")}}, "exists"},
      {"mkdir without parents", "mkdir", {{"path", path("a/b")}}, "No such file or directory"},
      {"remove a full folder without recursive",
       "remove",
       {{"path", path("full")}},
       "failed to remove"},
      {"remove a missing path", "remove", {{"path", path("gone")}}, "No such file or directory"},
      {"read_dir of a file", "read_dir", {{"path", path("latin1.txt")}}, "Not a directory"},
      {"missing path",
       "read_text_file",
       {},
       "invalid args `path` for command `plugin:fs|read_text_file`: command "
       "plugin:fs|read_text_file missing required key path"},
      {"path not a string", "exists", {{"path", 5}}, "invalid type: a number, expected a string"},
      {"contents not a string",
       "write_text_file",
       {{"path", path("a")}, {"contents", json::Array{}}},
       "expected a string"},
      {"recursive not a boolean",
       "mkdir",
       {{"path", path("a")}, {"recursive", "yes"}},
       "expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto envelope = json::parse(call(c.command, c.args)).value();
    const json::Value* error = envelope.find("err");
    ASSERT_NE(error, nullptr) << json::write_compact(envelope);
    ASSERT_TRUE(error->is_string());
    EXPECT_NE(error->as_string().find(c.error_part), std::string::npos) << error->as_string();
  }
  // The refused non-recursive remove left the folder's contents in place.
  EXPECT_TRUE(stdfs::exists(root_ / "full" / "x"));
}

// An import pointed at a FIFO once froze the window waiting for a writer.
TEST_F(FsPluginTest, SpecialFilesAreRefusedAtOnceNeverRead) {
  const int sock = testing::make_fifo_and_socket(path("fifo"), path("sock"));
  // The helper reports problems through gtest assertions, which do not stop this test, so the test
  // stops here itself.
  ASSERT_FALSE(HasFailure());
  // The link is expected to be refused like the FIFO it points to.
  stdfs::create_symlink(path("fifo"), path("link-to-fifo"));

  for (const char* file : {"fifo", "sock", "link-to-fifo"}) {
    for (const char* command : {"read_text_file", "read_file", "read_text_file_lines"}) {
      SCOPED_TRACE(std::string(command) + " " + file);
      auto envelope = json::parse(call(command, {{"path", path(file)}})).value();
      const json::Value* error = envelope.find("err");
      ASSERT_NE(error, nullptr) << json::write_compact(envelope);
      // Each refusal names the path it was given.
      EXPECT_NE(error->as_string().find(path(file)), std::string::npos) << error->as_string();
    }
  }
  ::close(sock);
}

// Exports go to folders others may write to: whatever stands at the name is replaced by a new
// file of the user's alone, never written through (a planted link to ~/.bashrc once took the
// document's text).
TEST_F(FsPluginTest, WritesReplaceWhateverStandsAtTheNameWithAPrivateFile) {
  stdfs::create_directories(root_ / "elsewhere");
  const std::string victim = path("elsewhere/.bashrc");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
  };
  const Case cases[] = {
      {"nothing there", [](const std::string&) {}},
      {"a file readable by all",
       [](const std::string& at) {
         // 0644 makes the old file readable by everyone, and the new file must not keep that mode.
         std::ofstream(at) << "old";
         ::chmod(at.c_str(), 0644);
       }},
      {"a link to another file", [&](const std::string& at) { stdfs::create_symlink(victim, at); }},
      {"a dangling link",
       [&](const std::string& at) { stdfs::create_symlink(path("elsewhere/none"), at); }},
      {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }},
  };
  for (const char* command : {"write_text_file", "create"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      // The victim is reset every round, so a write through a link in an earlier case cannot be
      // hidden in a later one.
      std::ofstream(victim) << "the victim's own";
      ::chmod(victim.c_str(), 0644);
      stdfs::create_directories(root_ / "shared");
      const std::string target = path("shared/appsettings.production.json");
      c.plant(target);
      json::Object args{{"path", target}};
      // create takes only a path and leaves the file empty.
      if (std::string_view(command) == "write_text_file") args.emplace("contents", "{\"a\": 1}");
      EXPECT_EQ(call(command, std::move(args)), ok(nullptr));

      struct stat st {};
      // lstat, not stat, so a link left at the name shows as a link rather than as its target.
      ASSERT_EQ(::lstat(target.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      // Masking with 07777 keeps the permission, set-id and sticky bits, and only owner read and
      // write may remain.
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(testing::read_file(target),
                std::string_view(command) == "create" ? "" : "{\"a\": 1}");
      EXPECT_EQ(testing::read_file(victim), "the victim's own");
      ASSERT_EQ(::stat(victim.c_str(), &st), 0);
      // The victim's mode is unchanged as well as its contents.
      EXPECT_EQ(st.st_mode & 07777, 0644u);
      EXPECT_EQ(std::distance(stdfs::directory_iterator(root_ / "shared"), {}), 1)
          << "no temporary file is left";
      // Removed so each case plants into an empty folder.
      stdfs::remove_all(root_ / "shared");
    }
  }
}

TEST_F(FsPluginTest, UnknownCommandsAreLeftToTheCaller) {
  Reply reply([](std::string) {});
  // Unknown commands return false and leave the reply unanswered, so the caller can still route or
  // refuse them.
  EXPECT_FALSE(plugin_->handle("copy_file", json::Object{}, reply));
  EXPECT_FALSE(reply.answered());
}

}  // namespace
}  // namespace tarnwick
