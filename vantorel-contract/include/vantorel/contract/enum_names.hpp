#pragma once

// Names of the enumerations as JSON holds them: one table per enumeration, in code order.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel {

// Specialised per enumeration with `static constexpr std::array<std::string_view, N> names`.
template <class E>
struct EnumNames;

template <class E>
constexpr std::span<const std::string_view> names_of() {
    return EnumNames<E>::names;
}

template <class E>
constexpr std::string_view name_of(E value) {
    auto names = names_of<E>();
    auto code = static_cast<std::size_t>(value);
    return code < names.size() ? names[code] : std::string_view{};
}

// Exact, case-sensitive match; no aliases, no codes.
template <class E>
constexpr std::optional<E> from_name(std::string_view name) {
    auto names = names_of<E>();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace vantorel
