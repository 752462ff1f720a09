/*
 * GTK implementations of the hosts that the desktop plug-ins call: file and message dialogs, URL
 * and file opening, and the window's state. GtkDialogHost answers each request once, through its
 * done callback, when the user responds. GtkWindowHost keeps no state of its own and reads the
 * GtkWindow on every call.
 */
#pragma once
// GTK implementations of the desktop plug-ins' hosts. They belong to the shell's window and live
// as long as it; GTK main thread only.

#include <gtk/gtk.h>

#include "shell/desktop_plugins.h"

namespace tarnwick {

class GtkDialogHost final : public DialogHost {
 public:
  // product_name becomes the title of a message dialog whose request has no title of its own.
  GtkDialogHost(GtkWindow* parent, std::string product_name)
      : parent_(parent), product_name_(std::move(product_name)) {}
  void open(OpenDialogRequest request, std::function<void(std::vector<std::string>)> done) override;
  void save(SaveDialogRequest request,
            std::function<void(std::optional<std::string>)> done) override;
  void message(MessageDialogRequest request, std::function<void(bool)> done) override;

 private:
  GtkWindow* parent_;
  std::string product_name_;
};

class GtkOpenerHost final : public OpenerHost {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> reveal(const std::string& path) override;
};

class GtkWindowHost final : public WindowHost {
 public:
  explicit GtkWindowHost(GtkWindow* window) : window_(window) {}
  void toggle_maximize() override;
  WindowGeometry inner() const override;
  WindowGeometry outer() const override;
  double scale_factor() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_fullscreen() const override;
  bool is_focused() const override;
  bool is_visible() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  std::string title() const override;

 private:
  // Gives no flags while the window has no GdkWindow, so is_minimized and is_fullscreen read false
  // until then.
  GdkWindowState state() const;
  GtkWindow* window_;
};

}  // namespace tarnwick
