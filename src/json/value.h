#pragma once

// A JSON value held in memory. A Value owns its whole tree (strings, elements, members); it is a
// plain value type: copy and compare it freely, use one instance from one thread at a time.
//
// Numbers keep the form in which they were read: an integer without fraction or exponent stays an
// integer (unsigned 64-bit, or signed 64-bit when negative), every other number is a double. A
// signed integer is always negative, so equal integers always have the same kind.
//
// Object members are kept sorted by the bytes of their names (compared as unsigned bytes), which
// is the order every writer emits. An Object is one flat vector of members, found by binary
// search; inserting a name that sorts last is the cheap case.
//
// Storage. A tree the reader builds lives in one arena of its own: a few large blocks, freed at
// once when the last value holding it goes, instead of millions of small allocations freed one by
// one. Values built by hand (and copies) use the ordinary heap. The two mix freely: a value put
// into a read tree stays on the heap and is freed with it. Every byte of string storage (values
// and member names, arena or heap) is overwritten with zeros before it is given back, because
// documents hold decrypted configuration.
//
// Moving a value out of a read tree leaves null behind; a moved-out array or object keeps the
// arena alive for as long as it lives. References into an Array or Object are invalidated by
// inserting into or erasing from it, as for std::vector.

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tarnwick::json {

class Value;
class Array;
class Object;
struct Member;

namespace detail {
class Arena;
struct Access;
struct Storage;
}  // namespace detail

// The bytes of a string value or member name: a view of storage owned by the Value or Object it
// came from (valid while that is unchanged), always followed by a zero byte, so c_str() works.
class String : public std::string_view {
 public:
  constexpr String() : std::string_view("") {}
  constexpr String(const char* data, std::size_t size) : std::string_view(data, size) {}
  constexpr explicit String(std::string_view s) : std::string_view(s) {}

  const char* c_str() const { return data(); }
  std::string str() const { return std::string(data(), size()); }
  operator std::string() const { return str(); }
};

inline std::string operator+(String a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  return out.append(a).append(b);
}
inline std::string operator+(std::string_view a, String b) {
  std::string out;
  out.reserve(a.size() + b.size());
  return out.append(a).append(b);
}
inline std::string operator+(String a, String b) { return a + static_cast<std::string_view>(b); }
inline std::string operator+(const std::string& a, String b) {
  return static_cast<std::string_view>(a) + b;
}
inline std::string operator+(String a, const std::string& b) {
  return a + static_cast<std::string_view>(b);
}
inline std::string operator+(const char* a, String b) { return std::string_view(a) + b; }
inline std::string operator+(String a, const char* b) { return a + std::string_view(b); }

enum class Kind : std::uint8_t {
  Null,
  Boolean,
  Unsigned,  // non-negative integer
  Signed,    // negative integer
  Double,
  String,
  Array,
  Object,
};

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : kind_(Kind::Boolean) { u_.b = b; }
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T n) {
    if constexpr (std::is_signed_v<T>) {
      if (n < 0) {
        kind_ = Kind::Signed;
        u_.i = static_cast<std::int64_t>(n);
        return;
      }
    }
    kind_ = Kind::Unsigned;
    u_.u = static_cast<std::uint64_t>(n);
  }
  Value(double d) : kind_(Kind::Double) { u_.d = d; }
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(std::string_view s);
  Value(std::string s);  // the argument's bytes are wiped once copied
  Value(Array a);
  Value(Object o);

  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { release(); }

  Kind kind() const { return kind_; }

  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Boolean; }
  bool is_unsigned() const { return kind() == Kind::Unsigned; }
  bool is_signed() const { return kind() == Kind::Signed; }
  bool is_integer() const { return is_unsigned() || is_signed(); }
  bool is_double() const { return kind() == Kind::Double; }
  bool is_number() const { return is_integer() || is_double(); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Reading accessors answer a neutral value (false, 0, empty) when the kind does not match, so a
  // caller that forgot a kind test gets a wrong answer rather than a crash.
  bool as_bool() const { return kind_ == Kind::Boolean && u_.b; }
  std::uint64_t as_unsigned() const { return kind_ == Kind::Unsigned ? u_.u : 0; }
  std::int64_t as_signed() const;  // an unsigned value above INT64_MAX answers 0
  double as_double() const;        // integers convert
  String as_string() const;
  const Array& as_array() const;
  const Object& as_object() const;

  // Mutable accessors turn a value of another kind into an empty one of the asked kind first.
  Array& as_array();
  Object& as_object();

  // The member named `key`, or null when this is not an object or has no such member.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  friend bool operator==(const Value& a, const Value& b);

 private:
  friend struct detail::Access;
  friend class Array;
  friend class Object;

  // Who frees what this value points to.
  enum class Owner : std::uint8_t {
    Heap,      // this value: string bytes or a container on the heap
    Arena,     // the arena of the tree this value sits in
    ArenaRef,  // an array or object in an arena, which this value holds a reference on
  };

  void release() noexcept;
  void steal(Value& other) noexcept;

  union Payload {
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double d;
    const char* s;
    Array* a;
    Object* o;
  } u_{.u = 0};
  std::uint32_t size_ = 0;  // string length, or huge_string when it is stored before the bytes
  Kind kind_ = Kind::Null;
  Owner owner_ = Owner::Heap;
};

