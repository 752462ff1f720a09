#include "shell/gtk/shell.h"

#include <gtk/gtk.h>
#include <openssl/crypto.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "shell/bridge_cipher.h"
#include "shell/content_policy.h"
#include "shell/fs_plugin.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/gtk_hosts.h"
#include "shell/router.h"
#include "shell/wide_integers.h"

namespace tarnwick {
namespace {

bool is_app_uri(std::string_view uri) {
  return uri.starts_with(std::string(kAppOrigin) + "/") || uri == kAppOrigin;
}

bool is_external_uri(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:") ||
         uri.starts_with("tel:");
}

// Everything the running window needs; lives on run()'s stack until the main loop ends.
struct Runtime {
  AppContext context;
  ShellSettings settings;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<GtkDialogHost> dialogs;
  std::unique_ptr<GtkOpenerHost> opener;
  std::unique_ptr<GtkWindowHost> window_host;
  std::unique_ptr<RequestRouter> router;
  std::function<void()> on_page_load;
  BridgeTickets tickets;
};

// --- the app:// scheme: the embedded assets -------------------------------------------------

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* runtime = static_cast<Runtime*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_app_uri(uri)) return finish_with_error(request, "unknown host");

  const char* path = webkit_uri_scheme_request_get_path(request);
  const Asset* asset = runtime->context.assets.lookup(path ? path : "/");
  if (asset == nullptr) return finish_with_error(request, "no page embedded");
  auto bytes = decompress_asset(*asset);
  if (!bytes) return finish_with_error(request, bytes.error());

