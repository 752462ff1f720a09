#include <optional>
#include <utility>

#include "commands/commands.h"
#include "commands/property_edit.h"
#include "json/writer.h"
#include "vault/clock.h"
#include "vault/flatten.h"
#include "vault/vault_store.h"

namespace tarnwick {

namespace {

VaultError property_not_found(const std::string& project, const std::string& key) {
  return VaultError::config_not_found(project, "property '" + key + "' not found");
}

// A document after an edit, as its reply shows it. A document may be tens of megabytes, so an
// edit holds one tree of it and one text at a time: the entry is read without its stored flattened
// form, edited in place, written straight to the sealed text, and the reply written from the tree.
struct Edited {
  std::string project;
  std::string environment;
  json::Value document;
  std::optional<NodePath> whole;  // the node the reply's flattened form holds whole
  std::uint64_t property_count = 0;
  UtcInstant updated_at;
  std::size_t text_size = 0;  // of the entry loaded, then written: about the reply's size
};

// The document a property edit starts from: refused below Editor before anything is read.
Result<ConfigEntry> load_for_edit(Session& s, const std::string& project,
                                  const std::string& environment, std::size_t& text_size) {
  if (auto refusal = editing_role_refusal(s.user.role)) return std::unexpected(std::move(*refusal));
  return s.store.load_config_for_edit(project, environment, s.username, s.passphrase, s.manifest,
                                      text_size);
}

Result<Edited> edit_update(AppState& state, const std::string& project,
                           const std::string& environment, const std::string& property_key,
                           const std::string& new_value) {
  auto lock = state.lock();
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  Edited edited;
  Result<ConfigEntry> entry = load_for_edit(s, project, environment, edited.text_size);
  if (!entry) return std::unexpected(std::move(entry.error()));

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
  edited.document = std::move(entry->data);
  std::optional<PlacedValue> placed = set_property(edited.document, property_key, std::move(value));
  if (!placed) return std::unexpected(property_not_found(project, property_key));
  // An object value stands whole under its key path in the reply.
  if (object_value && !placed->through_array) edited.whole = std::move(placed->path);
  edited.updated_at = now();

  // The new value comes twice into the entry text, in the document and in the flattened form; an
  // object's members there each carry the key path in front.
  const std::size_t value_room = (object_value ? 4 : 2) * new_value.size();
  Result<SavedEdit> saved =
      s.store.update_edited_config(project, environment, edited.document, s.manifest, s.passphrase,
                                   edited.text_size + value_room);
  if (!saved) return std::unexpected(std::move(saved.error()));
  edited.text_size = saved->text_size;
  edited.project = std::move(entry->project);
  edited.environment = std::move(entry->environment);
  edited.property_count = saved->property_count;
  return edited;
}

Result<Edited> edit_delete(AppState& state, const std::string& project,
                           const std::string& environment, const std::string& property_key) {
  auto lock = state.lock();
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  Edited edited;
  Result<ConfigEntry> entry = load_for_edit(s, project, environment, edited.text_size);
  if (!entry) return std::unexpected(std::move(entry.error()));

  edited.document = std::move(entry->data);
  if (!remove_property(edited.document, property_key)) {
    return std::unexpected(property_not_found(project, property_key));
  }

  Result<SavedEdit> saved = s.store.update_edited_config(
      project, environment, edited.document, s.manifest, s.passphrase, edited.text_size);
  if (!saved) return std::unexpected(std::move(saved.error()));
  edited.text_size = saved->text_size;
  // The reply names the document as it was written.
  edited.project = project;
  edited.environment = environment;
  edited.property_count = saved->property_count;
  edited.updated_at = saved->updated_at;
  return edited;
}

// The reply to an edit: config_view_body's text of the edited document's view, written from the
// document without building the flattened map that a ConfigView holds.
std::string reply_of_edit(const Edited& edited) {
  std::string out;
  out.reserve(edited.text_size + edited.text_size / 64 + 4096);
  out.append("{\"project\":");
  json::append_string(out, edited.project);
  out.append(",\"environment\":");
  json::append_string(out, edited.environment);
  out.append(",\"data\":");
  json::append_compact(out, edited.document);
  out.append(",\"flattened\":");
  std::uint64_t count = edited.property_count;
  if (edited.whole) {
    count = append_flattened_with_value_whole(out, edited.document, *edited.whole);
  } else {
    append_flattened(out, edited.document);
  }
  out.append(",\"property_count\":");
  out.append(std::to_string(count));
  out.append(",\"updated_at\":");
  json::append_string(out, format_rfc3339_offset(edited.updated_at));
  out.push_back('}');
  return out;
}

}  // namespace

Result<std::string> update_property_reply(AppState& state, const std::string& project,
                                          const std::string& environment,
                                          const std::string& property_key,
                                          const std::string& new_value) {
  Result<Edited> edited = edit_update(state, project, environment, property_key, new_value);
  if (!edited) return std::unexpected(std::move(edited.error()));
  return reply_of_edit(*edited);
}

Result<std::string> delete_property_reply(AppState& state, const std::string& project,
                                          const std::string& environment,
                                          const std::string& property_key) {
  Result<Edited> edited = edit_delete(state, project, environment, property_key);
  if (!edited) return std::unexpected(std::move(edited.error()));
  return reply_of_edit(*edited);
}

}  // namespace tarnwick
