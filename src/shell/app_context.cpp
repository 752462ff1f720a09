/*
 * Builds the application's context and derives per-window and per-page values from it.
 * generate_context first checks what the build embedded: the page must be present and the icon
 * must be the right size. It then fills in one default window, the policy and the permissions.
 * start_url joins the origin to a window's page, and policy_for merges script hashes into the page
 * policy.
 */
#include "shell/app_context.h"

#include "shell/content_policy.h"

namespace tarnwick {

std::string AppContext::start_url(const WindowConfig& window) const {
  return std::string(kAppOrigin) + "/" + window.url;
}

std::string AppContext::policy_for(std::string_view html_path) const {
  // The table-wide script hashes come first and the page's inline ones follow; a path with no
  // inline entry adds nothing.
  std::vector<std::string> hashes = assets.script_hashes();
  for (auto& hash : assets.inline_script_hashes(html_path)) hashes.push_back(std::move(hash));
  return policy_for_page(content_security_policy, hashes);
}

std::expected<AppContext, std::string> generate_context(AssetTable assets,
                                                        std::span<const std::uint8_t> icon_rgba) {
  if (assets.find(kIndexPath) == nullptr)
    return std::unexpected(std::string("the embedded assets hold no ") + std::string(kIndexPath));
  constexpr std::size_t kIconBytes = WindowIcon::kSize * WindowIcon::kSize * 4;
  // With kSize 32 this is 32 x 32 x 4 = 4096 bytes; any other length is refused before anything is
  // copied.
  if (icon_rgba.size() != kIconBytes)
    return std::unexpected("the window icon has " + std::to_string(icon_rgba.size()) +
                           " bytes, not " + std::to_string(kIconBytes));

  AppContext context;
  context.windows.push_back(WindowConfig{});
  context.content_security_policy = std::string(kContentSecurityPolicy);
  context.permissions = default_permission_set();
  context.assets = std::move(assets);
  context.icon.rgba.assign(icon_rgba.begin(), icon_rgba.end());
  return context;
}

}  // namespace tarnwick
