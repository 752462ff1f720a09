/*
 * Pins down the vault's record formats byte for byte: the manifest's indented text and its reader,
 * exact refusal messages with line and column, the compact text of config entries, the standalone
 * record writers and the role helpers. Most tests build one JSON text, feed it to
 * parse_vault_manifest or parse_config_entry, and compare either the fields read or
 * error().to_string() with a literal. Columns count the bytes consumed when the error is raised,
 * so a wrong scalar is reported after its last byte while a wrong object or array is reported
 * before its opening bracket. The helpers at(), sample_manifest() and UserText supply instants, a
 * full manifest and a one-user wrapper.
 */
#include "vault/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace tarnwick {
namespace {

// A text that fails to parse is recorded as a failure and yields a default-constructed UtcInstant,
// so the caller keeps running.
UtcInstant at(const char* text) {
  auto instant = parse_rfc3339(text);
  EXPECT_TRUE(instant) << text;
  return instant.value_or(UtcInstant{});
}

// The instants carry fractions of 250 ms, 250 µs and 100 ns, so the three-, six- and nine-digit
// fraction forms all appear. One environment name also holds quotes to exercise escaping.
VaultManifest sample_manifest() {
  VaultManifest m;
  m.version = "1.0.0";
  m.created_at = at("2026-03-01T09:00:00Z");
  // Member order follows the record's fields: id, username, role, created_at,
  // passphrase_fingerprint, assigned_projects, assigned_environments, the order the expected text
  // below also uses.
  m.users.push_back(User{"6f1c2a4e-9b7d-4c3e-8a21-0d5f3b9e7c10",
                         "alice",
                         Role::Admin,
                         at("2026-03-01T09:00:00.250Z"),
                         "q0Wf0Wm7wU9j1qN3cY5hMl==",
                         {},
                         {}});
  m.users.push_back(User{"a3e9d1b2-5c4f-4e6a-9b8c-7d2e1f0a3b4c",
                         "bob",
                         Role::Developer,
                         at("2026-03-02T10:30:00.000250Z"),
                         "Zm6vJcLiBeI0iKG2qWE5qF==",
                         {"api"},
                         {"dev", "uat"}});
  ProjectMeta api{"api", {}, at("2026-03-03T08:00:00Z")};
  // EnvironmentMeta takes name, property_count, stored_at and updated_at in that order.
  api.environments.push_back(EnvironmentMeta{"development", 5, at("2026-03-03T08:00:00Z"),
                                             at("2026-03-04T08:00:00.000000100Z")});
  api.environments.push_back(
      EnvironmentMeta{"Prod \"EU\"", 0, at("2026-03-03T08:00:01Z"), at("2026-03-03T08:00:01Z")});
  m.projects.push_back(api);
  m.projects.push_back(ProjectMeta{"web", {}, at("2026-03-05T00:00:00Z")});
  m.vault_key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  return m;
}

TEST(Manifest, IndentedTextIsExactAndReadsBack) {
  // Two-space indentation, empty lists as [] on one line, and fractions trimmed to whole groups of
  // three digits: .250, .000250, .000000100, with none at all for whole seconds.
  const std::string expected = R"({
  "version": "1.0.0",
  "created_at": "2026-03-01T09:00:00Z",
  "users": [
    {
      "id": "6f1c2a4e-9b7d-4c3e-8a21-0d5f3b9e7c10",
      "username": "alice",
      "role": "admin",
      "created_at": "2026-03-01T09:00:00.250Z",
      "passphrase_fingerprint": "q0Wf0Wm7wU9j1qN3cY5hMl==",
      "assigned_projects": [],
      "assigned_environments": []
    },
    {
      "id": "a3e9d1b2-5c4f-4e6a-9b8c-7d2e1f0a3b4c",
      "username": "bob",
      "role": "developer",
      "created_at": "2026-03-02T10:30:00.000250Z",
      "passphrase_fingerprint": "Zm6vJcLiBeI0iKG2qWE5qF==",
      "assigned_projects": [
        "api"
      ],
      "assigned_environments": [
        "dev",
        "uat"
      ]
    }
  ],
  "projects": [
    {
      "name": "api",
      "environments": [
        {
          "name": "development",
          "property_count": 5,
          "stored_at": "2026-03-03T08:00:00Z",
          "updated_at": "2026-03-04T08:00:00.000000100Z"
        },
        {
          "name": "Prod \"EU\"",
          "property_count": 0,
          "stored_at": "2026-03-03T08:00:01Z",
          "updated_at": "2026-03-03T08:00:01Z"
        }
      ],
      "created_at": "2026-03-03T08:00:00Z"
    },
    {
      "name": "web",
      "environments": [],
      "created_at": "2026-03-05T00:00:00Z"
    }
  ],
  "vault_key": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="
})";
  const VaultManifest m = sample_manifest();
  EXPECT_EQ(manifest_to_pretty_json(m), expected);
  // Reading the expected text back must give a manifest equal to the one that printed it.
  auto back = parse_vault_manifest(expected);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, m);
}

