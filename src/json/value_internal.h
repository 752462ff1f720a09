#pragma once

// What the reader needs of Value's storage and nobody else should use: the arena a read tree
// lives in, and building values in it without the checks (and copies) of the public API.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "json/value.h"

namespace tarnwick::json::detail {

// String lengths from this one up are stored in the eight bytes before the string's bytes.
inline constexpr std::uint32_t huge_string = 0xFFFFFFFFu;

// A bump allocator of a few large blocks, in two regions: nodes (arrays, objects, their element
// and member vectors) and text (string bytes, overwritten with zeros when the arena goes). Held by
// a reference count: the value at the root of a read tree, and any array or object moved out of
// it. The count is atomic, so two holders may be used from two threads; the arena itself is only
// allocated from while the tree is built or changed, by the single user the tree has.
class Arena {
 public:
  // The first blocks hold this much; a tree that outgrows them gets further blocks of an eighth
  // (nodes) or a quarter (text) of it each.
  static Arena* create(std::size_t node_bytes, std::size_t text_bytes);

  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* nodes(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (static_cast<std::size_t>(node_end_ - node_next_) < bytes) return node_block(bytes);
    void* p = node_next_;
    node_next_ += bytes;
    return p;
  }
  char* text(std::size_t bytes) {
    if (static_cast<std::size_t>(text_end_ - text_next_) < bytes) return text_block(bytes);
    char* p = text_next_;
    text_next_ += bytes;
    return p;
  }

  void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release();

  // Set once anything in the tree may have been changed through a mutable accessor: from then on
  // the tree may hold heap storage, so whoever lets go of a part of it walks that part.
  bool changed() const { return changed_; }
  void mark_changed() { changed_ = true; }

  // Bytes allocated from the system for this arena.
  std::size_t reserved() const { return reserved_; }

 private:
  struct Block {
    Block* next;
    std::size_t size;  // usable bytes after the header
  };

  Arena() = default;
  ~Arena() = default;
  void* node_block(std::size_t bytes);
  char* text_block(std::size_t bytes);
  static Block* new_block(std::size_t size);

  char* node_next_ = nullptr;
  char* node_end_ = nullptr;
  char* text_next_ = nullptr;
  char* text_end_ = nullptr;
  Block* nodes_ = nullptr;  // the first node block also holds this arena
  Block* texts_ = nullptr;
  std::size_t node_hint_ = 0;
  std::size_t text_hint_ = 0;
  std::size_t reserved_ = 0;
  std::atomic<std::uint32_t> refs_{1};
  bool changed_ = false;
};

// The sixteen bytes of a Value, built in registers and stored whole: the reader stores millions
// of values, and a value written field by field and then copied as a whole costs a stall each.
struct ValueBits {
  std::uint64_t payload;
  std::uint64_t tag;
};

// Building read trees. Values made here belong to the arena (they free nothing); the root made by
// adopt() holds the arena's first reference.
struct Access {
  // A value of `kind` whose storage (if any) is the arena's.
  static ValueBits bits(Kind kind, std::uint64_t payload, std::uint32_t size = 0) {
    const auto owner = kind >= Kind::String ? Value::Owner::Arena : Value::Owner::Heap;
    if constexpr (std::endian::native == std::endian::little && sizeof(Value) == 16) {
      static_assert(offsetof(Value, u_) == 0 && offsetof(Value, size_) == 8 &&
                    offsetof(Value, kind_) == 12 && offsetof(Value, owner_) == 13);
      return {payload, size | static_cast<std::uint64_t>(kind) << 32 |
                           static_cast<std::uint64_t>(owner) << 40};
    } else {
      Value v;
      v.u_.u = payload;
      v.size_ = size;
      v.kind_ = kind;
      v.owner_ = owner;
      ValueBits out;
      std::memcpy(&out, &v, sizeof out);
      new (&v) Value();
      return out;
    }
  }
  static ValueBits bits(bool b) { return bits(Kind::Boolean, b ? 1 : 0); }
  static ValueBits bits(double d) { return bits(Kind::Double, std::bit_cast<std::uint64_t>(d)); }
  static ValueBits string_bits(const char* bytes, std::size_t size) {
    return bits(Kind::String, reinterpret_cast<std::uintptr_t>(bytes),
                size < huge_string ? static_cast<std::uint32_t>(size) : huge_string);
  }
  // An array or object of `size` elements or members, copied bit for bit from `items`.
  static ValueBits array_bits(Arena& arena, const Value* items, std::size_t size);
  static ValueBits object_bits(Arena& arena, const Member* items, std::size_t size);
  // An object of `size` members whose bytes the caller writes, whole, into `*members`.
  static ValueBits object_space(Arena& arena, std::size_t size, Member*& members);

  static Value null() { return Value(); }
  // `size` bytes of the arena's text region for a string of that length, with its terminating
  // zero written; string_bits() then makes a value of them.
  static char* string_space(Arena& arena, std::size_t size) {
    if (size >= huge_string) return huge_string_space(arena, size);
    char* bytes = arena.text(size + 1);
    bytes[size] = '\0';
    return bytes;
  }
  static char* huge_string_space(Arena& arena, std::size_t size);
  static String built_key(char* bytes, std::size_t size) { return String(bytes, size); }

  // Turns the arena value `v` (an array or object) into the root that holds `arena`.
  static void adopt(Value& v) { v.owner_ = Value::Owner::ArenaRef; }
  static bool is_container(const Value& v) {
    return v.kind_ == Kind::Array || v.kind_ == Kind::Object;
  }
};

}  // namespace tarnwick::json::detail
