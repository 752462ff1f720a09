// The search reply written one hit at a time (SearchHitsWriter, which search_hits_body uses)
// against the same hits written member by member through the general JSON writer, kept here as the
// reference.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "vault/replies.h"

namespace tarnwick {
namespace {

std::string through_general_writer(const std::vector<SearchHit>& hits) {
  json::Writer out;
  out.begin_array();
  for (const SearchHit& hit : hits) {
    out.begin_object();
    out.key("project").string(hit.project);
    out.key("environment").string(hit.environment);
    out.key("key").string(hit.key);
    out.key("value").value(hit.value);
    out.end_object();
  }
  out.end_array();
  return out.take();
}

TEST(SearchHitsWriter, EqualsTheGeneralWriterAsTheNamesChange) {
  const json::Value nested(
      json::Object{{"b", json::Value(json::Array{json::Value(1.5)})}, {"a", json::Value("x\"y")}});
  // The names change in one part only, change back, and carry escapes, so every hit tests whether
  // the names written before its key are its own.
  const std::vector<SearchHit> hits{
      {"Shop", "dev", "db:host", json::Value("localhost")},
      {"Shop", "dev", "db:port", json::Value(5432)},
      {"Shop", "prod", "db:host", nested},
      {"Sh\"op", "prod", "k", json::Value()},
      {"Shop", "dev", "tab\there", json::Value(-3)},
      {"Shop", "dev\\", "", json::Value(true)},
  };
  EXPECT_EQ(search_hits_body(hits), through_general_writer(hits));

  SearchHitsWriter writer;
  EXPECT_EQ(writer.take(), "[]");
  writer.add("p", "e", "k", json::Value(1));
  EXPECT_EQ(writer.take(), R"([{"project":"p","environment":"e","key":"k","value":1}])");
  // A key with nothing to escape, written in one go, reads the same as through add.
  writer.add("p", "e", "db:host", json::Value("h"));
  writer.add_text("p", "e", "tab\there", "[1,2]");
  writer.add_plain_key_text("q", "e", "db:port", "5432");
  writer.add_plain_key_text("q", "e", "", "{}");
  EXPECT_EQ(writer.hits(), 4u);
  EXPECT_EQ(writer.take(), R"([{"project":"p","environment":"e","key":"db:host","value":"h"},)"
                           R"({"project":"p","environment":"e","key":"tab\there","value":[1,2]},)"
                           R"({"project":"q","environment":"e","key":"db:port","value":5432},)"
                           R"({"project":"q","environment":"e","key":"","value":{}}])");
  // Texts of every length the one-go copy handles differently, and the framing a search reserves
  // for each hit.
  SearchHitsWriter general;
  std::size_t texts = 0;
  for (std::size_t n = 0; n <= 70; ++n) {
    const std::string project(n % 45 + 1, 'p');
    const std::string key(n, 'k');
    const std::string value = "\"" + std::string(70 - n, 'v') + "\"";
    writer.add_plain_key_text(project, "env", key, value);
    general.add_text(project, "env", key, value);
    texts += project.size() + 3 + key.size() + value.size();
  }
  const std::string one_go = writer.take();
  EXPECT_EQ(one_go, general.take());
  EXPECT_EQ(one_go.size(), 71 * SearchHitsWriter::kHitFraming + texts + 1);
  // After take the writer starts over, the names included.
  writer.add("q", "e", "k", json::Value(2));
  EXPECT_EQ(writer.take(), R"([{"project":"q","environment":"e","key":"k","value":2}])");
}

}  // namespace
}  // namespace tarnwick
