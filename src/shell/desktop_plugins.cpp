/*
 * Turns plug-in commands from the page into calls on desktop hosts. Parsers build plain dialog
 * requests, four plug-in classes dispatch on the command name, and factories return them as
 * Plugin. Each handle returns false for a command it does not know. Otherwise it returns true
 * after rejecting or resolving the reply, or after handing a copy of the reply to a dialog host's
 * callback to resolve later. The dialog, opener and window plug-ins hold their host by reference,
 * so each host must outlive its plug-in.
 */
#include "shell/desktop_plugins.h"

#include "json/writer.h"
#include "shell/plugin_args.h"

namespace tarnwick {
namespace {

// The open and save dialogs read their fields under "options". A missing or non-object value reads
// as an empty object, so every optional field takes its default. The static gives a reference that
// outlives the call.
const json::Value& options_of(const json::Value& args) {
  static const json::Value kEmpty = json::Object{};
  const json::Value* options = args.find("options");
  return options != nullptr && options->is_object() ? *options : kEmpty;
}

// An absent "filters" gives no filters, and a non-array is refused with its kind named. Every item
// needs a string name and an array of string extensions, and one bad item refuses the whole list.
// [{"name":"Text","extensions":["txt","md"]}] gives one filter with two extensions.
std::expected<std::vector<DialogFilter>, std::string> parse_filters(const PluginArgs& args) {
  std::vector<DialogFilter> filters;
  const json::Value* list = args.member("filters");
  if (list == nullptr) return filters;
  if (!list->is_array())
    return std::unexpected(
        args.refusal("filters", "invalid type: " + describe_kind(*list) + ", expected an array"));
  for (const auto& item : list->as_array()) {
    const json::Value* name = item.find("name");
    const json::Value* extensions = item.find("extensions");
    if (name == nullptr || !name->is_string() || extensions == nullptr || !extensions->is_array())
      return std::unexpected(
          args.refusal("filters", "a filter needs a name and a list of extensions"));
    DialogFilter filter{name->as_string(), {}};
    for (const auto& extension : extensions->as_array()) {
      if (!extension.is_string())
        return std::unexpected(args.refusal("filters", "an extension must be a string"));
      filter.extensions.push_back(extension.as_string());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// What the open and the save dialog both take, read in the order in which their refusals come.
struct FileDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
};

// Fields are read as title, defaultPath, then filters, and the first failure is returned.
std::expected<FileDialogOptions, std::string> parse_file_dialog(const PluginArgs& args) {
  auto title = args.optional_string("title");
  if (!title) return std::unexpected(title.error());
  auto default_path = args.optional_string("defaultPath");
  if (!default_path) return std::unexpected(default_path.error());
  auto filters = parse_filters(args);
  if (!filters) return std::unexpected(filters.error());
  return FileDialogOptions{std::move(*title), std::move(*default_path), std::move(*filters)};
}

// A refusal rejects the reply and still yields true, so the caller returns true: the command
// counts as handled even when its arguments were bad.
template <class T>
bool failed(const std::expected<T, std::string>& value, Reply& reply) {
  if (value) return false;
  reply.reject_text(value.error());
  return true;
}

class DialogPlugin final : public Plugin {
 public:
  explicit DialogPlugin(DialogHost& host) : host_(host) {}
  std::string_view name() const override { return "dialog"; }

  bool handle(std::string_view command, const json::Value& args, Reply& reply) override {
    if (command == "open") {
      auto request = parse_open_dialog(args);
      if (failed(request, reply)) return true;
      // The flag is copied before the request is moved into the host. The callback keeps its own
      // copy of reply, because handle returns before the user has chosen.
      bool multiple = request->multiple;
      host_.open(std::move(*request), [reply, multiple](std::vector<std::string> paths) mutable {
        // Cancel gives null. A single-choice dialog gives the first path as a string even if more
        // came back, and a multiple one gives an array: ["/a","/b"] resolves to ["/a","/b"].
        if (paths.empty()) return reply.resolve("null");
        if (!multiple) return reply.resolve(json::quote(paths.front()));
        json::Writer out;
        out.begin_array();
        for (const auto& path : paths) out.string(path);
        out.end_array();
        reply.resolve(out.text());
      });
      return true;
    }
    if (command == "save") {
      auto request = parse_save_dialog(args);
      if (failed(request, reply)) return true;
      host_.save(std::move(*request), [reply](std::optional<std::string> path) mutable {
        reply.resolve(path ? json::quote(*path) : "null");
      });
      return true;
    }
    if (command == "message") {
      auto request = parse_message_dialog(args);
      if (failed(request, reply)) return true;
      host_.message(std::move(*request),
                    [reply](bool first) mutable { reply.resolve(first ? "true" : "false"); });
      return true;
    }
    return false;
  }

 private:
  DialogHost& host_;
};

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(OpenerHost& host) : host_(host) {}
  std::string_view name() const override { return "opener"; }

  // Only open_url exposes a URL. A missing or non-string url yields nothing here, and handle then
  // refuses it through required_string.
  std::optional<std::string> scoped_url(std::string_view command,
                                        const json::Value& args) const override {
    if (command != "open_url") return std::nullopt;
    const json::Value* url = args.find("url");
    if (url == nullptr || !url->is_string()) return std::nullopt;  // refused as a bad argument
    return url->as_string();
  }

  bool handle(std::string_view command, const json::Value& raw, Reply& reply) override {
    PluginArgs args("plugin:opener|" + std::string(command), raw);
    // A default-constructed expected<void> already holds success. Each known command replaces it
    // with its host's outcome; an error rejects with the host's text, and success resolves null.
    std::expected<void, std::string> done;
    if (command == "open_url") {
      auto url = args.required_string("url");
      if (failed(url, reply)) return true;
      done = host_.open_url(*url);
    } else if (command == "reveal_item_in_dir") {
      auto path = args.required_string("path");
      if (failed(path, reply)) return true;
      done = host_.reveal(*path);
    } else {
      return false;
    }
    if (!done) {
      reply.reject_text(done.error());
    } else {
      reply.resolve("null");
    }
    return true;
  }

 private:
  OpenerHost& host_;
};

class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(WindowHost& host) : host_(host) {}
  std::string_view name() const override { return "window"; }

  // Arguments are ignored. Geometry is written as {"width","height"} or {"x","y"} from the inner
  // or outer rectangle, and each query flag resolves true or false.
  bool handle(std::string_view command, const json::Value&, Reply& reply) override {
    auto size = [](const WindowGeometry& g) {
      json::Writer out;
      out.begin_object()
          .key("width")
          .signed_integer(g.width)
          .key("height")
          .signed_integer(g.height)
          .end_object();
      return out.take();
    };
    auto position = [](const WindowGeometry& g) {
      json::Writer out;
      out.begin_object().key("x").signed_integer(g.x).key("y").signed_integer(g.y).end_object();
      return out.take();
    };
    auto flag = [&](bool value) { reply.resolve(value ? "true" : "false"); };
    if (command == "toggle_maximize") {
      host_.toggle_maximize();
      reply.resolve("null");
    } else if (command == "inner_size") {
      reply.resolve(size(host_.inner()));
    } else if (command == "outer_size") {
      reply.resolve(size(host_.outer()));
    } else if (command == "inner_position") {
      reply.resolve(position(host_.inner()));
    } else if (command == "outer_position") {
      reply.resolve(position(host_.outer()));
    } else if (command == "scale_factor") {
      json::Writer out;
      out.floating(host_.scale_factor());
      reply.resolve(out.text());
    } else if (command == "is_maximized") {
      flag(host_.is_maximized());
    } else if (command == "is_minimized") {
      flag(host_.is_minimized());
    } else if (command == "is_fullscreen") {
      flag(host_.is_fullscreen());
    } else if (command == "is_focused") {
      flag(host_.is_focused());
    } else if (command == "is_visible") {
      flag(host_.is_visible());
    } else if (command == "is_decorated") {
      flag(host_.is_decorated());
    } else if (command == "is_resizable") {
      flag(host_.is_resizable());
    } else if (command == "title") {
      reply.resolve(json::quote(host_.title()));
    } else {
      return false;
    }
    return true;
  }

 private:
  WindowHost& host_;
};

class AppPlugin final : public Plugin {
 public:
  explicit AppPlugin(PackageInfo package) : package_(std::move(package)) {}
  std::string_view name() const override { return "app"; }

