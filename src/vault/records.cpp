/*
 * Reads and writes the vault's records: the manifest with its users, projects and environments,
 * and config entries. The field readers are templates over a reader type, so one table of fields
 * (a Shape) drives both json::Reader, which explains its refusals, and QuickReader, which only
 * accepts or refuses; parse_vault_manifest tries the quick one first and reads again with the
 * Reader only to get the error. Config entries also have a skim path on json::Scanner that checks
 * the same fields without building values, keeping views of either the flattened members or the
 * other fields' texts. Writing goes through json::Writer or appends compact text directly, with
 * instants formatted by a fixed-width fast path.
 */
#include "vault/records.h"

#include <array>
#include <bitset>
#include <charconv>
#include <deque>
#include <utility>

#include "json/reader.h"
#include "json/scan.h"
#include "json/writer.h"
#include "vault/flatten.h"
#include "vault/text.h"

namespace tarnwick {

namespace {

using json::Error;
using json::Reader;
using Fail = std::unexpected<Error>;
using Status = std::expected<void, Error>;

// Index i stands for Role i: role_from_json_text casts the index to Role and role_json_text
// indexes back with the role, so this order must stay in step with the enum.
constexpr std::array<std::string_view, 4> role_json_texts = {"admin", "editor", "viewer",
                                                             "developer"};
// Same order as role_json_texts; role_display_text reduces the role modulo the table size before
// indexing.
constexpr std::array<std::string_view, 4> role_display_texts = {"Admin", "Editor", "Viewer",
                                                                "Developer"};
// The only environments a Developer may reach, matched ignoring ASCII case by
// can_access_environment; every other role gets no list and may reach any environment.
constexpr std::array<std::string_view, 3> developer_environments = {"development", "dev", "uat"};

// The Reader's interface over json::Scanner, for the record readers above: the same texts accepted
// and the same values built, with views instead of copies while reading, and no error texts (every
// refusal is an empty Error: the caller reads a refused text again with the Reader to tell why).
class QuickReader {
 public:
  // Returned string views point into `text` or into decoded_, so they stay valid only while both
  // the text and this reader live; the field readers copy them into the record right away.
  explicit QuickReader(std::string_view text) : s_(text) {}

  std::optional<unsigned char> peek() { return s_.peek(); }
  void bump() { s_.bump(); }
  // The message arguments are dropped; these keep Reader's signatures only so that the same
  // templates compile for both readers.
  Error error(const std::string&) const { return {}; }
  Error peek_error(const std::string&) const { return {}; }
  Error invalid_type(std::string_view) const { return {}; }

  // Mirrors the Reader's nesting limit. Each successful enter is paired with a leave once the
  // nested value ends; after a refusal the reader is abandoned, so the depth is not restored.
  Status enter() {
    if (depth_ >= json::max_depth) return Fail(Error{});
    ++depth_;
    return {};
  }
  void leave() { --depth_; }

  // An unescaped string is returned as a view of the input. An escaped one is decoded into
  // decoded_, a deque, whose earlier elements do not move when more are added, so earlier views
  // stay valid.
  std::expected<std::string_view, Error> string() {
    std::string_view raw;
    bool escaped = false;
    if (!s_.string(raw, escaped)) return Fail(Error{});
    if (!escaped) return raw;
    return std::string_view(decoded_.emplace_back(json::unescape(raw)));
  }
  // Refuses any value that does not start like a number before handing it to value(), so a string
  // or literal in a number slot is refused here rather than parsed.
  std::expected<json::Value, Error> number() {
    const auto c = peek();
    if (!c || (*c != '-' && (*c < '0' || *c > '9'))) return Fail(Error{});
    return value();
  }
  // The scanner measures the raw text of one value, given the current depth, and json::parse then
  // builds it.
  std::expected<json::Value, Error> value() {
    std::string_view raw;
    if (!s_.value(depth_, &raw)) return Fail(Error{});
    auto value = json::parse(raw);
    if (!value) return Fail(Error{});
    return std::move(*value);
  }
  Status skip_value() { return s_.skip_value() ? Status{} : Fail(Error{}); }