TEST(Manifest, EmptyListsAndAbsentVaultKey) {
  const std::string text =
      R"({"version":"1.0.0","created_at":"2026-03-01T09:00:00Z","users":[],"projects":[]})";
  auto m = parse_vault_manifest(text);
  ASSERT_TRUE(m) << m.error().to_string();
  EXPECT_TRUE(m->users.empty());
  // An absent vault_key reads as an empty string and is printed as "vault_key": "", so the output
  // gains a member the input lacked.
  EXPECT_EQ(m->vault_key, "");
  EXPECT_EQ(manifest_to_pretty_json(*m),
            "{\n"
            "  \"version\": \"1.0.0\",\n"
            "  \"created_at\": \"2026-03-01T09:00:00Z\",\n"
            "  \"users\": [],\n"
            "  \"projects\": [],\n"
            "  \"vault_key\": \"\"\n"
            "}");
}

TEST(Manifest, ArrayFormReadsFieldsInOrder) {
  // Thirty-seven bytes holding version, created_at, users and projects with no closing bracket, so
  // each row adds its own ending.
  const std::string four = R"(["1.0.0","2026-03-01T09:00:00Z",[],[])";
  struct Case {
    const char* name;
    std::string text;
    std::string vault_key;  // or the refusal
    bool reads;
  };
  // Columns point at the byte where reading stops: in the six-element row the comma after "k" is
  // byte 42 and the extra 1 is byte 43. The length message says 5 elements although four are
  // accepted, because vault_key may be left out and the three-element form is refused.
  const Case cases[] = {
      {"four elements", four + "]", "", true},
      {"five elements", four + ",\"k\"]", "k", true},
      {"six elements", four + ",\"k\",1]", "trailing characters at line 1 column 43", false},
      {"comma after five", four + ",\"k\",]", "trailing comma at line 1 column 43", false},
      {"comma after four", four + ",]", "trailing comma at line 1 column 39", false},
      {"three elements", R"(["1.0.0","2026-03-01T09:00:00Z",[]])",
       "invalid length 3, expected struct VaultManifest with 5 elements at line 1 column 35",
       false},
      {"empty array", "[]",
       "invalid length 0, expected struct VaultManifest with 5 elements at line 1 column 2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = parse_vault_manifest(c.text);
    if (c.reads) {
      ASSERT_TRUE(m) << m.error().to_string();
      EXPECT_EQ(m->vault_key, c.vault_key);
      EXPECT_EQ(m->version, "1.0.0");
    } else {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().to_string(), c.vault_key);
    }
  }
}

