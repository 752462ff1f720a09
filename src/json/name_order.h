#pragma once

// Putting names in ascending order of their UTF-8 bytes without comparing bytes that names share
// at their start more than once per name: key paths of one document often agree in their first
// sixteen bytes or more ("Tenants:tenant-0..."). A pure function; any thread.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwick::json {

// The positions [0, n) of `names` in ascending byte order of the names, equal names in ascending
// position. `order` is overwritten.
void sort_names(const std::string_view* names, std::size_t n, std::vector<std::uint32_t>& order);

}  // namespace tarnwick::json
