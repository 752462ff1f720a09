#pragma once

// The vault as the reliability runs expect a session to see it, and the documents they store: one
// model and one generator for the crash loop (which reads the model back from manifests) and the
// load run (which also keeps every document's content). Single-threaded test use only.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "vault/records.h"

namespace tarnwick::reliability {

// The leaves of a document under their key paths (":" between levels), as the flattened form has
// them; arrays are leaves.
using Leaves = std::vector<std::pair<std::string, json::Value>>;
Leaves leaves_of(const json::Value& doc);
std::uint64_t leaf_count(const json::Value& doc);

struct EnvironmentModel {
  std::string name;
  std::uint64_t property_count = 0;
  json::Value doc;  // null when only the manifest's count is known
};

struct ProjectModel {
  std::string name;
  std::vector<EnvironmentModel> environments;
};

struct VaultModel {
  std::vector<std::pair<std::string, Role>> users;  // in manifest order
  std::vector<ProjectModel> projects;               // in manifest order
  std::string vault_key;

  // Users, projects, counts and vault key of a manifest (no document content).
  static VaultModel of(const VaultManifest& manifest);

  ProjectModel* project(std::string_view name);
  EnvironmentModel* environment(std::string_view project, std::string_view environment);
  bool has_user(std::string_view name) const;

  // Gives the environment `doc` and its count. A missing environment (and its project) is added at
  // the end when `create`; otherwise nothing changes and the answer is false.
  bool put_document(std::string_view project, std::string_view environment, json::Value doc,
                    bool create = true);
  // The environment goes, and its project with its last environment.
  void remove_environment(std::string_view project, std::string_view environment);
  void remove_user(std::string_view name);

  // "Alpha[dev=3,prod=1,] Beta[qa=2,] ": projects with their counts, in order.
  std::string projects_line() const;
  // "alice/admin bob/viewer ": users with their roles, in order.
  std::string users_line() const;
  // One line that two models share exactly when users, projects, counts and key are the same.
  std::string summary() const;
};

// The same lines from a reply's project list (get_session, rename_project, delete_environment)
// and user list (list_users).
std::string projects_line(const json::Value& list);
std::string users_line(const json::Value& list);

// What random_document makes: 1..max_members members named k0..k<key_space - 1> with small
// integers, now and then a "db" group (host, port) and a "tags" array, and one document in
// `large_one_in` (never when 0) with a "blob" of 20-40 kB.
struct DocumentShape {
  int max_members = 8;
  int key_space = 20;
  int large_one_in = 0;
};
json::Value random_document(std::mt19937_64& rng, const DocumentShape& shape = {});

}  // namespace tarnwick::reliability
