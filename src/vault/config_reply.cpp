// The document reply copied from the stored entry's text. An entry this program wrote is compact
// JSON from our own writer, so its `data` and `flattened` are already the reply's bytes: reading
// them into trees only to write the same text again is most of a get_config.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/canonical.h"
#include "json/compact_copy.h"
#include "json/writer.h"
#include "vault/clock.h"
#include "vault/replies.h"

namespace tarnwick {

namespace {

bool expect(std::string_view text, std::size_t& index, std::string_view part) {
  if (text.compare(index, part.size(), part) != 0) return false;
  index += part.size();
  return true;
}

// A string field: its raw content, which is its text since the field holds no escape or only
// escapes the writer writes.
bool text_field(std::string_view text, std::size_t& index, std::string_view& raw) {
  bool escaped = false;
  return json::CanonicalScan::string(text, index, raw, escaped);
}

// An instant field: accepted as the entry reader accepts it. Instants never hold escapes; one that
// does is left to the reader.
std::optional<UtcInstant> instant_field(std::string_view text, std::size_t& index) {
  std::string_view raw;
  bool escaped = false;
  if (!json::CanonicalScan::string(text, index, raw, escaped) || escaped) return std::nullopt;
  auto instant = parse_rfc3339(raw);
  if (!instant) return std::nullopt;
  return *instant;
}

// The entry's fields before `data`, as ConfigEntry::serialize writes them, up to and past
// ',"data":'.
bool entry_head(std::string_view text, std::size_t& i, std::string_view& project,
                std::string_view& environment) {
  return expect(text, i, "{\"project\":") && text_field(text, i, project) &&
         expect(text, i, ",\"environment\":") && text_field(text, i, environment) &&
         expect(text, i, ",\"data\":");
}

// The entry's two instants after `flattened`, and its end: the `updated_at` it holds.
std::optional<UtcInstant> entry_tail(std::string_view text, std::size_t& i) {
  if (!expect(text, i, ",\"stored_at\":") || !instant_field(text, i)) return std::nullopt;
  if (!expect(text, i, ",\"updated_at\":")) return std::nullopt;
  const auto updated_at = instant_field(text, i);
  if (!updated_at || !expect(text, i, "}") || i != text.size()) return std::nullopt;
  return updated_at;
}

// config_view_body's fields up to its `data` value, then from after its `flattened` value on: the
// framing both copies write around the values they carry over.
void append_view_head(std::string& out, std::string_view project, std::string_view environment) {
  out.append("{\"project\":\"").append(project);
  out.append("\",\"environment\":\"").append(environment);
  out.append("\",\"data\":");
}

void append_view_tail(std::string& out, std::size_t property_count, const UtcInstant& updated_at) {
  out.append(",\"property_count\":").append(std::to_string(property_count));
  out.append(",\"updated_at\":");
  json::append_string(out, format_rfc3339_offset(updated_at));
  out.push_back('}');
}

}  // namespace

std::optional<std::string> config_view_body_from_entry_text(std::string_view text) {
  // The fields in the order and form ConfigEntry::serialize writes them, the values of `data` and
  // `flattened` inside the entry's own level; anything else goes to the reader.
  std::size_t i = 0;
  std::string_view project;
  std::string_view environment;
  if (!entry_head(text, i, project, environment)) return std::nullopt;
  json::CanonicalScan scan;
  const std::size_t data_start = i;
  if (!scan.value(text, i, 1)) return std::nullopt;
  const std::string_view data = text.substr(data_start, i - data_start);
  if (!expect(text, i, ",\"flattened\":")) return std::nullopt;
  const std::size_t flattened_start = i;
  std::size_t property_count = 0;
  if (!scan.object(text, i, 1, property_count)) return std::nullopt;
  const std::string_view flattened = text.substr(flattened_start, i - flattened_start);
  const auto updated_at = entry_tail(text, i);
  if (!updated_at) return std::nullopt;

  // config_view_body's fields, in its order.
  std::string out;
  // The framing's fixed text, the counter and the instant take under 160 bytes.
  out.reserve(project.size() + environment.size() + data.size() + flattened.size() + 160);
  advise_huge_pages(out);
  append_view_head(out, project, environment);
  out.append(data);
  out.append(",\"flattened\":").append(flattened);
  append_view_tail(out, property_count, *updated_at);
  return out;
}

std::optional<std::string> config_view_body_from_other_entry_text(std::string_view text) {
  // The framing as above; `data` and `flattened` are written as they read, the reply streamed out
  // as the entry is walked.
  std::size_t i = 0;
  std::string_view project;
  std::string_view environment;
  if (!entry_head(text, i, project, environment)) return std::nullopt;
  std::string out;
  // Other writers' doubles can be shorter than ours ("1e5"): a little room beyond the text.
  out.reserve(text.size() + text.size() / 8 + 128);
  advise_huge_pages(out);
  append_view_head(out, project, environment);
  json::CompactCopy copy;
  if (!copy.value(text, i, 1, out)) return std::nullopt;
  out.append(",\"flattened\":");
  std::size_t property_count = 0;
  if (!expect(text, i, ",\"flattened\":") ||
      !copy.any_order_object(text, i, 1, out, property_count)) {
    return std::nullopt;
  }
  const auto updated_at = entry_tail(text, i);
  if (!updated_at) return std::nullopt;
  append_view_tail(out, property_count, *updated_at);
  return out;
}

}  // namespace tarnwick
