#include "shell/gtk/gtk_hosts.h"

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      if (extension == "*") {
        gtk_file_filter_add_pattern(gtk_filter, "*");
        continue;
      }
      // The pattern is case-sensitive; a file saved as CONFIG.JSON should still show.
      std::string pattern = "*.";
      for (char c : extension) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

GtkWidget* new_chooser(GtkWindow* parent, const char* title, GtkFileChooserAction action,
                       const char* accept) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title, parent, action, "_Cancel", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return dialog;
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The answer a dialog owes its caller, handed to GTK with the "response" handler. GTK frees it with
// the handler (the destroy notify), also when the dialog goes away without a response: the callback
// is then dropped, and the page's call it holds settles as dropped rather than leaking.
template <class T>
struct DialogAnswer {
  std::function<void(T)> done;
  // `read` turns the dialog's response into the answer.
  T (*read)(GtkDialog* dialog, gint response);
};

template <class T>
void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* answer = static_cast<DialogAnswer<T>*>(data);
  // A signal handler: nothing may unwind into GTK's C frames. A callback that throws is dropped.
  try {
    std::function<void(T)> done = std::exchange(answer->done, nullptr);
    if (done) done(answer->read(dialog, response));
  } catch (...) {
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));  // disconnects the handler and frees `answer`
}

template <class T>
void connect_response(GtkWidget* dialog, std::function<void(T)> done, T (*read)(GtkDialog*, gint)) {
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_dialog_response<T>),
      new DialogAnswer<T>{std::move(done), read},
      +[](gpointer data, GClosure*) { delete static_cast<DialogAnswer<T>*>(data); },
      GConnectFlags(0));
}

std::vector<std::string> chosen_files(GtkDialog* dialog, gint response) {
  std::vector<std::string> paths;
  if (response != GTK_RESPONSE_ACCEPT) return paths;
  GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  for (GSList* it = files; it != nullptr; it = it->next) {
    paths.emplace_back(static_cast<char*>(it->data));
    g_free(it->data);
  }
  g_slist_free(files);
  return paths;
}

std::optional<std::string> chosen_file(GtkDialog* dialog, gint response) {
  std::optional<std::string> path;
  if (response != GTK_RESPONSE_ACCEPT) return path;
  if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
    path = name;
    g_free(name);
  }
  return path;
}

bool confirmed(GtkDialog*, gint response) { return response == GTK_RESPONSE_OK; }

// A chooser given no folder opens on GTK's "Recent" view, where Select has nothing to answer and a
// typed location goes nowhere; the home folder is where the user starts instead.
void start_in(GtkFileChooser* chooser, const std::string& folder) {
  gtk_file_chooser_set_current_folder(chooser,
                                      is_directory(folder) ? folder.c_str() : g_get_home_dir());
}

}  // namespace

void GtkDialogHost::open(OpenDialogRequest request,
                         std::function<void(std::vector<std::string>)> done) {
  const char* fallback = request.directory ? "Select Folder" : "Open File";
  GtkWidget* dialog = new_chooser(
      parent_, request.title ? request.title->c_str() : fallback,
      request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      request.directory ? "_Select" : "_Open");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  if (!request.directory) add_filters(chooser, request.filters);
  const std::string wanted = request.default_path.value_or("");
  if (is_directory(wanted) || request.directory) {
    // A folder picker opens inside the typed folder, so Select answers it at once.
    start_in(chooser, wanted);
  } else if (!wanted.empty() &&
             is_directory(std::filesystem::path(wanted).parent_path().string())) {
    gtk_file_chooser_set_filename(chooser, wanted.c_str());
  } else {
    start_in(chooser, "");
  }
  connect_response(dialog, std::move(done), chosen_files);
  gtk_widget_show(dialog);
}

void GtkDialogHost::save(SaveDialogRequest request,
                         std::function<void(std::optional<std::string>)> done) {
  GtkWidget* dialog = new_chooser(parent_, request.title ? request.title->c_str() : "Save File",
                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, request.filters);
  const std::string path = request.default_path.value_or("");
  if (is_directory(path)) {
    start_in(chooser, path);
  } else {
    // A bare file name (no export folder remembered yet) starts in the home folder, not in
    // whatever folder the program happened to be started from.
    std::filesystem::path p(path);
    start_in(chooser, p.parent_path().string());
    if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  }
  connect_response(dialog, std::move(done), chosen_file);
  gtk_widget_show(dialog);
}

