#pragma once
// The records with which the commands answer the page, and their compact JSON texts. Each writer
// takes its record over and gives the text; our JSON writer cannot fail, so neither can they.
// Plain value types and pure functions: any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "vault/records.h"
#include "vault/vault_store.h"  // SearchHit

namespace tarnwick {

struct SessionInfo {
  User user;
  std::vector<ProjectMeta> projects;
};

struct ConfigView {
  std::string project;
  std::string environment;
  json::Value data;
  FlattenedMap flattened;
  std::uint64_t property_count = 0;
  // Already formatted by the command: RFC 3339 ending in "+00:00".
  std::string updated_at;
};

struct StoreResult {
  std::string project;
  std::string environment;
  std::uint64_t property_count = 0;
};

struct UserList {
  std::vector<User> users;
};

std::string session_info_body(SessionInfo info);
std::string config_view_body(ConfigView view);
// config_view_body's text for the entry whose stored text is `entry_text`, copied from that text
// when the entry is exactly as this program writes it: compact, its fields in their order, and
// `data` and `flattened` each already in the writer's form (flattened's members in name order).
// nullopt for any other entry (written by another tool, or damaged): read it and use
// config_view_body then, which also gives the refusal of a damaged one. `entry_text` must be UTF-8,
// as every opened blob is.
std::optional<std::string> config_view_body_from_entry_text(std::string_view entry_text);
// config_view_body's text for an entry framed as this program writes it whose `data` and
// `flattened` are in other forms: `flattened`'s members in any order (other writers of the format
// keep them in hash order), other spellings of numbers and escapes, blanks inside the values. Made
// without reading the entry into a tree; nullopt for anything else, which is then read as above.
std::optional<std::string> config_view_body_from_other_entry_text(std::string_view entry_text);
std::string store_result_body(StoreResult result);
std::string user_list_body(UserList list);
std::string user_body(User user);
std::string project_list_body(std::vector<ProjectMeta> projects);
std::string search_hits_body(std::vector<SearchHit> hits);

// The text of search_hits_body built one hit at a time, so a search can hand its hits over as it
// finds them instead of collecting them first. Owns the text; use it from one thread.
class SearchHitsWriter {
 public:
  // The bytes of one hit besides its project, environment, key and value texts (escapes aside):
  // `,{"project":"P","environment":"E","key":"K","value":V}`, the first hit's `[` and the last's
  // `]` taking the place of one `,`.
  static constexpr std::size_t kHitFraming = 50;

  void add(std::string_view project, std::string_view environment, std::string_view key,
           const json::Value& value);
  // The same with the value as its compact text, exactly as the writer writes it.
  void add_text(std::string_view project, std::string_view environment, std::string_view key,
                std::string_view value_text);
  // add_text for a key that holds nothing to escape (no quote, backslash or byte below 0x20).
  void add_plain_key_text(std::string_view project, std::string_view environment,
                          std::string_view key, std::string_view value_text);
  // Room for `bytes` more of text, exactly (the caller sizes it generously), so a large reply is
  // not grown by copying it again and again.
  void reserve_more(std::size_t bytes);
  std::size_t size() const { return out_.size(); }
  std::size_t capacity() const { return out_.capacity(); }
  // The number of hits added since the last take.
  std::size_t hits() const { return hits_; }
  // The text of every hit added so far; the writer starts over empty.
  std::string take();

 private:
  void begin_hit(std::string_view project, std::string_view environment, std::string_view key);
  void set_names(std::string_view project, std::string_view environment);

  std::string out_;
  std::size_t hits_ = 0;
  // `{"project":...,"environment":...,"key":` for the names of the last hit, which are those of the
  // next one too as long as it comes from the same document.
  std::string prefix_;
  std::string prefix_project_;
  std::string prefix_environment_;
};

// Asks for huge pages under the room `text` has reserved, when it is several megabytes: a large
// reply is fresh memory, filled once right after it is reserved.
void advise_huge_pages(std::string& text);

// The member writers the bodies share.
void serialize_user(json::Writer& out, const User& user);
void serialize_project_list(json::Writer& out, const std::vector<ProjectMeta>& projects);
void serialize_property_count_field(json::Writer& out, std::uint64_t count);

}  // namespace tarnwick
