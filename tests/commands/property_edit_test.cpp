// Placing and removing one property in a document: the edit touches only what its key path names.

#include "commands/property_edit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "commands/support/oracles.h"
#include "json/reader.h"
#include "json/writer.h"
#include "vault/flatten.h"

namespace tarnwick {
namespace {

using testing::flattened_with_value_whole;

// Parses test text. A parse failure records a failed expectation and yields a default value, so
// the remaining checks still run and fail visibly.
json::Value doc(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value();
}

// Splits at every colon and keeps empty segments, so a key with n colons gives n + 1 segments and
// the empty key gives one empty segment.
TEST(PropertyEdit, KeyPathSegments) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_key_path("database:host"), (V{"database", "host"}));
  EXPECT_EQ(split_key_path("a::b"), (V{"a", "", "b"}));
  EXPECT_EQ(split_key_path(":a:"), (V{"", "a", ""}));
  EXPECT_EQ(split_key_path(""), (V{""}));
}

// Text that reads as one whole JSON value, blanks around it allowed, becomes that value. Anything
// else is kept as a string, such as a bare word, empty text or two values (1 2).
TEST(PropertyEdit, NewValueText) {
  struct Case {
    const char* text;
    json::Value expected;
  };
  const Case cases[] = {
      {"5433", json::Value(5433)},
      {"\"5433\"", json::Value("5433")},
      {"primary", json::Value("primary")},
      {"", json::Value("")},
      {"null", json::Value(nullptr)},
      {" true ", json::Value(true)},
      {"{\"a\":1}", json::Value(json::Object{{"a", json::Value(1)}})},
      {"1 2", json::Value("1 2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_new_value(c.text), c.expected);
  }
  // 128 nested arrays are deeper than the reader takes, so the text stays a string.
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(read_new_value(deep), json::Value(deep));
}

// A refused placement must leave the document exactly as it was.
TEST(PropertyEdit, SetProperty) {
  struct Case {
    const char* name;
    const char* document;
    const char* key;
    const char* value;
    const char* expected;  // nullptr: refused, document unchanged
    bool through_array;
  };
  // When two nodes share a key path, the one flattening visits later wins, because members are
  // visited in name order. "a" sorts before "a:b", so the member a:b is edited rather than b
  // inside a. The root member "" sorts before x, so the root x wins over the x inside "". An index
  // with a leading zero, such as 01, is not an index.
  const Case cases[] = {
      {"replace a leaf", R"({"db":{"host":"a","port":1}})", "db:port", "2",
       R"({"db":{"host":"a","port":2}})", false},
      {"new path makes its objects", "{}", "new:section:key", "\"v\"",
       R"({"new":{"section":{"key":"v"}}})", false},
      {"empty objects stay", R"({"e":{},"a":1,"n":{"m":{}}})", "a", "2",
       R"({"a":2,"e":{},"n":{"m":{}}})", false},
      {"member name holding a colon", R"({"a:b":1,"c":2})", "a:b", "5", R"({"a:b":5,"c":2})",
       false},
      {"inside a member holding a colon", R"({"a:b":{"c":1}})", "a:b:c", "2", R"({"a:b":{"c":2}})",
       false},
      {"the leaf the flattened form shows wins", R"({"a":{"b":1},"a:b":2})", "a:b", "9",
       R"({"a":{"b":1},"a:b":9})", false},
      {"a container is replaced whole", R"({"db":{"h":1},"x":0})", "db", "5", R"({"db":5,"x":0})",
       false},
      {"empty segments", "{}", "a::b", "1", R"({"a":{"":{"b":1}}})", false},
      {"empty key", R"({"x":1})", "", "1", R"({"":1,"x":1})", false},
      {"member of an array element", R"({"s":[{"host":"a"},{"host":"b"}]})", "s:1:host", "\"c\"",
       R"({"s":[{"host":"a"},{"host":"c"}]})", true},
      {"an element", R"({"list":[1,2]})", "list:0", "7", R"({"list":[7,2]})", true},
      {"new member in an element", R"({"s":[{"h":"a"}]})", "s:0:p", "1",
       R"({"s":[{"h":"a","p":1}]})", true},
      {"root array", R"([{"a":1}])", "0:a", "2", R"([{"a":2}])", true},
      {"index past the end", R"({"list":[1]})", "list:1", "2", nullptr, false},
      {"index with a leading zero", R"({"list":[1,2]})", "list:01", "2", nullptr, false},
      {"index that is no number", R"({"list":[1]})", "list:x", "2", nullptr, false},
      {"leaf in the way", R"({"debug":false})", "debug:x", "1", nullptr, false},
      {"leaf in the way after new objects", R"({"a":{"b":1}})", "a:b:c:d", "1", nullptr, false},
      {"root that is a leaf", "\"text\"", "", "1", nullptr, false},
      {"a member under a root member named \"\"", R"({"":{"x":1},"y":2})", "x", "5",
       R"({"":{"x":5},"y":2})", false},
      {"its look-alike at the root is visited later and wins", R"({"":{"x":1},"x":2})", "x", "5",
       R"({"":{"x":1},"x":5})", false},
      {"below a chain of members named \"\"", R"({"":{"":{"a":{"b":1}}}})", "a:b", "5",
       R"({"":{"":{"a":{"b":5}}}})", false},
      {"an element under a root member named \"\"", R"({"":[1,2]})", "1", "5", R"({"":[1,5]})",
       true},
      {"a new path with a leading colon names one member", R"({"y":2})", ":z", "1",
       R"({":z":1,"y":2})", false},
      {"a new path of colons only", "{}", "::", "1", R"({":":{"":1}})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value d = doc(c.document);
    // The value is parsed as JSON here, not read as new-value text.
    std::optional<PlacedValue> placed = set_property(d, c.key, doc(c.value));
    if (c.expected == nullptr) {
      EXPECT_FALSE(placed.has_value());
      EXPECT_EQ(d, doc(c.document));
      continue;
    }
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(json::write_compact(d), c.expected);
    // through_array records whether the key path crossed an array on its way, including elements
    // of a root array.
    EXPECT_EQ(placed->through_array, c.through_array);
  }
}

TEST(PropertyEdit, RemoveProperty) {
  struct Case {
    const char* name;
    const char* document;
    const char* key;
    const char* expected;  // nullptr: names nothing, document unchanged
  };
  // Removal takes the named node with everything below it. A name sharing only a prefix, a path
  // below a leaf or an index past the end names nothing. Under a root member named "", x is
  // reachable as x but not as :x, and the empty key names that root member itself.
  const Case cases[] = {
      {"a container with everything below it",
       R"({"database":{"host":"a","port":1},"databases":1,"database2":{"host":1}})", "database",
       R"({"database2":{"host":1},"databases":1})"},
      {"the last property", R"({"a":1})", "a", "{}"},
      {"an empty object", R"({"e":{},"a":1})", "e", R"({"a":1})"},
      {"a leaf beside empty objects", R"({"e":{},"n":{"x":1,"m":{}}})", "n:x",
       R"({"e":{},"n":{"m":{}}})"},
      {"a member holding a colon, not its look-alike", R"({"a:b":1,"a":{"b":2}})", "a:b",
       R"({"a":{"b":2}})"},
      {"an element", R"({"s":[1,2,3]})", "s:1", R"({"s":[1,3]})"},
      {"a member of an element", R"({"s":[{"h":1,"p":2}]})", "s:0:h", R"({"s":[{"p":2}]})"},
      {"an element of a root array", "[1,2]", "0", "[2]"},
      {"no such member", R"({"a":1})", "b", nullptr},
      {"only a prefix of a name", R"({"database2":1})", "database", nullptr},
      {"below a leaf", R"({"a":1})", "a:b", nullptr},
      {"index past the end", R"({"s":[1]})", "s:1", nullptr},
      {"root leaf", "5", "", nullptr},
      {"a member under a root member named \"\"", R"({"":{"x":1},"y":2})", "x", R"({"":{},"y":2})"},
      {"the root member named \"\" itself", R"({"":{"x":1},"y":2})", "", R"({"y":2})"},
      {"no colon form of a bare member", R"({"":{"x":1}})", ":x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value d = doc(c.document);
    const bool removed = remove_property(d, c.key);
    EXPECT_EQ(removed, c.expected != nullptr);
    // On a refused removal, the document must still write as the original text does.
    EXPECT_EQ(json::write_compact(d),
              c.expected ? c.expected : json::write_compact(doc(c.document)));
  }
}

// --- random edits against a model --------------------------------------------------------------

// Every node of a document with its key path, in the order flattening visits them (depth first,
// members in name order): a child's path is its name under an empty path, else the parent's path,
// ":" and its name; elements are named by their index.
struct ModelNode {
  // The key path as flattening would spell it.
  std::string path;
  // How to reach the node from the root: one step per object member or array index.
  NodePath steps;
  bool objects_only;  // reached through objects only, so a leaf here is a flattened entry
  // Points into the document passed to nodes_of, so it is valid only while that document lives and
  // is unchanged.
  const json::Value* value;
};

// steps is one stack shared across the recursion. Each child's step is pushed before its node is
// recorded, which copies it, and popped after its subtree, so every node gets the steps to itself.
void enumerate(const json::Value& v, const std::string& path, NodePath& steps, bool objects_only,
               std::vector<ModelNode>& out) {
  auto child = [&](const std::string& name, const json::Value& c, PathStep step, bool objects) {
    // A child of an empty path gets its bare name, so under a root member named "" the child x has
    // path x. Under a, a member named "" gets a: and its child c gets a::c.
    const std::string p = path.empty() ? name : path + ":" + name;
    steps.push_back(std::move(step));
    out.push_back(ModelNode{p, steps, objects, &c});
    if (c.is_object() || c.is_array()) enumerate(c, p, steps, objects, out);
    steps.pop_back();
  };
  if (v.is_object()) {
    // Object members keep objects_only as it was, while array elements always clear it, so nothing
    // under an array counts as a flattened entry here.
    for (const auto& [name, c] : v.as_object()) child(name, c, {false, name, 0}, objects_only);
  } else if (v.is_array()) {
    for (std::size_t i = 0; i < v.as_array().size(); ++i) {
      child(std::to_string(i), v.as_array()[i], {true, {}, i}, false);
    }
  }
}

std::vector<ModelNode> nodes_of(const json::Value& document) {
  std::vector<ModelNode> out;
  NodePath steps;
  // The root itself is not listed, so every node has at least one step.
  enumerate(document, "", steps, true, out);
  return out;
}

// The node a key names: the last leaf with that path (the one the flattened form keeps), else the
// last container.
const ModelNode* named(const std::vector<ModelNode>& nodes, const std::string& key) {
  // Later matches overwrite earlier ones, so the last node in visiting order wins. Anything that
  // is not an object, arrays included, counts as a leaf here and is preferred over an object with
  // the same path.
  const ModelNode* leaf = nullptr;
  const ModelNode* container = nullptr;
  for (const ModelNode& n : nodes) {
    if (n.path != key) continue;
    (n.value->is_object() ? container : leaf) = &n;
  }
  return leaf ? leaf : container;
}

// Follows the first count steps from the root; the steps must describe nodes present in this
// document.
json::Value* step_to(json::Value& document, const NodePath& steps, std::size_t count) {
  json::Value* v = &document;
  for (std::size_t i = 0; i < count; ++i) {
    v = steps[i].is_index ? &v->as_array()[steps[i].index] : v->find(steps[i].name);
  }
  return v;
}

// The flattened form with the node at `path` as one entry: flattened with a marker standing in
// for the node, the marker's entry (if a later member does not hide it) then given the node.
FlattenedMap model_flattened(const json::Value& document, const NodePath& path) {
  // Works on a copy, so document stays untouched. The marker is a string leaf, so flattening gives
  // it a single entry under the node's path, and that entry is then given the whole node.
  json::Value marked = document;
  json::Value* node = step_to(marked, path, path.size());
  const json::Value whole = std::exchange(*node, json::Value("\x01marker"));
  FlattenedMap map = flatten_json(marked, "");
  for (auto& [k, v] : map) {
    if (v == json::Value("\x01marker")) v = whole;
  }
  return map;
}

// Whether everything of `old` is still in `now`: the same members (objects may have gained some)
// and the same elements and leaves.
bool embedded(const json::Value& old, const json::Value& now) {
  if (old.is_object()) {
    if (!now.is_object()) return false;
    for (const auto& [name, v] : old.as_object()) {
      const json::Value* there = now.find(name);
      if (there == nullptr || !embedded(v, *there)) return false;
    }
    return true;
  }
  return old == now;
}

// At depth 0, or with 3 chances in 10, it draws a leaf; with 2 in 10, an array of up to two
// values; otherwise an object of up to three members. An object gets fewer members when a name
// repeats, since insert_or_assign keeps one. Names include "", ":" and names holding ":", so key
// paths often collide.
json::Value random_document(std::mt19937& random, int depth) {
  static const char* const names[] = {"", ":", "a", "b", "a:b", ":a", "b:", "0", "1"};
  const unsigned pick = random() % 10;
  if (depth == 0 || pick < 3) {
    switch (random() % 4) {
      case 0:
        return json::Value(static_cast<std::int64_t>(random() % 100));
      case 1:
        return json::Value(std::string(names[random() % 9]));
      case 2:
        return json::Value(nullptr);
      default:
        return json::Value(random() % 2 == 0);
    }
  }
  if (pick < 5) {
    json::Array elements;
    for (unsigned i = random() % 3; i > 0; --i)
      elements.push_back(random_document(random, depth - 1));
    return json::Value(std::move(elements));
  }
  json::Object members;
  for (unsigned i = random() % 4; i > 0; --i) {
    members.insert_or_assign(names[random() % 9], random_document(random, depth - 1));
  }
  return json::Value(std::move(members));
}

// 7 times in 10 it returns the path of an existing node. Otherwise it joins one to three parts
// with colons, which may name nothing and so lead to a new path or a refusal.
std::string random_key(std::mt19937& random, const std::vector<ModelNode>& nodes) {
  static const char* const parts[] = {"", "a", "b", "0", "1", "z"};
  if (!nodes.empty() && random() % 10 < 7) return nodes[random() % nodes.size()].path;
  std::string key = parts[random() % 6];
  for (unsigned i = random() % 3; i > 0; --i) key += std::string(":") + parts[random() % 6];
  return key;
}

// Random documents with members named "", ":" and names holding ":", arrays and objects nested in
// each other; random edits and deletes, each checked against the model: only the named node
// changes, a new key path makes a node that this key then names, and the reply's flattened form is
// the stored one, an object value held whole.
TEST(PropertyEdit, RandomEditsChangeOnlyTheNamedNode) {
  // A fixed seed makes the 3000 rounds the same on every run.
  std::mt19937 random(1216);
  static const char* const values[] = {"7", "\"s\"", "null", "[1,{\"q\":2}]", "{\"q\":1}", "{}"};
  for (int round = 0; round < 3000; ++round) {
    json::Value document = random_document(random, 4);
    // Nine rounds in ten wrap the document under r, so the root is an object. The rest keep
    // whatever root was drawn, a leaf or an array included.
    if (random() % 10 != 0) document = json::Value(json::Object{{"r", std::move(document)}});
    // One round in three adds a root member named "" holding an object, when the drawn value is
    // one, to exercise paths under an empty name.
    if (random() % 3 == 0 && document.is_object()) {
      json::Value inner = random_document(random, 3);
      if (inner.is_object()) document.as_object().insert_or_assign("", std::move(inner));
    }
    const json::Value before = document;
    // The nodes and target point into before, which is never changed, so they stay valid for the
    // whole round.
    const std::vector<ModelNode> nodes = nodes_of(before);
    const std::string key = random_key(random, nodes);
    const ModelNode* target = named(nodes, key);
    SCOPED_TRACE(json::write_compact(before) + " key \"" + key + "\"");

    // One round in three deletes. Removal must succeed exactly when the model names a node, and
    // must take just that node from its parent, shifting later elements of an array.
    if (random() % 3 == 0) {
      const bool removed = remove_property(document, key);
      ASSERT_EQ(removed, target != nullptr);
      json::Value expected = before;
      if (target != nullptr) {
        json::Value* parent = step_to(expected, target->steps, target->steps.size() - 1);
        const PathStep& last = target->steps.back();
        if (last.is_index) {
          parent->as_array().erase(parent->as_array().begin() +
                                   static_cast<std::ptrdiff_t>(last.index));
        } else {
          parent->as_object().erase(last.name);
        }
      }
      ASSERT_EQ(document, expected);
      continue;
    }

    const json::Value value = json::parse(values[random() % 6]).value();
    std::optional<PlacedValue> placed = set_property(document, key, value);
    // A key that names a node must be placed there, replacing the node whole even when it is a
    // container.
    if (target != nullptr) {
      ASSERT_TRUE(placed);
      json::Value expected = before;
      *step_to(expected, target->steps, target->steps.size()) = value;
      ASSERT_EQ(document, expected);
    } else if (!placed) {
      ASSERT_EQ(document, before);
      continue;
    } else {
      // Otherwise the document gained a node: everything from before is still there, and the key
      // now names a node equal to the value. When that node is reached through objects only, the
      // flattened form is the old one plus this key mapped to the value.
      ASSERT_TRUE(embedded(before, document));
      // The new node is the one the key names now, and nothing else in the form changed.
      const std::vector<ModelNode> after = nodes_of(document);
      const ModelNode* made = named(after, key);
      ASSERT_NE(made, nullptr);
      ASSERT_EQ(*made->value, value);
      if (made->objects_only) {
        FlattenedMap expected = flatten_json(before, "");
        expected.insert_or_assign(key, value);
        ASSERT_EQ(model_flattened(document, made->steps), expected);
      }
    }
    // The reply's form: the stored form with an object value reached through objects held whole.
    ASSERT_EQ(flattened_with_value_whole(document, placed->path),
              placed->through_array ? flatten_json(document, "")
                                    : model_flattened(document, placed->path));
  }
}

}  // namespace
}  // namespace tarnwick
