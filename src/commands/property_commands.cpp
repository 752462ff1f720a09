#include <optional>
#include <utility>

#include "commands/commands.h"
#include "commands/config_view.h"
#include "commands/property_edit.h"
#include "vault/clock.h"
#include "vault/vault_store.h"

namespace tarnwick {

namespace {

VaultError property_not_found(const std::string& project, const std::string& key) {
  return VaultError::config_not_found(project, "property '" + key + "' not found");
}

// The document a property edit starts from: refused below Editor before anything is read.
Result<ConfigEntry> load_for_edit(Session& s, const std::string& project,
                                  const std::string& environment) {
  if (auto refusal = editing_role_refusal(s.user.role)) return std::unexpected(std::move(*refusal));
  return s.store.load_config(project, environment, s.username, s.passphrase, s.manifest);
}

}  // namespace

Result<ConfigView> update_property(AppState& state, const std::string& project,
                                   const std::string& environment, const std::string& property_key,
                                   const std::string& new_value) {
  auto lock = state.lock();
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  Result<ConfigEntry> entry = load_for_edit(s, project, environment);
  if (!entry) return std::unexpected(std::move(entry.error()));
  // The stored flattened form takes no part in the edit: free it before the document is written.
  entry->flattened = FlattenedMap();

  json::Value value = read_new_value(new_value);
  // A key path places its value one level deeper per segment; past the entry's limit the document
  // could not be read back.
  if (split_key_path(property_key).size() > kMaxDocumentDepth) {
    return std::unexpected(VaultError::serialization("recursion limit exceeded"));
  }
  const bool object_value = value.is_object();

  // The edit goes into the loaded document, not into a document rebuilt from the flattened map,
  // which would drop empty objects, nest member names holding ":" and replace a root that is not
  // an object.
  json::Value document = std::move(entry->data);
  std::optional<PlacedValue> placed = set_property(document, property_key, std::move(value));
  if (!placed) return std::unexpected(property_not_found(project, property_key));

  // An object value stands whole under its key path in the reply. Otherwise the reply's form is the
  // one stored with the document, taken from the saved entry rather than flattened a second time.
  std::optional<FlattenedMap> whole;
  if (object_value && !placed->through_array) {
    whole = flattened_with_value_whole(document, placed->path);
  }
  const UtcInstant updated_at = now();

  Result<ConfigEntry> saved =
      s.store.update_config(project, environment, std::move(document), s.manifest, s.passphrase);
  if (!saved) return std::unexpected(std::move(saved.error()));

  FlattenedMap flattened = whole ? std::move(*whole) : std::move(saved->flattened);
  const std::uint64_t count = flattened.size();
  return ConfigView{std::move(entry->project),
                    std::move(entry->environment),
                    std::move(saved->data),
                    std::move(flattened),
                    count,
                    format_rfc3339_offset(updated_at)};
}

Result<ConfigView> delete_property(AppState& state, const std::string& project,
                                   const std::string& environment,
                                   const std::string& property_key) {
  auto lock = state.lock();
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  Result<ConfigEntry> entry = load_for_edit(s, project, environment);
  if (!entry) return std::unexpected(std::move(entry.error()));
  entry->flattened = FlattenedMap();

  json::Value document = std::move(entry->data);
  if (!remove_property(document, property_key)) {
    return std::unexpected(property_not_found(project, property_key));
  }

  Result<ConfigEntry> saved =
      s.store.update_config(project, environment, std::move(document), s.manifest, s.passphrase);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return view_of(std::move(*saved));
}

}  // namespace tarnwick
