#include "shell/fs_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "json/utf8.h"
#include "json/writer.h"
#include "shell/plugin_args.h"

namespace tarnwick {
namespace {

namespace stdfs = std::filesystem;

std::string os_error(std::string_view what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

std::string os_error(std::string_view what, const std::string& path, const std::error_code& ec) {
  return std::string(what) + " " + path + ": " + ec.message();
}

std::expected<std::string, std::string> read_whole(const std::string& path) {
  // The user picks the file, so a link to it is followed; but a FIFO, socket or device must not
  // hold the window: O_NONBLOCK opens a FIFO without waiting for a writer, and only a regular file
  // is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error("failed to open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    return std::unexpected(os_error("failed to read", path, error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return std::unexpected(os_error("failed to read", path, EISDIR));
    return std::unexpected("failed to read " + path + ": not a regular file");
  }
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return std::unexpected(os_error("failed to read", path, error));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

int write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// A whole file, written as the user's exports are: the folder may be shared, and whoever else
// writes there may have planted a link (to a file of the user's own) or a FIFO at the name. So the
// text goes into a new file of the folder, readable by the user alone, and that file is renamed
// over the name: whatever stood there is replaced, never written through. The folder itself is
// the user's choice and is followed as given.
std::expected<void, std::string> write_whole(const std::string& path, std::string_view bytes) {
  const stdfs::path target(path);
  std::string folder = target.parent_path().string();
  if (folder.empty()) folder = ".";
  if (target.filename().empty() || target.filename() == "." || target.filename() == "..")
    return std::unexpected(os_error("failed to open", path, EISDIR));

  // Fixed-length name, so that any name the system allows for the target can be written.
  std::string temp = (stdfs::path(folder) / ".tarnwick-XXXXXX").string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error("failed to open", path, errno));
  auto fail = [&](std::string_view what, int error) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(os_error(what, path, error));
  };
  // mkostemp creates the file 0600 already; say so, whatever the system's default.
  if (::fchmod(fd, 0600) != 0) return fail("failed to open", errno);
  if (int error = write_all(fd, bytes); error != 0) return fail("failed to write", error);
  // A full disk may only show at sync or close on some file systems; the page must not report
  // success then.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return fail("failed to write", errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail("failed to write", errno);
  // A folder at the name is refused by rename (EISDIR), as opening it for writing was.
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("failed to open", errno);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

class FsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }

  bool handle(std::string_view command, const json::Value& raw, Reply& reply) override {
    PluginArgs args("plugin:fs|" + std::string(command), raw);
    auto path = args.required_string("path");
    auto fail = [&](const std::string& text) { reply.reject_text(text); };

    if (command == "read_text_file" || command == "read_file" ||
        command == "read_text_file_lines") {
      if (!path) return fail(path.error()), true;
      auto bytes = read_whole(*path);
      if (!bytes) return fail(bytes.error()), true;
      if (command == "read_file") {
        json::Writer out;
        out.begin_array();
        for (unsigned char c : *bytes) out.unsigned_integer(c);
        out.end_array();
        reply.resolve(out.text());
        return true;
      }
      if (!json::is_valid_utf8(*bytes))
        return fail("failed to read " + *path + ": the file is not UTF-8 text"), true;
      if (command == "read_text_file") {
        reply.resolve(json::quote(*bytes));
        return true;
      }
      json::Writer out;
      out.begin_array();
      std::string_view text = *bytes;
      while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.string(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
      }
      out.end_array();
      reply.resolve(out.text());
      return true;
    }
    if (command == "write_text_file") {
      if (!path) return fail(path.error()), true;
      auto contents = args.required_string("contents");
      if (!contents) return fail(contents.error()), true;
      auto written = write_whole(*path, *contents);
      if (!written) return fail(written.error()), true;
      reply.resolve("null");
      return true;
    }
    if (command == "create") {
      if (!path) return fail(path.error()), true;
      auto written = write_whole(*path, "");
      if (!written) return fail(written.error()), true;
      reply.resolve("null");
      return true;
    }
    if (command == "exists") {
      if (!path) return fail(path.error()), true;
      std::error_code ec;
      auto status = stdfs::symlink_status(*path, ec);
      if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        return fail(os_error("failed to check", *path, ec)), true;
      reply.resolve(stdfs::exists(status) ? "true" : "false");
      return true;
    }
    if (command == "mkdir") {
      if (!path) return fail(path.error()), true;
      auto recursive = args.optional_bool("recursive", false);
      if (!recursive) return fail(recursive.error()), true;
      std::error_code ec;
      bool ok = *recursive ? (stdfs::create_directories(*path, ec), !ec)
                           : stdfs::create_directory(*path, ec);
      if (!ok && !ec) ec = std::make_error_code(std::errc::file_exists);
      if (ec) return fail(os_error("failed to create folder", *path, ec)), true;
      reply.resolve("null");
      return true;
    }
    if (command == "read_dir") {
      if (!path) return fail(path.error()), true;
      std::error_code ec;
      json::Writer out;
      out.begin_array();
      for (auto it = stdfs::directory_iterator(*path, ec); !ec && it != stdfs::directory_iterator();
           it.increment(ec)) {
        std::error_code kind_error;
        bool symlink = it->is_symlink(kind_error);
        out.begin_object()
            .key("name")
            .string(it->path().filename().string())
            .key("isDirectory")
            .boolean(it->is_directory(kind_error))
            .key("isFile")
            .boolean(it->is_regular_file(kind_error))
            .key("isSymlink")
            .boolean(symlink)
            .end_object();
      }
      if (ec) return fail(os_error("failed to read folder", *path, ec)), true;
      out.end_array();
      reply.resolve(out.text());
      return true;
    }
    if (command == "remove") {
      if (!path) return fail(path.error()), true;
      auto recursive = args.optional_bool("recursive", false);
      if (!recursive) return fail(recursive.error()), true;
      std::error_code ec;
      if (!stdfs::exists(stdfs::symlink_status(*path, ec)))
        return fail(os_error("failed to remove", *path,
                             std::make_error_code(std::errc::no_such_file_or_directory))),
               true;
      if (*recursive) {
        stdfs::remove_all(*path, ec);
      } else {
        stdfs::remove(*path, ec);
      }
      if (ec) return fail(os_error("failed to remove", *path, ec)), true;
      reply.resolve("null");
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace tarnwick
