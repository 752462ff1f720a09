/*
 * Builds one window key per name, holding its first sixteen bytes and its position, sorts the keys
 * with sort_by_windows using a scratch array of n keys, then writes the positions out in sorted
 * order.
 */
#include "json/name_order.h"

#include "json/huge_pages.h"
#include "json/name_order_internal.h"

namespace tarnwick::json {

void sort_names(const std::string_view* names, std::size_t n, std::vector<std::uint32_t>& order) {
  std::vector<detail::SortKey> keys;
  keys.reserve(n);
  advise_huge_pages(keys.data(), n * sizeof(detail::SortKey));
  for (std::size_t k = 0; k < n; ++k) {
    // The length of 0 is overwritten: sort_by_windows sets it from each name's size.
    keys.push_back({detail::name_word(names[k].data(), names[k].size(), 0),
                    detail::name_word(names[k].data(), names[k].size(), 8), 0,
                    static_cast<std::uint32_t>(k)});
  }
  std::vector<detail::SortKey> scratch(n);
  detail::sort_by_windows(
      keys.data(), n, [names](std::uint32_t k) -> std::string_view { return names[k]; },
      scratch.data());
  order.resize(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = keys[k].index;
}

}  // namespace tarnwick::json
