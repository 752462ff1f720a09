// Reads arbitrary bytes as JSON. Whatever reads must write back (compact and indented) to text that
// reads as an equal value and writes identically again; whatever the reader refuses, the skipping
// reader must refuse the same way, unless the refusal is one that skipping does not make (depth and
// number range). The fast reader and the exact reader must agree: what the fast one takes, the
// exact one reads as an equal value; what the exact one refuses, the fast one refuses too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/reader_internal.h"
#include "json/writer.h"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto value = parse(text);
  auto exact = detail::parse_exact(text);
  auto fast = detail::parse_fast(text);
  Reader skipper(text);
  auto skipped = skipper.skip_value();
  if (skipped) skipped = skipper.finish();

  check(value.has_value() == exact.has_value());
  if (fast) {
    check(static_cast<bool>(exact));
    check(*fast == *exact);
    check(write_compact(*fast) == write_compact(*exact));
  }

  if (!value) {
    const Error& e = value.error();
    check(e == exact.error());
    check(e.line >= 1 && e.column <= size);
    if (e.message != "recursion limit exceeded" && e.message != "number out of range") {
      check(!skipped);
      check(skipped.error() == e);
    }
    return 0;
  }
  check(*value == *exact);
  check(static_cast<bool>(skipped));

  for (Style style : {Style::Compact, Style::Indented}) {
    const std::string written =
        style == Style::Compact ? write_compact(*value) : write_indented(*value);
    auto back = parse(written);
    check(static_cast<bool>(back));
    check(*back == *value);
    check((style == Style::Compact ? write_compact(*back) : write_indented(*back)) == written);

    Writer streamed(style);
    streamed.value(*value);
    check(streamed.text() == written);
  }
  return 0;
}