void GtkDialogHost::message(MessageDialogRequest request, std::function<void(bool)> done) {
  GtkMessageType type = request.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                        : request.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                        : request.two_answers                  ? GTK_MESSAGE_QUESTION
                                                               : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(
      parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog),
                       request.title ? request.title->c_str() : product_name_.c_str());
  // GTK 3 keeps the room of the message type's image but no longer draws one by itself, which
  // leaves a blank beside the text; the image is set as the type names it.
  const char* icon = type == GTK_MESSAGE_ERROR      ? "dialog-error"
                     : type == GTK_MESSAGE_WARNING  ? "dialog-warning"
                     : type == GTK_MESSAGE_QUESTION ? "dialog-question"
                                                    : "dialog-information";
  GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(image);
  // The page's labels are plain text: an "_" in one is shown, not taken as a mnemonic.
  auto add_button = [&](const std::string& label, GtkResponseType response) {
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), response);
    gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
  };
  if (request.two_answers) add_button(request.cancel_label, GTK_RESPONSE_CANCEL);
  add_button(request.ok_label, GTK_RESPONSE_OK);
  // A destructive question should not be confirmed by a stray Enter.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  request.two_answers ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  connect_response(dialog, std::move(done), confirmed);
  gtk_widget_show(dialog);
}

std::expected<void, std::string> GtkOpenerHost::open_url(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = "failed to open " + url + ": " + (error ? error->message : "no handler");
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

std::expected<void, std::string> GtkOpenerHost::reveal(const std::string& path) {
  std::error_code ec;
  std::filesystem::path target = std::filesystem::absolute(path, ec);
  if (ec || !std::filesystem::exists(target, ec))
    return std::unexpected("failed to reveal " + path + ": No such file or directory");

  GFile* file = g_file_new_for_path(target.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  std::string file_uri = uri;
  g_free(uri);

  // The file manager's own interface selects the file in its folder; without one, open the folder.
  GError* error = nullptr;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri.c_str());
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_object_unref(bus);
    if (result != nullptr) {
      g_variant_unref(result);
      return {};
    }
    g_clear_error(&error);
  }
  GFile* folder = g_file_new_for_path(target.parent_path().c_str());
  char* folder_uri = g_file_get_uri(folder);
  g_object_unref(folder);
  bool ok = g_app_info_launch_default_for_uri(folder_uri, nullptr, &error);
  g_free(folder_uri);
  if (!ok) {
    std::string text =
        "failed to reveal " + path + ": " + (error ? error->message : "no file manager");
    g_clear_error(&error);
    return std::unexpected(text);
  }
  return {};
}

GdkWindowState GtkWindowHost::state() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

void GtkWindowHost::toggle_maximize() {
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

WindowGeometry GtkWindowHost::inner() const {
  WindowGeometry g;
  gtk_window_get_position(window_, &g.x, &g.y);
  gtk_window_get_size(window_, &g.width, &g.height);
  return g;
}

WindowGeometry GtkWindowHost::outer() const {
  WindowGeometry g = inner();
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    g = {frame.x, frame.y, frame.width, frame.height};
  }
  return g;
}

double GtkWindowHost::scale_factor() const {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window_));
}
bool GtkWindowHost::is_maximized() const { return gtk_window_is_maximized(window_); }
bool GtkWindowHost::is_minimized() const { return (state() & GDK_WINDOW_STATE_ICONIFIED) != 0; }
bool GtkWindowHost::is_fullscreen() const { return (state() & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
bool GtkWindowHost::is_focused() const { return gtk_window_is_active(window_); }
bool GtkWindowHost::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool GtkWindowHost::is_decorated() const { return gtk_window_get_decorated(window_); }
bool GtkWindowHost::is_resizable() const { return gtk_window_get_resizable(window_); }
std::string GtkWindowHost::title() const {
  const char* title = gtk_window_get_title(window_);
  return title ? title : "";
}

}  // namespace tarnwick
