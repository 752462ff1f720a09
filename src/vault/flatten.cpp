#include "vault/flatten.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "json/writer.h"

namespace tarnwick {
namespace {

// The one walk of the flattened form: every leaf of `object` under its key path, in member order,
// handed to `leaf(path, value)`. Only objects are descended, `whole` (a node of the document, or
// null) excepted. `path` is the key of the object being walked; it is extended in place for each
// member and put back, so a walk allocates only for the keys its caller stores. Whether a member's
// key gets a ":" depends on the path being empty, not on the depth: the members of a root member
// named "" get bare names.
template <class Leaf>
void walk_leaves(const json::Object& object, const json::Value* whole, std::string& path,
                 Leaf& leaf) {
  const std::size_t base = path.size();
  const bool bare = path.empty();
  for (const auto& [name, child] : object) {
    if (!bare) path.push_back(':');
    path.append(name);
    if (child.is_object() && &child != whole) {
      walk_leaves(child.as_object(), whole, path, leaf);
    } else {
      leaf(path, child);
    }
    path.resize(base);
  }
}

}  // namespace

FlattenedMap flatten_json(const json::Value& value, std::string_view prefix,
                          const json::Value* whole) {
  FlattenedMap out;
  if (value.is_object()) {
    std::string path(prefix);
    auto store = [&out](const std::string& key, const json::Value& leaf) {
      out.insert_or_assign(key, leaf);
    };
    walk_leaves(value.as_object(), whole, path, store);
  } else if (!prefix.empty()) {
    out.emplace(std::string(prefix), value);
  }
  return out;
}

}  // namespace tarnwick

namespace tarnwick {
namespace {

// The flattened form written straight from the document. Within one object every child's entries
// share the object's own key path as a prefix, so the children can be ordered among themselves:
// a leaf's entry reads "name", an object's entries all read "name:...", and as long as no other
// child's name begins with "name:" those ranges never interleave, so sorting the children by
// "name" or "name:" puts their entries in key path order. Where a name holding ":" (or a member ""
// whose members take bare names) breaks that, the object's entries are collected, sorted and
// written, the later of two equal key paths winning as in the map.
class FlattenWriter {
 public:
  FlattenWriter(std::string& out, const json::Value* whole) : out_(out), whole_(whole) {}

  void object(const json::Object& object, bool bare) {
    if (interleaves(object, bare)) {
      collected(object);
      return;
    }
    const std::size_t first = orders_.size();
    for (std::size_t i = 0; i < object.size(); ++i) {
      if (gives_entries(object.begin()[i].second)) orders_.push_back(i);
    }
    auto begin = orders_.begin() + static_cast<std::ptrdiff_t>(first);
    auto less = [&](std::size_t a, std::size_t b) {
      return sort_key_less(object.begin()[a], object.begin()[b]);
    };
    if (!std::is_sorted(begin, orders_.end(), less)) std::sort(begin, orders_.end(), less);
    const std::size_t count = orders_.size() - first;
    const std::size_t base = path_.size();
    for (std::size_t k = 0; k < count; ++k) {
      const auto& [name, child] = object.begin()[orders_[first + k]];
      if (!bare) path_.push_back(':');
      path_.append(name);
      if (descends(child)) {
        this->object(child.as_object(), false);
      } else {
        leaf(path_, child);
      }
      path_.resize(base);
    }
    orders_.resize(first);
  }

  std::uint64_t count() const { return count_; }

 private:
  bool descends(const json::Value& v) const { return v.is_object() && &v != whole_; }
  bool gives_entries(const json::Value& v) const { return !descends(v) || !v.as_object().empty(); }

  // "name:" for a child whose entries lie below it, "name" for a leaf.
  bool sort_key_less(const json::Member& a, const json::Member& b) const {
    const std::string_view an = a.first;
    const std::string_view bn = b.first;
    const bool ac = descends(a.second);
    const bool bc = descends(b.second);
    const std::size_t common = std::min(an.size(), bn.size());
    if (const int c = an.substr(0, common).compare(bn.substr(0, common)); c != 0) return c < 0;
    // One name is a prefix of the other; the shorter one continues with ":" or ends.
    auto at = [](std::string_view name, bool colon, std::size_t i) -> int {
      if (i < name.size()) return static_cast<unsigned char>(name[i]);
      return i == name.size() && colon ? ':' : -1;
    };
    for (std::size_t i = common; i <= common + 1; ++i) {
      const int x = at(an, ac, i);
      const int y = at(bn, bc, i);
      if (x != y) return x < y;
      if (x == -1) return false;
    }
    return an.size() < bn.size();  // not reached for distinct names of one object
  }

  // Whether the children's entries may interleave: a name that begins with an object child's
  // name and ":", or an object named "" under a bare path, whose members take bare names.
  bool interleaves(const json::Object& object, bool bare) const {
    for (auto it = object.begin(); it != object.end(); ++it) {
      const auto& [name, child] = *it;
      if (!descends(child) || child.as_object().empty()) continue;
      if (bare && name.empty()) return true;
      // The names that begin with name and ":" follow one another in the sorted members: find the
      // first name not below that prefix and look whether it begins with it.
      const std::string_view n = name;
      auto below_prefix = [n](const json::Member& member, int) {
        const std::string_view m = member.first;
        const std::size_t common = std::min(m.size(), n.size());
        if (const int c = m.substr(0, common).compare(n.substr(0, common)); c != 0) return c < 0;
        if (m.size() <= n.size()) return true;  // n itself, or a prefix of it
        return static_cast<unsigned char>(m[n.size()]) < ':';
      };
      auto first = std::lower_bound(it + 1, object.end(), 0, below_prefix);
      if (first != object.end()) {
        const std::string_view m = first->first;
        if (m.size() > n.size() && m.starts_with(n) && m[n.size()] == ':') return true;
      }
    }
    return false;
  }

  void collected(const json::Object& object) {
    std::vector<std::pair<std::string, const json::Value*>> items;
    auto collect = [&items](const std::string& key, const json::Value& value) {
      items.emplace_back(key, &value);
    };
    walk_leaves(object, whole_, path_, collect);
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Of equal key paths the one visited last stands.
      if (i + 1 < items.size() && items[i + 1].first == items[i].first) continue;
      leaf(items[i].first, *items[i].second);
    }
  }

  void leaf(std::string_view key, const json::Value& value) {
    if (count_++ != 0) out_.push_back(',');
    json::append_string(out_, key);
    out_.push_back(':');
    json::append_compact(out_, value);
  }

  std::string& out_;
  const json::Value* whole_;
  std::string path_;
  std::vector<std::size_t> orders_;  // the children of every open object, in writing order
  std::uint64_t count_ = 0;
};

}  // namespace

std::uint64_t append_flattened(std::string& out, const json::Value& document,
                               const json::Value* whole) {
  out.push_back('{');
  FlattenWriter writer(out, whole);
  if (document.is_object()) writer.object(document.as_object(), true);
  out.push_back('}');
  return writer.count();
}

}  // namespace tarnwick
