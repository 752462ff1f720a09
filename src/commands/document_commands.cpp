/*
 * Commands that read or write one config document of a project environment for the open session.
 * Each takes the state's lock first and, when no session is open, refuses with access_denied and
 * kVaultLocked before anything is read. It then calls the session's store with the session's user
 * name, passphrase and manifest, and passes any store error on unchanged. Texts the page sends are
 * parsed here, and a parse failure becomes invalid_json carrying the parser's message.
 */
#include <utility>

#include "commands/commands.h"
#include "commands/config_view.h"
#include "json/reader.h"

namespace tarnwick {

namespace {

// The document text as a JSON value; a parse failure becomes invalid_json with the parser's
// message, so the page sees why the text was refused.
Result<json::Value> parse_document(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(VaultError::invalid_json(value.error().to_string()));
  return std::move(*value);
}

}  // namespace

Result<ConfigView> get_config(AppState& state, const std::string& project,
                              const std::string& environment) {
  auto lock = state.lock();
  // A false lock means no session is open, so the vault is locked.
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  Result<ConfigEntry> entry =
      s.store.load_config(project, environment, s.username, s.passphrase, s.manifest);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return view_of(std::move(*entry));
}

Result<std::string> get_config_body(AppState& state, const std::string& project,
                                    const std::string& environment) {
  auto lock = state.lock();
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  Result<std::string> plain =
      s.store.load_config_text(project, environment, s.username, s.passphrase, s.manifest);
  if (!plain) return std::unexpected(std::move(plain.error()));
  // Two direct extractions of the reply body from the entry text are tried first. Only when
  // neither applies is the entry fully parsed and its view rebuilt.
  if (auto body = config_view_body_from_entry_text(*plain)) return std::move(*body);
  if (auto body = config_view_body_from_other_entry_text(*plain)) return std::move(*body);
  // An entry from elsewhere, or a damaged one: read as load_config reads it, with its refusal.
  auto entry = parse_config_entry(*plain);
  // A parse failure here is a serialization error, not invalid_json, because the text came from
  // the store and not from the page.
  if (!entry) return std::unexpected(VaultError::serialization(entry.error().to_string()));
  return config_view_body(view_of(std::move(*entry)));
}

Result<StoreResult> store_config(AppState& state, const std::string& project,
                                 const std::string& environment, std::string_view json_content) {
  auto lock = state.lock();
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  Result<json::Value> data = parse_document(json_content);
  // A text that is not JSON returns here, before the store is touched.
  if (!data) return std::unexpected(std::move(data.error()));
  // The reply needs only the count: the entry is written from the document without its flattened
  // form being built, and the document goes before its text is sealed.
  Result<SavedEdit> saved = s.store.store_document(project, environment, std::move(*data),
                                                   s.manifest, s.passphrase, json_content.size());
  if (!saved) return std::unexpected(std::move(saved.error()));
  // The reply names the project and environment as they were requested, with the store's property
  // count.
  return StoreResult{project, environment, saved->property_count};
}

Result<ConfigView> update_config_raw(AppState& state, const std::string& project,
                                     const std::string& environment,
                                     const std::string& json_content) {
  auto lock = state.lock();
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  // The role is checked before the text is parsed, so a refused role gets the role refusal even
  // for text that is not JSON.
  if (auto refusal = editing_role_refusal(s.user.role)) return std::unexpected(std::move(*refusal));
  Result<json::Value> data = parse_document(json_content);
  if (!data) return std::unexpected(std::move(data.error()));
  // A text that parses to a non-object is still refused; for example "[1,2]" or "5" gets
  // invalid_json here.
  if (!data->is_object()) {
    return std::unexpected(
        VaultError::invalid_json("Advanced edit requires a JSON object at the root"));
  }
  Result<ConfigEntry> entry =
      s.store.update_config(project, environment, std::move(*data), s.manifest, s.passphrase);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return view_of(std::move(*entry));
}

}  // namespace tarnwick
