// Loaded into a built program with LD_PRELOAD (ctest: shipped_program_wipes_freed_blocks): before
// the program's main runs, it frees blocks through whatever operator delete the program's link
// resolved, unsized and sized, and checks that they read back as zeros. It then ends the process,
// so the program itself never starts. Prints one line per case; exit status 0 when all hold.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

bool freed_block_reads_zero(bool sized, std::size_t size) {
  auto* block = static_cast<unsigned char*>(::operator new(size));
  std::memset(block, 0xA5, size);
  // The address is kept as a number: reading a freed block is what this probe is for.
  const volatile std::uintptr_t address = reinterpret_cast<std::uintptr_t>(block);
  if (sized) {
    ::operator delete(block, size);
  } else {
    ::operator delete(block);
  }
  const auto* bytes = reinterpret_cast<const volatile unsigned char*>(address);
  // malloc keeps its free-list links in the first sixteen bytes of a freed block.
  for (std::size_t i = 16; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

[[gnu::constructor]] void probe() {
  struct Case {
    const char* name;
    bool sized;
    std::size_t size;
  };
  const Case cases[] = {
      {"unsized, small block", false, 200},
      {"sized, small block", true, 200},
      {"unsized, medium block", false, 5000},
      {"sized, medium block", true, 5000},
  };
  bool all = true;
  for (const Case& c : cases) {
    const bool zero = freed_block_reads_zero(c.sized, c.size);
    std::printf("%s: %s\n", c.name, zero ? "reads back as zeros" : "KEEPS ITS BYTES");
    all = all && zero;
  }
  std::fflush(stdout);
  ::_exit(all ? 0 : 1);
}

}  // namespace
