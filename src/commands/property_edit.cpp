#include "commands/property_edit.h"

#include <charconv>
#include <utility>

#include "json/reader.h"
#include "vault/flatten.h"

namespace tarnwick {

namespace {

// Decimal without sign or leading zeros, as the page's tree names elements.
std::optional<std::size_t> parse_index(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::size_t index = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return index;
}

bool is_container(const json::Value& v) { return v.is_object() || v.is_array(); }

struct Candidates {
  std::optional<NodePath> leaf;
  std::optional<NodePath> container;
};

// Depth first in ascending member order, the order in which flattening visits members; a later
// candidate replaces an earlier one, as a later member replaces an earlier one in the flattened
// map.
void collect(const json::Value& node, std::string_view key, NodePath& prefix, Candidates& found) {
  auto record = [&](const json::Value& child) {
    (child.is_object() ? found.container : found.leaf) = prefix;
  };
  if (node.is_object()) {
    for (const auto& [name, child] : node.as_object()) {
      if (!key.starts_with(name)) continue;
      prefix.push_back(PathStep{false, name, 0});
      if (key.size() == name.size()) {
        record(child);
      } else if (key[name.size()] == ':' && is_container(child)) {
        collect(child, key.substr(name.size() + 1), prefix, found);
      }
      prefix.pop_back();
    }
  } else if (node.is_array()) {
    const std::size_t colon = key.find(':');
    std::optional<std::size_t> index = parse_index(key.substr(0, colon));
    const json::Array& elements = node.as_array();
    if (!index || *index >= elements.size()) return;
    const json::Value& child = elements[*index];
    prefix.push_back(PathStep{true, {}, *index});
    if (colon == std::string_view::npos) {
      record(child);
    } else if (is_container(child)) {
      collect(child, key.substr(colon + 1), prefix, found);
    }
    prefix.pop_back();
  }
}

json::Value* node_at(json::Value& document, const NodePath& path) {
  json::Value* node = &document;
  for (const PathStep& step : path) {
    if (step.is_index) {
      if (!node->is_array() || step.index >= node->as_array().size()) return nullptr;
      node = &node->as_array()[step.index];
    } else {
      node = node->find(step.name);
      if (node == nullptr) return nullptr;
    }
  }
  return node;
}

bool passes_array(const NodePath& path) {
  for (const PathStep& step : path) {
    if (step.is_index) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string_view> split_key_path(std::string_view key) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = key.find(':', start);
    if (colon == std::string_view::npos) {
      segments.push_back(key.substr(start));
      return segments;
    }
    segments.push_back(key.substr(start, colon - start));
    start = colon + 1;
  }
}

json::Value read_new_value(std::string_view text) {
  auto parsed = json::parse(text);
  if (parsed) return std::move(*parsed);
  return json::Value(std::string(text));
}

std::optional<NodePath> locate_property(const json::Value& document, std::string_view key) {
  Candidates found;
  NodePath prefix;
  collect(document, key, prefix, found);
  if (found.leaf) return found.leaf;
  return found.container;
}

std::optional<PlacedValue> set_property(json::Value& document, std::string_view key,
                                        json::Value value) {
  if (!is_container(document)) return std::nullopt;

  if (std::optional<NodePath> existing = locate_property(document, key)) {
    json::Value* node = node_at(document, *existing);
    if (node == nullptr) return std::nullopt;
    *node = std::move(value);
    const bool through_array = document.is_array() || passes_array(*existing);
    return PlacedValue{std::move(*existing), through_array};
  }

  // A new key path: walk a copy, so that a path refused half-way leaves no empty objects behind.
  json::Value edited = document;
  const std::vector<std::string_view> segments = split_key_path(key);
  PlacedValue placed{{}, edited.is_array()};
  json::Value* node = &edited;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    const std::string_view segment = segments[i];
    json::Value* child = nullptr;
    if (node->is_object()) {
      json::Object& members = node->as_object();
      auto it = members.find(segment);
      if (it == members.end()) {
        it = members
                 .emplace(std::string(segment), last ? json::Value() : json::Value(json::Object{}))
                 .first;
      }
      placed.path.push_back(PathStep{false, std::string(segment), 0});
      child = &it->second;
    } else if (node->is_array()) {
      json::Array& elements = node->as_array();
      std::optional<std::size_t> index = parse_index(segment);
      if (!index || *index >= elements.size()) return std::nullopt;
      placed.through_array = true;
      placed.path.push_back(PathStep{true, {}, *index});
      child = &elements[*index];
    } else {
      return std::nullopt;  // a leaf stands where the path goes on
    }
    if (last) {
      *child = std::move(value);
      break;
    }
    node = child;
  }
  document = std::move(edited);
  return placed;
}

bool remove_property(json::Value& document, std::string_view key) {
  std::optional<NodePath> path = locate_property(document, key);
  if (!path || path->empty()) return false;
  PathStep last = std::move(path->back());
  path->pop_back();
  json::Value* parent = node_at(document, *path);
  if (parent == nullptr) return false;
  if (last.is_index) {
    json::Array& elements = parent->as_array();
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(last.index));
  } else {
    parent->as_object().erase(last.name);
  }
  return true;
}

FlattenedMap flattened_with_value_whole(json::Value& document, const NodePath& path,
                                        std::string_view key) {
  json::Value* node = node_at(document, path);
  if (node == nullptr) return flatten_json(document, "");
  // Flatten with a leaf standing in for the value, so the value's own leaves give no entries; then
  // put the value back whole under its key path.
  json::Value value = std::exchange(*node, json::Value());
  FlattenedMap map = flatten_json(document, "");
  map.insert_or_assign(std::string(key), value);
  *node = std::move(value);
  return map;
}

}  // namespace tarnwick
