/*
 * Implements the in-memory JSON values: number comparison and rounding, objects held as members
 * sorted by unique key, compact printing, and the wording of errors. Lookups are binary searches,
 * so code that adds members has to keep the order. Printing recurses through the two append
 * overloads, which share the string and number writers with the emitters. Parsing hands the text
 * to a TextSource and then checks that nothing follows the value.
 */
#include "vantorel/contract/json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "json/messages.hpp"
#include "json/text_source.hpp"

namespace vantorel::json {

std::string Error::text() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

// Integers beyond 2^53 may lose their low digits here.
double Number::to_f64() const {
    switch (kind_) {
        case Kind::PosInt: return static_cast<double>(as_u64());
        case Kind::NegInt: return static_cast<double>(as_i64());
        case Kind::Float: break;
    }
    return as_f64();
}

// Numbers of different kinds differ even when their values agree: integer 1 is not equal to float
// 1.0. Floats compare by value and not by bits, so 0.0 equals -0.0 and a NaN does not equal
// itself.
bool Number::operator==(const Number& o) const {
    if (kind_ != o.kind_) return false;
    return kind_ == Kind::Float ? as_f64() == o.as_f64() : bits_ == o.bits_;
}

namespace {
// Compares a member with a bare key, so a search needs no temporary member or string.
struct KeyLess {
    bool operator()(const Object::Member& m, std::string_view key) const { return m.first < key; }
};
}  // namespace

// The stable sort leaves repeated keys in input order, so overwriting the previous entry makes the
// last one win: a=1, b=2, a=3 sorts to a=1, a=3, b=2 and ends as a=3, b=2.
Object Object::from_members(std::vector<Member> members) {
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.first < b.first; });
    Object object;
    object.members_.reserve(members.size());
    for (auto& m : members) {
        if (!object.members_.empty() && object.members_.back().first == m.first)
            object.members_.back().second = std::move(m.second);
        else
            object.members_.push_back(std::move(m));
    }
    return object;
}

// The result points into the member storage, so a later insertion or removal can invalidate it.
const Value* Object::find(std::string_view key) const {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
    return it != members_.end() && it->first == key ? &it->second : nullptr;
}

Value* Object::find(std::string_view key) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
    return it != members_.end() && it->first == key ? &it->second : nullptr;
}

// A new key goes in at the lower bound, which preserves the sorted order that find and erase
// depend on.
Value& Object::insert_or_assign(std::string key, Value value) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
    if (it != members_.end() && it->first == key) {
        it->second = std::move(value);
        return it->second;
    }
    return members_.insert(it, Member(std::move(key), std::move(value)))->second;
}

bool Object::erase(std::string_view key) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
    if (it == members_.end() || it->first != key) return false;
    members_.erase(it);
    return true;
}

// Both sides are sorted, so the order in which members were added does not affect the result.
bool Object::operator==(const Object& o) const { return members_ == o.members_; }

// Source wins on shared keys. The merge is shallow: a nested object replaces the old one whole.
void params_extend(Object& target, Object source) {
    for (auto& [key, value] : source) target.insert_or_assign(std::move(key), std::move(value));
}

float nearest_f32(double v) {
    // Round-to-nearest overflows from half an ulp above the largest float on.
    constexpr double kMax = std::numeric_limits<float>::max();
    // The largest float is 2^128 - 2^104 and half its ulp is 2^103. A value exactly at that
    // halfway point ties to even, which is infinity, hence the inclusive comparisons.
    constexpr double kOverflow = kMax + 0x1p103;
    if (v >= kOverflow) return std::numeric_limits<float>::infinity();
    if (v <= -kOverflow) return -std::numeric_limits<float>::infinity();
    // Values between the largest float and the overflow point are clamped by hand, because
    // converting an out-of-range double is not defined by the language. A NaN fails all four
    // comparisons and reaches the cast.
    if (v > kMax) return std::numeric_limits<float>::max();
    if (v < -kMax) return std::numeric_limits<float>::lowest();
    return static_cast<float>(v);
}

// ---- printing -------------------------------------------------------------------------------

void append_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Start of the text not yet copied; stretches without escapes are appended in one piece.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the unsigned cast, bytes of multi-byte UTF-8 characters could be negative and
        // would be taken for control characters. As it is they pass through unescaped.
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    out.append(text.substr(run));
    out += '"';
}

namespace {

// Lays out shortest round-trip digits: plain notation with a fraction part when the decimal
// exponent lies in [plain_min, plain_max], else d.ddde+x.
template <class F>
void append_float(std::string& out, F value, int plain_min, int plain_max) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Shortest round-trip digits "d.ddde+xx"; no allocation.
    char sci[48];
    auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char* p = sci;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    // Collects the digits without the point: 12.5 arrives as 1.25e+01 and leaves digits 125 with
    // exponent 1.
    char digits[24];
    std::size_t n = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    ++p;  // 'e'
    bool negative_exponent = *p == '-';
    int exponent = 0;
    // Starts after the sign because from_chars does not accept a plus.
    std::from_chars(p + 1, res.ptr, exponent);
    if (negative_exponent) exponent = -exponent;

