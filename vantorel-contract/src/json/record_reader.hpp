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

#define VANTOREL_TRY(expr)                                             \
    do {                                                               \
        if (auto vantorel_try_ = (expr); !vantorel_try_)               \
            return std::unexpected(std::move(vantorel_try_.error()));  \
    } while (0)

struct Field {
    std::string_view name;
    bool optional = false;  // may be missing from the object form (and then from the array form's end)
    bool required_in_array = false;  // an optional field the array form must still hold
};

struct RecordInfo {
    std::string_view expecting;      // "struct Edit"
    std::string_view seq_expecting;  // "struct Edit with 5 elements"
};

// Reads one record. read_field(source, record, index) reads the value of field `index`.
template <class R, class S, std::size_t N, class ReadField>
Result<R> read_record(S& s, const RecordInfo& info, const std::array<Field, N>& fields, ReadField&& read_field) {

    auto form = s.begin_record(info.expecting);
    if (!form) return std::unexpected(std::move(form.error()));
    R record{};
    if (*form == Form::Object) {
        std::bitset<N> seen;
        for (bool first = true;; first = false) {
            auto key = s.next_key(first);
            if (!key) return std::unexpected(std::move(key.error()));
            if (!*key) break;
            std::size_t index = N;
            for (std::size_t i = 0; i < N; ++i)
                if (fields[i].name == **key) index = i;
            if (index == N) {
                VANTOREL_TRY(s.skip());
                continue;
            }
            if (seen[index]) return std::unexpected(s.error(msg::duplicate_field(fields[index].name)));
            seen.set(index);
            VANTOREL_TRY(read_field(s, record, index));
        }
        for (std::size_t i = 0; i < N; ++i)
            if (!seen[i] && !fields[i].optional)
                return std::unexpected(s.error(msg::missing_field(fields[i].name)));
        return record;
    }
    for (std::size_t i = 0; i < N; ++i) {
        auto more = s.next_element(i == 0);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) {
            for (std::size_t j = i; j < N; ++j)
                if (!fields[j].optional || fields[j].required_in_array)
                    return std::unexpected(s.error(msg::invalid_length(j, info.seq_expecting)));
            return record;
        }
        VANTOREL_TRY(read_field(s, record, i));
    }
    VANTOREL_TRY(s.end_seq(N));
    return record;
}

template <class S, class T, class ReadItem>
Result<std::vector<T>> read_list(S& s, std::string_view expecting, ReadItem&& read_item) {
    VANTOREL_TRY(s.begin_seq(expecting));
    std::vector<T> items;
    for (bool first = true;; first = false) {
        auto more = s.next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return items;
        auto item = read_item(s);
        if (!item) return std::unexpected(std::move(item.error()));
        items.push_back(std::move(*item));
    }
}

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

// Stores a read value into a field.
template <class T, class Target>
Result<void> assign(Result<T>&& value, Target& target) {
    if (!value) return std::unexpected(std::move(value.error()));
    target = std::move(*value);
    return {};
}

}  // namespace vantorel::json::detail
