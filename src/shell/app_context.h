#pragma once
// Everything the shell needs to know about the application, fixed when the program is built:
// identity, the one window, the page's security policy, the permission set, the embedded page and
// the window icon. Built once by generate_context (on start-up's context thread), then moved into
// the shell and never changed; reading it from several threads is safe.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "shell/asset_table.h"
#include "shell/permissions.h"

namespace tarnwick {

struct PackageInfo {
  std::string product_name = "Tarnwick";
  std::string version = "1.0.0";
  std::string identifier = "com.tarnwick.app";
  std::string description = "Tarnwick \xe2\x80\x94 Encrypted Configuration Vault";
  std::string package_name = "tarnwick";
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // the embedded page, relative to the application's origin
  std::string title = "Tarnwick";
  double width = 1200;
  double height = 800;
  double min_width = 900;
  double min_height = 600;
  bool center = true;
  bool resizable = true;  // maximizing and minimizing stay with the window manager
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
};

// 32 x 32, 8-bit RGBA, rows top to bottom.
struct WindowIcon {
  static constexpr int kSize = 32;
  std::vector<std::uint8_t> rgba;
};

// The page's origin as the shell serves it.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

struct AppContext {
  PackageInfo package;
  std::vector<WindowConfig> windows;  // exactly one: "main"
  std::string content_security_policy;
  PermissionSet permissions;
  AssetTable assets;
  WindowIcon icon;

  // The URL the window loads first: app://localhost/index.html.
  std::string start_url(const WindowConfig& window) const;
  // The policy sent with an HTML asset: the configured one with the script hashes (and those of
  // the asset's own inline scripts) added to "script-src".
  std::string policy_for(std::string_view html_path) const;
};

// Builds the context around the embedded assets and the icon pixels. Fails with a description
// when what the build embedded is unusable (no page, an icon of the wrong size).
std::expected<AppContext, std::string> generate_context(AssetTable assets,
                                                        std::span<const std::uint8_t> icon_rgba);

}  // namespace tarnwick