    std::string_view d(digits, n);
    if (exponent >= plain_min && exponent <= plain_max) {
        if (exponent >= 0) {
            // The number of digits before the point. For 12.5 it is 2, splitting 125 into 12 and
            // 5; for 1200.0 the digits 12 are padded to 4 places.
            auto int_len = static_cast<std::size_t>(exponent) + 1;
            if (n <= int_len) {
                out += d;
                out.append(int_len - n, '0');
                // The fraction keeps the number a float when read back, as digits alone would
                // parse as an integer.
                out += ".0";
            } else {
                out += d.substr(0, int_len);
                out += '.';
                out += d.substr(int_len);
            }
        } else {
            // The first digit sits at place -exponent after the point: 0.00125 has exponent -3, so
            // two zeros come before 125.
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += d;
        }
        return;
    }
    // Exponents are rewritten without the zero padding of to_chars: 1.5e-07 becomes 1.5e-7.
    out += d[0];
    if (n > 1) {
        out += '.';
        out += d.substr(1);
    }
    out += negative_exponent ? "e-" : "e+";
    char exp_text[8];
    auto e = std::to_chars(exp_text, exp_text + sizeof exp_text, negative_exponent ? -exponent : exponent);
    out.append(exp_text, e.ptr);
}

}  // namespace

// With these bounds 1e15 prints as 1000000000000000.0 and 1e16 as 1e+16; the 32-bit form already
// switches at 1e13.
void append_f64(std::string& out, double value) { append_float(out, value, -5, 15); }
void append_f32(std::string& out, float value) { append_float(out, value, -6, 12); }

std::string format_f64(double value) {
    std::string out;
    append_f64(out, value);
    return out;
}

std::string format_f32(float value) {
    std::string out;
    append_f32(out, value);
    return out;
}

namespace {
template <class I>
void append_int(std::string& out, I value) {
    // The longest 64-bit integer takes 20 characters including the sign, so to_chars cannot run
    // out of room.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}
}  // namespace

void append(std::string& out, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null: out += "null"; return;
        case Value::Kind::Bool: out += *value.as_bool() ? "true" : "false"; return;
        case Value::Kind::Number: {
            const Number& n = *value.as_number();
            switch (n.kind()) {
                case Number::Kind::PosInt: append_int(out, n.as_u64()); return;
                case Number::Kind::NegInt: append_int(out, n.as_i64()); return;
                case Number::Kind::Float: append_f64(out, n.as_f64()); return;
            }
            return;
        }
        case Value::Kind::String: append_string(out, *value.as_string()); return;
        case Value::Kind::Array: {
            out += '[';
            bool first = true;
            for (const Value& v : *value.as_array()) {
                if (!first) out += ',';
                first = false;
                append(out, v);
            }
            out += ']';
            return;
        }
        case Value::Kind::Object: append(out, *value.as_object()); return;
    }
}

// Members come out in key order, whatever order they were read in.
void append(std::string& out, const Object& object) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : object) {
        if (!first) out += ',';
        first = false;
        append_string(out, k);
        out += ':';
        append(out, v);
    }
    out += '}';
}

std::string to_string(const Value& value) {
    std::string out;
    append(out, value);
    return out;
}

// The whole text must be one value: without the finish step, "1 2" would be accepted as 1.
Result<Value> parse(std::string_view text) {
    detail::TextSource source(text);
    auto value = source.value();
    if (!value) return value;
    if (auto end = source.finish(); !end) return std::unexpected(std::move(end.error()));
    return value;
}

// ---- messages -------------------------------------------------------------------------------

namespace msg {

std::string invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}
std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }
std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    std::string out = fmt::format("unknown variant `{}`, expected ", name);
    if (names.size() == 2) return out + fmt::format("`{}` or `{}`", names[0], names[1]);
    if (names.size() == 1) return out + fmt::format("`{}`", names[0]);
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

std::string elements_in_sequence(std::size_t count) {
    return fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s");
}

// Floats go through format_f64, so a whole float such as 2.0 stays distinguishable from the
// integer 2.
std::string describe(const Number& number) {
    switch (number.kind()) {
        case Number::Kind::PosInt: return fmt::format("integer `{}`", number.as_u64());
        case Number::Kind::NegInt: return fmt::format("integer `{}`", number.as_i64());
        case Number::Kind::Float: break;
    }
    return fmt::format("floating point `{}`", format_f64(number.as_f64()));
}

// Escaping the text keeps line breaks and other control characters out of the message.
std::string describe_string(std::string_view text) {
    std::string out = "string ";
    append_string(out, text);
    return out;
}

std::string describe_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

}  // namespace msg
}  // namespace vantorel::json
