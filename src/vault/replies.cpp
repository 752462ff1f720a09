/*
 * Builds the compact JSON reply bodies for the commands. Most bodies are written with a
 * json::Writer and the record writers from records.h, while the session and project-list bodies
 * append the project list straight onto a string. SearchHitsWriter grows one string hit by hit.
 * set_names caches the `{"project":…,"environment":…,"key":` prefix while the names repeat, each
 * hit opens with `[` or `,`, and take closes the array and resets the writer for reuse.
 */
#include "vault/replies.h"

#include "json/huge_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tarnwick {

// Passes the capacity rather than the size, so the advice covers all the reserved room, including
// the part not yet written.
void advise_huge_pages(std::string& text) { json::advise_huge_pages(text.data(), text.capacity()); }

void serialize_user(json::Writer& out, const User& user) { write_user(out, user); }

void serialize_project_list(json::Writer& out, const std::vector<ProjectMeta>& projects) {
  write_project_list(out, projects);
}

void serialize_property_count_field(json::Writer& out, std::uint64_t count) {
  out.key("property_count").unsigned_integer(count);
}

namespace {

// `width` bytes, loaded whole before they are stored (the compiler makes one move of each).
template <std::size_t width>
[[gnu::always_inline]] inline void move_block(char* to, const char* from) {
  char block[width];
  std::memcpy(block, from, width);
  std::memcpy(to, block, width);
}

// A copy of up to 64 bytes without a call: a few overlapping unaligned moves, nothing written
// past at + text.size(). A hit is four such copies, mostly a few dozen bytes each.
[[gnu::always_inline]] inline char* put(char* at, std::string_view text) {
  const char* from = text.data();
  const std::size_t n = text.size();
  if (n > 64) {
    std::memcpy(at, from, n);
  } else if (n > 32) {
    move_block<16>(at, from);
    move_block<16>(at + 16, from + 16);
    // For n = 40 the four 16-byte moves cover bytes 0–15, 16–31, 8–23 and 24–39. The overlaps
    // rewrite the same values, so bytes 0..39 are all written and none past them.
    move_block<16>(at + n - 32, from + n - 32);
    move_block<16>(at + n - 16, from + n - 16);
  } else if (n >= 16) {
    move_block<16>(at, from);
    move_block<16>(at + n - 16, from + n - 16);
  } else if (n >= 8) {
    move_block<8>(at, from);
    move_block<8>(at + n - 8, from + n - 8);
  } else if (n >= 4) {
    move_block<4>(at, from);
    move_block<4>(at + n - 4, from + n - 4);
  } else if (n > 0) {
    // The three stores hit indices 0, n/2 and n-1: for n = 3 that is 0, 1, 2; for n = 2 it is 0,
    // 1, 1; for n = 1 every store lands on index 0.
    at[0] = from[0];
    at[n / 2] = from[n / 2];
    at[n - 1] = from[n - 1];
  }
  return at + n;
}

}  // namespace

void SearchHitsWriter::begin_hit(std::string_view project, std::string_view environment,
                                 std::string_view key) {
  set_names(project, environment);
  ++hits_;
  // An empty out_ means no hit has been written since construction or the last take, so this hit
  // opens the array.
  out_.push_back(out_.empty() ? '[' : ',');
  out_.append(prefix_);
  json::append_string(out_, key);
  out_.append(",\"value\":");
}

void SearchHitsWriter::set_names(std::string_view project, std::string_view environment) {
  // Testing prefix_ first matters because take clears prefix_ but keeps the cached names. The
  // first hit after a take therefore rebuilds the prefix even when its names match the old ones.
  if (!prefix_.empty() && project == prefix_project_ && environment == prefix_environment_) return;
  prefix_project_.assign(project);
  prefix_environment_.assign(environment);
  prefix_.assign("{\"project\":");
  json::append_string(prefix_, project);
  prefix_.append(",\"environment\":");
  json::append_string(prefix_, environment);
  prefix_.append(",\"key\":");
}

