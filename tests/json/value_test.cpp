#include "json/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tarnwick::json {
namespace {

TEST(Value, IntegersNormaliseSoEqualNumbersCompareEqual) {
  EXPECT_EQ(Value(5), Value(std::uint64_t{5}));
  EXPECT_EQ(Value(std::int64_t{5}).kind(), Kind::Unsigned);
  EXPECT_EQ(Value(-5).kind(), Kind::Signed);
  EXPECT_NE(Value(1), Value(1.0));  // an integer and a double differ, as in the text
  EXPECT_EQ(Value(-5).as_double(), -5.0);
  EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).as_signed(), 0);
}

TEST(Value, AccessorsOfTheWrongKindAnswerNeutralValues) {
  const Value n(3);
  EXPECT_EQ(n.as_string(), "");
  EXPECT_TRUE(n.as_array().empty());
  EXPECT_TRUE(n.as_object().empty());
  EXPECT_FALSE(n.as_bool());
  EXPECT_EQ(n.find("a"), nullptr);

  Value v(3);
  v.as_object()["k"] = Value("x");
  ASSERT_TRUE(v.is_object());
  ASSERT_NE(v.find("k"), nullptr);
  EXPECT_EQ(v.find("k")->as_string(), "x");
  EXPECT_EQ(v.find("missing"), nullptr);
}

TEST(Value, ObjectsSortByUnsignedBytes) {
  Object o{{"\xC3\xA9", Value(1)}, {"z", Value(2)}, {"A", Value(3)}, {"", Value(4)}};
  std::string order;
  for (const auto& [k, v] : o) order += k + "|";
  EXPECT_EQ(order, "|A|z|\xC3\xA9|");
}

TEST(Value, DepthCountsContainers) {
  EXPECT_EQ(depth(Value("s")), 0u);
  EXPECT_EQ(depth(Value(Array{})), 1u);
  EXPECT_EQ(depth(Value(Object{{"a", Value(Array{Value(1), Value(Array{Value(Object{})})})}})), 4u);
}

}  // namespace
}  // namespace tarnwick::json