  auto* owned = new std::string(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string type = content_type_for(asset->path);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (is_html_path(asset->path)) {
    std::string policy = runtime->context.policy_for(asset->path);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              std::string(kAppOrigin).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers

  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// --- the IPC bridge ---------------------------------------------------------------------------

// A string member of the message, whole: taken by its length, so a NUL inside does not end it.
// Only sealed or public bytes travel in members.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  if (value != nullptr && jsc_value_is_string(value)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    out.emplace(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
  }
  if (value) g_object_unref(value);
  return out;
}

std::optional<std::string> string_member(const json::Value& message, std::string_view name) {
  const json::Value* value = message.find(name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

std::vector<std::uint8_t> decode_base64(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  gint state = 0;
  guint save = 0;
  const gsize size = g_base64_decode_step(text.data(), text.size(), bytes.data(), &state, &save);
  bytes.resize(size);
  return bytes;
}

// One request, as the bridge sent it once opened: the JSON of {cmd, args} or {cmd, bytes}, each a
// string (args holds the arguments' own JSON text).
void handle_request(Runtime* runtime, std::string_view text, Reply& answer) {
  // The bridge exists only in the top frame of the app's own page; check the view's address as
  // well so that nothing is served once the view shows anything else.
  const char* page = webkit_web_view_get_uri(runtime->view);
  bool local = page != nullptr && is_app_uri(page);

  auto message = json::parse(text);
  std::optional<std::string> command;
  if (message && message->is_object()) command = string_member(*message, "cmd");
  if (!command) {
    answer.reject_text("Malformed request");
    return;
  }
  if (!local) {
    answer.reject_text(acl_refusal_text(*command));
    return;
  }
  std::optional<std::string> args_text = string_member(*message, "args");
  std::optional<std::string> bytes_text = string_member(*message, "bytes");

  ShellRequest request;
  request.origin = RequestOrigin{runtime->context.windows.front().label, local};
  request.args =
      bytes_text ? ShellArgs(decode_base64(*bytes_text)) : read_shell_args(*command, args_text);
  request.command = std::move(*command);
  // Commands run here, on the main thread, one at a time, to their end.
  runtime->router->route(std::move(request), std::move(answer));
}

// JavaScript strings must be valid UTF-8 here; file names need not be.
std::string valid_utf8(std::string text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  char* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(valid);
  OPENSSL_cleanse(valid, out.size());
  g_free(valid);
  return out;
}

// The reply text the bridge passes on to the page: one mark character, then the envelope. The
// page reads the mark first: only a reply that holds an integer beyond what a JavaScript number
// holds exactly takes its slower, exact parse (bridge_script.h).
std::string marked(std::string envelope) {
  std::string text;
  text.reserve(envelope.size() + 1);
  text += holds_wide_integer(envelope) ? '1' : '0';
  text += valid_utf8(std::move(envelope));
  return text;
}

// Sealed or public bytes for the bridge: a string (the engine carries strings between the page
// and this side as they are, typed arrays only as objects of numbered members), its first
// character saying what follows in Base64: "T" a ticket, "S" a sealed reply.
JSCValue* bytes_string(JSCContext* js, char kind, std::span<const std::uint8_t> bytes) {
  gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
  std::string text(1, kind);
  text += encoded;
  g_free(encoded);
  return jsc_value_new_string(js, text.c_str());
}

// Answers the bridge with `value` and lets go of the reply and the context.
void send_value(WebKitScriptMessageReply* reply, JSCContext* js, JSCValue* value) {
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply);
  g_object_unref(js);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* runtime = static_cast<Runtime*>(data);
  JSCContext* js = jsc_value_get_context(message);
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);

  // A plain answer carries only what the shell says before any key is agreed.
  auto refuse = [&](std::string_view text) {
    std::string envelope = "{\"err\":";
    json::append_string(envelope, text);
    envelope += "}";
    send_value(reply, js, jsc_value_new_string(js, marked(std::move(envelope)).c_str()));
  };
  if (!jsc_value_is_object(message)) return refuse("Malformed request"), TRUE;

  // A ticket for the bridge's next request.
  if (jsc_value_object_has_property(message, "ticket")) {
    std::vector<std::uint8_t> ticket = runtime->tickets.issue();
    if (ticket.empty()) return refuse("Internal error"), TRUE;
    send_value(reply, js, bytes_string(js, 'T', ticket));
    return TRUE;
  }

  // A sealed request: its key, then its text.
  JSCValue* ticket_value = jsc_value_object_get_property(message, "t");
  const bool has_ticket = ticket_value != nullptr && jsc_value_is_number(ticket_value);
  const auto ticket = has_ticket ? static_cast<std::uint32_t>(jsc_value_to_int32(ticket_value)) : 0;
  if (ticket_value != nullptr) g_object_unref(ticket_value);
  auto member = [&](const char* name) {
    std::optional<std::string> text = string_property(message, name);
    return text ? decode_base64(*text) : std::vector<std::uint8_t>();
  };
  std::shared_ptr<BridgeKey> key;
  std::optional<std::string> text;
  if (has_ticket) key = runtime->tickets.agree(ticket, member("k"));
  if (key) text = open_bridge_request(*key, member("iv"), member("c"));
  if (!text) return refuse("Malformed request"), TRUE;

  Reply answer([runtime, reply, js, key](std::string envelope) {
    // The reply goes sealed under the request's key, with a fresh ticket in front.
    std::vector<std::uint8_t> wire = runtime->tickets.issue();
    std::vector<std::uint8_t> sealed = seal_bridge_reply(*key, marked(std::move(envelope)));
    wire.insert(wire.end(), sealed.begin(), sealed.end());
    send_value(reply, js, bytes_string(js, 'S', wire));
  });
  // This is a GTK signal handler: nothing may unwind out of it.
  try {
    handle_request(runtime, *text, answer);
  } catch (...) {
    answer.reject("\"Internal error\"");
  }
  return TRUE;
}

// --- navigation ---------------------------------------------------------------------------------

void hand_to_system(Runtime* runtime, WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // Only a user's own click may open something outside the program, so that no script or frame
  // can make it launch URLs; the opener's scope decides the rest.
  if (uri == nullptr || !webkit_navigation_action_is_user_gesture(action)) return;
  if (!is_external_uri(uri) || !url_in_scope(runtime->context.permissions, uri)) return;
  (void)runtime->opener->open_url(uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* runtime = static_cast<Runtime*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri != nullptr && is_app_uri(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      hand_to_system(runtime, action);
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    hand_to_system(runtime, webkit_navigation_policy_decision_get_navigation_action(navigation));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* runtime = static_cast<Runtime*>(data);
  if (event == WEBKIT_LOAD_STARTED && runtime->on_page_load) runtime->on_page_load();
}

// --- the context menu ---------------------------------------------------------------------------

// The editing items a text field keeps; everything else (Back, Forward, Stop, Reload, Open Link,
// Copy Image) belongs to a browser, not to this program.
bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;  // no menu at all
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    if (!is_editing_action(webkit_context_menu_item_get_stock_action(item)))
      webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // window.open(): no second window; the URL goes to the system when the user asked for it.
  hand_to_system(static_cast<Runtime*>(data), action);
  return nullptr;
}

// --- automation (test executable only)
// ------------------------------------------------------------

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* runtime = static_cast<Runtime*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, runtime->context.package.package_name.c_str());
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) {
                     return GTK_WIDGET(static_cast<Runtime*>(d)->view);
                   }),
                   runtime);
}

