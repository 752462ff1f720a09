// Names put in byte order by the window sort the reader and the reply writer share, checked against
// a plain comparison sort of the same names: long shared beginnings, names that end where a window
// of sixteen bytes ends or just before or after, zero and 0xFF bytes, repeats, thousands at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/name_order.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace tarnwick::json {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> names;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  std::mt19937 random(2812);
  const auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  {
    Case c{"key paths sharing sixteen bytes and more", {}};
    for (int t = 0; t < 40; ++t) {
      for (const char* leaf : {"host", "port", "limit", "ratio", "enabled"}) {
        c.names.push_back("Tenants:tenant-" + std::to_string(1000 + t * 7 % 40) +
                          ":service:" + leaf);
      }
    }
    out.push_back(std::move(c));
  }
  {
    // Enough of them, in no order, for the third window to be read in the order read.
    Case c{"thousands of key paths in no order, most told apart in their third window", {}};
    for (int t = 0; t < 900; ++t) {
      for (int s = 0; s < 2; ++s) {
        for (const char* leaf : {"host", "port", "limit", "ratio"}) {
          c.names.push_back("Tenants:tenant-" + std::to_string(100000 + t) + ":service-" +
                            std::to_string(s) + ":" + leaf);
        }
      }
    }
    std::shuffle(c.names.begin(), c.names.end(), random);
    c.names.push_back(c.names[17]);
    out.push_back(std::move(c));
  }
  {
    Case c{"names ending at, before and after a window's end", {}};
    const std::string base = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 47}) {
      c.names.push_back(base.substr(0, length));
      c.names.push_back(base.substr(0, length) + std::string(1, '\0'));
      c.names.push_back(base.substr(0, length) + "\xff");
    }
    std::shuffle(c.names.begin(), c.names.end(), random);
    out.push_back(std::move(c));
  }
  {
    Case c{"a small alphabet with zero bytes, long and short, repeated", {}};
    const char letters[] = {'a', 'b', '\0', '\xff'};
    for (int i = 0; i < 600; ++i) {
      std::string name(pick(3) == 0 ? 20 + pick(30) : pick(6), 'a');
      for (char& ch : name) ch = letters[pick(4)];
      c.names.push_back(name);
      if (pick(5) == 0) c.names.push_back(name);
    }
    out.push_back(std::move(c));
  }
  {
    Case c{"a few names, the insertion sort's size", {"b", "a", std::string("a\0", 2), "", "ab"}};
    out.push_back(std::move(c));
  }
  return out;
}

TEST(SortNames, OrdersAsAComparisonSortDoes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string_view> views(c.names.begin(), c.names.end());
    std::vector<std::uint32_t> expected(views.size());
    std::iota(expected.begin(), expected.end(), 0u);
    std::stable_sort(expected.begin(), expected.end(),
                     [&views](std::uint32_t a, std::uint32_t b) { return views[a] < views[b]; });
    std::vector<std::uint32_t> order;
    sort_names(views.data(), views.size(), order);
    EXPECT_EQ(order, expected);
  }
}

// The reader keeps an object's members in name order and of a repeated name the last value, for
// objects written in any order.
TEST(SortNames, TheReaderKeepsMembersInNameOrderAndTheLastOfARepeat) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::map<std::string, int> expected;
    std::string text = "{";
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      if (i > 0) text += ',';
      append_string(text, c.names[i]);
      text += ':' + std::to_string(i);
      expected[c.names[i]] = static_cast<int>(i);
    }
    text += '}';
    auto value = parse(text);
    ASSERT_TRUE(value) << value.error().to_string();
    const Object& object = value->as_object();
    ASSERT_EQ(object.size(), expected.size());
    auto want = expected.begin();
    for (const auto& [name, member] : object) {
      EXPECT_EQ(std::string_view(name), want->first);
      EXPECT_EQ(member.as_unsigned(), static_cast<std::uint64_t>(want->second));
      ++want;
    }
  }
}

}  // namespace
}  // namespace tarnwick::json
