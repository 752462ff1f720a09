/*
 * Trims a buffer to the whole, 2 MiB-aligned huge pages it contains and asks madvise to back only
 * that span with huge pages.
 */
#include "json/huge_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace tarnwick::json {

void advise_huge_pages(void* data, std::size_t size) {
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  if (size < 2 * huge_page) return;
  char* bytes = static_cast<char*>(data);
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(bytes) % huge_page;
  const std::size_t skip = misalignment == 0 ? 0 : huge_page - misalignment;
  // For example, a buffer 1 MiB past alignment with size 5 MiB gives skip 1 MiB and whole 4 MiB.
  const std::size_t whole = (size - std::min(skip, size)) / huge_page * huge_page;
  if (whole != 0) madvise(bytes + skip, whole, MADV_HUGEPAGE);
}

}  // namespace tarnwick::json
