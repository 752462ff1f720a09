#pragma once
// The page and the window icon as the build embedded them (generated source; see
// tools/embed_assets.cpp). Linked only into the program, not into the shell library.

#include <cstdint>
#include <span>

#include "shell/asset_table.h"

namespace tarnwick {

AssetTable embedded_asset_table();
// 32 x 32 pixels, 8-bit RGBA, rows top to bottom: 4,096 bytes.
std::span<const std::uint8_t> embedded_window_icon_rgba();

}  // namespace tarnwick
