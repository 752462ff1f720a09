#include "vault/secure_memory.h"

#include <string.h>  // explicit_bzero
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

#include "vault/secure_memory_internal.h"

namespace tarnwick {

// explicit_bzero is the C library's memset (vector stores) with a barrier the compiler cannot
// remove; it wipes a large block several times faster than a loop of word stores.
void secure_wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) explicit_bzero(data, size);
}

void secure_wipe(std::string& text) noexcept {
  // capacity() excludes the terminator's byte, which the string owns too.
  secure_wipe(text.data(), text.capacity() + 1);
  text.clear();
}

// A large block (a search reply of a hundred megabytes) is not written over only to be freed: the
// system clears pages it takes back before any other use, and pages the block never touched are
// not faulted in either.
void wipe_freed_block(void* block, std::size_t size) noexcept {
  constexpr std::size_t kLarge = std::size_t{32} << 20;
  if (size >= kLarge) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t end = begin + size;
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = end / page * page;
    if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0) {
      secure_wipe(block, first - begin);
      secure_wipe(reinterpret_cast<void*>(last), end - last);
      return;
    }
  }
  secure_wipe(block, size);
}

bool heap_is_wiped_on_free() noexcept { return TARNWICK_WIPE_HEAP != 0; }

// Deep enough for the longest command: JSON nested to the reader's limit, the ciphers, ICU.
[[gnu::noinline]] void wipe_stack() noexcept {
  unsigned char area[128 * 1024];
  explicit_bzero(area, sizeof area);
}

// The limit, unlike the dumpable flag, is inherited across exec: it is what keeps the web engine's
// processes, which the shell starts later and which hold the page's copies, from dumping too.
bool disable_core_dumps() noexcept {
  const struct rlimit none {};
  const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
  return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && limited;
}

}  // namespace tarnwick
