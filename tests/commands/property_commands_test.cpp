// update_property and delete_property through the dispatcher: how key paths and new values are
// read and refused, the replies, and that an edit keeps everything in the stored document that it
// does not name.

#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "commands/property_edit.h"
#include "commands/support/harness.h"
#include "commands/support/oracles.h"
#include "json/reader.h"
#include "json/writer.h"
#include "vault/flatten.h"
#include "vault/replies.h"
#include "vault/vault_store.h"

namespace tarnwick {
namespace {

using testing::args;
using testing::flattened_with_value_whole;
using testing::Harness;
using testing::parse_reply;
using testing::TempDir;

// Builds the argument object that init_vault and unlock_vault take, so a test can open the vault
// as a different user.
std::string open_args(const std::string& path, std::string_view user, std::string_view pass) {
  return args({{"vaultPath", path}, {"username", user}, {"passphrase", pass}});
}

// Each test starts from a vault that alice initialised, holding one stored Shop/Prod document with
// three leaf properties: database:host, database:port and debug. Members are built in declaration
// order, so vault, which is derived from dir, must stay declared after dir.
class PropertyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // init_vault comes first because store_config needs a vault. The session it leaves open is the
    // one every helper below acts through, until a test unlocks the vault as someone else.
    h.ok("init_vault", open_args(vault, "alice", "alice-pass"));
    store(R"({"database":{"host":"db","port":5432},"debug":false})");
  }

  // Storing again to Shop/Prod replaces the whole document. Deleting and the table-driven tests
  // rely on this to start each case from their own document.
  void store(std::string_view json) {
    h.ok("store_config",
         args({{"project", "Shop"}, {"environment", "Prod"}, {"jsonContent", json}}));
  }
  // Returns the answer instead of requiring success, so tests can check refusals. newValue is
  // passed as text, and the command decides whether it reads as JSON or as a plain string.
  testing::Answer edit(std::string_view key, std::string_view value) {
    return h.call("update_property", args({{"project", "Shop"},
                                           {"environment", "Prod"},
                                           {"propertyKey", key},
                                           {"newValue", value}}));
  }
  testing::Answer remove(std::string_view key) {
    return h.call("delete_property",
                  args({{"project", "Shop"}, {"environment", "Prod"}, {"propertyKey", key}}));
  }
  // The stored document and flattened form, as get_config answers them.
  std::string stored(std::string_view member) {
    // Reads through get_config rather than the store, so it sees what a fresh read answers. member
    // is "data", "flattened" or "property_count"; a missing member yields "<missing>", which makes
    // the comparison fail instead of dereferencing null.
    json::Value reply =
        parse_reply(h.ok("get_config", args({{"project", "Shop"}, {"environment", "Prod"}})));
    const json::Value* value = reply.find(member);
    return value ? json::write_compact(*value) : "<missing>";
  }

  testing::FixedClock clock;
  TempDir dir;
  Harness h;
  std::string vault = dir / "team";
};

// An edit replies with the same view get_config gives: the document, the flattened form,
// property_count (3 for the three leaves) and updated_at.
TEST_F(PropertyCommands, EditReplyIsTheWholeView) {
  testing::Answer a = edit("database:port", "5433");
  EXPECT_EQ(
      a.text,
      R"({"project":"Shop","environment":"Prod","data":{"database":{"host":"db","port":5433},)"
      R"("debug":false},"flattened":{"database:host":"db","database:port":5433,"debug":false},)"
      R"("property_count":3,"updated_at":"2026-03-01T09:15:00.250+00:00"})");
  // The edit was saved as well as answered.
  EXPECT_EQ(stored("data"), R"({"database":{"host":"db","port":5433},"debug":false})");
}

