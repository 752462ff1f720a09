// The global operator delete of every program that holds secrets: each block of the C++ heap is
// wiped before it goes back to malloc (secure_memory.h says why).
//
// Not part of the tarnwick_vault library: a definition in a static library is linked only when
// nothing before it defines the symbol, so a second operator delete elsewhere would silently turn
// wiping off. This file is an object library that each such program links itself
// (tarnwick_holds_secrets in the top CMakeLists.txt); these definitions are strong, so a second
// one in the same program is a link error.

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "vault/secure_memory.h"
#include "vault/secure_memory_internal.h"

#if TARNWICK_WIPE_HEAP
// The standard library's operator new takes its blocks from malloc; these hand them back to free
// wiped. The array, nothrow and sized-array forms of libstdc++ all end in one of these four.
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  tarnwick::wipe_freed_block(block, malloc_usable_size(block));
  std::free(block);
}

void operator delete(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  tarnwick::wipe_freed_block(block, size);
  std::free(block);
}

void operator delete(void* block, std::align_val_t) noexcept {
  if (block == nullptr) return;
  tarnwick::wipe_freed_block(block, malloc_usable_size(block));
  std::free(block);
}

void operator delete(void* block, std::size_t size, std::align_val_t) noexcept {
  if (block == nullptr) return;
  tarnwick::wipe_freed_block(block, size);
  std::free(block);
}
#endif