  // `first` tracks whether a comma is due. A missing result is a syntax refusal; otherwise the
  // value says whether another element follows.
  std::expected<bool, Error> has_next_element(bool& first) {
    const auto more = s_.has_next_element(first);
    if (!more) return Fail(Error{});
    return *more;
  }
  Status end_array() { return s_.end_array() ? Status{} : Fail(Error{}); }
  // Three outcomes: a refusal, an empty optional when the object ends, or the key. An escaped key
  // is decoded first, so field names are compared with its unescaped text.
  std::expected<std::optional<std::string_view>, Error> next_key(bool& first) {
    std::string_view raw;
    bool escaped = false;
    const auto more = s_.next_key(first, raw, escaped);
    if (!more) return Fail(Error{});
    if (!*more) return std::optional<std::string_view>();
    if (!escaped) return std::optional<std::string_view>(raw);
    return std::optional<std::string_view>(decoded_.emplace_back(json::unescape(raw)));
  }
  Status colon() { return s_.colon() ? Status{} : Fail(Error{}); }
  Status end_object() { return s_.end_object() ? Status{} : Fail(Error{}); }
  Status finish() { return s_.finish() ? Status{} : Fail(Error{}); }

 private:
  json::Scanner s_;
  std::size_t depth_ = 0;
  std::deque<std::string> decoded_;  // escaped texts, decoded; stays put while views are held
};

// --- field values --------------------------------------------------------------------------------
// Each reader stands before a value. The refusal of a value of the wrong kind describes it and
// names what was wanted; errors made after a value stand after it.

template <class R>
Status eof_before_value(R& r) {
  return Fail(r.peek_error("EOF while parsing a value"));
}

// On any refusal `out` keeps its old contents; the view is copied into it only once the string has
// been read.
template <class R>
Status read_text(R& r, std::string& out) {
  const auto c = r.peek();
  if (!c) return eof_before_value(r);
  if (*c != '"') return Fail(r.invalid_type("a string"));
  auto text = r.string();
  if (!text) return Fail(std::move(text.error()));
  out = std::move(*text);
  return {};
}

template <class R>
Status read_instant(R& r, UtcInstant& out) {
  const auto c = r.peek();
  if (!c) return eof_before_value(r);
  if (*c != '"') return Fail(r.invalid_type("an RFC 3339 formatted date and time string"));
  auto text = r.string();
  if (!text) return Fail(std::move(text.error()));
  // The date is checked only after the whole string is read, so a malformed date is reported
  // through r.error at the reader's position after the closing quote, not at its start.
  auto instant = parse_rfc3339(*text);
  if (!instant) return Fail(r.error(std::move(instant.error())));
  out = *instant;
  return {};
}

// Shared by the type refusal and the number refusal, so both messages name the same expectation.
constexpr std::string_view expected_count = "an unsigned 64-bit integer";

template <class R>
Status read_count(R& r, std::uint64_t& out) {
  const auto c = r.peek();
  if (!c) return eof_before_value(r);
  if (*c != '-' && (*c < '0' || *c > '9')) return Fail(r.invalid_type(expected_count));
  auto number = r.number();
  if (!number) return Fail(std::move(number.error()));
  // Only a number held as unsigned is accepted. A number that is_signed is refused with "invalid
  // value: ", and any other number with "invalid type: ", each followed by the Reader's
  // description of the number.
  if (number->is_unsigned()) {
    out = number->as_unsigned();
    return {};
  }
  const char* what = number->is_signed() ? "invalid value: " : "invalid type: ";
  return Fail(
      r.error(what + Reader::describe(*number) + ", expected " + std::string(expected_count)));
}

// The depth is counted before the bracket is consumed. `out` is cleared only after that, so when
// the value is not an array, `out` keeps its contents; after an element error it holds the
// elements read so far.
template <class R, class T, class ReadElement>
Status read_list(R& r, std::vector<T>& out, ReadElement read_element) {
  const auto c = r.peek();
  if (!c) return eof_before_value(r);
  if (*c != '[') return Fail(r.invalid_type("an array"));
  if (auto e = r.enter(); !e) return e;
  r.bump();
  out.clear();
  bool first = true;
  for (;;) {
    auto more = r.has_next_element(first);
    if (!more) return Fail(std::move(more.error()));
    if (!*more) break;
    // Each slot gets a fresh, value-initialised element, so one element's fields cannot carry over
    // into the next.
    T element{};
    if (auto e = read_element(r, element); !e) return e;
    out.push_back(std::move(element));
  }
  if (auto e = r.end_array(); !e) return e;
  r.leave();
  return {};
}

template <class R>
Status read_texts(R& r, std::vector<std::string>& out) {
  return read_list(r, out, read_text<R>);
}

// No kind check: `data` may be any JSON value, built by the Reader in one call.
Status read_value(Reader& r, json::Value& out) {
  auto value = r.value();
  if (!value) return Fail(std::move(value.error()));
  out = std::move(*value);
  return {};
}

// After the '{' check the whole object is built as a Value and its members moved into `out`.
// Members of every kind, objects included, are kept as they were read.
Status read_flattened(Reader& r, FlattenedMap& out) {
  const auto c = r.peek();
  if (!c) return eof_before_value(r);
  if (*c != '{') return Fail(r.invalid_type("an object"));
  auto value = r.value();
  if (!value) return Fail(std::move(value.error()));
  out = std::move(value->as_object());
  return {};
}

// For an unknown name the message lists every accepted text in table order, e.g. "unknown variant
// `owner`, expected one of `admin`, `editor`, `viewer`, `developer`".
template <class R>
Status role_variant(R& r, std::string_view text, Role& out) {
  if (auto role = role_from_json_text(text)) {
    out = *role;
    return {};
  }
  std::string message = "unknown variant `";
  message += text;
  message += "`, expected one of ";
  for (std::size_t i = 0; i < role_json_texts.size(); ++i) {
    if (i > 0) message += ", ";
    message += '`';
    message += role_json_texts[i];
    message += '`';
  }
  return Fail(r.error(std::move(message)));
}

// A role is its JSON text, or an object with that text as its one member holding null.
template <class R>
Status read_role(R& r, Role& out) {
  const auto c = r.peek();
  if (!c) return eof_before_value(r);
  if (*c == '"') {
    auto text = r.string();
    if (!text) return Fail(std::move(text.error()));
    return role_variant(r, *text, out);
  }
  // Neither a string nor an object: refused as "expected value" at the peeked character.
  if (*c != '{') return Fail(r.peek_error("expected value"));
  if (auto e = r.enter(); !e) return e;
  r.bump();

  const auto name_start = r.peek();
  if (!name_start) return eof_before_value(r);
  if (*name_start != '"') return Fail(r.invalid_type("variant identifier"));
  auto name = r.string();
  if (!name) return Fail(std::move(name.error()));
  // The name is checked before the colon, so an unknown variant is reported right after its name.
  if (auto e = role_variant(r, *name, out); !e) return e;
  if (auto e = r.colon(); !e) return e;

  const auto value_start = r.peek();
  if (!value_start) return eof_before_value(r);
  if (*value_start != 'n') return Fail(r.invalid_type("null"));
  if (auto v = r.value(); !v) return Fail(std::move(v.error()));

  // Exactly one member: a comma or a second member after the null is refused as "expected value"
  // instead of being read.
  const auto close = r.peek();
  if (!close) return Fail(r.error("EOF while parsing an object"));
  if (*close != '}') return Fail(r.error("expected value"));
  r.bump();
  r.leave();
  return {};
}

// --- records -------------------------------------------------------------------------------------

template <class R, class Record>
struct Field {
  // Matched exactly against keys when the record is an object; in the array form only its position
  // in `fields` counts.
  std::string_view name;
  Status (*read)(R&, Record&);
};

template <class R, class Record, std::size_t N>
struct Shape {
  std::string_view name;  // "struct VaultManifest"
  std::array<Field<R, Record>, N> fields;
  // For example, manifest_shape has 5 fields and required 4, so only vault_key (index 4) may be
  // missing; every other shape requires all of its fields.
  std::size_t required;  // fields from this index on may be absent
};

// A record from an array of its fields in order. A field error stands where it was found; the
// record's own refusal (too few elements) stands after the array's end.
template <class R, class Record, std::size_t N>
Status read_record_array(R& r, Record& record, const Shape<R, Record, N>& shape) {
  // Reads at most N elements; whatever follows the N-th is left to end_array.
  bool first = true;
  std::optional<std::string> refusal;
  for (std::size_t i = 0; i < N; ++i) {
    auto more = r.has_next_element(first);
    if (!more) return Fail(std::move(more.error()));
    // Too few elements: the refusal is built here, but end_array runs first, so the error stands
    // after the closing bracket. A User array of 3 elements gives "invalid length 3, expected
    // struct User with 7 elements". The refusal is returned even if end_array also fails.
    if (!*more) {
      if (i < shape.required) {
        refusal = "invalid length " + std::to_string(i) + ", expected " + std::string(shape.name) +
                  " with " + std::to_string(N) + " elements";
      }
      break;
    }
    if (auto e = shape.fields[i].read(r, record); !e) return e;
  }
  auto end = r.end_array();
  if (refusal) return Fail(r.error(std::move(*refusal)));
  return end;
}

// A record from an object. Keys are compared exactly; a key that names no field is read and
// dropped without counting for nesting.
template <class R, class Record, std::size_t N>
Status read_record_object(R& r, Record& record, const Shape<R, Record, N>& shape) {
  bool first = true;
  // Marks each known field once it has been read. Unknown keys are not tracked, so they may
  // repeat.
  std::bitset<N> seen;
  for (;;) {
    auto key = r.next_key(first);
    if (!key) return Fail(std::move(key.error()));
    if (!*key) break;
    // N stands for a key that names no field.
    std::size_t index = N;
    for (std::size_t i = 0; i < N; ++i) {
      if (shape.fields[i].name == **key) {
        index = i;
        break;
      }
    }
    // The peek moves past blanks, so the error position lies after the repeated key.
    if (index < N && seen[index]) {
      // The refusal stands right after the repeated key, past any blanks.
      r.peek();
      return Fail(r.error(std::string("duplicate field `").append(**key).append("`")));
    }
    if (auto e = r.colon(); !e) return e;
    // An unknown key still has its colon and value consumed; skip_value reads past the value
    // without building it.
    if (index == N) {
      if (auto e = r.skip_value(); !e) return e;
      continue;
    }
    seen[index] = true;
    if (auto e = shape.fields[index].read(r, record); !e) return e;
  }
  std::optional<std::string> refusal;
  // Only the first missing required field, in shape order, is named. As with arrays, end_object
  // runs first and this refusal takes precedence over its result.
  for (std::size_t i = 0; i < shape.required; ++i) {
    if (!seen[i]) {
      refusal = "missing field `" + std::string(shape.fields[i].name) + "`";
      break;
    }
  }
  auto end = r.end_object();
  if (refusal) return Fail(r.error(std::move(*refusal)));
  return end;
}

template <class R, class Record, std::size_t N>
Status read_record(R& r, Record& record, const Shape<R, Record, N>& shape) {
  const auto c = r.peek();
  if (!c) return eof_before_value(r);
  if (*c != '[' && *c != '{') return Fail(r.invalid_type(shape.name));
  if (auto e = r.enter(); !e) return e;
  r.bump();
  auto result =
      *c == '[' ? read_record_array(r, record, shape) : read_record_object(r, record, shape);
  if (!result) return result;
  r.leave();
  return {};
}

// A variable template, so there is one table per reader type and the field lambdas take R&. These
// captureless lambdas convert to the plain function pointers that Field holds.
template <class R>
const Shape<R, User, 7> user_shape{
    "struct User",
    {{
        {"id", [](R& r, User& u) { return read_text(r, u.id); }},
        {"username", [](R& r, User& u) { return read_text(r, u.username); }},
        {"role", [](R& r, User& u) { return read_role(r, u.role); }},
        {"created_at", [](R& r, User& u) { return read_instant(r, u.created_at); }},
        {"passphrase_fingerprint",
         [](R& r, User& u) { return read_text(r, u.passphrase_fingerprint); }},
        {"assigned_projects", [](R& r, User& u) { return read_texts(r, u.assigned_projects); }},
        {"assigned_environments",
         [](R& r, User& u) { return read_texts(r, u.assigned_environments); }},
    }},
    7};

template <class R>
Status read_user(R& r, User& user) {
  return read_record(r, user, user_shape<R>);
}

// property_count goes through read_count, so only an unsigned integer is accepted there; all four
// fields are required.
template <class R>
const Shape<R, EnvironmentMeta, 4> environment_shape{
    "struct EnvironmentMeta",
    {{
        {"name", [](R& r, EnvironmentMeta& e) { return read_text(r, e.name); }},
        {"property_count",
         [](R& r, EnvironmentMeta& e) { return read_count(r, e.property_count); }},
        {"stored_at", [](R& r, EnvironmentMeta& e) { return read_instant(r, e.stored_at); }},
        {"updated_at", [](R& r, EnvironmentMeta& e) { return read_instant(r, e.updated_at); }},
    }},
    4};

template <class R>
Status read_environment(R& r, EnvironmentMeta& environment) {
  return read_record(r, environment, environment_shape<R>);
}

// Each element of environments is a full EnvironmentMeta record, read in either array or object
// form.
template <class R>
const Shape<R, ProjectMeta, 3> project_shape{
    "struct ProjectMeta",
    {{
        {"name", [](R& r, ProjectMeta& p) { return read_text(r, p.name); }},
        {"environments",
         [](R& r, ProjectMeta& p) { return read_list(r, p.environments, read_environment<R>); }},
        {"created_at", [](R& r, ProjectMeta& p) { return read_instant(r, p.created_at); }},
    }},
    3};

template <class R>
Status read_project(R& r, ProjectMeta& project) {
  return read_record(r, project, project_shape<R>);
}

// `vault_key` may be absent (older vaults): it then reads as empty text.
template <class R>
const Shape<R, VaultManifest, 5> manifest_shape{
    "struct VaultManifest",
    {{
        {"version", [](R& r, VaultManifest& m) { return read_text(r, m.version); }},
        {"created_at", [](R& r, VaultManifest& m) { return read_instant(r, m.created_at); }},
        {"users", [](R& r, VaultManifest& m) { return read_list(r, m.users, read_user<R>); }},
        {"projects",
         [](R& r, VaultManifest& m) { return read_list(r, m.projects, read_project<R>); }},
        {"vault_key", [](R& r, VaultManifest& m) { return read_text(r, m.vault_key); }},
    }},
    4};

// Built only for Reader, since read_value and read_flattened take a Reader. skim_entry also uses
// its field names and its field count.
const Shape<Reader, ConfigEntry, 6> entry_shape{
    "struct ConfigEntry",
    {{
        {"project", [](Reader& r, ConfigEntry& e) { return read_text(r, e.project); }},
        {"environment", [](Reader& r, ConfigEntry& e) { return read_text(r, e.environment); }},
        {"data", [](Reader& r, ConfigEntry& e) { return read_value(r, e.data); }},
        {"flattened", [](Reader& r, ConfigEntry& e) { return read_flattened(r, e.flattened); }},
        {"stored_at", [](Reader& r, ConfigEntry& e) { return read_instant(r, e.stored_at); }},
        {"updated_at", [](Reader& r, ConfigEntry& e) { return read_instant(r, e.updated_at); }},
    }},
    6};

// A default-constructed record, so a field that may be absent keeps its default, e.g. an empty
// vault_key. finish refuses anything left after the record.
template <class R, class Record, std::size_t N>
std::expected<Record, Error> read_whole(std::string_view text, const Shape<R, Record, N>& shape) {
  R r(text);
  Record record;
  if (auto e = read_record(r, record, shape); !e) return Fail(std::move(e.error()));
  if (auto e = r.finish(); !e) return Fail(std::move(e.error()));
  return record;
}

// --- writing -------------------------------------------------------------------------------------

// format_rfc3339's text, written into `buf` with fixed-width digit stores: a manifest's and a
// session reply's instants are written in the thousands. Instants outside the years 0000-9999
// (which neither the clock nor the reader gives) are left to format_rfc3339 and its signed years.
std::optional<std::string_view> fast_instant_text(UtcInstant instant, char (&buf)[32]) {
  constexpr std::int64_t first_second = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr std::int64_t last_second = 253402300799;   // 9999-12-31T23:59:59Z
  // Nanoseconds above 999,999,999 also take the slow path, since at most nine fraction digits are
  // written.
  if (instant.seconds < first_second || instant.seconds > last_second ||
      instant.nanoseconds > 999'999'999) {
    return std::nullopt;
  }
  // Division truncates toward zero, so for negative seconds the remainder is negative and a day is
  // taken back: seconds -1 gives days 0 and second -1, corrected to days -1 and second 86399,
  // which is 23:59:59.
  std::int64_t days = instant.seconds / 86400;
  std::int64_t second_of_day = instant.seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  // Days since 1970-01-01 to the civil date (proleptic Gregorian), by 400-year eras.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const auto year = static_cast<unsigned>(yoe + era * 400 + (month <= 2 ? 1 : 0));

  // Writes the low `width` digits of value right to left, zero padded; higher digits would be
  // dropped, which the range check keeps from happening to the year.
  auto put = [&buf](std::size_t at, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      buf[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  put(0, year, 4);
  buf[4] = '-';
  put(5, month, 2);
  buf[7] = '-';
  put(8, day, 2);
  buf[10] = 'T';
  put(11, static_cast<std::uint64_t>(second_of_day / 3600), 2);
  buf[13] = ':';
  put(14, static_cast<std::uint64_t>(second_of_day / 60 % 60), 2);
  buf[16] = ':';
  put(17, static_cast<std::uint64_t>(second_of_day % 60), 2);
  std::size_t size = 19;
  const std::uint32_t ns = instant.nanoseconds;
  // The fraction is cut to 3, 6 or 9 digits by its trailing zeros: 500,000,000 ns gives ".500",
  // 1,000 ns gives ".000001", and 1,500 ns gives ".000001500". At most 30 characters are used of
  // the 32.
  if (ns != 0) {
    buf[size++] = '.';
    if (ns % 1'000'000 == 0) {
      put(size, ns / 1'000'000, 3);
      size += 3;
    } else if (ns % 1'000 == 0) {
      put(size, ns / 1'000, 6);
      size += 6;
    } else {
      put(size, ns, 9);
      size += 9;
    }
  }
  buf[size++] = 'Z';
  return std::string_view(buf, size);
}

// An instant's text holds digits, "-", ":", "T", "." and "Z" (or a sign) only: nothing to escape.
void append_instant(std::string& out, UtcInstant instant) {
  char buf[32];
  if (const auto text = fast_instant_text(instant, buf)) {
    out.push_back('"');
    out.append(*text);
    out.push_back('"');
  } else {
    // The slow path's text is quoted and escaped by append_string.
    json::append_string(out, format_rfc3339(instant));
  }
}

// Same text as append_instant, but quoted by the Writer.
void write_instant(json::Writer& out, UtcInstant instant) {
  char buf[32];
  if (const auto text = fast_instant_text(instant, buf)) {
    out.string(*text);
  } else {
    out.string(format_rfc3339(instant));
  }
}

void write_texts(json::Writer& out, const std::vector<std::string>& texts) {
  out.begin_array();
  for (const std::string& text : texts) out.string(text);
  out.end_array();
}

// --- skimming an entry ---------------------------------------------------------------------------
// The rules of read_record for a ConfigEntry, on the scanner: the same fields, the same refusals,
// nothing built but the views of `flattened`.

// Collects the members into `members` when it is given.
bool skim_flattened(json::Scanner& s, std::vector<FlattenedMember>* members) {
  // Each member keeps views into the scanned text: its key, whether the key is escaped, and its
  // value measured at depth 2, one level below data's depth 1. On a refusal, members already
  // pushed stay in `members`.
  const auto c = s.peek();
  if (!c || *c != '{') return false;
  s.bump();
  if (members != nullptr) members->clear();
  bool first = true;
  for (;;) {
    FlattenedMember member;
    const auto more = s.next_key(first, member.key, member.escaped);
    if (!more) return false;
    if (!*more) break;
    if (!s.colon() || !s.value(2, &member.value)) return false;
    if (members != nullptr) members->push_back(member);
  }
  return s.end_object();
}

// The texts of an entry's fields other than `flattened`, as views into the entry's text, for a
// reader that builds the entry from them once the scanner has accepted it whole.
struct EntryViews {
  struct Text {
    std::string_view raw;
    bool escaped = false;
  };
  Text project;
  Text environment;
  std::string_view data;
  Text stored_at;
  Text updated_at;
};

// `out` is written only after the string is accepted.
bool skim_text(json::Scanner& s, EntryViews::Text* out) {
  EntryViews::Text text;
  if (!s.string(text.raw, text.escaped)) return false;
  if (out != nullptr) *out = text;
  return true;
}

// The view is stored before the date is checked, so `out` may be filled even when this returns
// false; callers abandon the entry then. An escaped text is decoded before it is checked.
bool skim_instant(json::Scanner& s, EntryViews::Text* out) {
  EntryViews::Text text;
  if (!s.string(text.raw, text.escaped)) return false;
  if (out != nullptr) *out = text;
  if (text.escaped) return parse_rfc3339(json::unescape(text.raw)).has_value();
  return parse_rfc3339(text.raw).has_value();
}

// `index` follows entry_shape's field order; the default case is index 5, updated_at.
bool skim_entry_field(json::Scanner& s, std::size_t index, std::vector<FlattenedMember>& members,
                      EntryViews* views) {
  switch (index) {
    case 0:
      return skim_text(s, views != nullptr ? &views->project : nullptr);
    case 1:
      return skim_text(s, views != nullptr ? &views->environment : nullptr);
    case 2:  // data, inside the entry's own level
      return s.value(1, views != nullptr ? &views->data : nullptr);
    case 3:  // flattened, collected only for a reader that wants nothing else
      // When views are wanted, flattened is only checked, not collected.
      return skim_flattened(s, views == nullptr ? &members : nullptr);
    case 4:
      return skim_instant(s, views != nullptr ? &views->stored_at : nullptr);
    default:
      return skim_instant(s, views != nullptr ? &views->updated_at : nullptr);
  }
}

bool skim_entry(json::Scanner& s, std::vector<FlattenedMember>& members,
                EntryViews* views = nullptr) {
  const auto c = s.peek();
  if (!c || (*c != '[' && *c != '{')) return false;
  s.bump();
  // Derived from entry_shape, so the skim and the Reader agree on the six fields.
  constexpr std::size_t fields = std::tuple_size_v<decltype(entry_shape.fields)>;
  bool first = true;
  if (*c == '[') {
    for (std::size_t i = 0; i < fields; ++i) {
      const auto more = s.has_next_element(first);
      // Unlike read_record_array, a short array is refused at once, since no entry field may be
      // absent.
      if (!more || !*more) return false;  // every field of an entry is required
      if (!skim_entry_field(s, i, members, views)) return false;
    }
    return s.end_array();
  }
  std::bitset<fields> seen;
  for (;;) {
    std::string_view raw;
    bool escaped = false;
    const auto more = s.next_key(first, raw, escaped);
    if (!more) return false;
    if (!*more) break;
    // Holds the unescaped key for the comparison only; `raw` points into it until the next key.
    std::string decoded;
    if (escaped) {
      decoded = json::unescape(raw);
      raw = decoded;
    }
    std::size_t index = fields;
    for (std::size_t i = 0; i < fields; ++i) {
      if (entry_shape.fields[i].name == raw) {
        index = i;
        break;
      }
    }
    // A repeated known key is refused; unknown keys are skipped however often they appear.
    if (index < fields && seen[index]) return false;
    if (!s.colon()) return false;
    if (index == fields) {
      if (!s.skip_value()) return false;
      continue;
    }
    seen[index] = true;
    if (!skim_entry_field(s, index, members, views)) return false;
  }
  // Each of the six fields must have appeared.
  return seen.all() && s.end_object();
}

// Copies a view into owned text, decoding escapes when the scanner saw any.
std::string text_of(const EntryViews::Text& text) {
  return text.escaped ? json::unescape(text.raw) : std::string(text.raw);
}

}  // namespace

// On refusal `members` is cleared, so a caller never sees a partial list. On success the members
// are views into `text`, which must outlive them.
bool skim_config_entry(std::string_view text, std::vector<FlattenedMember>& members) {
  json::Scanner s(text);
  members.clear();
  if (skim_entry(s, members) && s.finish()) return true;
  members.clear();
  return false;
}

std::string_view role_display_text(Role role) {
  // A role value outside the table's range wraps around rather than reading past its end.
  return role_display_texts[static_cast<std::size_t>(role) % role_display_texts.size()];
}

std::string_view role_json_text(Role role) {
  return role_json_texts[static_cast<std::size_t>(role) % role_json_texts.size()];
}

// The exact, case-sensitive inverse of role_json_text; any other text gives nullopt.
std::optional<Role> role_from_json_text(std::string_view text) {
  for (std::size_t i = 0; i < role_json_texts.size(); ++i) {
    if (role_json_texts[i] == text) return static_cast<Role>(i);
  }
  return std::nullopt;
}

// nullopt means no restriction; only Developer gets a list.
std::optional<std::span<const std::string_view>> allowed_environments(Role role) {
  if (role != Role::Developer) return std::nullopt;
  return std::span<const std::string_view>(developer_environments);
}

// For example, Developer with "DEV" is allowed (ascii_iequals ignores case), Developer with
// "production" is refused, and Admin with any name is allowed.
bool can_access_environment(Role role, std::string_view environment) {
  const auto allowed = allowed_environments(role);
  if (!allowed) return true;
  for (std::string_view name : *allowed) {
    if (ascii_iequals(name, environment)) return true;
  }
  return false;
}

// Keys in user_shape's order; the role is written in its plain text form, never the one-member
// object form that read_role also accepts.
void write_user(json::Writer& out, const User& user) {
  out.begin_object();
  out.key("id").string(user.id);
  out.key("username").string(user.username);
  out.key("role").string(role_json_text(user.role));
  out.key("created_at");
  write_instant(out, user.created_at);
  out.key("passphrase_fingerprint").string(user.passphrase_fingerprint);
  out.key("assigned_projects");
  write_texts(out, user.assigned_projects);
  out.key("assigned_environments");
  write_texts(out, user.assigned_environments);
  out.end_object();
}

void write_environment_meta(json::Writer& out, const EnvironmentMeta& environment) {
  out.begin_object();
  out.key("name").string(environment.name);
  out.key("property_count").unsigned_integer(environment.property_count);
  out.key("stored_at");
  write_instant(out, environment.stored_at);
  out.key("updated_at");
  write_instant(out, environment.updated_at);
  out.end_object();
}

void write_project_meta(json::Writer& out, const ProjectMeta& project) {
  out.begin_object();
  out.key("name").string(project.name);
  out.key("environments").begin_array();
  for (const EnvironmentMeta& environment : project.environments) {
    write_environment_meta(out, environment);
  }
  out.end_array();
  out.key("created_at");
  write_instant(out, project.created_at);
  out.end_object();
}

void write_project_list(json::Writer& out, const std::vector<ProjectMeta>& projects) {
  out.begin_array();
  for (const ProjectMeta& project : projects) write_project_meta(out, project);
  out.end_array();
}

// Compact text appended directly, without a Writer, with keys in the order of project_shape and
// environment_shape. The 24-character buffer holds any 20-digit uint64 from to_chars.
void append_project_list(std::string& out, const std::vector<ProjectMeta>& projects) {
  char digits[24];
  out.push_back('[');
  for (std::size_t p = 0; p < projects.size(); ++p) {
    const ProjectMeta& project = projects[p];
    if (p > 0) out.push_back(',');
    out.append("{\"name\":");
    json::append_string(out, project.name);
    out.append(",\"environments\":[");
    for (std::size_t e = 0; e < project.environments.size(); ++e) {
      const EnvironmentMeta& environment = project.environments[e];
      if (e > 0) out.push_back(',');
      out.append("{\"name\":");
      json::append_string(out, environment.name);
      out.append(",\"property_count\":");
      const auto written =
          std::to_chars(digits, digits + sizeof digits, environment.property_count);
      out.append(digits, written.ptr);
      out.append(",\"stored_at\":");
      append_instant(out, environment.stored_at);
      out.append(",\"updated_at\":");
      append_instant(out, environment.updated_at);
      out.push_back('}');
    }
    out.append("],\"created_at\":");
    append_instant(out, project.created_at);
    out.push_back('}');
  }
  out.push_back(']');
}

// Indented output; vault_key is always written, even when empty.
std::string manifest_to_pretty_json(const VaultManifest& manifest) {
  json::Writer out(json::Style::Indented);
  out.begin_object();
  out.key("version").string(manifest.version);
  out.key("created_at");
  write_instant(out, manifest.created_at);
  out.key("users").begin_array();
  for (const User& user : manifest.users) write_user(out, user);
  out.end_array();
  out.key("projects");
  write_project_list(out, manifest.projects);
  out.key("vault_key").string(manifest.vault_key);
  out.end_object();
  return out.take();
}

// Flattened members are written in the map's own iteration order, each key path as one key.
std::string ConfigEntry::serialize() const {
  json::Writer out(json::Style::Compact);
  out.begin_object();
  out.key("project").string(project);
  out.key("environment").string(environment);
  out.key("data").value(data);
  out.key("flattened").begin_object();
  for (const auto& [path, value] : flattened) out.key(path).value(value);
  out.end_object();
  out.key("stored_at");
  write_instant(out, stored_at);
  out.key("updated_at");
  write_instant(out, updated_at);
  out.end_object();
  return out.take();
}

// A quick success is returned directly; only a text the quick reader refuses costs a second read,
// whose refusal is then returned.
std::expected<VaultManifest, json::Error> parse_vault_manifest(std::string_view text) {
  // Every unlock reads the whole manifest, thousands of environments in a large vault: it is read
  // through the scanner first, and only a text the scanner refuses is read again by the Reader,
  // which accepts the same texts and says why it refuses one.
  if (auto quick = read_whole(text, manifest_shape<QuickReader>)) return quick;
  return read_whole(text, manifest_shape<Reader>);
}

// Always the Reader path, with error texts; the flattened map is built from the stored member.
std::expected<ConfigEntry, json::Error> parse_config_entry(std::string_view text) {
  return read_whole(text, entry_shape);
}

// Skims with views, so flattened is checked but never collected, and then builds the entry from
// the views; a successful result always has an empty flattened map. The views point into `text`,
// which is read only within this call.
std::expected<ConfigEntry, json::Error> parse_config_entry_data(std::string_view text) {
  json::Scanner s(text);
  std::vector<FlattenedMember> members;
  EntryViews views;
  if (skim_entry(s, members, &views) && s.finish()) {
    members = {};
    ConfigEntry entry;
    auto data = json::parse(views.data);
    auto stored_at = parse_rfc3339(text_of(views.stored_at));
    auto updated_at = parse_rfc3339(text_of(views.updated_at));
    // If data or a date fails to build, control falls through to the Reader path, which reports
    // the refusal.
    if (data && stored_at && updated_at) {
      entry.project = text_of(views.project);
      entry.environment = text_of(views.environment);
      entry.data = std::move(*data);
      entry.stored_at = *stored_at;
      entry.updated_at = *updated_at;
      return entry;
    }
  }
  // Refused: the Reader says why, in the same words and at the same place as for any entry.
  auto entry = parse_config_entry(text);
  // Cleared so that both paths give an entry with the same empty flattened map.
  if (entry) entry->flattened = FlattenedMap();
  return entry;
}

// Writes the entry in the same key order that serialize uses. The flattened member is derived from
// `data` by append_flattened instead of being taken from a map, and its member count is returned.
std::uint64_t append_config_entry_text(std::string& out, std::string_view project,
                                       std::string_view environment, const json::Value& data,
                                       UtcInstant stored_at, UtcInstant updated_at) {
  out.append("{\"project\":");
  json::append_string(out, project);
  out.append(",\"environment\":");
  json::append_string(out, environment);
  out.append(",\"data\":");
  json::append_compact(out, data);
  out.append(",\"flattened\":");
  const std::uint64_t count = append_flattened(out, data);
  out.append(",\"stored_at\":");
  append_instant(out, stored_at);
  out.append(",\"updated_at\":");
  append_instant(out, updated_at);
  out.push_back('}');
  return count;
}

}  // namespace tarnwick