// A newValue that reads as JSON is stored as that value; anything else becomes a string, so
// primary becomes "primary" and empty text becomes "". Every case rewrites the same port, so
// afterwards the stored document holds the last case's array.
TEST_F(PropertyCommands, NewValueTexts) {
  struct Case {
    const char* text;
    const char* stored;
  };
  const Case cases[] = {
      {"5433", "5433"}, {"\"5433\"", "\"5433\""}, {"primary", "\"primary\""},
      {"", "\"\""},     {"null", "null"},         {"[1,{\"a\":2}]", "[1,{\"a\":2}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testing::Answer a = edit("database:port", c.text);
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(
        json::write_compact(*parse_reply(a.text).find("data")->find("database")->find("port")),
        c.stored);
  }
  EXPECT_EQ(stored("data"), R"({"database":{"host":"db","port":[1,{"a":2}]},"debug":false})");
}

TEST_F(PropertyCommands, NewKeyPathsAndObjectValues) {
  testing::Answer a = edit("new:section:key", "1");
  // Adding new:section:key creates the objects on its way and raises the count from 3 to 4.
  EXPECT_EQ(parse_reply(a.text).find("property_count")->as_unsigned(), 4u);

  // An object value: whole under its key path in the reply, one entry per leaf once stored.
  a = edit("cache", R"({"ttl":5,"on":true})");
  json::Value reply = parse_reply(a.text);
  // The reply keeps the object value as one entry under cache, giving 5 entries. The stored
  // flattened form splits it into cache:on and cache:ttl.
  EXPECT_EQ(
      json::write_compact(*reply.find("flattened")),
      R"({"cache":{"on":true,"ttl":5},"database:host":"db","database:port":5432,"debug":false,)"
      R"("new:section:key":1})");
  EXPECT_EQ(reply.find("property_count")->as_unsigned(), 5u);
  EXPECT_EQ(stored("flattened"),
            R"({"cache:on":true,"cache:ttl":5,"database:host":"db","database:port":5432,)"
            R"("debug":false,"new:section:key":1})");
  // 6 is the 3 original leaves, plus new:section:key, plus the two leaves of cache.
  EXPECT_EQ(stored("property_count"), "6");
}

// The replacing document has several names starting with database. Deleting database removes that
// container and everything below it but leaves database2 and databases, so matching is by whole
// segment, not by prefix.
TEST_F(PropertyCommands, Deleting) {
  store(R"({"database":{"host":"db","port":1},"database2":{"host":"x"},"databases":3})");
  testing::Answer a = remove("database");
  EXPECT_EQ(
      a.text,
      R"({"project":"Shop","environment":"Prod","data":{"database2":{"host":"x"},"databases":3},)"
      R"("flattened":{"database2:host":"x","databases":3},"property_count":2,)"
      R"("updated_at":"2026-03-01T09:15:00.250+00:00"})");
  // Deleting a key that is no longer there is refused with a not-found message naming the project
  // and the key.
  EXPECT_EQ(remove("database").error_text(),
            "Config not found: Shop/property 'database' not found");
  remove("database2");
  a = remove("databases");
  // After the last leaf goes, the document is an empty object rather than absent, and its count is
  // 0.
  EXPECT_EQ(json::write_compact(*parse_reply(a.text).find("data")), "{}");
  EXPECT_EQ(parse_reply(a.text).find("property_count")->as_unsigned(), 0u);
  EXPECT_EQ(stored("data"), "{}");
}

// Nothing the edit does not name changes: empty objects, member names holding ":", the rest of
// an array, a root that is not an object.
TEST_F(PropertyCommands, EditsKeepWhatTheyDoNotName) {
  struct Case {
    const char* name;
    const char* document;
    bool edit;  // update (with the value 9) or delete
    const char* key;
    const char* expected;  // the stored document afterwards, or the error
    bool ok;
  };
  // Under the root member named "", x has the key path x, because a child of an empty path gets no
  // leading colon. So x reaches it, while :z reaches nothing and is placed as one new root member
  // named :z.
  const Case cases[] = {
      {"empty objects", R"({"a":1,"e":{},"n":{"m":{}}})", true, "a",
       R"({"a":9,"e":{},"n":{"m":{}}})", true},
      {"member holding a colon", R"({"a:b":1,"c":{}})", true, "a:b", R"({"a:b":9,"c":{}})", true},
      {"delete beside a colon member", R"({"a":{"b":1},"a:c":2})", false, "a:b",
       R"({"a":{},"a:c":2})", true},
      {"array element member", R"({"servers":[{"host":"a"},{"host":"b"}]})", true, "servers:0:host",
       R"({"servers":[{"host":9},{"host":"b"}]})", true},
      {"array element delete", R"({"servers":[{"host":"a"},{"host":"b"}]})", false, "servers:0",
       R"({"servers":[{"host":"b"}]})", true},
      {"root array", R"([1,2])", true, "1", "[1,9]", true},
      {"empty object delete", R"({"e":{},"x":1})", false, "e", R"({"x":1})", true},
      {"index past the end", R"({"s":[1]})", true, "s:3",
       "Config not found: Shop/property 's:3' not found", false},
      {"leaf in the way", R"({"debug":false})", true, "debug:level",
       "Config not found: Shop/property 'debug:level' not found", false},
      {"root leaf", R"("text")", true, "", "Config not found: Shop/property '' not found", false},
      {"member under a root member named \"\"", R"({"":{"x":1},"y":2})", true, "x",
       R"({"":{"x":9},"y":2})", true},
      {"delete under a root member named \"\"", R"({"":{"x":1},"y":2})", false, "x",
       R"({"":{},"y":2})", true},
      {"new key path with a leading colon", R"({"":{"z":1},"y":2})", true, ":z",
       R"({"":{"z":1},":z":9,"y":2})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own stored document, replacing the previous case's.
    store(c.document);
    testing::Answer a = c.edit ? edit(c.key, "9") : remove(c.key);
    EXPECT_EQ(a.ok, c.ok) << a;
    if (c.ok) {
      EXPECT_EQ(json::write_compact(*parse_reply(a.text).find("data")), c.expected);
      EXPECT_EQ(stored("data"), c.expected);
      // The reply's flattened form agrees with what was stored.
      EXPECT_EQ(json::write_compact(*parse_reply(a.text).find("flattened")), stored("flattened"));
      EXPECT_EQ(json::write_compact(*parse_reply(a.text).find("property_count")),
                stored("property_count"));
    } else {
      EXPECT_EQ(a.error_text(), c.expected);
      // A refused edit must leave the stored document as it was. The case's text is parsed and
      // rewritten compactly so it compares in the stored form.
      EXPECT_EQ(stored("data"), json::write_compact(testing::parse_reply(c.document)));
    }
  }
}

// The entry stored by an edit and the edit's reply, byte for byte as the entry writer and the reply
// writer give them for the flattened map of the edited document (the reply's with an object value
// held whole), over documents whose key paths collide, with empty objects, arrays, names holding
// ":" and a root member "".
TEST_F(PropertyCommands, StoredEntryAndReplyAreTheWritersTexts) {
  struct Case {
    const char* name;
    const char* document;
    bool edit;  // update or delete
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"a leaf", R"({"database":{"host":"db","port":5432},"debug":false})", true, "database:port",
       "5433"},
      {"colliding key paths", R"({"a":{"b":1,"c":{"d":2}},"a:b":3,"a:c":{"d":4},"a0":{"x":5}})",
       true, "a:b", "7"},
      {"delete where paths collide", R"({"a":{"b":1},"a:b":3,"a-b":{"c":{}}})", false, "a:b", ""},
      {"names continuing below and above the colon",
       R"({"db":{"host":"a"},"db-2":{"host":"b"},"db2":[1],"db_x":{"y":{}},"db:":{"z":1}})", true,
       "db:host", "\"c\""},
      {"an object value held whole", R"({"s":{"t":1},"s:u":2,"e":{}})", true, "s",
       R"({"u":{"v":1},"w":{}})"},
      {"an object value through an array", R"({"list":[{"a":1}],"z":0})", true, "list:0",
       R"({"b":2})"},
      {"a root member named \"\"", R"({"":{"x":1,"":{"y":2}},"x":3,"y:z":4})", true, "x", "5"},
      {"delete under a root member named \"\"", R"({"":{"x":1},"x":{"q":2}})", false, "x:q", ""},
      {"a new key path", R"({"k":{"":1},"k:":{"m":2}})", true, "k:n:o", "[1,{\"p\":{}}]"},
      {"a root array", R"([{"a":1},2])", true, "0:a", "9"},
      {"escapes in names", R"({"q\"\n":{"\u0001":1},"q":{"\t":2}})", true, "q:\t", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store(c.document);
    testing::Answer a = c.edit ? edit(c.key, c.value) : remove(c.key);
    ASSERT_TRUE(a.ok) << a;

    // Reads the raw stored entry under the state lock with the current session's credentials,
    // bypassing the commands.
    Session& s = *h.state().lock().session();
    auto text = s.store.load_config_text("Shop", "Prod", s.username, s.passphrase, s.manifest);
    ASSERT_TRUE(text);
    auto entry = parse_config_entry(*text);
    ASSERT_TRUE(entry);
    // Rebuilt from only its project, environment and data, with the stored instants copied, the
    // entry must serialize to the stored text byte for byte. So the stored flattened form is
    // exactly the one derived from data.
    ConfigEntry expected = make_config_entry(entry->project, entry->environment, entry->data);
    expected.stored_at = entry->stored_at;
    expected.updated_at = entry->updated_at;
    EXPECT_EQ(*text, expected.serialize());

    FlattenedMap flattened = expected.flattened;
    // An update whose value is an object is held whole in the reply at the place its key reaches.
    // The exception is a place reached through an array (the case whose name ends in array), where
    // the reply's form is the stored one. The root-array case also ends in array, but its value is
    // not an object.
    if (c.edit && std::string_view(c.value).starts_with('{') &&
        !std::string_view(c.name).ends_with("array")) {
      auto path = locate_property(entry->data, c.key);
      ASSERT_TRUE(path);
      flattened = flattened_with_value_whole(entry->data, *path);
    }
    // The count is taken from the reply's map, so an object value held whole counts as one
    // property.
    const std::uint64_t count = flattened.size();
    EXPECT_EQ(a.text, config_view_body(ConfigView{entry->project, entry->environment, entry->data,
                                                  std::move(flattened), count,
                                                  format_rfc3339_offset(entry->updated_at)}));
  }
}

