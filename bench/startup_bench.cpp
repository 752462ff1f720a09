// Start-up: from process start to the page's first render, the shipped program (src/app/tarnwick)
// against startup_probe, a minimal GTK + WebKitGTK window that shows the same embedded page and
// nothing else. Each iteration starts both, one after the other in alternating order (see
// support/paired.h); "ratio" is the program's time over the probe's.
//
// "First render" is seen from outside, the same way for both programs, so neither needs a hook:
// both run on a private X server (Xvfb, black root), and the clock stops at the first poll in which
// the middle of the screen, where the centred window shows the page, holds at least
// kRenderedColours distinct colours. Before the page has rendered that area is the black root, then
// the window's one blank background colour; the page's own first frame brings its gradient, icons
// and antialiased text at once. The screen is polled about every millisecond, far below the
// start-up times measured.
//
// Each program gets a data folder of its own (HOME and the XDG folders), kept across its runs, and
// one start before the timed ones, so the figures are warm starts with an empty local storage (the
// unlock screen). A private D-Bus session bus is started when dbus-daemon exists, as on a desktop.
//
// Needs Xvfb, and startup_probe next to this executable and the program at ../src/app/tarnwick
// (a build with TARNWICK_SHELL=ON); without them the benchmark reports an error and does not run.
// libX11 is loaded at run time so that this executable links nothing beyond the other benchmarks.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/paired.h"

// Last: Xlib defines macros (Status, Bool, None...) that no header after it should see.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace tarnwick {
namespace {

using bench::PairedRun;
using bench::SelfTimedOperation;
using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;
// The middle of the screen: inside the 1200 x 800 window when it is centred, and where the unlock
// screen has its mark, title and form.
constexpr int kSampleWidth = 600;
constexpr int kSampleHeight = 400;
constexpr std::size_t kRenderedColours = 16;
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr int kRounds = 20;

// The few libX11 functions the screen check needs, looked up at run time.
struct Xlib {
  void* library = nullptr;
  Display* (*open_display)(const char*) = nullptr;
  int (*close_display)(Display*) = nullptr;
  XImage* (*get_image)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long,
                       int) = nullptr;

  bool load() {
    library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    open_display = reinterpret_cast<decltype(open_display)>(dlsym(library, "XOpenDisplay"));
    close_display = reinterpret_cast<decltype(close_display)>(dlsym(library, "XCloseDisplay"));
    get_image = reinterpret_cast<decltype(get_image)>(dlsym(library, "XGetImage"));
    return open_display && close_display && get_image;
  }
};

struct Child {
  pid_t pid = -1;
};

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// Starts `argv` in a process group of its own (so that its helper processes can be ended with it),
// with stdin, stdout and stderr on /dev/null. Other descriptors without close-on-exec (a pipe's)
// stay open in the child.
std::optional<Child> spawn(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> environment;
  for (const std::string& e : env) environment.push_back(const_cast<char*>(e.c_str()));
  environment.push_back(nullptr);

  Child child;
  const int failed =
      posix_spawnp(&child.pid, args[0], &files, &attributes, args.data(), environment.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return std::nullopt;
  return child;
}

bool exited(Child& child) {
  int status = 0;
  if (child.pid <= 0) return true;
  if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
    child.pid = -1;
    return true;
  }
  return false;
}

