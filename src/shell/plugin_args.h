#pragma once
// Reading a plug-in command's arguments out of its JSON object, with the refusal texts the page
// sees for a missing or mistyped argument.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace tarnwick {

class PluginArgs {
 public:
  PluginArgs(std::string full_command, const json::Value& args)
      : command_(std::move(full_command)), args_(args) {}

  std::expected<std::string, std::string> required_string(std::string_view key) const;
  // Absent or null reads as nullopt; another kind is refused.
  std::expected<std::optional<std::string>, std::string> optional_string(
      std::string_view key) const;
  std::expected<bool, std::string> optional_bool(std::string_view key, bool fallback) const;
  // An absent or null member is null; the object itself when it is there.
  const json::Value* member(std::string_view key) const;
  std::string refusal(std::string_view key, std::string_view reason) const;
  const std::string& command() const { return command_; }

 private:
  std::string command_;
  const json::Value& args_;
};

// "a string", "a boolean", … for a kind, as the refusals name it.
std::string describe_kind(const json::Value& value);

}  // namespace tarnwick
