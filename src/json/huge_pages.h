#pragma once

// Asking the system for huge pages for a large buffer that is about to be filled. A buffer of many
// megabytes is fresh memory from the system each time it is allocated: with huge pages, filling it
// takes one page fault per 2 MiB instead of one per 4 KiB (on this kind of machine a fault costs
// tens of microseconds, more than writing the page). Only whole huge pages inside the buffer are
// advised; buffers under 4 MiB are left alone. Any thread.

#include <cstddef>

namespace tarnwick::json {

void advise_huge_pages(void* data, std::size_t size);

}  // namespace tarnwick::json
