/*
 * Builds the search results the slow way, as a reference. It walks the same documents and matches
 * as the vault search through for_each_search_document, parses each match's stored value text into
 * a json::Value, and hands the names, key and value to a receiver. search_configs collects them as
 * SearchHit records, in the order the walk yields them.
 */
#include "support/search_oracle.h"

#include <utility>

#include "json/reader.h"
#include "vault/vault_store_internal.h"

namespace tarnwick::testing {

Result<void> for_each_search_hit(const VaultStore& store, std::string_view query,
                                 std::string_view username, std::string_view passphrase,
                                 const VaultManifest& manifest, const SearchHitReceiver& receive) {
  // One key buffer is reused for every match, so the receiver's key reference holds only until it
  // returns; a receiver that keeps the key must copy it.
  std::string key;
  return for_each_search_document(
      store, query, username, passphrase, manifest,
      [&](const ProjectMeta& project, const EnvironmentMeta& environment,
          const std::vector<SearchMatch>& matches) {
        for (const SearchMatch& match : matches) {
          auto value = json::parse(match.value);
          if (!value) continue;  // not reached: the skim accepted it
          key.assign(match.key);
          // The value is passed as a mutable reference so that search_configs can move it into its
          // hit instead of copying a tree.
          receive(project.name, environment.name, key, *value);
        }
      });
}

Result<std::vector<SearchHit>> search_configs(const VaultStore& store, std::string_view query,
                                              std::string_view username,
                                              std::string_view passphrase,
                                              const VaultManifest& manifest) {
  std::vector<SearchHit> hits;
  Result<void> searched =
      for_each_search_hit(store, query, username, passphrase, manifest,
                          [&hits](const std::string& project, const std::string& environment,
                                  const std::string& key, json::Value& value) {
                            hits.push_back(SearchHit{project, environment, key, std::move(value)});
                          });
  // A failed walk gives its error back unchanged and drops any hits already collected.
  if (!searched) return std::unexpected(std::move(searched.error()));
  return hits;
}

}  // namespace tarnwick::testing
