/*
 * Tests searching stored configuration documents by flattened key path. The fixture stores three
 * documents as the admin, and each test runs search_configs and compares hits as
 * "project/environment/key" strings. Hits come out in manifest order of projects and environments.
 * The tests cover case-insensitive matching on keys only, role visibility, skipping documents that
 * cannot be loaded, and how many key derivations a search costs in vault-key mode and in legacy
 * per-user mode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "json/reader.h"
#include "support/search_oracle.h"
#include "vault/support/temp_vault.h"
#include "vault/vault_store.h"

namespace tarnwick {
namespace {

using testing::DerivationCounter;
using testing::search_configs;
using testing::TempVault;

// Calls value() on the parse result, so test texts must be valid JSON.
json::Value doc(std::string_view text) { return json::parse(text).value(); }

// "project/environment/key" of each hit, in the order found.
std::vector<std::string> found(const std::vector<SearchHit>& hits) {
  std::vector<std::string> out;
  for (const auto& hit : hits) out.push_back(hit.project + "/" + hit.environment + "/" + hit.key);
  return out;
}

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nested objects flatten to paths joined by ':' such as database:Host. The value "HOST" of
    // plain checks that values are not matched.
    put("Shop", "dev", R"({"database":{"Host":"db-host","port":1},"Host":"h","plain":"HOST"})");
    put("Shop", "production", R"({"database":{"host":"prod"}})");
    put("Billing", "UAT", R"({"Éclair":{"x":1},"top":[1,2]})");
  }
  void put(std::string_view project, std::string_view environment, std::string_view document) {
    ASSERT_TRUE(
        vault.store.store_config(project, environment, doc(document), vault.manifest, "admin-pass")
            .has_value());
  }
  // An empty passphrase is passed, and the vault-key tests succeed with it. EXPECT_OK records a
  // failure but still lets the test go on with no hits.
  std::vector<std::string> search(std::string_view query, std::string_view user = "admin") {
    auto hits = search_configs(vault.store, query, user, "", vault.manifest);
    EXPECT_OK(hits);
    return hits ? found(*hits) : std::vector<std::string>{};
  }
  TempVault vault;
};

TEST_F(Search, KeyPathsContainingTheQueryInAnyCaseAreFoundInManifestOrder) {
  struct Case {
    const char* name;
    const char* query;
    std::vector<std::string> hits;
  };
  // Arrays are not split: "top" is one key holding [1,2]. That is why the colon query leaves it
  // out and the empty query counts seven keys.
  const Case cases[] = {
      {"case is ignored and the stored case kept",
       "HOST",
       {"Shop/dev/Host", "Shop/dev/database:Host", "Shop/production/database:host"}},
      {"the colon finds every nested key",
       ":",
       {"Shop/dev/database:Host", "Shop/dev/database:port", "Shop/production/database:host",
        "Billing/UAT/Éclair:x"}},
      {"a contiguous run only", "dbhost", {}},
      {"across a segment boundary",
       "e:h",
       {"Shop/dev/database:Host", "Shop/production/database:host"}},
      {"values are never searched", "db-host", {}},
      {"non-ASCII letters match across case", "ÉCL", {"Billing/UAT/Éclair:x"}},
      {"the empty query finds every key",
       "",
       {"Shop/dev/Host", "Shop/dev/database:Host", "Shop/dev/database:port", "Shop/dev/plain",
        "Shop/production/database:host", "Billing/UAT/top", "Billing/UAT/Éclair:x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto hits = search(c.query);
    // Within one document the map's order is unspecified: documents in order, keys sorted.
    auto sorted_within_documents = [](std::vector<std::string> v) {
      const auto doc_of = [](const std::string& s) { return s.substr(0, s.rfind('/')); };
      for (auto first = v.begin(); first != v.end();) {
        auto last = std::find_if(first, v.end(),
                                 [&](const std::string& s) { return doc_of(s) != doc_of(*first); });
        std::sort(first, last);
        first = last;
      }
      return v;
    };
    EXPECT_EQ(sorted_within_documents(hits), sorted_within_documents(c.hits));
  }
}

TEST_F(Search, HitsCarryTheManifestNamesAndACopyOfTheValue) {
  // The hit takes the project name from the manifest, not from the stored entry.
  vault.manifest.projects[0].name = "SHOP";  // stored entries still say Shop
  auto hits = search_configs(vault.store, "port", "admin", "", vault.manifest);
  ASSERT_TRUE(hits.has_value());
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0], (SearchHit{"SHOP", "dev", "database:port", json::Value(1)}));
  auto arrays = search_configs(vault.store, "top", "admin", "", vault.manifest).value();
  ASSERT_EQ(arrays.size(), 1u);
  EXPECT_EQ(arrays[0].value, doc("[1,2]"));
}

// Stored text written elsewhere may list its flattened keys out of order, repeat one or escape one:
// the hits still come as the loaded entry holds them, sorted, with the last of a repeated key.
TEST_F(Search, StoredFlattenedKeysOutOfOrderGiveTheLoadedEntrysHits) {
  // kb appears twice and the last value, 3, wins. The escaped key and its value 4 become the hit
  // for ka. "other" has no k and gives no hit.
  const std::string text =
      R"({"project":"Shop","environment":"dev","data":{},"flattened":{"kb":1,"ka":[2],"kb":3,)"
      R"("k\u0061":4,"other":5},"stored_at":"2026-03-01T09:00:00Z",)"
      R"("updated_at":"2026-03-01T09:00:00Z"})";
  // Places the raw text as the Shop/dev document under the manifest's vault key.
  ASSERT_TRUE(
      vault.store
          .write_config_file("Shop", "dev", text, vault.manifest.vault_key, "admin", "admin-pass")
          .has_value());
  auto hits = search_configs(vault.store, "K", "admin", "", vault.manifest);
  ASSERT_TRUE(hits.has_value());
  const std::vector<SearchHit> expected{{"Shop", "dev", "ka", json::Value(4)},
                                        {"Shop", "dev", "kb", json::Value(3)}};
  EXPECT_EQ(*hits, expected);
}

TEST_F(Search, ADeveloperSeesOnlyDevelopmentDevAndUat) {
  // "dev" is both a member name and an environment name here. The production document gives no
  // hits to a Developer, while UAT matches in any case.
  testing::add_member(vault.manifest, "dev", Role::Developer, "d");
  EXPECT_EQ(search("database", "dev"),
            (std::vector<std::string>{"Shop/dev/database:Host", "Shop/dev/database:port"}));
  EXPECT_EQ(search("x", "dev"), (std::vector<std::string>{"Billing/UAT/Éclair:x"}));
}

TEST_F(Search, DocumentsThatCannotBeLoadedArePassedOverInSilence) {
  // Three documents cannot be loaded: a damaged file, a project whose name has a slash, and an
  // environment that was never stored. The search still succeeds, and only production is left to
  // match "host".
  testing::write_file(vault.vault_path("configs/shop/dev/config.enc"), "damaged");
  ProjectMeta bad;
  bad.name = "a/b";
  bad.environments.push_back(EnvironmentMeta{"dev", 0, {}, {}});
  vault.manifest.projects.insert(vault.manifest.projects.begin(), bad);
  vault.manifest.projects[1].environments.push_back(EnvironmentMeta{"never-stored", 0, {}, {}});
  EXPECT_EQ(search("host"), (std::vector<std::string>{"Shop/production/database:host"}));
}

TEST_F(Search, VaultKeyModeDerivesNoKey) {
  const DerivationCounter derivations;
  EXPECT_EQ(search("").size(), 7u);
  EXPECT_EQ(derivations.count(), 0u);
}

TEST_F(Search, TheUserIsNamedExactly) {
  // "Admin" differs from the stored "admin" only in case, and the user is still not found.
  auto hits = search_configs(vault.store, "", "Admin", "", vault.manifest);
  ASSERT_FALSE(hits.has_value());
  EXPECT_EQ(hits.error().display_text(), "User not found: Admin");
}

TEST(SearchLegacy, AnEnvironmentWithoutTheUsersCopyContributesNothing) {
  TempVault vault;
  // In legacy mode each user keeps a copy of their own, so the default admin's dev document is no
  // use to bob.
  vault.make_legacy();
  ASSERT_TRUE(vault.store.store_config("p", "dev", doc(R"({"k":1})"), vault.manifest, "admin-pass")
                  .has_value());
  testing::add_member(vault.manifest, "bob", Role::Admin, "bob-pass");
  ASSERT_TRUE(vault.store.store_config("p", "uat", doc(R"({"k":2})"), vault.manifest, "bob-pass")
                  .has_value());
  const DerivationCounter derivations;
  auto hits = search_configs(vault.store, "k", "bob", "bob-pass", vault.manifest);
  ASSERT_TRUE(hits.has_value());
  EXPECT_EQ(found(*hits), (std::vector<std::string>{"p/uat/k"}));
  EXPECT_EQ(derivations.count(), 1u);  // one per copy read, none for the missing one
}

}  // namespace
}  // namespace tarnwick
