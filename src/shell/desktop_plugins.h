#pragma once
// The plug-ins that need the desktop: dialogs, the opener and the window commands of the core.
// Each one parses its arguments here and hands a plain request to a host that the GTK layer
// implements, so the argument rules can be tested without a display. Hosts are called on the GTK
// main thread; a dialog host answers later through its callback, once the user has chosen.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_context.h"
#include "shell/plugin.h"

namespace tarnwick {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
};

struct OpenDialogRequest {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
};

struct SaveDialogRequest {
  std::optional<std::string> title;
  std::optional<std::string> default_path;  // a file name, or a path whose folder is opened
  std::vector<DialogFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogRequest {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
  bool two_answers = false;  // a question: ok and cancel
  std::string ok_label = "Ok";
  std::string cancel_label = "Cancel";
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // The chosen paths; empty when the user cancelled.
  virtual void open(OpenDialogRequest request,
                    std::function<void(std::vector<std::string>)> done) = 0;
  virtual void save(SaveDialogRequest request,
                    std::function<void(std::optional<std::string>)> done) = 0;
  // true when the user chose the first answer.
  virtual void message(MessageDialogRequest request, std::function<void(bool)> done) = 0;
};

class OpenerHost {
 public:
  virtual ~OpenerHost() = default;
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  virtual std::expected<void, std::string> reveal(const std::string& path) = 0;
};

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void toggle_maximize() = 0;
  virtual WindowGeometry inner() const = 0;
  virtual WindowGeometry outer() const = 0;
  virtual double scale_factor() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual std::string title() const = 0;
};

// Parsers of the dialog arguments, exposed for tests.
std::expected<OpenDialogRequest, std::string> parse_open_dialog(const json::Value& args);
std::expected<SaveDialogRequest, std::string> parse_save_dialog(const json::Value& args);
std::expected<MessageDialogRequest, std::string> parse_message_dialog(const json::Value& args);

std::unique_ptr<Plugin> make_dialog_plugin(DialogHost& host);
std::unique_ptr<Plugin> make_opener_plugin(OpenerHost& host);
// The core's "window" commands and its "app" identity commands.
std::unique_ptr<Plugin> make_window_plugin(WindowHost& host);
std::unique_ptr<Plugin> make_app_plugin(const PackageInfo& package);

}  // namespace tarnwick
