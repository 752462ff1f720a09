#include "vault/flatten.h"

#include <string>

namespace tarnwick {
namespace {

// `path` is the key of the object being walked; it is extended in place for each member and put
// back, so a walk allocates only for the keys it stores. Whether a member's key gets a ":" depends
// on the path being empty, not on the depth: the members of a root member named "" get bare names.
void flatten_object(const json::Object& object, std::string& path, FlattenedMap& out) {
  const std::size_t base = path.size();
  const bool bare = path.empty();
  for (const auto& [name, child] : object) {
    if (!bare) path.push_back(':');
    path.append(name);
    if (child.is_object()) {
      flatten_object(child.as_object(), path, out);
    } else {
      out.insert_or_assign(path, child);
    }
    path.resize(base);
  }
}

}  // namespace

FlattenedMap flatten_json(const json::Value& value, std::string_view prefix) {
  FlattenedMap out;
  if (value.is_object()) {
    std::string path(prefix);
    flatten_object(value.as_object(), path, out);
  } else if (!prefix.empty()) {
    out.emplace(std::string(prefix), value);
  }
  return out;
}

}  // namespace tarnwick
