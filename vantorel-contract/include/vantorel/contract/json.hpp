#pragma once

// JSON values, the compact printer and the text parser.
//
// A number keeps the kind it was read or made with: unsigned integer, negative integer or finite
// 64-bit float; the kind takes part in equality (the integer 1 is not the float 1.0). An object is a
// map ordered by the byte order of its keys, each key once.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vantorel::json {

// An error of the JSON facility: the message and, for errors found in JSON text, the 1-based line
// and the byte column of the place where it was found (column 0 before the first byte of a line).
struct Error {
    std::string message;
    std::size_t line = 0;  // 0: not read from text
    std::size_t column = 0;

    // The message, followed by " at line L column C" when the error has a position.
    std::string text() const;
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

class Number {
public:
    enum class Kind : std::uint8_t { PosInt, NegInt, Float };

    static Number from_u64(std::uint64_t v) { return Number(Kind::PosInt, v); }
    // Non-negative values become unsigned integers.
    static Number from_i64(std::int64_t v) {
        return Number(v >= 0 ? Kind::PosInt : Kind::NegInt, std::bit_cast<std::uint64_t>(v));
    }
    // The caller guarantees a finite value (Value's constructor turns non-finite into null).
    static Number from_f64(double v) { return Number(Kind::Float, std::bit_cast<std::uint64_t>(v)); }

    Kind kind() const { return kind_; }
    bool is_integer() const { return kind_ != Kind::Float; }
    std::uint64_t as_u64() const { return bits_; }                       // PosInt only
    std::int64_t as_i64() const { return std::bit_cast<std::int64_t>(bits_); }  // NegInt only
    double as_f64() const { return std::bit_cast<double>(bits_); }       // Float only
    // The value as a 64-bit float, whatever the kind.
    double to_f64() const;

    bool operator==(const Number& o) const;

private:
    Number(Kind k, std::uint64_t bits) : kind_(k), bits_(bits) {}
    Kind kind_;
    std::uint64_t bits_;
};

class Value;
using Array = std::vector<Value>;

// Members in ascending byte order of their keys, each key once.
class Object {
public:
    using Member = std::pair<std::string, Value>;
    using const_iterator = std::vector<Member>::const_iterator;
    using iterator = std::vector<Member>::iterator;

    Object() = default;
    // Members in any order; of a key given twice the last value is kept.
    static Object from_members(std::vector<Member> members);

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Inserts or replaces; returns the stored value.
    Value& insert_or_assign(std::string key, Value value);
    bool erase(std::string_view key);

    std::size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }
    const_iterator begin() const { return members_.begin(); }
    const_iterator end() const { return members_.end(); }
    iterator begin() { return members_.begin(); }
    iterator end() { return members_.end(); }

    bool operator==(const Object& o) const;

private:
    std::vector<Member> members_;
};

class Value {
public:
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

    Value() : v_(nullptr) {}
    Value(std::nullptr_t) : v_(nullptr) {}
    Value(bool b) : v_(b) {}
    Value(Number n) : v_(n) {}
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    Value(I i) : v_(std::signed_integral<I> ? Number::from_i64(static_cast<std::int64_t>(i))
                                            : Number::from_u64(static_cast<std::uint64_t>(i))) {}
    // A NaN or an infinity becomes null.
    template <std::floating_point F>
    Value(F f) : v_(nullptr) {
        if (std::isfinite(static_cast<double>(f))) v_ = Number::from_f64(static_cast<double>(f));
    }
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Object o) : v_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }

    const bool* as_bool() const { return std::get_if<bool>(&v_); }
    const Number* as_number() const { return std::get_if<Number>(&v_); }
    const std::string* as_string() const { return std::get_if<std::string>(&v_); }
    std::string* as_string() { return std::get_if<std::string>(&v_); }
    const Array* as_array() const { return std::get_if<Array>(&v_); }
    Array* as_array() { return std::get_if<Array>(&v_); }
    const Object* as_object() const { return std::get_if<Object>(&v_); }
    Object* as_object() { return std::get_if<Object>(&v_); }

    bool operator==(const Value& o) const { return v_ == o.v_; }

private:
    std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> v_;
};

// Every member of `source` into `target`, replacing a member of the same key and keeping the
// target's others.
void params_extend(Object& target, Object source);

// Compact JSON text: no white space; objects in key order; floats by append_f64.
std::string to_string(const Value& value);
void append(std::string& out, const Value& value);
void append(std::string& out, const Object& object);

// A JSON string literal: quote, backslash and control characters escaped ("\b\t\n\f\r", others
// as \u00xx), everything else, "/" and bytes above 127 included, as it is.
void append_string(std::string& out, std::string_view text);

// A 64-bit float as the shortest text that reads back as the same value: plain notation with a
// fraction part for decimal exponents -5 to 15 ("0.0", "2.0", "0.10000000149011612",
// "5000000000.0"), else scientific ("1e+16", "1.5e-7"). Non-finite: "null".
void append_f64(std::string& out, double value);
// A 32-bit float as the shortest text that reads back as the same 32-bit float: plain for decimal
// exponents -6 to 12 ("0.1", "1000000000000.0", "0.000001"), else scientific ("1e+13").
void append_f32(std::string& out, float value);
std::string format_f64(double value);
std::string format_f32(float value);

// The nearest 32-bit float, as IEEE rounding gives it: beyond the float range an infinity of the
// value's sign (a plain cast is only defined within range).
float nearest_f32(double value);

// Nesting limit of JSON text, counting the outermost value.
inline constexpr std::size_t kMaxDepth = 127;

// Reads a whole JSON text (white space around it allowed). Of a key repeated in an object the last
// value is kept.
Result<Value> parse(std::string_view text);

}  // namespace vantorel::json
