#pragma once
// The page's Content-Security-Policy and the script hashes that complete it. The typefaces ship
// with the page's own assets, so no directive names a remote origin. Pure functions; any thread.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; script-src 'self'";

// "'sha256-" + standard Base64 of the SHA-256 of the script's bytes + "'" (53 bytes).
std::string script_hash_expression(std::string_view script_bytes);

struct ScriptHash {
  std::string path;        // the script asset's path
  std::string expression;  // its hash expression
};

// The expressions in the order of their scripts' paths compared with ASCII letters folded to upper
// case (byte order otherwise), the order in which the policy lists them.
std::vector<std::string> ordered_script_hashes(std::vector<ScriptHash> hashes);

// The policy sent with an HTML answer: every hash and a "'nonce-…'" for each nonce appended to the
// "script-src" directive (added as a directive of its own should the policy lack one).
std::string policy_for_page(std::string_view policy, std::span<const std::string> hashes,
                            std::span<const std::string> nonces = {});

// The hash expressions of the inline scripts of an HTML text: the contents of every <script>
// element without a src attribute, in document order.
std::vector<std::string> inline_script_hashes(std::string_view html);

}  // namespace tarnwick
