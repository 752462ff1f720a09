/*
 * Checks the fixed content-security policy and the pieces that extend it per page: SHA-256 source
 * expressions built from script bytes, their ordering by asset path, the hashes of inline scripts
 * found in HTML, and the splicing of hashes and nonces into the script-src directive. Results are
 * compared as exact strings, so spacing and quoting are part of what is pinned.
 */
#include "shell/content_policy.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(ContentPolicy, NamesOnlyThePagesOwnOrigin) {
  EXPECT_EQ(
      kContentSecurityPolicy,
      "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; script-src 'self'");
}

TEST(ScriptHash, IsTheBase64DigestInASourceExpression) {
  struct Case {
    const char* name;
    std::string_view bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"empty", "", "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
      {"abc", "abc", "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"},
      {"binary", std::string_view("\0\xff", 2),
       "'sha256-But9amnuGeX733SQGNPSq/oEvL0TZdsxLrhtxxaTibg='"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expression = script_hash_expression(c.bytes);
    EXPECT_EQ(expression, c.expected);
    // The length is the same whatever the input: 8 characters of quote and prefix, 44 of base64
    // for the 32-byte digest, and the closing quote, 53 in all.
    EXPECT_EQ(expression.size(), 53u);
  }
}

TEST(ScriptHash, OrderFollowsPathsWithLettersFoldedToUpperCase) {
  // '_' sorts after the upper-case letters but before the lower-case ones: only folding puts
  // "index-_z" after "index-a".
  std::vector<ScriptHash> hashes = {
      {"/assets/index-_z.js", "'h1'"},
      {"/assets/index-b.js", "'h2'"},
      {"/assets/index-A.js", "'h3'"},
      {"/assets/index-a0.js", "'h4'"},
  };
  // Folded, the paths read INDEX-A, INDEX-A0, INDEX-B and INDEX-_Z. A prefix sorts first and 'B'
  // comes before '_', which gives h3, h4, h2, h1.
  EXPECT_EQ(ordered_script_hashes(hashes),
            (std::vector<std::string>{"'h3'", "'h4'", "'h2'", "'h1'"}));
}

TEST(PolicyForPage, AddsHashesAndNoncesToScriptSrc) {
  struct Case {
    const char* name;
    std::string_view policy;
    std::vector<std::string> hashes;
    std::vector<std::string> nonces;
    const char* expected;
  };
  // Hashes follow the existing script-src sources in order, and nonces come after them as 'nonce-'
  // expressions. Other directives are left as they are. With no script-src, a new one holding only
  // the additions is appended after "; ", and script-src-elem does not count as script-src.
  const Case cases[] = {
      {"configured policy",
       kContentSecurityPolicy,
       {"'sha256-a'", "'sha256-b'"},
       {},
       "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; script-src 'self' "
       "'sha256-a' "
       "'sha256-b'"},
      {"nonce",
       "script-src 'self'; img-src 'self'",
       {"'sha256-a'"},
       {"abc"},
       "script-src 'self' 'sha256-a' 'nonce-abc'; img-src 'self'"},
      {"nothing to add",
       kContentSecurityPolicy,
       {},
       {},
       "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; script-src 'self'"},
      {"no script-src yet",
       "default-src 'self'",
       {"'sha256-a'"},
       {},
       "default-src 'self'; script-src 'sha256-a'"},
      {"script-src-elem is another directive",
       "script-src-elem 'self'",
       {"'sha256-a'"},
       {},
       "script-src-elem 'self'; script-src 'sha256-a'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(policy_for_page(c.policy, c.hashes, c.nonces), c.expected);
  }
}

TEST(InlineScripts, OnlyScriptsWithoutSrcAreHashed) {
  const std::string html =
      "<html><head><script type=\"module\" crossorigin src=\"/assets/index-x.js\"></script>"
      "<SCRIPT>alert(1)</SCRIPT><scripts>no</scripts>"
      "<script data-src=\"x\">b()</script></head></html>";
  // The module script has a src and is skipped, and the upper-case tag is still matched. <scripts>
  // is not a script tag and data-src is not src, so two hashes remain, in page order.
  EXPECT_EQ(inline_script_hashes(html),
            (std::vector<std::string>{script_hash_expression("alert(1)"),
                                      script_hash_expression("b()")}));
  EXPECT_TRUE(inline_script_hashes("<html><body><div id=\"root\"></div></body></html>").empty());
}

}  // namespace
}  // namespace tarnwick
