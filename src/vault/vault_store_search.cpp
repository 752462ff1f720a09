#include <utility>

#include "vault/text.h"
#include "vault/vault_store.h"
#include "vault/vault_store_internal.h"

namespace tarnwick {
namespace {

// Full Unicode lower case. For ASCII text that is exactly the A-Z mapping (no ASCII letter has a
// longer or context-dependent lower case), so nearly every key is lowered in one pass here and only
// text holding other characters goes through ICU.
void lower_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      out = to_lower_full(text);
      return;
    }
    out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

}  // namespace

Result<void> VaultStore::for_each_search_hit(std::string_view query, std::string_view username,
                                             std::string_view passphrase,
                                             const VaultManifest& manifest,
                                             const SearchHitReceiver& receive) const {
  auto found = find_user_by_name(manifest.users, username);
  if (!found) return std::unexpected(std::move(found.error()));
  const User* user = *found;

  std::string needle;
  lower_into(query, needle);
  // The empty text occurs in every key path, so an empty query needs no key lowered.
  const bool every_key = needle.empty();
  std::string lowered;
  for (const ProjectMeta& project : manifest.projects) {
    for (const EnvironmentMeta& environment : project.environments) {
      if (!can_access_environment(user->role, environment.name)) continue;
      // Any failure to load (no copy for this user, damage, a refused name) passes the document
      // over: a search shows what can be read and reports nothing else.
      auto entry = load_config(project.name, environment.name, username, passphrase, manifest);
      if (!entry) continue;
      for (auto& [key, value] : entry->flattened) {
        if (!every_key) {
          lower_into(key, lowered);
          if (lowered.find(needle) == std::string::npos) continue;
        }
        receive(project.name, environment.name, key, value);
      }
    }
  }
  return {};
}

Result<std::vector<SearchHit>> VaultStore::search_configs(std::string_view query,
                                                          std::string_view username,
                                                          std::string_view passphrase,
                                                          const VaultManifest& manifest) const {
  std::vector<SearchHit> hits;
  Result<void> searched =
      for_each_search_hit(query, username, passphrase, manifest,
                          [&hits](const std::string& project, const std::string& environment,
                                  const std::string& key, json::Value& value) {
                            hits.push_back(SearchHit{project, environment, key, std::move(value)});
                          });
  if (!searched) return std::unexpected(std::move(searched.error()));
  return hits;
}

}  // namespace tarnwick
