#pragma once

// The C allocator of a program replaced by one that reports every block, forwarding to glibc's own
// entry points: the JSON values take their storage (arena blocks, heap strings and vectors)
// straight from malloc, and operator new ends there too, so every byte a command holds is seen.
// Include this header in exactly one source file of the program, which defines the two hooks.
// Not for builds with a sanitizer's allocator.

#include <malloc.h>

#include <cerrno>
#include <cstddef>

namespace counted_heap {

// Defined by the program: after every allocation (the block and the size asked; a block that a
// failed realloc keeps is reported again with size 0), and before every block is freed. Called
// from inside malloc: they must not allocate.
void allocated(void* block, std::size_t size);
void freeing(void* block);

}  // namespace counted_heap

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
  void* p = __libc_malloc(size);
  if (p != nullptr) counted_heap::allocated(p, size);
  return p;
}
void* calloc(std::size_t count, std::size_t size) {
  void* p = __libc_calloc(count, size);
  if (p != nullptr) counted_heap::allocated(p, count * size);
  return p;
}
void* realloc(void* old, std::size_t size) {
  if (old != nullptr) counted_heap::freeing(old);
  void* p = __libc_realloc(old, size);
  if (p != nullptr) {
    counted_heap::allocated(p, size);
  } else if (old != nullptr && size != 0) {
    counted_heap::allocated(old, 0);  // the old block stays
  }
  return p;
}
void* memalign(std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  if (p != nullptr) counted_heap::allocated(p, size);
  return p;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) {
  if (p != nullptr) counted_heap::freeing(p);
  __libc_free(p);
}
}
