#pragma once
// The desktop shell on GTK 3 + WebKitGTK 4.1: one window with the embedded page served from
// memory under app://localhost, the IPC bridge, the plug-ins and the navigation rules. Build it
// with ShellBuilder in start-up's order, then run it; run() owns GTK's main loop on the calling
// thread (the process's first thread) until the window is closed. Not thread-safe: everything
// happens on that thread. This header names no GTK type, so start-up need not include GTK.

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "shell/app_context.h"
#include "shell/request.h"

namespace tarnwick {

enum class ShellPlugin { Dialog, Fs, Opener };

struct ShellSettings {
  // Lets WebKitWebDriver drive the window. Only the test executable turns it on.
  bool allow_automation = false;
};

class ShellBuilder {
 public:
  explicit ShellBuilder(ShellSettings settings = {}) : settings_(settings) {}

  ShellBuilder& plugin(ShellPlugin plugin);
  // The handler for every request whose name carries no "plugin:" prefix.
  ShellBuilder& invoke_handler(CommandHandler handler);
  // The text for a name that nothing serves (the application's own not-found text).
  ShellBuilder& not_found_text(std::function<std::string(std::string_view)> text);
  // Called on the main thread whenever the window starts loading a page (the first load, a
  // reload, a navigation to another document): whatever the previous page held is gone.
  ShellBuilder& on_page_load(std::function<void()> callback);

  // Creates the window the context declares, loads the page and runs the main loop until the
  // window is closed. Fails before showing anything when the display cannot be opened.
  std::expected<void, std::string> run(AppContext context);

 private:
  ShellSettings settings_;
  std::vector<ShellPlugin> plugins_;
  CommandHandler handler_;
  std::function<std::string(std::string_view)> not_found_text_;
  std::function<void()> on_page_load_;
};

// Where the web view keeps local storage: <user data folder>/<identifier>.
std::string web_data_directory(const PackageInfo& package);

}  // namespace tarnwick
