// The compact reply texts: member order, every member written, escapes, numbers and instants.

#include "vault/replies.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Builds a UtcInstant from whole seconds and nanoseconds; nanoseconds default to 0, so at(kBase +
// 2) is a whole-second instant whose text carries no fraction.
constexpr UtcInstant at(std::int64_t seconds, std::uint32_t nanos = 0) { return {seconds, nanos}; }
// 2026-03-01T09:15:00Z
constexpr std::int64_t kBase = 1772356500;

// An Admin created 250'000'000 ns past kBase, which kUserText shows as ".250". Both assignment
// lists are empty, so the expected text ends with two empty arrays rather than leaving those
// members out.
User sample_user() {
  return User{"0b7e9c4a-1f2d-4c3b-9a8e-7d6c5b4a3f21",
              "alice",
              Role::Admin,
              at(kBase, 250'000'000),
              "AAAAAAAAAAAAAAAAAAAAAAAA",
              {},
              {}};
}

// The three instants carry 250'000 ns, 250 ns and none. Together with the user's 250'000'000 ns,
// they test each width of fraction the instant text can take.
ProjectMeta sample_project() {
  return ProjectMeta{
      "Shop", {EnvironmentMeta{"Prod", 2, at(kBase, 250'000), at(kBase + 1, 250)}}, at(kBase + 2)};
}

// Members appear in this fixed order, and the role is spelled in lower case. The fraction of
// 250'000'000 ns is written as three digits.
const char* const kUserText =
    R"({"id":"0b7e9c4a-1f2d-4c3b-9a8e-7d6c5b4a3f21","username":"alice","role":"admin",)"
    R"("created_at":"2026-03-01T09:15:00.250Z","passphrase_fingerprint":"AAAAAAAAAAAAAAAAAAAAAAAA",)"
    R"("assigned_projects":[],"assigned_environments":[]})";

// The expected texts write fractions in whole groups of three digits: 250'000 ns becomes ".000250"
// and 250 ns becomes ".000000250". A zero fraction is dropped entirely, as in the created_at of
// "...09:15:02Z".
const char* const kProjectText =
    R"({"name":"Shop","environments":[{"name":"Prod","property_count":2,)"
    R"("stored_at":"2026-03-01T09:15:00.000250Z","updated_at":"2026-03-01T09:15:01.000000250Z"}],)"
    R"("created_at":"2026-03-01T09:15:02Z"})";

// The session body embeds the user and project texts unchanged. An empty project list is still
// written as "projects":[].
TEST(Replies, SessionInfoAndUserRecords) {
  EXPECT_EQ(session_info_body(SessionInfo{sample_user(), {sample_project()}}),
            std::string(R"({"user":)") + kUserText + R"(,"projects":[)" + kProjectText + "]}");
  EXPECT_EQ(session_info_body(SessionInfo{sample_user(), {}}),
            std::string(R"({"user":)") + kUserText + R"(,"projects":[]})");
  EXPECT_EQ(user_body(sample_user()), kUserText);

  // The second user differs only in role and one assigned project. The list is then searched for
  // those fragments instead of being compared whole.
  User viewer = sample_user();
  viewer.role = Role::Developer;
  viewer.assigned_projects = {"a"};
  // An empty user list still yields a "users" member holding an empty array.
  EXPECT_EQ(user_list_body(UserList{}), R"({"users":[]})");
  const std::string listed = user_list_body(UserList{{sample_user(), viewer}});
  EXPECT_NE(listed.find(R"("role":"developer")"), std::string::npos);
  EXPECT_NE(listed.find(R"("assigned_projects":["a"],"assigned_environments":[]})"),
            std::string::npos);
}

TEST(Replies, ProjectLists) {
  // An empty project list is written as a bare empty array, not as an empty text or null.
  EXPECT_EQ(project_list_body({}), "[]");
  EXPECT_EQ(project_list_body({sample_project()}), std::string("[") + kProjectText + "]");
  // A project with no environments keeps its "environments":[] member.
  ProjectMeta bare{"Empty", {}, at(kBase)};
  EXPECT_EQ(project_list_body({bare}),
            R"([{"name":"Empty","environments":[],"created_at":"2026-03-01T09:15:00Z"}])");
}

TEST(Replies, ConfigViewWritesDataSortedAndTheTimeAsGiven) {
  // Keys are inserted as "b" before "a" but expected as "a" before "b", so data and flattened are
  // written in key order. updated_at is a plain string and comes out exactly as given, "+00:00"
  // included.
  json::Object data;
  data["b"] = json::Value(1);
  // A negative integer, a fraction and null test each kind of number writing as well as null.
  data["a"] = json::Value(json::Array{json::Value(-2), json::Value(2.5), json::Value(nullptr)});
  FlattenedMap flattened;
  flattened["b"] = json::Value(1);
  flattened["a"] = data["a"];
  ConfigView view{"Shop", "Prod", json::Value(data), flattened, 2, "2026-03-01T09:15:00.250+00:00"};
  EXPECT_EQ(config_view_body(view),
            R"({"project":"Shop","environment":"Prod","data":{"a":[-2,2.5,null],"b":1},)"
            R"("flattened":{"a":[-2,2.5,null],"b":1},"property_count":2,)"
            R"("updated_at":"2026-03-01T09:15:00.250+00:00"})");

  // Data that is a string rather than an object is written as a JSON string. An empty flattened
  // map is written as {}.
  ConfigView scalar{"p", "e", json::Value(std::string("text")), {}, 0, "t"};
  EXPECT_EQ(config_view_body(scalar),
            R"({"project":"p","environment":"e","data":"text","flattened":{},"property_count":0,)"
            R"("updated_at":"t"})");
}

TEST(Replies, StoreResultCounts) {
  EXPECT_EQ(store_result_body(StoreResult{"Shop", "Prod", 0}),
            R"({"project":"Shop","environment":"Prod","property_count":0})");
  // 18446744073709551615 is the largest std::uint64_t value, and the reply must carry it digit for
  // digit.
  EXPECT_EQ(store_result_body(StoreResult{"p", "e", 18446744073709551615ull}),
            R"({"project":"p","environment":"e","property_count":18446744073709551615})");
}

TEST(Replies, TextsAreEscapedAndUtf8StaysRaw) {
  std::vector<SearchHit> hits{
      SearchHit{"Проект", "café", "a\"b\\c\nd:\x01/e", json::Value(std::string("\t\x1f"))},
      SearchHit{"p", "e", "k",
                json::Value(
                    json::Object{{"z", json::Value(true)}, {"y", json::Value(std::uint64_t{7})}})},
  };
  EXPECT_EQ(
      search_hits_body(hits),
      "[{\"project\":\"Проект\",\"environment\":\"café\","
      "\"key\":\"a\\\"b\\\\c\\nd:\\u0001/e\",\"value\":\"\\t\\u001f\"},"
      "{\"project\":\"p\",\"environment\":\"e\",\"key\":\"k\",\"value\":{\"y\":7,\"z\":true}}]");
  // With no hits the body is an empty array.
  EXPECT_EQ(search_hits_body({}), "[]");
}

}  // namespace
}  // namespace tarnwick
