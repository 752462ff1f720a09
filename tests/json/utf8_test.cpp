#include "json/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::json {
namespace {

// The block-at-a-time paths must hand over to the byte checks at the exact byte: a fault is placed
// at every offset of the 32- and 8-byte blocks after a run of ASCII, and a sequence straddles each
// block boundary.
TEST(IsValidUtf8, ChecksEveryByteAfterAsciiRuns) {
  struct Case {
    const char* name;
    std::string tail;
    bool valid;
  };
  const Case cases[] = {
      {"ASCII only", "abc", true},
      {"two bytes", "\xc3\xa5", true},
      {"four bytes", "\xf0\x9f\x94\x91", true},
      {"lone continuation", "\x80", false},
      {"overlong", "\xc0\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"cut short at the end", "\xe2\x80", false},
      {"bad continuation", "\xe2\x28\xa1", false},
  };
  for (const auto& c : cases) {
    for (std::size_t run = 0; run <= 70; ++run) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(run) + " ASCII bytes");
      const std::string text = std::string(run, 'k') + c.tail;
      EXPECT_EQ(is_valid_utf8(text), c.valid);
      // And with more ASCII after it, so the fault is not simply at the end.
      EXPECT_EQ(is_valid_utf8(text + std::string(40, 'q')), c.valid);
    }
  }
}

}  // namespace
}  // namespace tarnwick::json
