// Reads arbitrary bytes as a manifest and as a document entry. A record that reads must write back
// to text that reads as an equal record; a refusal must carry a position inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "vault/records.h"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}

void check_error(const tarnwick::json::Error& e, size_t size) {
  check(e.line >= 1 && e.column <= size && !e.message.empty());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto manifest = parse_vault_manifest(text)) {
    const std::string written = manifest_to_pretty_json(*manifest);
    auto back = parse_vault_manifest(written);
    check(back && *back == *manifest);
    check(manifest_to_pretty_json(*back) == written);
  } else {
    check_error(manifest.error(), size);
  }

  if (auto entry = parse_config_entry(text)) {
    const std::string written = entry->serialize();
    auto back = parse_config_entry(written);
    check(back && *back == *entry);
    check(back->serialize() == written);
  } else {
    check_error(entry.error(), size);
  }
  return 0;
}
