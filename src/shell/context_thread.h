#pragma once
// Runs the building of the application context on a thread of its own with a stack of a chosen
// size (start-up asks for 8 MiB) and waits for it. Called once, from the process's first thread.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "shell/app_context.h"

namespace tarnwick {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextThreadError {
  enum class Kind { ThreadCreation, Generation } kind;
  std::string description;  // the system's error, or why the context could not be built
};

using ContextBuilder = std::function<std::expected<AppContext, std::string>()>;

// Starts the thread (named "app-context"), runs build on it, joins it and returns its result.
std::expected<AppContext, ContextThreadError> build_context_on_thread(
    ContextBuilder build, std::size_t stack_size = kContextThreadStack);

}  // namespace tarnwick
