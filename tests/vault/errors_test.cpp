/*
 * Checks the text each VaultError variant shows, the FsError texts built from system error
 * numbers, and the JSON form of a VaultError. Table rows run under SCOPED_TRACE so a failing row
 * is named, and the JSON rows expect the display text wrapped as a single JSON string.
 */
#include "vault/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tarnwick {
namespace {

// Each variant's text is a fixed prefix followed by what it carries, with no trimming or quoting:
// the last row keeps leading spaces, quotes and trailing spaces, and an empty second part still
// leaves the slash.
TEST(VaultErrorText, EveryVariantDisplaysItsFixedPartAndCarriedTextUnchanged) {
  struct Case {
    const char* name;
    VaultError error;
    std::string text;
  };
  const Case cases[] = {
      {"vault not found", VaultError::vault_not_found("/tmp/v"), "Vault not found at: /tmp/v"},
      {"already exists", VaultError::vault_already_exists("/tmp/v/.vault"),
       "Vault already exists at: /tmp/v/.vault"},
      {"invalid passphrase", VaultError::invalid_passphrase(), "Invalid passphrase"},
      {"access denied", VaultError::access_denied("Vault is locked"),
       "Access denied: Vault is locked"},
      {"config not found", VaultError::config_not_found("Billing", "prod"),
       "Config not found: Billing/prod"},
      {"config not found, empty second", VaultError::config_not_found("Billing", ""),
       "Config not found: Billing/"},
      {"user not found", VaultError::user_not_found("\xc3\xa5sa"), "User not found: \xc3\xa5sa"},
      {"user exists", VaultError::user_already_exists("A project named 'X' already exists"),
       "User already exists: A project named 'X' already exists"},
      {"invalid json", VaultError::invalid_json("expected value at line 1 column 1"),
       "Invalid JSON: expected value at line 1 column 1"},
      {"io", VaultError::io(FsError::invalid_utf8()),
       "IO error: stream did not contain valid UTF-8"},
      {"crypto: encryption", VaultError::crypto(CryptoError::encryption("too long")),
       "Crypto error: Encryption failed: too long"},
      {"crypto: decryption", VaultError::crypto(CryptoError::decryption()),
       "Crypto error: Decryption failed \xe2\x80\x94 invalid passphrase or corrupted data"},
      {"crypto: key derivation", VaultError::crypto(CryptoError::key_derivation("No hash output")),
       "Crypto error: Key derivation failed: No hash output"},
      {"serialization", VaultError::serialization("recursion limit exceeded"),
       "Serialization error: recursion limit exceeded"},
      {"carried text kept as is", VaultError::access_denied("  \"Quoted\"  "),
       "Access denied:   \"Quoted\"  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // display_text and the free to_string must give the same text for every row.
    EXPECT_EQ(c.error.display_text(), c.text);
    EXPECT_EQ(to_string(c.error), c.text);
  }
  // size() counts bytes, so this pins the exact byte length of the decryption text, non-ASCII
  // bytes included.
  EXPECT_EQ(CryptoError::decryption().display_text().size(), 58u);
}

TEST(FsErrorText, SystemMessagePlusCodeOrOurOwnTexts) {
  // A system text is the C library's message followed by " (os error N)" with the raw number, as
  // ENOENT gives 2 here.
  EXPECT_EQ(FsError::from_errno(ENOENT).text(), "No such file or directory (os error 2)");
  EXPECT_EQ(FsError::from_errno(ENOSPC).text(), "No space left on device (os error 28)");
  EXPECT_EQ(FsError::from_errno(ENOENT).os_code(), ENOENT);
  EXPECT_EQ(FsError::invalid_utf8().text(), "stream did not contain valid UTF-8");
  EXPECT_EQ(FsError::nul_in_path().text(), "file name contained an unexpected NUL byte");
  // The file layer's own texts carry no system code, so os_code is 0.
  EXPECT_EQ(FsError::nul_in_path().os_code(), 0);
  // A code the system has no text for still gives one line with the code.
  const std::string unknown = FsError::from_errno(99999).text();
  // Only the suffix is checked, because the message for an unknown number differs between C
  // libraries.
  EXPECT_NE(unknown.find("(os error 99999)"), std::string::npos);
  EXPECT_EQ(unknown.find('\n'), std::string::npos);
}

TEST(SerializeVaultError, GivesOneJsonStringOfTheDisplayText) {
  struct Case {
    const char* name;
    VaultError error;
    std::string json;
  };
  const Case cases[] = {
      {"plain", VaultError::invalid_passphrase(), "\"Invalid passphrase\""},
      {"non-ASCII unchanged", VaultError::crypto(CryptoError::decryption()),
       "\"Crypto error: Decryption failed \xe2\x80\x94 invalid passphrase or corrupted data\""},
      {"quote and backslash", VaultError::user_not_found("a\"b\\c"),
       "\"User not found: a\\\"b\\\\c\""},
      {"named controls", VaultError::invalid_json("\b\f\n\r\t"),
       "\"Invalid JSON: \\b\\f\\n\\r\\t\""},
      {"other controls", VaultError::invalid_json(std::string("\x01\x1f\0", 3)),
       "\"Invalid JSON: \\u0001\\u001f\\u0000\""},
      {"solidus and DEL raw", VaultError::access_denied("a/b\x7f"), "\"Access denied: a/b\x7f\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serialize_vault_error(c.error), c.json);
  }
}

}  // namespace
}  // namespace tarnwick
