#pragma once
// Whether a JSON text holds an integer that a JavaScript number cannot hold exactly (beyond
// ±(2^53 − 1)). The page parses every reply plainly unless the reply says it holds one: the exact
// reading keeps such integers digit for digit but costs several times a plain parse. Pure function
// of its argument; any thread.

#include <string_view>

namespace tarnwick {

// `json_text` must be well-formed JSON (what the writers produce). Digits inside strings are not
// numbers; numbers with a fraction or an exponent are doubles, which a JavaScript number holds as
// well as the native side does.
bool holds_wide_integer(std::string_view json_text);

}  // namespace tarnwick
