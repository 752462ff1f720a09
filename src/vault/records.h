#pragma once

// The stored records of a vault and their JSON forms: the manifest (indented) and a document entry
// (compact), and the readers that take them back from text. Plain value types; reading and writing
// hold no state, so any thread may call them on its own text or record.
//
// Reading follows one set of rules for every record: an object (keys compared exactly, unknown keys
// read and dropped, a repeated field refused, the first absent field in field order refused) or an
// array of the fields in order; at most json::max_depth nested levels, the record's own included.
// A refusal is a json::Error with the reader's text and position; the vault store wraps it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "vault/clock.h"

// Only declared here, so that a file using the records does not take in the reader and the
// writer; the code that parses or writes records includes json/reader.h or json/writer.h itself.
namespace tarnwick::json {
struct Error;
class Writer;
}  // namespace tarnwick::json

namespace tarnwick {

// Rules elsewhere test the value: Admin only is 0, Admin and Editor are below 2.
enum class Role : std::uint8_t { Admin = 0, Editor = 1, Viewer = 2, Developer = 3 };

// "Admin", "Editor", "Viewer", "Developer".
std::string_view role_display_text(Role role);
// "admin", "editor", "viewer", "developer".
std::string_view role_json_text(Role role);
// The role whose JSON text is exactly `text` (letter case matters).
std::optional<Role> role_from_json_text(std::string_view text);

// The environments a role is limited to ("development", "dev", "uat" for a Developer), or nullopt
// for a role that may open every environment.
std::optional<std::span<const std::string_view>> allowed_environments(Role role);
// With no limit true for every name; with a limit true when the name equals an entry byte for byte
// after mapping ASCII A-Z to a-z (nothing trimmed, other bytes as they are).
bool can_access_environment(Role role, std::string_view environment);

struct User {
  std::string id;
  std::string username;
  Role role = Role::Viewer;
  UtcInstant created_at;
  std::string passphrase_fingerprint;
  std::vector<std::string> assigned_projects;
  std::vector<std::string> assigned_environments;

  bool operator==(const User&) const = default;
};

struct EnvironmentMeta {
  std::string name;
  std::uint64_t property_count = 0;
  UtcInstant stored_at;
  UtcInstant updated_at;

  bool operator==(const EnvironmentMeta&) const = default;
};

struct ProjectMeta {
  std::string name;
  std::vector<EnvironmentMeta> environments;
  UtcInstant created_at;

  bool operator==(const ProjectMeta&) const = default;
};

struct VaultManifest {
  std::string version;
  UtcInstant created_at;
  std::vector<User> users;
  std::vector<ProjectMeta> projects;
  // Empty in a vault without a vault key (legacy storage of one document copy per user).
  std::string vault_key;

  bool operator==(const VaultManifest&) const = default;
};

// Key path to leaf value. Sorted, which is one of the orders the format allows and is reproducible.
using FlattenedMap = json::Object;

struct ConfigEntry {
  std::string project;
  std::string environment;
  json::Value data;
  FlattenedMap flattened;
  UtcInstant stored_at;
  UtcInstant updated_at;

  // The compact JSON text. It does not check the depth of `data`; text deeper than the reader
  // accepts would not read back, so the caller checks json::depth first.
  std::string serialize() const;

  bool operator==(const ConfigEntry&) const = default;
};

// The indented JSON text of a manifest file.
std::string manifest_to_pretty_json(const VaultManifest& manifest);

std::expected<VaultManifest, json::Error> parse_vault_manifest(std::string_view text);
std::expected<ConfigEntry, json::Error> parse_config_entry(std::string_view text);

// parse_config_entry for a reader that never looks at the stored flattened form: the same texts
// accepted and refused with the same errors, the flattened form checked but left empty.
std::expected<ConfigEntry, json::Error> parse_config_entry_data(std::string_view text);

// Appends the text ConfigEntry::serialize gives for an entry of these fields whose `flattened` is
// flatten_json(data, ""), without building that map; answers its number of members. Like
// serialize it does not check the depth of `data`.
std::uint64_t append_config_entry_text(std::string& out, std::string_view project,
                                       std::string_view environment, const json::Value& data,
                                       UtcInstant stored_at, UtcInstant updated_at);

// One member of a stored entry's `flattened` object, as views into the entry's text: the key's raw
// content (json::unescape it when `escaped`) and the value's text.
struct FlattenedMember {
  std::string_view key;
  bool escaped = false;
  std::string_view value;
};

// Whether parse_config_entry accepts `text`, answered without building the entry: when it does,
// `members` holds the members of `flattened` in the order of the text, repeated names included
// (parse_config_entry keeps the last of them). For readers that need a few values of an entry.
bool skim_config_entry(std::string_view text, std::vector<FlattenedMember>& members);

// One record as a JSON object with its fields in field order, into a writer of either style; the
// command replies use these so their records carry the stored keys and forms.
void write_user(json::Writer& out, const User& user);
void write_environment_meta(json::Writer& out, const EnvironmentMeta& environment);
void write_project_meta(json::Writer& out, const ProjectMeta& project);
void write_project_list(json::Writer& out, const std::vector<ProjectMeta>& projects);
// The compact text write_project_list gives, appended straight to `out`: a session reply lists
// every environment of the vault, thousands in a large one.
void append_project_list(std::string& out, const std::vector<ProjectMeta>& projects);

}  // namespace tarnwick
