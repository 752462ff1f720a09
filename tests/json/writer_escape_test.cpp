// append_string tests eight bytes at a time and pads a short tail; these cases put every kind of
// byte at every offset of the first blocks, beside filler that needs no escape, and compare with
// the rule applied one byte at a time.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace tarnwick::json {
namespace {

// The escaping rule, one byte at a time.
std::string escaped_one_by_one(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  return out + "\"";
}

std::string appended(const std::string& text) {
  std::string out = "prefix";
  append_string(out, text);
  return out.substr(6);
}

// Bytes that need an escape and their neighbours that do not (the same low bits with the high bit
// set, the values either side of the quote, the backslash and 0x20).
const unsigned char kProbes[] = {'"',  '\\', '\b', '\t', '\n', '\f', '\r', 0x00, 0x01, 0x1f,
                                 0x20, 0x21, 0x23, 0x5b, 0x5d, 0x7f, 0x80, 0x9c, 0xa2, 0xff};

TEST(WriterEscapes, EveryByteKindAtEveryOffset) {
  for (std::size_t length = 1; length <= 25; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const unsigned char probe : kProbes) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(probe);
        SCOPED_TRACE("length " + std::to_string(length) + ", byte " + std::to_string(probe) +
                     " at " + std::to_string(at));
        ASSERT_EQ(appended(text), escaped_one_by_one(text));
      }
    }
  }
}

TEST(WriterEscapes, RunsOfEscapesAndMixedText) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"eight quotes", std::string(8, '"')},
      {"escapes across a block edge", "abcdefg\"\\hijklmn\n"},
      {"control after high bytes", "\xC3\xA9\xD0\x96\xF0\x9F\x98\x80\x01"},
      {"only escapes", std::string("\0\x1f\"\\\b\t\n\f\r", 9)},
      {"escape last of two blocks", std::string(15, 'x') + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = appended(c.text);
    EXPECT_EQ(text, escaped_one_by_one(c.text));
    auto back = parse(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->as_string(), c.text);
  }

  // Random text over the probe bytes and letters, so escapes fall next to each other and next to
  // bytes that look like them.
  std::mt19937 random(20261216);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 40, 'a');
    for (char& ch : text) {
      if (random() % 3 == 0) ch = static_cast<char>(kProbes[random() % sizeof kProbes]);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(appended(text), escaped_one_by_one(text));
  }
}

}  // namespace
}  // namespace tarnwick::json