GdkPixbuf* icon_pixbuf(const WindowIcon& icon) {
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, WindowIcon::kSize,
                                WindowIcon::kSize, WindowIcon::kSize * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

std::string web_data_directory(const PackageInfo& package) {
  char* path = g_build_filename(g_get_user_data_dir(), package.identifier.c_str(), nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

ShellBuilder& ShellBuilder::plugin(ShellPlugin plugin) {
  plugins_.push_back(plugin);
  return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

ShellBuilder& ShellBuilder::not_found_text(std::function<std::string(std::string_view)> text) {
  not_found_text_ = std::move(text);
  return *this;
}

ShellBuilder& ShellBuilder::on_page_load(std::function<void()> callback) {
  on_page_load_ = std::move(callback);
  return *this;
}

namespace {

// --- the steps of run() ------------------------------------------------------------------------

// The window "main" as the context declares it; closing it ends the main loop.
void create_window(Runtime& runtime, const WindowConfig& config) {
  GtkWidget* window_widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  runtime.window = GTK_WINDOW(window_widget);
  gtk_window_set_title(runtime.window, config.title.c_str());
  gtk_window_set_default_size(runtime.window, static_cast<int>(config.width),
                              static_cast<int>(config.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(config.min_width);
  hints.min_height = static_cast<int>(config.min_height);
  gtk_window_set_geometry_hints(runtime.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (config.center) gtk_window_set_position(runtime.window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(runtime.window, config.resizable);
  gtk_window_set_decorated(runtime.window, config.decorations);
  gtk_window_set_deletable(runtime.window, config.closable);
  if (!runtime.context.icon.rgba.empty()) {
    GdkPixbuf* icon = icon_pixbuf(runtime.context.icon);
    gtk_window_set_icon(runtime.window, icon);
    g_object_unref(icon);
  }
  g_signal_connect(window_widget, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
}

// The hosts of the native services and the router with every plug-in: the chosen ones, then the
// window and app plug-ins every window has.
void create_router(Runtime& runtime, const std::vector<ShellPlugin>& plugins,
                   const CommandHandler& handler,
                   const std::function<std::string(std::string_view)>& not_found_text) {
  runtime.dialogs =
      std::make_unique<GtkDialogHost>(runtime.window, runtime.context.package.product_name);
  runtime.opener = std::make_unique<GtkOpenerHost>();
  runtime.window_host = std::make_unique<GtkWindowHost>(runtime.window);
  runtime.router = std::make_unique<RequestRouter>(runtime.context.permissions, handler);
  if (not_found_text) runtime.router->set_not_found_text(not_found_text);
  for (ShellPlugin plugin : plugins) {
    switch (plugin) {
      case ShellPlugin::Dialog:
        runtime.router->add_plugin(make_dialog_plugin(*runtime.dialogs));
        break;
      case ShellPlugin::Fs:
        runtime.router->add_plugin(make_fs_plugin());
        break;
      case ShellPlugin::Opener:
        runtime.router->add_plugin(make_opener_plugin(*runtime.opener));
        break;
    }
  }
  runtime.router->add_plugin(make_window_plugin(*runtime.window_host));
  runtime.router->add_plugin(make_app_plugin(runtime.context.package));
}

// A web context with a persistent profile of the application's own (so local storage survives
// restarts), serving app:// from the embedded assets, and open to WebDriver only when allowed.
// The caller owns the returned reference.
WebKitWebContext* create_web_context(Runtime& runtime) {
  std::string data_dir = web_data_directory(runtime.context.package);
  char* cache_dir =
      g_build_filename(g_get_user_cache_dir(), runtime.context.package.identifier.c_str(), nullptr);
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir, nullptr);
  g_free(cache_dir);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_asset, &runtime,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (runtime.settings.allow_automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started),
                     &runtime);
  }
  return web_context;
}

// The bridge, in its own script world, only for the app's top frame. The caller owns the returned
// reference.
WebKitUserContentManager* create_bridge(Runtime& runtime) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler,
                                                                         kBridgeWorld);
  std::string detailed = std::string("script-message-with-reply-received::") + kMessageHandler;
  g_signal_connect(content, detailed.c_str(), G_CALLBACK(on_script_message), &runtime);
  std::string allow = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  return content;
}

// The web view in the window, with the navigation rules, loading the start page.
void create_view(Runtime& runtime, const WindowConfig& config, WebKitWebContext* web_context) {
  WebKitUserContentManager* content = create_bridge(runtime);
  WebKitSettings* web_settings = webkit_settings_new();
  // The page copies values after dialogs and replies, outside the short window of a user gesture.
  webkit_settings_set_javascript_can_access_clipboard(web_settings, TRUE);
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(web_settings, FALSE);

  runtime.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                   content, "settings", web_settings, "is-controlled-by-automation",
                   runtime.settings.allow_automation ? TRUE : FALSE, nullptr));
  g_object_unref(web_settings);
  g_object_unref(content);
  g_signal_connect(runtime.view, "decide-policy", G_CALLBACK(on_decide_policy), &runtime);
  g_signal_connect(runtime.view, "create", G_CALLBACK(on_create), &runtime);
  g_signal_connect(runtime.view, "load-changed", G_CALLBACK(on_load_changed), &runtime);
  g_signal_connect(runtime.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);

  gtk_container_add(GTK_CONTAINER(runtime.window), GTK_WIDGET(runtime.view));
  webkit_web_view_load_uri(runtime.view, runtime.context.start_url(config).c_str());
}

}  // namespace

std::expected<void, std::string> ShellBuilder::run(AppContext context) {
  if (context.windows.empty())
    return std::unexpected(std::string("the context declares no window"));
  // GTK gets no argument vector: the program reads none.
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected(std::string("cannot open the display"));
  g_set_prgname(context.package.package_name.c_str());
  g_set_application_name(context.package.product_name.c_str());

  Runtime runtime;
  runtime.context = std::move(context);
  runtime.settings = settings_;
  runtime.on_page_load = on_page_load_;
  const WindowConfig& config = runtime.context.windows.front();

  create_window(runtime, config);
  create_router(runtime, plugins_, handler_, not_found_text_);
  WebKitWebContext* web_context = create_web_context(runtime);
  create_view(runtime, config, web_context);
  if (config.visible) gtk_widget_show_all(GTK_WIDGET(runtime.window));
  if (config.focus) gtk_window_present(runtime.window);

  gtk_main();
  // The window (and with it the view) is gone; drop the context last.
  g_object_unref(web_context);
  return {};
}

}  // namespace tarnwick
