#include "json/value.h"

#include <algorithm>
#include <limits>

namespace tarnwick::json {

namespace {
const std::string empty_string;
const Array empty_array;
const Object empty_object;
}  // namespace

bool Value::as_bool() const {
  const bool* b = std::get_if<bool>(&data_);
  return b != nullptr && *b;
}

std::uint64_t Value::as_unsigned() const {
  const std::uint64_t* n = std::get_if<std::uint64_t>(&data_);
  return n != nullptr ? *n : 0;
}

std::int64_t Value::as_signed() const {
  if (const std::int64_t* n = std::get_if<std::int64_t>(&data_)) return *n;
  if (const std::uint64_t* n = std::get_if<std::uint64_t>(&data_)) {
    if (*n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(*n);
    }
  }
  return 0;
}

double Value::as_double() const {
  if (const double* d = std::get_if<double>(&data_)) return *d;
  if (const std::uint64_t* n = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*n);
  if (const std::int64_t* n = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*n);
  return 0.0;
}

const std::string& Value::as_string() const {
  const std::string* s = std::get_if<std::string>(&data_);
  return s != nullptr ? *s : empty_string;
}

const Array& Value::as_array() const {
  const Array* a = std::get_if<Array>(&data_);
  return a != nullptr ? *a : empty_array;
}

const Object& Value::as_object() const {
  const Object* o = std::get_if<Object>(&data_);
  return o != nullptr ? *o : empty_object;
}

std::string& Value::as_string() {
  if (!is_string()) data_ = std::string();
  return std::get<std::string>(data_);
}

Array& Value::as_array() {
  if (!is_array()) data_ = Array();
  return std::get<Array>(data_);
}

Object& Value::as_object() {
  if (!is_object()) data_ = Object();
  return std::get<Object>(data_);
}

const Value* Value::find(std::string_view key) const {
  const Object* o = std::get_if<Object>(&data_);
  if (o == nullptr) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) {
  Object* o = std::get_if<Object>(&data_);
  if (o == nullptr) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

std::size_t depth(const Value& value) {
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
