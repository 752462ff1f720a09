#include "json/compact_copy.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "json/huge_pages.h"
#include "json/name_order.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace tarnwick::json {

namespace {

bool is_double_text(std::string_view number) {
  return number.find_first_of(".eE") != std::string_view::npos;
}

}  // namespace

void CompactCopy::append_name(std::string& out, std::string_view raw, bool escaped,
                              std::string_view name) {
  // Raw content without escapes holds no byte the writer escapes (the scanner refuses raw control
  // bytes), so it is its own written form, and its quotes are the bytes around it in the text.
  if (!escaped) {
    out.append(raw.data() - 1, raw.size() + 2);
  } else {
    append_string(out, name);
  }
}

bool CompactCopy::scalar(Scanner& s, std::size_t depth, std::string& out) {
  std::string_view raw;
  if (s.peek() == '"') {
    bool escaped = false;
    if (!s.string(raw, escaped)) return false;
    if (!escaped) {
      append_name(out, raw, false, raw);
      return true;
    }
    // Escapes the writer writes are copied; others are undone and the text written again.
    const std::string_view quoted(raw.data() - 1, raw.size() + 2);
    if (canonical_.whole(quoted)) {
      out.append(quoted);
    } else {
      append_string(out, unescape(raw));
    }
    return true;
  }
  if (!s.value(depth, &raw)) return false;
  if (canonical_.whole(raw, depth)) {
    out.append(raw);
    return true;
  }
  // A double in another spelling: the Reader reads the correctly rounded double of its digits,
  // which is what from_chars gives; the rest (integers beyond the range, "-0", escapes, a double
  // that does not come out finite and normal) are read as the Reader reads them.
  if (raw[0] != '"' && is_double_text(raw)) {
    double d = 0.0;
    const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), d);
    if (ec == std::errc() && end == raw.data() + raw.size() && std::isnormal(d)) {
      append_double(out, d);
      return true;
    }
  }
  auto value = parse(raw);
  if (!value) return false;
  append_compact(out, *value);
  return true;
}

bool CompactCopy::walk(Scanner& s, std::size_t depth, std::string& out) {
  const auto c = s.peek();
  if (!c) return false;
  if (*c == '[') {
    if (depth >= max_depth) return false;
    s.bump();
    out.push_back('[');
    bool first = true;
    for (;;) {
      const bool was_first = first;
      const auto more = s.has_next_element(first);
      if (!more) return false;
      if (!*more) break;
      if (!was_first) out.push_back(',');
      if (!walk(s, depth + 1, out)) return false;
    }
    if (!s.end_array()) return false;
    out.push_back(']');
    return true;
  }
  if (*c == '{') {
    if (depth >= max_depth) return false;
    s.bump();
    out.push_back('{');
    bool first = true;
    // The name before, unescaped: a view into the text, or into `held` when it had escapes.
    std::string_view previous;
    std::string held;
    for (;;) {
      const bool was_first = first;
      std::string_view raw;
      bool escaped = false;
      const auto more = s.next_key(first, raw, escaped);
      if (!more) return false;
      if (!*more) break;
      std::string_view name = raw;
      std::string decoded;
      if (escaped) {
        decoded = unescape(raw);
        name = decoded;
      }
      if (!was_first) {
        if (!(previous < name)) return false;
        out.push_back(',');
      }
      append_name(out, raw, escaped, name);
      if (escaped) {
        held.assign(name);
        previous = held;
      } else {
        previous = raw;
      }
      if (!s.colon()) return false;
      out.push_back(':');
      if (!walk(s, depth + 1, out)) return false;
    }
    if (!s.end_object()) return false;
    out.push_back('}');
    return true;
  }
  return scalar(s, depth, out);
}

bool CompactCopy::value(std::string_view text, std::size_t& index, std::size_t depth,
                        std::string& out) {
  Scanner s(text.substr(index));
  if (!walk(s, depth, out)) return false;
  s.peek();  // past blanks after it
  index += s.offset();
  return true;
}

bool CompactCopy::any_order_object(std::string_view text, std::size_t& index, std::size_t depth,
                                   std::string& out, std::size_t& members) {
  Scanner s(text.substr(index));
  const auto c = s.peek();
  if (!c || *c != '{' || depth >= max_depth) return false;
  s.bump();
  members_.clear();
  decoded_.clear();
  values_.clear();
  // A member takes at least a few bytes of the text: room for all of them at once, in huge pages.
  members_.reserve((text.size() - index) / 32);
  advise_huge_pages(members_.data(), members_.capacity() * sizeof(Member));
  const std::size_t base = index;
  bool first = true;
  for (;;) {
    std::string_view raw;
    bool escaped = false;
    const auto more = s.next_key(first, raw, escaped);
    if (!more) return false;
    if (!*more) break;
    Member m{raw, decoded_.size(), 0, escaped, false, 0, 0};
    if (escaped) {
      decoded_.append(unescape(raw));
      m.decoded_size = static_cast<std::uint32_t>(decoded_.size() - m.decoded);
    }
    if (!s.colon() || !s.peek()) return false;
    const std::size_t start = s.offset();
    const std::size_t written = values_.size();
    if (!walk(s, depth + 1, values_)) return false;
    const std::string_view in_text = text.substr(base + start, s.offset() - start);
    const std::string_view again = std::string_view(values_).substr(written);
    if (again == in_text) {
      // Copied as it stands: the text holds it already.
      values_.resize(written);
      m.value = base + start;
      m.value_size = in_text.size();
    } else {
      m.rewritten = true;
      m.value = written;
      m.value_size = again.size();
    }
    members_.push_back(m);
  }
  if (!s.end_object()) return false;
  s.peek();
  index += s.offset();

  const std::size_t n = members_.size();
  names_.reserve(n);
  advise_huge_pages(names_.data(), n * sizeof(std::string_view));
  names_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Member& m = members_[k];
    names_[k] = m.escaped ? std::string_view(decoded_).substr(m.decoded, m.decoded_size) : m.raw;
  }
  sort_names(names_.data(), n, order_);
  out.push_back('{');
  members = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // Of a repeated name the last read is kept: equal names are adjacent, in the order read.
    if (k + 1 < n && names_[order_[k]] == names_[order_[k + 1]]) continue;
    const Member& m = members_[order_[k]];
    if (members++ > 0) out.push_back(',');
    append_name(out, m.raw, m.escaped, names_[order_[k]]);
    out.push_back(':');
    if (m.rewritten) {
      out.append(values_, m.value, m.value_size);
    } else {
      out.append(text.substr(m.value, m.value_size));
    }
  }
  out.push_back('}');
  return true;
}

}  // namespace tarnwick::json
