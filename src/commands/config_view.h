#pragma once
// The page's view of a stored document, as every document command that answers with the whole
// document builds it. A pure function over a value the caller hands over; any thread.

#include <cstdint>
#include <utility>

#include "vault/clock.h"
#include "vault/records.h"
#include "vault/replies.h"

namespace tarnwick {

inline ConfigView view_of(ConfigEntry entry) {
  const std::uint64_t count = entry.flattened.size();
  return ConfigView{std::move(entry.project),
                    std::move(entry.environment),
                    std::move(entry.data),
                    std::move(entry.flattened),
                    count,
                    format_rfc3339_offset(entry.updated_at)};
}

}  // namespace tarnwick
