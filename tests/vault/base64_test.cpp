/*
 * Checks the three base64 decoders, allocating, into a buffer in place, and portable, against a
 * plain reference decoder on random, mutated and fixed texts. Each decoder must accept exactly the
 * canonical texts the reference accepts and give the same bytes. encode/decode round trips over
 * every byte value and length, and a table of near-miss texts, cover the encoder and the refusals.
 */
#include "vault/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace tarnwick {
namespace {

std::string text_of(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A plain decoder to hold the fast one to: each character looked up in the alphabet, and the text
// taken only if encoding its bytes gives the text back (which is what canonical means).
std::optional<std::string> reference_decode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t end = text.size();
  while (end > 0 && text.size() - end < 2 && text[end - 1] == '=') --end;
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const std::size_t v = alphabet.find(text[i]);
    if (v == std::string::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    // Each full byte is taken from the top of the pending bits. For "Zh==", Z is 25 and h is 33,
    // giving 1633 over 12 bits; the byte is 1633 >> 4 = 102 ('f'), and 4 nonzero bits are left
    // over.
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  // Canonical check by re-encoding: "f" encodes as "Zg==", which differs from "Zh==", so leftover
  // bits, missing or extra padding and stray characters are all refused here.
  if (base64_encode(bytes) != text) return std::nullopt;
  return bytes;
}

// Every decoding form of one text: allocating, into a buffer, in place, and the portable path.
void expect_like_reference(const std::string& text) {
  const std::optional<std::string> expected = reference_decode(text);
  const auto decoded = base64_decode(text);
  ASSERT_EQ(decoded.has_value(), expected.has_value());
  if (expected) {
    ASSERT_EQ(text_of(*decoded), *expected);
  }

  // In-place decoding writes its bytes over the text it is still reading; the output is never
  // longer than the input.
  std::string in_place = text;
  const auto in_place_size =
      base64_decode_into(in_place, reinterpret_cast<std::uint8_t*>(in_place.data()));
  // One byte is added so the buffer is never empty, even for an empty text.
  std::vector<std::uint8_t> buffer(text.size() / 4 * 3 + 1);
  const auto portable_size = base64_decode_into_portable(text, buffer.data());
  ASSERT_EQ(in_place_size.has_value(), expected.has_value());
  ASSERT_EQ(portable_size.has_value(), expected.has_value());
  if (!expected) return;
  ASSERT_EQ(in_place.substr(0, *in_place_size), *expected);
  ASSERT_EQ(
      std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*portable_size)),
      *expected);
}

TEST(Base64, EveryFormDecodesRandomBytesLikeTheReference) {
  // A fixed seed makes every length's input the same on each run, so a failure can be reproduced.
  std::mt19937 random(20261216);
  for (std::size_t len = 0; len < 300; ++len) {
    std::string raw(len, '\0');
    for (auto& c : raw) c = static_cast<char>(random());
    SCOPED_TRACE(len);
    expect_like_reference(base64_encode(raw));
  }
}

TEST(Base64, EveryByteAtEveryPositionIsTakenOrRefusedLikeTheReference) {
  // Lengths around the vector path's 32-character rounds, with each kind of last group.
  std::mt19937 random(7);
  // 24 and 48 bytes encode to exactly 32 and 64 characters. 23, 26, 47 and 50 end in one '=', and
  // 1, 25 and 49 end in two, so every last-group form falls next to a 32-character round.
  for (const std::size_t len : {1, 2, 3, 23, 24, 25, 26, 47, 48, 49, 50, 72, 97}) {
    std::string raw(len, '\0');
    for (auto& c : raw) c = static_cast<char>(random());
    const std::string text = base64_encode(raw);
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string changed = text;
        changed[pos] = static_cast<char>(byte);
        SCOPED_TRACE(testing::Message()
                     << "length " << len << ", position " << pos << ", byte " << byte);
        expect_like_reference(changed);
        // Stops at the first fatal failure instead of reporting every one of the byte, position
        // and length combinations after it.
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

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
  // Each length takes the tail of the 0..255 sequence, so the full length covers every byte value
  // once.
  for (std::size_t len = 0; len <= all.size(); len += 1) {
    const std::string raw = all.substr(all.size() - len);
    const std::string text = base64_encode(raw);
    // Four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters.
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
