#pragma once

#include <string>

namespace tarnwick {

// A random UUID (version 4, RFC 9562) as 36 lower-case hyphenated characters. Any thread.
std::string new_uuid_v4();

}  // namespace tarnwick
