/*
 * Holds the JSON value tree in memory. A Value is a tagged union of null, boolean, integer,
 * double, string, array and object; an Array keeps its Values side by side, and an Object keeps
 * its members sorted by name so lookups can binary-search. Containers are either malloc'd or
 * placed inside an Arena, a chain of malloc'd blocks for nodes and text that frees itself when its
 * reference count drops to zero. Elements move bit for bit. Value::steal gives arena strings heap
 * copies and makes arena containers retain their arena. Each freed string, key, element buffer and
 * arena block is wiped with explicit_bzero first.
 */
#include "json/value.h"

#include <string.h>  // explicit_bzero
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "json/value_internal.h"

namespace tarnwick::json {

using detail::Arena;
using detail::huge_string;

namespace {

// Values, members and the containers are moved bit for bit: none of them points into itself, and
// ownership travels with the bits (Value::owner_, the arena pointers).
void move_bits(void* to, const void* from, std::size_t bytes) { std::memmove(to, from, bytes); }

// A length below huge_string is the 32-bit field itself (5 stays 5). At huge_string, the real
// length is read from the eight bytes just before the string, where heap_string and
// Access::huge_string_space put it.
std::size_t stored_size(const char* bytes, std::uint32_t size) {
  if (size != huge_string) return size;
  std::uint64_t n;
  std::memcpy(&n, bytes - 8, 8);
  return static_cast<std::size_t>(n);
}

// Throws std::bad_alloc instead of returning null, so no caller checks the pointer.
void* checked_malloc(std::size_t bytes) {
  void* p = std::malloc(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Heap bytes for a string of `size` bytes followed by a zero; the length goes into `stored` (and
// before the bytes when it does not fit 32 bits). The empty string needs no storage.
const char* heap_string(std::string_view s, std::uint32_t& stored) {
  // The empty string gets a static literal with stored 0, and free_heap_string returns early on 0,
  // so the literal is never freed.
  if (s.empty()) {
    stored = 0;
    return "";
  }
  char* bytes;
  // A length of huge_string or more takes size+9 bytes: a 64-bit length, the bytes, then the zero.
  // The returned pointer is past the length, which is why free_heap_string frees p - 8.
  if (s.size() < huge_string) {
    bytes = static_cast<char*>(checked_malloc(s.size() + 1));
    stored = static_cast<std::uint32_t>(s.size());
  } else {
    char* block = static_cast<char*>(checked_malloc(s.size() + 9));
    const std::uint64_t n = s.size();
    std::memcpy(block, &n, 8);
    bytes = block + 8;
    stored = huge_string;
  }
  std::memcpy(bytes, s.data(), s.size());
  bytes[s.size()] = '\0';
  return bytes;
}

// Frees a container's element or member storage after wiping it: the elements hold numbers and
// booleans in place, and a document's values are secrets.
template <class T>
void free_items(T* data, std::size_t capacity) {
  // The whole capacity is wiped, including the slots past size_ that may hold bits of erased or
  // moved elements.
  if (data == nullptr) return;
  explicit_bzero(static_cast<void*>(data), capacity * sizeof(T));
  std::free(data);
}

void free_heap_string(const char* bytes, std::uint32_t stored) {
  if (stored == 0) return;
  char* p = const_cast<char*>(bytes);
  // stored_size reads the length prefix before the wipe, and the wipe covers only the string's
  // bytes.
  explicit_bzero(p, stored_size(bytes, stored));
  std::free(stored == huge_string ? p - 8 : p);
}

// A member name's bytes, stored as its object stores them.
String store_key(Arena* arena, std::string_view key) {
  // An empty name takes no storage, and free_key skips empty names, so nothing is freed for it.
  if (key.empty()) return String();
  char* bytes;
  // Names of an arena object live in the arena's text. free_key returns at once for them, so they
  // go only when the arena does.
  if (arena != nullptr) {
    bytes = arena->text(key.size() + 1);
  } else {
    bytes = static_cast<char*>(checked_malloc(key.size() + 1));
  }
  std::memcpy(bytes, key.data(), key.size());
  bytes[key.size()] = '\0';
  return String(bytes, key.size());
}

void free_key(Arena* arena, const String& key) {
  if (arena != nullptr || key.empty()) return;
  char* p = const_cast<char*>(key.data());
  explicit_bzero(p, key.size());
  std::free(p);
}

// Const accessors on a value of another kind return these shared empties, so reading never
// allocates.
const Array& empty_array() {
  static const Array empty;
  return empty;
}

const Object& empty_object() {
  static const Object empty;
  return empty;
}

}  // namespace

// --- storage of arrays and objects
// ------------------------------------------------------------------------

namespace detail {

// What Array and Object do alike with their storage: the same fields, of elements or members.
struct Storage {
  // Takes the other container's storage into `to`, which holds nothing and lives outside any
  // arena. A container that lives in an arena stays bound to it, empty.
  template <class C>
  static void take(C& to, C& other) noexcept {
    // Copies every field, including holds_ref_, so a reference the other container held now
    // belongs to `to`.
    to.data_ = other.data_;
    to.size_ = other.size_;
    to.capacity_ = other.capacity_;
    to.arena_ = other.arena_;
    to.holds_ref_ = other.holds_ref_;
    // A resident container cannot be rebuilt as a fresh C, because it must stay bound to its
    // arena. Instead, `to` takes its own reference on the arena and the other is emptied in place.
    if (other.resident_) {
      // The elements stay in the other container's arena: keep it alive.
      to.arena_->retain();
      to.holds_ref_ = true;
      other.data_ = nullptr;
      other.size_ = other.capacity_ = 0;
    } else {
      // Rebuilding drops the other's arena_ and holds_ref_ without releasing them, because `to`
      // now owns them.
      new (&other) C();
    }
  }

  // Builds the copy first, so if copying throws, `to` is left as it was.
  template <class C>
  static C& copy_assign(C& to, const C& other) {
    if (&to != &other) {
      C copy(other);
      to = std::move(copy);
    }
    return to;
  }

  // Moves the other container into a local before releasing `to`, because the other may be held
  // inside `to`.
  template <class C>
  static C& move_assign(C& to, C& other) noexcept {
    if (&to == &other) return to;
    C taken(std::move(other));
    to.release();
    // Release keeps arena_ only for a resident container. A container that is not resident now
    // holds nothing and lives outside any arena, as take requires.
    if (!to.resident_) {
      to.take(taken);
      return to;
    }
    // A container in an arena keeps its place there: the elements move into the arena's storage.
    to.touch();
    if (taken.size_ != 0) to.grow(taken.size_);
    move_in(to, taken);
    return to;
  }
  // Moves each Value through its move constructor, not by bits, so steal gives strings from the
  // other arena heap copies and makes containers retain that arena.
  static void move_in(Array& to, Array& taken) {
    for (std::size_t i = 0; i < taken.size_; ++i) {
      new (to.data_ + i) Value(std::move(taken.data_[i]));
    }
    to.size_ = taken.size_;
  }
  // The names are stored again, in the arena.
  static void move_in(Object& to, Object& taken) {
    // size_ counts the members built so far, so release never reaches a half-built slot.
    for (std::size_t i = 0; i < taken.size_; ++i) {
      Member* m = to.data_ + i;
      new (&m->first) String(store_key(to.arena_, taken.data_[i].first));
      new (&m->second) Value(std::move(taken.data_[i].second));
      to.size_ = i + 1;
    }
  }

  // The new capacity is the largest of the request, double the old capacity and 4. For example,
  // the first append asks grow(1) and gets 4; a full 4 asks grow(5) and gets 8. Old arena storage
  // is left to the arena, while old heap storage is wiped and freed.
  template <class C>
  static void grow(C& c, std::size_t at_least) {
    using T = std::remove_pointer_t<decltype(c.data_)>;
    const std::size_t capacity = std::max({at_least, c.capacity_ * 2, std::size_t{4}});
    T* data;
    if (c.arena_ != nullptr) {
      data = static_cast<T*>(c.arena_->nodes(capacity * sizeof(T)));
      if (c.size_ != 0) move_bits(data, c.data_, c.size_ * sizeof(T));
    } else {
      data = static_cast<T*>(checked_malloc(capacity * sizeof(T)));
      if (c.size_ != 0) move_bits(data, c.data_, c.size_ * sizeof(T));
      free_items(c.data_, c.capacity_);
    }
    c.data_ = data;
    c.capacity_ = capacity;
  }

  // A container of `size` elements or members living in `arena`, copied bit for bit from `items`.
  template <class C, class T>
  static C* resident(Arena& arena, const T* items, std::size_t size) {
    // The container itself is placed in the arena's nodes, with capacity equal to size, so any
    // later growth goes through grow. With null items the element space is left unfilled for the
    // caller, as object_space needs.
    auto* c = new (arena.nodes(sizeof(C))) C();
    c->arena_ = &arena;
    c->resident_ = true;
    if (size != 0) {
      c->data_ = static_cast<T*>(arena.nodes(size * sizeof(T)));
      if (items != nullptr) move_bits(c->data_, items, size * sizeof(T));
    }
    c->size_ = c->capacity_ = size;
    return c;
  }
};

// --- arena
// ----------------------------------------------------------------------------------------

namespace {
// arena_bytes rounds sizeof(Arena) up to a multiple of 16 (72 would become 80), so the node space
// after the Arena stays 16-byte aligned.
constexpr std::size_t block_header = 32;  // Block, rounded so that the bytes after it are aligned
constexpr std::size_t arena_bytes = (sizeof(Arena) + 15) & ~std::size_t{15};
}  // namespace

Arena::Block* Arena::new_block(std::size_t size) {
  auto* block = static_cast<Block*>(checked_malloc(block_header + size));
  // A big block is filled soon after it is allocated: ask for huge pages, so that filling it takes
  // one page fault per 2 MiB instead of one per 4 KiB.
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  // Only blocks of 4 MiB or more get the advice. skip reaches the next 2 MiB boundary, and whole
  // is the largest multiple of 2 MiB after it. For example, a 5 MiB block starting 1 MiB past a
  // boundary gives skip 1 MiB and whole 4 MiB. The madvise result is ignored.
  if (size >= 2 * huge_page) {
    char* bytes = reinterpret_cast<char*>(block);
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(bytes) % huge_page;
    const std::size_t skip = misalignment == 0 ? 0 : huge_page - misalignment;
    const std::size_t whole =
        (block_header + size - std::min(skip, block_header + size)) / huge_page * huge_page;
    if (whole != 0) madvise(bytes + skip, whole, MADV_HUGEPAGE);
  }
  block->next = nullptr;
  block->size = size;
  return block;
}

// The Arena object sits at the start of its first node block, with node space after it. The node
// size is raised to at least 512 and the text hint to at least 256. No text block exists until
// text_block is first called. reserved_ counts every malloc'd byte, headers included.
Arena* Arena::create(std::size_t node_bytes, std::size_t text_bytes) {
  node_bytes = std::max<std::size_t>(node_bytes, 512);
  Block* first = new_block(arena_bytes + node_bytes);
  char* data = reinterpret_cast<char*>(first) + block_header;
  auto* arena = new (data) Arena();
  arena->nodes_ = first;
  arena->node_next_ = data + arena_bytes;
  arena->node_end_ = data + first->size;
  arena->node_hint_ = node_bytes;
  arena->text_hint_ = std::max<std::size_t>(text_bytes, 256);
  arena->reserved_ = block_header + first->size;
  return arena;
}

// The rest of the current node block is left unused. With node_hint_ 80000, each new block is at
// least 10000 bytes, or `bytes` if that is larger. The first `bytes` of the new block are handed
// out at once.
void* Arena::node_block(std::size_t bytes) {
  // The first block was sized for the whole tree; a tree bigger than that grows by an eighth of
  // it at a time, so the unused end of the last block stays small.
  Block* block = new_block(std::max(bytes, node_hint_ / 8));
  block->next = nodes_;
  nodes_ = block;
  reserved_ += block_header + block->size;
  char* data = reinterpret_cast<char*>(block) + block_header;
  node_next_ = data + bytes;
  node_end_ = data + block->size;
  return data;
}

// The size field of the block being left is overwritten with the bytes it actually uses, because
// release wipes each older block only up to its size, and text_next_ tracks only the newest block.
char* Arena::text_block(std::size_t bytes) {
  if (texts_ != nullptr) {
    // Remember how much of the block is in use, for the wipe.
    texts_->size =
        static_cast<std::size_t>(text_next_ - (reinterpret_cast<char*>(texts_) + block_header));
  }
  // The first block holds what the hint asked for, later ones a quarter of that each.
  Block* block = new_block(std::max(bytes, texts_ == nullptr ? text_hint_ : text_hint_ / 4));
  const std::size_t size = block->size;
  block->next = texts_;
  texts_ = block;
  reserved_ += block_header + size;
  char* data = reinterpret_cast<char*>(block) + block_header;
  text_next_ = data + bytes;
  text_end_ = data + size;
  return data;
}

// Only the last reference frees the arena. acq_rel makes writes from other holders visible to the
// thread that frees it.
void Arena::release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (texts_ != nullptr) {
    texts_->size =
        static_cast<std::size_t>(text_next_ - (reinterpret_cast<char*>(texts_) + block_header));
  }
  for (Block* b = texts_; b != nullptr;) {
    Block* next = b->next;
    explicit_bzero(reinterpret_cast<char*>(b) + block_header, b->size);
    std::free(b);
    b = next;
  }
  // The node blocks hold the numbers, booleans and string positions of the tree in place. The
  // newest is in use up to node_next_, the others whole; the last one holds this arena, so
  // everything needed is read before the first wipe.
  Block* b = nodes_;
  // The newest node block is wiped up to node_next_, older ones in full (used becomes b->size).
  // The block list and used size are read into locals before ~Arena runs, since the Arena lives in
  // the oldest block freed here.
  std::size_t used =
      static_cast<std::size_t>(node_next_ - (reinterpret_cast<char*>(b) + block_header));
  this->~Arena();
  while (b != nullptr) {
    Block* next = b->next;
    explicit_bzero(reinterpret_cast<char*>(b) + block_header, used);
    std::free(b);
    b = next;
    if (b != nullptr) used = b->size;
  }
}

// Has the same layout as heap_string's long strings: an 8-byte length, the bytes, then a zero. The
// returned pointer is past the length, and the caller writes the size bytes.
char* Access::huge_string_space(Arena& arena, std::size_t size) {
  char* bytes = arena.text(size + 9);
  const std::uint64_t n = size;
  std::memcpy(bytes, &n, 8);
  bytes += 8;
  bytes[size] = '\0';
  return bytes;
}

// Wraps the address of a new resident container in ValueBits of the matching kind. The items are
// copied in bit for bit.
ValueBits Access::array_bits(Arena& arena, const Value* items, std::size_t size) {
  return bits(Kind::Array,
              reinterpret_cast<std::uintptr_t>(Storage::resident<Array>(arena, items, size)));
}

ValueBits Access::object_bits(Arena& arena, const Member* items, std::size_t size) {
  return bits(Kind::Object,
              reinterpret_cast<std::uintptr_t>(Storage::resident<Object>(arena, items, size)));
}

// The members are left unbuilt, and `members` points at their space so the caller can construct
// them in place.
ValueBits Access::object_space(Arena& arena, std::size_t size, Member*& members) {
  Object* o = Storage::resident<Object>(arena, static_cast<const Member*>(nullptr), size);
  members = o->data_;
  return bits(Kind::Object, reinterpret_cast<std::uintptr_t>(o));
}

}  // namespace detail

// --- values
// ---------------------------------------------------------------------------------------

Value::Value(std::string_view s) : kind_(Kind::String) { u_.s = heap_string(s, size_); }

// The argument is a by-value copy. Its bytes are wiped after copying, so the secret does not stay
// in a freed std::string buffer.
Value::Value(std::string s) : kind_(Kind::String) {
  u_.s = heap_string(s, size_);
  explicit_bzero(s.data(), s.size());
}

Value::Value(Array a) : kind_(Kind::Array) { u_.a = new Array(std::move(a)); }

Value::Value(Object o) : kind_(Kind::Object) { u_.o = new Object(std::move(o)); }

// Strings get new heap bytes, and arrays and objects are deep-copied onto the heap. Other kinds
// copy the union as it stands.
Value::Value(const Value& other) : kind_(other.kind_) {
  switch (other.kind_) {
    case Kind::String:
      u_.s = heap_string(other.as_string(), size_);
      break;
    case Kind::Array:
      u_.a = new Array(*other.u_.a);
      break;
    case Kind::Object:
      u_.o = new Object(*other.u_.o);
      break;
    default:
      u_ = other.u_;
      break;
  }
}

Value::Value(Value&& other) noexcept { steal(other); }

// Copies before moving, so assigning a value that sits inside this one still copies it before this
// one is released.
Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The other value may sit inside this one, for example an element of this array. Taking it first
// keeps release from destroying it. taken is then reset without release, so nothing is freed
// twice.
Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  // Take the other value first: it may sit inside this one.
  Value taken(std::move(other));
  release();
  move_bits(this, &taken, sizeof(Value));
  new (&taken) Value();
  return *this;
}

// Heap-owned and ArenaRef values move by bits, and an ArenaRef reference travels with them.
void Value::steal(Value& other) noexcept {
  if (other.owner_ != Owner::Arena) {
    move_bits(this, &other, sizeof(Value));
    new (&other) Value();
    return;
  }
  switch (other.kind_) {
    // The source is not reset here: its bytes stay with its arena.
    case Kind::String:
      // Bytes in someone else's arena: this value gets bytes of its own.
      kind_ = Kind::String;
      owner_ = Owner::Heap;
      u_.s = heap_string(other.as_string(), size_);
      return;
    case Kind::Array:
    case Kind::Object: {
      // The container stays where it is; this value keeps its arena alive.
      move_bits(this, &other, sizeof(Value));
      owner_ = Owner::ArenaRef;
      (kind_ == Kind::Array ? u_.a->arena_ : u_.o->arena_)->retain();
      new (&other) Value();
      return;
    }
    // Scalars copy as they are and are marked Heap, since they own nothing.
    default:
      move_bits(this, &other, sizeof(Value));
      owner_ = Owner::Heap;
      return;
  }
}

// Arena-owned strings are not freed here, since their bytes belong to the arena. An arena
// container's release runs element destructors only when the arena is marked changed. An ArenaRef
// value then drops its arena reference. Ending as Null/Heap makes a second release do nothing.
void Value::release() noexcept {
  switch (kind_) {
    case Kind::String:
      if (owner_ == Owner::Heap) free_heap_string(u_.s, size_);
      break;
    case Kind::Array:
      if (owner_ == Owner::Heap) {
        delete u_.a;
      } else {
        Arena* arena = u_.a->arena_;
        if (arena->changed()) u_.a->release();
        if (owner_ == Owner::ArenaRef) arena->release();
      }
      break;
    case Kind::Object:
      if (owner_ == Owner::Heap) {
        delete u_.o;
      } else {
        Arena* arena = u_.o->arena_;
        if (arena->changed()) u_.o->release();
        if (owner_ == Owner::ArenaRef) arena->release();
      }
      break;
    default:
      break;
  }
  kind_ = Kind::Null;
  owner_ = Owner::Heap;
}

// Values of another kind give 0, and so does an Unsigned above INT64_MAX (2^63 gives 0).
std::int64_t Value::as_signed() const {
  if (kind_ == Kind::Signed) return u_.i;
  if (kind_ == Kind::Unsigned &&
      u_.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(u_.u);
  }
  return 0;
}

double Value::as_double() const {
  switch (kind_) {
    case Kind::Double:
      return u_.d;
    case Kind::Unsigned:
      // Values above 2^53 may round to the nearest double.
      return static_cast<double>(u_.u);
    case Kind::Signed:
      return static_cast<double>(u_.i);
    default:
      return 0.0;
  }
}

String Value::as_string() const {
  if (kind_ != Kind::String) return String();
  return String(u_.s, stored_size(u_.s, size_));
}

const Array& Value::as_array() const { return kind_ == Kind::Array ? *u_.a : empty_array(); }

const Object& Value::as_object() const { return kind_ == Kind::Object ? *u_.o : empty_object(); }

// A value of another kind is replaced by an empty array and its contents dropped. The new Array is
// allocated before release, so if allocation throws the value is unchanged. touch marks any arena
// changed because the caller may now modify the array.
Array& Value::as_array() {
  if (kind_ != Kind::Array) {
    Array* array = new Array();
    release();
    kind_ = Kind::Array;
    u_.a = array;
  }
  u_.a->touch();
  return *u_.a;
}

Object& Value::as_object() {
  if (kind_ != Kind::Object) {
    Object* object = new Object();
    release();
    kind_ = Kind::Object;
    u_.o = object;
  }
  u_.o->touch();
  return *u_.o;
}

const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  const Object& o = *u_.o;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

// Marks any arena changed, because the caller may write through the pointer.
Value* Value::find(std::string_view key) {
  if (kind_ != Kind::Object) return nullptr;
  Object& o = *u_.o;
  o.touch();
  auto it = o.find(key);
  return it == o.data_ + o.size_ ? nullptr : &it->second;
}

bool operator==(const Value& a, const Value& b) {
  // Kinds must match exactly, so Unsigned 5 and Signed 5 differ. Doubles compare with ==, so NaN
  // never equals itself and 0.0 equals -0.0.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::Null:
      return true;
    case Kind::Boolean:
      return a.u_.b == b.u_.b;
    case Kind::Unsigned:
      return a.u_.u == b.u_.u;
    case Kind::Signed:
      return a.u_.i == b.u_.i;
    case Kind::Double:
      return a.u_.d == b.u_.d;
    case Kind::String:
      return a.as_string() == b.as_string();
    case Kind::Array:
      return *a.u_.a == *b.u_.a;
    case Kind::Object:
      return *a.u_.o == *b.u_.o;
  }
  return false;
}

// --- arrays
// ---------------------------------------------------------------------------------------

Array::Array(std::initializer_list<Value> values) {
  reserve(values.size());
  // Each value is copied, since initializer_list elements are const.
  for (const Value& v : values) emplace_back(v);
}

// The copy is built with reserve and copy-constructed elements, so nested strings and containers
// are copied too.
Array::Array(const Array& other) {
  reserve(other.size_);
  for (std::size_t i = 0; i < other.size_; ++i) new (data_ + i) Value(other.data_[i]);
  size_ = other.size_;
}

Array::Array(Array&& other) noexcept { take(other); }

void Array::take(Array& other) noexcept { detail::Storage::take(*this, other); }

Array& Array::operator=(const Array& other) { return detail::Storage::copy_assign(*this, other); }

Array& Array::operator=(Array&& other) noexcept {
  return detail::Storage::move_assign(*this, other);
}

void Array::touch() {
  if (arena_ != nullptr) arena_->mark_changed();
}

void Array::grow(std::size_t at_least) { detail::Storage::grow(*this, at_least); }

// touch comes before the capacity check, so any non-const call marks the arena changed, even one
// that does not grow.
void Array::reserve(std::size_t n) {
  touch();
  if (n > capacity_) grow(n);
}

void Array::clear() { erase(begin(), end()); }

// steal empties v, except for an arena-owned string, whose bytes are copied and left in place.
Value& Array::append(Value& v) {
  touch();
  if (size_ == capacity_) grow(size_ + 1);
  Value* slot = new (data_ + size_) Value();
  slot->steal(v);
  ++size_;
  return *slot;
}

void Array::pop_back() { erase(end() - 1); }

Array::iterator Array::insert(const_iterator pos, Value v) {
  // The index is taken before grow, which may move data_ and invalidate pos.
  const auto index = static_cast<std::size_t>(pos - data_);
  touch();
  if (size_ == capacity_) grow(size_ + 1);
  move_bits(data_ + index + 1, data_ + index, (size_ - index) * sizeof(Value));
  Value* slot = new (data_ + index) Value();
  slot->steal(v);
  ++size_;
  return slot;
}

// Destroys the range, then slides the tail down by bits. The returned iterator points at the
// element that followed the range.
Array::iterator Array::erase(const_iterator first, const_iterator last) {
  touch();
  const auto from = static_cast<std::size_t>(first - data_);
  const auto to = static_cast<std::size_t>(last - data_);
  for (std::size_t i = from; i < to; ++i) data_[i].~Value();
  move_bits(data_ + from, data_ + to, (size_ - to) * sizeof(Value));
  size_ -= to - from;
  return data_ + from;
}

// Heap storage is destroyed element by element, then wiped and freed. Arena storage stays with the
// arena: destructors run only when it is marked changed, and the reference taken in take is
// dropped.
void Array::release() noexcept {
  if (arena_ == nullptr) {
    for (std::size_t i = 0; i < size_; ++i) data_[i].~Value();
    free_items(data_, capacity_);
  } else {
    if (arena_->changed()) {
      for (std::size_t i = 0; i < size_; ++i) data_[i].~Value();
    }
    if (holds_ref_) arena_->release();
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
  holds_ref_ = false;
  if (!resident_) arena_ = nullptr;
}

bool operator==(const Array& a, const Array& b) {
  if (a.size_ != b.size_) return false;
  for (std::size_t i = 0; i < a.size_; ++i) {
    if (!(a.data_[i] == b.data_[i])) return false;
  }
  return true;
}

// --- objects
// --------------------------------------------------------------------------------------

Object::Object(std::initializer_list<std::pair<std::string_view, Value>> members) {
  // Through emplace, a repeated name keeps its first value.
  for (const auto& [key, value] : members) emplace(key, value);
}

// The copy's names are stored on the heap (a null arena), whatever the source used. size_ grows
// per member as each is built.
Object::Object(const Object& other) {
  if (other.size_ != 0) grow(other.size_);
  for (std::size_t i = 0; i < other.size_; ++i) {
    Member* m = data_ + i;
    new (&m->first) String(store_key(nullptr, other.data_[i].first));
    new (&m->second) Value(other.data_[i].second);
    size_ = i + 1;
  }
}

Object::Object(Object&& other) noexcept { take(other); }

void Object::take(Object& other) noexcept { detail::Storage::take(*this, other); }

Object& Object::operator=(const Object& other) {
  return detail::Storage::copy_assign(*this, other);
}

Object& Object::operator=(Object&& other) noexcept {
  return detail::Storage::move_assign(*this, other);
}

void Object::touch() {
  if (arena_ != nullptr) arena_->mark_changed();
}

void Object::grow(std::size_t at_least) { detail::Storage::grow(*this, at_least); }

// Erases from the end, so no member is shifted.
void Object::clear() {
  touch();
  while (size_ != 0) erase(data_ + size_ - 1);
}

Object::const_iterator Object::lower_bound(std::string_view key) const {
  // Names that sort last are the common case of building in order.
  if (size_ == 0 || data_[size_ - 1].first < key) return data_ + size_;
  std::size_t low = 0;
  std::size_t high = size_;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (data_[mid].first < key) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return data_ + low;
}

// Marks the arena changed, because the caller may write through the iterator.
Object::iterator Object::lower_bound(std::string_view key) {
  touch();
  return const_cast<iterator>(std::as_const(*this).lower_bound(key));
}

Object::const_iterator Object::find(std::string_view key) const {
  const_iterator it = lower_bound(key);
  return it != end() && it->first == key ? it : end();
}

Object::iterator Object::find(std::string_view key) {
  touch();
  return const_cast<iterator>(std::as_const(*this).find(key));
}

// Stores the name before growing, then shifts the later members up by bits. The new slot starts
// null and steals value.
Object::iterator Object::insert_at(std::size_t index, std::string_view key, Value& value) {
  touch();
  const String stored = store_key(arena_, key);
  if (size_ == capacity_) grow(size_ + 1);
  move_bits(data_ + index + 1, data_ + index, (size_ - index) * sizeof(Member));
  Member* m = data_ + index;
  new (&m->first) String(stored);
  new (&m->second) Value();
  m->second.steal(value);
  ++size_;
  return m;
}

// A missing name is inserted with a null value in sorted position, and that value is returned.
Value& Object::operator[](std::string_view key) {
  iterator it = lower_bound(key);
  if (it != data_ + size_ && it->first == key) return it->second;
  Value null;
  return insert_at(static_cast<std::size_t>(it - data_), key, null)->second;
}

const Value& Object::at(std::string_view key) const {
  const_iterator it = find(key);
  if (it == end()) throw std::out_of_range("json::Object::at: no such member");
  return it->second;
}

Value& Object::at(std::string_view key) {
  touch();
  return const_cast<Value&>(std::as_const(*this).at(key));
}

// An existing name is left unchanged and answered with false. value is then dropped.
std::pair<Object::iterator, bool> Object::emplace(std::string_view key, Value value) {
  iterator it = lower_bound(key);
  if (it != data_ + size_ && it->first == key) return {it, false};
  return {insert_at(static_cast<std::size_t>(it - data_), key, value), true};
}

std::pair<Object::iterator, bool> Object::insert_or_assign(std::string_view key, Value value) {
  iterator it = lower_bound(key);
  if (it != data_ + size_ && it->first == key) {
    it->second = std::move(value);
    return {it, false};
  }
  return {insert_at(static_cast<std::size_t>(it - data_), key, value), true};
}

// Uses the const find, so a missing name does not mark the arena changed.
std::size_t Object::erase(std::string_view key) {
  const_iterator it = std::as_const(*this).find(key);
  if (it == std::as_const(*this).end()) return 0;
  erase(it);
  return 1;
}

// Frees the name only when it is on the heap, destroys the value, then shifts later members down
// by bits.
Object::iterator Object::erase(const_iterator pos) {
  touch();
  const auto index = static_cast<std::size_t>(pos - data_);
  Member* m = data_ + index;
  free_key(arena_, m->first);
  m->second.~Value();
  move_bits(m, m + 1, (size_ - index - 1) * sizeof(Member));
  --size_;
  return data_ + index;
}

// Mirrors Array::release. Heap names are also wiped and freed, while arena names stay in the
// arena's text.
void Object::release() noexcept {
  if (arena_ == nullptr) {
    for (std::size_t i = 0; i < size_; ++i) {
      free_key(nullptr, data_[i].first);
      data_[i].second.~Value();
    }
    free_items(data_, capacity_);
  } else {
    if (arena_->changed()) {
      for (std::size_t i = 0; i < size_; ++i) data_[i].second.~Value();
    }
    if (holds_ref_) arena_->release();
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
  holds_ref_ = false;
  if (!resident_) arena_ = nullptr;
}

bool operator==(const Object& a, const Object& b) {
  // Members are kept sorted, so comparing pairs in order makes objects with the same members equal
  // whatever order they were built in.
  if (a.size_ != b.size_) return false;
  for (std::size_t i = 0; i < a.size_; ++i) {
    if (a.data_[i].first != b.data_[i].first || !(a.data_[i].second == b.data_[i].second)) {
      return false;
    }
  }
  return true;
}

// --- depth
// ----------------------------------------------------------------------------------------

std::size_t depth(const Value& value) {
  // Scalars count 0 and each array or object adds 1: [] is 1, [[1]] is 2 and {"a":[]} is 2.
  // Recursion goes as deep as the tree.
  std::size_t deepest = 0;
  if (value.is_array()) {
    for (const Value& v : value.as_array()) deepest = std::max(deepest, depth(v));
    return deepest + 1;
  }
  if (value.is_object()) {
    for (const auto& [k, v] : value.as_object()) deepest = std::max(deepest, depth(v));
    return deepest + 1;
  }
  return 0;
}

}  // namespace tarnwick::json
