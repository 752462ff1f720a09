#pragma once

// Wiping of secrets once they are no longer needed: passphrases, vault keys (text and raw), derived
// keys, decrypted documents and manifests, and the replies built from them.
//
// Three layers, so that no copy survives the session that made it:
//  - Every block of the C++ heap is wiped when it is freed: each program that holds secrets links
//    the replacement of the global operator delete in wipe_on_free/ (tarnwick_holds_secrets in
//    CMake), as an object of its own, never through this library. A secret moves through many
//    strings, vectors and tree nodes that grow and shrink on the way (a reply text doubles its
//    buffer a dozen times while it is written), and each discarded buffer would otherwise keep its
//    bytes until malloc happens to reuse them. Builds with AddressSanitizer keep its own allocator
//    and wipe nothing here.
//  - What lives inside an object rather than on the heap (a short text kept in the string object
//    itself, a key array) is wiped by its owner: secure_wipe, SecureString.
//  - wipe_stack clears the stack below the caller, where finished calls leave their locals.
//
// Memory the C libraries allocate with malloc (GLib, the web engine) is theirs: the shell seals
// what crosses into the web engine (shell/bridge_cipher.h), so that what they keep is ciphertext.
// All functions here are thread-safe.

#include <cstddef>
#include <string>
#include <utility>

namespace tarnwick {

// Overwrites the bytes in a way the compiler may not drop as a dead store.
void secure_wipe(void* data, std::size_t size) noexcept;

// Wipes every byte the string owns (its whole capacity, also when a short text is kept inside the
// string object) and leaves it empty.
void secure_wipe(std::string& text) noexcept;

// How operator delete wipes a block: as secure_wipe, except that a block of 32 MiB or more hands
// its whole pages back to the system (MADV_DONTNEED: they read as zeros from then on) and only the
// partial pages at its ends are written. For private anonymous memory only (malloc's, a stack's).
void wipe_freed_block(void* block, std::size_t size) noexcept;

// False when this build cannot wipe freed heap blocks (AddressSanitizer builds).
bool heap_is_wiped_on_free() noexcept;

// A text that wipes what it owns when it goes, and the bytes a move leaves behind in it.
class SecureString : public std::string {
 public:
  using std::string::string;
  SecureString() = default;
  SecureString(const std::string& text) : std::string(text) {}
  SecureString(std::string&& text) : std::string(std::move(text)) {}
  SecureString(const SecureString&) = default;
  SecureString(SecureString&&) = default;
  SecureString& operator=(const SecureString&) = default;
  SecureString& operator=(SecureString&&) = default;
  ~SecureString() { secure_wipe(*this); }
};

// Clears a fixed area of the stack below the caller's frame: the locals that the calls it made have
// left behind (short texts, key arrays, buffers of the ciphers). Called once a command has ended.
void wipe_stack() noexcept;

// Marks the process as not dumpable (no other process of the same user may attach to it or read
// its memory) and sets its core file size limit to zero, which every process it starts inherits:
// none of them writes a core file. False when the kernel refused either.
bool disable_core_dumps() noexcept;

}  // namespace tarnwick
