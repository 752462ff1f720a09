#include "commands/dispatcher.h"

#include <array>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "commands/app_state.h"
#include "commands/commands.h"
#include "json/reader.h"
#include "json/writer.h"
#include "vault/errors.h"
#include "vault/replies.h"
#include "vault/secure_memory.h"
#include "vault/text.h"

namespace tarnwick {

namespace {

std::string refusal_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

// The argument reader: the text of one key, or the refusal the page receives.
std::expected<json::String, std::string> take_arg(const Request& request, std::string_view command,
                                                  std::string_view key) {
  if (std::holds_alternative<RawBytes>(request.args)) {
    std::string reason = "command ";
    reason.append(command)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the IPC call used a bytes payload");
    return std::unexpected(refusal_text(key, command, reason));
  }
  const json::Value& args = std::get<json::Value>(request.args);
  const json::Value* member = args.find(key);
  if (member == nullptr) {
    std::string reason = "command ";
    reason.append(command).append(" missing required key ").append(key);
    return std::unexpected(refusal_text(key, command, reason));
  }
  if (!member->is_string()) {
    return std::unexpected(refusal_text(
        key, command, "invalid type: " + json::Reader::describe(*member) + ", expected a string"));
  }
  // Every text a command receives may end up in a sealed file, which must open again as UTF-8:
  // bytes that are not UTF-8 would lock the acting user out of his own manifest.
  if (!is_valid_utf8(member->as_string())) {
    return std::unexpected(refusal_text(key, command, "invalid unicode code point"));
  }
  return member->as_string();
}

// Takes the keys in order and stops at the first refusal, which it answers. The texts are views
// into the request's arguments, which outlive the command: a document of a hundred megabytes is
// not copied before it is parsed.
template <std::size_t N>
std::optional<std::array<json::String, N>> take_args(Request& request, std::string_view command,
                                                     const std::array<std::string_view, N>& keys) {
  if (const auto* unread = std::get_if<UnreadArgsText>(&request.args)) {
    request.answer.error(json::quote(unread->refusal));
    return std::nullopt;
  }
  std::array<json::String, N> texts;
  for (std::size_t i = 0; i < N; ++i) {
    auto text = take_arg(request, command, keys[i]);
    if (!text) {
      request.answer.error(json::quote(text.error()));
      return std::nullopt;
    }
    texts[i] = std::move(*text);
  }
  return texts;
}

// The reply's text from `body`, or the error; a command without a reply record answers null.
template <class T, class Body>
void answer(Request& request, Result<T> result, Body body) {
  if (!result) {
    request.answer.error(serialize_vault_error(std::move(result.error())));
    return;
  }
  if constexpr (std::is_void_v<T>) {
    request.answer.result(body());
  } else {
    request.answer.result(body(std::move(*result)));
  }
}

void run_check_vault(AppState&, Request& request, std::string_view name) {
  auto a = take_args<1>(request, name, {"vaultPath"});
  if (!a) return;
  request.answer.result(check_vault((*a)[0]) ? "true" : "false");
}

void run_init_vault(AppState& state, Request& request, std::string_view name) {
  auto a = take_args<3>(request, name, {"vaultPath", "username", "passphrase"});
  if (!a) return;
  answer(request, init_vault(state, (*a)[0], (*a)[1], (*a)[2]), session_info_body);
}

void run_unlock_vault(AppState& state, Request& request, std::string_view name) {
  auto a = take_args<3>(request, name, {"vaultPath", "username", "passphrase"});
  if (!a) return;
  answer(request, unlock_vault(state, (*a)[0], (*a)[1], (*a)[2]), session_info_body);
}

void run_lock_vault(AppState& state, Request& request, std::string_view) {
  lock_vault(state);
  request.answer.result("null");
}

void run_get_session(AppState& state, Request& request, std::string_view) {
  std::expected<SessionInfo, std::string> info = get_session(state);
  if (!info) {
    request.answer.error(json::quote(info.error()));
    return;
  }
  request.answer.result(session_info_body(std::move(*info)));
}

void run_get_config(AppState& state, Request& request, std::string_view name) {
  auto a = take_args<2>(request, name, {"project", "environment"});
  if (!a) return;
  answer(request, get_config_body(state, (*a)[0], (*a)[1]), [](std::string body) { return body; });
}

void run_store_config(AppState& state, Request& request, std::string_view name) {
  auto a = take_args<3>(request, name, {"project", "environment", "jsonContent"});
  if (!a) return;
  answer(request, store_config(state, (*a)[0], (*a)[1], (*a)[2]), store_result_body);
}

void run_update_property(AppState& state, Request& request, std::string_view name) {
  auto a = take_args<4>(request, name, {"project", "environment", "propertyKey", "newValue"});
  if (!a) return;
  answer(request, update_property_reply(state, (*a)[0], (*a)[1], (*a)[2], (*a)[3]),
         [](std::string body) { return body; });
}

void run_delete_property(AppState& state, Request& request, std::string_view name) {
  auto a = take_args<3>(request, name, {"project", "environment", "propertyKey"});
  if (!a) return;
  answer(request, delete_property_reply(state, (*a)[0], (*a)[1], (*a)[2]),
         [](std::string body) { return body; });
}

void run_update_config_raw(AppState& state, Request& request, std::string_view name) {
  auto a = take_args<3>(request, name, {"project", "environment", "jsonContent"});
  if (!a) return;
  answer(request, update_config_raw(state, (*a)[0], (*a)[1], (*a)[2]), config_view_body);
}

void run_rename_project(AppState& state, Request& request, std::string_view name) {
  auto a = take_args<2>(request, name, {"oldName", "newName"});
  if (!a) return;
  answer(request, rename_project(state, (*a)[0], (*a)[1]), project_list_body);
}

void run_delete_environment(AppState& state, Request& request, std::string_view name) {
  auto a = take_args<2>(request, name, {"project", "environment"});
  if (!a) return;
  answer(request, delete_environment(state, (*a)[0], (*a)[1]), project_list_body);
}

void run_search_configs(AppState& state, Request& request, std::string_view name) {
  auto a = take_args<1>(request, name, {"query"});
  if (!a) return;
  // The reply is written while the search runs: collecting the hits first would hold a copy of
  // every matching value of the vault and write each one twice.
  answer(request, search_configs_body(state, (*a)[0]), [](std::string body) { return body; });
}

void run_add_user(AppState& state, Request& request, std::string_view name) {
  auto a = take_args<3>(request, name, {"username", "role", "newPassphrase"});
  if (!a) return;
  answer(request, add_user(state, (*a)[0], (*a)[1], (*a)[2]), user_body);
}

void run_remove_user(AppState& state, Request& request, std::string_view name) {
  auto a = take_args<1>(request, name, {"username"});
  if (!a) return;
  answer(request, remove_user(state, (*a)[0]), [] { return std::string("null"); });
}

void run_list_users(AppState& state, Request& request, std::string_view) {
  answer(request, list_users(state), user_list_body);
}

// In the order in which the program lists its commands.
constexpr Command kCommands[] = {
    {"check_vault", true, run_check_vault},
    {"init_vault", true, run_init_vault},
    {"unlock_vault", true, run_unlock_vault},
    {"lock_vault", false, run_lock_vault},
    {"get_session", false, run_get_session},
    {"get_config", true, run_get_config},
    {"store_config", true, run_store_config},
    {"update_property", true, run_update_property},
    {"delete_property", true, run_delete_property},
    {"update_config_raw", true, run_update_config_raw},
    {"rename_project", true, run_rename_project},
    {"delete_environment", true, run_delete_environment},
    {"search_configs", true, run_search_configs},
    {"add_user", true, run_add_user},
    {"remove_user", true, run_remove_user},
    {"list_users", false, run_list_users},
};

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name.size() == name.size() && command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

std::span<const Command> command_table() { return kCommands; }

bool invoke_handler(AppState& state, Request& request) {
  const Command* command = find_command(request.command);
  if (command == nullptr) return false;
  try {
    command->run(state, request, command->name);
  } catch (const std::bad_alloc&) {
    // Too little memory for this command (a huge document, a huge reply) says nothing against the
    // session: it stays open, and the page is told what failed.
    state.settle_abnormal_end(true);
    try {
      request.answer.error(
          serialize_vault_error(VaultError::io(FsError::out_of_memory(command->name))));
    } catch (...) {
      request.answer.error("\"IO error: Cannot allocate memory (os error 12)\"");
    }
  } catch (...) {
    // Nothing may take the program down from here. A body that held the session lock when it threw
    // has left the session abandoned (AppState::SessionLock); it is dropped, so later commands
    // answer as locked.
    state.settle_abnormal_end(false);
    try {
      std::string text = "Internal error: command ";
      text.append(command->name).append(" ended abnormally");
      request.answer.error(json::quote(text));
    } catch (...) {
      request.answer.error("\"Internal error\"");
    }
  }
  // The command's frames below this one held passphrases, keys and document text in locals; the
  // reply has been handed over, so none of it is needed any more.
  wipe_stack();
  return true;
}

std::string command_not_found_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not found");
  return text;
}

}  // namespace tarnwick