TEST(Manifest, WholeTextRules) {
  const std::string good =
      R"({"version":"1.0.0","created_at":"2026-03-01T09:00:00Z","users":[],"projects":[]})";
  struct Case {
    const char* name;
    std::string text;
    const char* expected;  // empty when it reads
  };
  const Case cases[] = {
      {"trailing blanks", good + " \n\t\r\n", ""},
      {"trailing other", good + "\n x", "trailing characters at line 2 column 2"},
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"wrong kind", "\"x\"",
       "invalid type: string \"x\", expected struct VaultManifest at line 1 column 3"},
      {"users missing, named after the brace",
       R"({"version":"1.0.0","created_at":"2026-03-01T09:00:00Z","projects":[]})",
       "missing field `users` at line 1 column 69"},
      {"malformed json", R"({"version":"1.0.0",})", "trailing comma at line 1 column 20"},
      {"key case matters",
       R"({"Version":"1.0.0","created_at":"2026-03-01T09:00:00Z","users":[],"projects":[]})",
       "missing field `version` at line 1 column 80"},
      {"version must be text", R"({"version":1})",
       "invalid type: integer `1`, expected a string at line 1 column 12"},
      {"users must be an array", R"({"version":"1","users":{}})",
       "invalid type: object, expected an array at line 1 column 23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = parse_vault_manifest(c.text);
    if (std::string(c.expected).empty()) {
      EXPECT_TRUE(m) << m.error().to_string();
    } else {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().to_string(), c.expected);
    }
  }
}

// A manifest around one user, so the user rules can be tested on their own.
struct UserText {
  std::string prefix = R"({"version":"1.0.0","created_at":"2026-03-01T09:00:00Z","users":[)";
  std::string text(const std::string& user) const { return prefix + user + R"(],"projects":[]})"; }
  // The position of a byte offset into the user's text.
  std::string col(std::size_t offset) const {
    // The whole text is one line, so a column is the prefix length plus the number of user bytes
    // consumed; an error right after a 9-byte user reports prefix.size() + 9.
    return " at line 1 column " + std::to_string(prefix.size() + offset);
  }
};

// A user with all seven fields valid, the base that the key-rule rows extend or reorder.
const std::string full_user =
    R"("id":"i","username":"u","role":"viewer","created_at":"2026-03-01T09:00:00Z",)"
    R"("passphrase_fingerprint":"f","assigned_projects":[],"assigned_environments":[])";

TEST(UserRecord, KeyRules) {
  const UserText u;
  // Ends just after the repeated key, so dup.size() is the column at which the duplicate is
  // reported.
  const std::string dup = R"({"id":"i","username":"u","username")";
  const std::string no_projects =
      R"({"id":"i","username":"u","role":"viewer","created_at":"2026-03-01T09:00:00Z",)"
      R"("passphrase_fingerprint":"f","assigned_environments":[]})";
  const std::string no_created_no_projects =
      R"({"id":"i","username":"u","role":"viewer","passphrase_fingerprint":"f","assigned_environments":[]})";
  struct Case {
    const char* name;
    std::string user;
    std::string expected;  // empty when it reads
  };
  // Unknown keys are skipped even when repeated or holding nested values, and fields may come in
  // any order; substr(0, 24) takes the id and username members with their trailing comma. A
  // repeated known field is refused whatever its value kind, reported after the key and any
  // blanks, before the colon: column 14 without blanks, 16 with two. When several fields are
  // absent, the message names the first in field order, created_at before assigned_projects.
  const Case cases[] = {
      {"extra key", "{" + full_user + R"(,"email":"a@b"})", ""},
      {"unknown key twice", R"({"x":1,)" + full_user + R"(,"x":{"y":[true]}})", ""},
      {"fields in another order",
       R"({"assigned_environments":[],"role":"viewer",)" + full_user.substr(0, 24) +
           R"("created_at":"2026-03-01T09:00:00Z","passphrase_fingerprint":"f","assigned_projects":[]})",
       ""},
      {"repeated field", dup + R"(:"v","role":"admin"})",
       "duplicate field `username`" + u.col(dup.size())},
      {"repeated field with other value kind", R"({"id":"i","id":5})",
       "duplicate field `id`" + u.col(14)},
      {"repeated field, blanks before the colon", R"({"id":"i","id"  :5})",
       "duplicate field `id`" + u.col(16)},
      {"absent field", no_projects,
       "missing field `assigned_projects`" + u.col(no_projects.size())},
      {"first absent field in field order", no_created_no_projects,
       "missing field `created_at`" + u.col(no_created_no_projects.size())},
      {"short array", R"(["i","u"])",
       "invalid length 2, expected struct User with 7 elements" + u.col(9)},
      {"wrong kind", "true", "invalid type: boolean `true`, expected struct User" + u.col(4)},
      {"text list element",
       R"({"id":"i","username":"u","role":"viewer","created_at":"2026-03-01T09:00:00Z","passphrase_fingerprint":"f","assigned_projects":["a",2])",
       "invalid type: integer `2`, expected a string" + u.col(132)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = parse_vault_manifest(u.text(c.user));
    if (c.expected.empty()) {
      ASSERT_TRUE(m) << m.error().to_string();
      ASSERT_EQ(m->users.size(), 1u);
      EXPECT_EQ(m->users[0].username, "u");
      EXPECT_EQ(m->users[0].role, Role::Viewer);
    } else {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().to_string(), c.expected);
    }
  }
}

