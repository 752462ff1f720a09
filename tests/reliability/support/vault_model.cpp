/*
 * Builds an in-memory picture of a vault for the reliability tests and turns it into text lines
 * that can be compared. leaves_of flattens a document into colon-joined key paths, and its count
 * is the property_count that put_document stores beside each document. VaultModel::of seeds the
 * model from a manifest with null documents. The project and environment lookups return pointers
 * into the vectors, so any push_back or erase on those vectors makes them stale. projects_line and
 * users_line exist twice, once for the model and once for reply JSON, so a test can compare the
 * two as plain strings.
 */
#include "reliability/support/vault_model.h"

#include <algorithm>

namespace tarnwick::reliability {
namespace {

// Recurses only into objects, so every other member, arrays and null included, is one leaf, and an
// empty object member adds nothing. A root that is not an object gives no leaves. Example:
// {"db":{"host":"h","port":1},"tags":[1]} gives db:host, db:port and tags, a count of 3.
void collect_leaves(const json::Value& v, const std::string& prefix, Leaves& out) {
  if (!v.is_object()) return;
  for (const auto& [name, member] : v.as_object()) {
    std::string key = prefix;
    // No separator at the top level, so paths never start with a colon.
    if (!key.empty()) key += ':';
    key += name;
    if (member.is_object()) {
      collect_leaves(member, key, out);
    } else {
      out.emplace_back(key, member);
    }
  }
}

}  // namespace

Leaves leaves_of(const json::Value& doc) {
  Leaves out;
  collect_leaves(doc, "", out);
  return out;
}

std::uint64_t leaf_count(const json::Value& doc) { return leaves_of(doc).size(); }

VaultModel VaultModel::of(const VaultManifest& manifest) {
  VaultModel m;
  for (const User& u : manifest.users) m.users.emplace_back(u.username, u.role);
  for (const ProjectMeta& p : manifest.projects) {
    ProjectModel pm{p.name, {}};
    for (const EnvironmentMeta& e : p.environments) {
      // The document stays null because a manifest carries only the count.
      pm.environments.push_back({e.name, e.property_count, json::Value()});
    }
    m.projects.push_back(std::move(pm));
  }
  m.vault_key = manifest.vault_key;
  return m;
}

// Linear search where the first match wins, so a later project with the same name is never
// returned.
ProjectModel* VaultModel::project(std::string_view name) {
  for (ProjectModel& p : projects) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

EnvironmentModel* VaultModel::environment(std::string_view project_name,
                                          std::string_view environment_name) {
  ProjectModel* p = project(project_name);
  if (p == nullptr) return nullptr;
  for (EnvironmentModel& e : p->environments) {
    if (e.name == environment_name) return &e;
  }
  return nullptr;
}

bool VaultModel::has_user(std::string_view name) const {
  return std::any_of(users.begin(), users.end(), [&](const auto& u) { return u.first == name; });
}

bool VaultModel::put_document(std::string_view project_name, std::string_view environment_name,
                              json::Value doc, bool create) {
  // The count is taken before `doc` is moved into the model, since the moved-from value can no
  // longer be read.
  const std::uint64_t count = leaf_count(doc);
  // An existing environment is replaced whatever `create` says; `create` only decides whether a
  // missing one may be added.
  if (EnvironmentModel* e = environment(project_name, environment_name)) {
    e->property_count = count;
    e->doc = std::move(doc);
    return true;
  }
  if (!create) return false;
  EnvironmentModel added{std::string(environment_name), count, std::move(doc)};
  if (ProjectModel* p = project(project_name)) {
    p->environments.push_back(std::move(added));
  } else {
    projects.push_back({std::string(project_name), {std::move(added)}});
  }
  return true;
}

void VaultModel::remove_environment(std::string_view project_name,
                                    std::string_view environment_name) {
  ProjectModel* p = project(project_name);
  if (p == nullptr) return;
  std::erase_if(p->environments,
                [&](const EnvironmentModel& e) { return e.name == environment_name; });
  // A project left with no environments is dropped; this erase removes every project of that name,
  // and `p` is not used afterwards.
  if (p->environments.empty()) {
    std::erase_if(projects, [&](const ProjectModel& v) { return v.name == project_name; });
  }
}

void VaultModel::remove_user(std::string_view name) {
  std::erase_if(users, [&](const auto& u) { return u.first == name; });
}

std::string VaultModel::projects_line() const {
  std::string out;
  for (const ProjectModel& p : projects) {
    out += p.name + "[";
    for (const EnvironmentModel& e : p.environments) {
      // The trailing comma and space are kept so the text matches the free projects_line byte for
      // byte.
      out += e.name + "=" + std::to_string(e.property_count) + ",";
    }
    out += "] ";
  }
  return out;
}

std::string VaultModel::users_line() const {
  std::string out;
  // role_json_text gives the role as the reply spells it, so this line can equal users_line of a
  // list_users reply.
  for (const auto& [name, role] : users)
    out += name + "/" + std::string(role_json_text(role)) + " ";
  return out;
}

std::string VaultModel::summary() const {
  return "users: " + users_line() + "projects: " + projects_line() + "key: " + vault_key;
}

// Builds the same layout as the member version from a reply's list, reading name, environments and
// property_count from each entry.
std::string projects_line(const json::Value& list) {
  std::string out;
  for (const json::Value& p : list.as_array()) {
    out += p.find("name")->as_string() + "[";
    for (const json::Value& e : p.find("environments")->as_array()) {
      out += e.find("name")->as_string() + "=" +
             std::to_string(e.find("property_count")->as_unsigned()) + ",";
    }
    out += "] ";
  }
  return out;
}

std::string users_line(const json::Value& list) {
  std::string out;
  for (const json::Value& u : list.as_array()) {
    out += u.find("username")->as_string() + "/" + u.find("role")->as_string() + " ";
  }
  return out;
}

// Each rng() call advances the generator, so one seed always yields the same document. Example:
// with max_members 8, rng() % 8 gives 0..7 and so 1..8 draws, but keys can repeat and leave fewer
// members. max_members and key_space must be positive because each is used as a modulus.
json::Value random_document(std::mt19937_64& rng, const DocumentShape& shape) {
  json::Object doc;
  const int members = 1 + static_cast<int>(rng() % static_cast<unsigned>(shape.max_members));
  for (int i = 0; i < members; ++i) {
    doc["k" + std::to_string(rng() % static_cast<unsigned>(shape.key_space))] =
        json::Value(rng() % 1000);
  }
  if (rng() % 2) {
    json::Object db;
    db["host"] = json::Value("db" + std::to_string(rng() % 10) + ".internal");
    db["port"] = json::Value(5400 + rng() % 100);
    doc["db"] = json::Value(std::move(db));
  }
  if (rng() % 3 == 0) {
    doc["tags"] = json::Value(json::Array{json::Value("a"), json::Value(rng() % 9)});
  }
  // The check on large_one_in > 0 comes first and short-circuits, so 0 never reaches the modulus
  // and never adds a blob.
  if (shape.large_one_in > 0 && rng() % static_cast<unsigned>(shape.large_one_in) == 0) {
    // The blob holds 20000 to 39999 'x' characters.
    doc["blob"] = json::Value(std::string(20000 + rng() % 20000, 'x'));
  }
  return json::Value(std::move(doc));
}

}  // namespace tarnwick::reliability
