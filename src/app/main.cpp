// Start-up: assembles the shell (plug-ins, the managed state, the command dispatcher), builds the
// application context on a thread of its own and runs the shell on the process's first thread.
// The program reads no argument and no environment variable of its own.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

#include "commands/app_state.h"
#include "commands/commands.h"
#include "commands/dispatcher.h"
#include "shell/app_context.h"
#include "shell/context_thread.h"
#include "shell/embedded.h"
#include "shell/gtk/shell.h"

#ifndef TARNWICK_ALLOW_AUTOMATION
#define TARNWICK_ALLOW_AUTOMATION 0
#endif

namespace {

constexpr int kStartupFailure = 101;

[[noreturn]] void fail(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::exit(kStartupFailure);
}

}  // namespace

int main() {
  using namespace tarnwick;

  // 1-4: the builder and the three plug-ins.
  ShellBuilder builder(ShellSettings{.allow_automation = TARNWICK_ALLOW_AUTOMATION != 0});
  builder.plugin(ShellPlugin::Dialog).plugin(ShellPlugin::Fs).plugin(ShellPlugin::Opener);

  // 5: the one managed state, locked.
  static AppState state;

  // 6: the dispatcher serves every request without the plug-in prefix.
  // The page keeps the session only in memory, so a page that starts afresh (a reload, a
  // navigation) must find the vault locked, as after Lock Vault, not still open behind it.
  builder.on_page_load([] { lock_vault(state); });

  builder.not_found_text(command_not_found_text);
  builder.invoke_handler([](ShellRequest& shell_request, Reply& reply) {
    Request request;
    request.command = shell_request.command;
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&shell_request.args)) {
      request.args = RawBytes{std::move(*bytes)};
    } else {
      request.args = std::move(std::get<json::Value>(shell_request.args));
    }
    request.answer = AnswerChannel([reply](std::string text) mutable { reply.resolve(text); },
                                   [reply](std::string text) mutable { reply.reject(text); });
    if (!invoke_handler(state, request)) reply.reject_text(command_not_found_text(request.command));
  });

  // 7-9: the context, built on its own thread from the embedded data and joined.
  AssetTable assets = embedded_asset_table();
  auto context = build_context_on_thread([assets = std::move(assets)]() mutable {
    return generate_context(std::move(assets), embedded_window_icon_rgba());
  });
  if (!context) {
    if (context.error().kind == ContextThreadError::Kind::ThreadCreation)
      fail("unable to create thread with 8MiB stack: " + context.error().description);
    fail("failed to create the generated application context: " + context.error().description);
  }

  // 10: the window, its page and the main loop.
  auto ran = builder.run(std::move(*context));
  if (!ran) fail("error running Tarnwick: " + ran.error());
  return 0;
}
