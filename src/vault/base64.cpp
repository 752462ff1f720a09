#include "vault/base64.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARNWICK_BASE64_AVX2 1
#endif

namespace tarnwick {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = make_decode_table();

// One table per position in a group, each value already shifted to its place in the group's 24
// bits; a refused character sets bit 31, which no alphabet value reaches.
constexpr std::uint32_t kRefusedBit = 0x80000000u;
constexpr std::array<std::uint32_t, 256> make_shifted_table(unsigned shift) {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    table[c] = kDecode[c] == kInvalid ? kRefusedBit : std::uint32_t{kDecode[c]} << shift;
  }
  return table;
}
constexpr auto kDecode0 = make_shifted_table(18);
constexpr auto kDecode1 = make_shifted_table(12);
constexpr auto kDecode2 = make_shifted_table(6);
constexpr auto kDecode3 = make_shifted_table(0);

std::uint8_t value_of(char c) { return kDecode[static_cast<unsigned char>(c)]; }

// Groups of four alphabet characters, none of them "=". Every group's bytes are written after the
// group is read and at or before it, so `out` may be `in` itself. False on a refused character
// (the bytes written are then meaningless).
bool decode_groups_portable(const unsigned char* in, std::size_t groups, std::uint8_t* out) {
  std::uint32_t refused = 0;
  for (std::size_t g = 0; g < groups; ++g, in += 4, out += 3) {
    const std::uint32_t v = kDecode0[in[0]] | kDecode1[in[1]] | kDecode2[in[2]] | kDecode3[in[3]];
    refused |= v;
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
  }
  return (refused & kRefusedBit) == 0;
}

#ifdef TARNWICK_BASE64_AVX2
// 32 characters (eight groups) a round with AVX2: each character is classified by its two nibbles
// (a refused one has a bit in common between its low and high nibble's classes), shifted to its
// 6-bit value by an offset chosen by its high nibble ("/" apart), and the 6-bit values are packed
// into 24 bytes. The same groups as decode_groups_portable, the rounds that fit; returns how many
// groups it took, or nothing on a refused character. The 24 bytes of a round land before its 32
// characters and before the next round's, so `out` may be `in`.
__attribute__((target("avx2"))) std::optional<std::size_t> decode_groups_avx2(
    const unsigned char* in, std::size_t groups, std::uint8_t* out) {
  const __m256i low_classes =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i high_classes =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // Index: the high nibble, except 1 for "/" (0x2F, which shares 2 with "+").
  const __m256i offsets =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8(0x2F);
  const __m256i pairs = _mm256_set1_epi32(0x01400140);  // a << 6 | b, c << 6 | d
  const __m256i quads = _mm256_set1_epi32(0x00011000);  // ab << 12 | cd
  const __m256i bytes_of_lane =
      _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                       9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);

  __m256i refused = _mm256_setzero_si256();
  const std::size_t rounds = groups / 8;
  for (std::size_t r = 0; r < rounds; ++r, in += 32, out += 24) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
    const __m256i low = _mm256_and_si256(text, nibble);
    refused = _mm256_or_si256(refused, _mm256_and_si256(_mm256_shuffle_epi8(low_classes, low),
                                                        _mm256_shuffle_epi8(high_classes, high)));
    const __m256i index = _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), high);
    const __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(offsets, index));
    const __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(values, pairs), quads);
    const __m256i packed =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(merged, bytes_of_lane), lanes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
  }
  if (!_mm256_testz_si256(refused, refused)) return std::nullopt;
  return rounds * 8;
}

bool has_avx2() {
  // The processor's features are read here too, so a decoding during another file's static
  // initialisation sees them.
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}
#endif

std::optional<std::size_t> decode(const char* text, std::size_t size, std::uint8_t* out,
                                  bool vector) {
  if (size % 4 != 0) return std::nullopt;
  if (size == 0) return 0;

  // Only the last group may hold "="; every earlier group must be four alphabet characters.
  const std::size_t full_groups = size / 4 - 1;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  std::size_t done = 0;
#ifdef TARNWICK_BASE64_AVX2
  if (vector) {
    const std::optional<std::size_t> groups = decode_groups_avx2(in, full_groups, out);
    if (!groups) return std::nullopt;
    done = *groups;
  }
#else
  (void)vector;
#endif
  if (!decode_groups_portable(in + done * 4, full_groups - done, out + done * 3)) {
    return std::nullopt;
  }

  const char* p = text + full_groups * 4;
  std::uint8_t* o = out + full_groups * 3;
  const std::uint8_t a = value_of(p[0]);
  const std::uint8_t b = value_of(p[1]);
  if (a == kInvalid || b == kInvalid) return std::nullopt;
  if (p[2] == '=') {
    // One byte of data: "xx==", and the low four bits of the second character lie beyond it.
    if (p[3] != '=' || (b & 0x0F) != 0) return std::nullopt;
    o[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    return full_groups * 3 + 1;
  }
  const std::uint8_t c = value_of(p[2]);
  if (c == kInvalid) return std::nullopt;
  const std::uint32_t v =
      (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6);
  if (p[3] == '=') {
    // Two bytes of data: the low two bits of the third character lie beyond them.
    if ((c & 0x03) != 0) return std::nullopt;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    return full_groups * 3 + 2;
  }
  const std::uint8_t d = value_of(p[3]);
  if (d == kInvalid) return std::nullopt;
  o[0] = static_cast<std::uint8_t>(v >> 16);
  o[1] = static_cast<std::uint8_t>(v >> 8);
  o[2] = static_cast<std::uint8_t>(v | d);
  return full_groups * 3 + 3;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.resize((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  std::size_t o = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = '=';
    out[o++] = '=';
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = '=';
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::size_t> base64_decode_into(std::string_view text, std::uint8_t* out) {
  return decode(text.data(), text.size(), out, base64_vector_decoding());
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  const std::optional<std::size_t> size = base64_decode_into(text, out.data());
  if (!size) return std::nullopt;
  out.resize(*size);
  return out;
}

bool base64_vector_decoding() {
#ifdef TARNWICK_BASE64_AVX2
  return has_avx2();
#else
  return false;
#endif
}

std::optional<std::size_t> base64_decode_into_portable(std::string_view text, std::uint8_t* out) {
  return decode(text.data(), text.size(), out, false);
}

}  // namespace tarnwick
