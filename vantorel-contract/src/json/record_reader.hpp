#pragma once

// Reading records over any source (JSON text, an in-memory value, buffered members): the object
// form keyed by field name and the array form of the fields in declaration order, field values,
// lists and enumerations. Written once; the sources differ only in their own messages.

#include <array>
#include <bitset>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/content.hpp"
#include "json/messages.hpp"
#include "json/source.hpp"
#include "vantorel/contract/enum_names.hpp"
#include "vantorel/contract/json.hpp"

namespace vantorel::json::detail {

template <class S, class ReadItem>
auto read_optional(S& s, ReadItem&& read_item) -> Result<std::optional<typename decltype(read_item(s))::value_type>> {
    using T = typename decltype(read_item(s))::value_type;
    auto null = s.take_null();
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) return std::optional<T>{};
    auto item = read_item(s);
    if (!item) return std::unexpected(std::move(item.error()));
    return std::optional<T>(std::move(*item));
}

// Any number, to the nearest 32-bit float; one whose nearest float is not finite is refused.
template <class S>
Result<float> read_f32(S& s) {
    auto n = s.number("f32");
    if (!n) return std::unexpected(std::move(n.error()));
    float f = nearest_f32(n->to_f64());
    if (!std::isfinite(f)) return std::unexpected(s.error(msg::invalid_value(msg::describe(*n), "f32")));
    return f;
}

// An integer within the type's range; a float, even a whole one, is a type error.
template <std::unsigned_integral U, class S>
Result<U> read_unsigned(S& s, std::string_view expecting) {
    auto n = s.number(expecting);
    if (!n) return std::unexpected(std::move(n.error()));
    if (n->kind() == Number::Kind::Float)
        return std::unexpected(s.error(msg::invalid_type(msg::describe(*n), expecting)));
    if (n->kind() == Number::Kind::NegInt || n->as_u64() > std::numeric_limits<U>::max())
        return std::unexpected(s.error(msg::invalid_value(msg::describe(*n), expecting)));
    return static_cast<U>(n->as_u64());
}

// An array of exactly N items.
template <class T, std::size_t N, class S, class ReadItem>
Result<std::array<T, N>> read_fixed(S& s, std::string_view expecting, ReadItem&& read_item) {
    VANTOREL_TRY(s.begin_seq(expecting));
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        auto more = s.next_element(i == 0);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return std::unexpected(s.error(msg::invalid_length(i, expecting)));
        auto item = read_item(s);
        if (!item) return std::unexpected(std::move(item.error()));
        out[i] = std::move(*item);
    }
    VANTOREL_TRY(s.end_seq(N));
    return out;
}

template <std::size_t N, class S>
Result<std::array<float, N>> read_floats(S& s, std::string_view expecting) {
    return read_fixed<float, N>(s, expecting, [](S& src) { return read_f32(src); });
}

template <class E, class S>
Result<E> read_enum(S& s) {
    auto index = s.variant(names_of<E>());
    if (!index) return std::unexpected(std::move(index.error()));
    return static_cast<E>(*index);
}

}  // namespace vantorel::json::detail
