#include "vault/records.h"

#include <array>
#include <bitset>
#include <utility>

#include "json/reader.h"
#include "json/writer.h"

namespace tarnwick {

namespace {

using json::Error;
using json::Reader;
using Fail = std::unexpected<Error>;
using Status = std::expected<void, Error>;

constexpr std::array<std::string_view, 4> role_json_texts = {"admin", "editor", "viewer",
                                                             "developer"};
constexpr std::array<std::string_view, 4> role_display_texts = {"Admin", "Editor", "Viewer",
                                                                "Developer"};
constexpr std::array<std::string_view, 3> developer_environments = {"development", "dev", "uat"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// --- field values --------------------------------------------------------------------------------
// Each reader stands before a value. The refusal of a value of the wrong kind describes it and
// names what was wanted; errors made after a value stand after it.

Status eof_before_value(Reader& r) { return Fail(r.peek_error("EOF while parsing a value")); }

Status read_text(Reader& r, std::string& out) {
  const auto c = r.peek();
  if (!c) return eof_before_value(r);
  if (*c != '"') return Fail(r.invalid_type("a string"));
  auto text = r.string();
  if (!text) return Fail(std::move(text.error()));
  out = std::move(*text);
  return {};
}

Status read_instant(Reader& r, UtcInstant& out) {
  const auto c = r.peek();
  if (!c) return eof_before_value(r);
  if (*c != '"') return Fail(r.invalid_type("an RFC 3339 formatted date and time string"));
  auto text = r.string();
  if (!text) return Fail(std::move(text.error()));
  auto instant = parse_rfc3339(*text);
  if (!instant) return Fail(r.error(std::move(instant.error())));
  out = *instant;
  return {};
}

constexpr std::string_view expected_count = "an unsigned 64-bit integer";

Status read_count(Reader& r, std::uint64_t& out) {
  const auto c = r.peek();
  if (!c) return eof_before_value(r);
  if (*c != '-' && (*c < '0' || *c > '9')) return Fail(r.invalid_type(expected_count));
  auto number = r.number();
  if (!number) return Fail(std::move(number.error()));
  if (number->is_unsigned()) {
    out = number->as_unsigned();
    return {};
  }
  const char* what = number->is_signed() ? "invalid value: " : "invalid type: ";
  return Fail(
      r.error(what + Reader::describe(*number) + ", expected " + std::string(expected_count)));
}

template <class T, class ReadElement>
Status read_list(Reader& r, std::vector<T>& out, ReadElement read_element) {
  const auto c = r.peek();
  if (!c) return eof_before_value(r);
  if (*c != '[') return Fail(r.invalid_type("an array"));
  if (auto e = r.enter(); !e) return e;
  r.bump();
  out.clear();
  bool first = true;
  for (;;) {
    auto more = r.has_next_element(first);
    if (!more) return Fail(std::move(more.error()));
    if (!*more) break;
    T element{};
    if (auto e = read_element(r, element); !e) return e;
    out.push_back(std::move(element));
  }
  if (auto e = r.end_array(); !e) return e;
  r.leave();
  return {};
}

Status read_texts(Reader& r, std::vector<std::string>& out) { return read_list(r, out, read_text); }

Status read_value(Reader& r, json::Value& out) {
  auto value = r.value();
  if (!value) return Fail(std::move(value.error()));
  out = std::move(*value);
  return {};
}

Status read_flattened(Reader& r, FlattenedMap& out) {
  const auto c = r.peek();
  if (!c) return eof_before_value(r);
  if (*c != '{') return Fail(r.invalid_type("an object"));
  auto value = r.value();
  if (!value) return Fail(std::move(value.error()));
  out = std::move(value->as_object());
  return {};
}

Status role_variant(Reader& r, std::string_view text, Role& out) {
  if (auto role = role_from_json_text(text)) {
    out = *role;
    return {};
  }
  std::string message = "unknown variant `";
  message += text;
  message += "`, expected one of ";
  for (std::size_t i = 0; i < role_json_texts.size(); ++i) {
    if (i > 0) message += ", ";
    message += '`';
    message += role_json_texts[i];
    message += '`';
  }
  return Fail(r.error(std::move(message)));
}

// A role is its JSON text, or an object with that text as its one member holding null.
Status read_role(Reader& r, Role& out) {
  const auto c = r.peek();
  if (!c) return eof_before_value(r);
  if (*c == '"') {
    auto text = r.string();
    if (!text) return Fail(std::move(text.error()));
    return role_variant(r, *text, out);
  }
  if (*c != '{') return Fail(r.peek_error("expected value"));
  if (auto e = r.enter(); !e) return e;
  r.bump();

  const auto name_start = r.peek();
  if (!name_start) return eof_before_value(r);
  if (*name_start != '"') return Fail(r.invalid_type("variant identifier"));
  auto name = r.string();
  if (!name) return Fail(std::move(name.error()));
  if (auto e = role_variant(r, *name, out); !e) return e;
  if (auto e = r.colon(); !e) return e;

  const auto value_start = r.peek();
  if (!value_start) return eof_before_value(r);
  if (*value_start != 'n') return Fail(r.invalid_type("null"));
  if (auto v = r.value(); !v) return Fail(std::move(v.error()));

  const auto close = r.peek();
  if (!close) return Fail(r.error("EOF while parsing an object"));
  if (*close != '}') return Fail(r.error("expected value"));
  r.bump();
  r.leave();
  return {};
}

// --- records -------------------------------------------------------------------------------------

template <class Record>
struct Field {
  std::string_view name;
  Status (*read)(Reader&, Record&);
};

template <class Record, std::size_t N>
struct Shape {
  std::string_view name;  // "struct VaultManifest"
  std::array<Field<Record>, N> fields;
  std::size_t required;  // fields from this index on may be absent
};

// A record from an array of its fields in order. A field error stands where it was found; the
// record's own refusal (too few elements) stands after the array's end.
template <class Record, std::size_t N>
Status read_record_array(Reader& r, Record& record, const Shape<Record, N>& shape) {
  bool first = true;
  std::optional<std::string> refusal;
  for (std::size_t i = 0; i < N; ++i) {
    auto more = r.has_next_element(first);
    if (!more) return Fail(std::move(more.error()));
    if (!*more) {
      if (i < shape.required) {
        refusal = "invalid length " + std::to_string(i) + ", expected " + std::string(shape.name) +
                  " with " + std::to_string(N) + " elements";
      }
      break;
    }
    if (auto e = shape.fields[i].read(r, record); !e) return e;
  }
  auto end = r.end_array();
  if (refusal) return Fail(r.error(std::move(*refusal)));
  return end;
}

// A record from an object. Keys are compared exactly; a key that names no field is read and
// dropped without counting for nesting.
template <class Record, std::size_t N>
Status read_record_object(Reader& r, Record& record, const Shape<Record, N>& shape) {
  bool first = true;
  std::bitset<N> seen;
  for (;;) {
    auto key = r.next_key(first);
    if (!key) return Fail(std::move(key.error()));
    if (!*key) break;
    std::size_t index = N;
    for (std::size_t i = 0; i < N; ++i) {
      if (shape.fields[i].name == **key) {
        index = i;
        break;
      }
    }
    if (index < N && seen[index]) {
      // The refusal stands right after the repeated key, past any blanks.
      r.peek();
      return Fail(r.error("duplicate field `" + **key + "`"));
    }
    if (auto e = r.colon(); !e) return e;
    if (index == N) {
      if (auto e = r.skip_value(); !e) return e;
      continue;
    }
    seen[index] = true;
    if (auto e = shape.fields[index].read(r, record); !e) return e;
  }
  std::optional<std::string> refusal;
  for (std::size_t i = 0; i < shape.required; ++i) {
    if (!seen[i]) {
      refusal = "missing field `" + std::string(shape.fields[i].name) + "`";
      break;
    }
  }
  auto end = r.end_object();
  if (refusal) return Fail(r.error(std::move(*refusal)));
  return end;
}

template <class Record, std::size_t N>
Status read_record(Reader& r, Record& record, const Shape<Record, N>& shape) {
  const auto c = r.peek();
  if (!c) return eof_before_value(r);
  if (*c != '[' && *c != '{') return Fail(r.invalid_type(shape.name));
  if (auto e = r.enter(); !e) return e;
  r.bump();
  auto result =
      *c == '[' ? read_record_array(r, record, shape) : read_record_object(r, record, shape);
  if (!result) return result;
  r.leave();
  return {};
}

const Shape<User, 7> user_shape{
    "struct User",
    {{
        {"id", [](Reader& r, User& u) { return read_text(r, u.id); }},
        {"username", [](Reader& r, User& u) { return read_text(r, u.username); }},
        {"role", [](Reader& r, User& u) { return read_role(r, u.role); }},
        {"created_at", [](Reader& r, User& u) { return read_instant(r, u.created_at); }},
        {"passphrase_fingerprint",
         [](Reader& r, User& u) { return read_text(r, u.passphrase_fingerprint); }},
        {"assigned_projects",
         [](Reader& r, User& u) { return read_texts(r, u.assigned_projects); }},
        {"assigned_environments",
         [](Reader& r, User& u) { return read_texts(r, u.assigned_environments); }},
    }},
    7};

Status read_user(Reader& r, User& user) { return read_record(r, user, user_shape); }

const Shape<EnvironmentMeta, 4> environment_shape{
    "struct EnvironmentMeta",
    {{
        {"name", [](Reader& r, EnvironmentMeta& e) { return read_text(r, e.name); }},
        {"property_count",
         [](Reader& r, EnvironmentMeta& e) { return read_count(r, e.property_count); }},
        {"stored_at", [](Reader& r, EnvironmentMeta& e) { return read_instant(r, e.stored_at); }},
        {"updated_at", [](Reader& r, EnvironmentMeta& e) { return read_instant(r, e.updated_at); }},
    }},
    4};

Status read_environment(Reader& r, EnvironmentMeta& environment) {
  return read_record(r, environment, environment_shape);
}

const Shape<ProjectMeta, 3> project_shape{
    "struct ProjectMeta",
    {{
        {"name", [](Reader& r, ProjectMeta& p) { return read_text(r, p.name); }},
        {"environments",
         [](Reader& r, ProjectMeta& p) { return read_list(r, p.environments, read_environment); }},
        {"created_at", [](Reader& r, ProjectMeta& p) { return read_instant(r, p.created_at); }},
    }},
    3};

Status read_project(Reader& r, ProjectMeta& project) {
  return read_record(r, project, project_shape);
}

// `vault_key` may be absent (older vaults): it then reads as empty text.
const Shape<VaultManifest, 5> manifest_shape{
    "struct VaultManifest",
    {{
        {"version", [](Reader& r, VaultManifest& m) { return read_text(r, m.version); }},
        {"created_at", [](Reader& r, VaultManifest& m) { return read_instant(r, m.created_at); }},
        {"users", [](Reader& r, VaultManifest& m) { return read_list(r, m.users, read_user); }},
        {"projects",
         [](Reader& r, VaultManifest& m) { return read_list(r, m.projects, read_project); }},
        {"vault_key", [](Reader& r, VaultManifest& m) { return read_text(r, m.vault_key); }},
    }},
    4};

const Shape<ConfigEntry, 6> entry_shape{
    "struct ConfigEntry",
    {{
        {"project", [](Reader& r, ConfigEntry& e) { return read_text(r, e.project); }},
        {"environment", [](Reader& r, ConfigEntry& e) { return read_text(r, e.environment); }},
        {"data", [](Reader& r, ConfigEntry& e) { return read_value(r, e.data); }},
        {"flattened", [](Reader& r, ConfigEntry& e) { return read_flattened(r, e.flattened); }},
        {"stored_at", [](Reader& r, ConfigEntry& e) { return read_instant(r, e.stored_at); }},
        {"updated_at", [](Reader& r, ConfigEntry& e) { return read_instant(r, e.updated_at); }},
    }},
    6};

template <class Record, std::size_t N>
std::expected<Record, Error> read_whole(std::string_view text, const Shape<Record, N>& shape) {
  Reader r(text);
  Record record;
  if (auto e = read_record(r, record, shape); !e) return Fail(std::move(e.error()));
  if (auto e = r.finish(); !e) return Fail(std::move(e.error()));
  return record;
}

// --- writing -------------------------------------------------------------------------------------

void write_instant(json::Writer& out, UtcInstant instant) { out.string(format_rfc3339(instant)); }

void write_texts(json::Writer& out, const std::vector<std::string>& texts) {
  out.begin_array();
  for (const std::string& text : texts) out.string(text);
  out.end_array();
}

}  // namespace

std::string_view role_display_text(Role role) {
  return role_display_texts[static_cast<std::size_t>(role) % role_display_texts.size()];
}

std::string_view role_json_text(Role role) {
  return role_json_texts[static_cast<std::size_t>(role) % role_json_texts.size()];
}

std::optional<Role> role_from_json_text(std::string_view text) {
  for (std::size_t i = 0; i < role_json_texts.size(); ++i) {
    if (role_json_texts[i] == text) return static_cast<Role>(i);
  }
  return std::nullopt;
}

std::optional<std::span<const std::string_view>> allowed_environments(Role role) {
  if (role != Role::Developer) return std::nullopt;
  return std::span<const std::string_view>(developer_environments);
}

bool can_access_environment(Role role, std::string_view environment) {
  const auto allowed = allowed_environments(role);
  if (!allowed) return true;
  for (std::string_view name : *allowed) {
    if (equal_ignoring_ascii_case(name, environment)) return true;
  }
  return false;
}

void write_user(json::Writer& out, const User& user) {
  out.begin_object();
  out.key("id").string(user.id);
  out.key("username").string(user.username);
  out.key("role").string(role_json_text(user.role));
  out.key("created_at");
  write_instant(out, user.created_at);
  out.key("passphrase_fingerprint").string(user.passphrase_fingerprint);
  out.key("assigned_projects");
  write_texts(out, user.assigned_projects);
  out.key("assigned_environments");
  write_texts(out, user.assigned_environments);
  out.end_object();
}

void write_environment_meta(json::Writer& out, const EnvironmentMeta& environment) {
  out.begin_object();
  out.key("name").string(environment.name);
  out.key("property_count").unsigned_integer(environment.property_count);
  out.key("stored_at");
  write_instant(out, environment.stored_at);
  out.key("updated_at");
  write_instant(out, environment.updated_at);
  out.end_object();
}

void write_project_meta(json::Writer& out, const ProjectMeta& project) {
  out.begin_object();
  out.key("name").string(project.name);
  out.key("environments").begin_array();
  for (const EnvironmentMeta& environment : project.environments) {
    write_environment_meta(out, environment);
  }
  out.end_array();
  out.key("created_at");
  write_instant(out, project.created_at);
  out.end_object();
}

void write_project_list(json::Writer& out, const std::vector<ProjectMeta>& projects) {
  out.begin_array();
  for (const ProjectMeta& project : projects) write_project_meta(out, project);
  out.end_array();
}

std::string manifest_to_pretty_json(const VaultManifest& manifest) {
  json::Writer out(json::Style::Indented);
  out.begin_object();
  out.key("version").string(manifest.version);
  out.key("created_at");
  write_instant(out, manifest.created_at);
  out.key("users").begin_array();
  for (const User& user : manifest.users) write_user(out, user);
  out.end_array();
  out.key("projects");
  write_project_list(out, manifest.projects);
  out.key("vault_key").string(manifest.vault_key);
  out.end_object();
  return out.take();
}

std::string ConfigEntry::serialize() const {
  json::Writer out(json::Style::Compact);
  out.begin_object();
  out.key("project").string(project);
  out.key("environment").string(environment);
  out.key("data").value(data);
  out.key("flattened").begin_object();
  for (const auto& [path, value] : flattened) out.key(path).value(value);
  out.end_object();
  out.key("stored_at");
  write_instant(out, stored_at);
  out.key("updated_at");
  write_instant(out, updated_at);
  out.end_object();
  return out.take();
}

std::expected<VaultManifest, json::Error> parse_vault_manifest(std::string_view text) {
  return read_whole(text, manifest_shape);
}

std::expected<ConfigEntry, json::Error> parse_config_entry(std::string_view text) {
  return read_whole(text, entry_shape);
}

}  // namespace tarnwick
