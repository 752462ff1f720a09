#pragma once

// The search read the slow way, every hit's value built as a tree: the reference that the search's
// reply, written from stored texts, is checked against. Test use only.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "vault/errors.h"
#include "vault/records.h"
#include "vault/vault_store.h"

namespace tarnwick::testing {

// Takes one match: the names as the manifest stores them, the key path as the flattened form
// stores it, and its value read from the entry, which the receiver may take over.
using SearchHitReceiver =
    std::function<void(const std::string& project, const std::string& environment,
                       const std::string& key, json::Value& value)>;

// The matches of VaultStore::write_search_hits in the same order, each handed to `receive`.
Result<void> for_each_search_hit(const VaultStore& store, std::string_view query,
                                 std::string_view username, std::string_view passphrase,
                                 const VaultManifest& manifest, const SearchHitReceiver& receive);

// The same matches collected.
Result<std::vector<SearchHit>> search_configs(const VaultStore& store, std::string_view query,
                                              std::string_view username,
                                              std::string_view passphrase,
                                              const VaultManifest& manifest);

}  // namespace tarnwick::testing