// The elements of an array, in order. Behaves like std::vector<Value> for what callers use.
class Array {
 public:
  using value_type = Value;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = Value&;
  using const_reference = const Value&;
  using iterator = Value*;
  using const_iterator = const Value*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  Array() = default;
  Array(std::initializer_list<Value> values);
  Array(const Array& other);
  Array(Array&& other) noexcept;
  Array& operator=(const Array& other);
  Array& operator=(Array&& other) noexcept;
  ~Array() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void reserve(std::size_t n);
  void clear();

  const Value* data() const { return data_; }
  Value* data() { return touch(), data_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  iterator begin() { return touch(), data_; }
  iterator end() { return touch(), data_ + size_; }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }

  const Value& operator[](std::size_t i) const { return data_[i]; }
  Value& operator[](std::size_t i) { return touch(), data_[i]; }
  const Value& front() const { return data_[0]; }
  Value& front() { return touch(), data_[0]; }
  const Value& back() const { return data_[size_ - 1]; }
  Value& back() { return touch(), data_[size_ - 1]; }

  void push_back(const Value& v) { emplace_back(v); }
  void push_back(Value&& v) { emplace_back(std::move(v)); }
  template <class... Args>
  Value& emplace_back(Args&&... args) {
    Value v(std::forward<Args>(args)...);
    return append(v);
  }
  void pop_back();
  iterator insert(const_iterator pos, Value v);
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last);

  friend bool operator==(const Array& a, const Array& b);

 private:
  friend struct detail::Access;
  friend struct detail::Storage;
  friend class Value;

  void touch();
  Value& append(Value& v);
  void grow(std::size_t at_least);
  void take(Array& other) noexcept;
  void release() noexcept;

  Value* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  detail::Arena* arena_ = nullptr;  // where data_ (and the elements' storage) lives, or the heap
  bool holds_ref_ = false;          // this array keeps arena_ alive
  bool resident_ = false;           // this array itself lives in arena_, which it never leaves
};

// One member of an object. The name's bytes belong to the object; do not change them.
struct Member {
  String first;
  Value second;
};

// The members of an object, sorted by name, each name once. Behaves like
// std::map<std::string, Value> for what callers use; iterators are pointers to Member.
class Object {
 public:
  using key_type = String;
  using mapped_type = Value;
  using value_type = Member;
  using size_type = std::size_t;
  using iterator = Member*;
  using const_iterator = const Member*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  Object() = default;
  // A repeated name keeps its first value, as for std::map.
  Object(std::initializer_list<std::pair<std::string_view, Value>> members);
  Object(const Object& other);
  Object(Object&& other) noexcept;
  Object& operator=(const Object& other);
  Object& operator=(Object&& other) noexcept;
  ~Object() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();

  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  iterator begin() { return touch(), data_; }
  iterator end() { return touch(), data_ + size_; }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }

  // The first member whose name is not less than `key`.
  const_iterator lower_bound(std::string_view key) const;
  iterator lower_bound(std::string_view key);
  const_iterator find(std::string_view key) const;
  iterator find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != end(); }
  std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }

  // The member named `key`, inserted as null when missing.
  Value& operator[](std::string_view key);
  // The member named `key`; throws std::out_of_range when missing, as std::map does.
  const Value& at(std::string_view key) const;
  Value& at(std::string_view key);
  // Inserts when `key` is missing; an existing member is left as it is.
  std::pair<iterator, bool> emplace(std::string_view key, Value value);
  std::pair<iterator, bool> try_emplace(std::string_view key, Value value = Value()) {
    return emplace(key, std::move(value));
  }
  // Inserts, or replaces the value of the member named `key`.
  std::pair<iterator, bool> insert_or_assign(std::string_view key, Value value);

  std::size_t erase(std::string_view key);
  iterator erase(const_iterator pos);

  friend bool operator==(const Object& a, const Object& b);

 private:
  friend struct detail::Access;
  friend struct detail::Storage;
  friend class Value;

  void touch();
  iterator insert_at(std::size_t index, std::string_view key, Value& value);
  void grow(std::size_t at_least);
  void take(Object& other) noexcept;
  void release() noexcept;

  Member* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  detail::Arena* arena_ = nullptr;  // where data_, the names and the members' storage live
  bool holds_ref_ = false;          // this object keeps arena_ alive
  bool resident_ = false;           // this object itself lives in arena_, which it never leaves
};

// 0 for scalars; 1 plus the deepest element or member for arrays and objects (1 when empty). The
// reader refuses text deeper than max_depth, so a writer of stored text checks this first.
std::size_t depth(const Value& value);

// How many arrays and objects may be nested in text that the reader accepts.
inline constexpr std::size_t max_depth = 127;

}  // namespace tarnwick::json
