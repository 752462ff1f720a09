/*
 * Builds the error values the header declares and turns them into the fixed texts the page shows.
 * FsError texts are made here from the system's message for an errno followed by "(os error N)".
 * CryptoError and VaultError keep a kind plus carried texts, and each display_text picks the
 * wording by kind. A VaultError of kind Io or Crypto nests the carried error's own text.
 * serialize_vault_error wraps that text as a JSON string value.
 */
#include "vault/errors.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "json/writer.h"

namespace tarnwick {
namespace {

// strerror_r comes in two shapes (XSI returns int, GNU returns the text); both are handled so the
// code does not depend on which one the feature macros select.
[[maybe_unused]] const char* strerror_text(int result, const char* buffer) {
  // XSI shape: 0 means the buffer was filled; any other result gives null, so os_message falls
  // back to "Unknown error N".
  return result == 0 ? buffer : nullptr;
}
// GNU shape: the returned pointer is the text itself, which need not point into the buffer.
[[maybe_unused]] const char* strerror_text(const char* result, const char*) { return result; }

std::string os_message(int code) {
  char buffer[256] = {};
  // The overload is picked at compile time by strerror_r's return type, so either library shape
  // compiles.
  const char* text = strerror_text(strerror_r(code, buffer, sizeof buffer), buffer);
  std::string message = text != nullptr ? text : "Unknown error " + std::to_string(code);
  // Trailing whitespace is trimmed so the appended suffix follows directly, e.g. code 2 gives "No
  // such file or directory (os error 2)".
  while (!message.empty() && (message.back() == ' ' || message.back() == '\n' ||
                              message.back() == '\r' || message.back() == '\t')) {
    message.pop_back();
  }
  return message;
}

}  // namespace

FsError FsError::from_errno(int code) {
  return FsError(code, os_message(code) + " (os error " + std::to_string(code) + ")");
}

FsError FsError::invalid_utf8() { return FsError(0, "stream did not contain valid UTF-8"); }

FsError FsError::nul_in_path() { return FsError(0, "file name contained an unexpected NUL byte"); }

FsError FsError::symbolic_link(std::string_view path) {
  // ELOOP is the code on purpose: status_at reads os_code() == ELOOP from a failed walk as
  // "reached through a link".
  return FsError(ELOOP, "symbolic link not followed: " + std::string(path) + " (os error " +
                            std::to_string(ELOOP) + ")");
}

FsError FsError::not_regular_file(std::string_view path) {
  return FsError(EINVAL, "not a regular file: " + std::string(path) + " (os error " +
                             std::to_string(EINVAL) + ")");
}

FsError FsError::out_of_memory(std::string_view command) {
  // The system's ENOMEM text leads, then the command name, giving the shape shown in the header.
  return FsError(ENOMEM, os_message(ENOMEM) + ": command " + std::string(command) + " (os error " +
                             std::to_string(ENOMEM) + ")");
}

CryptoError CryptoError::encryption(std::string message) {
  return CryptoError(Kind::Encryption, std::move(message));
}

// No message is kept, so every failed open compares equal and displays the same text, whatever the
// cause.
CryptoError CryptoError::decryption() { return CryptoError(Kind::Decryption, {}); }

CryptoError CryptoError::key_derivation(std::string message) {
  return CryptoError(Kind::KeyDerivation, std::move(message));
}

std::string CryptoError::display_text() const {
  switch (kind_) {
    case Kind::Encryption:
      return "Encryption failed: " + message_;
    case Kind::Decryption:
      return "Decryption failed \u2014 invalid passphrase or corrupted data";
    case Kind::KeyDerivation:
      return "Key derivation failed: " + message_;
  }
  // Reached only for a kind value outside the enum; the text is then empty.
  return {};
}

VaultError VaultError::vault_not_found(std::string path) {
  return VaultError(Kind::VaultNotFound, std::move(path));
}
VaultError VaultError::vault_already_exists(std::string path) {
  return VaultError(Kind::VaultAlreadyExists, std::move(path));
}
VaultError VaultError::invalid_passphrase() { return VaultError(Kind::InvalidPassphrase); }
VaultError VaultError::access_denied(std::string reason) {
  return VaultError(Kind::AccessDenied, std::move(reason));
}
VaultError VaultError::config_not_found(std::string first, std::string second) {
  return VaultError(Kind::ConfigNotFound, std::move(first), std::move(second));
}
VaultError VaultError::user_not_found(std::string name) {
  return VaultError(Kind::UserNotFound, std::move(name));
}
VaultError VaultError::user_already_exists(std::string text) {
  return VaultError(Kind::UserAlreadyExists, std::move(text));
}
VaultError VaultError::invalid_json(std::string message) {
  return VaultError(Kind::InvalidJson, std::move(message));
}
VaultError VaultError::io(FsError error) {
  // Io and Crypto keep text_ empty; the nested error lives in its optional and supplies the
  // display text.
  VaultError e(Kind::Io);
  e.fs_ = std::move(error);
  return e;
}
VaultError VaultError::crypto(CryptoError error) {
  VaultError e(Kind::Crypto);
  e.crypto_ = std::move(error);
  return e;
}
VaultError VaultError::serialization(std::string message) {
  return VaultError(Kind::Serialization, std::move(message));
}

std::string VaultError::display_text() const {
  switch (kind_) {
    case Kind::VaultNotFound:
      return "Vault not found at: " + text_;
    case Kind::VaultAlreadyExists:
      return "Vault already exists at: " + text_;
    case Kind::InvalidPassphrase:
      return "Invalid passphrase";
    case Kind::AccessDenied:
      return "Access denied: " + text_;
    case Kind::ConfigNotFound:
      return "Config not found: " + text_ + "/" + second_;
    case Kind::UserNotFound:
      return "User not found: " + text_;
    case Kind::UserAlreadyExists:
      return "User already exists: " + text_;
    case Kind::InvalidJson:
      return "Invalid JSON: " + text_;
    case Kind::Io:
      // An absent nested error yields just the prefix rather than a null dereference.
      return "IO error: " + (fs_ ? fs_->text() : std::string());
    case Kind::Crypto:
      return "Crypto error: " + (crypto_ ? crypto_->display_text() : std::string());
    case Kind::Serialization:
      return "Serialization error: " + text_;
  }
  return {};
}

std::string to_string(const CryptoError& error) { return error.display_text(); }
std::string to_string(const VaultError& error) { return error.display_text(); }

std::ostream& operator<<(std::ostream& out, const FsError& error) { return out << error.text(); }
std::ostream& operator<<(std::ostream& out, const CryptoError& error) {
  return out << error.display_text();
}
std::ostream& operator<<(std::ostream& out, const VaultError& error) {
  return out << error.display_text();
}

std::string serialize_vault_error(VaultError error) {
  const VaultError consumed = std::move(error);
  // The result is the quoted JSON literal, e.g. Invalid passphrase becomes "\"Invalid
  // passphrase\"" with the quotes included.
  return json::quote(consumed.display_text());
}

}  // namespace tarnwick
