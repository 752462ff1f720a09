#pragma once
// The file-system plug-in ("fs"): whole-file text and byte reads, whole-file text writes and the
// folder commands the page needs. Paths are used as given (any path is in scope). Blocking file
// calls on the GTK main thread, like every command.

#include <memory>

#include "shell/plugin.h"

namespace tarnwick {

std::unique_ptr<Plugin> make_fs_plugin();

}  // namespace tarnwick
