#pragma once

// The one UTF-8 check of the program: decrypted documents, files read as text and the page's
// strings all pass through it. A pure function, any thread.

#include <string_view>

namespace tarnwick::json {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated
// sequence. Runs of ASCII are stepped over 32 bytes at a time (SSE2), then eight.
bool is_valid_utf8(std::string_view text);

}  // namespace tarnwick::json