// Random edits and deletes through the commands over a document with members named "" and ":",
// names holding ":", arrays and objects: each changes the stored document as the edit functions
// change a copy of it, and every reply shows what a fresh read shows.
TEST_F(PropertyCommands, RandomEditsAgreeWithAFreshRead) {
  store(R"({"":{"x":1,"":{"y":2},"l":[{"a":1},2]},":":{"":3,"q":4},"a:b":5,)"
        R"("a":{"b":6,"":{"c":7}},"x":8,"arr":[[1],{"k":{"m":1}}]})");
  // The model starts from the document as get_config answers it and advances only with edits that
  // apply.
  json::Value model = parse_reply(stored("data"));
  // The keys mix paths that exist, paths that reach nothing and new paths, including empty
  // segments and the member names "" and ":".
  static const char* const keys[] = {"x",      "",      ":",   "::q",   "a:b", "a:",        "a::c",
                                     ":z",     "l:0:a", "l:1", "y",     "q",   "arr:1:k:m", "new",
                                     "new:in", "a:b:c", "::",  "arr:5", ":x"};
  static const char* const values[] = {"1", "\"s\"", "null", "[1,2]", "{\"o\":1}"};
  // A fixed seed repeats the same 40 steps on every run, about one in three of them a delete. The
  // three random() calls per step must stay in this order for the sequence to stay the same.
  std::mt19937 random(1216);
  for (int i = 0; i < 40; ++i) {
    const std::string key = keys[random() % std::size(keys)];
    const bool deleting = random() % 3 == 0;
    const std::string value = values[random() % std::size(values)];
    SCOPED_TRACE((deleting ? "delete " : "update ") + key + " " + value);

    json::Value expected = model;
    // The edit functions applied to a copy predict whether the command succeeds. A refused edit
    // must leave the model unchanged and be answered with the not-found message.
    const bool applies = deleting ? remove_property(expected, key)
                                  : set_property(expected, key, read_new_value(value)).has_value();
    testing::Answer a = deleting ? remove(key) : edit(key, value);
    ASSERT_EQ(a.ok, applies) << a;
    if (!applies) {
      EXPECT_EQ(a.error_text(), "Config not found: Shop/property '" + key + "' not found");
      continue;
    }
    model = std::move(expected);
    const json::Value reply = parse_reply(a.text);
    EXPECT_EQ(stored("data"), json::write_compact(model));
    EXPECT_EQ(json::write_compact(*reply.find("data")), stored("data"));
    // Flattened and count are compared only when no object value was placed, because the reply
    // holds an object value whole while the stored form splits it into leaves.
    if (deleting || value[0] != '{') {
      EXPECT_EQ(json::write_compact(*reply.find("flattened")), stored("flattened"));
      EXPECT_EQ(json::write_compact(*reply.find("property_count")), stored("property_count"));
    }
  }
}

