#pragma once
// Edits of one property of a document, addressed by a key path of the flattened form (segments
// joined with ":"), applied to the document itself so that an edit keeps everything it does not
// name: empty objects, member names that hold ":", the rest of an array. Key paths that pass
// through an array (servers:0, servers:0:host, as the page's tree sends them) address that element.
// Pure functions over values the caller owns; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "vault/records.h"

namespace tarnwick {

// A key path split at every ":"; empty segments count, so there is always at least one.
std::vector<std::string_view> split_key_path(std::string_view key);

// The typed text of a new value: the JSON it parses to, else a string holding the text as received.
json::Value read_new_value(std::string_view text);

// One step from a container to a child: a member name, or an index into an array.
struct PathStep {
  bool is_index = false;
  std::string name;
  std::size_t index = 0;
};
using NodePath = std::vector<PathStep>;

// The existing node that `key` names: the leaf that the flattened form lists under `key` when there
// is one (when names holding ":" make several nodes read the same, the one the flattened form
// keeps), else such a container. Array elements are named by their index in decimal without leading
// zeros.
std::optional<NodePath> locate_property(const json::Value& document, std::string_view key);

struct PlacedValue {
  NodePath path;               // where the value now stands
  bool through_array = false;  // the path passes into an array (or the root is one)
};

// Sets the value at `key`: at the node it names when one exists, else along its segments from the
// root, adding each missing member as an empty object, so that the new node's key path is `key`
// (an empty first segment joins the next one: ":z" makes the member ":z"). Nothing when the value
// cannot be placed without losing something: a leaf stands where the path must go on, an index is
// not an element of its array, or the root is neither an object nor an array. The document is then
// left unchanged.
std::optional<PlacedValue> set_property(json::Value& document, std::string_view key,
                                        json::Value value);

// Removes the node that `key` names (a member, or an element of an array, the later ones moving
// up). False when it names none.
bool remove_property(json::Value& document, std::string_view key);

// The compact text of the flattened form of `document` with the node at `path` held whole under its
// key path, as the reply to an edit shows an object value; a node that is not reached through
// objects only is no entry of the form anyway, so the form is then the plain one. Answers its
// number of members.
std::uint64_t append_flattened_with_value_whole(std::string& out, const json::Value& document,
                                                const NodePath& path);

}  // namespace tarnwick