TEST(UserRecord, RoleForms) {
  const UserText u;
  const std::string before = R"({"id":"i","username":"u","role":)";
  const std::string after =
      R"(,"created_at":"2026-03-01T09:00:00Z","passphrase_fingerprint":"f","assigned_projects":[],"assigned_environments":[]})";
  const std::string one_of = ", expected one of `admin`, `editor`, `viewer`, `developer`";
  struct Case {
    std::string role;
    std::optional<Role> reads;
    std::string expected;  // with the offset of the error in `role`
    // Zero for the rows that read, where no error position is compared.
    std::size_t offset = 0;
  };
  // A role reads from its lowercase name, either as a string or as an object holding that name
  // with a null value; names are case-sensitive. Offsets count within the role text: an unknown
  // name is reported after its closing quote, a two-member object at the comma after the first
  // member (byte 14), and other value kinds at byte 1, or byte 2 for an empty object.
  const Case cases[] = {
      {R"("admin")", Role::Admin, ""},
      {R"("editor")", Role::Editor, ""},
      {R"("viewer")", Role::Viewer, ""},
      {R"("developer")", Role::Developer, ""},
      {R"({"viewer":null})", Role::Viewer, ""},
      {R"({ "developer" : null })", Role::Developer, ""},
      {R"("Admin")", std::nullopt, "unknown variant `Admin`" + one_of, 7},
      {R"("ADMIN")", std::nullopt, "unknown variant `ADMIN`" + one_of, 7},
      {R"({"Viewer":null})", std::nullopt, "unknown variant `Viewer`" + one_of, 9},
      {R"({"viewer":0})", std::nullopt, "invalid type: integer `0`, expected null", 11},
      {R"({"viewer":"x"})", std::nullopt, "invalid type: string \"x\", expected null", 13},
      {R"({1:null})", std::nullopt, "invalid type: integer `1`, expected variant identifier", 2},
      {R"({"viewer":null,"admin":null})", std::nullopt, "expected value", 14},
      {"0", std::nullopt, "expected value", 1},
      {"null", std::nullopt, "expected value", 1},
      {"[\"admin\"]", std::nullopt, "expected value", 1},
      {"true", std::nullopt, "expected value", 1},
      {"{}", std::nullopt, "expected value", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    auto m = parse_vault_manifest(u.text(before + c.role + after));
    if (c.reads) {
      ASSERT_TRUE(m) << m.error().to_string();
      EXPECT_EQ(m->users.at(0).role, *c.reads);
    } else {
      ASSERT_FALSE(m);
      // The column adds the length of everything before the role to the offset inside it.
      EXPECT_EQ(m.error().to_string(), c.expected + u.col(before.size() + c.offset));
    }
  }
}

TEST(UserRecord, InstantsConvertToUtc) {
  const UserText u;
  const std::string before = R"({"id":"i","username":"u","role":"admin","created_at":)";
  const std::string after =
      R"(,"passphrase_fingerprint":"f","assigned_projects":[],"assigned_environments":[]})";
  // A +02:00 offset is converted on reading, so 11:00 local is stored and printed as 09:00Z.
  auto m = parse_vault_manifest(u.text(before + R"("2026-03-01T11:00:00+02:00")" + after));
  ASSERT_TRUE(m) << m.error().to_string();
  EXPECT_EQ(format_rfc3339(m->users.at(0).created_at), "2026-03-01T09:00:00Z");
  EXPECT_NE(manifest_to_pretty_json(*m).find("\"created_at\": \"2026-03-01T09:00:00Z\""),
            std::string::npos);
  // A leap second does not make the manifest unreadable.
  auto leap = parse_vault_manifest(u.text(before + R"("2016-12-31T23:59:60Z")" + after));
  ASSERT_TRUE(leap) << leap.error().to_string();
  // The sixtieth second is read as the first second of the following day.
  EXPECT_EQ(format_rfc3339(leap->users.at(0).created_at), "2017-01-01T00:00:00Z");

  struct Case {
    std::string value;
    std::string expected;
  };
  // Each bad instant is reported after its last byte, whichever part of the string is wrong. A
  // bare integer is refused as the wrong kind rather than read as epoch seconds.
  const Case cases[] = {
      {R"("2026-03-01")", "premature end of input"},
      {R"("2026-03-01T09:00:00Zx")", "trailing input"},
      {R"("2026-02-30T09:00:00Z")", "input is out of range"},
      {R"("yesterday")", "input contains invalid characters"},
      {"1772356500",
       "invalid type: integer `1772356500`, expected an RFC 3339 formatted date and time string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto bad = parse_vault_manifest(u.text(before + c.value + after));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), c.expected + u.col(before.size() + c.value.size()));
  }
}

TEST(EnvironmentRecord, PropertyCountIsAnUnsigned64BitInteger) {
  // Everything up to the property_count value, so an error's column is before.size() plus the
  // length of the count text.
  const std::string before =
      R"({"version":"1","created_at":"2026-03-01T09:00:00Z","users":[],"projects":[{"name":"p","environments":[{"name":"e","property_count":)";
  const std::string after =
      R"(,"stored_at":"2026-03-01T09:00:00Z","updated_at":"2026-03-01T09:00:00Z"}],"created_at":"2026-03-01T09:00:00Z"}]})";
  const std::string wanted = ", expected an unsigned 64-bit integer";
  struct Case {
    std::string count;
    std::string expected;  // empty when it reads
  };
  // Up to 2^64 - 1 reads. One more is read as a double and refused as floating point, a negative
  // as an invalid value, and 1e999 fails as out of range before any type check.
  const Case cases[] = {
      {"0", ""},
      {"18446744073709551615", ""},
      {"-1", "invalid value: integer `-1`" + wanted},
      {"2.5", "invalid type: floating point `2.5`" + wanted},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`" + wanted},
      {"\"5\"", "invalid type: string \"5\"" + wanted},
      {"1e999", "number out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    auto m = parse_vault_manifest(before + c.count + after);
    if (c.expected.empty()) {
      ASSERT_TRUE(m) << m.error().to_string();
      // Printing the read count back must give exactly the input digits, so the maximum is neither
      // rounded nor wrapped.
      EXPECT_EQ(std::to_string(m->projects.at(0).environments.at(0).property_count), c.count);
    } else {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().to_string(),
                c.expected + " at line 1 column " + std::to_string(before.size() + c.count.size()));
    }
  }
}

// Built with "z" before "database" and "port" before "host"; the serialized text lists members
// sorted, as the next test's literal shows. The project name holds quotes, and one string holds é
// as raw UTF-8 bytes followed by a newline.
ConfigEntry sample_entry() {
  ConfigEntry e;
  e.project = "Api \"v2\"";
  e.environment = "dev";
  e.data = json::Value(json::Object{
      {"z", json::Value(json::Array{json::Value(1), json::Value(2.5), json::Value("\xC3\xA9\n")})},
      {"database",
       json::Value(json::Object{{"port", json::Value(5432)}, {"host", json::Value("db")}})},
  });
  // flattened is set by hand to data's colon-joined key paths, with the array under "z" kept
  // whole.
  e.flattened = {{"database:host", json::Value("db")},
                 {"database:port", json::Value(5432)},
                 {"z", e.data.find("z") ? *e.data.find("z") : json::Value()}};
  e.stored_at = at("2026-03-01T09:00:00.123Z");
  // Three and nine fraction digits, which must be written back exactly as given.
  e.updated_at = at("2026-03-01T09:00:00.123456789Z");
  return e;
}

TEST(ConfigEntryRecord, CompactTextIsExactAndReadsBack) {
  const ConfigEntry e = sample_entry();
  const std::string text = e.serialize();
  // é is written as its raw bytes while the newline is escaped as \n.
  EXPECT_EQ(
      text,
      R"({"project":"Api \"v2\"","environment":"dev",)"
      R"("data":{"database":{"host":"db","port":5432},"z":[1,2.5,"é\n"]},)"
      R"("flattened":{"database:host":"db","database:port":5432,"z":[1,2.5,"é\n"]},)"
      R"("stored_at":"2026-03-01T09:00:00.123Z","updated_at":"2026-03-01T09:00:00.123456789Z"})");
  auto back = parse_config_entry(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, e);

  // The array form reads the same fields.
  auto from_array =
      parse_config_entry(R"(["p","e",null,{},"2026-03-01T09:00:00Z","2026-03-01T11:00:00+02:00"])");
  ASSERT_TRUE(from_array) << from_array.error().to_string();
  EXPECT_TRUE(from_array->data.is_null());
  EXPECT_EQ(from_array->stored_at, from_array->updated_at);
}

TEST(ConfigEntryRecord, FieldRules) {
  const std::string times =
      R"("stored_at":"2026-03-01T09:00:00Z","updated_at":"2026-03-01T09:00:00Z")";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // empty when it reads
  };
  // A repeated member inside flattened is kept as data, with the later value winning, unlike a
  // repeated record field. A wrong value kind is reported before its opening bracket at column 54,
  // a missing field at the closing brace, and a misspelled literal at the byte that breaks it.
  const Case cases[] = {
      {"flattened repeats a member",
       R"({"project":"p","environment":"e","data":1,"flattened":{"a":1,"a":2},)" + times + "}", ""},
      {"flattened must be an object",
       R"({"project":"p","environment":"e","data":1,"flattened":[],)" + times + "}",
       "invalid type: array, expected an object at line 1 column 54"},
      {"data missing", R"({"project":"p","environment":"e","flattened":{},)" + times + "}",
       "missing field `data` at line 1 column 119"},
      {"short array", R"(["p","e",1])",
       "invalid length 3, expected struct ConfigEntry with 6 elements at line 1 column 11"},
      {"malformed data", R"({"project":"p","environment":"e","data":{"a":tru})",
       "expected ident at line 1 column 49"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = parse_config_entry(c.text);
    if (c.expected.empty()) {
      ASSERT_TRUE(e) << e.error().to_string();
      // The only reading row has "a" twice in flattened, so the stored value must be the second
      // one, 2.
      EXPECT_EQ(e->flattened.at("a"), json::Value(2));
    } else {
      ASSERT_FALSE(e);
      EXPECT_EQ(e.error().to_string(), c.expected);
    }
  }
}

TEST(ConfigEntryRecord, NestingCountsTheEntryButNotSkippedValues) {
  const std::string head = R"({"project":"p","environment":"e","data":)";
  const std::string tail =
      R"(,"flattened":{},"stored_at":"2026-03-01T09:00:00Z","updated_at":"2026-03-01T09:00:00Z"})";
  // n opening brackets then n closing ones: n levels of nesting in 2n bytes.
  auto deep = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };

  // The entry's own object counts toward the nesting limit, so data holds 126 nested arrays but
  // not 127. The refusal names the column of the 127th bracket.
  EXPECT_TRUE(parse_config_entry(head + deep(126) + tail));
  auto refused = parse_config_entry(head + deep(127) + tail);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "recursion limit exceeded at line 1 column " + std::to_string(head.size() + 127));

  // An unknown key's value is read for well-formedness only.
  auto skipped = parse_config_entry(head + "1,\"extra\":" + deep(300) + tail);
  EXPECT_TRUE(skipped) << skipped.error().to_string();
}

TEST(RecordWriters, RepliesUseTheStoredKeysInFieldOrder) {
  const VaultManifest m = sample_manifest();
  json::Writer w;
  // users[1] is bob, whose lists are both non-empty. The writer emits compact text with keys in
  // field order and the role as its lowercase name.
  write_user(w, m.users[1]);
  EXPECT_EQ(
      w.take(),
      R"({"id":"a3e9d1b2-5c4f-4e6a-9b8c-7d2e1f0a3b4c","username":"bob","role":"developer",)"
      R"("created_at":"2026-03-02T10:30:00.000250Z","passphrase_fingerprint":"Zm9vYmFyYmF6cXV4cXV1eA==",)"
      R"("assigned_projects":["api"],"assigned_environments":["dev","uat"]})");

  json::Writer list;
  write_project_list(list, m.projects);
  EXPECT_EQ(
      list.take(),
      R"([{"name":"api","environments":[)"
      R"({"name":"development","property_count":5,"stored_at":"2026-03-03T08:00:00Z","updated_at":"2026-03-04T08:00:00.000000100Z"},)"
      R"({"name":"Prod \"EU\"","property_count":0,"stored_at":"2026-03-03T08:00:01Z","updated_at":"2026-03-03T08:00:01Z"}],)"
      R"("created_at":"2026-03-03T08:00:00Z"},{"name":"web","environments":[],"created_at":"2026-03-05T00:00:00Z"}])");

  json::Writer empty;
  write_project_list(empty, {});
  // An empty list still writes its brackets.
  EXPECT_EQ(empty.take(), "[]");
}

// The record writers form instants themselves; their text must be format_rfc3339's for every
// instant, at the edges of days, months, leap years and the four-digit years, and beyond them.
TEST(RecordWriters, InstantsAreWrittenAsTheClockFormatsThem) {
  std::vector<UtcInstant> instants = {
      {0, 0},
      {-1, 999'999'999},
      {-62167219200, 0},            // 0000-01-01T00:00:00Z
      {-62167219201, 0},            // the second before it
      {253402300799, 999'999'999},  // 9999-12-31T23:59:59.999999999Z
      {253402300800, 0},            // the second after it
      {951782400, 0},               // 2000-02-29
      {4107542400, 0},              // 2100-03-01, after a century without a leap day
      {1772355600, 250'000'000},
      {1772355600, 250'000},
      {1772355600, 100},
      {1772355600, 1'000'000'000},  // more nanoseconds than a second holds
  };
  // And a sweep over the whole range in uneven steps.
  for (std::int64_t s = -62167219200; s < 253402300800; s += 987'654'321) {
    // Seconds step unevenly from the first second of year 0 to the end of year 9999. The
    // nanosecond part is s/7 made non-negative: for s = -62167219200, s/7 is -8881031314 and its
    // remainder is -881031314; adding 1e9 and reducing again gives 118968686.
    instants.push_back(
        {s, static_cast<std::uint32_t>((s / 7) % 1'000'000'000 + 1'000'000'000) % 1'000'000'000});
  }
  for (const UtcInstant& instant : instants) {
    SCOPED_TRACE(std::to_string(instant.seconds) + "." + std::to_string(instant.nanoseconds));
    json::Writer w;
    // Both instants are the same, so the one format_rfc3339 text must appear twice.
    write_environment_meta(w, EnvironmentMeta{"e", 0, instant, instant});
    const std::string text = format_rfc3339(instant);
    EXPECT_EQ(w.take(), R"({"name":"e","property_count":0,"stored_at":")" + text +
                            R"(","updated_at":")" + text + R"("})");
  }

  // The session reply's straight-to-text list is the writer's compact list, escapes included.
  std::vector<ProjectMeta> projects = sample_manifest().projects;
  // A name holding a quote, a backslash and a control byte, so both list writers must escape
  // alike; its created_at is the second before year 0.
  projects.push_back(ProjectMeta{"q\"\\\x01", {}, instants[3]});
  for (std::size_t i = 0; i < instants.size(); ++i) {
    projects.back().environments.push_back(
        EnvironmentMeta{"e" + std::to_string(i), i * 1'000'003, instants[i], instants[0]});
  }
  // Empty, one-project and full lists; append_project_list must add to the existing "x" exactly
  // what write_project_list produces.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, projects.size()}) {
    const std::vector<ProjectMeta> some(projects.begin(),
                                        projects.begin() + static_cast<std::ptrdiff_t>(n));
    json::Writer w;
    write_project_list(w, some);
    std::string appended = "x";
    append_project_list(appended, some);
    EXPECT_EQ(appended, "x" + w.take());
  }
}

TEST(Roles, TextsAndEnvironmentAccess) {
  struct RoleCase {
    Role role;
    const char* json;
    const char* display;
  };
  const RoleCase roles[] = {{Role::Admin, "admin", "Admin"},
                            {Role::Editor, "editor", "Editor"},
                            {Role::Viewer, "viewer", "Viewer"},
                            {Role::Developer, "developer", "Developer"}};
  for (const RoleCase& r : roles) {
    SCOPED_TRACE(r.json);
    // Each role's JSON name, display name and reverse lookup must agree with one another.
    EXPECT_EQ(role_json_text(r.role), r.json);
    EXPECT_EQ(role_display_text(r.role), r.display);
    EXPECT_EQ(role_from_json_text(r.json), r.role);
    // Only Developer has an allow-list; every other role may open any environment name, including
    // empty and odd ones.
    EXPECT_EQ(allowed_environments(r.role).has_value(), r.role == Role::Developer);
    for (const char* any : {"production", "", "DEV ", "Ünïcode"}) {
      EXPECT_EQ(can_access_environment(r.role, any), r.role != Role::Developer) << any;
    }
  }
  // Lookup by JSON name is case-sensitive, matching the reader's refusal of "Admin".
  EXPECT_EQ(role_from_json_text("Admin"), std::nullopt);

  const auto list = allowed_environments(Role::Developer);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0], "development");
  EXPECT_EQ((*list)[1], "dev");
  EXPECT_EQ((*list)[2], "uat");

  struct AccessCase {
    const char* environment;
    bool allowed;
  };
  // Developer matching ignores letter case but nothing else: surrounding blanks, a prefix of a
  // listed name, the empty name and a name with é are all refused.
  const AccessCase access[] = {
      {"development", true}, {"DEVELOPMENT", true}, {"Dev", true},      {"uAt", true},
      {"dev ", false},       {" dev", false},       {"develop", false}, {"production", false},
      {"", false},           {"d\xC3\xA9v", false},
  };
  for (const AccessCase& a : access) {
    SCOPED_TRACE(a.environment);
    EXPECT_EQ(can_access_environment(Role::Developer, a.environment), a.allowed);
  }
}

}  // namespace
}  // namespace tarnwick
