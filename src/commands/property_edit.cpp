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

// Looks for the nodes whose key path is `key`, the path of each child formed as flattening forms
// it: its bare name under a parent whose path is empty (the root, and a chain of members named ""
// below it), else the parent's path, ":" and its name; array elements are named by their index.
// `used` is how much of `key` the path of `node` spells, `bare` whether that path is empty.
// Depth first in ascending member order, the order in which flattening visits members; a later
// candidate replaces an earlier one, as a later member replaces an earlier one in the flattened
// map.
void collect(const json::Value& node, std::string_view key, std::size_t used, bool bare,
             NodePath& prefix, Candidates& found) {
  // The part of `key` after the separator that a child's name must begin; none when `key` ends
  // with the node's own path.
  std::string_view rest;
  if (bare) {
    rest = key;
  } else if (used < key.size() && key[used] == ':') {
    rest = key.substr(used + 1);
  } else {
    return;
  }
  const std::size_t start = key.size() - rest.size();
  auto visit = [&](std::string_view name, const json::Value& child, PathStep step) {
    if (!rest.starts_with(name)) return;
    prefix.push_back(std::move(step));
    const std::size_t end = start + name.size();
    if (end == key.size()) (child.is_object() ? found.container : found.leaf) = prefix;
    // A member named "" under a bare path leaves the path bare, so every key may lie below it.
    const bool child_bare = bare && name.empty();
    if (is_container(child) && (child_bare || end < key.size())) {
      collect(child, key, end, child_bare, prefix, found);
    }
    prefix.pop_back();
  };
  if (node.is_object()) {
    for (const auto& [name, child] : node.as_object()) {
      visit(name, child, PathStep{false, name, 0});
    }
  } else if (node.is_array()) {
    const std::size_t colon = rest.find(':');
    std::optional<std::size_t> index = parse_index(rest.substr(0, colon));
    const json::Array& elements = node.as_array();
    if (!index || *index >= elements.size()) return;
    visit(rest.substr(0, colon == std::string_view::npos ? rest.size() : colon), elements[*index],
          PathStep{true, {}, *index});
  }
}

// The names a new key path is placed under, so that the node it makes has exactly `key` as its key
// path. While the path is still bare an empty segment would leave it bare (a member named ""
// adds no ":"), so there it joins the segment after it: ":z" is one member named ":z".
std::vector<std::string> placement_names(std::string_view key) {
  std::vector<std::string_view> segments = split_key_path(key);
  std::vector<std::string> names;
  std::size_t i = 0;
  std::string first(segments[0]);
  while (first.empty() && i + 1 < segments.size()) {
    first.push_back(':');
    first.append(segments[++i]);
  }
  names.push_back(std::move(first));
  for (++i; i < segments.size(); ++i) names.emplace_back(segments[i]);
  return names;
}

// The node at `path`, or null; `V` is json::Value or const json::Value.
template <class V>
V* node_at(V& document, const NodePath& path) {
  V* node = &document;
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
  collect(document, key, 0, true, prefix, found);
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

  // A new key path. The walk first only reads, so that a path refused half-way leaves the document
  // as it was (no empty objects behind) without copying it.
  const std::vector<std::string> names = placement_names(key);
  PlacedValue placed{{}, document.is_array()};
  const json::Value* node = &document;
  for (const std::string& name : names) {
    if (node == nullptr) {  // below a member that the walk adds
      placed.path.push_back(PathStep{false, name, 0});
    } else if (node->is_object()) {
      placed.path.push_back(PathStep{false, name, 0});
      node = node->find(name);
    } else if (node->is_array()) {
      std::optional<std::size_t> index = parse_index(name);
      if (!index || *index >= node->as_array().size()) return std::nullopt;
      placed.through_array = true;
      placed.path.push_back(PathStep{true, {}, *index});
      node = &node->as_array()[*index];
    } else {
      return std::nullopt;  // a leaf stands where the path goes on
    }
  }

  json::Value* target = &document;
  for (std::size_t i = 0; i < placed.path.size(); ++i) {
    const PathStep& step = placed.path[i];
    if (step.is_index) {
      target = &target->as_array()[step.index];
      continue;
    }
    json::Value* child = target->find(step.name);
    if (child == nullptr) {
      const bool last = i + 1 == placed.path.size();
      child = &target->as_object()
                   .emplace(step.name, last ? json::Value() : json::Value(json::Object{}))
                   .first->second;
    }
    target = child;
  }
  *target = std::move(value);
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

std::uint64_t append_flattened_with_value_whole(std::string& out, const json::Value& document,
                                                const NodePath& path) {
  return append_flattened(out, document, node_at(document, path));
}

}  // namespace tarnwick
