#include "vault/base64.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

std::string text_of(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

TEST(Base64, Rfc4648VectorsBothWays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [raw, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64_encode(raw), text);
    auto back = base64_decode(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(text_of(*back), raw);
  }
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t len = 0; len <= all.size(); len += 1) {
    const std::string raw = all.substr(all.size() - len);
    const std::string text = base64_encode(raw);
    ASSERT_EQ(text.size(), (len + 2) / 3 * 4);
    auto back = base64_decode(text);
    ASSERT_TRUE(back.has_value()) << len;
    ASSERT_EQ(text_of(*back), raw) << len;
  }
}

TEST(Base64, RefusesEverythingButTheCanonicalText) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"trailing line feed", "Zm9v\n"},
      {"trailing CR LF", "Zm9v\r\n"},
      {"line break inside", "Zm9v\nYmFy"},
      {"blank inside", "Zm9v YmFy"},
      {"leading blank", " Zm9v"},
      {"tab", "Zm9\tv"},
      {"url-safe minus", "-m9v"},
      {"url-safe underscore", "_m9v"},
      {"missing padding, one byte", "Zg"},
      {"missing padding, two bytes", "Zm8"},
      {"half padding", "Zg="},
      {"extra padding", "Zm8=="},
      {"padding group alone", "===="},
      {"three =", "Z==="},
      {"padding in the middle", "Zg==Zm9v"},
      {"= then data in last group", "Zm=v"},
      {"non-zero leftover bits after one byte", "Zh=="},
      {"non-zero leftover bits after two bytes", "Zm9="},
      {"length not a multiple of four", "Zm9vY"},
      {"NUL byte", std::string("Zm9\0", 4)},
      {"byte above ASCII", "Zm9\xc3"},
      {"dot", "Zm9."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(base64_decode(c.text).has_value());
  }
}

}  // namespace
}  // namespace tarnwick