void SearchHitsWriter::add_plain_key_text(std::string_view project, std::string_view environment,
                                          std::string_view key, std::string_view value_text) {
  set_names(project, environment);
  ++hits_;
  // One hit is written in one go: `,` prefix `"` key `","value":` value `}`.
  constexpr std::string_view between = "\",\"value\":";
  // The leading `[` or `,`, the prefix, the key's opening quote, the key, the closing quote
  // through `:`, the value and `}`. For example, a 40-byte prefix, key `a` and value `1` give
  // 1+40+1+1+10+1+1 = 55 bytes.
  const std::size_t size =
      1 + prefix_.size() + 1 + key.size() + between.size() + value_text.size() + 1;
  const char first = out_.empty() ? '[' : ',';
  const std::size_t old = out_.size();
  // Every byte from old to old+size is written below, so the grown string holds no unset bytes.
  // The key is copied without escaping, which is why callers must pass a key with nothing to
  // escape.
  out_.resize_and_overwrite(old + size, [&](char* p, std::size_t) {
    char* at = p + old;
    *at++ = first;
    at = put(at, prefix_);
    *at++ = '"';
    at = put(at, key);
    at = put(at, between);
    at = put(at, value_text);
    *at = '}';
    return old + size;
  });
}

void SearchHitsWriter::add(std::string_view project, std::string_view environment,
                           std::string_view key, const json::Value& value) {
  begin_hit(project, environment, key);
  json::append_compact(out_, value);
  out_.push_back('}');
}

void SearchHitsWriter::add_text(std::string_view project, std::string_view environment,
                                std::string_view key, std::string_view value_text) {
  begin_hit(project, environment, key);
  out_.append(value_text);
  out_.push_back('}');
}

void SearchHitsWriter::reserve_more(std::size_t bytes) {
  const std::size_t wanted = out_.size() + bytes;
  // Returns early when the room already suffices, so calling this before every batch costs nothing
  // once the buffer is big enough.
  if (wanted <= out_.capacity()) return;
  // The text moves into room that has its huge pages asked for before the copy touches it.
  std::string bigger;
  bigger.reserve(wanted);
  advise_huge_pages(bigger);
  bigger.append(out_);
  out_.swap(bigger);
}

std::string SearchHitsWriter::take() {
  // With no hits, out_ is still empty here, so the result is `[]`.
  if (out_.empty()) out_.push_back('[');
  out_.push_back(']');
  prefix_.clear();
  hits_ = 0;
  std::string text = std::move(out_);
  // A moved-from string is only valid, not necessarily empty. Clearing it makes the next hit see
  // out_ as empty and write `[`.
  out_.clear();
  return text;
}

std::string session_info_body(SessionInfo info) {
  json::Writer user;
  serialize_user(user, info.user);
  // The user object comes from its own Writer and is pasted in. The project list, which can be
  // large, is appended directly to out.
  std::string out = "{\"user\":";
  out.append(user.text());
  out.append(",\"projects\":");
  append_project_list(out, info.projects);
  out.push_back('}');
  return out;
}

std::string config_view_body(ConfigView view) {
  json::Writer out;
  out.begin_object();
  out.key("project").string(view.project);
  out.key("environment").string(view.environment);
  out.key("data").value(view.data);
  // The flattened map in its own order (a sorted map here); nothing reads that order.
  out.key("flattened").begin_object();
  for (const auto& [path, value] : view.flattened) out.key(path).value(value);
  out.end_object();
  serialize_property_count_field(out, view.property_count);
  out.key("updated_at").string(view.updated_at);
  out.end_object();
  return out.take();
}

std::string store_result_body(StoreResult result) {
  json::Writer out;
  out.begin_object();
  out.key("project").string(result.project);
  out.key("environment").string(result.environment);
  serialize_property_count_field(out, result.property_count);
  out.end_object();
  return out.take();
}

std::string user_list_body(UserList list) {
  json::Writer out;
  out.begin_object();
  out.key("users").begin_array();
  for (const User& user : list.users) serialize_user(out, user);
  out.end_array();
  out.end_object();
  return out.take();
}

std::string user_body(User user) {
  json::Writer out;
  serialize_user(out, user);
  return out.take();
}

std::string project_list_body(std::vector<ProjectMeta> projects) {
  std::string out;
  append_project_list(out, projects);
  return out;
}

std::string search_hits_body(std::vector<SearchHit> hits) {
  SearchHitsWriter out;
  // Uses the same writer as a streaming search, so collected and streamed hits give the same text.
  for (const SearchHit& hit : hits) out.add(hit.project, hit.environment, hit.key, hit.value);
  return out.take();
}

}  // namespace tarnwick
