#pragma once

// Big documents of two shapes, as compact JSON text, for the benchmarks and tests of big inputs.
// Header-only.

#include <cstddef>
#include <string>

namespace tarnwick::bench {

// About `bytes` of compact JSON: sections of 100 members of mixed kinds, the way settings look.
inline std::string settings_document(std::size_t bytes) {
  std::string text = "{";
  for (int s = 0; text.size() < bytes; ++s) {
    if (s > 0) text += ",";
    text += "\"section" + std::to_string(s) + "\":{";
    for (int k = 0; k < 100; ++k) {
      if (k > 0) text += ",";
      text += "\"key" + std::to_string(k) + "\":";
      switch (k % 4) {
        case 0:
          text += "\"value-" + std::to_string(s * 100 + k) + "\"";
          break;
        case 1:
          text += std::to_string(s * 100 + k);
          break;
        case 2:
          text += "true";
          break;
        default:
          text += "[1,\"x\"]";
      }
    }
    text += "}";
  }
  return text + "}";
}

// About `bytes` of compact JSON in one object of small members ("key0":0,"key1":1,...), the shape
// that gives a flattened form as large as the document.
inline std::string many_keys_document(std::size_t bytes) {
  std::string text = "{";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ",";
    const std::string n = std::to_string(i);
    text += "\"key" + n + "\":" + n;
  }
  return text + "}";
}

}  // namespace tarnwick::bench
