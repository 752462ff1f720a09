/*
 * Reads typed members out of a plug-in command's JSON argument object and turns a missing or
 * mistyped member into a refusal text that names the key and the command. member treats a null
 * member like an absent one, and the optional readers rely on that. required_string looks the key
 * up directly, so a null there is refused as "invalid type: null" rather than as missing.
 * describe_kind names the offending kind in every type refusal.
 */
#include "shell/plugin_args.h"

namespace tarnwick {

std::string describe_kind(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Null:
      return "null";
    case json::Kind::Boolean:
      return "a boolean";
    case json::Kind::Unsigned:
    case json::Kind::Signed:
    case json::Kind::Double:
      return "a number";
    case json::Kind::String:
      return "a string";
    case json::Kind::Array:
      return "an array";
    case json::Kind::Object:
      return "an object";
  }
  // Reached only for a kind that none of the cases names.
  return "a value";
}

std::string PluginArgs::refusal(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ +
         "`: " + std::string(reason);
}

const json::Value* PluginArgs::member(std::string_view key) const {
  const json::Value* value = args_.find(key);
  if (value == nullptr || value->is_null()) return nullptr;
  return value;
}

std::expected<std::string, std::string> PluginArgs::required_string(std::string_view key) const {
  const json::Value* value = args_.find(key);
  // The reason names the command and key again, inside the prefix that refusal already writes.
  if (value == nullptr)
    return std::unexpected(
        refusal(key, "command " + command_ + " missing required key " + std::string(key)));
  if (!value->is_string())
    return std::unexpected(
        refusal(key, "invalid type: " + describe_kind(*value) + ", expected a string"));
  return value->as_string();
}

std::expected<std::optional<std::string>, std::string> PluginArgs::optional_string(
    std::string_view key) const {
  const json::Value* value = member(key);
  if (value == nullptr) return std::optional<std::string>{};
  if (!value->is_string())
    return std::unexpected(
        refusal(key, "invalid type: " + describe_kind(*value) + ", expected a string"));
  return std::optional<std::string>(value->as_string());
}

std::expected<bool, std::string> PluginArgs::optional_bool(std::string_view key,
                                                           bool fallback) const {
  const json::Value* value = member(key);
  // Both an absent key and an explicit null give `fallback`.
  if (value == nullptr) return fallback;
  if (!value->is_bool())
    return std::unexpected(
        refusal(key, "invalid type: " + describe_kind(*value) + ", expected a boolean"));
  return value->as_bool();
}

}  // namespace tarnwick
