#pragma once
// Whether this build wipes freed heap blocks: not under AddressSanitizer, which keeps its own
// allocator (and its own operator delete).

#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_WIPE_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWICK_WIPE_HEAP 0
#endif
#endif
#ifndef TARNWICK_WIPE_HEAP
#define TARNWICK_WIPE_HEAP 1
#endif
