// Reads arbitrary bytes with the canonical scan. What it takes as canonical, the Reader reads, and
// the compact writing of that value is the very text (the scan's one promise); an object it takes
// has as many members as it counted; what the Reader refuses, it refuses; what it copies is the
// compact writing of what the Reader reads. The Scanner's verdict is the Reader's. Whatever the
// Reader reads, its compact writing is canonical, whole and wrapped in an array or an object member
// while that stays within the nesting limit, so a reply copied from a stored writer's text never
// takes the slow path for want of a form the scan does not know.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/canonical.h"
#include "json/reader.h"
#include "json/scan.h"
#include "json/utf8.h"
#include "json/writer.h"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The scan takes bytes from 0x80 on as they are: it is given text already checked as UTF-8.
  if (!is_valid_utf8(text)) return 0;

  CanonicalScan canonical;
  auto value = parse(text);
  Scanner scanner(text);
  check((scanner.value(0) && scanner.finish()) == value.has_value());

  if (canonical.whole(text)) {
    check(value.has_value());
    check(write_compact(*value) == text);
  }
  std::size_t index = 0;
  std::size_t members = 0;
  if (canonical.object(text, index, 0, members)) {
    auto prefix = parse(text.substr(0, index));
    check(prefix.has_value() && prefix->is_object());
    check(prefix->as_object().size() == members);
    check(write_compact(*prefix) == text.substr(0, index));
  }
  // A copy is the compact writing of what the Reader reads.
  std::string copied;
  std::size_t end = 0;
  if (canonical.copy(text, end, 0, copied) && end == text.size()) {
    check(value.has_value());
    check(copied == write_compact(*value));
  }
  if (!value) {
    check(!canonical.whole(text));
    return 0;
  }

  const std::string written = write_compact(*value);
  check(canonical.whole(written));
  // Wrapped, it is one level deeper: canonical exactly when the Reader still reads it.
  for (const std::string& wrapped : {"[" + written + "]", "{\"k\":" + written + "}"}) {
    check(canonical.whole(wrapped) == parse(wrapped).has_value());
  }
  return 0;
}
