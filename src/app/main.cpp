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
#include "vault/secure_memory.h"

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

  // Before anything secret exists: a core file would hold the session's passphrase, vault key and
  // open documents.
  if (!disable_core_dumps()) std::fprintf(stderr, "warning: core dumps could not be disabled\n");

  // The shell with its three plug-ins: native dialogs, the file system and the opener.
  ShellBuilder builder(ShellSettings{.allow_automation = TARNWICK_ALLOW_AUTOMATION != 0});
  builder.plugin(ShellPlugin::Dialog).plugin(ShellPlugin::Fs).plugin(ShellPlugin::Opener);

  // The one session of the process, locked until the page unlocks a vault.
  static AppState state;

  // The page keeps the session only in memory, so a page that starts afresh (a reload, a
  // navigation) must find the vault locked, as after Lock Vault, not still open behind it.
  builder.on_page_load([] { lock_vault(state); });

  // Every request without a plug-in prefix goes to the command dispatcher; a name it does not know
  // is answered "Command ... not found".
  builder.not_found_text(command_not_found_text);
  builder.invoke_handler([](ShellRequest& shell_request, Reply& reply) {
    Request request;
    request.command = shell_request.command;
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&shell_request.args)) {
      request.args = RawBytes{std::move(*bytes)};
    } else if (auto* unread = std::get_if<UnreadArgs>(&shell_request.args)) {
      request.args = UnreadArgsText{std::move(unread->refusal)};
    } else {
      request.args = std::move(std::get<json::Value>(shell_request.args));
    }
    request.answer = AnswerChannel([reply](std::string text) mutable { reply.resolve(text); },
                                   [reply](std::string text) mutable { reply.reject(text); });
    if (!invoke_handler(state, request)) reply.reject_text(command_not_found_text(request.command));
  });

  // The application context (configuration, page assets, icon) is built from the embedded data on a
  // thread with a large stack, then joined; a failure ends start-up with its line on stderr.
  AssetTable assets = embedded_asset_table();
  auto context = build_context_on_thread([assets = std::move(assets)]() mutable {
    return generate_context(std::move(assets), embedded_window_icon_rgba());
  });
  if (!context) {
    if (context.error().kind == ContextThreadError::Kind::ThreadCreation)
      fail("unable to create thread with 8MiB stack: " + context.error().description);
    fail("failed to create the generated application context: " + context.error().description);
  }

  // The window, its page and the GTK main loop, until the window closes.
  auto ran = builder.run(std::move(*context));
  if (!ran) fail("error running Tarnwick: " + ran.error());
  return 0;
}
