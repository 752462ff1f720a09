#pragma once

// A JSON value held in memory. A Value owns its whole tree (strings, elements, members); it is a
// plain value type: copy and compare it freely, use one instance from one thread at a time.
//
// Numbers keep the form in which they were read: an integer without fraction or exponent stays an
// integer (unsigned 64-bit, or signed 64-bit when negative), every other number is a double. A
// signed integer is always negative, so equal integers always have the same kind.
//
// Object members are kept sorted by the bytes of their names (std::string compares as unsigned
// bytes), which is the order every writer emits.

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick::json {

class Value;

using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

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
  Value(bool b) : data_(b) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T n) {
    if constexpr (std::is_signed_v<T>) {
      if (n < 0) {
        data_ = static_cast<std::int64_t>(n);
        return;
      }
    }
    data_ = static_cast<std::uint64_t>(n);
  }
  Value(double d) : data_(d) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }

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
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_signed() const;  // an unsigned value above INT64_MAX answers 0
  double as_double() const;        // integers convert
  const std::string& as_string() const;
  const Array& as_array() const;
  const Object& as_object() const;

  // Mutable accessors turn a value of another kind into an empty one of the asked kind first.
  std::string& as_string();
  Array& as_array();
  Object& as_object();

  // The member named `key`, or null when this is not an object or has no such member.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  friend bool operator==(const Value&, const Value&) = default;

 private:
  // The order of the alternatives is the order of Kind.
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_{nullptr};
};

// 0 for scalars; 1 plus the deepest element or member for arrays and objects (1 when empty). The
// reader refuses text deeper than max_depth, so a writer of stored text checks this first.
std::size_t depth(const Value& value);

// How many arrays and objects may be nested in text that the reader accepts.
inline constexpr std::size_t max_depth = 127;

}  // namespace tarnwick::json
