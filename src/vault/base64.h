#pragma once

// Strict Base64 (RFC 4648 section 4, standard alphabet, "=" padding, no line breaks). Decoding
// takes only the exact text that base64_encode writes, so every vault file has one spelling. Pure
// functions, any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Nothing when the text is not canonical: a character outside the alphabet (blanks and line breaks
// included, "-" and "_" too), a missing, extra or misplaced "=", or non-zero bits beyond the data.
// "" decodes to no bytes.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace tarnwick