// Ends the child and its process group: SIGTERM, then SIGKILL if it has not gone within 5 s.
void stop(Child& child) {
  if (child.pid <= 0) return;
  const pid_t group = child.pid;
  kill(-group, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!exited(child) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (child.pid > 0) {
    kill(-group, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    child.pid = -1;
  }
  kill(-group, SIGKILL);  // helper processes that outlived their parent, if any
}

std::string own_directory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// Everything one run of the benchmark needs: the X server, the bus, the data folders.
class Desktop {
 public:
  ~Desktop() {
    if (display_ != nullptr) xlib_.close_display(display_);
    stop(xvfb_);
    if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

  // Empty on success, else why the benchmark cannot run.
  std::string start() {
    if (!xlib_.load()) return "libX11.so.6 cannot be loaded";
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const std::string size =
        std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
    auto xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", size,
                       "-nolisten", "tcp", "-br"},
                      current_environment());
    close(fds[1]);
    if (!xvfb) {
      close(fds[0]);
      return "Xvfb cannot be started (install xvfb)";
    }
    xvfb_ = *xvfb;
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (number.empty()) return "Xvfb did not report its display";
    display_name_ = ":" + number;
    display_ = xlib_.open_display(display_name_.c_str());
    if (display_ == nullptr) return "cannot open the display " + display_name_;

    std::random_device random;
    root_ = (std::filesystem::temp_directory_path() /
             ("tarnwick-startup-bench-" + std::to_string(random())))
                .string();
    std::filesystem::create_directories(root_);
    start_bus();
    return "";
  }

  // The environment of one program: ours, with the display, the bus and its own data folder.
  std::vector<std::string> environment(const std::string& name) const {
    const std::string home = root_ + "/" + name;
    for (const char* sub : {"", "/data", "/cache", "/config", "/runtime"}) {
      std::filesystem::create_directories(home + sub);
    }
    chmod((home + "/runtime").c_str(), 0700);
    std::vector<std::string> env;
    for (const std::string& entry : current_environment()) {
      const std::string key = entry.substr(0, entry.find('='));
      if (key == "DISPLAY" || key == "WAYLAND_DISPLAY" || key == "HOME" || key == "GDK_BACKEND" ||
          key.rfind("XDG_", 0) == 0 || key == "DBUS_SESSION_BUS_ADDRESS") {
        continue;
      }
      env.push_back(entry);
    }
    env.push_back("DISPLAY=" + display_name_);
    env.push_back("GDK_BACKEND=x11");
    env.push_back("HOME=" + home);
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    env.push_back("XDG_CACHE_HOME=" + home + "/cache");
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/runtime");
    if (!bus_address_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
    return env;
  }

  // True when the middle of the screen shows the page (see the top of this file).
  bool page_shown() {
    XImage* image = xlib_.get_image(
        display_, DefaultRootWindow(display_), (kScreenWidth - kSampleWidth) / 2,
        (kScreenHeight - kSampleHeight) / 2, kSampleWidth, kSampleHeight, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    std::array<std::uint32_t, kRenderedColours> seen{};
    std::size_t count = 0;
    for (int y = 0; y < kSampleHeight && count < kRenderedColours; ++y) {
      for (int x = 0; x < kSampleWidth && count < kRenderedColours; ++x) {
        const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFu);
        bool known = false;
        for (std::size_t i = 0; i < count && !known; ++i) known = seen[i] == pixel;
        if (!known) seen[count++] = pixel;
      }
    }
    XDestroyImage(image);
    return count >= kRenderedColours;
  }

  // Starts the program, waits for its first render, stops it and waits for the screen to clear.
  // The time from just before the process is created to the poll that saw the page.
  std::optional<double> start_up(const std::string& program, const std::vector<std::string>& env) {
    const auto start = Clock::now();
    auto child = spawn({program}, env);
    if (!child) return std::nullopt;
    std::optional<double> seconds;
    while (Clock::now() - start < kStartTimeout) {
      if (page_shown()) {
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        break;
      }
      if (exited(*child)) break;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    stop(*child);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (page_shown() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return seconds;
  }

 private:
  void start_bus() {
    if (!executable("/usr/bin/dbus-daemon")) return;
    std::string command =
        "dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile 2>/dev/null";
    std::FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return;
    char line[512];
    if (std::fgets(line, sizeof line, out) != nullptr) {
      bus_address_ = line;
      while (!bus_address_.empty() && bus_address_.back() == '\n') bus_address_.pop_back();
    }
    if (std::fgets(line, sizeof line, out) != nullptr) bus_pid_ = std::atoi(line);
    pclose(out);
  }

  Xlib xlib_;
  Child xvfb_;
  Display* display_ = nullptr;
  std::string display_name_;
  std::string root_;
  std::string bus_address_;
  pid_t bus_pid_ = -1;
};

void BM_StartUp(benchmark::State& state) {
  const std::string dir = own_directory();
  const std::string program = dir + "/../src/app/tarnwick";
  const std::string probe = dir + "/startup_probe";
  if (!executable(program) || !executable(probe)) {
    state.SkipWithError(
        "needs ../src/app/tarnwick and startup_probe beside this executable (TARNWICK_SHELL=ON)");
    return;
  }
  Desktop desktop;
  if (std::string problem = desktop.start(); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const auto program_env = desktop.environment("tarnwick");
  const auto probe_env = desktop.environment("probe");
  // One start each before the timed ones: the first creates the data folders and fills caches.
  if (!desktop.start_up(program, program_env) || !desktop.start_up(probe, probe_env)) {
    state.SkipWithError("a program did not show the page");
    return;
  }

  PairedRun<2> run(state, {"tarnwick", "startup_probe"});
  const std::array<SelfTimedOperation, 2> operations{
      [&] { return desktop.start_up(program, program_env); },
      [&] { return desktop.start_up(probe, probe_env); },
  };
  for (auto _ : state) {
    if (!run.round(operations)) return;
  }
  run.report_ratio(1, "");
  run.report_times();
}

BENCHMARK(BM_StartUp)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) { return tarnwick::bench::run_benchmarks(argc, argv); }
