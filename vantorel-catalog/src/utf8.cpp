/*
 * Checks and repairs UTF-8 by walking the bytes one sequence at a time, with valid_sequence
 * deciding for both public functions how far each step goes.
 */
#include "utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace vantorel::catalog {
namespace {

// Length of the valid sequence at `i`, or 0 with `consumed` set to the length of the maximal
// invalid prefix (at least one byte), as the Unicode standard's substitution practice counts it.
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& consumed) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    consumed = 1;
    if (b0 < 0x80) return 1;
    std::size_t need;
    // These bounds apply to the second byte alone. The narrowed ones rule out overlong forms (E0,
    // F0), surrogates (ED) and values above U+10FFFF (F4).
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (i + k >= s.size()) return 0;
        const std::uint8_t b = byte(i + k);
        const std::uint8_t l = k == 1 ? lo : 0x80;
        const std::uint8_t h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) return 0;
        // Counts the bytes that still fitted: E2 82 41 returns 0 with 2 consumed, so utf8_lossy
        // writes one U+FFFD and goes on at 41.
        consumed = k + 1;
    }
    return need;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t consumed;
        const std::size_t n = valid_sequence(bytes, i, consumed);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t consumed;
        const std::size_t n = valid_sequence(bytes, i, consumed);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // At least 1, so the loop moves on even past a byte that cannot start a sequence.
            i += consumed;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace vantorel::catalog
