// Writes a vault whose manifest lists many projects and environments without their documents, for
// measuring screens that show only the session's project list (the dashboard): writing thousands
// of documents through store_config would cost a key derivation each.
//
//   tarnwick_wide_vault DIR USERNAME PASSPHRASE PROJECTS ENVIRONMENTS_PER_PROJECT
//
// Project i is "project-i", its environments "development", "dev", "uat", "staging",
// "production", then "env-5", "env-6", ...; each lists i + k properties.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "vault/clock.h"
#include "vault/records.h"
#include "vault/vault_store.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s DIR USERNAME PASSPHRASE PROJECTS ENVIRONMENTS\n", argv[0]);
    return 2;
  }
  tarnwick::VaultStore store(argv[1]);
  auto manifest = store.create_vault(argv[2], argv[3]);
  if (!manifest) {
    std::fprintf(stderr, "%s\n", manifest.error().display_text().c_str());
    return 1;
  }
  const int projects = std::atoi(argv[4]);
  const int environments = std::atoi(argv[5]);
  const char* named[] = {"development", "dev", "uat", "staging", "production"};
  for (int p = 0; p < projects; ++p) {
    tarnwick::ProjectMeta project;
    project.name = "project-" + std::to_string(p);
    project.created_at = tarnwick::now();
    for (int e = 0; e < environments; ++e) {
      tarnwick::EnvironmentMeta environment;
      environment.name = e < 5 ? std::string(named[e]) : "env-" + std::to_string(e);
      environment.property_count = static_cast<std::uint64_t>(p + e);
      environment.stored_at = project.created_at;
      environment.updated_at = project.created_at;
      project.environments.push_back(std::move(environment));
    }
    manifest->projects.push_back(std::move(project));
  }
  if (auto saved = store.save_manifest(*manifest, argv[3]); !saved) {
    std::fprintf(stderr, "%s\n", saved.error().display_text().c_str());
    return 1;
  }
  return 0;
}