TEST_F(PropertyCommands, NestingLimit) {
  // A key path of 126 segments: k followed by 125 repetitions of :k.
  std::string key126 = "k";
  for (int i = 1; i < 126; ++i) key126 += ":k";
  testing::Answer a = edit(key126, "1");
  EXPECT_TRUE(a.ok) << a.error_text();
  EXPECT_NE(stored("flattened").find(key126), std::string::npos);
  // One more segment makes the saved document too deep, and the save refuses it.
  EXPECT_EQ(edit(key126 + ":k", "1").error_text(), "Serialization error: recursion limit exceeded");
  // A value that makes the document too deep is refused by the save.
  EXPECT_EQ(edit("a:b", std::string(125, '[') + std::string(125, ']')).error_text(),
            "Serialization error: recursion limit exceeded");
  // Text deeper than the reader takes is kept as a string.
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  a = edit("deep", deep);
  // The reply holds the 256-character text unchanged, as a string.
  EXPECT_EQ(parse_reply(a.text).find("data")->find("deep")->as_string(), deep);
}

TEST_F(PropertyCommands, RolesAndTheirOrder) {
  // alice adds three users whose user names are their role names, all with the passphrase pw.
  for (const char* role : {"editor", "viewer", "developer"}) {
    h.ok("add_user", args({{"username", role}, {"role", role}, {"newPassphrase", "pw"}}));
  }
  h.ok("unlock_vault", open_args(vault, "viewer", "pw"));
  // The refusal comes before the document is read (there is none for this environment).
  EXPECT_EQ(h.err("update_property", args({{"project", "None"},
                                           {"environment", "dev"},
                                           {"propertyKey", "a"},
                                           {"newValue", "1"}})),
            "Access denied: Viewer role cannot update configs");
  // Deleting is refused to a viewer with the same update message.
  EXPECT_EQ(remove("debug").error_text(), "Access denied: Viewer role cannot update configs");
  h.ok("unlock_vault", open_args(vault, "developer", "pw"));
  // A developer is refused too, with a message naming that role.
  EXPECT_EQ(edit("debug", "true").error_text(),
            "Access denied: Developer role cannot update configs");
  h.ok("unlock_vault", open_args(vault, "editor", "pw"));
  // Of the three users, only the editor may edit and delete, and the stored document below shows
  // just the editor's two changes.
  EXPECT_TRUE(edit("debug", "true").ok);
  EXPECT_TRUE(remove("database:host").ok);
  EXPECT_EQ(stored("data"), R"({"database":{"port":5432},"debug":true})");
  // A missing environment is refused as a missing config, naming the project and environment but
  // no property.
  EXPECT_EQ(h.err("delete_property",
                  args({{"project", "Shop"}, {"environment", "Nope"}, {"propertyKey", "a"}})),
            "Config not found: Shop/Nope");
}

}  // namespace
}  // namespace tarnwick