  // Answers come from the copy of the package information taken at construction.
  bool handle(std::string_view command, const json::Value&, Reply& reply) override {
    if (command == "name") {
      reply.resolve(json::quote(package_.product_name));
    } else if (command == "version") {
      reply.resolve(json::quote(package_.version));
    } else if (command == "identifier") {
      reply.resolve(json::quote(package_.identifier));
    } else {
      return false;
    }
    return true;
  }

 private:
  PackageInfo package_;
};

}  // namespace

// Fields are read from "options" in the order directory, multiple, title, defaultPath, filters,
// and both flags default to false.
std::expected<OpenDialogRequest, std::string> parse_open_dialog(const json::Value& raw) {
  PluginArgs args("plugin:dialog|open", options_of(raw));
  auto directory = args.optional_bool("directory", false);
  if (!directory) return std::unexpected(directory.error());
  auto multiple = args.optional_bool("multiple", false);
  if (!multiple) return std::unexpected(multiple.error());
  auto common = parse_file_dialog(args);
  if (!common) return std::unexpected(common.error());
  return OpenDialogRequest{*directory, *multiple, std::move(common->title),
                           std::move(common->default_path), std::move(common->filters)};
}

std::expected<SaveDialogRequest, std::string> parse_save_dialog(const json::Value& raw) {
  PluginArgs args("plugin:dialog|save", options_of(raw));
  auto common = parse_file_dialog(args);
  if (!common) return std::unexpected(common.error());
  return SaveDialogRequest{std::move(common->title), std::move(common->default_path),
                           std::move(common->filters)};
}

// Unlike open and save, these fields are read at the top level of args. Every field is
// type-checked before any value is validated, so a non-string cancelLabel is refused ahead of an
// unknown kind. kind defaults to "info" and buttons to "ok", and "ok-cancel" sets two_answers.
std::expected<MessageDialogRequest, std::string> parse_message_dialog(const json::Value& raw) {
  PluginArgs args("plugin:dialog|message", raw);
  MessageDialogRequest request;
  auto message = args.required_string("message");
  if (!message) return std::unexpected(message.error());
  auto title = args.optional_string("title");
  if (!title) return std::unexpected(title.error());
  auto kind = args.optional_string("kind");
  if (!kind) return std::unexpected(kind.error());
  auto buttons = args.optional_string("buttons");
  if (!buttons) return std::unexpected(buttons.error());
  auto ok_label = args.optional_string("okLabel");
  if (!ok_label) return std::unexpected(ok_label.error());
  auto cancel_label = args.optional_string("cancelLabel");
  if (!cancel_label) return std::unexpected(cancel_label.error());

  request.message = *message;
  request.title = *title;
  std::string kind_text = kind->value_or("info");
  if (kind_text == "info") {
    request.kind = MessageKind::Info;
  } else if (kind_text == "warning") {
    request.kind = MessageKind::Warning;
  } else if (kind_text == "error") {
    request.kind = MessageKind::Error;
  } else {
    return std::unexpected(
        args.refusal("kind", "unknown kind " + kind_text + ", expected info, warning or error"));
  }
  std::string buttons_text = buttons->value_or("ok");
  if (buttons_text == "ok") {
    request.two_answers = false;
  } else if (buttons_text == "ok-cancel") {
    request.two_answers = true;
  } else {
    return std::unexpected(
        args.refusal("buttons", "unknown buttons " + buttons_text + ", expected ok or ok-cancel"));
  }
  // The labels replace the request's defaults only when the page gave them.
  if (*ok_label) request.ok_label = **ok_label;
  if (*cancel_label) request.cancel_label = **cancel_label;
  return request;
}

std::unique_ptr<Plugin> make_dialog_plugin(DialogHost& host) {
  return std::make_unique<DialogPlugin>(host);
}
std::unique_ptr<Plugin> make_opener_plugin(OpenerHost& host) {
  return std::make_unique<OpenerPlugin>(host);
}
std::unique_ptr<Plugin> make_window_plugin(WindowHost& host) {
  return std::make_unique<WindowPlugin>(host);
}
// Only this plug-in keeps a copy of its input rather than a reference.
std::unique_ptr<Plugin> make_app_plugin(const PackageInfo& package) {
  return std::make_unique<AppPlugin>(package);
}

}  // namespace tarnwick
