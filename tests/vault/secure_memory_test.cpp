#include "vault/secure_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarnwick {
namespace {

// A freed block is zero from its first byte to its last, whether it is written over or its pages
// are handed back, and nothing beside it changes: blocks below and above the large-block size, at
// offsets that leave partial pages at either end or none.
TEST(WipeFreedBlock, ClearsExactlyTheBlock) {
  constexpr std::size_t kMapped = std::size_t{48} << 20;
  void* mapped =
      ::mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* area = static_cast<unsigned char*>(mapped);
  struct Case {
    std::size_t offset;
    std::size_t size;
  };
  const Case cases[] = {
      {100, 5000},                          // small: written over
      {4096, std::size_t{40} << 20},        // large, starting and ending on a page
      {100, (std::size_t{40} << 20) + 77},  // large, partial pages at both ends
      {4095, (std::size_t{32} << 20) + 1},  // just over the line, one byte into its first page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.size));
    std::memset(area, 0xAB, kMapped);
    wipe_freed_block(area + c.offset, c.size);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kMapped; ++i) {
      const bool inside = i >= c.offset && i < c.offset + c.size;
      if (area[i] != (inside ? 0 : 0xAB)) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
  }
  ::munmap(mapped, kMapped);
}

// A call that ends leaves its locals below the caller's frame. This one leaves a marker far down
// (past 64 KiB, as a deep command's key buffers would be) and answers where it lies.
[[gnu::noinline]] std::uintptr_t leave_marker_deep_in_the_stack() {
  unsigned char area[100 * 1024];
  std::memset(area, 0x5C, sizeof area);
  asm volatile("" : : "r"(area) : "memory");
  return reinterpret_cast<std::uintptr_t>(area);
}

TEST(WipeStack, ClearsWhatFinishedCallsLeftFarBelowTheCaller) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps locals on a stack of its own";
#endif
  const std::uintptr_t area = leave_marker_deep_in_the_stack();
  wipe_stack();
  // The first 96 KiB of the area lie from 4 KiB to 100 KiB below this frame's end.
  const auto* bytes = reinterpret_cast<const volatile unsigned char*>(area);
  std::size_t left = 0;
  for (std::size_t i = 0; i < 96 * 1024; ++i) left += bytes[i] == 0x5C ? 1 : 0;
  EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace tarnwick
