/*
 * Builds the script part of a Content-Security-Policy. It hashes script bytes into "'sha256-…'"
 * expressions, orders asset hashes by case-folded path, finds and hashes the inline scripts of an
 * HTML text, and splices hashes and nonces into a policy's script-src directive. No state is kept:
 * every function works only on its arguments.
 */
#include "shell/content_policy.h"

#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace tarnwick {
namespace {

// Standard Base64 (RFC 4648, "=" padding, no line breaks). The shell keeps its own few lines
// rather than depend on the vault library for them.
std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(kAlphabet[v >> 6 & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One or two bytes may be left over. One gives two characters and "==", two give three
  // characters and "=". A 32-byte digest leaves two after ten full groups, so it ends in a single
  // "=".
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    unsigned v = byte(i) << 16;
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.append("==");
  } else if (rest == 2) {
    unsigned v = byte(i) << 16 | byte(i + 1) << 8;
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(kAlphabet[v >> 6 & 63]);
    out.push_back('=');
  }
  return out;
}

}  // namespace

// The digest covers the bytes exactly as given, so one changed byte or line ending gives another
// expression. The 32-byte digest encodes to 44 characters, and 8 + 44 + 1 make 53.
std::string script_hash_expression(std::string_view script_bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(script_bytes.data()), script_bytes.size(),
         digest.data());
  return "'sha256-" +
         base64_encode(
             std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) +
         "'";
}

// Only ASCII a-z is folded, on a fresh copy for each comparison. "ab" folds to "AB" and sorts
// before "a_" because 'B' (0x42) is below '_' (0x5F), though unfolded "a_" would come first. The
// stable sort keeps the given order of paths that fold alike, such as "A.js" and "a.js".
std::vector<std::string> ordered_script_hashes(std::vector<ScriptHash> hashes) {
  auto folded = [](const std::string& path) {
    std::string out = path;
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  };
  std::stable_sort(hashes.begin(), hashes.end(), [&](const ScriptHash& a, const ScriptHash& b) {
    return folded(a.path) < folded(b.path);
  });
  std::vector<std::string> out;
  out.reserve(hashes.size());
  for (auto& hash : hashes) out.push_back(std::move(hash.expression));
  return out;
}

std::string policy_for_page(std::string_view policy, std::span<const std::string> hashes,
                            std::span<const std::string> nonces) {
  std::string extra;
  for (const auto& hash : hashes) extra += " " + hash;
  for (const auto& nonce : nonces) extra += " 'nonce-" + nonce + "'";

  // Find the directive by name at the start of one of the "; "-separated parts.
  std::string out(policy);
  std::size_t start = 0;
  while (start <= out.size()) {
    std::size_t end = out.find(';', start);
    if (end == std::string::npos) end = out.size();
    std::size_t name = start;
    while (name < end && out[name] == ' ') ++name;
    std::string_view part(out.data() + name, end - name);
    if (part == "script-src" || part.starts_with("script-src ")) {
      std::size_t insert_at = end;
      while (insert_at > name && out[insert_at - 1] == ' ') --insert_at;
      out.insert(insert_at, extra);
      return out;
    }
    if (end == out.size()) break;
    start = end + 1;
  }
  // When no part names script-src and there is nothing to add, the policy is returned unchanged.
  // Otherwise a directive of its own is appended, after "; " unless the policy is empty.
  if (extra.empty()) return out;
  if (!out.empty()) out += "; ";
  out += "script-src" + extra;
  return out;
}

std::vector<std::string> inline_script_hashes(std::string_view html) {
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  // Tags are searched in a lower-cased copy, but script text is hashed from the original html.
  // Because tolower maps each byte to one byte, both strings share every index.
  const std::string folded = lower(html);
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = folded.find("<script", pos)) != std::string::npos) {
    std::size_t after_name = pos + 7;
    if (after_name < folded.size() && folded[after_name] != '>' &&
        !std::isspace(static_cast<unsigned char>(folded[after_name]))) {
      pos = after_name;  // "<scripts" or similar, not a script element
      continue;
    }
    std::size_t tag_end = folded.find('>', after_name);
    if (tag_end == std::string::npos) break;
    std::string_view attributes(folded.data() + after_name, tag_end - after_name);
    bool has_src = false;
    // Here "src" counts only when it starts the text or follows whitespace, and is followed, after
    // optional spaces, by '='. So ` src = "a.js"` counts, while `data-src="x"` and a bare ` src`
    // do not.
    for (std::size_t at = attributes.find("src"); at != std::string_view::npos;
         at = attributes.find("src", at + 3)) {
      bool starts_word = at == 0 || std::isspace(static_cast<unsigned char>(attributes[at - 1]));
      std::size_t next = at + 3;
      while (next < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[next])))
        ++next;
      if (starts_word && next < attributes.size() && attributes[next] == '=') has_src = true;
    }
    // A script without a closing tag ends the scan unhashed. For "<script>a()</script>" the bytes
    // "a()" are hashed, and the search resumes past the 8 bytes of "</script".
    std::size_t close = folded.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    if (!has_src)
      out.push_back(script_hash_expression(html.substr(tag_end + 1, close - tag_end - 1)));
    pos = close + 8;
  }
  return out;
}

}  // namespace tarnwick
