#pragma once
// The bodies of the commands (the dispatcher's command table names them). Each takes its page
// arguments as texts, exactly as received, and the AppState; each answers its reply record or its
// error and never throws on bad input. The check order is fixed: the locked refusal first, then the
// command's own role check, then the parsing of its JSON text, then the vault operation; the first
// failure is the answer.
//
// Threads: any, one command at a time per AppState in practice (the dispatcher runs them on the
// shell's main thread); each body takes the session lock at most once.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.h"
#include "vault/errors.h"
#include "vault/records.h"
#include "vault/replies.h"

namespace tarnwick {

// The reason every command that needs an open session gives when there is none.
inline constexpr std::string_view kVaultLocked = "Vault is locked";

// --- session (session_commands.cpp)
// ---------------------------------------------------------------
bool check_vault(const std::string& vault_path);
Result<SessionInfo> init_vault(AppState& state, const std::string& vault_path,
                               const std::string& username, const std::string& passphrase);
Result<SessionInfo> unlock_vault(AppState& state, const std::string& vault_path,
                                 const std::string& username, const std::string& passphrase);
void lock_vault(AppState& state);
// The one command whose error is a bare text ("Vault is locked"), not a VaultError.
std::expected<SessionInfo, std::string> get_session(AppState& state);

// --- documents (document_commands.cpp)
// ------------------------------------------------------------
Result<ConfigView> get_config(AppState& state, const std::string& project,
                              const std::string& environment);
// get_config's reply text, config_view_body of its view; an entry in this program's own form is
// copied into the reply without being read into trees.
Result<std::string> get_config_body(AppState& state, const std::string& project,
                                    const std::string& environment);
Result<StoreResult> store_config(AppState& state, const std::string& project,
                                 const std::string& environment, std::string_view json_content);
Result<ConfigView> update_config_raw(AppState& state, const std::string& project,
                                     const std::string& environment,
                                     const std::string& json_content);

// --- single properties (property_commands.cpp)
// ----------------------------------------------------
// The two edits, answering config_view_body's text of the edited document's view: written from
// the edited document, without the flattened map that a ConfigView holds.
Result<std::string> update_property_reply(AppState& state, const std::string& project,
                                          const std::string& environment,
                                          const std::string& property_key,
                                          const std::string& new_value);
Result<std::string> delete_property_reply(AppState& state, const std::string& project,
                                          const std::string& environment,
                                          const std::string& property_key);

// --- projects, environments, search (project_commands.cpp)
// ----------------------------------------
Result<std::vector<ProjectMeta>> rename_project(AppState& state, const std::string& old_name,
                                                const std::string& new_name);
Result<std::vector<ProjectMeta>> delete_environment(AppState& state, const std::string& project,
                                                    const std::string& environment);
// search_configs' reply text, written while the search runs (search_reply_commands.cpp); values
// stored in the writer's form are copied into it, not built.
Result<std::string> search_configs_body(AppState& state, const std::string& query);

// --- users (user_commands.cpp)
// --------------------------------------------------------------------
Result<User> add_user(AppState& state, const std::string& username, const std::string& role,
                      const std::string& new_passphrase);
Result<void> remove_user(AppState& state, const std::string& username);
Result<UserList> list_users(AppState& state);

// The refusal of the editing commands for a session user below Editor, or nothing.
std::optional<VaultError> editing_role_refusal(Role role);

}  // namespace tarnwick
