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

// The same decoding into `out`, which holds at least text.size() / 4 * 3 bytes: the number of bytes
// written, or nothing where base64_decode gives nothing (`out` then holds no meaningful bytes).
// `out` may be text.data() itself (decoding in place): bytes are written only over text already
// read.
std::optional<std::size_t> base64_decode_into(std::string_view text, std::uint8_t* out);

// Whether base64_decode_into takes this processor's vector path (32 characters a round with AVX2),
// and the same decoding through the portable path alone, so tests can hold the two to one result.
bool base64_vector_decoding();
std::optional<std::size_t> base64_decode_into_portable(std::string_view text, std::uint8_t* out);

}  // namespace tarnwick
