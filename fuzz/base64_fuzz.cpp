// Base64 must refuse or accept any text without faulting, and the codec must be a bijection between
// byte strings and canonical texts: every decoded text re-encodes to itself, every encoding decodes
// back to its bytes. The portable decoding path must agree with the one the processor takes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "vault/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto decoded = tarnwick::base64_decode(input);
  if (decoded && tarnwick::base64_encode(*decoded) != input) std::abort();
  std::vector<std::uint8_t> portable(size / 4 * 3);
  const auto portable_size = tarnwick::base64_decode_into_portable(input, portable.data());
  if (portable_size.has_value() != decoded.has_value()) std::abort();
  if (decoded && (portable_size != decoded->size() ||
                  !std::equal(decoded->begin(), decoded->end(), portable.begin()))) {
    std::abort();
  }

  const std::string encoded = tarnwick::base64_encode(input);
  const auto back = tarnwick::base64_decode(encoded);
  if (!back ||
      std::string_view(reinterpret_cast<const char*>(back->data()), back->size()) != input) {
    std::abort();
  }
  return 0;
}
