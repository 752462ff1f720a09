#pragma once

// The error values of every vault operation and command. Plain value types: copy them freely and
// use them from any thread. The display texts are what the page shows, so they are fixed byte for
// byte.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {

// A failed file-system call. The text is complete as it stands ("No such file or directory (os
// error 2)"); os_code() is the errno behind it, or 0 for the two failures that are not the
// system's.
class FsError {
 public:
  static FsError from_errno(int code);
  static FsError invalid_utf8();
  static FsError nul_in_path();
  // A symbolic link met below a folder that is walked without following links.
  static FsError symbolic_link(std::string_view path);
  // A FIFO, socket, device or folder where a regular file was to be read.
  static FsError not_regular_file(std::string_view path);
  // Memory could not be had for `command` ("Cannot allocate memory: command NAME (os error 12)").
  static FsError out_of_memory(std::string_view command);

  int os_code() const { return code_; }
  const std::string& text() const { return text_; }

  bool operator==(const FsError&) const = default;

 private:
  FsError(int code, std::string text) : code_(code), text_(std::move(text)) {}
  int code_ = 0;
  std::string text_;
};

class CryptoError {
 public:
  enum class Kind : std::uint8_t { Encryption, Decryption, KeyDerivation };

  static CryptoError encryption(std::string message);
  static CryptoError decryption();
  static CryptoError key_derivation(std::string message);

  Kind kind() const { return kind_; }
  // The carried text; empty for Decryption.
  const std::string& message() const { return message_; }
  std::string display_text() const;

  bool operator==(const CryptoError&) const = default;

 private:
  CryptoError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

class VaultError {
 public:
  enum class Kind : std::uint8_t {
    VaultNotFound,
    VaultAlreadyExists,
    InvalidPassphrase,
    AccessDenied,
    ConfigNotFound,
    UserNotFound,
    UserAlreadyExists,
    InvalidJson,
    Io,
    Crypto,
    Serialization,
  };

  static VaultError vault_not_found(std::string path);
  static VaultError vault_already_exists(std::string path);
  static VaultError invalid_passphrase();
  static VaultError access_denied(std::string reason);
  static VaultError config_not_found(std::string first, std::string second);
  static VaultError user_not_found(std::string name);
  static VaultError user_already_exists(std::string text);
  static VaultError invalid_json(std::string message);
  static VaultError io(FsError error);
  static VaultError crypto(CryptoError error);
  static VaultError serialization(std::string message);

  Kind kind() const { return kind_; }
  // The first carried text (path, reason, name, message); empty for InvalidPassphrase, Io and
  // Crypto.
  const std::string& text() const { return text_; }
  // The second text of ConfigNotFound; empty otherwise.
  const std::string& second_text() const { return second_; }
  // The carried error of Io / Crypto; null for every other variant.
  const FsError* fs_error() const { return fs_ ? &*fs_ : nullptr; }
  const CryptoError* crypto_error() const { return crypto_ ? &*crypto_ : nullptr; }

  std::string display_text() const;

  bool operator==(const VaultError&) const = default;

 private:
  explicit VaultError(Kind kind, std::string text = {}, std::string second = {})
      : kind_(kind), text_(std::move(text)), second_(std::move(second)) {}
  Kind kind_;
  std::string text_;
  std::string second_;
  std::optional<FsError> fs_;
  std::optional<CryptoError> crypto_;
};

template <class T>
using Result = std::expected<T, VaultError>;

std::string to_string(const CryptoError& error);
std::string to_string(const VaultError& error);

// Printing for test failure messages; writes the display text.
std::ostream& operator<<(std::ostream& out, const FsError& error);
std::ostream& operator<<(std::ostream& out, const CryptoError& error);
std::ostream& operator<<(std::ostream& out, const VaultError& error);

// The JSON text of a string value holding the error's display text, quotes included, as the
// dispatcher hands it to the page. Cannot fail.
std::string serialize_vault_error(VaultError error);

}  // namespace tarnwick
